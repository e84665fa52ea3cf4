/*
 * Turns the creeping-open diagnostic's raw codes into display data. It covers bus type texts, the
 * type an element's switch registers encode, the fixed table of status messages, debug names of
 * the state enums, element address texts, rounded number texts, a generated element configuration
 * and the line length derived from a voltage step. The functions keep no state of their own. The
 * only shared data are function-local static tables, built on first call, whose order must follow
 * the enums they are indexed by.
 */
#include "creeping_types.h"

#include "cables.h"

#include <QDateTime>
#include <QLocale>
#include <array>
#include <cmath>

using enum TCreepingMsg;

// The list is built once on first call, and its order must match TKvxBusType from kbtClassic on,
// because BusTypeText reads entry t - 1.
const QStringList& CKvxElementBusTypes() {
    static const QStringList list = {
        QStringLiteral("KVX classic"),          QStringLiteral("KVX(i) classic"),
        QStringLiteral("KVX(i) neo-classic"),   QStringLiteral("KVX(i) classic (RS)"),
        QStringLiteral("KVX(i) 000 (RS)"),      QStringLiteral("KVX(i) rotary"),
        QStringLiteral("KVX(i) classic (BIN)"), QStringLiteral("KVX(i) 000 (BIN)"),
        QStringLiteral("KVX(i) binary")};
    return list;
}

QString BusTypeText(TKvxBusType t) {
    const auto& l = CKvxElementBusTypes();
    // Types 1..9 map to the nine entries, so kbtKvxiClassic (2) gives the second text; kbtInvalid
    // (0) or any value past the list gives an empty string.
    return t >= 1 && t <= l.size() ? l[t - 1] : QString();
}

TKvxBusType BusTypeFromRegister(uint16_t v) {
    // Bits 10..11 choose the switch family and the low bits refine it. Example: v = 0x0B00 gives
    // (v >> 10) & 3 = 2 and v & 0x3FF = 0x300, so kbtKvxiClassicRS; 0x0800 gives
    // kbtKvxiNeoClassicRS. kbtClassic and kbtInvalid are never returned.
    switch ((v >> 10) & 3) {
    case 0: return kbtKvxiNeoClassic;
    case 1: return kbtKvxiClassic;
    case 2:
        if ((v & 0x3FF) == 0x300) return kbtKvxiClassicRS;
        if ((v & 0x3FF) == 0) return kbtKvxiNeoClassicRS;
        return kbtKvxiRS;
    default:
        // For family 3 only the low byte is tested: 0xFF and 0 pick the classic and neo-classic
        // binary types, and any other value gives kbtKvxiBin.
        if ((v & 0xFF) == 0xFF) return kbtKvxiClassicBin;
        if ((v & 0xFF) == 0) return kbtKvxiNeoClassicBin;
        return kbtKvxiBin;
    }
}

