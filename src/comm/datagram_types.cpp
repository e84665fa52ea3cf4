/*
 * Gives names to the datagram types in the catalogue and to the hardware types. A single table,
 * sorted by ascending type number, serves both the full listing and the lookup of one name. The
 * lookup is a binary search over that table, so it depends on the order. Every string returned is
 * either a literal or a table entry with static storage, so a caller may keep the pointer without
 * copying it.
 */
#include "datagram_types.h"

#include <algorithm>
#include <iterator>

namespace {
// The entries must stay in ascending DType order, as the header promises to DatagramTypeCatalogue
// callers. DatagramTypeName searches this table with std::lower_bound, so one entry out of place
// can make a listed type come back as nullptr. The negative pseudo types (DTPMData, DTMPData,
// DTAllData) are not entries, so they have no name.
const TDatagramTypeInfo Catalogue[] = {
    {DTPMTrafficLogMode, "DTPMTrafficLogMode"},
    {DTMPTrafficLog, "DTMPTrafficLog"},
    {DTPMWaveFromLogMode, "DTPMWaveFromLogMode"},
    {DTMPWaveFromLog, "DTMPWaveFromLog"},
    {DTPMNeLogMode, "DTPMNeLogMode"},
    {DTMPNeLogMode, "DTMPNeLogMode"},
    {DTMPTrafficSendLog, "DTMPTrafficSendLog"},
    {DTMPTrafficRecvLog, "DTMPTrafficRecvLog"},
    {DTMPTrafficAbstractStartLog, "DTMPTrafficAbstractStartLog"},
    {DTMPTrafficAbstractStopLog, "DTMPTrafficAbstractStopLog"},
    {DTMPTrafficEventLog, "DTMPTrafficEventLog"},
    {DTMPNeLogData, "DTMPNeLogData"},
    {DTPMAutoDetectMode, "DTPMAutoDetectMode"},
    {DTMPAutoDetectActEl, "DTMPAutoDetectActEl"},
    {DTMPAutoDetectStatus, "DTMPAutoDetectStatus"},
    {DTPMSingleStepMode, "DTPMSingleStepMode"},
    {DTMPSingleStepStatus, "DTMPSingleStepStatus"},
    {DTPMKVXSwitchSet, "DTPMKVXSwitchSet"},
    {DTMPKVXSwitchStatus, "DTMPKVXSwitchStatus"},
    {DTPMERTSwitchSet, "DTPMERTSwitchSet"},
    {DTMPERTSwitchStatus, "DTMPERTSwitchStatus"},
    {DTPMSingleStepCommandLL, "DTPMSingleStepCommandLL"},
    {DTMPSingleStepRespondLL, "DTMPSingleStepRespondLL"},
    {DTPMSingleStepCommand, "DTPMSingleStepCommand"},
    {DTMPSingleStepRespond, "DTMPSingleStepRespond"},
    {DTPMTriggerSet, "DTPMTriggerSet"},
    {DTPMTriggerStatusRequest, "DTPMTriggerStatusRequest"},
    {DTMPTriggerStatus, "DTMPTriggerStatus"},
    {DTPMTriggerWriteEEPROM, "DTPMTriggerWriteEEPROM"},
    {DTMPTriggered, "DTMPTriggered"},
    {DTPMDynDataReset, "DTPMDynDataReset"},
    {DTPMCommonDynRequest, "DTPMCommonDynRequest"},
    {DTMPCommonDynData, "DTMPCommonDynData"},
    {DTPMElementDynRequest, "DTPMElementDynRequest"},
    {DTMPElementDynData, "DTMPElementDynData"},
    {DTPMModuleHwIdRequest, "DTPMModuleHwIdRequest"},
    {DTMPModuleHwIdRespond, "DTMPModuleHwIdRespond"},
    {DTPMModuleHwIdSet, "DTPMModuleHwIdSet"},
    {DTPMSwVersionGet, "DTPMSwVersionGet"},
    {DTMPSwVersion, "DTMPSwVersion"},
    {DTMPSwDateGet, "DTMPSwDateGet"},
    {DTPMSwDate, "DTPMSwDate"},
    {DTPMSwTimeGet, "DTPMSwTimeGet"},
    {DTMPSwTime, "DTMPSwTime"},
    {DTPMSwBuildTypeGet, "DTPMSwBuildTypeGet"},
    {DTMPSwBuildType, "DTMPSwBuildType"},
    {DTPMSwBuildNumberGet, "DTPMSwBuildNumberGet"},
    {DTMPSwBuildNumber, "DTMPSwBuildNumber"},
    {DTPMLifeCheck, "DTPMLifeCheck"},
    {DTMPLifeCheck, "DTMPLifeCheck"},
    {DTPMWatchDog, "DTPMWatchDog"},
    {DTPMBaudSwitch, "DTPMBaudSwitch"},
    {DTPMAnalogRequest, "DTPMAnalogRequest"},
    {DTMPAnalogRespond, "DTMPAnalogRespond"},
    {DTPMAnalogIntRequest, "DTPMAnalogIntRequest"},
    {DTMPAnalogIntRespond, "DTMPAnalogIntRespond"},
    {DTPMAnCalibrateCommand, "DTPMAnCalibrateCommand"},
    {DTMPAnCalibrateRespond, "DTMPAnCalibrateRespond"},
    {DTMPCommonStatusMessage, "DTMPCommonStatusMessage"},
    {DTPMCanModeSet, "DTPMCanModeSet"},
    {DTMPCanMode, "DTMPCanMode"},
    {DTCanMessage, "DTCanMessage"},
    {DTMPCanLogMCData, "DTMPCanLogMCData"},
    {DTMPCanLogCMData, "DTMPCanLogCMData"},
    {DTPMModuleOperatingModeCommand, "DTPMModuleOperatingModeCommand"},
    {DTPMModuleOperatingModeRequest, "DTPMModuleOperatingModeRequest"},
    {DTMPModuleOperatingModeRespond, "DTMPModuleOperatingModeRespond"},
    {DTPMHwAccByteModeCommand, "DTPMHwAccByteModeCommand"},
    {DTPMHwAccByteModeRequest, "DTPMHwAccByteModeRequest"},
    {DTMPHwAccByteModeRespond, "DTMPHwAccByteModeRespond"},
    {DTPMHwAccByteControlCommand, "DTPMHwAccByteControlCommand"},
    {DTPMHwAccByteStatusRequest, "DTPMHwAccByteStatusRequest"},
    {DTMPHwAccByteStatusRespond, "DTMPHwAccByteStatusRespond"},
    {DTPMHwAccBitModeCommand, "DTPMHwAccBitModeCommand"},
    {DTPMHwAccBitModeRequest, "DTPMHwAccBitModeRequest"},
    {DTMPHwAccBitModeRespond, "DTMPHwAccBitModeRespond"},
    {DTPMHwAccBitControlCommand, "DTPMHwAccBitControlCommand"},
    {DTPMHwAccBitStatusRequest, "DTPMHwAccBitStatusRequest"},
    {DTMPHwAccBitStatusRespond, "DTMPHwAccBitStatusRespond"},
    {DTPMEepromWrite, "DTPMEepromWrite"},
    {DTPMEepromReadRequest, "DTPMEepromReadRequest"},
    {DTMPEepromData, "DTMPEepromData"},
    {DTPMHwTstRequest, "DTPMHwTstRequest"},
    {DTPMHwTstDataGet, "DTPMHwTstDataGet"},
    {DTMPHwTstDataRespond, "DTMPHwTstDataRespond"},
    {DTPMBusTestCommonSet, "DTPMBusTestCommonSet"},
    {DTPMBusTestCommonGet, "DTPMBusTestCommonGet"},
    {DTMPBusTestCommonRespond, "DTMPBusTestCommonRespond"},
    {DTPMBusTestCycleSet, "DTPMBusTestCycleSet"},
    {DTPMBusTestCycleGet, "DTPMBusTestCycleGet"},
    {DTMPBusTestCycleRespond, "DTMPBusTestCycleRespond"},
    {DTPMPasswordEepromWrite, "DTPMPasswordEepromWrite"},
    {DTPMPasswordEepromWriteRespond, "DTPMPasswordEepromWriteRespond"},
    {DTPCSoftwareVersion, "DTPCSoftwareVersion"},
    {DTCPSoftwareVersion, "DTCPSoftwareVersion"},
    {DTPCGetValues, "DTPCGetValues"},
    {DTCPGetValues, "DTCPGetValues"},
    {DTPCGetADCValues, "DTPCGetADCValues"},
    {DTCPGetAux2Value, "DTCPGetAux2Value"},
    {DTCPGetAux1Value, "DTCPGetAux1Value"},
    {DTPCRelaisLLM, "DTPCRelaisLLM"},
    {DTCPRelaisLLM, "DTCPRelaisLLM"},
    {DTPCRelaisAuxVoltage, "DTPCRelaisAuxVoltage"},
    {DTCPRelaisAuxVoltage, "DTCPRelaisAuxVoltage"},
    {DTPCLifeCheck, "DTPCLifeCheck"},
    {DTCPLifeCheck, "DTCPLifeCheck"},
};
} // namespace

