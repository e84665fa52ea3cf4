/*
 * Supplies the fixed English texts and enum debug names used by the autodetection code. Groups of
 * status, log, result, panel, save-file and error texts are each built once as a function-local
 * static QStringList and handed out by const reference, so each entry's position is fixed by its
 * order here. The name functions turn an enum value into its enumerator name by indexing a
 * parallel char table, and give an empty string or the plain number when the value is out of
 * range. Two further helpers expand a message code into display lines and an error bit set into
 * space-separated names.
 */
#include "autodetect_types.h"

// The list is built on the first call only. C++ runs that initialisation once even with concurrent
// callers, and the returned reference stays valid for the rest of the program, so no list is
// rebuilt or copied per call.
const QStringList& TAutodetectTexts::StatusBar() {
    static const QStringList l = {QStringLiteral("NE Addr.: "), QStringLiteral("RS: "),     QStringLiteral("BS: "),
                                  QStringLiteral("KVXi: "),     QStringLiteral("Classic "), QStringLiteral("Count: "),
                                  QStringLiteral("Polling Elements"), QStringLiteral("Com.Addr.: ")};
    return l;
}

// Same build-once pattern as StatusBar. Here the first label has no trailing space, unlike the
// status bar's "NE Addr.: ", so the two lists are not interchangeable.
const QStringList& TAutodetectTexts::StatusPanels() {
    static const QStringList l = {QStringLiteral("NE Addr.:"), QStringLiteral("Switch"), QStringLiteral("Count: "),
                                  QStringLiteral("Status"), QStringLiteral("Current (measured)")};
    return l;
}

// Entries containing %1 or %2 are QString::arg templates. The double-address text takes two
// arguments, filled lowest placeholder first: arg(5).arg(3) gives "double address 5 behind element
// 3".
const QStringList& TAutodetectTexts::LogMessages() {
    static const QStringList l = {
        QStringLiteral("KVX"),
        QStringLiteral("Too much errors - logging stopped."),
        QStringLiteral("timeout while waiting for NE type (after reading type 0FFh)"),
        QStringLiteral("double address %1 behind element %2"),
        QStringLiteral("has been initialized but error %1 while reading NE type"),
        QStringLiteral("has been initialized but error %1 while setting current"),
        QStringLiteral("has been initialized but error %1 while reading current"),
        QStringLiteral("has been initialized but error %1 while switching FET on"),
        QStringLiteral("has NOT been initialized but answered on NE poll"),
        QStringLiteral("has been initialized but error %1 while polling NE"),
        QStringLiteral("Short Circuit"),
        QStringLiteral("error GetAPLVersion"),
        QStringLiteral("error GetSerialLow"),
        QStringLiteral("error GetSerialMid"),
        QStringLiteral("error GetSerialHigh"),
        QStringLiteral("Short Circuit KVXa <=> KVXb"),
    };
    return l;
}

// The dashed entry is a separator string stored like any other text, so it occupies a position
// between "Stub 2" and "Not Identified". Reordering entries changes the text found at every later
// position.
const QStringList& TAutodetectTexts::ResultMessages() {
    static const QStringList l = {QStringLiteral("Classic Loop"),  QStringLiteral("KVXi Loop"),   QStringLiteral("Mixed Loop"),
                                  QStringLiteral("T-Tap Loop"),    QStringLiteral("Classic Stubs"), QStringLiteral("KVXi Stubs"),
                                  QStringLiteral("Mixed Stubs"),   QStringLiteral("T-Tap Stubs"), QStringLiteral("Stub 1"),
                                  QStringLiteral("Stub 2"),        QStringLiteral("--------------------------"),
                                  QStringLiteral("Not Identified"), QStringLiteral("Unknown")};
    return l;
}

