// The virtual module's bus traffic: deterministic for a seed, silent while logging is off, send and
// answer with one cycle number, edges that decode into the answer's bits, "triggered only", and the
// whole stream logged by the traffic log engine into joined cycles with waveforms.

#include "bus_traffic_generator.h"
#include "traffic_log.h"
#include "traffic_test_util.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace bttest;

namespace {
// Five elements at addresses 1 to 5 with the listed types; sendAndAnswerPaired expects the traffic
// to reach every one of these addresses.
QList<TSimBusElement> Bus() {
    QList<TSimBusElement> bus;
    const int types[] = {38, 80, 6, 1, 18};
    for (int i = 0; i < 5; ++i) {
        TSimBusElement e;
        e.Address = i + 1;
        e.Type = types[i];
        bus << e;
    }
    return bus;
}

// Type, a colon, then the hex of only the first Size bytes, so bytes beyond Size never affect a
// comparison.
QByteArray Bytes(const TDebugDatagram& dg) {
    return QByteArray::number(dg.DType) + ':' + QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size).toHex();
}

// Routes each datagram type to the log method that handles it; any other type fails the test.
void Feed(TKVXTrafficLog& log, const TDebugDatagram& dg) {
    switch (dg.DType) {
    case DTMPWaveFromLog: log.RecvEdges(dg); break;
    case DTMPTrafficSendLog: log.LogBusSendTraffic(dg); break;
    case DTMPTrafficRecvLog: log.LogBusRecvTraffic(dg); break;
    case DTMPTrafficAbstractStartLog: log.LogBusStartAbstraction(dg); break;
    case DTMPTrafficAbstractStopLog: log.LogBusStopAbstraction(dg); break;
    case DTMPTrafficEventLog: log.LogBusEvent(dg); break;
    default: QFAIL("unexpected datagram");
    }
}
} // namespace

class TstBusTrafficGenerator : public QObject {
    Q_OBJECT
private slots:
    void silentWhileOff();
    void deterministicForSeed();
    void sendAndAnswerPaired();
    void edgesDecodeTheAnswer();
    void triggeredOnlyReportsErrors();
    void loggedByTheEngine();
    void timerRunsOnlyWhileLogging();
};

void TstBusTrafficGenerator::silentWhileOff() {
    TBusTrafficGenerator g(Bus(), 1);
    // With neither mode set, fifty cycles produce nothing. Switching on only the wave mode still
    // produces nothing, so waveforms alone never start the stream.
    for (int i = 0; i < 50; ++i) QVERIFY(g.NextCycle().isEmpty());
    g.SetWaveMode(2);
    QVERIFY(g.NextCycle().isEmpty());
}

void TstBusTrafficGenerator::deterministicForSeed() {
    // a and b share seed 7 and c uses 8. Over 300 cycles, equal seeds must give byte-identical
    // streams and a different seed a different one.
    TBusTrafficGenerator a(Bus(), 7), b(Bus(), 7), c(Bus(), 8);
    for (auto* g : {&a, &b, &c}) {
        g->SetTrafficMode(2);
        g->SetWaveMode(2);
    }
    QList<QByteArray> sa, sb, sc;
    for (int i = 0; i < 300; ++i) {
        for (const auto& d : a.NextCycle()) sa << Bytes(d);
        for (const auto& d : b.NextCycle()) sb << Bytes(d);
        for (const auto& d : c.NextCycle()) sc << Bytes(d);
    }
    QCOMPARE(sa, sb);
    QVERIFY(sa != sc);
}

