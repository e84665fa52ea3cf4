/*
 * Holds data and constants only; the one function body here is the bit helper ZelSet. The state
 * enumerations number their values from 0 without gaps, and the name functions declared at the end
 * take such a value and return a QString. Two types are bit sets rather than single values:
 * TPossibleZELProblems, built with ZelSet, and TAutodetectionErrors, with one bit per
 * TAutodetectionError. The anonymous text enums are indices into the lists returned by
 * TAutodetectTexts, and TAutodetectMessage numbers the status messages that AutodetectMessageName
 * and AutodetectMessageLines describe.
 */
#pragma once
// The autodetection's data model: the element table, the per-type configuration, the command record
// of the send queue, the enumerations and constants of the element search, the switch sequence and
// the signalling, and the built-in texts with their index constants.

#include "frame.h"
#include "text_helpers.h" // the bus command codes cNE... and the answer status bits

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// Each kind of run has two values here, the running one and its Done value one above it, plus
// wmSignaling.
enum TWorkingMode : uint8_t {
    wmAutoDetection = 0,
    wmAutoDetectionDone = 1,
    wmReInitialization = 2,
    wmReInitializationDone = 3,
    wmSignaling = 4,
};

enum TAutodetectMode : uint8_t { amStopped = 0, amClassic = 1, amRotarySwitch = 2, amBinarySwitch = 3, amNeoClassic = 4, amMixed = 5 };

enum TNETopologyType : uint8_t { ttNone = 0, ttClassic = 1, ttBranch = 2, ttInBranch = 3, ttTTap = 4, ttTTapSwitch = 5 };

enum TStubs : uint8_t { NoStub = 0, Stub1 = 1, Stub2 = 2, AllStubs = 3 };

enum TChipCurrentState : uint8_t { ccsOff = 0, ccsFull = 1, ccsTypeSpecific = 2 };

enum TShortType : uint8_t {
    stNoShort = 0,
    stKVXab = 1,
    stKVXaERT1 = 2,
    stKVXbERT1 = 3,
    stKVXaERT2 = 4,
    stKVXbERT2 = 5,
    stAUX1PlusMinus = 6,
    stAUX2PlusMinus = 7,
};

enum TAutomaticStartTimerValues : uint8_t { astNone = 0, astReInit = 1 };

enum TSignalingState : uint8_t { signOff = 0, signNormal = 1, signPause = 2, signRemote = 3 };

enum TElementStatus : uint8_t { esInitialized = 0, esDoubleAddress = 1, esError = 2 };

enum TDebugValueMode : uint8_t {
    ModuleSwitchStateDbg = 0,
    AutodetectModeDbg = 1,
    AutodetectStateDbg = 2,
    WorkingModeDbg = 3,
    ActAddressDbg = 4,
    AutodetectionErrorsDbg = 5,
    ElementDBG = 6,
    ShortDbg = 7,
    DTypeDbg = 8,
    SendDataDbg = 9,
    ReceiveDataDbg = 10,
};
// Must equal the number of TDebugValueMode values (0 to 10); change both together.
constexpr int cDebugValueCount = 11;

// The values count up from asStopped = 0 without gaps, so the closing note gives the last value's
// number. Inserting a state shifts every later number.
enum TAutodetectState : uint8_t {
    asStopped = 0,
    asStart,
    asModuleCreepingCheckOff,
    asInit,
    asFetOn,
    asFetOn1,
    asFetOff,
    asZelFet1On,
    asZelFet2On,
    asZelFet1Off,
    asNeTypeGet,
    asSendReset,
    asCurrentFullNeTypeRequest,
    asCurrentFullNeTypeReceive,
    asFinishElement,
    asSetPanelVersion,
    asCurrentGet,
    asSubTypeGet,
    asDummyFapSetup1,
    asDummyFapSetup2,
    asDummyFapSetup3,
    asSubType2Get,
    asTestLoop,
    asAllNeFetsOff,
    asSearchLoopEnd,
    asGetAPLVersion,
    asGetSerialNoLow,
    asGetSerialNoMid,
    asGetSerialNoHigh,
    asReInitDisplayElement,
    asExecuteCmdGroup,
    asCheckZELCreepingShortBeforeChildBefore,
    asCheckZELCreepingShortBeforeChildAfter,
    asCheckZELCreepingShortBeforeChildAfterDone, // 33
};