// Each entry is a short lowercase reason phrase with no leading dash or trailing punctuation,
// unlike the bullet items in ErrorLines.
const QStringList& TAutodetectTexts::PanelRestrictions() {
    static const QStringList l = {QStringLiteral("too much KVX current"), QStringLiteral("too much line length"),
                                  QStringLiteral("too many KVX elements"), QStringLiteral("incompatible KVX bus type"),
                                  QStringLiteral("incompatible KVX elements")};
    return l;
}

// Labels such as "Saved:" carry their own colon but no trailing space, unlike the status bar
// labels.
const QStringList& TAutodetectTexts::SaveFileMessages() {
    static const QStringList l = {QStringLiteral("KVX Autodetection Result"), QStringLiteral("Saved:"),
                                  QStringLiteral("Finished:"),                QStringLiteral("Duration:"),
                                  QStringLiteral("KVX Bus"),                  QStringLiteral("No elements have been found."),
                                  QStringLiteral("AUX Voltage:"),             QStringLiteral("Topology")};
    return l;
}

// Position 0 is the heading and position 1 an empty QString, so the dash-prefixed items start at
// position 2. The AUX short-circuit item has two spaces after its dash and is kept exactly as
// shown.
const QStringList& TAutodetectTexts::ErrorLines() {
    static const QStringList l = {QStringLiteral("Autodetection finished with errors."),
                                  QString(),
                                  QStringLiteral("- no suitable panels available"),
                                  QStringLiteral("- short circuit on KVX bus"),
                                  QStringLiteral("- unidentified elements"),
                                  QStringLiteral("- Creeping short - maximum current reached"),
                                  QStringLiteral("-  short circuit on AUX line"),
                                  QStringLiteral("- not more than 254 elements allowed"),
                                  QStringLiteral("- not more than 127 elements on classic bus allowed"),
                                  QStringLiteral("- address switch out of range"),
                                  QStringLiteral("- ground fault"),
                                  QStringLiteral("- creeping short"),
                                  QStringLiteral("- duplicate address")};
    return l;
}

// The table is indexed directly by the enum value, so its order must match the enumerator order of
// TAutodetectMessage. Any value at or above MsgCount yields an empty string rather than reading
// past the table.
QString AutodetectMessageName(TAutodetectMessage m) {
    static const char* names[] = {"MsgAutodetectionStarted", "MsgAutodetectionFinished", "MsgAutodetectionStopped",
                                  "MsgDownloadCurrentValues", "MsgFinishedWithErrors", "MsgModuleFault",
                                  "MsgTestStopped", "MsgReInitStarted", "MsgReInitFinished",
                                  "MsgReInitStopped", "MsgReInitDownloadCurrentValues", "MsgReInitAfterShortCut",
                                  "MsgNoElementsFound", "MsgTooManyClassicElem", "MsgTooManyNeoClassicElem",
                                  "MsgElemDoubleAdr", "MsgMaxCurReached", "MsgKVXVoltStub1Below15V",
                                  "MsgKVXVoltStub2Below15V", "MsgGroundFault", "MsgCreepingShort",
                                  "MsgCheckingGroundFault"};
    return m < MsgCount ? QLatin1String(names[m]) : QString();
}

