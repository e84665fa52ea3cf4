// The hardware test engine: control -> request bytes, answers -> lamps and threshold texts, the lamp
// look, the reset test over a scripted link status, the full-stop question and the ERT guard.

#include "driver_packets.h"
#include "hardware_test.h"
#include "module_test_util.h"
#include "op_mode.h"
#include "switch_datagrams.h"

#include <QSignalSpy>
#include <QTest>

using namespace kvxtest;

namespace {
// The members are built in declaration order: the packet service needs the hub, the mode control
// needs both, and the engine needs the mode control. The engine reads the hardware type and link
// state through lambdas on HwType and LinkOk, so a test can change them at any time.
struct TRig {
    TCOM Hub;
    TSentLog Log;
    TDriverPacketService Packets{Hub};
    TModuleOpModeControl OpMode{Hub, Packets};
    int HwType = HwKvxL;
    bool LinkOk = true;
    THardwareTestEngine Engine{Hub, &OpMode, [this] { return HwType; }};
    explicit TRig(int hw = HwKvxL) : HwType(hw) {
        Log.Attach(Hub);
        OpMode.Start();
        // In full stop the engine asks no full-stop question, so the tests send their requests
        // undisturbed. fullStopQuestion changes this.
        OpMode.ActOperatingMode = OpModeFullStop;
        Engine.SetLinkOk([this] { return LinkOk; });
        Engine.Start();
        Engine.SetShown(true);
        // Clears what the start and SetShown sent, so each test counts only its own requests.
        Log.Sent.clear();
    }
    // Feeds a test answer into the hub as if the module had sent it.
    void Answer(std::initializer_list<uint8_t> data) { Feed(Hub, MakeDatagram(DTMPHwTstDataRespond, data)); }
    // Returns the last test request payload. When none was sent it is empty, which the answers
    // table uses for "no follow-up".
    QByteArray LastTest() const { return Log.Last(DTPMHwTstRequest); }
};
QByteArray B(std::initializer_list<uint8_t> b) { return QByteArray(reinterpret_cast<const char*>(std::data(b)), int(b.size())); }
} // namespace

class TstHardwareTest : public QObject {
    Q_OBJECT
private slots:
    // Showing the engine sends a traffic-log mode of 0, even with no mode control attached.
    void shownSwitchesTrafficLogOff() {
        TCOM hub;
        TSentLog log;
        log.Attach(hub);
        THardwareTestEngine e(hub, nullptr, [] { return int(HwKvxL); });
        e.SetShown(true);
        QCOMPARE(log.Last(DTPMTrafficLogMode), B({0}));
    }

    // Each row gives the hardware type, the control to use, and the exact request payload. The
    // first byte differs per request kind. LED and input clicks use codes 1 and 2 on the KVX
    // models and 16 and 17 on the gateway.
    void requests_data() {
        QTest::addColumn<int>("hw");
        QTest::addColumn<int>("control");
        QTest::addColumn<QByteArray>("bytes");
        // control: 0 memory, 1 red 1, 2 green 2, 3 MID, 4 Push Button, 5 Tamper, 6 layer 1, 7 short test,
        // 8 short threshold 120, 9 limit test, 10 limit threshold 1500, 11 ERT, 12 reset, 13 watchdog
        QTest::newRow("memory") << int(HwKvxL) << 0 << B({0});
        QTest::newRow("red 1 off on KVX-L") << int(HwKvxL) << 1 << B({1, 1, 2, 2, 0});
        QTest::newRow("green 2 on KVX-S: three unchanged") << int(HwKvxS) << 2 << B({1, 2, 2, 2, 0});
        QTest::newRow("MID on hub") << int(HwKVXiHub) << 3 << B({1, 2, 2, 1, 0});
        QTest::newRow("MID on gateway") << int(HwTarrowGateway) << 3 << B({1, 2, 2, 1, 0});
        QTest::newRow("red 1 on gateway") << int(HwTarrowGateway) << 1 << B({16, 1, 1, 0, 0});
        QTest::newRow("green 2 on gateway") << int(HwTarrowGateway) << 2 << B({16, 6, 1, 0, 0});
        QTest::newRow("push button on hub") << int(HwKVXiHub) << 4 << B({2, 0, 0, 0, 0});
        QTest::newRow("tamper on gateway") << int(HwTarrowGateway) << 5 << B({17, 2, 0, 0, 0});
        QTest::newRow("layer 1") << int(HwKvxL) << 6 << B({8, 0xFF, 2, 0, 0});
        QTest::newRow("short test") << int(HwKvxL) << 7 << B({3});
        // The four bytes after the code are the same ones the answers table shows as "0.12 A".
        QTest::newRow("short threshold 120 mA") << int(HwKvxL) << 8 << B({4, 0x8F, 0xC2, 0xF5, 0x3D});
        QTest::newRow("limit test") << int(HwKvxL) << 9 << B({5});
        // SetLimitThreshold(2000) is above the maximum, so the row expects the upper bound's bytes
        // rather than those of 2000.
        QTest::newRow("limit threshold above max") << int(HwKvxL) << 10 << B({6, 0x00, 0x00, 0xC0, 0x3F});
        QTest::newRow("ERT") << int(HwKvxL) << 11 << B({7});
        QTest::newRow("HW reset") << int(HwKvxL) << 12 << B({10});
        QTest::newRow("watchdog") << int(HwKvxL) << 13 << B({11});
    }
    void requests() {
        QFETCH(int, hw);
        QFETCH(int, control);
        QFETCH(QByteArray, bytes);
        TRig r(hw);
        THardwareTestEngine& e = r.Engine;
        switch (control) {
        case 0: e.MemoryTest(); break;
        case 1: e.LedClick(hlRed1); break;
        case 2: e.LedClick(hlGreen2); break;
        case 3: e.LedClick(hlMid); break;
        case 4: e.InputClick(hlPushButton); break;
        case 5: e.InputClick(hlTamper); break;
        case 6: e.SetLayer1(0xFF, 2, false); break;
        case 7: e.ShortTest(); break;
        case 8: e.SetShortThreshold(120); break;
        case 9: e.LimitTest(); break;
        case 10: e.SetLimitThreshold(2000); break;
        case 11: e.ErtTest(); break;
        case 12: e.HwReset(); break;
        case 13: e.Watchdog(); break;
        }
        // Exactly one request goes out per control.
        QCOMPARE(r.Log.Count(DTPMHwTstRequest), 1);
        QCOMPARE(r.LastTest(), bytes);
    }

