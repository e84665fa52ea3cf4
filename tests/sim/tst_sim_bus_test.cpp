// The virtual module's bus test programme: stored in the EEPROM image (unprogrammed when fresh, kept
// in the EEPROM file), answered in any mode, malformed requests ignored; in bus test mode the traffic
// generator sends the programme's telegrams in order and starts again at the loop cycle.

#include "bus_traffic_generator.h"
#include "sim_module.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

class TKeepPort : public TSimPort {
public:
    // Records each outgoing datagram as a pair of its type and its payload bytes, so a test can
    // compare the module's answers exactly and in order; raw sends are dropped.
    void SendDatagram(const TDebugDatagram& dg) override { Got << qMakePair(int(dg.DType), QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size)); }
    void SendRaw(const QByteArray&) override {}
    TSimLinkKind LinkKind() const override { return slkTcp; }
    QString PortName() const override { return QStringLiteral("keep"); }
    QList<QPair<int, QByteArray>> Got;
};

// Hands the datagram to the module as if it had arrived on this port, so any answer lands in that
// port's Got list.
void Send(TSimModule& m, TSimPort* port, int dtype, const QByteArray& data) { m.HandleDatagram(MakeDatagram(dtype, data), port); }

// The hex gives the telegram bytes, so a step's telegram length is its byte count, and delay is in
// milliseconds, as the delays test below shows.
TSimBusTestStep Step(const char* hex, int recv, int delay) { return {QByteArray::fromHex(hex), recv, delay}; }

} // namespace

class TstSimBusTest : public QObject {
    Q_OBJECT
private slots:
    void storage() {
        QTemporaryDir dir;
        const QString file = dir.filePath("module.eep");
        TSimSettings s;
        s.TimeScale = 0.01;
        TSimModule m(DefaultSimScenario(), s);
        QString error;
        QVERIFY2(m.BindEepromFile(file, &error), qPrintable(error));
        TKeepPort port;
        m.AttachPort(&port);
        // a fresh image is unprogrammed
        Send(m, &port, DTPMBusTestCommonGet, {});
        // A cycle request carries one index byte; the answer echoes it, then the 11 further bytes
        // of the 12-byte cycle record, all 0xFF here.
        Send(m, &port, DTPMBusTestCycleGet, QByteArray(1, '\x02'));
        QCOMPARE(port.Got.size(), 2);
        QCOMPARE(port.Got[0], qMakePair(int(DTMPBusTestCommonRespond), QByteArray(16, '\xFF')));
        QCOMPARE(port.Got[1], qMakePair(int(DTMPBusTestCycleRespond), QByteArray(1, '\x02') + QByteArray(11, '\xFF')));
        QVERIFY(m.BusTest().Run().Steps.isEmpty());
        // stores are answered with what was stored
        port.Got.clear();
        // A common record is 16 bytes, its first byte the cycle count and its eighth the loop
        // cycle; a cycle record is 12 bytes: index, telegram length, seven telegram bytes, a
        // little-endian delay and a receive byte.
        const QByteArray common = QByteArray::fromHex("02 2c01 3200 b004 01 0000000000000000");
        const QByteArray cycle1 = QByteArray::fromHex("01 02 07 10 0000000000 6400 02");
        Send(m, &port, DTPMBusTestCommonSet, common);
        Send(m, &port, DTPMBusTestCycleSet, cycle1);
        QCOMPARE(port.Got, (QList<QPair<int, QByteArray>>{{DTMPBusTestCommonRespond, common}, {DTMPBusTestCycleRespond, cycle1}}));
        QCOMPARE(m.Eeprom().Read(0x0800, 16), common);
        // Cycle records follow the 16-byte common record at 0x0800, so cycle n sits at 0x0810 + n
        // * 12, and cycle 1 is at 0x081C.
        QCOMPARE(m.Eeprom().Read(0x081C, 12), cycle1);
        // malformed requests: ignored and traced
        port.Got.clear();
        // The trace length is noted first so only notes from the malformed requests below are
        // counted.
        const int notes = int(m.TraceEntries().size());
        Send(m, &port, DTPMBusTestCommonSet, common.left(15));
        Send(m, &port, DTPMBusTestCycleSet, cycle1.left(11));
        QByteArray far = cycle1;
        far[0] = char(45);
        Send(m, &port, DTPMBusTestCycleSet, far);
        Send(m, &port, DTPMBusTestCycleGet, QByteArray(1, char(45)));
        Send(m, &port, DTPMBusTestCycleGet, {});
        QVERIFY(port.Got.isEmpty());
        int ignored = 0;
        for (qsizetype i = notes; i < m.TraceEntries().size(); ++i)
            ignored += m.TraceEntries()[i].Text.contains("ignored") ? 1 : 0;
        // Five requests were sent: a 15-byte common set, an 11-byte cycle set, a cycle set and a
        // get for index 45, and a get without an index; each leaves one "ignored" note.
        QCOMPARE(ignored, 5);
        QCOMPARE(m.Eeprom().Read(0x0800, 16), common);
        // Index 45 would land at 0x0810 + 540 = 0x0A2C; the bytes there are still unprogrammed.
        QCOMPARE(m.Eeprom().Read(0x0810 + 45 * 12, 12), QByteArray(12, '\xFF')); // past the area: untouched
        // the EEPROM file keeps it
        TSimModule again(DefaultSimScenario(), s);
        QVERIFY(again.BindEepromFile(file, &error));
        QCOMPARE(again.BusTest().CommonBytes(), common);
        QCOMPARE(again.BusTest().CycleBytes(1), cycle1);
    }

