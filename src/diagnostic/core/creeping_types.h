#pragma once
// The creeping-open diagnostic's enumerations, element type sets, status messages, address texts and
// number texts, shared by the engine, the window and the command line.

#include <QString>
#include <QStringList>
#include <cstdint>

enum TCreepingDiagState : uint8_t {
    cdsStopped = 0,
    cdsFileMode,
    cdsStart,
    cdsSendSingleStepOn,
    cdsSendModuleCreepingCheckOff,
    cdsLLMeasureStep1,
    cdsLLMeasureStep2,
    cdsLLMeasureStep3,
    cdsLLMeasureStep4,
    cdsLLMeasureStep5,
    cdsLLMeasureStep6,
    cdsLLMeasureStep7,
    cdsSetMaxCurrent,
    cdsStartAutoDetect,
    cdsSendSingleStepOff,
    cdsSendKvxLogOff,
    cdsSendCreepingTestOff,
    cdsSendOpMode,
    cdsSendConfigData,
    cdsSendCreepingTestOn,
    cdsStartet,
    cdsLoopRunning,
    cdsResultsValid,
    cdsLoopFault, // 23
};

enum TAutoDetectStatus : uint8_t {
    adsDone = 0,
    adsDisconnectBusRecv,
    adsDisconnectAuxRecv,
    adsConnectStub1,
    adsConnectStub1Recv,
    adsInitClassic,
    adsInitClassicRecv,
    adsInitNeoClassic,
    adsInitNeoClassicRecv,
    adsRSR1Recv,
    adsRSR2Recv,
    adsReadAPKRecv,
    adsNextElement,
    adsNeFetOn,
    adsNeFetOnRecv,
    adsNeFetOnExec,
    adsNeFetOnExecRecv,
    adsConnectStub2,
    adsConnectStub2Recv,
    adsConnectStub2A,
    adsConnectStub2AWait,
    adsConnectStub2ARecv,
    adsConnectStub2B,
    adsConnectStub2BRecv,
    adsDisconnectStub1A,
    adsDisconnectStub1ARecv,
    adsDisconnectStub1B,
    adsDisconnectStub1BRecv,
    adsLoopTestNeoClassic,
    adsLoopTestNeoClassicRecv,
    adsLoopTestClassic,
    adsLoopTestClassicRecv,
    adsLoopTest,
    adsLoopTestRecv,
    adsErrorLoop,
    adsErrorInit, // 35
};

enum TKvxBusType : uint8_t {
    kbtInvalid = 0,
    kbtClassic,
    kbtKvxiClassic,
    kbtKvxiNeoClassic,
    kbtKvxiClassicRS,
    kbtKvxiNeoClassicRS,
    kbtKvxiRS,
    kbtKvxiClassicBin,
    kbtKvxiNeoClassicBin,
    kbtKvxiBin,
};

using TKvxBusTypeSet = uint16_t; // bit n = type n
constexpr TKvxBusTypeSet TKvxBusClassicSet = 0x0096;
constexpr TKvxBusTypeSet TKvxBusNeoClassicSet = 0x0128;
constexpr TKvxBusTypeSet TKvxBusManualSet = 0x0240;
constexpr TKvxBusTypeSet BusTypeBit(TKvxBusType t) { return TKvxBusTypeSet(1u << t); }

// Display texts of the element types, index = type - 1.
const QStringList& CKvxElementBusTypes();
QString BusTypeText(TKvxBusType t);

// The type an element's two address switch registers (first × 256 + second) name.
TKvxBusType BusTypeFromRegister(uint16_t v);

// The status messages (scoped: the autodetection has messages of the same names). Group 1 " Status ", 2 " Elements ", 3 " KVX Status ".
enum class TCreepingMsg : uint8_t {
    MsgTestStarting,
    MsgTestStartet,
    MsgLoopRunning,
    MsgTestRunning,
    MsgTestStopped,
    MsgLoopError,
    MsgModuleFault,
    MsgShortOrMaxCurrent,
    MsgNeoClassicMax254,
    MsgClassicMax127,
    MsgKvxClassic,
    MsgKvxNeoClassic,
    MsgKvxRotary,
    MsgLoopOk,
    MsgLowLoopVoltage,
    MsgWarning1,
    MsgWarning2,
    MsgLoopDisruption,
    MsgTooManyElements,
    MsgTooManyClassElements,
    MsgDownloadFailed,
    MsgCount,
};
enum TCreepingMsgColour : uint8_t { mcRed, mcGreen, mcOlive };
struct TCreepingMsgInfo {
    const char* Name;
    int Group;
    TCreepingMsgColour Colour;
    bool Bold;
    QStringList Lines;
};
const TCreepingMsgInfo& CreepingMsgInfo(TCreepingMsg m);
// The elements message for the set of types found.
TCreepingMsg ElementsMessage(TKvxBusTypeSet types);
constexpr int cCreepingMsgCount = int(TCreepingMsg::MsgCount);

// Enumeration names for the debug trace.
QString CreepingDiagStateName(TCreepingDiagState s);
QString AutoDetectStatusName(TAutoDetectStatus s);

// The address texts of an element's switch registers; RegisterToAddress picks by bits 10..11 and
// returns the previous text for registers without a switch.
QString RotaryToAddress(uint16_t v);
QString BinaryToAddress(uint16_t v);
QString RegisterToAddress(uint16_t v, const QString& previous);

// v rounded to a multiple of |fraction| (half to even), fixed point with as many decimals as the
// fraction needs.
double RoundFraction(double v, double fraction);
QString RoundStr(double v, double fraction);

// The configuration text for n elements, each at its line position; false unless 1 <= n <= 254.
bool CreateConfiguration(int n, QStringList* lines);

// The line a length of the line measurement from the two means of channel 18 (V): the text shown
// ("> 5000" for a step of 43 V or more, a non-finite result or above 5000 m) and whether it is red.
struct TLineLength {
    double Metres = 0;
    QString Text;
    bool Red = false;
};
TLineLength LineLengthFromVoltages(double uBefore, double uAfter, double diameter);

// The date and time caption of a history row, the same in every locale.
QString HistoryTimeText(const class QDateTime& t);
