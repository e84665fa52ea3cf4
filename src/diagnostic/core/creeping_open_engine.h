#pragma once
// The creeping-open diagnostic engine: it prepares the loop and the module (line length measurement,
// current limit), finds and identifies the elements with a short element detection of its own, loads
// a configuration that numbers them along the line, switches the module into its creeping test and
// evaluates the voltages every element reports from both loop sides. It watches the module and the
// loop while it measures. Headless: the window shows its state and forwards the user's actions; a
// command line can run it without a window. Its receivers act only while it is active.

#include "creeping_evaluation.h"
#include "creeping_types.h"
#include "datagram_records.h"
#include "nelog_store.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <array>
#include <bitset>
#include <functional>
#include <memory>

class TAnalogMailbox;
class TCOM;
class TDebugValues;
class TKvxConfigTransfer;
class TModuleOpModeControl;
class TModuleStateKeeper;

// One row of the element list.
struct TCreepingElement {
    int Address = 0;
    TKvxBusType Type = kbtInvalid;
    QString TypeText;
    QString SwitchText;
    int Image = 0; // 1: manually addressed
};

// One row of the history list.
struct THistoryRow {
    QString Time;    // "dd.MM.yyyy hh:mm:ss"
    QString Element; // 3 digits or empty
    QString OldAddress, NewAddress;
    QString Comment;
};

// The preferences the measurement uses.
struct TDefaultValues {
    double Diameter = 0.8;
    int32_t MaxResistance = 15;
    int32_t ElementSendCurrent = 10; // mA
    double MinVoltage = 15;
    bool StopOnKvxFault = false;
    int32_t FilterAverageDivisor = 10;
};

class TCreepingOpenEngine : public QObject {
    Q_OBJECT
public:
    static constexpr float cStopOnFaultDiffVolt = 10.0f;
    static constexpr int cNEInitFetOff = 59;
    static constexpr int cNEFetOn = 33;
    static constexpr int cNEReadRSR1 = 209;
    static constexpr int cNEReadRSR2 = 210;
    static constexpr int cNEExecute = 0;
    static constexpr int cAnalogLimitMs = 2000;
    static constexpr int cDownloadLimitMs = 5000;
    static constexpr int cHistoryMax = 10000;

    TCreepingOpenEngine(TCOM& hub, TAnalogMailbox* mailbox, TModuleOpModeControl* opMode,
                        TKvxConfigTransfer* transfer, TModuleStateKeeper* moduleState, QObject* parent = nullptr);
    ~TCreepingOpenEngine() override;

    // Receivers act only while active (window shown, or a headless caller). Going inactive turns
    // logging mode off.
    void SetActive(bool active);
    bool Active() const { return FActive; }
    // Pacing delays are multiplied by pace, time limits (supervision, analog, download) by limits.
    void SetTimeScale(double pace, double limits);
    void SetDebugValues(TDebugValues* values) { FDebug = values; }
    // Whether the resistance list is evaluated (window: its page is shown; headless: always).
    void SetEvaluationEnabled(bool on) { FEvaluate = on; }

    // "Start" / "Stop".
    void StartBtnClick();
    bool Running() const { return FStartCaptionIsStop; }
    QString StartCaption() const { return FStartCaptionIsStop ? QStringLiteral("Stop") : QStringLiteral("Start"); }
    void SetLoggingMode(bool on);
    // Whether the debug trace is started with the next start (the debug window is shown).
    void SetTraceOnStart(bool on) { FTraceOnStart = on; }

    // ---- Preferences ----
    TDefaultValues Prefs;
    double dSendCurrent() const { return FCalc.SendCurrent; }
    void SetSendCurrentMa(int ma);
    double dVMinVoltage = 15;

    // ---- State ----
    TCreepingDiagState CreepingDiagState = cdsStopped;
    TAutoDetectStatus AutoDetectStatus = adsDone;
    bool bStartup = true;
    bool bClassicTopology = true;
    bool bFirstWaitOnElementInit = false;
    uint16_t wActRotarySwitch = 0;
    TKvxBusType MainBusType = kbtInvalid;
    TKvxBusTypeSet ElementBusTypes = 0;
    TModuleStatusPacket ModuleStatus;
    int iOldLoopSide = -1;
    float siUKVXA2 = 0, siUKVXA2m = 0, siUERT2 = 0;
    QDateTime dtStartTime, dtStopTime;
    int iDownLoadCount = 0;

    int VElementCount() const { return FElementCount; }
    const QList<TCreepingElement>& Elements() const { return FElements; }
    const TNeLog& NeLog() const { return FLog; }
    TNeLog& NeLogMutable() { return FLog; }
    TNeLogCalc& Calc() { return FCalc; }
    const TResistanceList& ResistanceList() const { return FList; }
    const QList<THistoryRow>& History() const { return FHistory; }
    QStringList ConfigList() const { return FConfigList; }
    TLineLength LineLength() const { return FLineLength; }
    bool LineLengthMeasured() const { return FLineLengthMeasured; }
    bool ResetEnabled() const { return FResetEnabled; }
    int ProgressMax() const { return FProgressMax; }
    int ProgressPos() const { return FProgressPos; }
    bool ProgressVisible() const { return FProgressVisible; }
    bool MessageShown(TCreepingMsg m) const { return FShown[size_t(m)]; }
    // The message shown in a group (1..3), or TCreepingMsg::MsgCount.
    TCreepingMsg GroupMessage(int group) const;
    bool HourGlassVisible() const;
    QString StatusText() const { return FStatusText; }
    QString ElementCountPanel() const;
    int WarningLevel() const { return FWarning; }
    // How often each handler ran (for tests that prove something did not happen).
    int NeLogPacketsTaken() const { return FPacketsTaken; }

