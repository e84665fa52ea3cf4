// The receive pulse diagram: grid spacing, the three traces (an undecoded edge changes the raw line
// but not the decoded bits), the empty diagram and the scale limits.

#include "pulse_diagram.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <initializer_list>
#include <utility>

Q_DECLARE_METATYPE(TKVXLogEdges)

namespace {
constexpr int cW = 640, cH = 210;

QImage Draw(const TKVXLogEdges& e, double DTime) {
    QImage img(cW, cH, QImage::Format_RGB32);
    img.fill(QColor(240, 240, 240));
    QPainter p(&img);
    TPulseDiagram::DrawDiagram(p, img.rect(), e, DTime, QColor(200, 200, 200));
    p.end();
    return img;
}

// Whether the band of rows y0..y1 differs between two images.
bool BandDiffers(const QImage& a, const QImage& b, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return true;
    return false;
}

int CountColour(const QImage& img, QColor c, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)) == c) ++n;
    return n;
}

TKVXLogEdges Sample() {
    TKVXLogEdges e;
    e.RecvWin = 0.0006f;
    e.EdgesUnit = 2000000;
    const int states[] = {1 << 1 | 0, 2 << 1 | 1, 3 << 1 | 0, 2 << 1 | 1, 9 << 1 | 0};
    for (int i = 0; i < 5; ++i) {
        e.Edges[i] = uint16_t(100 + 150 * i);
        e.EdgeStates[i] = uint8_t(states[i]);
    }
    e.TotalEdges = 5;
    e.ValidEdges = 5;
    return e;
}
} // namespace

class TstWinPulseDiagram : public QObject {
    Q_OBJECT
private slots:
    void gridSpacing_data();
    void gridSpacing();
    void emptyDiagramIsWhite();
    void undecodedEdgeOnlyInRawTrace();
    void startBitIsRed();
    void scaleLimits();
    void geometry_data();
    void geometry();
};

void TstWinPulseDiagram::gridSpacing_data() {
    QTest::addColumn<double>("W");
    QTest::addColumn<double>("DTime");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<int>("dark");
    QTest::newRow("1 ms on 600 px") << 600.0 << 0.001 << 0.0001 << 10;
    QTest::newRow("15 ms on 600 px") << 600.0 << 0.015 << 0.0002 << 5;
    QTest::newRow("30 ms on 600 px") << 600.0 << 0.030 << 0.0005 << 2;
    QTest::newRow("0.1 ms exactly 5 px") << 500.0 << 0.010 << 0.0001 << 10;
}

void TstWinPulseDiagram::gridSpacing() {
    QFETCH(double, W);
    QFETCH(double, DTime);
    QFETCH(double, spacing);
    QFETCH(int, dark);
    double s;
    int d;
    TPulseDiagram::GridSpacing(W, DTime, &s, &d);
    QCOMPARE(s, spacing);
    QCOMPARE(d, dark);
}

void TstWinPulseDiagram::emptyDiagramIsWhite() {
    const QImage img = Draw(TKVXLogEdges(), 0.001);
    // Inside the pulse area only white (and the white left border line); the border lines are drawn.
    QCOMPARE(CountColour(img, Qt::white, 3, cH - 4), (cW - 6 + 1) * (cH - 6));
    QCOMPARE(QColor(img.pixel(2, 10)), QColor(200, 200, 200));
    QCOMPARE(QColor(img.pixel(cW - 2, 10)), TPulseDiagram::clFrameDark);
    QCOMPARE(QColor(img.pixel(10, 1)), TPulseDiagram::clFrameLight);
    QCOMPARE(QColor(img.pixel(0, 0)), QColor(240, 240, 240)); // outermost ring untouched
}

