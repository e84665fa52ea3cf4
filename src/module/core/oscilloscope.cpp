/*
 * Stores channel samples in per-channel rings that share one time pointer and turns them into
 * trace points. StoreValue writes at TimePtr, ClockChannels moves it on and clears the slot it
 * reaches, and TracePoints walks back from Cursor. The channel count is fixed at construction.
 */
#include "oscilloscope.h"

#include <QPointF>
#include <cmath>

// 0 gives one channel, 40 gives 32.
TOscilloscope::TOscilloscope(int nrChannels) { FChannels.resize(qBound(1, nrChannels, MaxChannels)); }

void TOscilloscope::StoreValue(int channel, float value) {
    if (channel < 0 || channel >= NrChannels()) return;
    FChannels[channel].Data[size_t(TimePtr)] = {value, true};
}

void TOscilloscope::ClockChannels() {
    // From 1000 the pointer wraps to 0.
    TimePtr = TimePtr >= RingSize - 1 ? 0 : TimePtr + 1;
    for (TChannel& c : FChannels) c.Data[size_t(TimePtr)].Used = false;
    // The cursor stays on the entry written before this clock, e.g. TimePtr 0 puts it on 1000.
    if (AutoTrace) Cursor = TimePtr - 1 < 0 ? RingSize - 1 : TimePtr - 1;
}

void TOscilloscope::ResetChannel(int channel) {
    if (channel < 0 || channel >= NrChannels()) return;
    for (TChannelEntry& e : FChannels[channel].Data) e.Used = false;
}

void TOscilloscope::ResetChannels() {
    for (int i = 0; i < NrChannels(); ++i) ResetChannel(i);
    TimePtr = 0;
    Cursor = 0;
}

void TOscilloscope::SetChannelScale(int channel, float offset, float scale) {
    if (channel < 0 || channel >= NrChannels()) return;
    FChannels[channel].ValueOffset = offset;
    FChannels[channel].ValueScale = scale;
}

int TOscilloscope::ScaledValue(const QRect& rect, float offset, float scale, float value) {
    constexpr int cError = 1000000000;
    if (scale == 0.0f) return cError;
    const double h = double(rect.bottom()) - rect.top();
    // Top 0, bottom 100, offset 0, scale 40, value 20: 100 − round(0.5 × 100) = 50, the middle.
    const double y = rect.bottom() - std::round((double(value) + offset) / scale * h);
    if (!std::isfinite(y) || std::fabs(y) >= cError) return cError;
    return int(y);
}

QList<QPointF> TOscilloscope::TracePoints(int channel, const QRect& rect) const {
    QList<QPointF> points;
    if (channel < 0 || channel >= NrChannels() || !FChannels[channel].Visible || rect.width() <= 0) return points;
    const TChannel& c = FChannels[channel];
    // Width 500 and TimeScale 100 give a step of 5; qMax keeps a zero TimeScale from dividing by
    // zero.
    const double step = double(rect.width()) / qMax(1, TimeScale);
    // Coordinates far outside the rectangle are clamped so a wild value still draws a short line.
    const double lo = rect.top() - rect.height(), hi = rect.bottom() + rect.height();
    int index = Cursor;
    for (double x = rect.right(); x >= rect.left(); x -= step) {
        const TChannelEntry& e = c.Data[size_t(index)];
        if (e.Used) {
            const int y = ScaledValue(rect, c.ValueOffset, c.ValueScale, e.Value);
            points.append(QPointF(x, qBound(lo, double(y), hi)));
        }
        index = index == 0 ? RingSize - 1 : index - 1;
        // The walk ends at the left edge or after one full ring, whichever comes first.
        if (index == Cursor) break;
    }
    return points;
}
