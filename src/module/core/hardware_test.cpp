/*
 * Drives the module's hardware self-tests and keeps the lamp values that the window shows. Each
 * control method first asks for full-stop mode when needed, usually clears the lamps, then sends
 * one test request. RecvHardwareTestData, registered by Start, turns the answers into lamp values
 * and threshold texts and emits Changed. The reset and watchdog tests are judged by the link
 * rather than by an answer: TestingTick follows the link going down and coming back, and
 * ResetTimeout gives up. SetShown starts and stops the ticking, and answers are dropped while the
 * window is hidden.
 */
#include "hardware_test.h"

#include "datagram_records.h"
#include "op_mode.h"
#include "switch_datagrams.h"

#include <QPointer>

namespace {
// Tag and caption of one lamp. The tag selects HwLampLook's colour rules. For LEDs and inputs, the
// tag minus cStandardLed or cStandardInput is the number sent in ttLeds and ttInputs requests.
struct TLampInfo {
    int Tag;
    const char* Caption;
};
// Indexed by THwLamp.
constexpr TLampInfo cLamps[hlLampCount] = {
    {0, "RAM"},
    {0, "Flash"},
    {0, "EEPROM"},
    {0, "Reset"},
    {cStandardLed + 1, "red 1"},
    {cStandardLed + 2, "yellow 1"},
    {cStandardLed + 3, "green 1"},
    {cStandardLed + 4, "red 2"},
    {cStandardLed + 5, "yellow 2"},
    {cStandardLed + 6, "green 2"},
    {4, "MID"},
    {cStandardInput + 1, "Push Button"},
    {cStandardInput + 2, "Tamper"},
    {1, "B wire"},
    {1, "B wire +"},
    {1, "A wire"},
    {1, "B wire"},
    {1, "B wire +"},
    {1, "A wire"},
    {1, "Stub 1 Short"},
    {1, "Stub 2 Short"},
};

// Finds the lamp for an LED or input number from an answer. Tags below cStandardLed, which several
// lamps share, never match, and an unknown tag gives hlLampCount, which SetLamp ignores.
THwLamp LampOfTag(int tag) {
    for (int i = 0; i < hlLampCount; ++i)
        if (cLamps[i].Tag == tag && tag >= cStandardLed) return THwLamp(i);
    return hlLampCount;
}
} // namespace

// A lamp outside the table gets tag -1, which HwLampLook colours grey apart from values 3 and 4.
int HwLampTag(THwLamp lamp) { return lamp >= 0 && lamp < hlLampCount ? cLamps[lamp].Tag : -1; }

QString HwLampCaption(THwLamp lamp) {
    return lamp >= 0 && lamp < hlLampCount ? QString::fromLatin1(cLamps[lamp].Caption) : QString();
}

THwLampLook HwLampLook(int tag, int value) {
    // Values 3 and 4 take precedence over every tag; the reset lamp uses them to blink.
    if (value == 3) return {hcBlue, true};
    if (value == 4) return {hcBlue, false};
    if (tag == 0) {
        if (value == 1) return {hcGreen, true};
        if (value == 2) return {hcYellow, true};
        return {hcGrey, false};
    }
    THwLampColour colour = hcGrey;
    if (tag == 1) colour = hcRed;
    else if (tag == 2) colour = hcYellow;
    else if (tag == 3 || tag == 4) colour = hcGreen;
    else if (tag > cStandardLed && tag <= cStandardLed + 6) {
        static constexpr THwLampColour led[3] = {hcRed, hcYellow, hcGreen};
        // LED tags cycle red, yellow, green: cStandardLed + 5 gives (5 - 1) % 3 = 1, which is
        // yellow.
        colour = led[(tag - cStandardLed - 1) % 3];
    } else if (tag > cStandardInput) {
        colour = hcGreen;
    }
    return {colour, value == 1};
}

