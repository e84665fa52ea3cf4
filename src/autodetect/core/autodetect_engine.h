#pragma once
// The autodetection engine: the element table and the state of a run, and the thin layer through
// which every step talks to the module — the command record with its delay, the one-slot send queue,
// the bus telegrams, the line and AUX switches, single step mode, the current limit, analog values and
// the decoding of the element answers. Headless (QtCore): the window, the script sequencer and the
// calibration window call it; it runs without a screen.
//
// The element search, the switch sequence and the run control continue through three hooks
// (ModuleSwitchControl, InitNextElement, DoAutodetectState) that those parts fill. Waits are
// continuations: nothing here runs a nested event loop.

#include "autodetect_types.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <memory>

class TAnalogMailbox;
class TCOM;
class TDebugValues;
class TDriverPacketService;
class TKVXTexts;

// The options of a run ("&Options" of the window); the window copies its check items here at Start.
struct TAutodetectOptions {
    bool Classic = true;               // "Classic"
    bool NeoClassic = true;            // "Neo Classic"
    bool TTap = false;                 // "T-TAP" (rotary and binary switch addressing)
    bool SearchLoop = true;            // "Search for Loop (else only stub 1)"
    bool TTapFreeAddressesOnly = false; // "T-Tap Search free Addresses only"
    bool SearchInvalidAddress = true;  // "Manual Addressing: Search invalid address"
    bool SerialNo = true;              // "Serial Number"
    bool GroundFault = true;           // "Check Ground Fault"
    bool CreepingShort = true;         // "Creeping Short"
    bool Differentiate9Kx = false;     // "Differentiate 9Kx Sensor Series"
    bool EarlyAuxOn = false;           // "Element QM700 early AUX on"
};

// A node of the result tree (headless; the window shows it).
struct TAutodetectNode {
    int Parent = -1;
    QString Text;
    int Address = -1;
    QList<int> Children;
};

class TAutodetectEngine : public QObject {
    Q_OBJECT
public:
    TAutodetectEngine(TCOM& hub, const TKVXTexts* texts, TDriverPacketService* driverPackets, TAnalogMailbox* mailbox,
                      TDebugValues* debug, QObject* parent = nullptr);
    ~TAutodetectEngine() override;

    // ---- Activity and pacing ----
    // The receivers act only while the engine is active (window shown, or a headless caller).
    void SetActive(bool active);
    bool Active() const { return FActive; }
    // Multiplies every pacing delay and timer (1.0 in the product).
    void SetTimeScale(double scale) { FTimeScale = scale > 0 ? scale : 1.0; }
    double TimeScale() const { return FTimeScale; }
    // Multiplies the time limits (the analog value's 2 s); kept at 1.0 unless a test sets it.
    void SetTimeLimitFactor(double f) { FTimeLimitFactor = f > 0 ? f : 1.0; }
    static constexpr int cAnalogTimeLimitMs = 2000;

