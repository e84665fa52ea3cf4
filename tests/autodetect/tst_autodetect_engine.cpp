// The autodetection engine's transport: the bytes of every sending form, the one-slot queue and its
// delay, the execute delay, test stepping, the decoding of element answers, the analog value with its
// time limit, the log limit, the address texts, and a first exchange with the virtual module over TCP.

#include "analog_mailbox.h"
#include "autodetect_engine.h"
#include "com_hub.h"
#include "datagram_types.h"
#include "driver_packets.h"
#include "sim_bus_rig.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The TX hook sees the frame: Size holds the frame length, 8 more than the data.
QString Text(const TDebugDatagram& frame) {
    // Size counts the 8 frame bytes on top of the data, so n is the data length; qMax keeps a
    // shorter frame at 0 bytes. arg prints the type as a number, hence rows such as "330: 01 05".
    const int n = qMax(0, int(frame.Size) - 8);
    return QStringLiteral("%1: %2").arg(frame.DType).arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(frame.Data), n).toHex(' ')));
}

// An engine on a hub without a link; every datagram it sends is recorded by the hub's TX hook.
struct TOffline {
    // Members are built in declaration order, so the hub exists before the services and the engine
    // that take it.
    TCOM Hub;
    TDriverPacketService Packets{Hub};
    TAnalogMailbox Mailbox{Hub};
    TAutodetectEngine Engine{Hub, nullptr, &Packets, &Mailbox, nullptr};
    // The text of each sent frame, in sending order.
    QStringList Sent;
    // Returned to the engine through Aux12VChecked; the AUX rows use it to choose the 12 V or 28 V
    // forms.
    bool Aux12 = true;
    TOffline() {
        Hub.SetApplicationStarted(true);
        Hub.RegisterReceiver(DTPMData, [this](const TDebugDatagram& d) { Sent << Text(d); });
        Engine.Aux12VChecked = [this] { return Aux12; };
        Engine.SetActive(true);
        // Frames sent while the engine was set active are discarded, so only the step under check
        // is compared.
        Sent.clear();
    }
    // A 331 answer as the module sends it, handed to the engine's receiver.
    void Answer(const QByteArray& data) {
        TDebugDatagram d = MakeDatagram(DTMPSingleStepRespondLL, data);
        // Raised by 8 so the receiver gets a frame laid out like the ones the TX hook sees.
        d.Size = uint16_t(d.Size + 8);
        Hub.DoTransceiveEvents(d, tcKVXModule);
    }
};

} // namespace

class TstAutodetectEngine : public QObject {
    Q_OBJECT
private slots:
    void transportBytes_data();
    void transportBytes();
    void slotReplacementAndDelayContinuation();
    void executeDelay_data();
    void executeDelay();
    void testStepping();
    void recvNEAnswer_data();
    void recvNEAnswer();
    void addLogStopsAfter200();
    void addressTexts();
    void analogValueTimeLimit();
    void classicInitOverSocket();
};

