/*
 * Parses a JSON scenario into a TSimScenario, checking the type and range of each field.
 * ParseSimScenario reads the sections in a fixed order through TJsonFields readers that share one
 * error string. Each reader records only the first fault, with its dotted path, and returns the
 * default, so later reads still run but leave the message unchanged. List loops stop once an error
 * is set, and the bus is parsed only when everything else passed; any error yields no scenario.
 * LoadSimScenario adds a size limit and the file path, and DefaultSimScenario parses the
 * compiled-in text.
 */
#include "baud_rates.h"
#include "sim_scenario.h"

#include "sim_default_scenario.h" // generated: the text of data/scenarios/default.json

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cctype>

// Type 1, type 3 and every other value outside 0 and 2 share the default pair.
std::pair<QByteArray, QByteArray> TSimScenario::FactoryPartNumbers(int hardwareType) {
    switch (hardwareType) {
    case 0: return {"6203481957", "6203486412"};
    case 2: return {"Q07K551902", "xxxxxxxxxx"};
    default: return {"6203490335", "6203493768"}; // KVX-L and hub
    }
}

namespace {

// Reads the fields of one JSON object with range checks; the first fault is kept with its path.
class TJsonFields {
public:
    // error must be non-null and must outlive the reader. Several readers share one string, which
    // is how a fault in one section ends the loops of later ones.
    TJsonFields(const QJsonObject& obj, QString path, QString* error)
        : FObj(obj), FPath(std::move(path)), FError(error) {}

    // True while no reader sharing the string has failed, not only this one.
    bool Ok() const { return FError->isEmpty(); }

    // A missing or null key returns def without checking def against lo..hi. A wrong type or an
    // out-of-range value records the fault and also returns def.
    double Number(const char* key, double def, double lo, double hi) {
        const QJsonValue v = FObj.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return def;
        // The comma expression calls Fail and then returns def.
        if (!v.isDouble()) return Fail(key, QStringLiteral("is not a number")), def;
        const double d = v.toDouble();
        if (d < lo || d > hi)
            return Fail(key, QStringLiteral("must lie in %1..%2").arg(lo).arg(hi)), def;
        return d;
    }
    // Number runs first, so its type and range checks come before the whole-number test. For
    // example, 9600.5 passes 2400..115200 and then fails here, giving def.
    int Int(const char* key, int def, int lo, int hi) {
        const double d = Number(key, def, lo, hi);
        if (d != double(int(d))) return Fail(key, QStringLiteral("is not a whole number")), def;
        return int(d);
    }
    bool Bool(const char* key, bool def) {
        const QJsonValue v = FObj.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return def;
        if (!v.isBool()) return Fail(key, QStringLiteral("is not true or false")), def;
        return v.toBool();
    }
    // An 8-bit text of at most maxLen characters.
    QByteArray Text(const char* key, const QByteArray& def, int maxLen) {
        const QJsonValue v = FObj.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return def;
        if (!v.isString()) return Fail(key, QStringLiteral("is not a text")), def;
        const QString s = v.toString();
        for (QChar c : s)
            if (c.unicode() > 255) return Fail(key, QStringLiteral("has characters outside Latin-1")), def;
        if (s.size() > maxLen) return Fail(key, QStringLiteral("is longer than %1 characters").arg(maxLen)), def;
        return s.toLatin1();
    }
    // An array of n bytes.
    template <size_t N> std::array<uint8_t, N> ByteArray(const char* key, std::array<uint8_t, N> def) {
        const QJsonValue v = FObj.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return def;
        const QJsonArray a = v.toArray();
        if (!v.isArray() || a.size() != qsizetype(N))
            return Fail(key, QStringLiteral("must be a list of %1 numbers").arg(N)), def;
        std::array<uint8_t, N> out{};
        for (size_t i = 0; i < N; ++i) {
            const QJsonValue e = a.at(qsizetype(i));
            if (!e.isDouble() || e.toDouble() < 0 || e.toDouble() > 255 || e.toDouble() != double(e.toInt()))
                return Fail(key, QStringLiteral("must hold byte values 0..255")), def;
            out[i] = uint8_t(e.toInt());
        }
        return out;
    }
    // On a wrong type, toObject yields an empty object, so every field of the section falls back
    // to its default.
    QJsonObject Object(const char* key) {
        const QJsonValue v = FObj.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return {};
        if (!v.isObject()) Fail(key, QStringLiteral("is not an object"));
        return v.toObject();
    }
    QJsonArray Array(const char* key) {
        const QJsonValue v = FObj.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return {};
        if (!v.isArray()) Fail(key, QStringLiteral("is not a list"));
        return v.toArray();
    }
    // Examples: "Name" at top level, "Firmware.Version" in a section, "Timeline[2].AtMs" in a
    // list.
    QString Path(const char* key) const { return FPath.isEmpty() ? QLatin1String(key) : FPath + u'.' + QLatin1String(key); }
    void Fail(const char* key, const QString& what) {
        if (FError->isEmpty()) *FError = QStringLiteral("\"%1\" %2").arg(Path(key), what);
    }

private:
    QJsonObject FObj;
    QString FPath;
    QString* FError;
};

// Missing or null gives 3. Names are compared in lower case, so "KVX-S" and "kvx-s" both give 0.
// Any other value writes *error directly, not through Fail, and yields 3.
int HardwareTypeOf(const QJsonValue& v, QString* error) {
    if (v.isUndefined() || v.isNull()) return 3;
    if (v.isDouble()) {
        const int t = v.toInt(-1);
        if (t >= 0 && t <= 3 && v.toDouble() == double(t)) return t;
    } else if (v.isString()) {
        const QString s = v.toString().toLower();
        if (s == u"kvx-s" || s == u"hwkvxs") return 0;
        if (s == u"kvx-l" || s == u"hwkvxl") return 1;
        if (s == u"twgateway" || s == u"hwtarrowgateway") return 2;
        if (s == u"kvxihub" || s == u"hwkvxihub") return 3;
    }
    *error = QStringLiteral("\"HardwareType\" must be 0..3 or one of KVX-S, KVX-L, TwGateway, KVXiHub");
    return 3;
}

// "01 02 ff" or "0102ff".
std::optional<QByteArray> HexBytes(const QString& text) {
    QByteArray compact;
    for (QChar c : text)
        if (!c.isSpace()) compact.append(char(c.toLatin1()));
    if (compact.size() % 2 != 0) return std::nullopt;
    for (char c : compact)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return QByteArray::fromHex(compact);
}

} // namespace