    // ---- Data model ----
    std::array<TElement, 256> DetectedElements;
    std::array<TElementConfig, 256> ElementsConfiguration;
    // Search position
    bool bTopologyDetect = true;
    TAutodetectMode AutodetectMode = amStopped;
    TAutodetectState AutodetectState = asStopped;
    TStubs ActStub = NoStub;
    int32_t iActAddress = 0;
    int32_t iBranchElement = 0;
    int32_t iPreviousNe = 0;
    TModuleSwitchState ModuleSwitchState = lsReady;
    int32_t iLoopEndElement1 = 0, iLoopEndElement2 = 0;
    int32_t iElementCount = 0, iElementCountConn2 = 0, iTotalCount = 0;
    double dTotalCurrent = 0;
    int ActNode = -1;
    bool bFirstElementInNode = false;
    // Sending
    TSendDelayCommand SendCommand;
    int32_t iExecuteDelay = 0;
    bool bNeTypeTimeout = false;
    // Limits and run data
    int32_t iMaxAutodetectElements = cMaxAutodetectKvxiElements;
    int32_t iActL2SetupNeType = 0;
    bool bL2AutodetectStarted = false;
    QString InitialDir;
    QDateTime TimeStarted, TimeFinished;
    TAutodetectionErrors AutodetectionErrors = 0;
    TWorkingMode WorkingMode = wmAutoDetection;
    int32_t iReInitToAddress = 0;
    bool bDelKVXShortCircuit = false;
    bool bReInitToAddressDone = false;
    TAutodetectMode LastAutodetectMode = amStopped;
    int32_t iLastReInitAddress = 0;
    int SaveActNodeForReInit = -1;
    int32_t iLastSignalingPosition = 0;
    int AuthorityLevel = 0;
    // Double address
    bool bDoubleAdr = false, bDoubleAdrHandled = false;
    TStubs bDoubleAdrStub = NoStub;
    int32_t iDoubleLastAdr = 0, iDoubleAdrPos = 0;
    // Too many elements
    bool bTooManyElemOnClassicBus = false, bTooManyElemOnNeoClassicBus = false;
    // Currents and ZEL findings
    double dCurrAfterFETOnSum = 0;
    bool bPossibleZelAUXErr = false, bZelBeginnOfBusErr = false, bZelKVXAfterZELShortDone = false;
    bool bPossibleZelAUXErrTreated = false, bLoopFound = false;
    // Ground fault and creeping short
    int32_t iGroundFaultRecCounter = 0;
    bool bGroudFaultEndTest = false, bZELCheckSecondSide = false;
    bool bCreepingShortStub1BeforeDone = false, bCreepingShortStub1AfterDone = false;
    bool bCreepingShortStub2BeforeDone = false, bCreepingShortStub2AfterDone = false;
    bool bCreepingShortZELBeforeDone = false, bCreepingShortZELAfterDone = false;
    bool bPreAUX12Check = false;
    uint32_t dwStart = 0;
    // Debug copies
    TSendDelayCommand aDbgSendData;
    uint16_t byDbgReceiveType = 0;
    uint16_t byDbgReceiveData = 0;
    bool bStopped = false;

    // Clears the element table: no element, no child, {zelNotFound}.
    void ClearElements();
    void ClearElement(int index);

    // ---- Transport ----
    // False when the datagram could not go out (no link, a refused AUX switch); a command held in the
    // slot or for test stepping counts as sent.
    bool SendCommandAndSetDelay(const TSendDelayCommand& aCommand);
    void SendStubFetCommand(TStubs aStub, bool aFet);
    void SendStubFetCommand(TStubs aStub, bool aSwitchPreB, bool aSwitchMainB, bool aSwitchPreA, bool aSwitchMainA, int aDelay);
    bool SendStubFetCommand(TStubs aStub, bool aSwitchPre1B, bool aSwitchMain1B, bool aSwitchPre1A, bool aSwitchMain1A,
                            bool aSwitchPre2B, bool aSwitchMain2B, bool aSwitchPre2A, bool aSwitchMain2A, int aDelay);
    void SendAuxFetCommand(TStubs aStub, bool aSwitch, int aDelay);
    bool SendAuxFetCommand(TStubs aStub, bool aSwitch1B, bool aSwitch1A, bool aSwitch2B, bool aSwitch2A, int aDelay);
    bool SetModuleSingleStepMode(bool aSingleStep);
    void SendKvxCommand(int aAddress, bool aExecute, int aDelay);
    void SendKvxCommand(int aAddress, uint8_t aData0, bool aExecute, int aDelay);
    void SendKvxCommand(int aAddress, uint8_t aData0, uint8_t aData1, bool aExecute, int aDelay);
    void SendKvxCommand(int aAddress, uint8_t aData0, uint8_t aData1, uint8_t aData2, bool aExecute, int aDelay);
    void SendNeFetCommand(int aAddress, bool aFet);
    void SetMaxCurrent(uint8_t art);
    // One analog value, handed to the continuation. Without an answer within the time limit the
    // request is repeated once; then the run stops with a log line and "KVX module fault".
    void GetAnalogValue(int Channel, std::function<void(float)> then);
    void GetAuxDCFromInterface(int iAux);
    bool SendDelayRunning() const { return FSendDelay.isActive(); }
    int SendDelayInterval() const { return FSendDelay.interval(); }

    // ---- Test stepping ("only for Testing": "Next Step" / "Continue all") ----
    void SetTestStepping(bool on);
    bool TestStepping() const { return FTestStepping; }
    bool SteppingWaits() const { return !FHeld.empty(); }
    void NextStep();
    void ContinueAll();

    // ---- Receivers ----
    void RecvNEAnswer(const TDebugDatagram& dg);
    void RecvDriverPackets(const TDebugDatagram& dg);
    void RecvHwTstRequest(const TDebugDatagram& dg);
    void RecvAux1Value(const TDebugDatagram& dg);
    void RecvAux2Value(const TDebugDatagram& dg);
    float Aux1Value() const { return FAux[0]; }
    float Aux2Value() const { return FAux[1]; }