    // ---- Operations ----
    void ClearAll();
    void Reset();                // "Reset max/min"
    void CheckBusLineResistance();
    void UpdateDisplays();
    void SetElementCount(int n);
    void HistoryAdd(int element, const QString& comment);
    void HistoryAdd(const QString& comment);
    // Applies a stored preference set (the defaults with "Load default").
    void ApplyPrefs(const TDefaultValues& v);

    // Receivers (public for tests and fuzzing; they check Active themselves).
    void RecvNeLogData(const TDebugDatagram& dg);
    void RecvKVXSwitch(const TDebugDatagram& dg);
    void RecvNEAnswer(const TDebugDatagram& dg);
    void RecvModuleStatus(const TDebugDatagram& dg);
    void RecvSingleStepStatus(const TDebugDatagram& dg);
    uint8_t SingleStepStatus() const { return FSingleStepStatus; }

    // Handler bodies, public for tests.
    void OnStartTimer();
    void OnAutoDetectTimer();
    void OnSupervisionTimer();
    void OnLoopSupervisionTimer();
    void OnDownLoadDone(bool ok);
    void OnDisplayUpdateTimer() { UpdateDisplays(); }

    QTimer StartTimer, SupervisionTimer, LoopSupervisionTimer, AutoDetectTimer, DisplayUpdateTimer;

signals:
    void StateChanged();
    void MessagesChanged();
    void ElementsChanged();
    void ResultsChanged();      // store, resistance list or warning level
    void HistoryChanged();
    void ProgressChanged();
    void LineLengthChanged();
    void StartCaptionChanged();
    void FirstPageRequested();
    void Starting();            // a start: a visible datagram monitor is emptied

private:
    void Register();
    int Pace(int ms) const;
    int Limit(int ms) const;
    void TimerStart(QTimer& t, int intervalMs);
    void NextState(TCreepingDiagState s, int intervalMs = -1);
    void NewShowMessage(TCreepingMsg m);
    void HideMessages(int group);
    void SetStartCaption(bool stop);
    void SendKvxCommand(int address);
    void SendKvxCommand(int address, int command);
    void Send(int dtype, std::initializer_list<uint8_t> bytes);
    void AddElement();
    void StoreBusType(TKvxBusType t);
    void StopTooMany(bool classic);
    void StopShort();
    void StopLoopError();
    void EndOfStub1();
    // Reads channels in order through the mailbox and hands over the values.
    void ReadAnalog(QList<int> channels, std::function<void(const QList<float>&)> done);
    void ReadNextAnalog();
    void AnalogFailed();
    void SetProgress(bool visible, int max, int pos);
    void Trace(const char* function, bool start);
    void StartDebugTrace();

    TCOM& FHub;
    TAnalogMailbox* FMailbox;
    TModuleOpModeControl* FOpMode;
    TKvxConfigTransfer* FTransfer;
    TModuleStateKeeper* FModuleState;
    TDebugValues* FDebug = nullptr;
    std::shared_ptr<TCreepingOpenEngine*> FAlive;

    bool FActive = false;
    bool FEvaluate = true;
    bool FTraceOnStart = false;
    bool FTracing = false;
    double FPace = 1.0, FLimits = 1.0;
    int FElementCount = 0;
    QList<TCreepingElement> FElements;
    TNeLog FLog;
    TNeLogCalc FCalc{FLog};
    TResistanceList FList;
    QList<THistoryRow> FHistory;
    std::bitset<256 * 2> FLowState; // element × side in the low voltage state
    QStringList FConfigList;
    TLineLength FLineLength;
    bool FLineLengthMeasured = false;
    bool FStartCaptionIsStop = false;
    bool FResetEnabled = false;
    int FProgressMax = 0, FProgressPos = 0;
    bool FProgressVisible = false;
    std::array<bool, cCreepingMsgCount> FShown{};
    QString FStatusText;
    int FWarning = 0;
    int FPacketsTaken = 0;
    uint8_t FSingleStepStatus = 0;
    QTimer FRetryTimer;     // the 200 ms wait before a repeated register read
    QTimer FDownloadLimit;  // no acknowledgement of the download
    bool FDownloadInFlight = false;
    // analog readings
    QList<int> FAnalogChannels;
    QList<float> FAnalogValues;
    std::function<void(const QList<float>&)> FAnalogDone;
    bool FAnalogRepeated = false;
    int FAnalogGeneration = 0;
    QString FLastSent, FLastReceived;
};
