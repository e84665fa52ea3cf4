/*
 * Loads the protocol text lists from .msg files and the two XML documents, then answers lookups
 * that turn numeric codes into texts. List reads pass each warning to Warn, which stores it before
 * calling the handler. The XML documents load lazily through Activate, which is const and writes
 * mutable members. The first load failure sets FXmlFailed, calls the failure handler and blocks
 * every later load, so document lookups then return their defaults.
 */
#include "kvx_texts.h"

#include "data_dir.h"
#include "datagram_types.h"

#include <QFileInfo>
#include <cstring>

TKVXTexts::TKVXTexts() = default;

void TKVXTexts::Warn(const QString& text) {
    FWarnings.append(text);
    if (FOnWarning) FOnWarning(text);
}

bool TKVXTexts::LoadTextLists() {
    // Each file is read even when an earlier one failed, because the read is on the left of &&.
    bool ok = ReadTextList(QString::fromLatin1(cKVXCommandsFile)).Ok();
    ok = ReadTextList(QString::fromLatin1(cAnalogInputsFile)).Ok() && ok;
    ok = ReadTextList(QString::fromLatin1(cCanTrafficFile)).Ok() && ok;
    return ok;
}

TMsgReadResult TKVXTexts::ReadTextList(const QString& FName) {
    // The same section map is used for every .msg file, so any of the three files may fill any of
    // these lists.
    const TMsgSectionMap sections{
        {QStringLiteral("[KVXCommands]"), &KVXCommands},
        {QStringLiteral("[DynElementTypes]"), &ElementDynTypes},
        {QStringLiteral("[DynCommonTypes]"), &CommonDynTypes},
        {QStringLiteral("[AdcInputsKvxS]"), &AdcInputsKvxS},
        {QStringLiteral("[AdcInputsKvxL]"), &AdcInputsKvxL},
        {QStringLiteral("[AdcInputsTwGw]"), &AdcInputsTwGw},
        {QStringLiteral("[CalInputsKvxS]"), &CalInputsKvxS},
        {QStringLiteral("[CalInputsKvxL]"), &CalInputsKvxL},
        {QStringLiteral("[CalInputsTwGw]"), &CalInputsTwGw},
        {QStringLiteral("[DriverData]"), &DriverData},
    };
    const TMsgReadResult result = ReadMsgSections(FName, sections);
    for (const QString& w : result.Warnings)
        Warn(w);
    return result;
}

int TKVXTexts::GetFormatVersion(const QString& FName) {
    QString warning;
    const int version = ::GetFormatVersion(FName, &warning);
    if (!warning.isEmpty()) Warn(warning);
    return version;
}

const TValueStringList& TKVXTexts::AdcInputs(int aHwType) const {
    if (aHwType == HwKvxS) return AdcInputsKvxS;
    if (aHwType == HwTarrowGateway) return AdcInputsTwGw;
    return AdcInputsKvxL;
}

const TValueStringList& TKVXTexts::CalInputs(int aHwType) const {
    if (aHwType == HwKvxS) return CalInputsKvxS;
    if (aHwType == HwTarrowGateway) return CalInputsTwGw;
    return CalInputsKvxL;
}

void TKVXTexts::KVXElementTypesClear() {
    std::memset(KVXElementTypes, 0, sizeof(KVXElementTypes));
}

// Packet type 2 with message 5 gives 2*256+5 = 517. Message 261 gives the same key, because only
// its low byte counts.
int TKVXTexts::DriverDataKey(int aDrvPacketType, int aMsgNr) {
    if (aMsgNr < 0) return aDrvPacketType;
    return int((uint32_t(aDrvPacketType) * 256u + uint32_t(aMsgNr % 256)) % 65536u);
}

QString TKVXTexts::DriverDataStr(int aDrvPacketType, int aMsgNr) const {
    return MsgString(DriverData, DriverDataKey(aDrvPacketType, aMsgNr), nfClear);
}

QString TKVXTexts::ElSpecCommandStr(int ElType, int Command) const {
    uint8_t mask = 0;
    return ElSpecCommandStr(ElType, Command, mask);
}

