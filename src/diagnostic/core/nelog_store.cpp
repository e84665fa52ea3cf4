/*
 * Keeps per-element measurement values in one flat float array and runs the filters and resistance
 * calculations on them. TNeLog gives bounds-checked access by channel, side and element, and
 * converts to and from one fixed-size byte block. TNeLogCalc works on a referenced TNeLog: it
 * feeds each sample into the last, average, minimum and maximum channels, and derives the element
 * count, the stub values at both loop ends and resistances from voltage steps and the send
 * current. Every filter treats 0 as unset, so a cleared store restarts all averages and extremes.
 */
#include "nelog_store.h"

#include "byte_io.h"

#include <algorithm>
#include <cmath>

// Running average with weight 1/divisor: v = 10, x = 20, divisor 10 gives 11. An unset (0) value
// takes x directly, and divisor 0 leaves v unchanged.
void Average(float& v, float x, int divisor) {
    if (divisor == 0) return;
    if (v != 0) v = v + (x - v) / float(divisor);
    else v = x;
}

// Because 0 counts as unset, the first sample replaces it, and a minimum of exactly 0 is replaced
// by the next sample.
void Minimum(float& v, float x) {
    if (v == 0 || v > x) v = x;
}

void Maximum(float& v, float x) {
    if (v == 0 || v < x) v = x;
}

namespace {
bool Valid(int channel, int side, int element) {
    return channel >= 0 && channel < cChannelCount && (side == 1 || side == 2) && element >= 0 &&
           element < cNeLogElements;
}
size_t Index(int channel, int side, int element) {
    // Channel is outermost, then side, then element: channel 2, side 2, element 5 is (2*2 + 1)*256
    // + 5 = 1285.
    return size_t((channel * 2 + (side - 1)) * cNeLogElements + element);
}
} // namespace

float TNeLog::Get(int channel, int side, int element) const {
    return Valid(channel, side, element) ? Data[Index(channel, side, element)] : 0.0f;
}

void TNeLog::Set(int channel, int side, int element, float v) {
    if (Valid(channel, side, element)) Data[Index(channel, side, element)] = v;
}

float* TNeLog::At(int channel, int side, int element) {
    // Invalid coordinates get a shared scratch float, zeroed on each call, so filters run on it
    // change nothing in Data.
    static float dummy;
    if (!Valid(channel, side, element)) {
        dummy = 0;
        return &dummy;
    }
    return &Data[Index(channel, side, element)];
}

void TNeLog::Clear() {
    ElementCount = 0;
    Data.fill(0.0f);
}

QByteArray TNeLog::ToBytes() const {
    // The element count sits at offset 0, then each value at 4 + 4*i in Data order.
    QByteArray out(ByteSize, '\0');
    TByteWriter w(reinterpret_cast<uint8_t*>(out.data()), out.size());
    w.I32(0, ElementCount);
    for (size_t i = 0; i < Data.size(); ++i) w.F32(qsizetype(4 + i * 4), Data[i]);
    return out;
}

bool TNeLog::FromBytes(const QByteArray& bytes) {
    // Any other size is rejected before anything is written, so a failed read keeps the previous
    // store.
    if (bytes.size() != ByteSize) return false;
    const TByteReader r(bytes);
    ElementCount = r.I32(0);
    for (size_t i = 0; i < Data.size(); ++i) Data[i] = r.F32(qsizetype(4 + i * 4));
    return true;
}

void TNeLogCalc::StoreSample(int s, int e, float normal, float recv) {
    Log.Set(ChNormalVolt, s, e, normal);
    Average(*Log.At(ChNormalVoltAverage, s, e), normal, Divisor);
    Minimum(*Log.At(ChNormalVoltMin, s, e), normal);
    Log.Set(ChRecvVolt, s, e, recv);
    Average(*Log.At(ChRecvVoltAverage, s, e), recv, Divisor);
    Minimum(*Log.At(ChRecvVoltMin, s, e), recv);
    const float diff = normal - recv;
    Log.Set(ChDiffVolt, s, e, diff);
    Average(*Log.At(ChDiffAverage, s, e), diff, Divisor);
    Maximum(*Log.At(ChDiffMax, s, e), diff);
    Minimum(*Log.At(ChDiffMin, s, e), diff);
}

