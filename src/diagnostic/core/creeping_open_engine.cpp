/*
 * Runs the creeping-open diagnostic as a timer-driven state machine. StartBtnClick switches
 * logging mode on. Each OnStartTimer step sends one command through the hub and arms the next
 * step, or continues from an analog-reading callback. At cdsStartAutoDetect the auto-detect
 * sub-machine takes over: AutoDetectTimer sends, and RecvKVXSwitch and RecvNEAnswer answer, as it
 * counts the elements and reads their bus types. It then hands back to the main steps: single step
 * off, operating mode, configuration download and NeLog mode on. From then on RecvNeLogData feeds
 * samples into FCalc until every element is logged and results are valid, while the supervision
 * timers stop the measurement when packets or loop sides stop changing. Callbacks hold the shared
 * FAlive pointer, which the destructor clears, and FAnalogGeneration makes stale analog readings
 * be ignored.
 */
#include "creeping_open_engine.h"

#include "analog_mailbox.h"
#include "cables.h"
#include "com_hub.h"
#include "config_transfer.h"
#include "debug_values.h"
#include "module_state.h"
#include "op_mode.h"

#include <QLocale>
#include <cmath>

using enum TCreepingMsg;

namespace {
QString Nr3(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }
// Analog channel numbers used by the line-length readings for line A and for ERT.
constexpr int cChLineA = 18;
constexpr int cChErt = 5;
} // namespace

TCreepingOpenEngine::TCreepingOpenEngine(TCOM& hub, TAnalogMailbox* mailbox, TModuleOpModeControl* opMode,
                                         TKvxConfigTransfer* transfer, TModuleStateKeeper* moduleState,
                                         QObject* parent)
    : QObject(parent), FHub(hub), FMailbox(mailbox), FOpMode(opMode), FTransfer(transfer), FModuleState(moduleState) {
    // Single-shot, so every step must re-arm its timer explicitly; DisplayUpdateTimer is not
    // listed and repeats.
    for (QTimer* t : {&StartTimer, &SupervisionTimer, &LoopSupervisionTimer, &AutoDetectTimer, &FRetryTimer,
                      &FDownloadLimit})
        t->setSingleShot(true);
    StartTimer.setInterval(50);
    SupervisionTimer.setInterval(2000);
    LoopSupervisionTimer.setInterval(12000);
    AutoDetectTimer.setInterval(2000);
    DisplayUpdateTimer.setInterval(500);
    connect(&StartTimer, &QTimer::timeout, this, &TCreepingOpenEngine::OnStartTimer);
    connect(&SupervisionTimer, &QTimer::timeout, this, &TCreepingOpenEngine::OnSupervisionTimer);
    connect(&LoopSupervisionTimer, &QTimer::timeout, this, &TCreepingOpenEngine::OnLoopSupervisionTimer);
    connect(&AutoDetectTimer, &QTimer::timeout, this, &TCreepingOpenEngine::OnAutoDetectTimer);
    connect(&DisplayUpdateTimer, &QTimer::timeout, this, &TCreepingOpenEngine::OnDisplayUpdateTimer);
    connect(&FRetryTimer, &QTimer::timeout, this, [this] {
        // A repeated RSR1 read is sent only while the engine is still waiting for that answer in
        // auto-detect; otherwise the retry is dropped.
        if (AutoDetectStatus == adsRSR1Recv && CreepingDiagState == cdsStartAutoDetect)
            SendKvxCommand(FElementCount, cNEReadRSR1);
    });
    connect(&FDownloadLimit, &QTimer::timeout, this, [this] {
        // No acknowledgement for a while: the transfer is ended and taken as failed.
        if (CreepingDiagState != cdsSendConfigData) return;
        OnDownLoadDone(false);
    });
    if (FTransfer)
        connect(FTransfer, &TKvxConfigTransfer::ProgressChanged, this, [this] {
            // Each progress report restarts the limit, so FDownloadLimit measures silence from the
            // transfer rather than its total duration.
            if (CreepingDiagState == cdsSendConfigData && FDownloadLimit.isActive()) FDownloadLimit.start();
        });
    // 10 mA, the same default that SetSendCurrentMa falls back to.
    FCalc.SendCurrent = 10 / 1000.0;
    Register();
}

TCreepingOpenEngine::~TCreepingOpenEngine() {
    // Every hub receiver and callback holds a copy of FAlive; clearing the pointee makes them
    // return without touching this object.
    if (FAlive) *FAlive = nullptr;
    ++FAnalogGeneration;
}

void TCreepingOpenEngine::Register() {
    // The hub keeps each lambda, and the lambda checks alive before calling the member function,
    // so a message that arrives after destruction is dropped.
    FAlive = std::make_shared<TCreepingOpenEngine*>(this);
    const auto reg = [this](int dtype, void (TCreepingOpenEngine::*method)(const TDebugDatagram&)) {
        auto alive = FAlive;
        FHub.RegisterReceiver(dtype, [alive, method](const TDebugDatagram& dg) {
            if (*alive) ((*alive)->*method)(dg);
        });
    };
    reg(DTMPNeLogData, &TCreepingOpenEngine::RecvNeLogData);
    reg(DTMPKVXSwitchStatus, &TCreepingOpenEngine::RecvKVXSwitch);
    reg(DTMPSingleStepRespondLL, &TCreepingOpenEngine::RecvNEAnswer);
    reg(DTMPLifeCheck, &TCreepingOpenEngine::RecvModuleStatus);
    reg(DTMPSingleStepStatus, &TCreepingOpenEngine::RecvSingleStepStatus);
}

void TCreepingOpenEngine::SetActive(bool active) {
    // Deactivating ends logging and shows Start again; while inactive, every receiver returns
    // early.
    if (FActive == active) return;
    FActive = active;
    if (!active) {
        SetLoggingMode(false);
        SetStartCaption(false);
    }
}

void TCreepingOpenEngine::SetTimeScale(double pace, double limits) {
    // FPace scales step delays and FLimits scales supervision timeouts; a non-positive factor
    // means 1.0.
    FPace = pace > 0 ? pace : 1.0;
    FLimits = limits > 0 ? limits : 1.0;
}