    void runOfStoredRecords() {
        TSimEeprom ee;
        TSimBusTest bt(ee);
        // Count 2, loop byte 5; the programme is read from cycles 0 and 1 only.
        bt.StoreCommon(QByteArray::fromHex("02 2c01 3200 b004 05 0000000000000000")); // loop cycle 5 >= count: from 0
        bt.StoreCycle(0, QByteArray::fromHex("00 01 07 0000000000 00 1400 01"));
        bt.StoreCycle(1, QByteArray::fromHex("01 03 08 10 aa00000000 0000 05"));
        const TSimBusTestRun run = bt.Run();
        // Cycle 0 has length 1, delay 0x0014 = 20 and receive byte 1; cycle 1 has length 3, so
        // "0810aa", delay 0 and receive byte 5.
        QCOMPARE(run.Steps, (QList<TSimBusTestStep>{Step("07", 1, 20), Step("0810aa", 5, 0)}));
        QCOMPARE(run.Loop, 0);
        // The same cycle with delay 0x2711 = 10001 turns the whole run empty, not just this step.
        bt.StoreCycle(1, QByteArray::fromHex("01 03 08 10 aa00000000 1127 05")); // delay 10001: unprogrammed
        QVERIFY(bt.Run().Steps.isEmpty());
    }

