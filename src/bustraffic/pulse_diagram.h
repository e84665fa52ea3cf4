#pragma once
// The receive pulse diagram of the entry under the cursor: three traces one above the other - the
// receive window, the raw line level after every edge, and the decoded bits with their names (the
// start bit and its edges in red) - over a time grid of 0.1, 0.2 or 0.5 ms with a dark line every
// millisecond. The diagram spans Scale milliseconds.

#include "kvx_log_edges.h"

#include <QColor>
#include <QLine>
#include <QList>
#include <QWidget>
#include <functional>

class QPainter;

constexpr int DFrame = 2;     // pulse area inset from the frame
constexpr int RecvWinDX = 10; // time origin right of the pulse area's left edge

// What the diagram draws, in pixels: the pulse area, the grid, the segments of the three traces (pen
// colour and width) and the bit labels (centred on CenterX, text top at Top).
struct TPulseSegment {
    QLine Line;
    QColor Color;
    int Width = 1;
};
struct TPulseLabel {
    QString Text;
    int CenterX = 0;
    int Top = 0;
};
struct TPulseGeometry {
    QRect Area;          // the pulse area (inset DFrame from the frame)
    bool Traces = false; // false: only the empty area and its frame
    int DY = 0;          // row height; trace k lies between t + (2k-1)DY (high) and t + 2k DY (low)
    int FontPixels = 0;
    QList<int> GridX;
    QList<bool> GridDark;
    QList<TPulseSegment> Trace[3];
    QList<TPulseLabel> Labels;
};

class TPulseDiagram : public QWidget {
    Q_OBJECT
public:
    static inline const QColor clFrameLight{255, 255, 255};
    static inline const QColor clFrameDark{0x80, 0x80, 0x80};
    static inline const QColor clGridDark{0xA0, 0xA0, 0xA0};
    static inline const QColor clGridLight{0xD8, 0xD8, 0xD8};

    explicit TPulseDiagram(QWidget* parent = nullptr);

    void SetEdges(const TKVXLogEdges& edges);
    const TKVXLogEdges& FocusedEdges() const { return FEdges; }
    // The scale of the track bar: 1..100 ms (0 or less becomes 1).
    void SetScale(int scale);
    int Scale() const { return FScale; }

    // Draws edges into frame over DTime seconds (the same drawing the widget shows).
    static void DrawDiagram(QPainter& p, const QRect& frame, const TKVXLogEdges& edges, double DTime,
                            const QColor& face);
    // The geometry of edges drawn into frame over DTime seconds; textHeight is the height of the label
    // font of FontPixels (the labels' vertical centring needs it).
    static TPulseGeometry Geometry(const QRect& frame, const TKVXLogEdges& edges, double DTime,
                                   const std::function<int(int fontPixels)>& textHeight);
    // Grid spacing in seconds and the dark-line period for a width W in pixels over DTime seconds.
    static void GridSpacing(double W, double DTime, double* spacing, int* darkEvery);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TKVXLogEdges FEdges;
    int FScale = 10;
};