const TCreepingMsgInfo& CreepingMsgInfo(TCreepingMsg m) {
    // Entries follow TCreepingMsg order and the array holds exactly cCreepingMsgCount of them, so
    // a new message needs an entry at the same position. Group 1..3 picks the window's group box,
    // and each string becomes one line of that message's memo.
    static const std::array<TCreepingMsgInfo, cCreepingMsgCount> infos = {{
        {"MsgTestStarting", 1, mcRed, true, {"Autodetection running"}},
        {"MsgTestStartet", 1, mcRed, true,
         {"KVX bus initialization", "", "it can take 10..20sec to get all measurement results."}},
        {"MsgLoopRunning", 1, mcRed, true,
         {"KVX loop running", "", "it can take 10..20sec to get all measurement results."}},
        {"MsgTestRunning", 1, mcRed, true,
         {"Resistance measurement running", "", "Values have a large tolerance (~\u00b130%).", "",
          "Changes will be displayed with a delay of ~20sec."}},
        {"MsgTestStopped", 1, mcRed, true, {"Test halted", "", "Click 'Start' to try again."}},
        {"MsgLoopError", 1, mcRed, true,
         {"KVX loop fault", "", "KVX bus must operate as loop for this test.\\n\\nTest stopped."}},
        {"MsgModuleFault", 1, mcRed, true, {"KVX module fault", "", "Check KVX module and connection."}},
        {"MsgShortOrMaxCurrent", 1, mcRed, true,
         {"Short circuit detected ", "", "or maximum current reached (300 mA).", "",
          "Please use autodetection for fault search.", "", "Test stopped."}},
        {"MsgNeoClassicMax254", 1, mcRed, true,
         {"Not more than 254 elements", "", "on NeoClassic bus allowed.", "", "Test stopped."}},
        {"MsgClassicMax127", 1, mcRed, true,
         {"Not more than 127  elements", "", "on Classic bus allowed.", "", "Test stopped."}},
        {"MsgKvxClassic", 2, mcGreen, true,
         {"All elements are set to classic.", "", "This loop operates with a panel in classic mode."}},
        {"MsgKvxNeoClassic", 2, mcGreen, true,
         {"All elements are set to KVXi.", "", "Panel must be set to KVXi mode,", "",
          "or must ignore rotary switches (panel updated ?)."}},
        {"MsgKvxRotary", 2, mcOlive, true,
         {"Elements are mixed classic, ", "KVXi, rotary switch.", "", "The panel software must be ",
          "updated to \"rotary switch ignore\"."}},
        {"MsgLoopOk", 3, mcGreen, true, {"The loop seems to be ok."}},
        {"MsgLowLoopVoltage", 3, mcRed, true, {"Loop is running but line voltage at end of loop is too low."}},
        {"MsgWarning1", 3, mcRed, true,
         {"Part(s) of the line with increased resistance.", "Please verify:", " - is the cable length ok",
          " - or could there be a risk of", "   slacky contact"}},
        {"MsgWarning2", 3, mcRed, true,
         {"Part(s) of the line with highly increased resistance.", "", "Check cable, detector and its contacts."}},
        {"MsgLoopDisruption", 3, mcRed, true,
         {"Check for", "- rotary switch settings", "- disruption", "- very high resistance", "  - cable or",
          "  - detector contacts"}},
        {"MsgTooManyElements", 3, mcRed, true,
         {"More than 254 elements detected ", "", "- max. 254 detectors are allowed on a NeoClassic topology."}},
        {"MsgTooManyClassElements", 3, mcRed, true,
         {"More than 127 elements detected ", "", "- max. 127  detectors are allowed on a Classic topology."}},
        {"MsgDownloadFailed", 3, mcRed, true,
         {"Error - Download of element data failed!", "", "Test halted", "", "Click 'Start' to try again.", ""}},
    }};
    // A value of MsgCount or above falls back to the MsgTestStarting entry instead of indexing
    // past the array.
    return infos[size_t(m < MsgCount ? m : MsgTestStarting)];
}

TCreepingMsg ElementsMessage(TKvxBusTypeSet types) {
    // The result is classic only when the set has a classic type and nothing outside
    // TKvxBusClassicSet (bits 1, 2, 4, 7), and neo-classic likewise with bits 3, 5, 8. Mixed sets,
    // sets with the manual types (bits 6, 9) and an empty set all fall through to MsgKvxRotary.
    if ((types & TKvxBusClassicSet) && !(types & ~TKvxBusClassicSet)) return MsgKvxClassic;
    if ((types & TKvxBusNeoClassicSet) && !(types & ~TKvxBusNeoClassicSet)) return MsgKvxNeoClassic;
    return MsgKvxRotary;
}