// Pace with 0.5 turns 2000 into 1000 ms. Both are capped at one hour, and a limit never drops
// below 1 ms, so a timeout always runs.
int TCreepingOpenEngine::Pace(int ms) const { return int(qBound(0.0, std::round(ms * FPace), 3600000.0)); }
int TCreepingOpenEngine::Limit(int ms) const { return int(qBound(1.0, std::round(ms * FLimits), 3600000.0)); }

void TCreepingOpenEngine::TimerStart(QTimer& t, int intervalMs) {
    t.stop();
    // An interval of 0 or less keeps the timer's previous interval.
    if (intervalMs > 0) t.setInterval(intervalMs);
    t.start();
}

void TCreepingOpenEngine::SetSendCurrentMa(int ma) {
    // 0 mA would divide every resistance by zero: the field takes 1 to 15, anything else the default.
    if (ma < 1 || ma > 15) ma = 10;
    Prefs.ElementSendCurrent = ma;
    FCalc.SendCurrent = ma / 1000.0;
}

void TCreepingOpenEngine::ApplyPrefs(const TDefaultValues& v) {
    Prefs = v;
    SetSendCurrentMa(v.ElementSendCurrent);
    dVMinVoltage = v.MinVoltage;
    // The divisor is clamped to 1..100 and written back, so Prefs shows the value actually used.
    FCalc.Divisor = qBound(1, v.FilterAverageDivisor, 100);
    Prefs.FilterAverageDivisor = FCalc.Divisor;
}

// ---- Messages ------------------------------------------------------------------------------------

void TCreepingOpenEngine::NewShowMessage(TCreepingMsg m) {
    // One message per group is shown at a time: showing one hides the rest of its group. A message
    // already shown returns without emitting anything.
    if (m >= MsgCount || FShown[size_t(m)]) return;
    const int group = CreepingMsgInfo(m).Group;
    for (int i = 0; i < cCreepingMsgCount; ++i)
        if (CreepingMsgInfo(TCreepingMsg(i)).Group == group) FShown[size_t(i)] = false;
    FShown[size_t(m)] = true;
    // Group 1 is the status line; its text is the message's first line.
    if (group == 1) FStatusText = CreepingMsgInfo(m).Lines.value(0);
    emit MessagesChanged();
}

void TCreepingOpenEngine::HideMessages(int group) {
    // Group 0 hides every message, and the status text with it.
    for (int i = 0; i < cCreepingMsgCount; ++i)
        if (group == 0 || CreepingMsgInfo(TCreepingMsg(i)).Group == group) FShown[size_t(i)] = false;
    if (group == 0 || group == 1) FStatusText.clear();
    emit MessagesChanged();
}

TCreepingMsg TCreepingOpenEngine::GroupMessage(int group) const {
    // The first shown message of the group, or MsgCount when none is shown.
    for (int i = 0; i < cCreepingMsgCount; ++i)
        if (FShown[size_t(i)] && CreepingMsgInfo(TCreepingMsg(i)).Group == group) return TCreepingMsg(i);
    return MsgCount;
}

bool TCreepingOpenEngine::HourGlassVisible() const {
    const TCreepingMsg m = GroupMessage(1);
    return m == MsgTestStarting || m == MsgTestStartet || m == MsgLoopRunning;
}

QString TCreepingOpenEngine::ElementCountPanel() const {
    return QStringLiteral(" Element Count:  ") + QString::number(FElementCount);
}

void TCreepingOpenEngine::SetStartCaption(bool stop) {
    // Emits only on a real change.
    if (FStartCaptionIsStop == stop) return;
    FStartCaptionIsStop = stop;
    emit StartCaptionChanged();
}

void TCreepingOpenEngine::SetProgress(bool visible, int max, int pos) {
    FProgressVisible = visible;
    FProgressMax = max;
    FProgressPos = pos;
    emit ProgressChanged();
}

// ---- Start, stop, logging mode -----------------------------------------------------------------

void TCreepingOpenEngine::StartBtnClick() {
    // The caption decides: "Start" begins a run, "Stop" ends one.
    if (!FStartCaptionIsStop) {
        // Logging mode is switched on before ClearAll. It only sets the state and arms StartTimer,
        // so the first step runs after the data is cleared.
        SetLoggingMode(true);
        ClearAll();
        NewShowMessage(MsgTestStarting);
        iDownLoadCount = 0;
        bClassicTopology = true;
        if (FTraceOnStart) StartDebugTrace();
        emit Starting();
        TimerStart(DisplayUpdateTimer, 500);
        FLineLength = {};
        FLineLengthMeasured = false;
        emit LineLengthChanged();
        SetStartCaption(true);
    } else {
        CreepingDiagState = cdsStopped;
        SetLoggingMode(false);
        NewShowMessage(MsgTestStopped);
        SetStartCaption(false);
    }
    // In both directions Reset stays disabled until results become valid again.
    FResetEnabled = false;
    emit StateChanged();
}

void TCreepingOpenEngine::SetLoggingMode(bool on) {
    if (on) {
        CreepingDiagState = cdsStart;
        // The first run after startup waits 2000 ms before its first step; later runs wait 100 ms,
        // both paced.
        TimerStart(StartTimer, Pace(bStartup ? 2000 : 100));
        bStartup = false;
        dtStartTime = QDateTime();
        dtStopTime = QDateTime();
    } else {
        CreepingDiagState = cdsStopped;
        // Tells the module to stop NeLog logging.
        Send(DTPMNeLogMode, {0});
        StartTimer.stop();
        HideMessages(0);
        dtStopTime = QDateTime::currentDateTime();
        // Together with the stopped timers, this leaves no reading, retry or download able to
        // restart the sequence.
        ++FAnalogGeneration; // a reading in flight is forgotten
        FRetryTimer.stop();
        FDownloadLimit.stop();
        // An unfinished download is ended here, otherwise the transfer would stay active.
        if (FDownloadInFlight && FTransfer && FTransfer->Active()) FTransfer->TransferProgressEnd();
        FDownloadInFlight = false;
        // Every path that ends the measurement offers "Start" again.
        SetStartCaption(false);
    }
    // The supervision timers stop when logging starts or ends; the steps re-arm them when needed.
    SupervisionTimer.stop();
    LoopSupervisionTimer.stop();
    AutoDetectTimer.stop();
    emit StateChanged();
}