// form picks a call in the switch below, aux12 is the voltage answer the engine sees, and sent
// lists the expected frames in order, or none. The rows show: address 0x105 goes out as 05;
// switching AUX off, or on in 12 V, adds a second frame; single step off sends a reset packet
// before the mode frame, but nothing while a run is in asInit.
void TstAutodetectEngine::transportBytes_data() {
    QTest::addColumn<int>("form");
    QTest::addColumn<bool>("aux12");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("poll / classic init") << 0 << true << QStringList{"330: 01 05"};
    QTest::newRow("address: low 8 bits") << 1 << true << QStringList{"330: 01 05"};
    QTest::newRow("command") << 2 << true << QStringList{"330: 02 05 01"};
    QTest::newRow("command and data") << 3 << true << QStringList{"330: 03 05 12 3f"};
    QTest::newRow("three data bytes: count 4, all inside") << 4 << true << QStringList{"330: 04 05 10 2a 7f"};
    QTest::newRow("FET on") << 5 << true << QStringList{"330: 02 07 21"};
    QTest::newRow("stub 1 on") << 10 << true << QStringList{"310: 0f 0f"};
    QTest::newRow("stub 2 on") << 11 << true << QStringList{"310: f0 f0"};
    QTest::newRow("all stubs off") << 12 << true << QStringList{"310: ff 00"};
    QTest::newRow("four switches on stub 2") << 13 << true << QStringList{"310: f0 30"};
    QTest::newRow("four switches on both stubs") << 14 << true << QStringList{"310: ff 55"};
    QTest::newRow("eight switches") << 15 << true << QStringList{"310: ff 81"};
    QTest::newRow("AUX on stub 1, 28 V") << 20 << false << QStringList{"320: 03 03"};
    QTest::newRow("AUX on all stubs, 28 V") << 21 << false << QStringList{"320: 0f 0f"};
    QTest::newRow("AUX on stub 2, 12 V") << 22 << true << QStringList{"320: 0c 00", "3080: 15"};
    QTest::newRow("AUX off stub 1, 28 V") << 23 << false << QStringList{"320: 03 00", "3080: 0a"};
    QTest::newRow("AUX off all stubs, 12 V") << 24 << true << QStringList{"320: 0f 00", "3080: 00"};
    QTest::newRow("AUX switches one by one") << 25 << true << QStringList{"320: 0c 04"};
    QTest::newRow("single step on") << 30 << true << QStringList{"300: 02 00"};
    QTest::newRow("single step off: reset packet, then mode 1") << 31 << true
                                                                << QStringList{"1002: 17 00 00 00 00 00 00 00", "300: 01 00"};
    QTest::newRow("single step off during a run: nothing") << 32 << true << QStringList{};
    QTest::newRow("current limit 0.3 A") << 40 << true << QStringList{"2040: 06 9a 99 99 3e"};
    QTest::newRow("controller AUX value") << 41 << true << QStringList{"3050: 05"};
}

void TstAutodetectEngine::transportBytes() {
    QFETCH(int, form);
    QFETCH(bool, aux12);
    QFETCH(QStringList, sent);
    TOffline o;
    o.Aux12 = aux12;
    TAutodetectEngine& e = o.Engine;
    switch (form) {
    // The SendKvxCommand overloads add command and data bytes after the address; the byte after
    // the type is their count.
    case 0: e.SendKvxCommand(5, false, 0); break;
    case 1: e.SendKvxCommand(0x105, false, 0); break;
    case 2: e.SendKvxCommand(5, cNEReadType, false, 0); break;
    case 3: e.SendKvxCommand(5, cNESetCurrent, 0x3f, true, 0); break;
    case 4: e.SendKvxCommand(5, 0x10, 0x2a, 0x7f, true, 0); break;
    case 5: e.SendNeFetCommand(7, true); break;
    case 10: e.SendStubFetCommand(Stub1, true); break;
    case 11: e.SendStubFetCommand(Stub2, true); break;
    case 12: e.SendStubFetCommand(AllStubs, false); break;
    case 13: e.SendStubFetCommand(Stub2, true, true, false, false, 0); break;
    case 14: e.SendStubFetCommand(AllStubs, true, false, true, false, 0); break;
    case 15: e.SendStubFetCommand(AllStubs, true, false, false, false, false, false, false, true, 0); break;
    case 20: e.SendAuxFetCommand(Stub1, true, 0); break;
    case 21: e.SendAuxFetCommand(AllStubs, true, 0); break;
    case 22: e.SendAuxFetCommand(Stub2, true, 0); break;
    case 23: e.SendAuxFetCommand(Stub1, false, 0); break;
    case 24: e.SendAuxFetCommand(AllStubs, false, 0); break;
    case 25: e.SendAuxFetCommand(Stub2, true, true, true, false, 0); break;
    case 30: e.SetModuleSingleStepMode(true); break;
    case 31: e.SetModuleSingleStepMode(false); break;
    case 32:
        // A state other than idle counts as a run in progress, so switching single step off sends
        // nothing.
        e.AutodetectState = asInit;
        e.SetModuleSingleStepMode(false);
        break;
    case 40: e.SetMaxCurrent(6); break;
    case 41: e.GetAuxDCFromInterface(5); break;
    }
    QCOMPARE(o.Sent, sent);
}