    void ledClickSendsShownStates() {
        TRig r(HwKvxL);
        r.Answer({1, 2, 1, 1}); // red off, yellow on, MID on
        r.Engine.LedClick(hlRed1);
        // The click sends red changed from its shown 2 to 1, while yellow and MID keep the 1 from
        // the answer.
        QCOMPARE(r.LastTest(), B({1, 1, 1, 1, 0}));
        // The click itself changes no lamp: the module's answer does.
        QCOMPARE(r.Engine.LampValue(hlRed1), 2);
        // LED clicks leave the other lamps' results alone; test buttons reset them.
        r.Answer({0, 1, 1, 2});
        r.Engine.LedClick(hlYellow1);
        // The EEPROM result from the memory answer survives an LED click. ShortTest then resets
        // every lamp, the LED lamps included.
        QCOMPARE(r.Engine.LampValue(hlEeprom), 2);
        r.Engine.ShortTest();
        QCOMPARE(r.Engine.LampValue(hlEeprom), 0);
        QCOMPARE(r.Engine.LampValue(hlYellow1), 0);
    }

    void switchBytes() {
        TRig r;
        // Both switch datagrams start with 0xFF, and the second byte is the OR of the chosen
        // switch flags.
        r.Engine.SetKvxSwitches(KvxSwitchPre1B | KvxSwitchMain2A);
        QCOMPARE(r.Log.Last(DTPMKVXSwitchSet), B({0xFF, 0x81}));
        QVERIFY(r.Engine.SetErtSwitches(ErtSwitch1B | ErtSwitch2B));
        QCOMPARE(r.Log.Last(DTPMERTSwitchSet), B({0xFF, 0x05}));
    }

    void ertBoxRefusedReverts() {
        TRig r;
        bool aux = false;
        // While the guard's first callable returns true, setting ERT switches beyond those already
        // closed is refused.
        r.Hub.SetAux12VGuard({[&aux] { return aux; }, {}, {}});
        QVERIFY(r.Engine.SetErtSwitches(ErtSwitch1B));
        aux = true;
        QSignalSpy changed(&r.Engine, &THardwareTestEngine::Changed);
        // The refusal keeps 1B, emits Changed once so a view can revert its box, and sends no
        // second switch datagram.
        QVERIFY(!r.Engine.SetErtSwitches(ErtSwitch1B | ErtSwitch2A));
        QCOMPARE(r.Engine.ErtSwitches(), uint8_t(ErtSwitch1B));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(r.Log.Count(DTPMERTSwitchSet), 1);
        // Opening every switch is never refused.
        QVERIFY(r.Engine.SetErtSwitches(0));
        QCOMPARE(r.Engine.ErtSwitches(), uint8_t(0));
    }