void TstWinPulseDiagram::undecodedEdgeOnlyInRawTrace() {
    TKVXLogEdges a = Sample();
    TKVXLogEdges b = a;
    // An extra edge with status 1 (level high, bit state invalid) between edges 2 and 3.
    for (int i = 5; i > 2; --i) {
        b.Edges[i] = b.Edges[i - 1];
        b.EdgeStates[i] = b.EdgeStates[i - 1];
    }
    b.Edges[2] = 300;
    b.EdgeStates[2] = 1;
    b.EdgeStates[1] = 2 << 1 | 0; // low before it, so the raw line shows the extra edge
    a.EdgeStates[1] = 2 << 1 | 0;
    b.TotalEdges = 6;
    const QImage ia = Draw(a, 0.001);
    const QImage ib = Draw(b, 0.001);
    const int t = 2, DY = (cH - 4 - t) / 7;
    QVERIFY(BandDiffers(ia, ib, t + 3 * DY - 1, t + 4 * DY + 1));    // trace 2
    QVERIFY(!BandDiffers(ia, ib, t + 5 * DY - 2, t + 6 * DY + 2));   // trace 3 unchanged
    QVERIFY(!BandDiffers(ia, ib, t + DY - 2, t + 2 * DY + 2));       // trace 1 unchanged
}

void TstWinPulseDiagram::startBitIsRed() {
    const QImage img = Draw(Sample(), 0.001);
    const int t = 2, DY = (cH - 4 - t) / 7;
    QVERIFY(CountColour(img, Qt::red, t + 5 * DY - 2, t + 6 * DY + 2) > 0);
    QCOMPARE(CountColour(img, Qt::red, 0, t + 4 * DY + 2), 0);
    // Without a start bit nothing is red.
    TKVXLogEdges e = Sample();
    e.EdgeStates[0] = 2 << 1;
    QCOMPARE(CountColour(Draw(e, 0.001), Qt::red, 0, cH - 1), 0);
}

void TstWinPulseDiagram::scaleLimits() {
    TPulseDiagram d;
    d.SetScale(0);
    QCOMPARE(d.Scale(), 1);
    d.SetScale(-4);
    QCOMPARE(d.Scale(), 1);
    d.SetScale(300);
    QCOMPARE(d.Scale(), 100);
    d.SetScale(12);
    QCOMPARE(d.Scale(), 12);
}

namespace {
// One segment as "x0,y0-x1,y1 colour width" (r for red, k for black).
QStringList Segments(const QList<TPulseSegment>& trace) {
    QStringList out;
    for (const TPulseSegment& s : trace)
        out << QStringLiteral("%1,%2-%3,%4 %5%6")
                   .arg(s.Line.x1())
                   .arg(s.Line.y1())
                   .arg(s.Line.x2())
                   .arg(s.Line.y2())
                   .arg(s.Color == QColor(Qt::red) ? QLatin1Char('r') : QLatin1Char('k'))
                   .arg(s.Width);
    return out;
}

TKVXLogEdges Edges(float recvWin, std::initializer_list<std::pair<int, int>> edges) {
    TKVXLogEdges e;
    e.RecvWin = recvWin;
    e.EdgesUnit = 2000000; // 0.1 px per tick below
    int i = 0;
    for (const auto& [time, state] : edges) {
        e.Edges[i] = uint16_t(time);
        e.EdgeStates[i] = uint8_t(state);
        ++i;
    }
    e.TotalEdges = uint8_t(i);
    return e;
}
} // namespace