QString TKVXTexts::ElSpecCommandStr(int ElType, int Command, uint8_t& DataMask) const {
    DataMask = 0;
    const int n = KVXCommands.Count();
    int found = -1;
    int i = 0;
    // Commands of all element types, before the first element type marker.
    for (; i < n && KVXCommands.Value(i) < 256; ++i)
        if (KVXCommands.Value(i) == Command) {
            found = i;
            break;
        }
    // The code expects the shared commands (values below 256) first, then for each element type a
    // marker ElType*256 followed by that type's commands. For ElType 3 it skips ahead to value
    // 768, then past any consecutive markers, and then scans commands until the next marker. i
    // carries on from where the shared search stopped.
    if (found < 0 && ElType != 0) {
        const int marker = ElType * 256;
        while (i < n && KVXCommands.Value(i) != marker)
            ++i;
        while (i < n && KVXCommands.Value(i) >= 256)
            ++i;
        for (; i < n && KVXCommands.Value(i) < 256; ++i)
            if (KVXCommands.Value(i) == Command) {
                found = i;
                break;
            }
    }
    if (found < 0) return HexStr(Command & 0xFF, 2);
    QString text = KVXCommands.Text(found);
    // The text "/F0 Set output" gives mask 0x0F and the text "Set output". A prefix that is not
    // hexadecimal leaves the text unchanged and the mask at 0.
    if (text.startsWith(QLatin1Char('/'))) {
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        const QString hex = text.mid(1, blank < 0 ? -1 : blank - 1);
        bool ok = false;
        const uint m = hex.toUInt(&ok, 16);
        if (ok) {
            DataMask = uint8_t(~m & 0xFF);
            text = blank < 0 ? QString() : text.mid(blank + 1);
        }
    }
    return text;
}

// ---- XML documents ----

void TKVXTexts::SetElementTypeFile(const QString& fileName) {
    // FXmlFailed is not reset here, so after an earlier load failure the new file is not loaded
    // either.
    FElementTypeFile = fileName;
    KvxElementTypeXML.Clear();
}

void TKVXTexts::SetDebugCommandsFile(const QString& fileName) {
    FDebugCommandsFile = fileName;
    DebugCommandsXML.Clear();
}

// A loaded document is returned before the failure flag is checked, so a document that loaded
// before the other one failed stays usable.
bool TKVXTexts::Activate(TKvxXmlDocument& doc, const QString& fileName) const {
    if (doc.IsLoaded()) return true;
    if (FXmlFailed || FEnding) return false;
    const QString path = ResolveDataFile(fileName);
    if (doc.LoadFile(path)) return true;
    FXmlFailed = true;
    // The message tells a missing file apart from one that exists but could not be read, and adds
    // the document's own error text in the second case.
    if (QFileInfo::exists(path))
        FXmlFailure = QStringLiteral("Cannot read:\r") + path + QLatin1Char('\r') + doc.ErrorText() +
                      QStringLiteral("\rApplication stopped!");
    else
        FXmlFailure = QStringLiteral("File not found:\r") + path + QStringLiteral("\rApplication stopped!");
    if (FOnXmlFailure) FOnXmlFailure(FXmlFailure);
    return false;
}

// && stops at the first failure, so the debug document is not tried when the element type document
// fails.
bool TKVXTexts::ActivateDocuments() {
    return Activate(KvxElementTypeXML, FElementTypeFile) && Activate(DebugCommandsXML, FDebugCommandsFile);
}

// Both documents are parsed even when the first fails. The message names the one that failed, or
// the element types when both did. Unlike Activate, no failure handler is called. The flag is
// cleared first, so an earlier file failure no longer blocks loading.
bool TKVXTexts::SetDocumentContents(const QByteArray& elementTypesXml, const QByteArray& debugCommandsXml) {
    FXmlFailed = false;
    FXmlFailure.clear();
    const bool el = KvxElementTypeXML.LoadBytes(elementTypesXml);
    const bool dbg = DebugCommandsXML.LoadBytes(debugCommandsXml);
    if (el && dbg) return true;
    FXmlFailed = true;
    FXmlFailure = QStringLiteral("Cannot read:\r") +
                  (el ? QStringLiteral("debug commands") : QStringLiteral("element types")) +
                  QLatin1Char('\r') + (el ? DebugCommandsXML.ErrorText() : KvxElementTypeXML.ErrorText()) +
                  QStringLiteral("\rApplication stopped!");
    return false;
}

