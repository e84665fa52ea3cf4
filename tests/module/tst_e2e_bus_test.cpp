// The bus test programme end to end against the virtual module over TCP: reading an empty EEPROM,
// writing an edited programme (the module's EEPROM and a fresh read agree), refusing an incomplete
// one, and a write whose answer is lost.

#include "bus_test_engine.h"
#include "module_e2e_rig.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace kvxtest;
using P = TBusTestProgramme;

namespace {

// Flattens the programme into the lines the tests compare. Each top node gives its text, with "
// (loop)" added when LoopMark is set, and then each of its children's texts indented by two
// spaces. One list comparison therefore checks the whole tree, including which cycle carries the
// loop mark.
QStringList Texts(const TBusTestProgramme& p) {
    QStringList t;
    for (const TBusTestNode& n : p.Nodes()) {
        t << n.Text + (n.LoopMark ? QStringLiteral(" (loop)") : QString());
        for (const TBusTestNode& c : n.Children) t << QStringLiteral("  ") + c.Text;
    }
    return t;
}

// Polls Busy() until it turns false, giving up after 8000 ms and returning false so that QVERIFY
// fails instead of the test hanging. Read and Write run a chain of datagrams that are answered
// asynchronously, so every check of their result comes after this wait.
bool WaitChain(TBusTestEngine& e) { return QTest::qWaitFor([&] { return !e.Busy(); }, 8000); }

// Three cycles: address 5 only; address 7, command 10h, two data bytes; address 9 with command; loop on 2.
void Edit(TBusTestEngine& e) {
    // Programme() is bound to a non-const reference, so the lookups below see each edit at once.
    // Adding an item twice at cycle 1's node (child index -1) gives three cycle entries, as the
    // check that follows requires.
    TBusTestProgramme& p = e.Programme();
    e.AddItem({p.CycleIndex(1), -1});
    e.AddItem({p.CycleIndex(1), -1});
    QCOMPARE(p.CycleEntries(), 3);
    // In the default layout the first child of a cycle is Address, so child 0 holds each cycle's
    // address.
    e.SetValue({p.CycleIndex(1), 0}, 5);
    int c = p.CycleIndex(2);
    e.SetValue({c, 0}, 7);
    // Three items are added at cycle 2's first child. The new fields are then found by name
    // through FindField, so the edits do not depend on where they were inserted.
    for (int i = 0; i < 3; ++i) e.AddItem({c, 0});
    e.SetValue({c, p.FindField(c, "Command")}, 0x10);
    e.SetValue({c, p.FindField(c, "Data2")}, 0xAB);
    e.SetValue({c, p.FindField(c, P::cSendDelay)}, 250);
    e.SetValue({c, p.FindField(c, P::cRecvWindow)}, 2);
    c = p.CycleIndex(3);
    e.SetValue({c, 0}, 9);
    e.AddItem({c, 0});
    // The short circuit limit is a top node, so its value is set with child index -1 (the default
    // shows 300).
    e.SetValue({p.FindTop(P::cShortCircuit), -1}, 900);
    // The loop mark moves to cycle 2, which writeThenReadAgree later expects to see as "Cycle 2
    // (loop)".
    e.SetLoopRestart({p.CycleIndex(2), -1});
}

} // namespace

class TstE2eBusTest : public QObject {
    Q_OBJECT
private slots:
    void emptyEepromShowsDefaults() {
        TModuleRig r;
        QVERIFY(r.Start());
        TBusTestEngine e(r.Hub);
        e.Start();
        // Clearing the programme first means the texts compared below can only come from the read.
        e.Programme().Clear();
        e.Read();
        QVERIFY(WaitChain(e));
        // A read of an unprogrammed module sends exactly one common request with no payload and
        // one cycle request with a single zero byte.
        QCOMPARE(r.In(), (QList<QPair<int, QByteArray>>{{DTPMBusTestCommonGet, {}}, {DTPMBusTestCycleGet, QByteArray(1, '\0')}}));
        QCOMPARE(Texts(e.Programme()),
                 QStringList({"Power Refresh Pause (ms): 50 ", "Power Refresh Time (us): 1200 ", "Short Circuit Limit (mA): 300 ", "Cycle 1 (loop)",
                              "  Address: 1 ", "  Receive Window (Bytes): 1 ", "  Send Delay (ms): 4 "}));
        QCOMPARE(e.DataState(), dsUnchanged);
        QCOMPARE(e.CycleCount(), 1);
    }

