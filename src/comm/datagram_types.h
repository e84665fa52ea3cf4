#pragma once
// The one list of datagram type numbers, pseudo types, driver packet types and the enumerations
// carried in the shared records. Prefixes give the direction: DTPM tool to module, DTMP module to
// tool, DTPC tool to controller, DTCP controller to tool, DT both ways. Two names break the rule:
// DTMPSwDateGet (652) is sent by the tool and DTPMSwDate (653) comes from the module.

#include <cstdint>

// Pseudo types used only for registration, never on a link.
constexpr int DTPMData = -1;  // TX hook
constexpr int DTMPData = -2;  // RX hook
constexpr int DTAllData = -3; // a table entry that matches every type

constexpr int DTKVXLayer3Begin = 1000; // first type forwarded to a driver program
constexpr int DTKVXLayer3End = 1099;   // last type forwarded to a driver program

// Bus traffic logging
constexpr int DTPMTrafficLogMode = 100;
constexpr int DTMPTrafficLog = 101;
constexpr int DTPMWaveFromLogMode = 102;
constexpr int DTMPWaveFromLog = 103;
constexpr int DTPMNeLogMode = 104;
constexpr int DTMPNeLogMode = 105;
constexpr int DTMPTrafficSendLog = 110;
constexpr int DTMPTrafficRecvLog = 111;
constexpr int DTMPTrafficAbstractStartLog = 112;
constexpr int DTMPTrafficAbstractStopLog = 113;
constexpr int DTMPTrafficEventLog = 115;
constexpr int DTMPNeLogData = 120;
// Autodetection in the module (defined, not used)
constexpr int DTPMAutoDetectMode = 200;
constexpr int DTMPAutoDetectActEl = 201;
constexpr int DTMPAutoDetectStatus = 202;
// Single step and line switches
constexpr int DTPMSingleStepMode = 300;
constexpr int DTMPSingleStepStatus = 301;
constexpr int DTPMKVXSwitchSet = 310;
constexpr int DTMPKVXSwitchStatus = 311;
constexpr int DTPMERTSwitchSet = 320;
constexpr int DTMPERTSwitchStatus = 321;
constexpr int DTPMSingleStepCommandLL = 330;
constexpr int DTMPSingleStepRespondLL = 331;
constexpr int DTPMSingleStepCommand = 340;
constexpr int DTMPSingleStepRespond = 341;
// Trigger
constexpr int DTPMTriggerSet = 400;
constexpr int DTPMTriggerStatusRequest = 401;
constexpr int DTMPTriggerStatus = 402;
constexpr int DTPMTriggerWriteEEPROM = 403;
constexpr int DTMPTriggered = 404;
// Dynamic data
constexpr int DTPMDynDataReset = 500;
constexpr int DTPMCommonDynRequest = 501;
constexpr int DTMPCommonDynData = 502;
constexpr int DTPMElementDynRequest = 503;
constexpr int DTMPElementDynData = 504;
// Identification
constexpr int DTPMModuleHwIdRequest = 600;
constexpr int DTMPModuleHwIdRespond = 601;
constexpr int DTPMModuleHwIdSet = 602;
constexpr int DTPMSwVersionGet = 650;
constexpr int DTMPSwVersion = 651;
constexpr int DTMPSwDateGet = 652;
constexpr int DTPMSwDate = 653;
constexpr int DTPMSwTimeGet = 654;
constexpr int DTMPSwTime = 655;
constexpr int DTPMSwBuildTypeGet = 656;
constexpr int DTMPSwBuildType = 657;
constexpr int DTPMSwBuildNumberGet = 658;
constexpr int DTMPSwBuildNumber = 659;
// Link supervision
constexpr int DTPMLifeCheck = 700;
constexpr int DTMPLifeCheck = 701;
constexpr int DTPMWatchDog = 702;
constexpr int DTPMBaudSwitch = 703;
// Analog inputs
constexpr int DTPMAnalogRequest = 800;
constexpr int DTMPAnalogRespond = 801;
constexpr int DTPMAnalogIntRequest = 802;
constexpr int DTMPAnalogIntRespond = 803;
constexpr int DTPMAnCalibrateCommand = 804;
constexpr int DTMPAnCalibrateRespond = 805;
// Module messages
constexpr int DTMPCommonStatusMessage = 900;
// Driver interface
constexpr int DTPMCanModeSet = 1000;
constexpr int DTMPCanMode = 1001;
constexpr int DTCanMessage = 1002;
constexpr int DTMPCanLogMCData = 1003;
constexpr int DTMPCanLogCMData = 1004;
// Operating mode and hardware access
constexpr int DTPMModuleOperatingModeCommand = 2000;
constexpr int DTPMModuleOperatingModeRequest = 2001;
constexpr int DTMPModuleOperatingModeRespond = 2002;
constexpr int DTPMHwAccByteModeCommand = 2010;
constexpr int DTPMHwAccByteModeRequest = 2011;
constexpr int DTMPHwAccByteModeRespond = 2012;
constexpr int DTPMHwAccByteControlCommand = 2013;
constexpr int DTPMHwAccByteStatusRequest = 2014;
constexpr int DTMPHwAccByteStatusRespond = 2015;
constexpr int DTPMHwAccBitModeCommand = 2020;
constexpr int DTPMHwAccBitModeRequest = 2021;
constexpr int DTMPHwAccBitModeRespond = 2022;
constexpr int DTPMHwAccBitControlCommand = 2023;
constexpr int DTPMHwAccBitStatusRequest = 2024;
constexpr int DTMPHwAccBitStatusRespond = 2025;
// EEPROM
constexpr int DTPMEepromWrite = 2030;
constexpr int DTPMEepromReadRequest = 2031;
constexpr int DTMPEepromData = 2032;
// Hardware test
constexpr int DTPMHwTstRequest = 2040;
constexpr int DTPMHwTstDataGet = 2041;
constexpr int DTMPHwTstDataRespond = 2042;
// Bus test programme
constexpr int DTPMBusTestCommonSet = 2100;
constexpr int DTPMBusTestCommonGet = 2101;
constexpr int DTMPBusTestCommonRespond = 2102;
constexpr int DTPMBusTestCycleSet = 2103;
constexpr int DTPMBusTestCycleGet = 2104;
constexpr int DTMPBusTestCycleRespond = 2105;
// Password
constexpr int DTPMPasswordEepromWrite = 2200;
constexpr int DTPMPasswordEepromWriteRespond = 2201;
// Controller of the large module and the hub
constexpr int DTPCSoftwareVersion = 3010;
constexpr int DTCPSoftwareVersion = 3011;
constexpr int DTPCGetValues = 3030;
constexpr int DTCPGetValues = 3031;
constexpr int DTPCGetADCValues = 3050;
constexpr int DTCPGetAux2Value = 3054;
constexpr int DTCPGetAux1Value = 3055;
constexpr int DTPCRelaisLLM = 3070;
constexpr int DTCPRelaisLLM = 3071;
constexpr int DTPCRelaisAuxVoltage = 3080;
constexpr int DTCPRelaisAuxVoltage = 3081;
constexpr int DTPCLifeCheck = 3090;
constexpr int DTCPLifeCheck = 3091;