// By default the reset test watches the hub's port status; SetLinkOk replaces that check.
THardwareTestEngine::THardwareTestEngine(TCOM& hub, TModuleOpModeControl* opMode, std::function<int()> hardwareType,
                                         QObject* parent)
    : QObject(parent), FHub(hub), FOpMode(opMode), FHardwareType(std::move(hardwareType)),
      FLinkOk([this] { return FHub.PortStatusOk(); }) {
    FTestingTimer.setInterval(cTestingInterval);
    connect(&FTestingTimer, &QTimer::timeout, this, &THardwareTestEngine::TestingTick);
    FResetTimer.setInterval(cResetTimeout);
    FResetTimer.setSingleShot(true);
    connect(&FResetTimer, &QTimer::timeout, this, &THardwareTestEngine::ResetTimeout);
}

void THardwareTestEngine::Start() {
    if (FStarted) return;
    FStarted = true;
    // The QPointer check makes an answer that arrives after this engine is destroyed do nothing.
    FHub.RegisterReceiver(DTMPHwTstDataRespond, [self = QPointer<THardwareTestEngine>(this)](const TDebugDatagram& d) {
        if (self) self->RecvHardwareTestData(d);
    });
}

void THardwareTestEngine::SetShown(bool shown) {
    if (FShown == shown) return;
    FShown = shown;
    if (shown) {
        FTestingTimer.start();
        SendDebugCommand(FHub, DTPMTrafficLogMode, 0);
    } else {
        FTestingTimer.stop();
        FResetTimer.stop();
        if (FResetState != rtRunning) {
            // A test cut short by hiding the window has no result.
            FResetState = rtRunning;
            SetLamp(hlReset, FResetResult);
        }
    }
}

bool THardwareTestEngine::OldStyleLeds() const {
    // Without a hardware-type function the module counts as HwKvxS and so gets the old LED
    // requests.
    const int hw = FHardwareType ? FHardwareType() : HwKvxS;
    return hw == HwKvxS || hw == HwKvxL || hw == HwKVXiHub;
}

void THardwareTestEngine::SendTest(std::initializer_list<uint8_t> data) {
    FHub.SendDebugDatagram(MakeDatagram(DTPMHwTstRequest, data));
}

void THardwareTestEngine::SetLamp(THwLamp lamp, int value) {
    if (lamp < 0 || lamp >= hlLampCount) return;
    FLamps[size_t(lamp)] = value;
}

void THardwareTestEngine::ResetTestAllStati() {
    FLamps.fill(0);
    // The reset lamp keeps its look while a reset test runs and otherwise shows its last result.
    FLamps[hlReset] = FResetState == rtRunning ? FResetResult : (FBlinkState ? 3 : 4);
    emit Changed();
}

QString THardwareTestEngine::FullStopQuestionText() {
    return QStringLiteral("The module is NOT in 'full stop' mode !\r\nYou have to set 'full stop' to get access to the "
                          "hardware test functions.\r\n\r\nDo you want to set the module to 'full stop' now ?");
}

void THardwareTestEngine::CheckForFullStopMode() {
    if (!FShown || FQuestionOpen || !FOpMode) return;
    if (FOpMode->ActOperatingMode == OpModeFullStop) return;
    FQuestionOpen = true;
    emit FullStopQuestion();
}

void THardwareTestEngine::FullStopAnswer(bool yes) {
    FQuestionOpen = false;
    if (yes && FOpMode) FOpMode->OpModeSet(OpModeFullStop, true, true);
}

void THardwareTestEngine::MemoryTest() {
    CheckForFullStopMode();
    ResetTestAllStati();
    SendTest({ttMemory});
}