// error may be null. Faults collect in err and are copied out only on failure.
std::optional<TSimScenario> ParseSimScenario(const QByteArray& json, QString* error) {
    QString err;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) {
        if (error) *error = QStringLiteral("JSON error at offset %1: %2").arg(pe.offset).arg(pe.errorString());
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error) *error = QStringLiteral("the scenario must be a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    TSimScenario s;
    TJsonFields top(root, QString(), &err);
    s.Name = QString::fromLatin1(top.Text("Name", s.Name.toLatin1(), 200));
    s.HardwareType = HardwareTypeOf(root.value(QLatin1String("HardwareType")), &err);
    s.OldStyleHardwareType = top.Bool("OldStyleHardwareType", false);
    // The range check lets through any whole number inside it, such as 3000, so BaudRateIndexOf
    // must accept the rate as well. That check is skipped after an earlier fault, so the first
    // message stays.
    s.PowerOnBaud = top.Int("PowerOnBaud", 9600, 2400, 115200);
    if (err.isEmpty() && BaudRateIndexOf(s.PowerOnBaud) < 0)
        err = QStringLiteral("\"PowerOnBaud\" must be one of 2400, 4800, 9600, 19200, 38400, 115200");
    s.Password = top.Text("Password", "kvxsim", 10);

    // A missing section reads as an empty object, and its fields take their defaults.
    const QJsonObject fw = top.Object("Firmware");
    TJsonFields f(fw, QStringLiteral("Firmware"), &err);
    s.SwVersionNr = f.ByteArray<3>("Version", s.SwVersionNr);
    s.SwVersionText = f.Text("VersionText", "", 99);
    s.SwDate = f.Text("Date", "", 99);
    s.SwTime = f.Text("Time", "", 99);
    s.SwBuildNumber = uint16_t(f.Int("BuildNumber", 0, 0, 65535));
    s.SwBuildNumberText = f.Text("BuildNumberText", "", 99);
    s.SwBuildType = uint8_t(f.Int("BuildType", 0, 0, 255));
    s.SwBuildTypeText = f.Text("BuildTypeText", "", 99);
    s.ControllerVersionNr = f.ByteArray<3>("ControllerVersion", s.ControllerVersionNr);
    s.ControllerVersionText = f.Text("ControllerVersionText", "", 99);

    const QJsonObject id = top.Object("Identification");
    TJsonFields i(id, QStringLiteral("Identification"), &err);
    s.CanAddress = i.Int("CanAddress", 1, -2147483647, 2147483647);
    s.ProductionData = i.ByteArray<3>("ProductionData", s.ProductionData);
    s.PcbIdNumber = i.Text("PcbIdNumber", "", 10);
    s.PcbRelease = uint8_t(i.Int("PcbRelease", 0, 0, 255));
    s.ModuleIdNumber = i.Text("ModuleIdNumber", "", 10);
    s.PartsListRelease = uint8_t(i.Int("PartsListRelease", 0, 0, 255));
    // The factory numbers depend on HardwareType, which is read above. Only empty part numbers are
    // replaced, whether missing or given as "".
    const auto factory = TSimScenario::FactoryPartNumbers(s.HardwareType);
    if (s.PcbIdNumber.isEmpty()) s.PcbIdNumber = factory.first;
    if (s.ModuleIdNumber.isEmpty()) s.ModuleIdNumber = factory.second;

    const QJsonObject st = top.Object("Status");
    TJsonFields m(st, QStringLiteral("Status"), &err);
    s.OperatingMode = m.Int("OperatingMode", 1, 0, 15);
    s.AutoStart = m.Bool("AutoStart", true);
    s.LoopSide = m.Int("LoopSide", 0, 0, 3);
    s.KvxBusStatus = uint8_t(m.Int("KvxBusStatus", 0, 0, 255));
    s.ErtBusStatus = uint8_t(m.Int("ErtBusStatus", 0, 0, 255));
    s.HistoryEvent = uint8_t(m.Int("HistoryEvent", 0, 0, 255));
    s.HistoryEventParam1 = uint8_t(m.Int("HistoryEventParam1", 0, 0, 255));
    s.HistoryEventParam2 = uint8_t(m.Int("HistoryEventParam2", 0, 0, 255));

    const QJsonObject ctl = top.Object("Controller");
    TJsonFields c(ctl, QStringLiteral("Controller"), &err);
    // Present is read only when the key exists, so a missing key keeps -1. An explicit null gives
    // 0, through Bool's default.
    if (ctl.contains(QLatin1String("Present"))) s.ControllerPresent = c.Bool("Present", false) ? 1 : 0;
    s.BatteryOk = c.Bool("BatteryOk", true);
    s.Aux12V = c.Bool("Aux12V", true);
    s.Aux1Supply = c.Number("Aux1Supply", 12.0, -100, 100);
    s.Aux2Supply = c.Number("Aux2Supply", 12.0, -100, 100);

    s.ReportStateChanges = top.Bool("ReportStateChanges", false);
    const QJsonArray timeline = top.Array("Timeline");
    // The loop stops at the first error. An element that is not an object reads as empty and then
    // fails on its Command.
    for (qsizetype k = 0; k < timeline.size() && err.isEmpty(); ++k) {
        const QString path = QStringLiteral("Timeline[%1]").arg(k);
        TJsonFields t(timeline.at(k).toObject(), path, &err);
        TSimScenario::TTimelineEntry entry;
        entry.AtMs = t.Int("AtMs", 0, 0, 3600000);
        entry.Command = QString::fromLatin1(t.Text("Command", "", 200));
        // Whitespace-only commands fail as well.
        if (entry.Command.trimmed().isEmpty()) t.Fail("Command", QStringLiteral("must be a console command"));
        // The entry is appended even after a fault; the error still discards the whole scenario.
        s.Timeline.append(entry);
    }

    const QJsonObject ee = top.Object("Eeprom");
    TJsonFields e(ee, QStringLiteral("Eeprom"), &err);
    s.EepromFill = uint8_t(e.Int("Fill", 0xFF, 0, 255));
    const QJsonArray blocks = e.Array("Blocks");
    for (qsizetype k = 0; k < blocks.size() && err.isEmpty(); ++k) {
        const QString path = QStringLiteral("Eeprom.Blocks[%1]").arg(k);
        TJsonFields b(blocks.at(k).toObject(), path, &err);
        TSimEepromBlock block;
        block.Address = b.Int("Address", 0, 0, 8191);
        // Bytes bypasses TJsonFields. A missing or non-string value reads as empty text, which
        // HexBytes accepts as zero bytes.
        const auto bytes = HexBytes(blocks.at(k).toObject().value(QLatin1String("Bytes")).toString());
        // Example: Address 8190 with three bytes ends at 8193 and fails, while two bytes end at
        // 8192 and pass.
        if (!bytes) b.Fail("Bytes", QStringLiteral("must be hexadecimal bytes"));
        else if (block.Address + bytes->size() > 8192) b.Fail("Bytes", QStringLiteral("run past the end of the EEPROM"));
        else block.Bytes = *bytes;
        s.Eeprom.append(block);
    }

    const QJsonObject an = top.Object("Analog");
    TJsonFields a(an, QStringLiteral("Analog"), &err);
    s.AnalogNoise = a.Number("Noise", 0.0, 0.0, 1.0);
    const QJsonObject values = a.Object("Values");
    // Keys are channel numbers as text, so "7" parses, while "x" or "64" fails. err is set
    // directly because the loop runs only while it is empty.
    for (auto it = values.begin(); it != values.end() && err.isEmpty(); ++it) {
        bool ok = false;
        const int ch = it.key().toInt(&ok);
        if (!ok || ch < 0 || ch > 63 || !it.value().isDouble())
            err = QStringLiteral("\"Analog.Values\" needs channels 0..63 with numbers (\"%1\")").arg(it.key());
        else
            s.AnalogValues.insert(ch, it.value().toDouble());
    }

    const QJsonObject hw = top.Object("HwTest");
    TJsonFields h(hw, QStringLiteral("HwTest"), &err);
    s.HwTest.RamOk = h.Bool("RamOk", true);
    s.HwTest.FlashOk = h.Bool("FlashOk", true);
    s.HwTest.EepromOk = h.Bool("EepromOk", true);
    s.HwTest.PushButton = h.Bool("PushButton", false);
    s.HwTest.Tamper = h.Bool("Tamper", false);
    // Order of the detectors: B, BPlus, A.
    s.HwTest.Limit = {h.Bool("LimitB", false), h.Bool("LimitBPlus", false), h.Bool("LimitA", false)};
    s.HwTest.ResetDrops = h.Bool("ResetDrops", true);
    const QJsonArray ports = top.Array("Ports");
    QList<int> seenBits;
    for (qsizetype k = 0; k < ports.size() && err.isEmpty(); ++k) {
        const QString path = QStringLiteral("Ports[%1]").arg(k);
        TJsonFields pf(ports.at(k).toObject(), path, &err);
        TSimPortBit bit;
        bit.Bit = pf.Int("Bit", 0, 0, 255);
        bit.Output = pf.Bool("Output", false);
        bit.Level = pf.Int("Level", 0, 0, 1);
        bit.Changeable = pf.Bool("Changeable", false);
        // A duplicate fails at its second occurrence, and it is still appended.
        if (seenBits.contains(bit.Bit)) pf.Fail("Bit", QStringLiteral("is listed twice"));
        seenBits << bit.Bit;
        s.HwTest.Ports.append(bit);
    }

    // The bus is read only after every other field passed. Bus is then derived from the layout,
    // with elements at their home addresses.
    if (err.isEmpty()) {
        ParseSimBusLayout(root.value(QLatin1String("Bus")), &s.BusLayout, &err);
        s.Bus = SimBusHomeList(s.BusLayout);
    }

    if (!err.isEmpty()) {
        if (error) *error = err;
        return std::nullopt;
    }
    return s;
}

std::optional<TSimScenario> LoadSimScenario(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    // The size is checked before anything is read.
    if (f.size() > 4 * 1024 * 1024) {
        if (error) *error = QStringLiteral("%1 is too large for a scenario").arg(path);
        return std::nullopt;
    }
    QString err;
    auto s = ParseSimScenario(f.readAll(), &err);
    // Parse errors are prefixed with the path; open and size errors already name it.
    if (!s && error) *error = QStringLiteral("%1: %2").arg(path, err);
    return s;
}

QByteArray DefaultSimScenarioJson() { return QByteArray(KvxSimDefaultScenarioJson); }

TSimScenario DefaultSimScenario() {
    QString err;
    auto s = ParseSimScenario(DefaultSimScenarioJson(), &err);
    // A failed parse of the built-in text gives a default-constructed scenario, and err is not
    // reported.
    return s ? *s : TSimScenario{};
}