// Expands a message code into the lines to display, where QString() entries stand for blank lines.
// Long sentences are already split across several entries; for example, the reinitialisation
// download text becomes four lines.
QStringList AutodetectMessageLines(TAutodetectMessage m) {
    switch (m) {
    case MsgAutodetectionStarted: return {QStringLiteral("Autodetection running")};
    case MsgAutodetectionFinished: return {QStringLiteral("Autodetection finished"), QString(), QStringLiteral("Partlist created")};
    case MsgAutodetectionStopped: return {QStringLiteral("Autodetection stopped by user.")};
    case MsgDownloadCurrentValues:
        return {QStringLiteral("Autodetection running"), QString(), QStringLiteral("Downloading detector current values.")};
    // Yields an empty list, the same result as an unknown code.
    case MsgFinishedWithErrors: return {};
    case MsgModuleFault: return {QStringLiteral("KVX module fault"), QString(), QStringLiteral("Check KVX module and connection.")};
    case MsgTestStopped: return {QStringLiteral("Test halted"), QString(), QStringLiteral("Click 'Start' to try again.")};
    case MsgReInitStarted: return {QStringLiteral("Reinitialization running")};
    case MsgReInitFinished: return {QStringLiteral("Reinitialization finished"), QString(), QStringLiteral("Partlist created")};
    case MsgReInitStopped: return {QStringLiteral("Reinitialization stopped by user."), QString()};
    case MsgReInitDownloadCurrentValues:
        return {QStringLiteral("Reinitialization running"), QString(), QStringLiteral("Downloading detector current "),
                QStringLiteral("values.")};
    case MsgReInitAfterShortCut:
        return {QStringLiteral("Shortcircuit detected!"), QStringLiteral("Reinitialization to element "),
                QStringLiteral("before shortcircuit ...")};
    case MsgNoElementsFound: return {QStringLiteral("No Elements found!")};
    case MsgTooManyClassicElem:
        return {QStringLiteral("Loop fault - possibly "), QStringLiteral("more than 127 Elements "), QStringLiteral("found in Classic Mode !")};
    case MsgTooManyNeoClassicElem:
        return {QStringLiteral("Loop fault - possibly "), QStringLiteral("more than 254 Elements "),
                QStringLiteral("found in NeoClassic Mode !")};
    case MsgElemDoubleAdr: return {QStringLiteral("Double Elementaddress ")};
    case MsgMaxCurReached: return {QStringLiteral("Creeping short -"), QStringLiteral("Maximum current reached")};
    // Both stub voltage codes share one body, and only the second line differs, chosen by
    // comparing m with MsgKVXVoltStub1Below15V. Each result has five entries, with the blank one
    // at position 2.
    case MsgKVXVoltStub1Below15V:
    case MsgKVXVoltStub2Below15V:
        return {QStringLiteral("KVX Voltage at the end "),
                m == MsgKVXVoltStub1Below15V ? QStringLiteral("of Stub1 is below 15V !") : QStringLiteral("of Stub2 is below 15V !"),
                QString(), QStringLiteral("The error could NOT be "), QStringLiteral("localized.")};
    case MsgGroundFault: return {QStringLiteral("Ground Fault")};
    case MsgCreepingShort: return {QStringLiteral("Creeping short")};
    case MsgCheckingGroundFault: return {QStringLiteral("Checking Ground Fault")};
    // MsgCount is only a bound, not a message. It, and any value outside the enum, falls through
    // to the empty return below.
    case MsgCount: break;
    }
    return {};
}

// The check is against the table length, so any value beyond the five listed names prints as its
// number; a value of 7 gives "7".
QString WorkingModeName(TWorkingMode v) {
    static const char* n[] = {"wmAutoDetection", "wmAutoDetectionDone", "wmReInitialization", "wmReInitializationDone", "wmSignaling"};
    return v < std::size(n) ? QLatin1String(n[v]) : QString::number(v);
}

// The six names must stay in enumerator order of TAutodetectMode. An unlisted value prints as its
// number instead of indexing past the table.
QString AutodetectModeName(TAutodetectMode v) {
    static const char* n[] = {"amStopped", "amClassic", "amRotarySwitch", "amBinarySwitch", "amNeoClassic", "amMixed"};
    return v < std::size(n) ? QLatin1String(n[v]) : QString::number(v);
}

