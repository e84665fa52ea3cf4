// The virtual module's dynamic data: the layouts per version, the counters (deterministic for a seed,
// growing with traffic, started again by a reset), the controller's operating time and the oversized
// answer that only a TCP link carries.

#include "datagram_types.h"
#include "sim_dyn_data.h"

#include <QTest>

namespace {
// Makes n powered elements with addresses 1 to n and types 0x10 plus the index, so address 2 has
// type 0x11.
QList<TSimTruthEntry> Elements(int n) {
    QList<TSimTruthEntry> l;
    for (int i = 0; i < n; ++i) {
        TSimTruthEntry e;
        e.Address = i + 1;
        e.Type = 0x10 + i;
        e.Powered = true;
        l << e;
    }
    return l;
}
// Reads four bytes from the offset as a little-endian unsigned 32-bit value.
quint32 U32(const TDebugDatagram& d, int at) {
    return quint32(d.Data[at]) | quint32(d.Data[at + 1]) << 8 | quint32(d.Data[at + 2]) << 16 | quint32(d.Data[at + 3]) << 24;
}
} // namespace

class TstSimDynData : public QObject {
    Q_OBJECT
private slots:
    // Gives the common and element datagram sizes per layout version. Versions without a layout of
    // their own (0, 9) get the version 2 sizes.
    void layoutSizes_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("common");
        QTest::addColumn<int>("element");
        QTest::newRow("1") << 1 << 17 << 9;
        QTest::newRow("2") << 2 << 20 << 13;
        QTest::newRow("unknown 0 gets the newest") << 0 << 20 << 13;
        QTest::newRow("unknown 9 gets the newest") << 9 << 20 << 13;
    }
    void layoutSizes() {
        QFETCH(int, version);
        QFETCH(int, common);
        QFETCH(int, element);
        TSimDynData d(7);
        // Byte 0 of the common data holds the element count, 3 here.
        const TDebugDatagram c = d.CommonData(version, 0, Elements(3), 0);
        QCOMPARE(int(c.DType), DTMPCommonDynData);
        QCOMPARE(int(c.Size), common);
        QCOMPARE(int(c.Data[0]), 3);
        const TDebugDatagram e = d.ElementData(version, 2, 0, Elements(3));
        QCOMPARE(int(e.DType), DTMPElementDynData);
        QCOMPARE(int(e.Size), element);
        QCOMPARE(int(e.Data[0]), 2);    // address
        QCOMPARE(int(e.Data[1]), 0x11); // type
        // An element beyond the bus: zeros of the same size.
        const TDebugDatagram none = d.ElementData(version, 4, 0, Elements(3));
        QCOMPARE(int(none.Size), element);
        QCOMPARE(int(none.Data[0]), 0);
    }

    // Two objects with the same seed and the same request count must give equal counters. The
    // cycle count grows with requests and with time, and Reset(5000) makes 5000 ms the new zero.
    void countersDeterministicGrowAndReset() {
        TSimDynData a(5), b(5);
        for (int i = 0; i < 10; ++i) a.CountRequest(), b.CountRequest();
        QCOMPARE(a.Cycles(1234), b.Cycles(1234));
        QCOMPARE(a.ElementPolls(3, 1234), b.ElementPolls(3, 1234));
        QCOMPARE(a.ElementMissing(3, 1234), b.ElementMissing(3, 1234));
        const quint32 before = a.Cycles(5000);
        a.CountRequest();
        QVERIFY(a.Cycles(5000) > before);
        QVERIFY(a.Cycles(6000) > a.Cycles(5000));
        a.Reset(5000);
        QVERIFY(a.Cycles(5000) < before);
        QCOMPARE(a.Cycles(5000), 0u);
        const TDebugDatagram c = a.CommonData(2, 7000, Elements(2), 0);
        // Worked case: 7000 ms minus the reset at 5000 ms is 2 seconds, stored at offset 12.
        QCOMPARE(U32(c, 12), 2u); // seconds since the reset
    }

    void controllerOperatingTime() {
        TSimDynData d(1);
        const TDebugDatagram v = d.ControllerValues(1500);
        QCOMPARE(int(v.DType), DTCPGetValues);
        QCOMPARE(int(v.Size), 4);
        // The value is the fixed base plus the milliseconds passed in, 1500 here.
        QCOMPARE(U32(v, 0), TSimDynData::ControllerBaseMs + 1500u);
    }

    // SetOversize arms a one-time oversize answer. A non-TCP apply leaves the datagram at 20 bytes
    // and keeps it armed. A TCP apply pads to OversizeBytes and disarms.
    void oversizeOnlyOverTcpAndOnce() {
        TSimDynData d(1);
        d.SetOversize(true);
        TDebugDatagram c = d.CommonData(2, 0, Elements(1), 0);
        d.ApplyOversize(c, false);
        QCOMPARE(int(c.Size), 20);
        QVERIFY(d.Oversize());
        d.ApplyOversize(c, true);
        QCOMPARE(int(c.Size), TSimDynData::OversizeBytes);
        // Padding keeps the original first byte and fills the rest with zeros. The next element
        // datagram then keeps its normal 13 bytes.
        QCOMPARE(int(c.Data[0]), 1);
        QCOMPARE(int(c.Data[TSimDynData::OversizeBytes - 1]), 0);
        QVERIFY(!d.Oversize());
        TDebugDatagram e = d.ElementData(2, 1, 0, Elements(1));
        d.ApplyOversize(e, true);
        QCOMPARE(int(e.Size), 13);
    }
};

QTEST_GUILESS_MAIN(TstSimDynData)
#include "tst_sim_dyn_data.moc"