    // ---- Element search ----
    TAutodetectOptions Options;
    // The rotary switch code of a device address: each decimal digit by NumberToRotarySwitch;
    // lo = units + 16 x tens, hi = hundreds and 3.
    static int NumberToRotarySwitch(int aDigit);
    static TRotarySwitch AddressToRotarySwitch(int aAddress);
    // One initialisation command to aAddress in the given mode; false (nothing sent) outside the
    // mode's address range or for amMixed. Records the mode used in the entry's AddressType.
    bool InitializeNE(int aAddress, bool aFet, TAutodetectMode aMode);
    // The next addressing mode in the order classic, rotary, binary, neo-classic, by the options.
    bool SetNextBusType();
    void InitNextElement(bool aTopologyDetect, int aRecvStatus);
    void DoAutodetectState(int aAddress, int aCommand, int aRecvStatus, int aAnswer);
    void FinishElement(int aRecvStatus);
    bool SetNextValidNeAddress();
    bool SetNextFreeNeAddress();
    bool SetNextReInitAddress();
    bool NextNotInitSibling();
    bool CheckInvalidAddresses();
    void SwitchOnNodeFets(int aAddress);
    void TryNextConnector(TModuleSwitchState aSwitchState);
    void StartStub2();
    void LoopFound();
    void Finished();
    void FinishIt();
    // The element type time limit (cNeTypeTimeoutHigh, then cNeTypeTimeoutLow at low baud rate).
    bool CheckNeTypeTimeout();
    void TimeoutReset();
    void TimeoutRestart(int aTimeoutMs);
    bool TypeTimeoutRunning() const { return FNeTypeTimeout.isActive(); }
    // A found element (aAddress > 0) or one of the special nodes: -1 stub 1, -2 stub 2, -3 classic
    // loop end, -4 T-tap loop end, -5 double address. False for a double address and while stopped.
    bool AddNewElement(int aAddress);
    TNETopologyType NETopologyType(int aAddress);
    // The element's node text: loop address, mode, type name, serial number, address range note.
    QString ElementNodeText(int aAddress) const;
    void UpdateNodeText(int aAddress);
    void SelectNode(int node);
    int SelectedNode() const { return FSelectedNode; }
    // Zero readings of the chip current in a row before it counts as an error.
    static constexpr int cMaxZeroCurrentReadings = 3;

    // ---- Hooks of the switch sequence, the line checks and the run control ----
    void ModuleSwitchControl(TModuleSwitchState aSwitchState);
    void StartMeasurement(TAnalogValuesTimerMode aMode);
    void AddShortCircuit(int aAddress);
    // ---- Run control ----
    // Start: a new autodetection (the window's Start, a headless caller).
    void Start();
    void AutodetectionStart();
    void ClearDetectedElements();
    void StartNePoll();
    void StopIt(bool bByUser = false);
    bool Running() const { return !bStopped && AutodetectState != asStopped; }
    bool AutomaticStartPending() const { return FAutomaticStartTimer.isActive(); }
    bool AUX1PowerAllowed() const;
    bool AUX2PowerAllowed() const;
    void ShowActCurrentAndVoltage(float siVolt, float siMA);
    // Whether the module reads the AUX to earth channels (38, 9): KVX-L and KVXiHub; unset: yes.
    std::function<bool()> HasGroundChannels;
    std::function<void(TModuleSwitchState)> OnModuleSwitchControl;
    // When set, these take the step instead of the search (a caller that drives single steps itself).
    std::function<void(bool, int)> OnInitNextElement;
    std::function<void(int, int, int, int)> OnDoAutodetectState;
    std::function<void(TAnalogValuesTimerMode)> OnStartMeasurement;
    std::function<void(int)> OnAddShortCircuit;
    std::function<void()> OnAutodetectionStart;
    std::function<void()> OnStartNePoll;
    std::function<void()> OnFinishIt;
    TAnalogValuesTimerMode AnalogValuesTimerMode = avNone;
    std::function<void(const TDebugDatagram&)> OnDriverPacket;
    std::function<void(const TDebugDatagram&)> OnHwTstRequest;
    std::function<void()> OnStopIt;
    // The main window's "12 V AUX" (28 V AUX mode when it is unchecked).
    std::function<bool()> Aux12VChecked;
    // Whether the debug value window shows with "enable Debug".
    std::function<bool()> DebugVisible;