// A command sent while the delay runs waits in the one slot; a third replaces it; when the delay
// has run out the waiting one goes and the switch sequence goes on.
void TstAutodetectEngine::slotReplacementAndDelayContinuation() {
    TOffline o;
    TAutodetectEngine& e = o.Engine;
    QList<int> steps;
    // Records each switch state the engine continues with once a send delay ends.
    e.OnModuleSwitchControl = [&](TModuleSwitchState s) { steps << s; };
    e.ModuleSwitchState = lsStubSwitch1On;
    e.SendStubFetCommand(Stub1, true); // 100 ms delay
    QVERIFY(e.SendDelayRunning());
    // Both commands arrive while the stub switch delay runs; the second takes the one slot from
    // the first, so "330: 01 01" is not sent.
    e.SendKvxCommand(1, false, 0);
    e.SendKvxCommand(2, false, 0);
    QCOMPARE(o.Sent, QStringList{"310: 0f 0f"});
    // Waits for the 100 ms delay to end; the slot's command then goes out and the sequence
    // continues in lsStubSwitch1On.
    QTRY_COMPARE(steps, QList<int>{lsStubSwitch1On});
    QCOMPARE(o.Sent, (QStringList{"310: 0f 0f", "330: 01 02"}));

    // With the switch sequence at rest, a delay that ends in asStart begins the element search.
    TOffline p;
    QList<QPair<bool, int>> inits;
    p.Engine.OnInitNextElement = [&](bool topology, int address) { inits << qMakePair(topology, address); };
    p.Engine.AutodetectState = asStart;
    p.Engine.iActAddress = 9;
    // A scale of 0.1 shortens the 100 ms stub delay to 10 ms.
    p.Engine.SetTimeScale(0.1);
    p.Engine.SendStubFetCommand(Stub2, true);
    QCOMPARE(p.Engine.SendDelayInterval(), 10);
    QTRY_COMPARE(inits.size(), 1);
    QCOMPARE(inits.first(), qMakePair(true, 0));
    // Starting the element search resets the address to 0 and reports topology with address 0.
    QCOMPARE(p.Engine.iActAddress, 0);
}

void TstAutodetectEngine::executeDelay_data() {
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("executeDelay");
    QTest::newRow("none") << 0 << 10;
    QTest::newRow("below 10 ms") << 3 << 10;
    QTest::newRow("longer") << 250 << 250;
}

void TstAutodetectEngine::executeDelay() {
    QFETCH(int, delay);
    QFETCH(int, executeDelay);
    TOffline o;
    o.Engine.SendKvxCommand(4, cNEFetOn, true, delay);
    // The execute delay is at least 10 ms: 0 and 3 both give 10, 250 is kept.
    QCOMPARE(o.Engine.iExecuteDelay, executeDelay);
    QVERIFY(!o.Engine.SendDelayRunning()); // an executed command's delay waits for its answer
}

void TstAutodetectEngine::testStepping() {
    TOffline o;
    TAutodetectEngine& e = o.Engine;
    QSignalSpy waits(&e, &TAutodetectEngine::SteppingWaitChanged);
    // With stepping on, sends are held back; SteppingWaitChanged is emitted once, when the first
    // one starts to wait.
    e.SetTestStepping(true);
    e.SendKvxCommand(1, false, 0);
    e.SendKvxCommand(2, false, 0);
    QVERIFY(o.Sent.isEmpty());
    QVERIFY(e.SteppingWaits());
    QCOMPARE(waits.size(), 1);
    // NextStep releases only the oldest waiting send.
    e.NextStep();
    QCOMPARE(o.Sent, QStringList{"330: 01 01"});
    QVERIFY(e.SteppingWaits());
    // ContinueAll releases all waiting sends and lets later ones pass until stepping is switched
    // on again.
    e.ContinueAll();
    QCOMPARE(o.Sent, (QStringList{"330: 01 01", "330: 01 02"}));
    QVERIFY(!e.SteppingWaits());
    e.SendKvxCommand(3, false, 0);
    QCOMPARE(o.Sent.size(), 3);
    // Switching stepping off releases what waits.
    e.SetTestStepping(true);
    e.SendKvxCommand(4, false, 0);
    QCOMPARE(o.Sent.size(), 3);
    e.SetTestStepping(false);
    QCOMPARE(o.Sent.last(), QStringLiteral("330: 01 04"));
}