// Consecutive from lsReady = 0; the note on the last value gives its number, 34.
enum TModuleSwitchState : uint8_t {
    lsReady = 0,
    lsStart,
    lsStubsOff,
    lsStubSwitch1On,
    lsStubSwitch1OnStep2,
    lsLoopSwitch1,
    lsLoopSwitch2,
    lsLoopSwitch3,
    lsLoopSwitch4,
    lsLoopSwitch5,
    lsLoopSwitch6,
    lsLoopSwitch7,
    lsStubSwitch1Off,
    lsStubSwitch2On,
    lsStub2OnFinish,
    lsAuxOn,
    lsEarlyAuxOn,
    lsAUXCheck1,
    lsAUXCheck1Step2,
    lsAUXCheck_SCPlusMinus1,
    lsAUXCheck_SCPlusMinus2,
    lsAUXCheck2,
    lsAUXCheck3,
    lsAUXCheck4,
    lsAUXCheck4Step2,
    lsAUXCheck5,
    lsAUXCheck6,
    lsGroundFaultCheck,
    lsLowVoltageCheck,
    lsStub1CurrentCheckBefore,
    lsStub1CurrentCheckBeforeDone,
    lsStub1CurrentCheckAfter,
    lsStub2CurrentCheckBefore,
    lsStub2CurrentCheckBeforeDone,
    lsStub2CurrentCheckAfter, // 34
};

// Consecutive from avNone = 0 to avLowVoltage = 13.
enum TAnalogValuesTimerMode : uint8_t {
    avNone = 0,
    av4WireShort,
    avCreepingShort,
    avCreepingShortDone,
    avCreepingShortStub1Before,
    avCreepingShortStub1After,
    avCreepingShortStub2Before,
    avCreepingShortStub2After,
    avCreepingShortZELBeforeChildBefore,
    avCreepingShortZELBeforeChildAfter,
    avAUXCheck1Wait,
    avAUXCheck2Wait,
    avZELKVXbAuxShort,
    avLowVoltage, // 13
};

// Findings about ZEL branch elements, one bit each in a byte.
enum TPossibleZELProblem : uint8_t {
    zelNotFound = 0,
    zelFound = 1,
    zelKVXAfterZEL = 2,
    zelKVXBeforeZEL = 3,
    zelKVXBeforeChild = 4,
    zelShortAfterChild = 5,
    zelTreated = 6,
};
using TPossibleZELProblems = uint8_t;
// Turns a finding into its one-bit mask, for example ZelSet(zelKVXBeforeZEL) = 1 << 3 = 8.
// zelNotFound is bit 0, so ZelSet(zelNotFound) is 1, not 0: "not found" is a set bit, not an empty
// set, and TElement starts with that bit set.
constexpr TPossibleZELProblems ZelSet(TPossibleZELProblem p) { return TPossibleZELProblems(1u << p); }

// The run's error set, one bit each.
enum TAutodetectionError : uint8_t {
    aeShortCircuit = 0,
    aeUnidentifiedElements = 1,
    aeNoSuitablePanels = 2,
    aeAUXShortCircuit = 3,
    aeGroundFault = 4,
    aeCreepingShort = 5,
    aeTooManyNeoClassicElem = 6,
    aeTooManyClassicElem = 7,
    aeMaxCurrent = 8,
    aeAddressRangeFault = 9,
    aeDuplicateAddress = 10,
};
using TAutodetectionErrors = uint16_t;
// Must equal the number of TAutodetectionError values (0 to 10).
constexpr int cAutodetectionErrorCount = 11;

// A rotary switch code: the 16-bit value and its two bytes.
union TRotarySwitch {
    uint16_t Value;
    struct {
        uint8_t lo;
        uint8_t hi;
    };
};