void TCreepingOpenEngine::StartDebugTrace() {
    if (!FDebug) return;
    FDebug->StartDebug();
    FDebug->SetHeaderLine(1, QStringLiteral("Time;Function;CreepingDiagState;AutoDetectStatus;") +
                                 QStringLiteral("VElementCount;ModuleStatus;") +
                                 QStringLiteral("SendData;ReceivedData"));
    FTracing = true;
}

void TCreepingOpenEngine::Trace(const char* function, bool start) {
    if (!FTracing || !FDebug) return;
    static const char* statusNames[] = {"msUnknown", "msStandby", "msBusInit", "msOperation", "msHwAccess",
                                        "msConfigFault", "msSingleStep"};
    // A status below 7 is traced by name; any other value is traced as a number.
    const int st = ModuleStatus.ModuleOperatingStatus;
    FDebug->SetValue(1, CreepingDiagStateName(CreepingDiagState));
    FDebug->SetValue(2, AutoDetectStatusName(AutoDetectStatus));
    FDebug->SetValue(3, QString::number(FElementCount));
    FDebug->SetValue(4, st < 7 ? QString::fromLatin1(statusNames[st]) : QString::number(st));
    FDebug->SetValue(5, FLastSent);
    FDebug->SetValue(6, FLastReceived);
    FDebug->WriteOutputLine(QString::fromLatin1(function) + (start ? QStringLiteral(" START") : QStringLiteral(" END")), 6);
}

// ---- Sending ------------------------------------------------------------------------------------

void TCreepingOpenEngine::Send(int dtype, std::initializer_list<uint8_t> bytes) {
    // FLastSent records "<type> <byte> <byte> …", for example "… 255 12" for a switch set, as the
    // trace's send column.
    TDebugDatagram dg{};
    dg.DType = uint16_t(dtype);
    dg.Size = uint16_t(bytes.size());
    int i = 0;
    QString text = QString::number(dtype);
    for (uint8_t b : bytes) {
        dg.Data[i++] = b;
        text += QLatin1Char(' ') + QString::number(b);
    }
    FLastSent = text;
    FHub.SendDebugDatagram(dg);
}

// The first data byte is the count of bytes that follow: 1 for an address alone, 2 for address and
// command.
void TCreepingOpenEngine::SendKvxCommand(int address) { Send(DTPMSingleStepCommandLL, {1, uint8_t(address)}); }

void TCreepingOpenEngine::SendKvxCommand(int address, int command) {
    Send(DTPMSingleStepCommandLL, {2, uint8_t(address), uint8_t(command)});
}

// ---- Main sequence ------------------------------------------------------------------------------

void TCreepingOpenEngine::NextState(TCreepingDiagState s, int intervalMs) {
    CreepingDiagState = s;
    // Re-arming StartTimer runs the new state's step in OnStartTimer after intervalMs.
    TimerStart(StartTimer, intervalMs);
    emit StateChanged();
}

