/*
 * Paints an oscilloscope model into a rectangle and wraps that drawing in a widget whose repaints
 * are throttled. DrawChannels fills the area and clips to one pixel inside it for the grid and the
 * traces, then unclips to draw the frame on the border itself. The view calls DrawChannels only
 * from paintEvent. RequestRepaint starts a single-shot timer whose timeout calls update, so a
 * burst of requests gives one repaint per MinRepaintMs.
 */
#include "oscilloscope_view.h"

#include <QPainter>
#include <cmath>

// The low byte is red, the next green and the third blue; the top byte is ignored. For example,
// 0x0000FF gives pure red.
QColor ColorOfBgr(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

void DrawChannels(const TOscilloscope& osc, QPainter& painter, const QRect& rect) {
    painter.save();
    painter.fillRect(rect, Qt::white);
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    painter.setClipRect(inner);
    // The grid: lines at ValueUnit/2, ValueUnit, 3·ValueUnit/2, … below ValueScaleMain.
    if (osc.ValueUnit > 0 && osc.ValueScaleMain > 0) {
        const QColor silver(0xC0, 0xC0, 0xC0);
        const double half = osc.ValueUnit / 2.0;
        // With ValueUnit 10 and ValueScaleMain 25, half is 5 and lines fall at 5, 10, 15 and 20. k
        // is capped at 10000 in case the unit is tiny.
        for (int k = 1; k * half < osc.ValueScaleMain && k < 10000; ++k) {
            const int y = TOscilloscope::ScaledValue(inner, 0.0f, osc.ValueScaleMain, float(k * half));
            // Even k fall on whole multiples of ValueUnit and are drawn solid; odd k fall halfway
            // between and are dotted.
            painter.setPen(QPen(silver, 0, k % 2 == 0 ? Qt::SolidLine : Qt::DotLine));
            painter.drawLine(inner.left(), y, inner.right(), y);
        }
    }
    for (int c = 0; c < osc.NrChannels(); ++c) {
        const QList<QPointF> points = osc.TracePoints(c, inner);
        if (points.isEmpty()) continue;
        painter.setPen(QPen(ColorOfBgr(osc.Channel(c).Color), 0));
        // A polyline needs two points, so a single sample is drawn as a point.
        if (points.size() == 1)
            painter.drawPoint(points.first());
        else
            painter.drawPolyline(points.constData(), int(points.size()));
    }
    painter.setClipping(false);
    // The sunken frame: dark grey top and left, light grey right and bottom.
    painter.setPen(QPen(ColorOfBgr(7368816), 0));
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(QPen(ColorOfBgr(15263976), 0));
    painter.drawLine(rect.topRight(), rect.bottomRight());
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.restore();
}

TOscilloscopeView::TOscilloscopeView(const TOscilloscope& osc, QWidget* parent) : QWidget(parent), FOsc(osc) {
    setObjectName(QStringLiteral("Oscilloscope"));
    setMinimumSize(200, 120);
    FThrottle.setSingleShot(true);
    FThrottle.setInterval(MinRepaintMs);
    connect(&FThrottle, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void TOscilloscopeView::RequestRepaint() {
    // A running timer is left alone, so the first request sets the deadline and later ones add
    // nothing.
    if (!FThrottle.isActive()) FThrottle.start();
}

void TOscilloscopeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawChannels(FOsc, p, rect());
}