// Constants.
constexpr int cMaxAutodetectClassicElements = 127;
// 254 is the count of addresses 1 to 254, which lie between the two stub entries 0 and 255.
constexpr int cMaxAutodetectKvxiElements = 254;
constexpr int cLastKvxElementNr = 255;
constexpr int cStub1ElementNr = 0;
constexpr int cStub2ElementNr = 255;
constexpr int cNoDelay = 0;
constexpr int cFetOnDelay = 100;
constexpr int cFetOffDelay = 2000;
constexpr int cLoopSwitchDelay = 100;
constexpr int cBranchFetOffDelay = 100;
constexpr int cGetNeTypeDelay = 200;
constexpr int cNeTypeTimeoutHigh = 5000;
constexpr int cNeTypeTimeoutLow = 1000;
constexpr int cAuxOffDelay = 200;
constexpr int cAuxOnDelay = 200;
constexpr int cGroundFaultDelay = 500;
constexpr int cMaxAUXAtStubEndVoltageOK = 5;       // V
constexpr int cMaxCurrCreepingShort = 5;           // mA
constexpr int cMinAUXAfterElementVoltageShort = 10; // V
constexpr int cMaxCommandCount = 6;
constexpr int SigTimeOn = 300;
constexpr int SigTimeOff = 20;
constexpr int cMaxLogLines = 200;
// Used as the current gauge's full scale in the window; 300 mA matches cAutodetectCurrentLimit of
// 0.3 A.
constexpr double cMaxBusCurrentMA = 300.0;
constexpr int maxManualAddress = 299;
// Equal to cStub2ElementNr, while maxManualAddress goes up to 299, so a manual address can lie
// above the range of the element table.
constexpr int FirstInvalidAddress = 255;
// The current limit the autodetection sets (A).
constexpr float cAutodetectCurrentLimit = 0.3f;

// One entry of the element table (index = bus address; 0 and 255 the stub starts).
struct TElement {
    bool bReady = false;
    uint8_t byNeType = 0;
    uint8_t byFullCurrNeType = 0;
    uint8_t byKvxChipCurrentValue = 0;
    uint8_t bySubType = 0;
    uint8_t bySubType2 = 255;
    TStubs Connectors = NoStub;
    // These hold element numbers, so they index the same table; uint8_t covers exactly 0 to 255.
    uint8_t byPreviousNe = 0;
    uint8_t byChild = 0;
    bool bDoubleAddress = false;
    bool bApplError = false;
    TShortType Short = stNoShort;
    TShortType ShortBranch = stNoShort;
    bool bShortDrawed = false;
    bool bFetOn = false;
    bool bInBranch = false;
    bool bBranchFet1 = false;
    bool bBranchFet2 = false;
    int Node = -1; // node id in the result tree; -1 = not detected
    TAutodetectMode FoundAdrType = amStopped;
    TAutodetectMode AddressType = amStopped;
    int32_t ManualAddress = 0;
    TChipCurrentState ChipCurrentState = ccsOff;
    bool bPanelVersionState = false;
    bool bBaudrateLow = false;
    uint8_t byAPLVersion = 0;
    int32_t iSerialNo = 0;
    int32_t iDetectingOrder = 0;
    bool bReInitialized = false;
    bool bDoSignaling = false;
    TSignalingState mSignaling = signOff;
    float siERTStub1 = 0, siERTGround1 = 0, siERTStub2 = 0, siERTGround2 = 0;
    double dBiasCurrent = 0;
    double dCurrBeforeFETOn = 0, dCurrAfterFETOn = 0;
    double dBranchCurrBeforeFETOn = 0, dBranchCurrAfterFETOn = 0;
    double dActualCurrent = 0;
    // A bit set built with ZelSet, so several findings can be held at once by or-ing their masks.
    TPossibleZELProblems PossibleZELProblem = ZelSet(zelNotFound);
    int32_t iAdrZelBoxShort = 0;
};

struct TElementConfig {
    uint8_t byKvxChipCurrentValue = 0;
    bool bStandardDetector = false;
};

// The send queue's command: a datagram, whether the element executes it later, and the pacing delay.
struct TSendDelayCommand {
    bool bExecute = false;
    int iDelay = 0;
    TDebugDatagram Packet{};
};