void TCreepingOpenEngine::OnStartTimer() {
    Trace("OnStartTimer", true);
    StartTimer.stop();
    // Each case sends one command and arms the next state, except the analog steps, which advance
    // only in their reading callback.
    switch (CreepingDiagState) {
    case cdsStart:
        SupervisionTimer.stop();
        NextState(cdsSendModuleCreepingCheckOff, Pace(50));
        break;
    case cdsSendModuleCreepingCheckOff:
        FHub.SendModuleCreepingCheckOff();
        FLastSent = QStringLiteral("ModuleCreepingCheckOff");
        NextState(cdsSendSingleStepOn);
        break;
    case cdsSendSingleStepOn:
        Send(DTPMSingleStepMode, {2, 0});
        NextState(cdsLLMeasureStep1);
        break;
    case cdsLLMeasureStep1:
        Send(DTPMKVXSwitchSet, {255, 12});
        NextState(cdsLLMeasureStep2);
        break;
    case cdsLLMeasureStep2: {
        // 15 readings of line A; the first 5 are discarded and the last 10 averaged, so
        // v[5]..v[14] give siUKVXA2.
        QList<int> ch(15, cChLineA);
        ReadAnalog(ch, [this](const QList<float>& v) {
            double sum = 0;
            for (int i = 5; i < 15; ++i) sum += v[i];
            siUKVXA2 = float(sum / 10);
            Send(DTPMERTSwitchSet, {255, 4});
            NextState(cdsLLMeasureStep3);
        });
        break;
    }
    case cdsLLMeasureStep3:
        Send(DTPCRelaisAuxVoltage, {0});
        NextState(cdsLLMeasureStep4);
        break;
    case cdsLLMeasureStep4:
        Send(DTPCRelaisLLM, {1});
        NextState(cdsLLMeasureStep5);
        break;
    case cdsLLMeasureStep5: {
        QList<int> ch(5, cChLineA);
        // 5 line-A readings to discard, then 10 pairs. v[5 + 2i] are line A and v[6 + 2i] ERT, so
        // i = 0 reads v[5] and v[6], and i = 9 reads v[23] and v[24].
        for (int i = 0; i < 10; ++i) ch << cChLineA << cChErt;
        ReadAnalog(ch, [this](const QList<float>& v) {
            double a = 0, e = 0;
            for (int i = 0; i < 10; ++i) {
                a += v[5 + 2 * i];
                e += v[6 + 2 * i];
            }
            siUKVXA2m = float(a / 10);
            siUERT2 = float(e / 10);
            // The line length comes from the line-A voltage before and after the LLM relay is
            // switched, with the preferred diameter.
            FLineLength = LineLengthFromVoltages(siUKVXA2, siUKVXA2m, Prefs.Diameter);
            FLineLengthMeasured = true;
            emit LineLengthChanged();
            NextState(cdsLLMeasureStep6);
        });
        break;
    }
    case cdsLLMeasureStep6:
        Send(DTPCRelaisLLM, {0});
        // The aux voltage is switched back only when the module state reports the 12 V supply as
        // checked.
        NextState(FModuleState && FModuleState->Aux12VChecked() ? cdsLLMeasureStep7 : cdsSetMaxCurrent);
        break;
    case cdsLLMeasureStep7:
        Send(DTPCRelaisAuxVoltage, {1});
        NextState(cdsSetMaxCurrent);
        break;
    case cdsSetMaxCurrent:
        // The bus current limit 0.3 A as a little-endian single.
        Send(DTPMHwTstRequest, {4, 0x9A, 0x99, 0x99, 0x3E});
        NextState(cdsStartAutoDetect);
        break;
    case cdsStartAutoDetect:
        // No NextState here: the state stays cdsStartAutoDetect, and the switch reply in
        // RecvKVXSwitch drives auto-detect on. Without a reply within the limit,
        // OnSupervisionTimer finds no measuring state and stops.
        Send(DTPMKVXSwitchSet, {255, 0});
        AutoDetectStatus = adsDisconnectAuxRecv;
        TimerStart(SupervisionTimer, Limit(2000));
        emit StateChanged();
        break;
    case cdsSendSingleStepOff:
        Send(DTPMSingleStepMode, {1, 0});
        NextState(cdsSendKvxLogOff);
        break;
    case cdsSendKvxLogOff:
        Send(DTPMTrafficLogMode, {0});
        NextState(cdsSendCreepingTestOff);
        break;
    case cdsSendCreepingTestOff:
        Send(DTPMNeLogMode, {0});
        NextState(cdsSendOpMode);
        break;
    case cdsSendOpMode:
        if (FOpMode) FOpMode->OpModeSet(OpModeNormal, true, true);
        FLastSent = QStringLiteral("OpModeSet");
        NextState(cdsSendConfigData, Pace(1000));
        break;
    case cdsSendConfigData: {
        QStringList lines;
        // Without a configuration for the detected elements the run stops at once.
        if (!CreateConfiguration(FElementCount, &lines)) {
            SetLoggingMode(false);
            NewShowMessage(MsgTestStopped);
            break;
        }
        FConfigList = lines;
        ++iDownLoadCount;
        emit ElementsChanged();
        FDownloadInFlight = true;
        auto alive = FAlive;
        // The done callback goes through alive, so a late result after destruction is dropped.
        const bool sent = FTransfer && FTransfer->ConfigDownloadStart(lines, [alive](bool ok) {
            if (*alive) (*alive)->OnDownLoadDone(ok);
        });
        if (!sent) {
            FDownloadInFlight = false;
            OnDownLoadDone(false);
        } else if (CreepingDiagState == cdsSendConfigData && FDownloadInFlight) {
            TimerStart(FDownloadLimit, Limit(cDownloadLimitMs));
        }
        break;
    }
    case cdsSendCreepingTestOn:
        Send(DTPMNeLogMode, {2});
        NextState(cdsStartet);
        break;
    case cdsStartet:
        // Re-arms StartTimer so that this same case runs again every 22 s, paced, and re-arms
        // supervision. A repeated NewShowMessage does nothing while the message is already shown.
        TimerStart(StartTimer, Pace(22000));
        TimerStart(SupervisionTimer, Limit(2000));
        NewShowMessage(MsgTestStartet);
        break;
    case cdsLoopFault:
        // Keeps the previous interval: the timer keeps ticking in the fault state without doing
        // anything.
        TimerStart(StartTimer, -1);
        break;
    default:
        break;
    }
    Trace("OnStartTimer", false);
}

void TCreepingOpenEngine::OnDownLoadDone(bool ok) {
    Trace("OnDownLoadDone", true);
    FDownloadLimit.stop();
    // Read and cleared at once, so whichever caller comes first — callback, limit timer or failed
    // start — ends the transfer, and only once.
    const bool inFlight = FDownloadInFlight;
    FDownloadInFlight = false;
    // With a call-back nobody else ends the transfer: without this the configuration window stays locked.
    if (inFlight && FTransfer && FTransfer->Active()) FTransfer->TransferProgressEnd();
    // A result that arrives after the run has stopped or moved on only ends the transfer.
    if (CreepingDiagState != cdsSendConfigData) {
        Trace("OnDownLoadDone", false);
        return;
    }
    if (ok) {
        // Success goes on to the state that follows cdsSendConfigData in the enum's order.
        NextState(TCreepingDiagState(CreepingDiagState + 1), Pace(50));
    } else {
        // SetLoggingMode writes cdsStopped, so the fault state must be set after it.
        SetLoggingMode(false);
        CreepingDiagState = cdsLoopFault;
        NewShowMessage(MsgModuleFault);
        emit StateChanged();
    }
    Trace("OnDownLoadDone", false);
}

// ---- Analog readings -----------------------------------------------------------------------------

void TCreepingOpenEngine::ReadAnalog(QList<int> channels, std::function<void(const QList<float>&)> done) {
    // Readings run one channel at a time, and the values arrive in channel order. The generation
    // bump makes callbacks from any earlier series be ignored.
    FAnalogChannels = std::move(channels);
    FAnalogValues.clear();
    FAnalogDone = std::move(done);
    FAnalogRepeated = false;
    ++FAnalogGeneration;
    ReadNextAnalog();
}

void TCreepingOpenEngine::ReadNextAnalog() {
    if (FAnalogValues.size() >= FAnalogChannels.size()) {
        // done is moved out and the member is cleared before the call, so a done that starts a new
        // ReadAnalog does not have its new callback wiped afterwards.
        auto done = std::move(FAnalogDone);
        FAnalogDone = nullptr;
        if (done) done(FAnalogValues);
        return;
    }
    if (!FMailbox) {
        AnalogFailed();
        return;
    }
    const int generation = FAnalogGeneration;
    auto alive = FAlive;
    FMailbox->Request(FAnalogChannels[FAnalogValues.size()], Limit(cAnalogLimitMs),
                      [alive, generation](bool ok, float value) {
                          // A reading from an old generation, or for a destroyed engine, is
                          // dropped.
                          TCreepingOpenEngine* self = *alive;
                          if (!self || self->FAnalogGeneration != generation) return;
                          if (!ok) {
                              // A failed channel is read once more; a second failure in a row
                              // fails the whole series. A success clears the flag, so each channel
                              // gets its own retry.
                              if (self->FAnalogRepeated) {
                                  self->AnalogFailed();
                                  return;
                              }
                              self->FAnalogRepeated = true;
                              self->ReadNextAnalog();
                              return;
                          }
                          self->FAnalogRepeated = false;
                          self->FAnalogValues << value;
                          self->ReadNextAnalog();
                      });
}