    // ---- Log, status, messages ----
    void AddLog(int aAddress, const QString& aLogString, const QString& aParam1 = {}, const QString& aParam2 = {});
    const QStringList& LogLines() const { return FLog; }
    void ClearLog() { FLog.clear(); }
    QString StatusPanel(int i) const { return i >= 0 && i < 5 ? FPanels[size_t(i)] : QString(); }
    void SetStatusPanel(int i, const QString& text);
    void ShowMessage(TAutodetectMessage m);
    void HideMessages();
    int ShownMessage() const { return FMessage; }

    // ---- Helpers ----
    QString GetLoopAddressStr(int aAddress) const;
    int GetDeviceAddressSetting(int aAddress) const;
    static QString AutoDetectModeStr(TAutodetectMode mode);
    bool ReInit() const;

    // ---- Result tree ----
    int AddNode(int parent, const QString& text, int address = -1);
    void SetNodeText(int node, const QString& text);
    void ClearTree();
    const QList<TAutodetectNode>& Nodes() const { return FNodes; }

    // ---- Debug reporting ----
    void ActualizeDebug(const QString& sFunction);
    void SetDebugValue(int iValueMode);
    void InitDebug();
    // Names the debug value window's rows after the values reported (the window does it when shown).
    void SetDebugRowNames();
    static QStringList DebugValueNames();

signals:
    void LogAdded(const QString& line);
    void StatusPanelChanged(int panel, const QString& text);
    void MessageChanged(int message); // -1: hidden
    void SteppingWaitChanged(bool waiting);
    void ProgressStep();
    void ProgressPosition(int position);
    void NodeAdded(int node);
    void NodeTextChanged(int node);
    void NodeSelected(int node);
    void TreeExpanded();
    void TreeCleared();
    void GaugesChanged(double volt, double milliampere);
    void RunningChanged(bool running);
    void Aux1ValueReceived(float value);
    void Aux2ValueReceived(float value);

private:
    int Scaled(int ms) const;
    bool Transmit(const TSendDelayCommand& cmd);
    void OnSendDelayTimer();
    void AnalogAttempt(int channel, int attempt, std::function<void(float)> then);
    void Register();

    TCOM& FHub;
    const TKVXTexts* FTexts;
    TDriverPacketService* FDriverPackets;
    TAnalogMailbox* FMailbox;
    TDebugValues* FDebug;
    bool FActive = false;
    double FTimeScale = 1.0;
    double FTimeLimitFactor = 1.0;
    QTimer FSendDelay;
    bool FTestStepping = false;
    bool FContinueAll = true;
    std::deque<TSendDelayCommand> FHeld;
    QStringList FLog;
    std::array<QString, 5> FPanels;
    int FMessage = -1;
    std::array<float, 2> FAux = {0, 0};
    QList<TAutodetectNode> FNodes;
    int FSelectedNode = -1;
    QTimer FAnalogTimer, FGroundFaultWait, FAutomaticStartTimer;
    int FAnalogInterval = 5;
    QElapsedTimer FGroundFaultStart;
    TAutomaticStartTimerValues FAutomaticStart = astNone;
    void SendHwTest(uint8_t aTest, uint8_t aData = 0);
    void AuxOnAllowed(TModuleSwitchState aNext);
    void LoopSwitch7();
    void StartAnalogTimer(TAnalogValuesTimerMode aMode, int aInterval);
    void ReadChannels(QList<int> channels, std::function<void(const QMap<int, float>&)> then, QMap<int, float> got = {});
    void Measure4WireShort(std::function<void()> then);
    void AfterAuxLineCheck(const std::function<void()>& then);
    void OnAnalogTimer();
    void ZelAuxShortMeasured(int act, const QMap<int, float>& v);
    void GroundFaultAnswer(int aValue);
    void OnGroundFaultWait();
    void OnAutomaticStart();
    QTimer FNeTypeTimeout;
    int FZeroCurrentReadings = 0;
    QSet<int> FFetOnFailed; // elements whose line switch did not answer in this run
    void SendToActual(uint8_t aCommand, bool aExecute = false, int aDelay = cNoDelay);
    void SendToActual(uint8_t aCommand, uint8_t aData, bool aExecute, int aDelay);
    bool IsSerialType(int aNeType) const;
    bool TypeNameIs(int aNeType, const QString& name) const;
    void ShortAnswer();
    std::shared_ptr<TAutodetectEngine*> FAlive;
};