// ---- Built-in texts ----
// Status bar words and panels.
enum : int { csbNeAddr = 0, csbRotary, csbBinary, csbKVXi, csbClassic, csbCount, csbPoll, csbComAddress };
enum : int { spActAddress = 0, spComAddress, spNECount, spStatusText, spActCurrText };
// Log texts.
enum : int {
    clmConnector = 0,
    clmTooMuchErrors,
    clmNeTypeTimeout,
    clmDoubleAddress,
    clmErrorGetNeType,
    clmErrorSetCurrent,
    clmErrorGetCurrent,
    clmErrorFetOn,
    clmErrorNoInitButPollAnswer,
    clmErrorPoll,
    clmShortCircuit,
    clmGetAPLVersion,
    clmGetSerialLow,
    clmGetSerialMid,
    clmGetSerialHigh,
    clmShortCircuitKVXab,
};
// Result texts.
enum : int {
    crClassic = 0,
    crKVXi = 1,
    crMixed = 2,
    crTTap = 3,
    crBusTypes = 8,
    crLoop = 0,
    crClassicLoop = 0,
    crKVXiLoop = 1,
    crMixedLoop = 2,
    crTTapLoop = 3,
    crStubs = 4,
    crClassicStubs = 4,
    crKVXiStubs = 5,
    crMixedStubs = 6,
    crTTapStubs = 7,
    crStub1 = 8,
    crStub2 = 9,
    crSplitter = 10,
    crUnIdentified = 11,
    crUnknownElement = 12,
    crElement = 13,
};
// Panel restriction texts.
enum : int { cTooMuchKvxCurrent = 0, cTooMuchLineLength, cTooManyKvxElements, cIncompatibleKvxBus, cIncompatibleElements };
// Result file texts.
enum : int { sfmHeader = 0, sfmTimeSaved, sfmTimeFinished, sfmDuration, sfmNeHeader, sfmNoElementsFound, sfmAUXVoltage, sfmNeHeaderSimple };
// Error lines.
enum : int {
    msgErrorHeader1 = 0,
    msgErrorHeader2,
    msgNoSuitablePanels,
    msgShortCircuit,
    msgUnidentifiedElements,
    msgMaxCurrent,
    msgAuxShortCircuit,
    msgNotMoreThan255,
    msgNotMoreThan127,
    msgAddressRangeFault,
    msgGroundFault,
    msgCreepingShort,
    msgDuplicateAddress,
};

// The texts of the lists above, in index order.
struct TAutodetectTexts {
    static const QStringList& StatusBar();        // CStatusBar
    static const QStringList& StatusPanels();     // initial panel texts
    static const QStringList& LogMessages();      // CLogMessages
    static const QStringList& ResultMessages();   // cResultMessages
    static const QStringList& PanelRestrictions(); // cPanelRestrictions
    static const QStringList& SaveFileMessages(); // CSaveFileMessages
    static const QStringList& ErrorLines();       // MsgErrors
};

// The status messages shown one at a time in the status group.
enum TAutodetectMessage : uint8_t {
    MsgAutodetectionStarted = 0,
    MsgAutodetectionFinished,
    MsgAutodetectionStopped,
    MsgDownloadCurrentValues,
    MsgFinishedWithErrors,
    MsgModuleFault,
    MsgTestStopped,
    MsgReInitStarted,
    MsgReInitFinished,
    MsgReInitStopped,
    MsgReInitDownloadCurrentValues,
    MsgReInitAfterShortCut,
    MsgNoElementsFound,
    MsgTooManyClassicElem,
    MsgTooManyNeoClassicElem,
    MsgElemDoubleAdr,
    MsgMaxCurReached,
    MsgKVXVoltStub1Below15V,
    MsgKVXVoltStub2Below15V,
    MsgGroundFault,
    MsgCreepingShort,
    MsgCheckingGroundFault,
    MsgCount,
};
// The object name and the lines of a status message.
QString AutodetectMessageName(TAutodetectMessage m);
QStringList AutodetectMessageLines(TAutodetectMessage m);

// Names of the enumerators for the debug values.
QString WorkingModeName(TWorkingMode v);
QString AutodetectModeName(TAutodetectMode v);
QString AutodetectStateName(TAutodetectState v);
QString ModuleSwitchStateName(TModuleSwitchState v);
QString ShortTypeName(TShortType v);
QString AutodetectionErrorsText(TAutodetectionErrors set); // member names, each followed by a blank