void THardwareTestEngine::LedClick(THwLamp lamp) {
    const int tag = HwLampTag(lamp);
    const bool isLed = tag > cStandardLed && tag <= cStandardLed + 6;
    if (!isLed && lamp != hlMid) return;
    CheckForFullStopMode();
    // Requests the opposite of the lamp's current state: a lit LED (1) is asked to go off (2), and
    // anything else is asked to go on (1).
    const auto toggled = [this](THwLamp l) { return FLamps[size_t(l)] == 1 ? uint8_t(2) : uint8_t(1); };
    // The old request carries red 1, yellow 1 and MID together, so the two lamps not clicked
    // resend their shown state. For example, red lit, yellow 0 and MID 0 with a click on yellow
    // sends red 1, yellow 1, MID 2.
    if (lamp == hlMid || OldStyleLeds()) {
        uint8_t red = uint8_t(ShownLedState(hlRed1));
        uint8_t yellow = uint8_t(ShownLedState(hlYellow1));
        uint8_t mid = uint8_t(ShownLedState(hlMid));
        if (lamp == hlRed1) red = toggled(lamp);
        else if (lamp == hlYellow1) yellow = toggled(lamp);
        else if (lamp == hlMid) mid = toggled(lamp);
        SendTest({ttOuputsOld, red, yellow, mid, 0});
        return;
    }
    // New-style request: the LED number 1..6 and the wanted state.
    SendTest({ttLeds, uint8_t(tag - cStandardLed), toggled(lamp), 0, 0});
}

void THardwareTestEngine::InputClick(THwLamp lamp) {
    const int tag = HwLampTag(lamp);
    // Only lamps tagged above cStandardInput, the push button and tamper, react to a click.
    if (tag <= cStandardInput) return;
    CheckForFullStopMode();
    if (OldStyleLeds()) SendTest({ttInputsOld, 0, 0, 0, 0});
    else SendTest({ttInputs, uint8_t(tag - cStandardInput), 0, 0, 0});
}

void THardwareTestEngine::SetLayer1(int bypass, int power, bool sendHigh) {
    CheckForFullStopMode();
    ResetTestAllStati();
    // Bypass is clamped to 0..255 and power to 0..2, so each fits a one-byte field of the request.
    SendTest({ttLayer1, uint8_t(qBound(0, bypass, 255)), uint8_t(qBound(0, power, 2)), uint8_t(sendHigh ? 1 : 0), 0});
}

void THardwareTestEngine::HwReset() { StartResetTest(ttReset); }
void THardwareTestEngine::Watchdog() { StartResetTest(ttWatchog); }

void THardwareTestEngine::StartResetTest(uint8_t type) {
    CheckForFullStopMode();
    // The state is set before ResetTestAllStati, so the reset lamp starts with the blinking value
    // 3 instead of its last result.
    FResetState = rtResetting;
    FBlinkState = true;
    FResetTimer.start();
    ResetTestAllStati();
    SendTest({type});
}

void THardwareTestEngine::ResetTimeout() {
    // The link did not drop and return in time: a final result that a late return cannot change.
    FResetTimer.stop();
    FResetState = rtRunning;
    FResetResult = cLampFailed;
    SetLamp(hlReset, FResetResult);
    emit Changed();
}

void THardwareTestEngine::TestingTick() {
    // Flips the blink phase that the reset lamp shows while FResetTimer runs.
    FBlinkState = !FBlinkState;
    const bool ok = FLinkOk ? FLinkOk() : true;
    // In rtResetting the test waits for the link to drop, and in rtStopping for it to come back,
    // which passes the test. With the default 400 ms interval and 10 s time-out, both must happen
    // within about 25 ticks.
    switch (FResetState) {
    case rtRunning: break;
    case rtResetting:
        if (!ok) FResetState = rtStopping;
        break;
    case rtStopping:
        if (ok) {
            FResetTimer.stop();
            FResetState = rtRunning;
            FResetResult = cLampPassed;
        }
        break;
    }
    // While the time-out runs the lamp alternates between 3 and 4 (blue on and off); after that it
    // shows the stored result.
    SetLamp(hlReset, FResetTimer.isActive() ? (FBlinkState ? 3 : 4) : FResetResult);
    emit Changed();
    emit Tick();
}

void THardwareTestEngine::ShortTest() {
    CheckForFullStopMode();
    ResetTestAllStati();
    SendTest({ttKvxShort});
}

void THardwareTestEngine::LimitTest() {
    CheckForFullStopMode();
    ResetTestAllStati();
    SendTest({ttKvxLimitC});
}

void THardwareTestEngine::ErtTest() {
    CheckForFullStopMode();
    ResetTestAllStati();
    SendTest({ttErtShort});
}

