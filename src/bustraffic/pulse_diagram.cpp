#include "pulse_diagram.h"

#include <QPainter>
#include <cmath>

TPulseDiagram::TPulseDiagram(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(20);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPulseDiagram::SetEdges(const TKVXLogEdges& edges) {
    FEdges = edges;
    update();
}

void TPulseDiagram::SetScale(int scale) {
    FScale = scale <= 0 ? 1 : scale > 100 ? 100 : scale;
    update();
}

void TPulseDiagram::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    DrawDiagram(p, rect(), FEdges, FScale / 1000.0, palette().color(QPalette::Button));
}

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

void TPulseDiagram::DrawDiagram(QPainter& p, const QRect& frame, const TKVXLogEdges& edges, double DTime,
                                const QColor& face) {
    // Frame edges as the drawing counts them: right and bottom are the first pixels outside.
    const int L = frame.left(), T = frame.top(), R = frame.right() + 1, B = frame.bottom() + 1;
    const int l = L + DFrame, t = T + DFrame, r = R - DFrame, b = B - DFrame;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(l, t, r - l, b - t), Qt::white);

    if (edges.TotalEdges > 0 && DTime > 0 && r - l > 20) {
        const int DY = (b - t) / 7;
        const auto high = [&](int k) { return t + (2 * k - 1) * DY; };
        const auto low = [&](int k) { return t + 2 * k * DY; };
        const double W = (r - l) - 20;
        const int origin = l + RecvWinDX;
        const double pxPerSec = W / DTime;
        const double pxPerTick = edges.EdgesUnit > 0 ? W / edges.EdgesUnit / DTime : 0;

        // Time grid.
        double spacing;
        int darkEvery;
        GridSpacing(W, DTime, &spacing, &darkEvery);
        for (int i = 0;; ++i) {
            const int x = origin + int(std::lround(i * spacing * pxPerSec));
            if (x > r) break;
            p.setPen(QPen(i % darkEvery == 0 ? clGridDark : clGridLight, 1, Qt::DotLine));
            p.drawLine(x, t + 2, x, b - 2);
        }

        // Trace 1: the receive window.
        p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::FlatCap));
        {
            const int hi = high(1), lo = low(1);
            const int xEnd = origin + int(std::lround(edges.RecvWin * pxPerSec));
            p.drawLine(l + 1, lo, origin, lo);
            p.drawLine(origin, lo, origin, hi);
            if (xEnd >= r - 2) {
                p.drawLine(origin, hi, r - 2, hi);
            } else {
                p.drawLine(origin, hi, xEnd, hi);
                p.drawLine(xEnd, hi, xEnd, lo);
                p.drawLine(xEnd, lo, r - 2, lo);
            }
        }

        const int n = edges.StoredEdges();
        // Trace 2: the raw line level.
        {
            p.setPen(QPen(Qt::black, 1));
            const int hi = high(2), lo = low(2);
            int x0 = l, y0 = lo;
            for (int i = 0; i < n; ++i) {
                const int x = origin + int(std::lround(edges.Edges[i] * pxPerTick));
                if (x >= r - 2) break;
                const int y = (edges.EdgeStates[i] & 1) ? hi : lo;
                p.drawLine(x0, y0, x, y0);
                p.drawLine(x, y0, x, y);
                x0 = x;
                y0 = y;
            }
            p.drawLine(x0, y0, r, y0);
        }

        // Trace 3: the decoded bits with their labels.
        {
            const int hi = high(3), lo = low(3);
            QFont f(QStringLiteral("Arial"));
            f.setPixelSize(qMax(1, qMin(int(std::lround(pxPerSec * 0.0002)), DY / 2)));
            p.setFont(f);
            const int textH = p.fontMetrics().height();
            int startCount = 0;
            int x0 = l + 1, y0 = lo;
            int prevX = -1, prevIndex = 0, prevState = 0;
            const auto pen = [&] {
                const bool red = startCount >= 1;
                if (red) --startCount;
                p.setPen(QPen(red ? Qt::red : Qt::black, 3, Qt::SolidLine, Qt::FlatCap));
            };
            for (int i = 0; i < n; ++i) {
                const int x = origin + int(std::lround(edges.Edges[i] * pxPerTick));
                if (x >= r - 2) break;
                const int st = edges.EdgeStates[i];
                if (st <= 1) continue; // not decoded: no level change, no label
                const int y = (st & 1) ? hi : lo;
                pen();
                p.drawLine(x0, y0, x, y0);
                if ((st >> 1) == bsStart) startCount = 3;
                pen();
                p.drawLine(x, y0, x, y);
                p.setPen(Qt::black);
                if (prevIndex > 1) {
                    const QString label = BitStateLabel(prevState >> 1);
                    if (!label.isEmpty()) {
                        const int tw = p.fontMetrics().horizontalAdvance(label);
                        const int ty = int(std::lround((lo - hi - textH) / 2.0 + hi)) + 1;
                        p.drawText(QRect((prevX + x - tw) / 2, ty, tw, textH), Qt::AlignCenter, label);
                    }
                }
                prevX = x;
                prevIndex = i + 1;
                prevState = st;
                x0 = x;
                y0 = y;
            }
            p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(x0, y0, r - 2, y0);
        }
    }

    // Border: the pulse area outlined in the face colour, a light and a dark line further out.
    p.setPen(QPen(face, 1));
    p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
    p.setPen(QPen(clFrameLight, 1));
    p.drawLine(L + 1, T + 1, R - 2, T + 1);
    p.drawLine(L + 1, T + 1, L + 1, B - 2);
    p.setPen(QPen(clFrameDark, 1));
    p.drawLine(R - 2, T + 1, R - 2, B - 2);
    p.drawLine(L + 1, B - 2, R - 2, B - 2);
    p.restore();
}