// The order must track TAutodetectState exactly. Inserting an enumerator without adding its name
// here shifts every later name by one, while values past the end fall back to the number.
QString AutodetectStateName(TAutodetectState v) {
    static const char* n[] = {"asStopped", "asStart", "asModuleCreepingCheckOff", "asInit", "asFetOn", "asFetOn1", "asFetOff",
                              "asZelFet1On", "asZelFet2On", "asZelFet1Off", "asNeTypeGet", "asSendReset",
                              "asCurrentFullNeTypeRequest", "asCurrentFullNeTypeReceive", "asFinishElement", "asSetPanelVersion",
                              "asCurrentGet", "asSubTypeGet", "asDummyFapSetup1", "asDummyFapSetup2", "asDummyFapSetup3",
                              "asSubType2Get", "asTestLoop", "asAllNeFetsOff", "asSearchLoopEnd", "asGetAPLVersion",
                              "asGetSerialNoLow", "asGetSerialNoMid", "asGetSerialNoHigh", "asReInitDisplayElement",
                              "asExecuteCmdGroup", "asCheckZELCreepingShortBeforeChildBefore",
                              "asCheckZELCreepingShortBeforeChildAfter", "asCheckZELCreepingShortBeforeChildAfterDone"};
    return v < std::size(n) ? QLatin1String(n[v]) : QString::number(v);
}

// Parallel table for TModuleSwitchState with the same rules: index equals enum value, and any
// out-of-range value prints as its number.
QString ModuleSwitchStateName(TModuleSwitchState v) {
    static const char* n[] = {"lsReady", "lsStart", "lsStubsOff", "lsStubSwitch1On", "lsStubSwitch1OnStep2", "lsLoopSwitch1",
                              "lsLoopSwitch2", "lsLoopSwitch3", "lsLoopSwitch4", "lsLoopSwitch5", "lsLoopSwitch6", "lsLoopSwitch7",
                              "lsStubSwitch1Off", "lsStubSwitch2On", "lsStub2OnFinish", "lsAuxOn", "lsEarlyAuxOn", "lsAUXCheck1",
                              "lsAUXCheck1Step2", "lsAUXCheck_SCPlusMinus1", "lsAUXCheck_SCPlusMinus2", "lsAUXCheck2",
                              "lsAUXCheck3", "lsAUXCheck4", "lsAUXCheck4Step2", "lsAUXCheck5", "lsAUXCheck6",
                              "lsGroundFaultCheck", "lsLowVoltageCheck", "lsStub1CurrentCheckBefore",
                              "lsStub1CurrentCheckBeforeDone", "lsStub1CurrentCheckAfter", "lsStub2CurrentCheckBefore",
                              "lsStub2CurrentCheckBeforeDone", "lsStub2CurrentCheckAfter"};
    return v < std::size(n) ? QLatin1String(n[v]) : QString::number(v);
}

// Names for TShortType in enumerator order, where index 0 is the no-short case. Any value beyond
// the eight entries prints as its number.
QString ShortTypeName(TShortType v) {
    static const char* n[] = {"stNoShort", "stKVXab", "stKVXaERT1", "stKVXbERT1", "stKVXaERT2", "stKVXbERT2", "stAUX1PlusMinus",
                              "stAUX2PlusMinus"};
    return v < std::size(n) ? QLatin1String(n[v]) : QString::number(v);
}

// Bit i of the set stands for n[i], so the table order must match the bit positions and hold at
// least cAutodetectionErrorCount names. Each set bit appends its name plus a space, leaving a
// trailing space: set 0b101 gives "aeShortCircuit aeNoSuitablePanels ", and an empty set gives an
// empty string.
QString AutodetectionErrorsText(TAutodetectionErrors set) {
    static const char* n[] = {"aeShortCircuit", "aeUnidentifiedElements", "aeNoSuitablePanels", "aeAUXShortCircuit",
                              "aeGroundFault", "aeCreepingShort", "aeTooManyNeoClassicElem", "aeTooManyClassicElem",
                              "aeMaxCurrent", "aeAddressRangeFault", "aeDuplicateAddress"};
    QString out;
    // Bits at or above cAutodetectionErrorCount are never tested, so they add nothing to the text.
    for (int i = 0; i < cAutodetectionErrorCount; ++i)
        if (set & (1u << i)) out += QLatin1String(n[i]) + u' ';
    return out;
}