float TNeLogCalc::Drop(int s, int e, float normal, float recv) const {
    // This compares with the last values currently kept, so calling it after StoreSample for the
    // same sample gives 0; a rise counts as a negative drop.
    return std::max(Log.Get(ChNormalVolt, s, e) - normal, Log.Get(ChRecvVolt, s, e) - recv);
}

int TNeLogCalc::CalculateElementCount() {
    // Counting starts at address 1 and stops at the first address where either side is 3 V or
    // less, capped at 254; a gap ends the count even if later addresses respond.
    int n = 0;
    while (n < 254 && Log.Get(ChNormalVolt, 1, n + 1) > 3.0f && Log.Get(ChNormalVolt, 2, n + 1) > 3.0f) ++n;
    Log.ElementCount = n;
    return n;
}

void TNeLogCalc::SetConnectorValues(bool stub1) {
    const int side = stub1 ? 1 : 2;
    const int ref = stub1 ? 1 : Log.ElementCount;
    const int idx = stub1 ? 0 : Log.ElementCount + 1;
    float h = Log.Get(ChNormalVoltAverage, side, ref);
    const float last = Log.Get(ChNormalVolt, side, ref);
    // The connector value is the average unless the last reading exceeds it by more than 2 V: an
    // average of 20 V with a last reading of 23 V gives 23 V.
    if (last > h + 2.0f) h = last;
    for (int ch : {ChNormalVolt, ChNormalVoltAverage, ChNormalVoltMin, ChRecvVolt, ChRecvVoltAverage, ChRecvVoltMin})
        Log.Set(ch, side, idx, h);
    const float d = Log.Get(ChNormalVoltAverage, side, idx) - Log.Get(ChRecvVoltAverage, side, idx);
    for (int ch : {ChDiffVolt, ChDiffAverage, ChDiffMax, ChDiffMin}) Log.Set(ch, side, idx, d);
    // For stub 1, index 0 also gets a resistance: the diff step between the connector and element
    // 1, divided by the send current.
    if (stub1 && SendCurrent != 0) {
        const float r = float(GetDiffVoltage(ChDiffVolt, 1, 0) / SendCurrent);
        Log.Set(ChResistance, 1, 0, r);
        Average(*Log.At(ChResAverage, 1, 0), r, Divisor);
        Maximum(*Log.At(ChResMax, 1, 0), r);
    }
}

float TNeLogCalc::GetDiffVoltage(int channel, int side, int e) const {
    const float a = Log.Get(channel, side, e);
    const float b = Log.Get(channel, side, e + 1);
    // Because 0 means unset, one unset neighbour yields the other's magnitude: a = 0.12, b = 0.05
    // gives 0.07, and a = 0, b = -0.3 gives 0.3.
    if (a == 0) return std::fabs(b);
    if (b == 0) return std::fabs(a);
    return std::fabs(a - b);
}

void TNeLogCalc::CalculateResistance(int side, int e) {
    if (SendCurrent == 0) return;
    // R = ΔU / I, so 0.07 V / 0.010 A = 7 Ω; with a send current of 0 nothing is stored.
    const float r = float(GetDiffVoltage(ChDiffVolt, side, e) / SendCurrent);
    Log.Set(ChResistance, side, e, r);
    Average(*Log.At(ChResAverage, side, e), r, Divisor);
    Maximum(*Log.At(ChResMax, side, e), r);
}

float TNeLogCalc::GetSidesAverage(int channel, int e) const {
    // Element 0 is read only from side 1 and the last element only from side 2; the others average
    // both sides.
    if (e == 0) return Log.Get(channel, 1, e);
    if (e == Log.ElementCount) return Log.Get(channel, 2, e);
    return (Log.Get(channel, 1, e) + Log.Get(channel, 2, e)) / 2.0f;
}

void TNeLogCalc::ResetMaxMin() {
    for (int s = 1; s <= 2; ++s)
        for (int e = 0; e < cNeLogElements; ++e) {
            Log.Set(ChNormalVoltMin, s, e, Log.Get(ChNormalVoltAverage, s, e));
            Log.Set(ChRecvVoltMin, s, e, Log.Get(ChRecvVoltAverage, s, e));
            Log.Set(ChDiffMax, s, e, Log.Get(ChDiffVolt, s, e));
            Log.Set(ChDiffMin, s, e, Log.Get(ChDiffAverage, s, e));
            Log.Set(ChResMax, s, e, Log.Get(ChResistance, s, e));
        }
}