QString CreepingDiagStateName(TCreepingDiagState s) {
    // The names are in enum order, so the array index is the state value, and the bound check
    // below treats cdsLoopFault as the last name.
    static const char* n[] = {"cdsStopped", "cdsFileMode", "cdsStart", "cdsSendSingleStepOn",
                              "cdsSendModuleCreepingCheckOff", "cdsLLMeasureStep1", "cdsLLMeasureStep2",
                              "cdsLLMeasureStep3", "cdsLLMeasureStep4", "cdsLLMeasureStep5", "cdsLLMeasureStep6",
                              "cdsLLMeasureStep7", "cdsSetMaxCurrent", "cdsStartAutoDetect", "cdsSendSingleStepOff",
                              "cdsSendKvxLogOff", "cdsSendCreepingTestOff", "cdsSendOpMode", "cdsSendConfigData",
                              "cdsSendCreepingTestOn", "cdsStartet", "cdsLoopRunning", "cdsResultsValid",
                              "cdsLoopFault"};
    // Values past cdsLoopFault are printed as their number rather than read past the array.
    return s <= cdsLoopFault ? QString::fromLatin1(n[s]) : QString::number(s);
}

QString AutoDetectStatusName(TAutoDetectStatus s) {
    // This uses the same scheme as CreepingDiagStateName: the index is the status value, bounded
    // by adsErrorInit.
    static const char* n[] = {"adsDone", "adsDisconnectBusRecv", "adsDisconnectAuxRecv", "adsConnectStub1",
                              "adsConnectStub1Recv", "adsInitClassic", "adsInitClassicRecv", "adsInitNeoClassic",
                              "adsInitNeoClassicRecv", "adsRSR1Recv", "adsRSR2Recv", "adsReadAPKRecv",
                              "adsNextElement", "adsNeFetOn", "adsNeFetOnRecv", "adsNeFetOnExec",
                              "adsNeFetOnExecRecv", "adsConnectStub2", "adsConnectStub2Recv", "adsConnectStub2A",
                              "adsConnectStub2AWait", "adsConnectStub2ARecv", "adsConnectStub2B",
                              "adsConnectStub2BRecv", "adsDisconnectStub1A", "adsDisconnectStub1ARecv",
                              "adsDisconnectStub1B", "adsDisconnectStub1BRecv", "adsLoopTestNeoClassic",
                              "adsLoopTestNeoClassicRecv", "adsLoopTestClassic", "adsLoopTestClassicRecv",
                              "adsLoopTest", "adsLoopTestRecv", "adsErrorLoop", "adsErrorInit"};
    return s <= adsErrorInit ? QString::fromLatin1(n[s]) : QString::number(s);
}

QString RotaryToAddress(uint16_t v) {
    // Low ten bits equal to 0x300 are shown as "classic". Otherwise the text has three characters:
    // bits 8..9 index the four-character table, while bits 4..7 and bits 0..3 each index the
    // sixteen-character table.
    if ((v & 0x3FF) == 0x300) return QStringLiteral("classic");
    static const char RotaryCode1[] = "021c";
    static const char RotaryCode2[] = "02476AB985CD3E1F";
    QString s;
    s += QLatin1Char(RotaryCode1[(v >> 8) & 3]);
    s += QLatin1Char(RotaryCode2[(v >> 4) & 15]);
    s += QLatin1Char(RotaryCode2[v & 15]);
    return s;
}

QString BinaryToAddress(uint16_t v) {
    // A low byte of 0xFF reads as "classic". Otherwise the low byte is written most significant
    // bit first as eight digits, so v = 0x0C05 gives "00000101".
    if ((v & 0xFF) == 0xFF) return QStringLiteral("classic");
    QString s;
    for (int bit = 7; bit >= 0; --bit) s += QLatin1Char((v >> bit) & 1 ? '1' : '0');
    return s;
}

QString RegisterToAddress(uint16_t v, const QString& previous) {
    // Families 0 and 1 carry no address switch, so the caller's previous text is kept.
    switch ((v >> 10) & 3) {
    case 2: return RotaryToAddress(v);
    case 3: return BinaryToAddress(v);
    default: return previous;
    }
}