void TstBusTrafficGenerator::sendAndAnswerPaired() {
    TBusTrafficGenerator g(Bus(), 3);
    g.SetTrafficMode(2);
    int sends = 0, events = 0, starts = 0, stops = 0;
    QSet<int> addresses;
    // -1 means no send is waiting. A send stores its cycle number (payload byte 0), and the next
    // answer must carry that number, which forces sends and answers to alternate strictly.
    int pendingCycle = -1;
    for (int i = 0; i < 400; ++i) {
        for (const auto& dg : g.NextCycle()) {
            switch (dg.DType) {
            case DTMPTrafficSendLog:
                QCOMPARE(pendingCycle, -1);
                QCOMPARE(int(dg.Size), 13);
                pendingCycle = dg.Data[0];
                ++sends;
                // Only sends whose byte 5 has a nonzero low three bits add byte 6 to the address
                // set; bit 0x80 of byte 5 must stay clear.
                if ((dg.Data[5] & 7) >= 1) addresses << dg.Data[6];
                QVERIFY(!(dg.Data[5] & 0x80)); // every send has its answer
                break;
            case DTMPTrafficRecvLog:
                QCOMPARE(int(dg.Data[0]), pendingCycle);
                QCOMPARE(int(dg.Size), 8);
                pendingCycle = -1;
                break;
            case DTMPTrafficEventLog: ++events; QCOMPARE(int(dg.Size), 5); break;
            case DTMPTrafficAbstractStartLog: ++starts; break;
            case DTMPTrafficAbstractStopLog: ++stops; break;
            case DTMPWaveFromLog: QFAIL("no waveform while its log is off"); break;
            }
        }
    }
    // Over 400 cycles, more than 300 sends, at least four events and at least nine start/stop
    // pairs must appear.
    QVERIFY(sends > 300);
    QVERIFY(events >= 4);
    QVERIFY(starts >= 9);
    QCOMPARE(starts, stops);
    QCOMPARE(addresses, (QSet<int>{1, 2, 3, 4, 5}));
}

void TstBusTrafficGenerator::edgesDecodeTheAnswer() {
    TBusTrafficGenerator g(Bus(), 5);
    // 0xa5 is 10100101. Read least significant bit first, it gives 1,0,1,0,0,1,0,1, the data
    // labels expected below.
    const QByteArray answer = QByteArray::fromHex("a53c");
    const QByteArray data = g.EdgesOf(42, answer);
    TKVXLogEdges e;
    uint8_t cycle = 0;
    QVERIFY(BuildEdgesRecord(reinterpret_cast<const uint8_t*>(data.constData()), data.size(), e, &cycle));
    QCOMPARE(int(cycle), 42);
    // Two bytes of eleven bit edges each, plus one extra edge.
    QCOMPARE(int(e.TotalEdges), 2 * 11 + 1);
    // ValidEdges counts the status bytes with bit 1 set, as the record defines it; the decodable edges
    // (status above 1) are the eleven bits of each byte.
    int bit1 = 0, decodable = 0;
    for (int i = 0; i < e.StoredEdges(); ++i) {
        bit1 += (e.EdgeStates[i] & 2) ? 1 : 0;
        decodable += e.EdgeStates[i] > 1 ? 1 : 0;
    }
    QCOMPARE(int(e.ValidEdges), bit1);
    QCOMPARE(decodable, 2 * 11);
    QCOMPARE(e.EdgesUnit, KVX_RECV_TIMER_FREQ);
    QCOMPARE(e.RecvWin, float(1500.0 / KVX_RECV_WINDOW_TIMER_FREQ));
    // Bit states of the first byte: start, eight data bits (least significant first), parity, stop.
    QStringList labels;
    for (int i = 0; i < 11; ++i) labels << BitStateLabel(e.EdgeStates[i] >> 1);
    QCOMPARE(labels, (QStringList{"St", "1", "0", "1", "0", "0", "1", "0", "1", "P0", "Stp"}));
    // Edge times ascend, one bit apart, within the receive window.
    for (int i = 1; i < e.StoredEdges(); ++i) {
        QVERIFY(e.Edges[i] > e.Edges[i - 1]);
        // Neighbouring edges must be cBitTicks apart, give or take 20 ticks.
        QVERIFY(qAbs(int(e.Edges[i]) - int(e.Edges[i - 1]) - TBusTrafficGenerator::cBitTicks) <= 20);
    }
    // Dividing by EdgesUnit converts the last edge into the unit RecvWin uses.
    QVERIFY(double(e.Edges[e.StoredEdges() - 1]) / e.EdgesUnit < e.RecvWin);
}

