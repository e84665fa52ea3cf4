#pragma once
// The hardware test: the module's built-in tests (memory, LEDs, inputs, reset and watchdog, layer 1,
// KVX short and current-limit detectors with their thresholds, ERT short detector) and the KVX and
// ERT line switches. Every control of the window maps to one operation here; the answers become lamp
// values and threshold texts that the window shows. The reset test watches the link through the
// 400 ms testing timer and a 10 s time-out.

#include "com_hub.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>

class TModuleOpModeControl;

enum TTestType : uint8_t {
    ttMemory = 0,
    ttOuputsOld = 1,
    ttInputsOld = 2,
    ttKvxShort = 3,
    ttKvxShortThreshold = 4,
    ttKvxLimitC = 5,
    ttKvxLimitCThreshold = 6,
    ttErtShort = 7,
    ttLayer1 = 8,
    ttDynamicalData = 9,
    ttReset = 10,
    ttWatchog = 11,
    ttOutputs2 = 12,
    ttPullUps = 13,
    ttFanTemperature = 14,
    ttGroundFault = 15,
    ttLeds = 16,
    ttInputs = 17,
    ttStartFlasher = 18,
};

enum TResetTestState : int { rtRunning = 0, rtResetting = 1, rtStopping = 2 };

constexpr int cStandardLed = 100;
constexpr int cStandardInput = 200;

// Every lamp of the window.
enum THwLamp : int {
    hlRam,
    hlFlash,
    hlEeprom,
    hlReset,
    hlRed1,
    hlYellow1,
    hlGreen1,
    hlRed2,
    hlYellow2,
    hlGreen2,
    hlMid,
    hlPushButton,
    hlTamper,
    hlShortB,
    hlShortBPlus,
    hlShortA,
    hlLimitB,
    hlLimitBPlus,
    hlLimitA,
    hlErtStub1Short,
    hlErtStub2Short,
    hlLampCount
};

// A lamp's tag decides how its value shows.
int HwLampTag(THwLamp lamp);
// The lamp's caption as the window shows it.
QString HwLampCaption(THwLamp lamp);

enum THwLampColour : int { hcGrey, hcRed, hcYellow, hcGreen, hcBlue };
struct THwLampLook {
    THwLampColour Colour = hcGrey;
    bool Lit = false;
    bool operator==(const THwLampLook&) const = default;
};
// How a lamp with the tag shows the value (tag 0: 0 off, 1 green, 2 yellow; tags 1..4 a fixed colour,
// 1 on; LEDs and inputs 1 on, 2 off; any lamp 3 blue on, 4 blue off).
THwLampLook HwLampLook(int tag, int value);

// Lamp results of a lamp with tag 0.
constexpr int cLampNotTested = 0;
constexpr int cLampPassed = 1;
constexpr int cLampFailed = 2;

constexpr int cShortThresholdDefault = 120; // mA
constexpr int cShortThresholdMax = 1600;
constexpr int cLimitThresholdDefault = 100; // mA
constexpr int cLimitThresholdMax = 1500;
constexpr int cBypassDefault = 0xFF;
constexpr int cTestingInterval = 400;
constexpr int cResetTimeout = 10000;

class THardwareTestEngine : public QObject {
    Q_OBJECT
public:
    // opMode may be null (no full-stop check then); hardwareType gives the module type.
    THardwareTestEngine(TCOM& hub, TModuleOpModeControl* opMode, std::function<int()> hardwareType,
                        QObject* parent = nullptr);

    // Registers the receiver of the test answers, once.
    void Start();
    bool Started() const { return FStarted; }
    // Shown: the testing timer runs and bus traffic logging is switched off; hidden: both timers stop
    // and answers are ignored.
    void SetShown(bool shown);
    bool Shown() const { return FShown; }

    // ---- Controls ----------------------------------------------------------------------------------
    void MemoryTest();
    void LedClick(THwLamp lamp); // an LED lamp or "MID"
    void InputClick(THwLamp lamp);
    void SetLayer1(int bypass, int power, bool sendHigh); // power: 2 high, 1 medium, 0 low
    void HwReset();
    void Watchdog();
    void ShortTest();
    void SetShortThreshold(int mA);
    void LimitTest();
    void SetLimitThreshold(int mA);
    void ErtTest();
    // KVX switch byte (bit 0 Pre1B .. bit 7 Main2A) of all eight boxes.
    void SetKvxSwitches(uint8_t states);
    uint8_t KvxSwitches() const { return FKvxSwitches; }
    // ERT switch byte (bit 0 stub 1 main, 1 stub 1 ground, 2 stub 2 main, 3 stub 2 ground). A byte the
    // hub refuses (its AUX 12 V guard) is not taken: the previous byte stays (false).
    bool SetErtSwitches(uint8_t states);
    uint8_t ErtSwitches() const { return FErtSwitches; }

    // ---- State -------------------------------------------------------------------------------------
    int LampValue(THwLamp lamp) const { return FLamps[size_t(lamp)]; }
    THwLampLook LampLook(THwLamp lamp) const { return HwLampLook(HwLampTag(lamp), LampValue(lamp)); }
    QString ShortThresholdText() const { return FShortThresholdText; }
    QString LimitThresholdText() const { return FLimitThresholdText; }
    TResetTestState ResetTestState() const { return FResetState; }
    bool ResetTimerActive() const { return FResetTimer.isActive(); }
    bool BlinkState() const { return FBlinkState; }
    bool ResetTested() const { return FResetResult != cLampNotTested; }

    // Every lamp back to its not-tested look.
    void ResetTestAllStati();
    // Asks for the full stop when the module is not in it (once while the question is open).
    void CheckForFullStopMode();
    // The user's answer to the full-stop question: Yes sets the mode.
    void FullStopAnswer(bool yes);
    bool FullStopQuestionOpen() const { return FQuestionOpen; }

    void RecvHardwareTestData(const TDebugDatagram& dg);

    // Test hooks: the link status the reset test watches, the timers' intervals.
    void SetLinkOk(std::function<bool()> linkOk) { FLinkOk = std::move(linkOk); }
    void SetResetTimeout(int ms) { FResetTimer.setInterval(ms); }
    void SetTestingInterval(int ms) { FTestingTimer.setInterval(ms); }
    // One tick of the testing timer.
    void TestingTick();

    static QString FullStopQuestionText();

signals:
    void Changed();
    // The window shows the non-modal question and answers through FullStopAnswer.
    void FullStopQuestion();
    // Each tick while shown (the window docks the analog window).
    void Tick();

private:
    bool OldStyleLeds() const;
    void SendTest(std::initializer_list<uint8_t> data);
    void SendThreshold(uint8_t type, int mA);
    void StartResetTest(uint8_t type);
    void ResetTimeout();
    void SetLamp(THwLamp lamp, int value);
    int ShownLedState(THwLamp lamp) const { return FLamps[size_t(lamp)] == 1 ? 1 : 2; }

    TCOM& FHub;
    TModuleOpModeControl* FOpMode;
    std::function<int()> FHardwareType;
    std::function<bool()> FLinkOk;
    std::array<int, hlLampCount> FLamps = {};
    QString FShortThresholdText;
    QString FLimitThresholdText;
    uint8_t FKvxSwitches = 0;
    uint8_t FErtSwitches = 0;
    TResetTestState FResetState = rtRunning;
    int FResetResult = cLampNotTested;
    bool FBlinkState = false;
    bool FShown = false;
    bool FStarted = false;
    bool FQuestionOpen = false;
    QTimer FTestingTimer;
    QTimer FResetTimer;
};