double RoundFraction(double v, double fraction) {
    const double f = std::fabs(fraction);
    // A zero or NaN fraction, and an infinite or NaN v, return v unchanged. nearbyint follows the
    // current rounding mode, which by default rounds half to even: v = 1.25 with fraction 0.5
    // gives 2.5 → 2 → 1.0.
    if (!(f > 0) || !std::isfinite(v)) return v;
    return std::nearbyint(v / f) * f;
}

QString RoundStr(double v, double fraction) {
    double f = std::fabs(fraction);
    // Decimals are counted by scaling |fraction| by 10 until it reaches 1, capped at 15. So 0.5
    // gives 1 decimal, 0.05 gives 2, and a fraction of 0 or of 1 and more gives 0.
    int decimals = 0;
    if (f > 0 && std::isfinite(f))
        while (f < 1 && decimals < 15) {
            f *= 10;
            ++decimals;
        }
    const double r = RoundFraction(v, fraction);
    // Example: v = 1.26 with fraction 0.5 rounds to 1.5 and prints "1.5".
    if (!std::isfinite(r)) return QString::number(r);
    // Precision 6: at most six significant digits, as fixed point with the decimals above.
    QString s = QString::number(r, 'f', decimals);
    return s;
}

bool CreateConfiguration(int n, QStringList* lines) {
    // An n outside 1..254 returns false and leaves *lines untouched; lines may be null to check n
    // only.
    if (n < 1 || n > 254) return false;
    QStringList l;
    l << QStringLiteral("KvxConfigDataVersion=3") << QStringLiteral("[ModuleConfig]")
      << QStringLiteral("1,%1,0,33,31,0").arg(n) << QStringLiteral("$3B,$FD,0,0,0,0")
      << QStringLiteral("0,0,0,0,0,0") << QStringLiteral("[NeConfig]") << QStringLiteral("0,0,0,0,0,0");
    // One row per element i, holding i, i - 1, i and fixed fields, so element 3 gives
    // "3,2,3,$C0,0,0".
    for (int i = 1; i <= n; ++i) l << QStringLiteral("%1,%2,%3,$C0,0,0").arg(i).arg(i - 1).arg(i);
    // A closing row carries n, and the final empty string makes the joined text end with a line
    // break.
    l << QStringLiteral("255,%1,255,0,0,0").arg(n) << QString();
    if (lines) *lines = l;
    return true;
}

TLineLength LineLengthFromVoltages(double uBefore, double uAfter, double diameter) {
    TLineLength out;
    const double du = uAfter - uBefore;
    double metres = 0;
    // A step of 43 V or more, or a non-finite step, cannot be converted and counts as over range.
    bool over = !std::isfinite(du) || du >= 43.0;
    if (!over) {
        // The resistance comes from the step: du = 21.5 V gives 43/21.5 - 1 = 1, then 500/1 - 5 =
        // 495 Ω, which CableLength turns into metres for the given diameter.
        const double r = 500.0 / (43.0 / du - 1.0) - 5.0;
        metres = CableLength(r, diameter);
        if (!std::isfinite(r)) over = true;
    }
    // A computed length of exactly 0 is reported as 1 m.
    if (!over && metres == 0) metres = 1;
    if (over || metres > 5000) {
        // Over range keeps an infinite Metres, and a finite length above 5000 keeps its value;
        // both show "> 5000" in red.
        out.Metres = over ? qInf() : metres;
        out.Text = QStringLiteral("> 5000");
        out.Red = true;
        return out;
    }
    // Negative lengths are clamped to 0 and printed without decimals.
    out.Metres = std::max(metres, 0.0);
    out.Text = QString::number(out.Metres, 'f', 0);
    return out;
}

// The fixed pattern ignores the locale, giving day.month.year and a 24-hour time.
QString HistoryTimeText(const QDateTime& t) { return t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")); }