    // Threshold answers (codes 4 and 6) set their text and send the matching test (3 and 5) as a
    // follow-up. The other answers only set lamps.
    void answers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<int>>("lamps");  // lamp, value pairs
        QTest::addColumn<QByteArray>("follow"); // follow-up request, empty for none
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QString>("limitText");
        QTest::newRow("memory") << B({0, 1, 1, 2}) << QList<int>{hlRam, 1, hlFlash, 1, hlEeprom, 2} << QByteArray()
                                << QString() << QString();
        QTest::newRow("old LEDs") << B({1, 1, 2, 1}) << QList<int>{hlRed1, 1, hlYellow1, 2, hlMid, 1} << QByteArray()
                                  << QString() << QString();
        QTest::newRow("push button") << B({2, 1}) << QList<int>{hlPushButton, 1} << QByteArray() << QString() << QString();
        QTest::newRow("short") << B({3, 1, 0, 1}) << QList<int>{hlShortB, 1, hlShortBPlus, 0, hlShortA, 1} << QByteArray()
                               << QString() << QString();
        QTest::newRow("short threshold") << B({4, 0x8F, 0xC2, 0xF5, 0x3D}) << QList<int>{} << B({3}) << "0.12 A"
                                         << QString();
        QTest::newRow("limit") << B({5, 0, 1, 0}) << QList<int>{hlLimitB, 0, hlLimitBPlus, 1, hlLimitA, 0} << QByteArray()
                               << QString() << QString();
        QTest::newRow("limit threshold") << B({6, 0xCD, 0xCC, 0xCC, 0x3D}) << QList<int>{} << B({5}) << QString()
                                         << "0.1 A";
        QTest::newRow("ERT") << B({7, 1, 0}) << QList<int>{hlErtStub1Short, 1, hlErtStub2Short, 0} << QByteArray()
                             << QString() << QString();
        QTest::newRow("LED 5") << B({16, 5, 1}) << QList<int>{hlYellow2, 1} << QByteArray() << QString() << QString();
        QTest::newRow("tamper") << B({17, 2, 1}) << QList<int>{hlTamper, 1, hlPushButton, 0} << QByteArray()
                                << QString() << QString();
        // An LED number of 9 is ignored, so green 2 stays at 0.
        QTest::newRow("LED 9 ignored") << B({16, 9, 1}) << QList<int>{hlGreen2, 0} << QByteArray() << QString()
                                       << QString();
    }
    void answers() {
        QFETCH(QByteArray, answer);
        QFETCH(QList<int>, lamps);
        QFETCH(QByteArray, follow);
        QFETCH(QString, shortText);
        QFETCH(QString, limitText);
        TRig r;
        Feed(r.Hub, MakeDatagram(DTMPHwTstDataRespond, answer));
        // The list holds lamp, value pairs, so i steps by two.
        for (qsizetype i = 0; i + 1 < lamps.size(); i += 2)
            QCOMPARE(r.Engine.LampValue(THwLamp(lamps[i])), lamps[i + 1]);
        QCOMPARE(r.LastTest(), follow);
        QCOMPARE(r.Engine.ShortThresholdText(), shortText);
        QCOMPARE(r.Engine.LimitThresholdText(), limitText);
    }

    // While hidden, the engine drops answers, and the RAM lamp stays untested.
    void answersIgnoredWhileHidden() {
        TRig r;
        r.Engine.SetShown(false);
        r.Answer({0, 1, 1, 1});
        QCOMPARE(r.Engine.LampValue(hlRam), 0);
    }

    // Each row gives a lamp tag and value, and the colour and lit state expected. Values 3 and 4
    // draw blue lit and unlit for any tag, which is how the reset lamp blinks. For LED tags, value
    // 2 keeps the colour but unlit.
    void lampLook_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("colour");
        QTest::addColumn<bool>("lit");
        QTest::newRow("result not tested") << 0 << 0 << int(hcGrey) << false;
        QTest::newRow("result passed") << 0 << 1 << int(hcGreen) << true;
        QTest::newRow("result failed") << 0 << 2 << int(hcYellow) << true;
        QTest::newRow("red on") << 1 << 1 << int(hcRed) << true;
        QTest::newRow("red 2 is off") << 1 << 2 << int(hcRed) << false;
        QTest::newRow("yellow off") << 2 << 0 << int(hcYellow) << false;
        QTest::newRow("MID on") << 4 << 1 << int(hcGreen) << true;
        QTest::newRow("blue on") << 1 << 3 << int(hcBlue) << true;
        QTest::newRow("blue off") << 0 << 4 << int(hcBlue) << false;
        QTest::newRow("red 2 LED on") << 104 << 1 << int(hcRed) << true;
        QTest::newRow("yellow 1 LED off") << 102 << 2 << int(hcYellow) << false;
        QTest::newRow("green 2 LED on") << 106 << 1 << int(hcGreen) << true;
        QTest::newRow("tamper on") << 202 << 1 << int(hcGreen) << true;
    }
    void lampLook() {
        QFETCH(int, tag);
        QFETCH(int, value);
        QFETCH(int, colour);
        QFETCH(bool, lit);
        const THwLampLook look = HwLampLook(tag, value);
        QCOMPARE(int(look.Colour), colour);
        QCOMPARE(look.Lit, lit);
    }

    // The reset test driven tick by tick: link status per tick, then the lamp at the end.
    void resetTest_data() {
        QTest::addColumn<QList<bool>>("link"); // per tick
        QTest::addColumn<bool>("expire");      // the time-out runs out after the ticks
        QTest::addColumn<QList<bool>>("after"); // ticks after the time-out
        QTest::addColumn<int>("lamp");
        // Each row gives the link states fed on each tick, whether the time-out runs out, the
        // ticks fed afterwards, and the final lamp. Only a drop followed by a return before the
        // time-out passes. A later good link does not turn a failed lamp back.
        QTest::newRow("drop and return") << QList<bool>{true, false, false, true} << false << QList<bool>{} << cLampPassed;
        QTest::newRow("no drop") << QList<bool>{true, true, true} << true << QList<bool>{} << cLampFailed;
        QTest::newRow("never back") << QList<bool>{false, false} << true << QList<bool>{true} << cLampFailed;
        QTest::newRow("failed stays failed") << QList<bool>{true} << true << QList<bool>{false, true, true}
                                             << cLampFailed;
    }
    void resetTest() {
        QFETCH(QList<bool>, link);
        QFETCH(bool, expire);
        QFETCH(QList<bool>, after);
        QFETCH(int, lamp);
        TRig r;
        // Huge periods stop the engine's own timers from firing, so TestingTick alone advances the
        // test.
        r.Engine.SetTestingInterval(1000000); // ticks are driven by hand
        r.Engine.SetResetTimeout(1000000);
        QCOMPARE(r.Engine.LampValue(hlReset), cLampNotTested);
        r.Engine.TestingTick();
        // A tick with no reset started leaves the lamp untested.
        QCOMPARE(r.Engine.LampValue(hlReset), cLampNotTested); // no test yet
        r.Engine.HwReset();
        QCOMPARE(r.Engine.ResetTestState(), rtResetting);
        for (bool ok : link) {
            r.LinkOk = ok;
            r.Engine.TestingTick();
            // While the reset timer runs, the lamp alternates between 3 and 4.
            if (r.Engine.ResetTimerActive()) {
                const int v = r.Engine.LampValue(hlReset);
                QVERIFY(v == 3 || v == 4); // blinking
            }
        }
        if (expire) {
            QVERIFY(r.Engine.ResetTimerActive());
            // Restarting with a 1 ms time-out and replaying the ticks lets a real timer end the
            // test within the wait below.
            r.Engine.SetResetTimeout(1);
            r.Engine.HwReset(); // restart with the short time-out
            for (bool ok : link) {
                r.LinkOk = ok;
                r.Engine.TestingTick();
            }
            QTRY_VERIFY_WITH_TIMEOUT(!r.Engine.ResetTimerActive(), 2000);
        }
        for (bool ok : after) {
            r.LinkOk = ok;
            r.Engine.TestingTick();
        }
        // Every row ends with the timer stopped.
        QCOMPARE(r.Engine.LampValue(hlReset), lamp);
        QVERIFY(!r.Engine.ResetTimerActive());
    }

    void fullStopQuestion() {
        TRig r;
        r.OpMode.ActOperatingMode = OpModeNormal;
        QSignalSpy question(&r.Engine, &THardwareTestEngine::FullStopQuestion);
        // In normal mode the first test asks the question. The second, asked while it is still
        // open, does not ask again.
        r.Engine.MemoryTest();
        r.Engine.ShortTest();
        QCOMPARE(question.count(), 1); // once while it is open
        QCOMPARE(r.Log.Count(DTPMHwTstRequest), 2); // sent all the same
        QCOMPARE(r.Log.Count(DTPMModuleOperatingModeCommand), 0);
        // Yes sends a full-stop mode command, byte 0x80.
        r.Engine.FullStopAnswer(true);
        QCOMPARE(r.Log.Last(DTPMModuleOperatingModeCommand), B({0x80}));
        // No: nothing sent; the next test asks again.
        r.Engine.LimitTest();
        QCOMPARE(question.count(), 2);
        r.Engine.FullStopAnswer(false);
        QCOMPARE(r.Log.Count(DTPMModuleOperatingModeCommand), 1);
        // In full stop nothing is asked.
        r.OpMode.ActOperatingMode = OpModeFullStop;
        r.Engine.ErtTest();
        QCOMPARE(question.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TstHardwareTest)
#include "tst_hardware_test.moc"