void TstBusTrafficGenerator::triggeredOnlyReportsErrors() {
    TBusTrafficGenerator g(Bus(), 11);
    // In mode 3 no abstraction start may appear. Every answer must have a nonzero receive status
    // (byte 1), and at least one answer must show up in 500 cycles.
    g.SetTrafficMode(3);
    g.SetWaveMode(3);
    int answers = 0;
    for (int i = 0; i < 500; ++i) {
        for (const auto& dg : g.NextCycle()) {
            QVERIFY(dg.DType != DTMPTrafficAbstractStartLog);
            if (dg.DType == DTMPTrafficRecvLog) {
                QVERIFY(int8_t(dg.Data[1]) != 0); // only cycles with an error
                ++answers;
            }
        }
    }
    QVERIFY(answers > 0);
}

void TstBusTrafficGenerator::loggedByTheEngine() {
    QTemporaryDir dir;
    // The log writes its files inside the temporary directory, which is removed when the test
    // ends.
    TKVXTrafficLog log(dir.filePath(QStringLiteral("~gen")), nullptr);
    TBusTrafficGenerator g(Bus(), 9);
    g.SetTrafficMode(2);
    g.SetWaveMode(2);
    int edgesSent = 0;
    for (int i = 0; i < 200; ++i)
        for (const auto& dg : g.NextCycle()) {
            // Counts the waveform datagrams, so the number of entries carrying edges can be
            // checked against it.
            if (dg.DType == DTMPWaveFromLog) ++edgesSent;
            Feed(log, dg);
        }
    TLogFile& f = log.TrafficFile();
    QVERIFY(f.Count > 150);
    int withEdges = 0, lonely = 0;
    for (qint64 i = 0; i < f.Count; ++i) {
        TKVXLogData e;
        QVERIFY(ReadTraffic(f, i, e));
        if (e.Has(adEdges)) {
            ++withEdges;
            QVERIFY(e.Has(adRecvData)); // edges only on cycles whose answer came
            TKVXLogEdges edges;
            QVERIFY(ReadEdges(log.EdgesFile(), e.PEdges, edges));
            int decodable = 0;
            for (int k = 0; k < edges.StoredEdges(); ++k) decodable += edges.EdgeStates[k] > 1 ? 1 : 0;
            // Eleven decodable edges per received byte, the same ratio edgesDecodeTheAnswer shows
            // for two bytes.
            QCOMPARE(decodable, 11 * e.RecvDataCount);
        }
        // Every send was joined with its answer.
        if (e.Has(adWaitingForRecvData) && !e.Has(adRecvCount)) ++lonely;
    }
    // Each waveform datagram must have landed on exactly one entry.
    QCOMPARE(withEdges, edgesSent);
    QCOMPARE(lonely, 0);
}

void TstBusTrafficGenerator::timerRunsOnlyWhileLogging() {
    QList<int> types;
    // The first lambda records each emitted type. The second turns each millisecond value into a
    // tenth of it, e.g. 100 into 10.
    TSimBusTraffic sim(Bus(), 1, [&types](const TDebugDatagram& dg) { types << dg.DType; }, [](int ms) { return ms / 10; });
    QTest::qWait(20);
    QVERIFY(types.isEmpty());
    sim.SetTrafficMode(2);
    QTRY_VERIFY(types.size() > 10);
    sim.SetTrafficMode(0);
    const int n = types.size();
    // After mode 0, no further datagram may arrive within 30 ms.
    QTest::qWait(30);
    QCOMPARE(types.size(), n);
}

// Runs without a GUI, since only timers and the event loop are needed.
QTEST_GUILESS_MAIN(TstBusTrafficGenerator)
#include "tst_bus_traffic_generator.moc"