void TCreepingOpenEngine::AnalogFailed() {
    // The completion callback is dropped, so a later step never runs on partial values.
    FAnalogDone = nullptr;
    SetLoggingMode(false);
    CreepingDiagState = cdsLoopFault;
    NewShowMessage(MsgModuleFault);
    emit StateChanged();
}

// ---- Element detection ---------------------------------------------------------------------------

void TCreepingOpenEngine::RecvKVXSwitch(const TDebugDatagram& dg) {
    if (!FActive) return;
    Trace("RecvKVXSwitch", true);
    // The trace text holds the first data byte, or 0 for an empty datagram.
    FLastReceived = QStringLiteral("311 %1").arg(dg.Size ? dg.Data[0] : 0);
    // Any switch reply stops supervision, even outside auto-detect.
    SupervisionTimer.stop();
    if (CreepingDiagState != cdsStartAutoDetect) {
        Trace("RecvKVXSwitch", false);
        return;
    }
    // Each *Recv status is waiting for this reply. The reply chooses the next action, and
    // AutoDetectTimer runs it after a paced delay. After the aux disconnect the ERT switches are
    // also opened, and the wait is 2 s instead of 40 ms.
    switch (AutoDetectStatus) {
    case adsDisconnectAuxRecv:
        Send(DTPMERTSwitchSet, {255, 0});
        TimerStart(AutoDetectTimer, Pace(2000));
        AutoDetectStatus = adsConnectStub1;
        break;
    case adsConnectStub1Recv:
        TimerStart(AutoDetectTimer, Pace(40));
        AutoDetectStatus = adsInitClassic;
        break;
    case adsConnectStub2ARecv:
        TimerStart(AutoDetectTimer, Pace(40));
        AutoDetectStatus = adsConnectStub2B;
        break;
    case adsConnectStub2BRecv:
        TimerStart(AutoDetectTimer, Pace(40));
        AutoDetectStatus = adsDisconnectStub1B;
        break;
    case adsDisconnectStub1ARecv:
        TimerStart(AutoDetectTimer, Pace(40));
        AutoDetectStatus = adsLoopTestNeoClassic;
        break;
    case adsDisconnectStub1BRecv:
        TimerStart(AutoDetectTimer, Pace(40));
        AutoDetectStatus = adsDisconnectStub1A;
        break;
    default:
        break;
    }
    emit StateChanged();
    Trace("RecvKVXSwitch", false);
}

void TCreepingOpenEngine::OnAutoDetectTimer() {
    Trace("OnAutoDetectTimer", true);
    AutoDetectTimer.stop();
    if (CreepingDiagState != cdsStartAutoDetect) {
        Trace("OnAutoDetectTimer", false);
        return;
    }
    const int n = FElementCount;
    switch (AutoDetectStatus) {
    case adsConnectStub1:
        // Counting starts again from 0 for stub 1.
        SetElementCount(0);
        Send(DTPMKVXSwitchSet, {255, 15});
        AutoDetectStatus = adsConnectStub1Recv;
        break;
    case adsInitClassic:
        // A new element: a retried register read of the previous one must not count against it.
        bFirstWaitOnElementInit = false;
        // Classic init addresses below 128 are sent with bit 7 set: n = 4 sends 133. With n = 127
        // the next element, 128, gets a neo-classic init. From n = 128 a classic loop stops with
        // too many elements.
        if (n + 1 < 128) {
            SendKvxCommand(n + 1 + 128);
            AutoDetectStatus = adsInitClassicRecv;
        } else if (bClassicTopology && n > 127) {
            StopTooMany(true);
        } else {
            SendKvxCommand(n + 1, cNEInitFetOff);
            AutoDetectStatus = adsInitNeoClassicRecv;
        }
        break;
    case adsInitNeoClassic:
        bFirstWaitOnElementInit = false;
        SendKvxCommand(n + 1, cNEInitFetOff);
        AutoDetectStatus = adsInitNeoClassicRecv;
        break;
    case adsNextElement:
        // The current element's FET is switched on and then executed (see RecvNEAnswer) before the
        // next element is initialised.
        SendKvxCommand(n, cNEFetOn);
        AutoDetectStatus = adsNeFetOnRecv;
        break;
    case adsConnectStub2B:
        Send(DTPMKVXSwitchSet, {192, 255});
        AutoDetectStatus = adsConnectStub2BRecv;
        break;
    case adsDisconnectStub1A:
        Send(DTPMKVXSwitchSet, {3, 0});
        AutoDetectStatus = adsDisconnectStub1ARecv;
        break;
    case adsDisconnectStub1B:
        Send(DTPMKVXSwitchSet, {12, 0});
        AutoDetectStatus = adsDisconnectStub1BRecv;
        break;
    case adsLoopTestNeoClassic:
        SendKvxCommand(0, cNEInitFetOff);
        AutoDetectStatus = adsLoopTestNeoClassicRecv;
        break;
    case adsLoopTestClassic:
        SendKvxCommand(0);
        AutoDetectStatus = adsLoopTestClassicRecv;
        break;
    case adsLoopTest:
        SendKvxCommand(1, 1);
        AutoDetectStatus = adsLoopTestRecv;
        break;
    default:
        break;
    }
    emit StateChanged();
    Trace("OnAutoDetectTimer", false);
}

void TCreepingOpenEngine::EndOfStub1() {
    // No further element answered on stub 1: stub 2 is connected, then stub 1 is opened in two
    // steps (B, then A) before the loop test.
    Send(DTPMKVXSwitchSet, {48, 255});
    TimerStart(AutoDetectTimer, Pace(40));
    AutoDetectStatus = adsConnectStub2B;
}