    void writeThenReadAgree() {
        TModuleRig r;
        QVERIFY(r.Start());
        TBusTestEngine e(r.Hub);
        e.Start();
        // a programme of five cycles shown before: the write leaves the three the module holds
        Edit(e);
        QCOMPARE(e.DataState(), dsChanged);
        QVERIFY(e.Unsaved());
        QSignalSpy done(&e, &TBusTestEngine::ChainFinished);
        QString error;
        // Write returns false and fills error when the programme cannot be sent; QVERIFY2 prints
        // that message. While the chain runs, DataState is dsSend.
        QVERIFY2(e.Write(&error), qPrintable(error));
        QCOMPARE(e.DataState(), dsSend);
        QVERIFY(WaitChain(e));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0][0].toBool(), true);
        QCOMPARE(done[0][1].toBool(), true);
        QCOMPARE(e.DataState(), dsUnchanged);
        // One common record goes out first, then one cycle set for each of the three cycles.
        QCOMPARE(r.InTypes(), (QList<int>{DTPMBusTestCommonSet, DTPMBusTestCycleSet, DTPMBusTestCycleSet, DTPMBusTestCycleSet}));
        // the module's EEPROM holds the records
        const TSimEeprom& ee = r.Module->Eeprom();
        // The records are compared raw. The 16-byte common record starts at 0x0800, and each
        // 12-byte cycle record follows the one before it: 0x0800+16 = 0x0810, +12 = 0x081C, +12 =
        // 0x0828.
        QCOMPARE(ee.Read(0x0800, 16), QByteArray::fromHex("03 8403 3200 b004 01 0000000000000000"));
        QCOMPARE(ee.Read(0x0810, 12), QByteArray::fromHex("00 01 05 0000000000 00 0400 01"));
        QCOMPARE(ee.Read(0x081C, 12), QByteArray::fromHex("01 04 07 10 00ab000000 fa00 02"));
        QCOMPARE(ee.Read(0x0828, 12), QByteArray::fromHex("02 02 09 00 0000000000 0400 01"));
        const QStringList written = Texts(e.Programme());
        QVERIFY(written.contains("Cycle 2 (loop)"));
        // a fresh read shows the same programme
        e.Programme() = TBusTestProgramme::Defaults();
        e.Read();
        QVERIFY(WaitChain(e));
        QCOMPARE(Texts(e.Programme()), written);
        QCOMPARE(e.CycleCount(), 3);
        QCOMPARE(r.CountIn(DTPMBusTestCycleGet), 3);
    }

    void cyclesTheModuleDoesNotHoldGo() {
        TModuleRig r;
        QVERIFY(r.Start());
        TBusTestEngine e(r.Hub);
        e.Start();
        // Four cycles added locally give five entries. The read replaces them with the single
        // cycle the module reports and leaves nothing unsaved.
        for (int i = 0; i < 4; ++i) e.AddItem({e.Programme().CycleIndex(1), -1});
        QCOMPARE(e.Programme().CycleEntries(), 5);
        e.Read(); // unprogrammed module: one cycle
        QVERIFY(WaitChain(e));
        QCOMPARE(e.Programme().CycleEntries(), 1);
        QCOMPARE(e.DataState(), dsUnchanged);
        QVERIFY(!e.Unsaved());
    }

    void incompleteProgrammeSendsNothing() {
        TModuleRig r;
        QVERIFY(r.Start());
        TBusTestEngine e(r.Hub);
        e.Start();
        Edit(e);
        TBusTestProgramme& p = e.Programme();
        const int c = p.CycleIndex(2);
        // Removing the Address field from cycle 2 makes the programme incomplete. Write must
        // refuse it and name both the cycle and the field.
        p.Nodes()[c].Children.removeAt(p.FindField(c, P::cAddress));
        QString error;
        QVERIFY(!e.Write(&error));
        QVERIFY2(error.contains("Cycle 2") && error.contains("Address"), qPrintable(error));
        QVERIFY(r.Probe());
        // In() must still be empty after Probe(), so the refused Write sent nothing. DataState
        // stays dsChanged because the edit is still unsaved.
        QCOMPARE(r.In(), {});
        QCOMPARE(e.DataState(), dsChanged);
    }

    // The module stores cycle 1 but its answer is lost: the write ends with a message, and the next
    // showing only reads.
    void lostAnswerEndsTheWrite() {
        TModuleRig r;
        QVERIFY(r.Start());
        TBusTestEngine e(r.Hub);
        e.Start();
        Edit(e);
        r.Control->Execute("drop 2103");
        QSignalSpy status(&e, &TBusTestEngine::Status);
        QString error;
        QVERIFY(e.Write(&error));
        QVERIFY(WaitChain(e));
        QCOMPARE(status.last()[0].toString(), QStringLiteral("The module did not answer for cycle 1; the programme was not written completely"));
        // Even though the write is incomplete, DataState returns to dsUnchanged, and only the
        // first cycle set reached the module.
        QCOMPARE(e.DataState(), dsUnchanged);
        QCOMPARE(r.CountIn(DTPMBusTestCycleSet), 1);
        e.Read();
        QVERIFY(WaitChain(e));
        QCOMPARE(r.CountIn(DTPMBusTestCycleSet), 1); // nothing written unasked
        QCOMPARE(r.CountIn(DTPMBusTestCycleGet), 3);
        QCOMPARE(e.Programme().CycleEntries(), 3);
    }

    // The example programme loads, is written, and runs in bus test mode: the module reports its
    // telegrams in order and starts again at the loop cycle.
    void exampleRunsInBusTestMode() {
        TModuleRig r;
        QVERIFY(r.Start());
        TBusTestEngine e(r.Hub);
        e.Start();
        QString error;
        QVERIFY2(e.LoadFromFile(SourceDir() + "/data/examples/bus_test.kbt", &error), qPrintable(error));
        QCOMPARE(e.Programme().CycleEntries(), 5);
        // Setting the loop restart on cycle 2 decides where the running module starts again, which
        // the telegram order below checks.
        e.SetLoopRestart({e.Programme().CycleIndex(2), -1});
        QVERIFY2(e.Write(&error), qPrintable(error));
        QVERIFY(WaitChain(e));
        QCOMPARE(r.Module->Eeprom().At(0x0800), uint8_t(5));
        QCOMPARE(r.Module->Eeprom().At(0x0807), uint8_t(1));
        QList<QByteArray> telegrams;
        r.Hub.RegisterReceiver(DTMPTrafficSendLog, [&](const TDebugDatagram& d) {
            // Only log datagrams of at least 13 bytes are taken. The telegram starts at byte 6,
            // and its length is the low three bits of byte 5.
            if (d.Size >= 13) telegrams << QByteArray(reinterpret_cast<const char*>(d.Data) + 6, d.Data[5] & 7);
        });
        SendDebugCommand(r.Hub, DTPMModuleOperatingModeCommand, OpModeBusTest | OpModeStartImmediatelyMask, 0, 0, 0, 0);
        SendDebugCommand(r.Hub, DTPMTrafficLogMode, 2, 0, 0, 0, 0);
        QVERIFY(QTest::qWaitFor([&] { return telegrams.size() >= 9; }, 8000));
        const QList<QByteArray> expected = {QByteArray::fromHex("0101"), QByteArray::fromHex("0210"), QByteArray::fromHex("033001"),
                                            QByteArray::fromHex("0410"), QByteArray::fromHex("6310")};
        // The first five telegrams must match the five expected ones in order. From i = 5 on, the
        // index is 1 + (i - 5) % 4, so i = 5, 6, 7, 8 map to 1, 2, 3, 4: after the last cycle the
        // module restarts at the loop cycle.
        for (int i = 0; i < 9; ++i) QCOMPARE(telegrams[i], expected[i < 5 ? i : 1 + (i - 5) % 4]);
    }

    // Short or out-of-range answers are not taken in.
    void shortAnswersIgnored() {
        TModuleRig r;
        QVERIFY(r.Start());
        TBusTestEngine e(r.Hub);
        e.Start();
        const TBusTestProgramme before = e.Programme();
        // A 15-byte common answer, an 11-byte cycle answer and a 12-byte cycle answer whose first
        // byte is 45 are fed straight in. Afterwards the programme must equal the copy taken
        // before, no request may have gone out, and CycleIndex(46) must stay negative.
        TDebugDatagram d = MakeDatagram(DTMPBusTestCommonRespond, QByteArray(15, '\x01'));
        e.RecvCommon(d);
        d = MakeDatagram(DTMPBusTestCycleRespond, QByteArray(11, '\x01'));
        e.RecvCycle(d);
        QByteArray far(12, '\x01');
        far[0] = char(45);
        d = MakeDatagram(DTMPBusTestCycleRespond, far);
        e.RecvCycle(d);
        QVERIFY(r.Probe());
        QCOMPARE(r.In(), {});
        QVERIFY(e.Programme() == before);
        QVERIFY(e.Programme().CycleIndex(46) < 0);
    }
};

QTEST_GUILESS_MAIN(TstE2eBusTest)
#include "tst_e2e_bus_test.moc"