void THardwareTestEngine::SendThreshold(uint8_t type, int mA) {
    CheckForFullStopMode();
    ResetTestAllStati();
    TModuleTestPacket p;
    p.DType = DTPMHwTstRequest;
    p.TestType = type;
    // The module takes the threshold in amperes as a float, so 120 mA becomes 0.12.
    p.SetFloatVal(float(mA) / 1000.0f);
    TDebugDatagram d;
    p.Write(d);
    FHub.SendDebugDatagram(d);
}

// Values are clamped before conversion, so 2000 mA is sent as 1600 mA.
void THardwareTestEngine::SetShortThreshold(int mA) { SendThreshold(ttKvxShortThreshold, qBound(0, mA, cShortThresholdMax)); }
void THardwareTestEngine::SetLimitThreshold(int mA) { SendThreshold(ttKvxLimitCThreshold, qBound(0, mA, cLimitThresholdMax)); }

void THardwareTestEngine::SetKvxSwitches(uint8_t states) {
    FKvxSwitches = states;
    FHub.SendDebugDatagram(KvxSwitchDatagram(0xFF, states));
}

bool THardwareTestEngine::SetErtSwitches(uint8_t states) {
    // The hub's AUX 12 V guard refuses closing ERT switches and says so; a link that is down is no
    // refusal (nothing reaches the module either way, but the boxes keep what the user chose).
    bool refused = false;
    // Catches the hub's UserError through a reference capture. Only an error emitted while
    // SendDebugDatagram runs is seen, because the connection is removed straight after.
    const QMetaObject::Connection c = connect(&FHub, &TCOM::UserError, this, [&refused](const QString&, const QString& text) {
        if (text == QLatin1String("AUX 12V")) refused = true;
    });
    FHub.SendDebugDatagram(ErtSwitchDatagram(0xFF, states));
    disconnect(c);
    if (refused) {
        emit Changed(); // the boxes go back to the byte the module holds
        return false;
    }
    FErtSwitches = states;
    return true;
}

void THardwareTestEngine::RecvHardwareTestData(const TDebugDatagram& dg) {
    if (!FShown || dg.Size < 1) return;
    const TModuleTestPacket p = TModuleTestPacket::Read(dg);
    // d is 1-based: d(1) reads ByteVal[0].
    const auto d = [&p](int i) { return int(p.ByteVal[size_t(i - 1)]); };
    // The threshold comes back in amperes and is shown with up to seven significant digits, e.g.
    // "0.12 A".
    const auto threshold = [&p] { return QString::number(double(p.FloatVal()), 'g', 7) + QStringLiteral(" A"); };
    switch (p.TestType) {
    case ttMemory:
        SetLamp(hlRam, d(1));
        SetLamp(hlFlash, d(2));
        SetLamp(hlEeprom, d(3));
        break;
    case ttOuputsOld:
        SetLamp(hlRed1, d(1));
        SetLamp(hlYellow1, d(2));
        SetLamp(hlMid, d(3));
        break;
    case ttInputsOld: SetLamp(hlPushButton, d(1)); break;
    case ttKvxShort:
        SetLamp(hlShortB, d(1));
        SetLamp(hlShortBPlus, d(2));
        SetLamp(hlShortA, d(3));
        break;
    case ttKvxShortThreshold:
        FShortThresholdText = threshold();
        // A threshold answer is followed by a new short test, whose answer then sets the three
        // short lamps.
        SendTest({ttKvxShort});
        break;
    case ttKvxLimitC:
        SetLamp(hlLimitB, d(1));
        SetLamp(hlLimitBPlus, d(2));
        SetLamp(hlLimitA, d(3));
        break;
    case ttKvxLimitCThreshold:
        FLimitThresholdText = threshold();
        SendTest({ttKvxLimitC});
        break;
    case ttErtShort:
        SetLamp(hlErtStub1Short, d(1));
        SetLamp(hlErtStub2Short, d(2));
        break;
    case ttLeds: SetLamp(LampOfTag(cStandardLed + d(1)), d(2)); break;
    case ttInputs: SetLamp(LampOfTag(cStandardInput + d(1)), d(2)); break;
    // Unknown test types change nothing and emit no Changed.
    default: return;
    }
    emit Changed();
}
