// The virtual module's bus traffic trigger: the rule as a table of records, programming, reading,
// storing and reloading at power-on, DTMPTriggered for a single-step telegram, the report of the
// cycles around a hit, and driver polls of every size.

#include "bus_traffic_generator.h"
#include "sim_module.h"
#include "sim_tcp_link.h"
#include "sim_test_client.h"
#include "text_helpers.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Builds a trace record for the rule tests: addrMode selects the telegram kind, telegram and
// answer are hex strings, status holds the result and event the event number.
TSimTriggerRecord Rec(uint8_t addrMode, const char* telegram, uint8_t status = 0, const char* answer = "", int event = 0) {
    TSimTriggerRecord r;
    r.AddrMode = addrMode;
    r.Telegram = Hex(telegram);
    r.Status = status;
    r.Answer = Hex(answer);
    r.Event = event;
    return r;
}
// Builds a trigger with the given mode bits set and all other fields at their defaults.
TTriggerDatagram Trig(std::initializer_list<int> bits) {
    TTriggerDatagram t;
    for (int b : bits) t.Set(b, true);
    return t;
}
} // namespace

// Registered so both types can serve as QTest data columns.
Q_DECLARE_METATYPE(TSimTriggerRecord)
Q_DECLARE_METATYPE(TTriggerDatagram)