    void generatorRunsTheProgramme() {
        QList<TSimBusElement> bus;
        bus.append(TSimBusElement{5, 33, {}, 0, 1.0});
        bus.append(TSimBusElement{6, 34, {}, 0, 1.0});
        TBusTrafficGenerator g(bus, 1);
        g.SetTrafficMode(TBusTrafficGenerator::cModeAlways);
        TSimBusTestRun run;
        run.Steps = {Step("0501", 1, 30), Step("0610", 5, 40), Step("0910", 2, 50)};
        // After the last step the run goes back to step 1, so the order is a, b, c, then b, c
        // again.
        run.Loop = 1;
        g.SetBusTest(true, run);
        QList<QByteArray> telegrams;
        QList<QByteArray> answers;
        QList<int> delays;
        for (int i = 0; i < 7; ++i) {
            const QList<TDebugDatagram> out = g.NextCycle();
            delays << g.LastDelayMs();
            for (const TDebugDatagram& d : out) {
                // In a send log the telegram starts at offset 6 and its length is the low three
                // bits of byte 5; a receive log keeps byte 1 and then the telegram from offset 3,
                // sized by the low three bits of byte 2.
                if (d.DType == DTMPTrafficSendLog) telegrams << QByteArray(reinterpret_cast<const char*>(d.Data) + 6, d.Data[5] & 7);
                if (d.DType == DTMPTrafficRecvLog) answers << QByteArray(reinterpret_cast<const char*>(d.Data) + 1, 1) + QByteArray(reinterpret_cast<const char*>(d.Data) + 3, d.Data[2] & 7);
            }
        }
        const QByteArray a = QByteArray::fromHex("0501"), b = QByteArray::fromHex("0610"), c = QByteArray::fromHex("0910");
        QCOMPARE(telegrams, (QList<QByteArray>{a, b, c, b, c, b, c}));
        // Each cycle's delay is the one of the step it sent: 30, 40, 50, then 40 and 50 repeating.
        QCOMPARE(delays, (QList<int>{30, 40, 50, 40, 50, 40, 50}));
        // the element at 5 gives its type, the one at 6 its two status bytes, nobody answers at 9
        QCOMPARE(answers[0], QByteArray::fromHex("00 21"));
        QCOMPARE(answers[1], QByteArray::fromHex("00 0046"));
        QCOMPARE(answers[2], QByteArray::fromHex("ff"));
        // unprogrammed: nothing runs
        g.SetBusTest(true, TSimBusTestRun());
        QVERIFY(g.NextCycle().isEmpty());
        // out of bus test mode the module polls again
        g.SetBusTest(false, TSimBusTestRun());
        bool polled = false;
        // Polling may need a few cycles to produce output, so up to three are tried.
        for (int i = 0; i < 3 && !polled; ++i) polled = !g.NextCycle().isEmpty();
        QVERIFY(polled);
    }

    void busTestModeRunsTheStoredProgramme() {
        TSimSettings s;
        s.TimeScale = 0.01;
        TSimModule m(DefaultSimScenario(), s);
        TKeepPort port;
        m.AttachPort(&port);
        // One cycle with loop 0, then cycle 0 with the two-byte telegram 05 10 and delay 10.
        Send(m, &port, DTPMBusTestCommonSet, QByteArray::fromHex("01 2c01 3200 b004 00 0000000000000000"));
        Send(m, &port, DTPMBusTestCycleSet, QByteArray::fromHex("00 02 05 10 0000000000 0a00 02"));
        QVERIFY(!m.BusTraffic().Generator().BusTestMode());
        // The mode byte combines the bus test mode with the start-immediately bit; only then does
        // the generator switch.
        Send(m, &port, DTPMModuleOperatingModeCommand, QByteArray(1, char(OpModeBusTest | OpModeStartImmediatelyMask)));
        QVERIFY(m.BusTraffic().Generator().BusTestMode());
        m.BusTraffic().Generator().SetTrafficMode(TBusTrafficGenerator::cModeAlways);
        const QList<TDebugDatagram> out = m.BusTraffic().Generator().NextCycle();
        QVERIFY(!out.isEmpty());
        QCOMPARE(out[0].DType, DTMPTrafficSendLog);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(out[0].Data) + 6, 2), QByteArray::fromHex("0510"));
        // a new programme written in bus test mode runs at once
        Send(m, &port, DTPMBusTestCycleSet, QByteArray::fromHex("00 01 07 0000000000 00 0a00 00"));
        const QList<TDebugDatagram> next = m.BusTraffic().Generator().NextCycle();
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(next[0].Data) + 6, next[0].Data[5] & 7), QByteArray::fromHex("07"));
        Send(m, &port, DTPMModuleOperatingModeCommand, QByteArray(1, char(OpModeNormal | OpModeStartImmediatelyMask)));
        QVERIFY(!m.BusTraffic().Generator().BusTestMode());
    }
};

QTEST_GUILESS_MAIN(TstSimBusTest)
#include "tst_sim_bus_test.moc"
