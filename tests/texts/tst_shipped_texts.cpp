// The text files shipped in data/: complete and consistent with the datagram catalogue, the element
// types the virtual module puts on its bus, and the conventions other windows rely on.
#include "data_dir.h"
#include "datagram_types.h"
#include "kvx_texts.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
// Element types the virtual module can put on its bus.
const int cSimElementTypes[] = {1,  2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  18, 19,
                                20, 38, 44, 64, 65, 66, 67, 68, 80, 81, 82, 83, 84, 85, 200, 249};

// Only ASCII digits and letters count, so an empty name fails, as does one starting with a blank,
// a slash or another symbol.
bool StartsWithDigitOrLetter(const QString& s) {
    if (s.isEmpty()) return false;
    const ushort c = s.at(0).unicode();
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A comma is accepted as the decimal mark, so " 3,5 " gives 3.5; ok reports whether the rest
// parsed.
double ReadMa(const QString& text, bool* ok) {
    QString t = text.trimmed();
    t.replace(',', '.');
    return t.toDouble(ok);
}
} // namespace

class TstShippedTexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void textListsLoadCleanly();
    void everyCatalogueTypeHasAText();
    void everySimElementTypeHasNameAndCurrents();
    void everyScenarioElementHasAnEntry();
    void elementEntriesAreWellFormed();
    void addressModesAndEvents();
    void receiveStatusesAndStates();
    void statusMessagesAndSources();
    void busCommands();
    void analogChannels();
    void driverTexts();

private:
    // Filled once in initTestCase and shared by the slots that use it; slots that check a single
    // file build their own TKVXTexts instead.
    TKVXTexts FTexts;
};

// Runs before the other slots and fails early, printing the folder or the XML failure text, so a
// missing data folder is not reported as missing texts.
void TstShippedTexts::initTestCase() {
    QVERIFY2(QFileInfo(KvxDataDir()).isDir(), qPrintable(KvxDataDir()));
    QVERIFY2(FTexts.ActivateDocuments(), qPrintable(FTexts.XmlFailureMessage()));
}

void TstShippedTexts::textListsLoadCleanly() {
    // A fresh instance, so no warnings from FTexts mix in.
    TKVXTexts t;
    QVERIFY(t.LoadTextLists());
    QVERIFY2(t.Warnings().isEmpty(), qPrintable(t.Warnings().join('\n')));
    QVERIFY(!t.KVXCommands.IsEmpty());
    QVERIFY(!t.DriverData.IsEmpty());
    for (const char* f :
         {TKVXTexts::cKVXCommandsFile, TKVXTexts::cAnalogInputsFile, TKVXTexts::cCanTrafficFile}) {
        QFile file(ResolveDataFile(f));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Equal counts mean every LF is part of a CR LF pair, so no bare LF appears anywhere.
        QVERIFY2(bytes.count('\n') == bytes.count("\r\n"), f); // CR LF line ends throughout
        QCOMPARE(GetFormatVersion(f), 1);
    }
}

void TstShippedTexts::everyCatalogueTypeHasAText() {
    int count = 0;
    const TDatagramTypeInfo* cat = DatagramTypeCatalogue(&count);
    // Requiring more than 100 entries keeps a near-empty catalogue from passing trivially.
    QVERIFY(count > 100);
    for (int i = 0; i < count; ++i) {
        const QString text = FTexts.DebugCommTypeStr(cat[i].DType);
        // A type without a text comes back as its number; both that and an empty string fail,
        // naming the catalogue entry.
        QVERIFY2(text != QString::number(cat[i].DType) && !text.isEmpty(), cat[i].Name);
    }
}

void TstShippedTexts::everySimElementTypeHasNameAndCurrents() {
    for (int type : cSimElementTypes) {
        // Sub types 0 and 255 select the generic entry of each type.
        const QDomElement e = FTexts.ElementNode(type, 0, 0, 255);
        QVERIFY2(!e.isNull(), qPrintable(QString::number(type)));
        const QString name = FTexts.ElementTypStr(type, 0, 0, 255);
        QVERIFY2(StartsWithDigitOrLetter(name), qPrintable(QString::number(type) + ": " + name));
        bool ok = false;
        // Every simulated element must draw 5 mA at power-on.
        QCOMPARE(ReadMa(e.attribute("CurrentPowerOn"), &ok), 5.0);
        QVERIFY(ok);
        // "?" is allowed only for standard sensors. Every other element needs a CurrentMA above 0
        // and below 20, and ElementCurrentValue must return exactly that value.
        if (e.attribute("CurrentValue") == "?") {
            QVERIFY2(IsStandardSensor(type), qPrintable(QString::number(type)));
        } else {
            const double ma = ReadMa(e.attribute("CurrentMA"), &ok);
            QVERIFY2(ok && ma > 0 && ma < 20, qPrintable(QString::number(type)));
            QCOMPARE(FTexts.ElementCurrentValue(type, 0, 0, 255), ma);
        }
    }
    QCOMPARE(FTexts.ElementTypStr(38, 0, 0, 255), QString("ZelBox"));
    QCOMPARE(FTexts.ElementCurrentPowerOn(38, 0, 0, 255), 5.0);
}

