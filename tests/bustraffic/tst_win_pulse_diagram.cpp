// The receive pulse diagram: grid spacing, the three traces (an undecoded edge changes the raw line
// but not the decoded bits), the empty diagram and the scale limits.

#include "pulse_diagram.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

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

QTEST_MAIN(TstWinPulseDiagram)
#include "tst_win_pulse_diagram.moc"
