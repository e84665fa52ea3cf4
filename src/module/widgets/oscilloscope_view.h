#pragma once
// The oscillogram drawn with QPainter: white ground, the grid in silver (solid at every ValueUnit,
// dotted between), each visible channel in its colour walking back through the ring from the cursor
// at the right edge, and a sunken frame. The view repaints at most about 25 times a second, whatever
// the cycle rate.

#include "oscilloscope.h"

#include <QTimer>
#include <QWidget>

class QPainter;

// Colours are 0xBBGGRR.
QColor ColorOfBgr(uint32_t bgr);
void DrawChannels(const TOscilloscope& osc, QPainter& painter, const QRect& rect);

class TOscilloscopeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinRepaintMs = 40;
    TOscilloscopeView(const TOscilloscope& osc, QWidget* parent = nullptr);
    // Asks for a repaint; several within MinRepaintMs give one.
    void RequestRepaint();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TOscilloscope& FOsc;
    QTimer FThrottle;
};
