/*
 * Draws the pulse diagram of one bus cycle's receive edges: a white area with a time grid and
 * three traces, for the receive window, the raw line level and the decoded bits with their labels.
 * Geometry works out every line, grid position and label as plain data from the frame, the edges
 * and the time span DTime, without painting. DrawDiagram paints that data and then the border. The
 * widget holds the edges and a scale, and paintEvent draws them with DTime = scale / 1000 seconds
 * across the area.
 */
#include "pulse_diagram.h"

#include <QPainter>
#include <climits>
#include <cmath>

TPulseDiagram::TPulseDiagram(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(20);
    // paintEvent fills the whole rectangle itself, so Qt can skip clearing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPulseDiagram::SetEdges(const TKVXLogEdges& edges) {
    FEdges = edges;
    update();
}

void TPulseDiagram::SetScale(int scale) {
    // The scale is kept within 1..100, which is 1 ms to 100 ms across the diagram.
    FScale = scale <= 0 ? 1 : scale > 100 ? 100 : scale;
    update();
}

void TPulseDiagram::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    DrawDiagram(p, rect(), FEdges, FScale / 1000.0, palette().color(QPalette::Button));
}

// The grid step is 0.1, 0.2 or 0.5 ms: the first step that gives at least 5 px between lines,
// otherwise 0.5 ms. With W = 500 and DTime = 0.02, 0.1 ms gives only 2.5 px, so 0.2 ms is chosen.
// Every step's darkEvery puts a dark line every 1 ms.
void TPulseDiagram::GridSpacing(double W, double DTime, double* spacing, int* darkEvery) {
    const double pxPerSec = W / DTime;
    *spacing = 0.0001;
    *darkEvery = 10;
    if (*spacing * pxPerSec < 5) {
        *spacing = 0.0002;
        *darkEvery = 5;
        if (*spacing * pxPerSec < 5) {
            *spacing = 0.0005;
            *darkEvery = 2;
        }
    }
}

TPulseGeometry TPulseDiagram::Geometry(const QRect& frame, const TKVXLogEdges& edges, double DTime,
                                      const std::function<int(int)>& textHeight) {
    TPulseGeometry g;
    // Frame edges as the drawing counts them: right and bottom are the first pixels outside.
    const int L = frame.left(), T = frame.top(), R = frame.right() + 1, B = frame.bottom() + 1;
    const int l = L + DFrame, t = T + DFrame, r = R - DFrame, b = B - DFrame;
    g.Area = QRect(l, t, r - l, b - t);
    // With no edges, a DTime that is not positive (NaN included), or an area 20 px wide or less,
    // only the area is returned, which still gets its white fill and border.
    if (edges.TotalEdges == 0 || !(DTime > 0) || r - l <= 20) return g;
    g.Traces = true;
    // The height is cut into 7 bands of DY. Trace k is high at t+(2k-1)DY and low at t+2kDY; a
    // height of 140 gives trace 1 at 20/40, trace 2 at 60/80 and trace 3 at 100/120.
    const int DY = (b - t) / 7;
    g.DY = DY;
    const auto high = [&](int k) { return t + (2 * k - 1) * DY; };
    const auto low = [&](int k) { return t + 2 * k * DY; };
    const double W = (r - l) - 20;
    const int origin = l + RecvWinDX;
    const double pxPerSec = W / DTime;
    // Edge times are in EdgesUnit ticks per second, which makes W/EdgesUnit/DTime pixels per tick.
    // A unit that is not positive puts every edge at the origin.
    const double pxPerTick = edges.EdgesUnit > 0 ? W / edges.EdgesUnit / DTime : 0;
    const auto seg = [](QList<TPulseSegment>& trace, int x0, int y0, int x1, int y1, QColor c, int w) {
        trace.append({QLine(x0, y0, x1, y1), c, w});
    };

    // Time grid.
    double spacing;
    int darkEvery;
    GridSpacing(W, DTime, &spacing, &darkEvery);
    // The grid runs from the origin to the right end; every darkEvery-th line counts as dark.
    for (int i = 0;; ++i) {
        const int x = origin + int(std::lround(i * spacing * pxPerSec));
        if (x > r) break;
        g.GridX.append(x);
        g.GridDark.append(i % darkEvery == 0);
    }

    // Trace 1: the receive window; a window beyond the area stays high up to its right end.
    {
        QList<TPulseSegment>& tr = g.Trace[0];
        const int hi = high(1), lo = low(1);
        const double xw = double(edges.RecvWin) * pxPerSec;
        // A window too long or not finite gets INT_MAX as its end, so it takes the branch that
        // stays high.
        const int xEnd = std::isfinite(xw) && xw < 1e9 ? origin + int(std::lround(xw)) : INT_MAX;
        seg(tr, l + 1, lo, origin, lo, Qt::black, 3);
        seg(tr, origin, lo, origin, hi, Qt::black, 3);
        // A window ending within 2 px of the right end is drawn high to the end, with no falling
        // edge.
        if (xEnd >= r - 2) {
            seg(tr, origin, hi, r - 2, hi, Qt::black, 3);
        } else {
            seg(tr, origin, hi, xEnd, hi, Qt::black, 3);
            seg(tr, xEnd, hi, xEnd, lo, Qt::black, 3);
            seg(tr, xEnd, lo, r - 2, lo, Qt::black, 3);
        }
    }

    const int n = edges.StoredEdges();
    // Trace 2: the raw line level after every edge; edges at or beyond the right end are not drawn.
    {
        QList<TPulseSegment>& tr = g.Trace[1];
        const int hi = high(2), lo = low(2);
        int x0 = l, y0 = lo;
        for (int i = 0; i < n; ++i) {
            const int x = origin + int(std::lround(edges.Edges[i] * pxPerTick));
            // Drawing stops at the first edge at or past the right end; no later edge is drawn.
            if (x >= r - 2) break;
            // The line level after an edge is status bit 0.
            const int y = (edges.EdgeStates[i] & 1) ? hi : lo;
            seg(tr, x0, y0, x, y0, Qt::black, 1);
            seg(tr, x, y0, x, y, Qt::black, 1);
            x0 = x;
            y0 = y;
        }
        seg(tr, x0, y0, r, y0, Qt::black, 1);
    }

    // Trace 3: the decoded bits with their labels; a start bit and its two edges are red.
    {
        QList<TPulseSegment>& tr = g.Trace[2];
        const int hi = high(3), lo = low(3);
        // The label font is as many pixels as 0.2 ms spans, limited to half a band and at least 1.
        // At 25000 px/s that is 5 px.
        g.FontPixels = qMax(1, qMin(int(std::lround(pxPerSec * 0.0002)), DY / 2));
        const int textH = textHeight ? textHeight(g.FontPixels) : g.FontPixels;
        int startCount = 0;
        int x0 = l + 1, y0 = lo;
        int prevX = -1, prevIndex = 0, prevState = 0;
        // Each call uses up one of startCount's red segments. Setting 3 between a start edge's two
        // segments colours that edge's vertical line, the span to the next decoded edge and that
        // edge's vertical line red.
        const auto pen = [&] {
            const bool red = startCount >= 1;
            if (red) --startCount;
            return red ? QColor(Qt::red) : QColor(Qt::black);
        };
        for (int i = 0; i < n; ++i) {
            const int x = origin + int(std::lround(edges.Edges[i] * pxPerTick));
            if (x >= r - 2) break;
            const int st = edges.EdgeStates[i];
            // A state of 0 or 1 has bit state bsInvalid.
            if (st <= 1) continue; // not decoded: no level change, no label
            const int y = (st & 1) ? hi : lo;
            seg(tr, x0, y0, x, y0, pen(), 3);
            if ((st >> 1) == bsStart) startCount = 3;
            seg(tr, x, y0, x, y, pen(), 3);
            // The bit begun at the previous valid edge is complete: its name, unless that edge was the
            // first one reported.
            if (prevIndex > 1) {
                const QString label = BitStateLabel(prevState >> 1);
                if (!label.isEmpty())
                    g.Labels.append({label, (prevX + x) / 2, int(std::lround((lo - hi - textH) / 2.0 + hi)) + 1});
            }
            prevX = x;
            prevIndex = i + 1;
            prevState = st;
            x0 = x;
            y0 = y;
        }
        // The last level runs to the right end in black, even if red segments are still pending.
        seg(tr, x0, y0, r - 2, y0, Qt::black, 3);
    }
    return g;
}