class TstSimTrigger : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a trigger with one record and says whether it hits. Kind and result bits
    // choose what counts, while filter bits such as tmAddress only narrow that choice.
    void rule_data() {
        QTest::addColumn<TTriggerDatagram>("trigger");
        QTest::addColumn<TSimTriggerRecord>("record");
        QTest::addColumn<bool>("hit");
        QTest::newRow("nothing set") << Trig({}) << Rec(6, "05 10") << false;
        // An unprogrammed trigger hits nothing, not even a record with a no-answer status.
        QTest::newRow("unprogrammed") << TSimTrigger::Unprogrammed() << Rec(6, "05 10", rsNoAnswer) << false;
        QTest::newRow("kind 6 -> interrogation") << Trig({tmInterrogation}) << Rec(6, "05 10") << true;
        // Only kind 6 counts as an interrogation.
        QTest::newRow("kind 7 is not interrogation") << Trig({tmInterrogation}) << Rec(7, "05 10") << false;
        QTest::newRow("kind 13 -> command without ext") << Trig({tmCommandWoExtension}) << Rec(13, "05 01") << true;
        QTest::newRow("kind 11 -> loop switch test") << Trig({tmInterrogationZeroLst}) << Rec(11, "00 00") << true;
        // A filter bit with no kind or result bit selects nothing.
        QTest::newRow("filter alone is no hit") << Trig({tmAddress}) << Rec(6, "05 10") << false;
        QTest::newRow("no answer") << Trig({tmNoAnswer}) << Rec(1, "63", rsNoAnswer) << true;
        QTest::newRow("no answer, answered") << Trig({tmNoAnswer}) << Rec(1, "63", 0, "01") << false;
        // A short circuit is recognised from event 200 alone, with an empty telegram.
        QTest::newRow("short by event 200") << Trig({tmShortCircuit}) << Rec(0, "", 0, "", 200) << true;
        QTest::newRow("high current by status") << Trig({tmHighCurrent}) << Rec(6, "05 10", rsLimitCurrent) << true;
        // With a kind bit and a result bit both set, this kind 1 record has no answer but is no
        // interrogation, so it misses.
        QTest::newRow("kind and result both needed") << Trig({tmInterrogation, tmNoAnswer}) << Rec(1, "05", rsNoAnswer)
                                                     << false;
        TTriggerDatagram range = Trig({tmInterrogation, tmAddress});
        // The first telegram byte is the address: 05 lies in 3 to 5, 06 does not.
        range.AddressFirst = 3;
        range.AddressLast = 5;
        QTest::newRow("address in range") << range << Rec(6, "05 10") << true;
        QTest::newRow("address out of range") << range << Rec(6, "06 10") << false;
        TTriggerDatagram cmd = Trig({tmCommandWExtension, tmSendData});
        // SendData[1] is compared with the command, the second telegram byte, and SendData[2] with
        // the first extension byte.
        cmd.SendData[1] = 0x30;
        cmd.SendData[2] = 0x40;
        QTest::newRow("command equal") << cmd << Rec(5, "05 30 99") << true;
        QTest::newRow("command differs") << cmd << Rec(5, "05 31 99") << false;
        cmd.ExtensionCountMode = 1; // one byte, mode off: equal
        QTest::newRow("extension equal") << cmd << Rec(5, "05 30 40") << true;
        QTest::newRow("extension differs") << cmd << Rec(5, "05 30 41") << false;
        // The low bits give the byte count and the high bits the compare mode; 3F is below 40, so
        // below-equal hits and greater-equal misses.
        cmd.ExtensionCountMode = cmModeBelowEqual | 1;
        QTest::newRow("extension below-equal") << cmd << Rec(5, "05 30 3F") << true;
        cmd.ExtensionCountMode = cmModeGreaterEqual | 1;
        QTest::newRow("extension greater-equal fails") << cmd << Rec(5, "05 30 3F") << false;
        cmd.ExtensionCountMode = cmModeEqual | 3; // more than the record holds: compared as far as it goes
        QTest::newRow("count beyond the record") << cmd << Rec(5, "05 30 40") << true;
        // tmExecute matches only command byte 00.
        TTriggerDatagram exec = Trig({tmCommandWoExtension, tmExecute});
        QTest::newRow("execute is command 0") << exec << Rec(4, "05 00") << true;
        QTest::newRow("execute, other command") << exec << Rec(4, "05 01") << false;
        TTriggerDatagram recv = Trig({tmInterrogation});
        // RecvData from index 1 on is compared with the answer bytes, two of them here.
        recv.RecvDataCountMode = cmModeEqual | 2;
        recv.RecvData[1] = 0x12;
        recv.RecvData[2] = 0x34;
        QTest::newRow("received bytes equal") << recv << Rec(6, "05 10", 0, "12 34") << true;
        QTest::newRow("received bytes differ") << recv << Rec(6, "05 10", 0, "12 35") << false;
    }
    void rule() {
        QFETCH(TTriggerDatagram, trigger);
        QFETCH(TSimTriggerRecord, record);
        QFETCH(bool, hit);
        QCOMPARE(TSimTrigger::Hits(trigger, record), hit);
    }

    // After a hit, the cycle check skips the next 100 cycles, so 203 identical cycles hit three
    // times.
    void busCyclesRearmAfterAHundred() {
        TSimTrigger t;
        t.Set(Trig({tmInterrogation}));
        int hits = 0;
        for (int i = 0; i < 203; ++i) hits += t.CheckCycle(Rec(6, "05 10")) ? 1 : 0;
        QCOMPARE(hits, 3); // cycles 0, 101 and 202
        // Single-step telegrams always count.
        QVERIFY(t.CheckTelegram(Rec(6, "05 10")));
        // A second single-step check right after the first still hits, with no wait to rearm.
        QVERIFY(t.CheckTelegram(Rec(6, "05 10")));
    }

    void triggeredOnlyReportsAroundTheHit() {
        TSimTrigger trigger;
        // Any poll of element 2, with notify.
        TTriggerDatagram t = Trig({tmInterrogation, tmCommandWoExtension, tmCommandWExtension, tmAddress, tmTriggerNotify});
        // Element 2 is the only bus element at that address, and it sits behind 30 elements at
        // address 1.
        t.AddressFirst = t.AddressLast = 2;
        trigger.Set(t);
        TSimBusElement a;
        a.Address = 1;
        TSimBusElement b;
        b.Address = 2;
        QList<TSimBusElement> bus;
        for (int i = 0; i < 30; ++i) bus << a;
        bus << b;
        TBusTrafficGenerator gen(bus, 7);
        gen.SetTrigger(&trigger);
        // In triggered mode, cycles are held back until the trigger fires.
        gen.SetTrafficMode(TBusTrafficGenerator::cModeTriggered);
        // Until the hit nothing is reported; the hit brings the 20 cycles before it along.
        int step = 0;
        QList<TDebugDatagram> batch;
        // The search is bounded at 60 cycles and stops at the first non-empty batch.
        for (; step < 60; ++step) {
            batch = gen.NextCycle();
            if (!batch.isEmpty()) break;
        }
        int sendLogs = 0, fired = 0;
        for (const TDebugDatagram& d : batch) {
            sendLogs += d.DType == DTMPTrafficSendLog ? 1 : 0;
            fired += d.DType == DTMPTriggered ? 1 : 0;
        }
        // 21 send logs: the 20 cycles before the hit plus the cycle with the hit.
        QCOMPARE(sendLogs, 21);
        QCOMPARE(fired, 1);
        QCOMPARE(batch.last().DType, uint16_t(DTMPTriggered));
        // Data[2] of DTMPTriggered holds the address of the hit, 2 here.
        QCOMPARE(uint8_t(batch.last().Data[2]), uint8_t(2));
        // The next cycles are reported (events and abstractions aside).
        int after = 0;
        for (int i = 0; i < 10; ++i)
            for (const TDebugDatagram& d : gen.NextCycle()) after += d.DType == DTMPTrafficSendLog ? 1 : 0;
        // Eight of ten cycles leaves room for cycles that bring no send log.
        QVERIFY(after >= 8);
    }

    void moduleStoresAndReloads() {
        TSimSettings settings;
        settings.TimeScale = 0.01;
        TSimModule module(DefaultSimScenario(), settings);
        TSimTcpLink link(module);
        QString error;
        QVERIFY2(link.Listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        TSimTcpClient client;
        QVERIFY(client.Connect(link.Port()));
        client.Send(DTPMTriggerStatusRequest);
        auto st = client.WaitFor(DTMPTriggerStatus);
        QVERIFY(st.has_value());
        // An unprogrammed trigger reports 18 bytes of 0xFF.
        QCOMPARE(st->Data, QByteArray(18, char(0xFF)));
        const QByteArray programmed = Hex("00 10 00 80 01 00 03 63 12 00 00 00 00 00 00 00 00 00");
        client.Send(DTPMTriggerSet, programmed);
        client.Send(DTPMTriggerStatusRequest);
        st = client.WaitFor(DTMPTriggerStatus);
        QVERIFY(st.has_value());
        // The status returns exactly the 18 bytes that were set.
        QCOMPARE(st->Data, programmed);
        // A reset without storing forgets it.
        QSignalSpy done(&module, &TSimModule::ResetFinished);
        module.Reset();
        QVERIFY(done.wait(5000));
        // The module's trigger is checked directly, without a status request.
        QVERIFY(!module.Trigger().Programmed());
        client.Send(DTPMTriggerSet, programmed);
        client.Send(DTPMTriggerWriteEEPROM);
        // DTPMTriggerWriteEEPROM stores the 18 bytes at EEPROM offset 0x40.
        QTRY_COMPARE(module.Eeprom().Read(0x40, 18), programmed);
        module.Reset();
        QVERIFY(done.wait(5000));
        client.Send(DTPMTriggerStatusRequest);
        st = client.WaitFor(DTMPTriggerStatus);
        QVERIFY(st.has_value());
        // After the second reset, the stored rule is loaded back at power-on.
        QCOMPARE(st->Data, programmed);
    }

    void singleStepTelegramToAMissingAddressFires() {
        TSimSettings settings;
        settings.TimeScale = 0.01;
        TSimModule module(DefaultSimScenario(), settings);
        TSimTcpLink link(module);
        QString error;
        QVERIFY2(link.Listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        TSimTcpClient client;
        QVERIFY(client.Connect(link.Port()));
        client.Send(DTPMSingleStepMode, Hex("02 00"));
        // The single-step status confirms the mode is on before the trigger is set.
        QVERIFY(client.WaitFor(DTMPSingleStepStatus).has_value());
        client.Send(DTPMTriggerSet, Hex("00 10 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
        client.Send(DTPMSingleStepCommandLL, Hex("01 63"));
        const auto answer = client.WaitFor(DTMPSingleStepRespondLL);
        QVERIFY(answer.has_value());
        // Both the single-step answer and DTMPTriggered must arrive.
        const auto fired = client.WaitFor(DTMPTriggered);
        QVERIFY(fired.has_value());
        // From its second byte on, DTMPTriggered repeats the two telegram bytes sent, followed by
        // 00.
        QCOMPARE(fired->Data.mid(1), Hex("01 63 00"));
    }

    void pollsOfEverySize_data() {
        QTest::addColumn<int>("size");
        for (int n = 1; n <= 8; ++n) QTest::addRow("size %d", n) << n;
    }
    void pollsOfEverySize() {
        QFETCH(int, size);
        TSimSettings settings;
        settings.TimeScale = 0.01;
        TSimModule module(DefaultSimScenario(), settings);
        TSimTcpLink link(module);
        QString error;
        QVERIFY2(link.Listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        TSimTcpClient client;
        QVERIFY(client.Connect(link.Port()));
        // Packet type 34 and address 9 are 22 and 09 in hex, the first two bytes the answer must
        // carry.
        TCanPacket p;
        p.PacketType = 34;
        p.Address = 9;
        module.QueueDriverPacket(p);
        // A poll is the byte 1 followed by zeros, for every size from 1 to 8.
        QByteArray poll(size, '\0');
        poll[0] = 1;
        client.Send(DTCanMessage, poll);
        const auto got = client.WaitFor(DTCanMessage);
        QVERIFY(got.has_value());
        QCOMPARE(got->Data.left(2), Hex("22 09"));
        // Answering the poll takes the packet out of the queue.
        QCOMPARE(module.QueuedDriverPackets(), 0);
    }
};

QTEST_GUILESS_MAIN(TstSimTrigger)
#include "tst_sim_trigger.moc"