// A named type of the catalogue, for listings and for the consistency of the text lists.
struct TDatagramTypeInfo {
    int DType;
    const char* Name;
};
// Every type number of the catalogue, in ascending order.
const TDatagramTypeInfo* DatagramTypeCatalogue(int* count);
// The catalogue name of a type, or nullptr.
const char* DatagramTypeName(int DType);

// True for the life check traffic: 700, 701, 2001, 2002, 3090 and 3091.
constexpr bool IsLifeCheckPacket(int aType) {
    return aType == DTPMLifeCheck || aType == DTMPLifeCheck || aType == DTPMModuleOperatingModeRequest ||
           aType == DTMPModuleOperatingModeRespond || aType == DTPCLifeCheck || aType == DTCPLifeCheck;
}
constexpr bool IsLayer3Type(int aType) { return aType >= DTKVXLayer3Begin && aType <= DTKVXLayer3End; }
constexpr bool IsBusTrafficLogType(int aType) { return aType >= 100 && aType <= 199; }

// Driver interface packets: the first data byte of a DTCanMessage.
constexpr uint8_t CanPacketTypeMask = 0x7F;
constexpr uint8_t CanContinueFlag = 0x80;
constexpr uint8_t dvpDataRequest = 1;
constexpr uint8_t dvpAutoDetectSetup = 32;
constexpr uint8_t dvpAutoDetectSetupAck = 33;
constexpr uint8_t dvpAutoDetectResult = 34;
constexpr uint8_t dvpAutoDetectStatus = 35;
constexpr uint8_t dvpAutoDetectError = 36;
constexpr uint8_t dvpPollingRequest = 127;
constexpr uint8_t dvpSetModuleControl = 23; // module control; the first packet data byte is the code
constexpr uint8_t dvpKvxStart = 110;        // start the bus (from standby only)

enum THardwareType : uint8_t { HwKvxS = 0, HwKvxL = 1, HwTarrowGateway = 2, HwKVXiHub = 3 };
enum TModuleStatus : uint8_t {
    msUnknown = 0,
    msStandby = 1,
    msBusInit = 2,
    msOperation = 3,
    msAutodetect = 4,
    msHwAccess = 5,
    msConfigFault = 6,
};
enum TModuleOperatingMode : uint8_t { OpModeFullStop = 0, OpModeNormal = 1, OpModeEMCTest = 2, OpModeBusTest = 3 };
enum TUnit : uint8_t {
    adNone = 0,
    adVoltage = 1,
    adAmperes = 2,
    adCelsius = 3,
    adRpm = 4,
    adBinByte = 5,
    adBinWord = 6,
};
constexpr uint8_t OpModeMask = 0x0F;
constexpr uint8_t OpModeStartImmediatelyMask = 0x80;

// Short display names of the hardware types in the status bar; "" for an unknown type.
const char* HardwareTypeShortName(int hw);