void TCreepingOpenEngine::AddElement() {
    TCreepingElement e;
    // The address is the current count, so SetElementCount must come first.
    e.Address = FElementCount;
    FElements << e;
    emit ElementsChanged();
}

void TCreepingOpenEngine::StoreBusType(TKvxBusType t) {
    // Every type seen is ORed into the mask; the first element's type becomes the main bus type.
    ElementBusTypes |= BusTypeBit(t);
    if (FElementCount == 1) MainBusType = t;
}

void TCreepingOpenEngine::RecvNEAnswer(const TDebugDatagram& dg) {
    if (!FActive || CreepingDiagState != cdsStartAutoDetect) return;
    const int size = dg.Size;
    const int n = size >= 1 ? dg.Data[0] : -1;
    // Data[0] is n, the count of echoed bytes. The status byte follows them, then a count and the
    // answer. Example: n = 2, Size 5 gives status Data[3] and count Data[4], and with Size below 6
    // the answer is 0.
    if (n < 0 || size < n + 2) return; // no status byte: nothing to go on
    Trace("RecvNEAnswer", true);
    const int recvStatus = dg.Data[n + 1];
    const int count = size >= n + 3 ? dg.Data[n + 2] : 0;
    const int answer = count > 0 && size >= n + 4 ? dg.Data[n + 3] : 0;
    FLastReceived = QStringLiteral("331 status %1 answer %2").arg(recvStatus).arg(answer);
    // Status bit 8 stops the run as a short circuit, whatever the auto-detect status.
    if (recvStatus & 8) {
        StopShort();
        Trace("RecvNEAnswer", false);
        return;
    }
    const int cnt = FElementCount;
    switch (AutoDetectStatus) {
    case adsInitClassicRecv:
        // A classic element echoes its new address in the low 7 bits. The first element found
        // fixes the topology as classic; a mismatch retries as neo-classic.
        if (recvStatus == 0 && (answer & 0x7F) == cnt + 1) {
            if (cnt == 0) bClassicTopology = true;
            SetElementCount(cnt + 1);
            AddElement();
            SendKvxCommand(FElementCount, cNEReadRSR1);
            AutoDetectStatus = adsRSR1Recv;
        } else {
            TimerStart(AutoDetectTimer, Pace(40));
            AutoDetectStatus = adsInitNeoClassic;
        }
        break;
    case adsInitNeoClassicRecv:
        // A neo-classic element must echo the whole address. If none answers, the end of stub 1
        // has been reached.
        if (recvStatus == 0 && answer == cnt + 1) {
            if (cnt == 0) bClassicTopology = false;
            SetElementCount(cnt + 1);
            AddElement();
            if (FElementCount < 255) {
                SendKvxCommand(FElementCount, cNEReadRSR1);
                AutoDetectStatus = adsRSR1Recv;
            } else {
                StopTooMany(false);
            }
        } else {
            EndOfStub1();
        }
        break;
    case adsRSR1Recv:
        if (recvStatus != 0) {
            // The first non-zero status is retried once after 200 ms through FRetryTimer; a second
            // one ends stub 1.
            if (!bFirstWaitOnElementInit) {
                bFirstWaitOnElementInit = true;
                TimerStart(FRetryTimer, Pace(200));
            } else {
                EndOfStub1();
            }
        } else if (answer > 15) {
            StoreBusType(kbtClassic);
            if (!FElements.isEmpty()) {
                FElements.last().Type = kbtClassic;
                FElements.last().TypeText = BusTypeText(kbtClassic);
            }
            emit ElementsChanged();
            TimerStart(AutoDetectTimer, Pace(5));
            AutoDetectStatus = adsNextElement;
        } else {
            wActRotarySwitch = uint16_t(answer * 256);
            SendKvxCommand(FElementCount, cNEReadRSR2);
            AutoDetectStatus = adsRSR2Recv;
        }
        break;
    case adsRSR2Recv: {
        // The RSR1 answer 3 followed by 7 gives 3 · 256 + 7 = 775.
        wActRotarySwitch = uint16_t(wActRotarySwitch + answer);
        const TKvxBusType t = BusTypeFromRegister(wActRotarySwitch);
        StoreBusType(t);
        if (!FElements.isEmpty()) {
            TCreepingElement& row = FElements.last();
            row.Type = t;
            row.TypeText = BusTypeText(t);
            // The switch text is decoded from the rotary form or the binary form, depending on the
            // type's range.
            if (t >= kbtKvxiClassicRS && t <= kbtKvxiRS) row.SwitchText = RotaryToAddress(wActRotarySwitch);
            else if (t >= kbtKvxiClassicBin) row.SwitchText = BinaryToAddress(wActRotarySwitch);
            if (t == kbtKvxiRS || t == kbtKvxiBin) row.Image = 1;
        }
        emit ElementsChanged();
        TimerStart(AutoDetectTimer, Pace(5));
        AutoDetectStatus = adsNextElement;
        break;
    }
    case adsReadAPKRecv:
        TimerStart(AutoDetectTimer, Pace(5));
        AutoDetectStatus = adsNextElement;
        break;
    case adsNeFetOnRecv:
        SendKvxCommand(FElementCount, cNEExecute);
        AutoDetectStatus = adsNeFetOnExecRecv;
        break;
    case adsNeFetOnExecRecv:
        TimerStart(AutoDetectTimer, Pace(40));
        AutoDetectStatus = adsInitClassic;
        break;
    case adsLoopTestNeoClassicRecv:
    // A non-zero status on the neo-classic loop test tries the classic one, and on the classic
    // test the final loop test; a zero status on either is a loop error.
    case adsLoopTestClassicRecv:
        if (recvStatus != 0) {
            TimerStart(AutoDetectTimer, Pace(40));
            AutoDetectStatus = AutoDetectStatus == adsLoopTestNeoClassicRecv ? adsLoopTestClassic : adsLoopTest;
        } else {
            StopLoopError();
        }
        break;
    case adsLoopTestRecv:
        if (recvStatus != 0) {
            StopLoopError();
        } else {
            // A passed final test ends auto-detect: the main steps continue with single step off,
            // and the element mix is shown.
            AutoDetectStatus = adsDone;
            NextState(cdsSendSingleStepOff, Pace(50));
            NewShowMessage(ElementsMessage(ElementBusTypes));
        }
        break;
    default:
        break;
    }
    emit StateChanged();
    Trace("RecvNEAnswer", false);
}