void TstShippedTexts::everyScenarioElementHasAnEntry() {
    const QDir dir(KvxDataDir() + "/scenarios");
    const QStringList files = dir.entryList({"*.json"}, QDir::Files);
    // The test is skipped rather than passed when no scenario file exists.
    if (files.isEmpty()) QSKIP("no scenario files shipped yet");
    for (const QString& f : files) {
        QFile file(dir.filePath(f));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        const QJsonArray bus = doc.object().value("Bus").toArray();
        for (const QJsonValue& v : bus) {
            const QJsonObject el = v.toObject();
            if (!el.contains("Type")) continue;
            const int type = el.value("Type").toInt();
            const QJsonArray subs = el.value("SubTypes").toArray();
            // Missing sub types fall back to 0 and 255, the same values used for the generic
            // lookup.
            const int sub = subs.size() > 0 ? subs.at(0).toInt() : 0;
            const int sub2 = subs.size() > 1 ? subs.at(1).toInt() : 255;
            const QString where = f + ": type " + QString::number(type) + " sub " + QString::number(sub);
            // Both the specific entry and the generic one must exist.
            QVERIFY2(!FTexts.ElementNode(type, 0, sub, sub2).isNull(), qPrintable(where));
            QVERIFY2(!FTexts.ElementNode(type, 0, 0, 255).isNull(), qPrintable(where));
            QVERIFY2(StartsWithDigitOrLetter(FTexts.ElementTypStr(type, 0, sub, sub2)), qPrintable(where));
        }
    }
}

void TstShippedTexts::elementEntriesAreWellFormed() {
    QFile file(ResolveDataFile(TKVXTexts::cElementTypeXmlFile));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QDomDocument doc;
    QVERIFY(doc.setContent(file.readAll()));
    QSet<int> ids;
    // Walks the direct children of the root, one entry each.
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        bool ok = false;
        const int id = e.attribute("ID").toInt(&ok);
        // Each ID must parse as a number and appear only once.
        QVERIFY2(ok && !ids.contains(id), qPrintable(e.attribute("ID")));
        ids.insert(id);
        // The ID holds the type from bit 16 up, then two bytes. For type 16 both low bytes are sub
        // types; for other types only the lowest byte is, with 255 as the second. For example,
        // 0x100203 is type 16 with sub 2 and sub2 3.
        const int type = id >> 16;
        QVERIFY(StartsWithDigitOrLetter(e.attribute("Name")));
        const QString cv = e.attribute("CurrentValue");
        if (cv != "?") {
            const int code = cv.toInt(&ok);
            // Codes must lie in 0..63.
            QVERIFY2(ok && code >= 0 && code < 64, qPrintable(e.attribute("ID")));
            // The chip current code of an entry leads back to the same entry (the element search
            // stores it and looks the name up again with it).
            const int sub = type == 16 ? (id >> 8) & 0xFF : id & 0xFF;
            const int sub2 = type == 16 ? id & 0xFF : 255;
            // The lookup by chip current code is checked only for types 80 to 85.
            if (type >= 80 && type <= 85)
                QCOMPARE(FTexts.ElementTypStr(type, code, sub, sub2), e.attribute("Name"));
        }
        // Looking up with the ID's own bytes must land on this same entry, so no entry is shadowed
        // by another.
        QCOMPARE(FTexts
                     .ElementNode(type, (id >> 8) & 0xFF, type == 16 ? (id >> 8) & 0xFF : id & 0xFF,
                                  type == 16 ? id & 0xFF : 255)
                     .attribute("ID"),
                 e.attribute("ID"));
    }
}

void TstShippedTexts::addressModesAndEvents() {
    // Modes 0 to 22 need texts; 200 to 205 are events and are checked separately.
    for (int m = 0; m <= 22; ++m)
        QVERIFY(FTexts.AddrModeStr(m) != QString::number(m));
    for (int ev = 200; ev <= 205; ++ev) {
        const QString t = FTexts.AddrModeStr(ev);
        // Events carry a priority digit and a blank in front of their text.
        QVERIFY2(t.size() > 2 && t.at(0).isDigit() && t.at(0) <= '3' && t.at(1) == ' ', qPrintable(t));
    }
    TValueStringList l;
    // The XML list keeps the number prefix and both blanks in its text.
    FTexts.SetStringListXml(l, TKVXTexts::cXmlAddressMode);
    QVERIFY(l.Count() >= 29);
    QCOMPARE(l.Text(0), QString("0  Pause"));
}