// Hands out the table itself, which has internal linkage and static storage, so the pointer stays
// valid for the whole run. The entry count goes into count only when count is non-null, so a
// caller that already knows the size may pass nullptr.
const TDatagramTypeInfo* DatagramTypeCatalogue(int* count) {
    if (count) *count = int(std::size(Catalogue));
    return Catalogue;
}

const char* DatagramTypeName(int DType) {
    // lower_bound returns the first entry whose DType is not less than the one asked for, so a
    // lookup takes about seven comparisons over the table. Example: 106 is not listed, so the
    // search stops on 110 (DTMPTrafficSendLog).
    const auto* it = std::lower_bound(std::begin(Catalogue), std::end(Catalogue), DType,
                                      [](const TDatagramTypeInfo& e, int t) { return e.DType < t; });
    // The equality test rejects that neighbour, so 106 gives nullptr. A type above 3091 leaves the
    // iterator at the end, and any negative pseudo type lands on the first entry (100) and fails
    // the test, so both also give nullptr.
    return (it != std::end(Catalogue) && it->DType == DType) ? it->Name : nullptr;
}

// Maps the four THardwareType values to their short status bar labels. The argument is a plain
// int, so values outside the enum can arrive here and must be handled.
const char* HardwareTypeShortName(int hw) {
    // Any other number, whether negative or above 3, falls to the default and yields an empty
    // string rather than nullptr. That lets callers print the result without a null check.
    switch (hw) {
    case HwKvxS: return "KVX-S";
    case HwKvxL: return "KVX-L";
    case HwTarrowGateway: return "TwGateway";
    case HwKVXiHub: return "KVXiHub";
    default: return "";
    }
}