const TKvxXmlDocument* TKVXTexts::ElementTypeDoc() const {
    return Activate(KvxElementTypeXML, FElementTypeFile) ? &KvxElementTypeXML : nullptr;
}

const TKvxXmlDocument* TKVXTexts::DebugDoc() const {
    return Activate(DebugCommandsXML, FDebugCommandsFile) ? &DebugCommandsXML : nullptr;
}

QDomElement TKVXTexts::ElementNode(int ElTyp, int Current, int SubType, int SubType2) const {
    const TKvxXmlDocument* doc = ElementTypeDoc();
    if (!doc) return {};
    ElTyp &= 0xFF;
    qint64 id = qint64(ElTyp) * 65536;
    if (ElTyp >= 80 && ElTyp <= 85)
        id += (Current & 0xFF) * 256 + (SubType & 0xFF);
    else if (ElTyp == 16)
        id += (SubType & 0xFF) * 256 + (SubType2 & 0xFF);
    // Type 16 with SubType 3 and SubType2 5 looks for 16*65536 + 3*256 + 5 = 1049349, then 1049344
    // (SubType2 dropped), then 0. For types 80..85, Current takes the upper byte instead of
    // SubType.
    QDomElement e = doc->ChildById(id);
    if (e.isNull() && ElTyp == 16) e = doc->ChildById(id & ~qint64(0xFF));
    if (e.isNull()) e = doc->ChildById(0);
    return e;
}

namespace {
// Accepts a decimal comma, so " 2,5" reads as 2.5. value is left unchanged when the text is not a
// number, which includes a missing attribute.
bool ReadDecimalAttr(const QDomElement& e, const char* name, double& value) {
    QString text = e.attribute(QString::fromLatin1(name)).trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = text.toDouble(&ok); // QString::toDouble always uses the C locale
    if (ok) value = v;
    return ok;
}
} // namespace

QString TKVXTexts::ElementTypStr(int ElTyp, int Current, int SubType, int SubType2) const {
    const QDomElement e = ElementNode(ElTyp, Current, SubType, SubType2);
    ElTyp &= 0xFF;
    if (e.isNull()) return HexStr(ElTyp, 2);
    QString name = e.attribute(QStringLiteral("Name"));
    // Parts are added in the order SubType, SubType2 (type 16 only), Current, each as ", label="
    // and two hex digits. A label index past a shortened list gives an empty label.
    if (e.attribute(QStringLiteral("CurrentValue")).trimmed() == QLatin1String("?")) {
        auto label = [this](int i) { return i < cKvxElementStr.size() ? cKvxElementStr.at(i) : QString(); };
        auto part = [&](int i, int v) {
            return QStringLiteral(", ") + label(i) + QLatin1Char('=') + HexStr(v & 0xFF, 2);
        };
        if (IsStandardSensor(ElTyp)) name += part(1, SubType);
        if (ElTyp == 16) name += part(2, SubType2);
        if (IsStandardSensor(ElTyp)) name += part(0, Current);
    }
    return name;
}

uint8_t TKVXTexts::ElementCurrentKvxChipValue(int ElTyp, int Current, int SubType, int SubType2) const {
    const QDomElement e = ElementNode(ElTyp, Current, SubType, SubType2);
    if (!e.isNull()) {
        bool ok = false;
        const int v = e.attribute(QStringLiteral("CurrentValue")).trimmed().toInt(&ok, 10);
        if (ok) return uint8_t(v);
    }
    return uint8_t(Current);
}