void TPulseDiagram::DrawDiagram(QPainter& p, const QRect& frame, const TKVXLogEdges& edges, double DTime,
                                const QColor& face) {
    // fontFor sets the pixel size on the shared font f and returns its line height. Geometry uses
    // it to measure labels, and it is called again before painting to set f to FontPixels.
    QFont f(QStringLiteral("Arial"));
    const auto fontFor = [&f](int pixels) {
        f.setPixelSize(qMax(1, pixels));
        return QFontMetrics(f).height();
    };
    const TPulseGeometry g = Geometry(frame, edges, DTime, fontFor);
    const int L = frame.left(), T = frame.top(), R = frame.right() + 1, B = frame.bottom() + 1;
    const QRect& a = g.Area;
    p.save();
    // Antialiasing is off, so the 1 px and 3 px lines fall on whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(a, Qt::white);
    if (g.Traces) {
        for (int i = 0; i < g.GridX.size(); ++i) {
            p.setPen(QPen(g.GridDark[i] ? clGridDark : clGridLight, 1, Qt::DotLine));
            p.drawLine(g.GridX[i], a.top() + 2, g.GridX[i], a.top() + a.height() - 2);
        }
        for (const auto& trace : g.Trace)
            for (const TPulseSegment& s : trace) {
                // Flat caps keep the 3 px segments from overshooting their end points.
                p.setPen(QPen(s.Color, s.Width, Qt::SolidLine, Qt::FlatCap));
                p.drawLine(s.Line);
            }
        fontFor(g.FontPixels);
        p.setFont(f);
        p.setPen(Qt::black);
        const int textH = p.fontMetrics().height();
        for (const TPulseLabel& lb : g.Labels) {
            const int tw = p.fontMetrics().horizontalAdvance(lb.Text);
            // Each label box is exactly as wide as its text and centred on CenterX.
            p.drawText(QRect(lb.CenterX - tw / 2, lb.Top, tw, textH), Qt::AlignCenter, lb.Text);
        }
    }
    // Border: the pulse area outlined in the face colour, a light and a dark line further out.
    p.setPen(QPen(face, 1));
    // With a 1 px pen, drawRect covers one pixel more than the rectangle's width and height, so
    // both are reduced by one to outline the area itself.
    p.drawRect(QRect(a.left(), a.top(), a.width() - 1, a.height() - 1));
    p.setPen(QPen(clFrameLight, 1));
    p.drawLine(L + 1, T + 1, R - 2, T + 1);
    p.drawLine(L + 1, T + 1, L + 1, B - 2);
    p.setPen(QPen(clFrameDark, 1));
    p.drawLine(R - 2, T + 1, R - 2, B - 2);
    p.drawLine(L + 1, B - 2, R - 2, B - 2);
    p.restore();
}