// call is "address command status answer" as handed to OnDoAutodetectState. In classic mode
// address 0x85 (133) is taken for element 5; in asInit the answer comes with bit 7 cleared (133 to
// 5), outside it stays 133. Rotary elements need exactly 5, and 0x86 is not taken. A count beyond
// the bytes present gives answer 0; three bytes or fewer carry no status and are dropped.
void TstAutodetectEngine::recvNEAnswer_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("addressType");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("delShort");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("call"); // "address command status answer" or empty: not called
    const auto h = [](const char* t) { return QByteArray::fromHex(t); };
    QTest::newRow("classic init, bit 7 cleared in asInit") << true << int(amClassic) << int(asInit) << false << h("0185000185") << "133 0 0 5";
    QTest::newRow("classic, bit 7 kept outside asInit") << true << int(amClassic) << int(asNeTypeGet) << false << h("02850100 0185")
                                                        << "133 1 0 133";
    QTest::newRow("classic, another address") << true << int(amClassic) << int(asInit) << false << h("0186000186") << "";
    QTest::newRow("rotary needs the exact address") << true << int(amRotarySwitch) << int(asInit) << false << h("0185000185") << "";
    QTest::newRow("neo, exact address") << true << int(amNeoClassic) << int(asNeTypeGet) << false << h("0205010001 07") << "5 1 0 7";
    QTest::newRow("no answer: answer 0") << true << int(amNeoClassic) << int(asNeTypeGet) << false << h("0205010100") << "5 1 1 0";
    QTest::newRow("inactive") << false << int(amNeoClassic) << int(asNeTypeGet) << false << h("020501000107") << "";
    QTest::newRow("first answer after start dropped") << true << int(amNeoClassic) << int(asNeTypeGet) << true << h("020501000107") << "";
    QTest::newRow("count beyond the bytes that arrived") << true << int(amNeoClassic) << int(asNeTypeGet) << false << h("02050100 05")
                                                         << "5 1 0 0";
    QTest::newRow("no status byte: dropped") << true << int(amNeoClassic) << int(asNeTypeGet) << false << h("020501") << "";
    QTest::newRow("empty: dropped") << true << int(amNeoClassic) << int(asNeTypeGet) << false << QByteArray() << "";
}

void TstAutodetectEngine::recvNEAnswer() {
    QFETCH(bool, active);
    QFETCH(int, addressType);
    QFETCH(int, state);
    QFETCH(bool, delShort);
    QFETCH(QByteArray, data);
    QFETCH(QString, call);
    TOffline o;
    TAutodetectEngine& e = o.Engine;
    // Overrides the active state TOffline set up, so the inactive row can drop the answer.
    e.SetActive(active);
    e.iActAddress = 5;
    e.DetectedElements[5].AddressType = TAutodetectMode(addressType);
    e.AutodetectState = TAutodetectState(state);
    // The engine runs in classic mode in every row; element 5's own address type decides how the
    // answer's address is matched.
    e.AutodetectMode = amClassic;
    e.bDelKVXShortCircuit = delShort;
    QStringList calls;
    e.OnDoAutodetectState = [&](int a, int c, int s, int v) { calls << QStringLiteral("%1 %2 %3 %4").arg(a).arg(c).arg(s).arg(v); };
    o.Answer(data);
    QCOMPARE(calls, call.isEmpty() ? QStringList() : QStringList{call});
    if (delShort) {
        // The first answer after start is dropped and clears the flag, so the same answer sent
        // again goes through.
        QVERIFY(!e.bDelKVXShortCircuit);
        o.Answer(data); // only the first one is dropped
        QCOMPARE(calls.size(), 1);
    }
    if (state == asInit && active && !call.isEmpty()) {
        // An accepted asInit answer updates the status panels with the com address and the
        // element's type and address.
        QCOMPARE(e.StatusPanel(spComAddress), QStringLiteral("Com.Addr.: 5"));
        QCOMPARE(e.StatusPanel(spActAddress), QStringLiteral("Classic 5"));
    }
    // A short or empty answer while active leaves one log line.
    if (active && data.size() <= 3) QCOMPARE(e.LogLines().size(), 1);
}