void TCreepingOpenEngine::StopTooMany(bool classic) {
    // SetLoggingMode(false) hides every message, so only the messages shown after it remain.
    NewShowMessage(classic ? MsgClassicMax127 : MsgNeoClassicMax254);
    SetLoggingMode(false);
    CreepingDiagState = cdsLoopFault;
    AutoDetectStatus = adsErrorLoop;
    emit FirstPageRequested();
    SetProgress(false, FProgressMax, FProgressPos);
    NewShowMessage(MsgLoopError);
    NewShowMessage(classic ? MsgTooManyClassElements : MsgTooManyElements);
    SetStartCaption(false);
    emit StateChanged();
}

void TCreepingOpenEngine::StopShort() {
    // Logging is switched off first, because that writes cdsStopped and hides all messages; the
    // fault state and messages are set afterwards.
    SetLoggingMode(false);
    AutoDetectStatus = adsErrorLoop;
    CreepingDiagState = cdsLoopFault;
    NewShowMessage(MsgShortOrMaxCurrent);
    NewShowMessage(MsgLoopDisruption);
    emit FirstPageRequested();
    SetProgress(false, FProgressMax, FProgressPos);
    SetStartCaption(false);
    emit StateChanged();
}

void TCreepingOpenEngine::StopLoopError() {
    SetLoggingMode(false);
    AutoDetectStatus = adsErrorLoop;
    CreepingDiagState = cdsLoopFault;
    emit FirstPageRequested();
    NewShowMessage(MsgLoopError);
    NewShowMessage(MsgLoopDisruption);
    SetStartCaption(false);
    emit StateChanged();
}

// ---- Supervision ---------------------------------------------------------------------------------

void TCreepingOpenEngine::RecvModuleStatus(const TDebugDatagram& dg) {
    if (!FActive) return;
    // A packet of fewer than 7 bytes is ignored.
    if (dg.Size < 7) return;
    ModuleStatus = TModuleStatusPacket::Read(dg);
    // The module entering operation after cdsStartet means the loop runs; the 12 s loop
    // supervision starts now.
    if (CreepingDiagState == cdsStartet && ModuleStatus.ModuleOperatingStatus == msOperation) {
        Trace("RecvModuleStatus", true);
        CreepingDiagState = cdsLoopRunning;
        NewShowMessage(MsgLoopRunning);
        TimerStart(LoopSupervisionTimer, Limit(12000));
        TimerStart(SupervisionTimer, Limit(2000));
        emit StateChanged();
        Trace("RecvModuleStatus", false);
    }
}

void TCreepingOpenEngine::RecvSingleStepStatus(const TDebugDatagram& dg) {
    if (!FActive || dg.Size < 1) return;
    FSingleStepStatus = dg.Data[0];
}

void TCreepingOpenEngine::OnSupervisionTimer() {
    Trace("OnSupervisionTimer", true);
    const bool measuring = CreepingDiagState == cdsStartet || CreepingDiagState == cdsLoopRunning ||
                           CreepingDiagState == cdsResultsValid;
    // While measuring with the module in operation, NeLog mode on is sent again each 2 s as a
    // keep-alive. Otherwise, including a missing reply during auto-detect, the run stops.
    if (measuring && ModuleStatus.ModuleOperatingStatus == msOperation) {
        Send(DTPMNeLogMode, {2});
        TimerStart(SupervisionTimer, Limit(2000));
    } else {
        SetLoggingMode(false);
        NewShowMessage(MsgTestStopped);
    }
    Trace("OnSupervisionTimer", false);
}

void TCreepingOpenEngine::OnLoopSupervisionTimer() {
    Trace("OnLoopSupervisionTimer", true);
    // The loop side did not change for 12 s. KvxBusStatus bit 4 chooses between the short-circuit
    // and loop-error message.
    SetLoggingMode(false);
    NewShowMessage((ModuleStatus.KvxBusStatus & 4) ? MsgShortOrMaxCurrent : MsgLoopError);
    emit FirstPageRequested();
    SetProgress(false, FProgressMax, FProgressPos);
    SetStartCaption(false);
    NewShowMessage(MsgLoopDisruption);
    CreepingDiagState = cdsLoopFault;
    emit StateChanged();
    Trace("OnLoopSupervisionTimer", false);
}

// ---- Measurement ---------------------------------------------------------------------------------