void TstShippedTexts::receiveStatusesAndStates() {
    // Every status from -4 to 8 needs a text.
    for (int s = -4; s <= 8; ++s)
        QVERIFY(FTexts.RecvStatusStr(s) != QString::number(s));
    QCOMPARE(FTexts.RecvErrorStr(rsNoAnswer), QString("no answer"));
    // RecvErrorStr joins the names of the set bits with ", ", and none of the eight bits may fall
    // back to an "error" text.
    QCOMPARE(FTexts.RecvErrorStr(rsShort | rsLimitCurrent), QString("short circuit, limit current"));
    for (int bit = 0; bit < 8; ++bit)
        QVERIFY(!FTexts.RecvErrorStr(1 << bit).startsWith("error "));
}

void TstShippedTexts::statusMessagesAndSources() {
    QVERIFY(FTexts.StatusMessageStr(1) != "1");
    QVERIFY(FTexts.StatusSourceStr(1) != "1");
    // Source 0 has no text, so the number itself comes back.
    QCOMPARE(FTexts.StatusSourceStr(0), QString("0"));
}

void TstShippedTexts::busCommands() {
    TKVXTexts t;
    QVERIFY(t.ReadTextList(TKVXTexts::cKVXCommandsFile).Ok());
    QCOMPARE(t.ElSpecCommandStr(0, 1), QString("ReadType"));
    // Command 40 has a different name for type 38 than for type 6, so names depend on the element
    // type.
    QCOMPARE(t.ElSpecCommandStr(38, 40), QString("BranchFet1On"));
    QCOMPARE(t.ElSpecCommandStr(6, 40), QString("ResetAppl"));
    uint8_t mask = 0;
    // This overload also returns a mask: 0x07 for command 0x41 of type 64.
    QCOMPARE(t.ElSpecCommandStr(64, 0x41, mask), QString("WriteOutReg"));
    QCOMPARE(int(mask), 0x07);
    // Command 1 must be ReadType for every simulated type.
    for (int type : cSimElementTypes)
        QCOMPARE(t.ElSpecCommandStr(type, 1), QString("ReadType"));
}

void TstShippedTexts::analogChannels() {
    TKVXTexts t;
    QVERIFY(t.ReadTextList(TKVXTexts::cAnalogInputsFile).Ok());
    for (int hw : {HwKvxS, HwKvxL, HwTarrowGateway, HwKVXiHub}) {
        QVERIFY(!t.AdcInputs(hw).IsEmpty());
        QVERIFY(!t.CalInputs(hw).IsEmpty());
        // Channel values must stay in 0..63.
        for (const TValueString& s : t.AdcInputs(hw).Items())
            QVERIFY(s.Value >= 0 && s.Value < 64);
    }
    // The channels the autodetection reads are named on the large module.
    for (int ch : {0, 1, 2, 4, 5, 9, 17, 18, 38})
        QVERIFY(t.AdcInputs(HwKvxL).IndexOfValue(ch) >= 0);
}

void TstShippedTexts::driverTexts() {
    TValueStringList sources, types;
    // Reads the two sections directly, without TKVXTexts, and requires no warning.
    const TMsgReadResult r = ReadMsgSections(TKVXTexts::cCanTrafficFile,
                                             {{"[DriverSource]", &sources}, {"[DriverMessages]", &types}});
    QVERIFY(r.Ok());
    QVERIFY(r.Warnings.isEmpty());
    // nfHex would return a hex number if the entry were missing, so an exact name shows the entry
    // exists.
    QCOMPARE(MsgString(sources, 1, nfHex), QString("Module"));
    QCOMPARE(MsgString(sources, 2, nfHex), QString("Driver"));
    for (int type : {1, 3, 4, 5, 7, 8, 23, 26, 32, 33, 34, 35, 36, 96, 97, 98, 105, 106, 107, 110, 111, 127})
        QVERIFY2(types.IndexOfValue(type) >= 0, qPrintable(QString::number(type)));
    TKVXTexts t;
    QVERIFY(t.ReadTextList(TKVXTexts::cCanTrafficFile).Ok());
    for (int code = 0; code <= 8; ++code)
        QVERIFY(!t.DriverDataStr(23, code).isEmpty());
    QCOMPARE(t.DriverDataStr(5, 1), QString("operating"));
    QCOMPARE(t.DriverDataStr(5, 2), QString("detached"));
    // Code -1 must also give a text for these types.
    for (int type : {32, 33, 98})
        QVERIFY(!t.DriverDataStr(type, -1).isEmpty());
    QCOMPARE(t.DriverDataStr(34, 1), QString("neo-classic"));
}

QTEST_GUILESS_MAIN(TstShippedTexts)
#include "tst_shipped_texts.moc"