void TstAutodetectEngine::addLogStopsAfter200() {
    TOffline o;
    TAutodetectEngine& e = o.Engine;
    e.iActAddress = 2;
    e.AddLog(7, QStringLiteral("double address %1 behind element %2 (%1)"), QStringLiteral("12"), QStringLiteral("3"));
    // The code is padded to three digits and followed by the current address in brackets.
    QCOMPARE(e.LogLines().first(), QStringLiteral("007  (2):  double address 12 behind element 3 (%1)"));
    for (int i = 0; i < 250; ++i) e.AddLog(i, QStringLiteral("line"));
    // Logging stops at cMaxLogLines lines plus one closing line, written only once.
    QCOMPARE(e.LogLines().size(), cMaxLogLines + 1);
    QCOMPARE(e.LogLines().last(), QStringLiteral("Too much errors - logging stopped."));
    QCOMPARE(e.LogLines().count(QStringLiteral("Too much errors - logging stopped.")), 1);
}

void TstAutodetectEngine::addressTexts() {
    TOffline o;
    TAutodetectEngine& e = o.Engine;
    // Loop elements 1..3, then two in the branch behind element 3, then loop element 4.
    e.DetectedElements[4].bInBranch = true;
    e.DetectedElements[5].bInBranch = true;
    // Index 5, the second element in the branch, reads "3.2"; index 6 carries the loop on as "4".
    QCOMPARE(e.GetLoopAddressStr(5), QStringLiteral("3.2"));
    QCOMPARE(e.GetLoopAddressStr(6), QStringLiteral("4"));
    QCOMPARE(e.GetLoopAddressStr(0), QStringLiteral("1"));
    // 256 lies beyond the element table and gives an empty text.
    QCOMPARE(e.GetLoopAddressStr(256), QString());
    e.DetectedElements[5].ManualAddress = 17;
    // A manual address overrides the setting; without one the element's index is used.
    QCOMPARE(e.GetDeviceAddressSetting(5), 17);
    QCOMPARE(e.GetDeviceAddressSetting(6), 6);
    QCOMPARE(TAutodetectEngine::AutoDetectModeStr(amBinarySwitch), QStringLiteral("T-Tap"));
    QCOMPARE(TAutodetectEngine::AutoDetectModeStr(amMixed), QStringLiteral("??"));
    // A cleared entry: no child but itself, {zelNotFound}, sub type 2 not read.
    QCOMPARE(int(e.DetectedElements[9].byChild), 9);
    QCOMPARE(int(e.DetectedElements[9].PossibleZELProblem), int(ZelSet(zelNotFound)));
    QCOMPARE(int(e.DetectedElements[9].bySubType2), 255);
}