void TCreepingOpenEngine::RecvNeLogData(const TDebugDatagram& dg) {
    if (!FActive) return;
    const TCreepingDiagState st = CreepingDiagState;
    if (st != cdsStartet && st != cdsLoopRunning && st != cdsResultsValid) return;
    const TNeLogPacket p = TNeLogPacket::Read(dg);
    FLastReceived = QStringLiteral("120 %1 %2 %3 %4")
                        .arg(p.NeAddress)
                        .arg(p.LoopSide)
                        .arg(double(p.NormalVoltage))
                        .arg(double(p.RecvVoltage));
    // Every packet in a measuring state re-arms supervision, even one that is rejected below; in
    // cdsStartet that is all that happens.
    TimerStart(SupervisionTimer, Limit(2000));
    if (st == cdsStartet) return;
    // Loop supervision restarts only on a change of side, so it measures the time between side
    // changes.
    if (p.LoopSide != iOldLoopSide) {
        iOldLoopSide = p.LoopSide;
        TimerStart(LoopSupervisionTimer, Limit(12000));
    }
    if (dg.Size < TNeLogPacket::DataSize) return; // a short packet carries no voltages
    if (p.LoopSide != 1 && p.LoopSide != 2) return;
    const int e = p.NeAddress, s = p.LoopSide;
    // Address 0 and 255 are not elements, and samples are taken only from addresses 1..254.
    if (e == 0 || e == 255) return;
    // Comparisons written so that NaN fails them.
    if (!(p.RecvVoltage > 0 && p.RecvVoltage <= 40 && p.NormalVoltage > 0 && p.NormalVoltage <= 40)) return;
    ++FPacketsTaken;
    // A drop above cStopOnFaultDiffVolt is always noted in the history; it stops the run only when
    // the preference asks for it.
    if (FCalc.Drop(s, e, p.NormalVoltage, p.RecvVoltage) > cStopOnFaultDiffVolt) {
        HistoryAdd(QStringLiteral("stopped on fault"));
        if (Prefs.StopOnKvxFault) {
            SetLoggingMode(false);
            NewShowMessage(MsgLowLoopVoltage);
            CreepingDiagState = cdsLoopFault;
            emit StateChanged();
            return;
        }
    }
    FCalc.StoreSample(s, e, p.NormalVoltage, p.RecvVoltage);
    if (st == cdsResultsValid) {
        // Once results are valid, element 1 on side 1 and the last element on side 2 refresh the
        // connector values before their resistance is computed.
        if (e == 1 && s == 1) FCalc.SetConnectorValues(true);
        else if (e == FLog.ElementCount && s == 2) FCalc.SetConnectorValues(false);
        if (!(s == 1 && e == 254)) FCalc.CalculateResistance(s, e);
    }
    // A low voltage is noted when an element and side enter the low state, not for every sample.
    const size_t lowIdx = size_t(e * 2 + (s - 1));
    if (p.RecvVoltage < dVMinVoltage) {
        if (!FLowState.test(lowIdx)) {
            FLowState.set(lowIdx);
            HistoryAdd(e, QStringLiteral("voltage too low  ") + QString::number(double(p.RecvVoltage), 'f', 2));
        }
    } else {
        FLowState.reset(lowIdx);
    }
    if (st != cdsResultsValid) {
        FCalc.CalculateElementCount();
        const int n = FElementCount;
        if (st == cdsLoopRunning && n >= 1) {
            // Progress runs at 1/1.2 of the logged count, for example 30 logged gives 25, and
            // reaches the maximum when results become valid.
            if (FLog.ElementCount > 0) SetProgress(FProgressVisible, FProgressMax, int(std::lround(FLog.ElementCount / 1.2)));
            else SetProgress(true, n, 1);
            // Once every detected element is logged, results become valid and every resistance is
            // computed once, for both connectors and sides.
            if (FLog.ElementCount == n) {
                CreepingDiagState = cdsResultsValid;
                FCalc.SetConnectorValues(true);
                FCalc.SetConnectorValues(false);
                for (int side = 1; side <= 2; ++side)
                    for (int el = 0; el < FLog.ElementCount; ++el) FCalc.CalculateResistance(side, el);
                NewShowMessage(MsgTestRunning);
                TimerStart(SupervisionTimer, Limit(2000));
                dtStartTime = QDateTime::currentDateTime();
                SetProgress(FProgressVisible, FProgressMax, FProgressMax);
                FResetEnabled = true;
                TimerStart(DisplayUpdateTimer, 200);
                emit StateChanged();
            }
        }
    }
    emit ResultsChanged();
}

void TCreepingOpenEngine::CheckBusLineResistance() {
    // With evaluation switched off, no results are checked.
    if (!FEvaluate) return;
    if (CreepingDiagState != cdsLoopRunning && CreepingDiagState != cdsResultsValid) return;
    FWarning = FList.Check(FCalc, Prefs.MaxResistance, Prefs.Diameter);
    // With no warning, "loop ok" replaces the running message once it is shown; otherwise group 3
    // is hidden.
    if (FWarning == 0) {
        if (FShown[size_t(MsgTestRunning)]) NewShowMessage(MsgLoopOk);
        else HideMessages(3);
    } else {
        NewShowMessage(FWarning == 1 ? MsgWarning1 : MsgWarning2);
    }
    // The progress bar is hidden once the test-running message is shown.
    if (FShown[size_t(MsgTestRunning)] && FProgressVisible) SetProgress(false, FProgressMax, FProgressPos);
    emit ResultsChanged();
}

void TCreepingOpenEngine::UpdateDisplays() {
    CheckBusLineResistance();
    emit ResultsChanged();
}

void TCreepingOpenEngine::Reset() {
    // Only with valid results: the max/min values and the resistance rows are cleared, so rows
    // come back only for segments above the threshold from then on.
    if (CreepingDiagState != cdsResultsValid) return;
    FCalc.ResetMaxMin();
    FList.Clear();
    emit ResultsChanged();
}

void TCreepingOpenEngine::ClearAll() {
    MainBusType = kbtInvalid;
    ElementBusTypes = 0;
    FElements.clear();
    SetElementCount(0);
    FLog.Clear();
    FList.Clear();
    FHistory.clear();
    FLowState.reset();
    FWarning = 0;
    // With −1, the first packet's side counts as a change and arms loop supervision.
    iOldLoopSide = -1;
    HideMessages(0);
    SetProgress(false, 0, 0);
    emit ElementsChanged();
    emit HistoryChanged();
    emit ResultsChanged();
}

void TCreepingOpenEngine::SetElementCount(int n) {
    FElementCount = n;
    emit ElementsChanged();
}

void TCreepingOpenEngine::HistoryAdd(int element, const QString& comment) {
    THistoryRow row;
    row.Time = HistoryTimeText(QDateTime::currentDateTime());
    // An element below 0 leaves the element column empty. A row with neither element nor comment
    // is skipped, and at cHistoryMax rows the oldest is dropped.
    row.Element = element >= 0 ? Nr3(element) : QString();
    row.Comment = comment.trimmed();
    if (row.Element.trimmed().isEmpty() && row.Comment.isEmpty()) return;
    if (FHistory.size() >= cHistoryMax) FHistory.removeFirst();
    FHistory << row;
    emit HistoryChanged();
}

void TCreepingOpenEngine::HistoryAdd(const QString& comment) { HistoryAdd(-1, comment); }