double TKVXTexts::ElementCurrentValue(int ElTyp, int Current, int SubType, int SubType2) const {
    const QDomElement e = ElementNode(ElTyp, Current, SubType, SubType2);
    double v = 0;
    if (!e.isNull() && ReadDecimalAttr(e, "CurrentMA", v)) return v;
    return KvxChipCurrent(Current);
}

double TKVXTexts::ElementCurrentPowerOn(int ElTyp, int Current, int SubType, int SubType2) const {
    const QDomElement e = ElementNode(ElTyp, Current, SubType, SubType2);
    double v = 0;
    if (!e.isNull() && ReadDecimalAttr(e, "CurrentPowerOn", v)) return v;
    return 5.0;
}

// aText is also cleared when the debug document cannot be loaded.
bool TKVXTexts::FindXmlString(const QString& aPath, qint64 aNumber, QString& aText) const {
    bool found = false;
    if (const TKvxXmlDocument* doc = DebugDoc()) aText = doc->ListText(aPath, aNumber, &found);
    if (!found) aText.clear();
    return found;
}

QString TKVXTexts::XmlString(const QString& aPath, qint64 aNumber) const {
    QString text;
    return FindXmlString(aPath, aNumber, text) ? text : QString::number(aNumber);
}

QString TKVXTexts::DebugCommTypeStr(int DType) const {
    return XmlString(QString::fromLatin1(cXmlDebugDatagramTypes), DType);
}
QString TKVXTexts::AddrModeStr(int AddrMode) const {
    return XmlString(QString::fromLatin1(cXmlAddressMode), AddrMode & 0xFF);
}
QString TKVXTexts::RecvStatusStr(int aStatus) const {
    return XmlString(QString::fromLatin1(cXmlRecvStatus), aStatus);
}
QString TKVXTexts::StatusMessageStr(int MessNr) const {
    return XmlString(QString::fromLatin1(cXmlCommonStatusMessages), MessNr);
}
QString TKVXTexts::StatusSourceStr(int SourceNr) const {
    return XmlString(QString::fromLatin1(cXmlCommonStatusSources), SourceNr);
}

QString TKVXTexts::RecvErrorStr(int Error) const {
    // Each entry's ID acts as a bit mask. Error 0x105 keeps bits 0x05, so entries with ID 1 and ID
    // 4 both add their texts.
    const int bits = Error & 0xFF;
    QStringList texts;
    if (const TKvxXmlDocument* doc = DebugDoc()) {
        for (const TXmlListEntry& entry : doc->ListEntries(QString::fromLatin1(cXmlRecvStates))) {
            if (entry.IdText.isEmpty() || !entry.bIdValid) continue;
            if (entry.Id & bits) texts.append(entry.Text);
        }
    }
    if (texts.isEmpty()) return QStringLiteral("error ") + HexStr(bits, 2) + QLatin1Char('h');
    return texts.join(QStringLiteral(", "));
}

QVector<TXmlListEntry> TKVXTexts::XmlListEntries(const QString& aNodePath) const {
    // The element type document is asked first. If it fails to load, FXmlFailed blocks loading the
    // debug document too, so that document is used only if it was loaded earlier.
    if (const TKvxXmlDocument* doc = ElementTypeDoc(); doc && !doc->FindPath(aNodePath).isNull())
        return doc->ListEntries(aNodePath);
    if (const TKvxXmlDocument* doc = DebugDoc(); doc && !doc->FindPath(aNodePath).isNull())
        return doc->ListEntries(aNodePath);
    return {};
}

void TKVXTexts::SetStringListXml(TValueStringList& aStrings, const QString& aNodePath) const {
    // Cleared first, so a path found in neither document leaves aStrings empty rather than holding
    // old entries.
    aStrings.Clear();
    for (const TXmlListEntry& entry : XmlListEntries(aNodePath)) {
        if (entry.IdText.isEmpty() || entry.Text.isEmpty() || !entry.bIdValid) continue;
        try {
            aStrings.Add(entry.IdText + QStringLiteral("  ") + entry.Text, entry.Id);
        } catch (const TStrValueBoundsError&) {
            // An ID outside the string value range has no place in the list.
        }
    }
}