// The frame 224 x 74 over 1 ms: pulse area 2..222 x 2..72, row height 10, width 200 px for 1 ms, time
// origin at x 12, an edge tick is 0.1 px. Trace 1 lies at 12/22, trace 2 at 32/42, trace 3 at 52/62.
void TstWinPulseDiagram::geometry_data() {
    QTest::addColumn<TKVXLogEdges>("edges");
    QTest::addColumn<QStringList>("trace1");
    QTest::addColumn<QStringList>("trace2");
    QTest::addColumn<QStringList>("trace3");
    QTest::addColumn<QStringList>("labels");
    const int St = bsStart << 1, B0 = bsBit0 << 1, B1 = bsBit1 << 1 | 1;
    // A start bit (counter 3: its edge, the bit and the edge ending it red), an undecoded edge that
    // only the raw line shows, two bits, and an edge beyond the right end that nothing shows.
    QTest::newRow("start bit, undecoded edge, clipped edge")
        << Edges(0.0006f, {{100, St}, {300, 1}, {500, B1}, {700, B0}, {2500, B1}})
        << QStringList{"3,22-12,22 k3", "12,22-12,12 k3", "12,12-132,12 k3", "132,12-132,22 k3", "132,22-220,22 k3"}
        << QStringList{"2,42-22,42 k1", "22,42-22,42 k1", "22,42-42,42 k1", "42,42-42,32 k1", "42,32-62,32 k1",
                       "62,32-62,32 k1", "62,32-82,32 k1", "82,32-82,42 k1", "82,42-222,42 k1"}
        << QStringList{"3,62-22,62 k3", "22,62-22,62 r3", "22,62-62,62 r3", "62,62-62,52 r3", "62,52-82,52 k3",
                       "82,52-82,62 k3", "82,62-220,62 k3"}
        << QStringList{"1@72,55"}; // the first valid edge is number 1: its start bit has no label
    // The first valid edge is number 2: its bit gets its label when the next valid edge is drawn.
    QTest::newRow("first valid edge at index 2")
        << Edges(0.0001f, {{100, 0}, {300, B0}, {500, B1}, {900, B0}})
        << QStringList{"3,22-12,22 k3", "12,22-12,12 k3", "12,12-32,12 k3", "32,12-32,22 k3", "32,22-220,22 k3"}
        << QStringList{"2,42-22,42 k1", "22,42-22,42 k1", "22,42-42,42 k1", "42,42-42,42 k1", "42,42-62,42 k1",
                       "62,42-62,32 k1", "62,32-102,32 k1", "102,32-102,42 k1", "102,42-222,42 k1"}
        << QStringList{"3,62-42,62 k3", "42,62-42,62 k3", "42,62-62,62 k3", "62,62-62,52 k3", "62,52-102,52 k3",
                       "102,52-102,62 k3", "102,62-220,62 k3"}
        << QStringList{"0@52,55", "1@82,55"};
    // A receive window longer than the area stays high up to its right end.
    QTest::newRow("receive window beyond the right end")
        << Edges(0.002f, {{100, B1}}) << QStringList{"3,22-12,22 k3", "12,22-12,12 k3", "12,12-220,12 k3"}
        << QStringList{"2,42-22,42 k1", "22,42-22,32 k1", "22,32-222,32 k1"}
        << QStringList{"3,62-22,62 k3", "22,62-22,52 k3", "22,52-220,52 k3"} << QStringList{};
}

void TstWinPulseDiagram::geometry() {
    QFETCH(TKVXLogEdges, edges);
    QFETCH(QStringList, trace1);
    QFETCH(QStringList, trace2);
    QFETCH(QStringList, trace3);
    QFETCH(QStringList, labels);
    const TPulseGeometry g = TPulseDiagram::Geometry(QRect(0, 0, 224, 74), edges, 0.001, [](int) { return 7; });
    QCOMPARE(g.Area, QRect(2, 2, 220, 70));
    QVERIFY(g.Traces);
    QCOMPARE(g.DY, 10);
    QCOMPARE(g.FontPixels, 5); // 0.2 ms is 40 px, but at most half a row
    // Grid every 0.1 ms (20 px) from the origin, dark every full millisecond.
    QCOMPARE(g.GridX, (QList<int>{12, 32, 52, 72, 92, 112, 132, 152, 172, 192, 212}));
    QCOMPARE(g.GridDark.count(true), 2);
    QVERIFY(g.GridDark.first() && g.GridDark.last());
    QCOMPARE(Segments(g.Trace[0]), trace1);
    QCOMPARE(Segments(g.Trace[1]), trace2);
    QCOMPARE(Segments(g.Trace[2]), trace3);
    QStringList got;
    for (const TPulseLabel& l : g.Labels) got << QStringLiteral("%1@%2,%3").arg(l.Text).arg(l.CenterX).arg(l.Top);
    QCOMPARE(got, labels);
    // Without edges only the empty area.
    QVERIFY(!TPulseDiagram::Geometry(QRect(0, 0, 224, 74), TKVXLogEdges(), 0.001, {}).Traces);
}

QTEST_MAIN(TstWinPulseDiagram)
#include "tst_win_pulse_diagram.moc"