// A lost analog answer is asked for once more; then a log line, "KVX module fault" and the run stops.
void TstAutodetectEngine::analogValueTimeLimit() {
    TSimBusRig rig;
    // Starts a simulated module with one element; on failure Error says why.
    QVERIFY2(rig.Start(QByteArray("[{\"Id\": \"e1\", \"Type\": 6}]")), qPrintable(rig.Error));
    TAnalogMailbox mailbox(rig.Hub);
    TAutodetectEngine e(rig.Hub, nullptr, nullptr, &mailbox, nullptr);
    e.SetActive(true);
    int requests = 0;
    // Counts each analog request frame the engine sends.
    rig.Hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram& d) { requests += d.DType == DTPMAnalogRequest; });
    // A pinned channel answers with its value.
    rig.Sim.Control()->Execute(QStringLiteral("analog 5 3.25"));
    float got = 0;
    e.GetAnalogValue(5, [&](float v) { got = v; });
    QTRY_COMPARE(got, 3.25f);
    // A pinned channel answers the first request, so one request is enough.
    QCOMPARE(requests, 1);

    int stops = 0;
    e.OnStopIt = [&] { ++stops; };
    // Shortens the wait for an analog answer.
    e.SetTimeLimitFactor(0.05);
    // One lost answer: the repeat brings the value, nothing stops.
    rig.Sim.Control()->Execute(QStringLiteral("drop 800"));
    got = 0;
    e.GetAnalogValue(5, [&](float v) { got = v; });
    QTRY_COMPARE(got, 3.25f);
    QCOMPARE(requests, 3);
    QCOMPARE(stops, 0);
    QVERIFY(!e.bStopped);
    // Both answers lost while the module goes on answering everything else.
    rig.Sim.Control()->Execute(QStringLiteral("drop 800 2"));
    bool called = false;
    e.GetAnalogValue(0, [&](float) { called = true; });
    QTRY_COMPARE(stops, 1);
    QCOMPARE(requests, 5); // one repeat
    QVERIFY(!called);
    QCOMPARE(e.ShownMessage(), int(MsgModuleFault));
    QVERIFY(e.bStopped);
    QVERIFY(e.LogLines().last().contains(QStringLiteral("analog channel 0")));
    // The link itself stays sound; only the analog answers were lost.
    QVERIFY(rig.Hub.PortStatusOk());
}

// Over a socket: the bus switched off until the elements forget, stub 1 on, the classic
// initialisation of element 1 and its type, each step continued by the delay or the answer.
void TstAutodetectEngine::classicInitOverSocket() {
    TSimBusRig rig;
    QVERIFY2(rig.Start(QByteArray("[{\"Id\": \"e1\", \"Type\": 6}, {\"Id\": \"e2\", \"Type\": 7}]")), qPrintable(rig.Error));
    TDriverPacketService packets(rig.Hub);
    TAnalogMailbox mailbox(rig.Hub);
    TAutodetectEngine e(rig.Hub, nullptr, &packets, &mailbox, nullptr);
    // Scales every delay to 5 % so the sequence ends well inside the wait.
    e.SetTimeScale(0.05);
    e.SetActive(true);
    QList<QPair<int, int>> answers;
    // Only the end of "stubs off" is acted on: the engine is made ready, set to asStart and stub 1
    // switched on, whose delay then starts the element search.
    e.OnModuleSwitchControl = [&](TModuleSwitchState s) {
        if (s != lsStubsOff) return;
        e.ModuleSwitchState = lsReady;
        e.AutodetectState = asStart;
        e.SendStubFetCommand(Stub1, true);
    };
    e.OnInitNextElement = [&](bool, int) {
        e.iActAddress = 1;
        e.AutodetectMode = amClassic;
        e.DetectedElements[1].AddressType = amClassic;
        e.AutodetectState = asInit;
        // 0x81 is address 1 with bit 7 set, the classic initialisation.
        e.SendKvxCommand(0x81, false, 0);
    };
    e.OnDoAutodetectState = [&](int address, int, int status, int answer) {
        answers << qMakePair(status, answer);
        if (e.AutodetectState == asInit) {
            e.AutodetectState = asNeTypeGet;
            // Bit 7 is masked off so the type is read at the plain address.
            e.SendKvxCommand(address & 0x7F, cNEReadType, false, 0);
        }
    };
    e.SetModuleSingleStepMode(true);
    // The first switch step: all stubs off, so the elements forget their addresses.
    e.ModuleSwitchState = lsStubsOff;
    e.SendStubFetCommand(AllStubs, false);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
    QCOMPARE(answers[0], qMakePair(0, 1)); // taken with bit 7 cleared
    // Type 6 is the type of e1 in the module's element list.
    QCOMPARE(answers[1], qMakePair(0, 6));
    QCOMPARE(int(rig.Module().ModuleStatus()), int(msAutodetect));
    // 0x0F is the switch pattern sent for stub 1 on.
    QCOMPARE(int(rig.Module().KvxSwitches()), 0x0F);
    QCOMPARE(e.StatusPanel(spActAddress), QStringLiteral("Classic 1"));
}

// Only a core application is started; no widget is built here.
QTEST_GUILESS_MAIN(TstAutodetectEngine)
#include "tst_autodetect_engine.moc"
