// The lookups of TKVXTexts over small fixture documents and lists.
#include "data_dir.h"
#include "kvx_texts.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// The IDs read as type * 65536 plus a second and third byte: 65536 is type 1, 131072 type 2,
// 2490368 type 38, 1049344 is type 16 with 3 in the second byte, and 1049345 adds 1 in the third.
// For type 80, 5244417 puts 6 in the second byte and 1 in the third, which the lookups take as
// current 6 and sub type 1. The duplicate 131072, the non-numeric ID and the nested Group entry
// exist for the tests below.
const char* cElementFixture = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<KvxElementTypes>
  <T ID="65536" Name="OD Detector" CurrentValue="2" CurrentMA="0,30" CurrentPowerOn="4.5"/>
  <T ID="131072" Name="Second" CurrentValue="x" CurrentMA="bad" CurrentPowerOn=""/>
  <T ID="131072" Name="Shadowed" CurrentValue="9"/>
  <T ID="1048576" Name="Sensor" CurrentValue="?"/>
  <T ID="1049344" Name="Sensor 3" CurrentValue="4" CurrentMA="0.6"/>
  <T ID="1049345" Name="Sensor 3/1" CurrentValue="5"/>
  <T ID="5242880" Name="Sensor80" CurrentValue="?"/>
  <T ID="5244417" Name="Sensor80 c6 s1" CurrentValue="6" CurrentMA="0.9"/>
  <T ID="2490368" Name="ZelBox" CurrentValue="3"/>
  <T ID="abc" Name="not a number"/>
  <Group><T ID="7" Text="nested"/></Group>
</KvxElementTypes>
)";

// Holds a duplicate address mode 200, a status without text (ID 3) and states with an empty or
// non-numeric ID, so the tests can show which entry wins and which are skipped.
const char* cDebugFixture = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<KvxDebug>
  <DebugDatagramTypes><D ID="700" Text="DTPMLifeCheck"/><D ID="701" Text="DTMPLifeCheck"/></DebugDatagramTypes>
  <AddressMode><M ID="0" Text="Pause"/><M ID="200" Text="3 KVX Short"/><M ID="200" Text="dup"/></AddressMode>
  <RecvStatus><S ID="-1" Text="No Answer"/><S ID="0" Text="OK"/><S ID="" Text="no id"/><S ID="3"/></RecvStatus>
  <RecvStates><S ID="2" Text="two"/><S ID="4" Text="four"/><S ID="" Text="empty"/><S ID="x" Text="bad"/></RecvStates>
  <CommonStatusMessages><S ID="5" Text="Five"/></CommonStatusMessages>
  <CommonStatusSources><S ID="1" Text="KVX Bus"/></CommonStatusSources>
</KvxDebug>
)";

// True only when the file opens and every byte is written.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
} // namespace

class TstKvxTexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void elementTypStr_data();
    void elementTypStr();
    void elementCurrents_data();
    void elementCurrents();
    void unknownEntryIsUsedWhenPresent();
    void xmlLists_data();
    void xmlLists();
    void recvErrorStr_data();
    void recvErrorStr();
    void setStringListXml();
    void driverDataStr_data();
    void driverDataStr();
    void elSpecCommandStr_data();
    void elSpecCommandStr();
    void missingDocumentIsReportedNotFatal();
    void malformedDocumentIsReported();
    void noLoadingWhileEnding();
    void learnedElementTypes();

private:
    QTemporaryDir FDir;
    QString FElementFile, FDebugFile;
    // Each test builds its own TKVXTexts; the documents are read at the first lookup, so nothing
    // is shared between tests.
    void UseFixtures(TKVXTexts& t) const {
        t.SetElementTypeFile(FElementFile);
        t.SetDebugCommandsFile(FDebugFile);
    }
};

void TstKvxTexts::initTestCase() {
    QVERIFY(FDir.isValid());
    FElementFile = FDir.filePath("el.xml");
    FDebugFile = FDir.filePath("debug.xml");
    QVERIFY(WriteFile(FElementFile, cElementFixture));
    QVERIFY(WriteFile(FDebugFile, cDebugFixture));
}

void TstKvxTexts::elementTypStr_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("sub");
    QTest::addColumn<int>("sub2");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << 1 << 0 << 0 << 255 << "OD Detector";
    // For type 1 the sub types and current are ignored; only the type's own entry is looked up.
    QTest::newRow("plain ignores sub types") << 1 << 7 << 3 << 4 << "OD Detector";
    // Of the two entries with ID 131072, the first one wins.
    QTest::newRow("first of two ids") << 2 << 0 << 0 << 255 << "Second";
    QTest::newRow("branch") << 38 << 0 << 0 << 255 << "ZelBox";
    // 0x27 has no entry and the fixture has no ID 0 entry, so the type comes back as two hex
    // digits.
    QTest::newRow("unknown without id 0 is hex") << 0x27 << 0 << 0 << 255 << "27";
    QTest::newRow("16 exact") << 16 << 0 << 3 << 1 << "Sensor 3/1";
    QTest::newRow("16 sub type only") << 16 << 0 << 3 << 255 << "Sensor 3";
    // With no exact entry for current 5, the type's base entry "Sensor" is extended with the sub
    // types and current as two hex digits each; sub type 2 is 255, shown as FF.
    QTest::newRow("16 base is extended")
        << 16 << 5 << 0 << 255 << "Sensor, SubType=00, SubType2=FF, Current=05";
    // Sub type 9 has no entry and no fallback applies, so the result is 16 in hexadecimal: "10".
    QTest::newRow("16 unknown sub type") << 16 << 0 << 9 << 1 << "10";
    QTest::newRow("80 current and sub type") << 80 << 6 << 1 << 255 << "Sensor80 c6 s1";
    // Type 80 shows the sub type and the current but no second sub type.
    QTest::newRow("80 base is extended") << 80 << 0 << 0 << 255 << "Sensor80, SubType=00, Current=00";
    // Sub type 2 with current 6 has no entry, and type 80 then does not fall back to its base
    // entry; it gives 80 in hexadecimal, "50".
    QTest::newRow("80 no fallback") << 80 << 6 << 2 << 255 << "50";
    // Only the low byte counts: 0x101 & 0xFF = 1, the OD Detector.
    QTest::newRow("type above a byte") << 0x101 << 0 << 0 << 255 << "OD Detector";
}
void TstKvxTexts::elementTypStr() {
    QFETCH(int, type);
    QFETCH(int, current);
    QFETCH(int, sub);
    QFETCH(int, sub2);
    QFETCH(QString, name);
    TKVXTexts t;
    UseFixtures(t);
    QCOMPARE(t.ElementTypStr(type, current, sub, sub2), name);
}

void TstKvxTexts::elementCurrents_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("sub");
    QTest::addColumn<int>("chip");
    QTest::addColumn<double>("ma");
    QTest::addColumn<double>("powerOn");
    // "0,30" is read with a decimal comma as 0.30 mA; the chip value comes from CurrentValue (2),
    // and CurrentPowerOn 4.5 is used as given.
    QTest::newRow("comma decimal") << 1 << 17 << 0 << 2 << 0.30 << 4.5;
    // CurrentValue "x", CurrentMA "bad" and an empty CurrentPowerOn do not read, so the chip value
    // falls back to the current argument (17), the mA value follows from that code (3.15) and
    // power-on defaults to 5.0.
    QTest::newRow("values that do not read") << 2 << 17 << 0 << 17 << 3.15 << 5.0;
    // A "?" in CurrentValue also means: use the current argument.
    QTest::newRow("question mark") << 16 << 17 << 0 << 17 << 3.15 << 5.0;
    QTest::newRow("dot decimal") << 16 << 0 << 3 << 4 << 0.6 << 5.0;
    // With no entry, code 63 still maps to a current (11.25 mA).
    QTest::newRow("no entry") << 0x27 << 63 << 0 << 63 << 11.25 << 5.0;
    // Code 64 lies beyond that list and gives 0 mA.
    QTest::newRow("no entry code beyond the list") << 0x27 << 64 << 0 << 64 << 0.0 << 5.0;
    QTest::newRow("sensor 80") << 80 << 6 << 1 << 6 << 0.9 << 5.0;
}
void TstKvxTexts::elementCurrents() {
    QFETCH(int, type);
    QFETCH(int, current);
    QFETCH(int, sub);
    QFETCH(int, chip);
    QFETCH(double, ma);
    QFETCH(double, powerOn);
    TKVXTexts t;
    UseFixtures(t);
    // The sub type 2 is passed as 255 throughout, as for a plain element.
    QCOMPARE(int(t.ElementCurrentKvxChipValue(type, current, sub, 255)), chip);
    QVERIFY2(qAbs(t.ElementCurrentValue(type, current, sub, 255) - ma) < 1e-9,
             qPrintable(QString::number(t.ElementCurrentValue(type, current, sub, 255))));
    QCOMPARE(t.ElementCurrentPowerOn(type, current, sub, 255), powerOn);
}

// With an entry for ID 0, unknown types take its name and values instead of the hex fallback.
void TstKvxTexts::unknownEntryIsUsedWhenPresent() {
    const QString path = FDir.filePath("el0.xml");
    QVERIFY(WriteFile(path, "<R><T ID=\"0\" Name=\"unknown\" CurrentValue=\"?\" CurrentPowerOn=\"2,5\"/>"
                            "<T ID=\"65536\" Name=\"one\"/></R>"));
    TKVXTexts t;
    t.SetElementTypeFile(path);
    QCOMPARE(t.ElementTypStr(1, 0, 0, 255), QString("one"));
    QCOMPARE(t.ElementTypStr(0x27, 0, 0, 255), QString("unknown"));
    // Type 16 with no sub-type entry extends the ID 0 entry's name rather than the bare type.
    QCOMPARE(t.ElementTypStr(16, 2, 3, 4), QString("unknown, SubType=03, SubType2=04, Current=02"));
    // "2,5" is read with a decimal comma as 2.5.
    QCOMPARE(t.ElementCurrentPowerOn(0x27, 0, 0, 255), 2.5);
    // cKvxElementStr gives the field labels: index 0 the current, 1 the sub type, 2 the second sub
    // type. Type 81 shows, like type 80, the sub type and the current but no second sub type.
    t.cKvxElementStr = QStringList{"Strom", "Typ", "Typ2"};
    QCOMPARE(t.ElementTypStr(81, 2, 3, 4), QString("unknown, Typ=03, Strom=02"));
}

void TstKvxTexts::xmlLists_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("datagram type") << "dtype" << 700 << "DTPMLifeCheck";
    QTest::newRow("datagram type missing") << "dtype" << 702 << "702";
    QTest::newRow("address mode first of two") << "addr" << 200 << "3 KVX Short";
    // Only the low 8 bits count: 0x1C8 & 0xFF = 0xC8 = 200.
    QTest::newRow("address mode low 8 bits") << "addr" << 0x1C8 << "3 KVX Short";
    QTest::newRow("address mode missing") << "addr" << 5 << "5";
    QTest::newRow("recv status negative") << "recv" << -1 << "No Answer";
    // An entry found without a text gives an empty string, not the number.
    QTest::newRow("recv status without text") << "recv" << 3 << "";
    QTest::newRow("recv status missing") << "recv" << -7 << "-7";
    QTest::newRow("status message") << "msg" << 5 << "Five";
    QTest::newRow("status message missing") << "msg" << 6 << "6";
    QTest::newRow("status source") << "src" << 1 << "KVX Bus";
    QTest::newRow("status source missing") << "src" << 0 << "0";
}
void TstKvxTexts::xmlLists() {
    QFETCH(QString, list);
    QFETCH(int, number);
    QFETCH(QString, text);
    TKVXTexts t;
    UseFixtures(t);
    QString got;
    if (list == "dtype")
        got = t.DebugCommTypeStr(number);
    else if (list == "addr")
        got = t.AddrModeStr(number);
    else if (list == "recv")
        got = t.RecvStatusStr(number);
    else if (list == "msg")
        got = t.StatusMessageStr(number);
    else
        got = t.StatusSourceStr(number);
    QCOMPARE(got, text);
    QString found;
    // A lookup counts as missing when its result is the number itself; 0 is left out of this rule.
    const bool missing = text == QString::number(number) && number != 0;
    if (list == "msg")
        QCOMPARE(t.FindXmlString(TKVXTexts::cXmlCommonStatusMessages, number, found), !missing);
}

void TstKvxTexts::recvErrorStr_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    // Each set bit with a text is named, in rising bit order, joined by ", ": 6 = 2 + 4.
    QTest::newRow("two bits") << 6 << "two, four";
    QTest::newRow("one bit") << 4 << "four";
    // No bits set at all: "error" with two hex digits.
    QTest::newRow("zero") << 0 << "error 00h";
    // Neither 0x01 nor 0x80 has a text, so the whole value is shown in hex.
    QTest::newRow("unknown bits") << 0x81 << "error 81h";
    QTest::newRow("low 8 bits only") << 0x102 << "two";
    // -1 has all 8 low bits set; bits without a text are dropped as long as one bit has a text.
    QTest::newRow("negative") << -1 << "two, four";
}
void TstKvxTexts::recvErrorStr() {
    QFETCH(int, error);
    QFETCH(QString, text);
    TKVXTexts t;
    UseFixtures(t);
    QCOMPARE(t.RecvErrorStr(error), text);
}

void TstKvxTexts::setStringListXml() {
    TKVXTexts t;
    UseFixtures(t);
    TValueStringList l;
    l.Add("old", 1);
    // The call replaces the list's contents: the "old" entry is gone afterwards.
    t.SetStringListXml(l, "/KvxDebug/RecvStatus");
    // The status with an empty ID and the one without a text are left out, leaving -1 and 0.
    QCOMPARE(l.Count(), 2); // entries without ID or without text are left out
    // Each text is the ID, two blanks, then the entry's text; the value is the ID.
    QCOMPARE(l.Text(0), QString("-1  No Answer"));
    QCOMPARE(l.Value(0), -1);
    QCOMPARE(l.Text(1), QString("0  OK"));
    // The element type document is searched first.
    t.SetStringListXml(l, "/KvxElementTypes/Group");
    QCOMPARE(l.Count(), 1);
    QCOMPARE(l.Text(0), QString("7  nested"));
    t.SetStringListXml(l, "/KvxDebug/Nothing");
    QCOMPARE(l.Count(), 0);
    t.SetStringListXml(l, "KvxDebug/RecvStatus"); // paths are absolute
    QCOMPARE(l.Count(), 0);
}

void TstKvxTexts::driverDataStr_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("msg");
    QTest::addColumn<int>("key");
    // The key is type * 256 + message: 3 * 256 + 7 = 775.
    QTest::newRow("type and message") << 3 << 7 << 775;
    // A negative message gives the type alone as the key.
    QTest::newRow("negative message") << 3 << -1 << 3;
    // The message is taken modulo 256: 263 gives 7, again 775.
    QTest::newRow("message mod 256") << 3 << 263 << 775;
    // The key is taken modulo 65536: 259 * 256 + 7 = 66311, and 66311 - 65536 = 775.
    QTest::newRow("key mod 65536") << 259 << 7 << 775;
}
void TstKvxTexts::driverDataStr() {
    QFETCH(int, type);
    QFETCH(int, msg);
    QFETCH(int, key);
    QCOMPARE(TKVXTexts::DriverDataKey(type, msg), key);
    TKVXTexts t;
    t.DriverData.Add("three", 3);
    t.DriverData.Add("/WD three-seven", 775);
    // A "/WD " prefix on the stored text is stripped from the result.
    QCOMPARE(t.DriverDataStr(type, msg), key == 3 ? QString("three") : QString("three-seven"));
    // Key 4 * 256 + 1 = 1025 is not in the list: empty string.
    QCOMPARE(t.DriverDataStr(4, 1), QString());
}

void TstKvxTexts::elSpecCommandStr_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mask");
    // Commands before the first "Type N" marker (value N * 256) apply to every type; those after a
    // marker belong to that marker's type.
    QTest::newRow("common") << 0 << 1 << "ReadType" << 0;
    QTest::newRow("common for a typed element") << 38 << 1 << "ReadType" << 0;
    // The mask given back is the complement of the hex after the slash: F8 gives 07, F0 gives 0F.
    QTest::newRow("common with mask") << 5 << 0x43 << "WriteOutReg" << 0x07;
    QTest::newRow("type specific") << 38 << 40 << "BranchFet1On" << 0;
    // Markers that follow each other share the block after them, so types 6 and 7 both get
    // ResetAppl.
    QTest::newRow("shared block, first marker") << 6 << 40 << "ResetAppl" << 0;
    QTest::newRow("shared block, second marker") << 7 << 40 << "ResetAppl" << 0;
    // Type 0 takes no type-specific command; the command comes back as hex, 40 = 28h.
    QTest::newRow("type 0 keeps the default") << 0 << 40 << "28" << 0;
    // Command 41 belongs to type 38's block, so type 6 gets it in hex: "29".
    QTest::newRow("other type's command") << 6 << 41 << "29" << 0;
    QTest::newRow("type without marker") << 9 << 40 << "28" << 0;
    // A mask with nothing after it gives an empty name.
    QTest::newRow("mask without name") << 38 << 0x80 << "" << 0x0F;
    // "zz" does not read as hex, so the whole text is kept and the mask is 0.
    QTest::newRow("bad mask text kept") << 38 << 0x81 << "/zz odd" << 0;
}
void TstKvxTexts::elSpecCommandStr() {
    QFETCH(int, type);
    QFETCH(int, command);
    QFETCH(QString, name);
    QFETCH(int, mask);
    TKVXTexts t;
    TValueStringList& c = t.KVXCommands;
    c.Add("ReadType", 1);
    c.Add("/F8 WriteOutReg", 0x43);
    c.Add("Type 38", 38 * 256);
    c.Add("BranchFet1On", 40);
    c.Add("BranchFet2On", 41);
    c.Add("/F0", 0x80);
    c.Add("/zz odd", 0x81);
    c.Add("Type 6", 6 * 256);
    c.Add("Type 7", 7 * 256);
    c.Add("ResetAppl", 40);
    // The mask starts at 0xAA so each row shows it being overwritten, with 0 where no mask is
    // given.
    uint8_t m = 0xAA;
    QCOMPARE(t.ElSpecCommandStr(type, command, m), name);
    QCOMPARE(int(m), mask);
}

void TstKvxTexts::missingDocumentIsReportedNotFatal() {
    TKVXTexts t;
    const QString missing = FDir.filePath("nothere.xml");
    t.SetElementTypeFile(missing);
    t.SetDebugCommandsFile(FDebugFile);
    QStringList failures;
    t.SetXmlFailureHandler([&](const QString& m) { failures.append(m); });
    // The failing element file is reported, while the debug file is fine.
    QVERIFY(!t.ActivateDocuments());
    QVERIFY(t.XmlFailed());
    // The message parts are separated by carriage returns.
    const QString expected = "File not found:\r" + missing + "\rApplication stopped!";
    QCOMPARE(t.XmlFailureMessage(), expected);
    QCOMPARE(failures, QStringList({expected}));
    // Lookups fall back to their defaults and the handler is not called again.
    QCOMPARE(t.ElementTypStr(38, 0, 0, 255), QString("26"));
    QCOMPARE(t.DebugCommTypeStr(700), QString("700"));
    QCOMPARE(t.RecvErrorStr(2), QString("error 02h"));
    QCOMPARE(failures.size(), 1);
    QCOMPARE(cExitCodeMissingXml, 3);

    // A relative name is reported with the full path tried.
    TKVXTexts r;
    // The relative name is resolved against the data directory at the first lookup; the directory
    // is reset at once, and the message keeps the full path tried at load time.
    SetKvxDataDir(FDir.path());
    r.SetDebugCommandsFile("gone.xml");
    QCOMPARE(r.DebugCommTypeStr(700), QString("700"));
    SetKvxDataDir(QString());
    QCOMPARE(r.XmlFailureMessage(),
             "File not found:\r" + FDir.filePath("gone.xml") + "\rApplication stopped!");
}

void TstKvxTexts::malformedDocumentIsReported() {
    const QString bad = FDir.filePath("bad.xml");
    // The M element is never closed, so the document does not parse.
    QVERIFY(WriteFile(bad, "<KvxDebug><AddressMode><M ID=\"1\" Text=\"x\"></KvxDebug>"));
    TKVXTexts t;
    t.SetElementTypeFile(FElementFile);
    t.SetDebugCommandsFile(bad);
    QVERIFY(!t.ActivateDocuments());
    QVERIFY(t.XmlFailureMessage().startsWith("Cannot read:\r" + bad + "\r"));
    QVERIFY(t.XmlFailureMessage().endsWith("\rApplication stopped!"));
    QCOMPARE(t.AddrModeStr(1), QString("1"));
    QCOMPARE(t.ElementTypStr(38, 0, 0, 255), QString("ZelBox")); // the other document still works
}

void TstKvxTexts::noLoadingWhileEnding() {
    TKVXTexts t;
    UseFixtures(t);
    // While the program ends, lookups load nothing and record no failure; they give their
    // defaults.
    t.SetProgramEnding(true);
    QCOMPARE(t.DebugCommTypeStr(700), QString("700"));
    QVERIFY(!t.XmlFailed());
    t.SetProgramEnding(false);
    // After the flag is cleared, the next lookup loads the document.
    QCOMPARE(t.DebugCommTypeStr(700), QString("DTPMLifeCheck"));
}

void TstKvxTexts::learnedElementTypes() {
    TKVXTexts t;
    for (uint8_t& b : t.KVXElementTypes)
        QCOMPARE(int(b), 0);
    t.KVXElementTypes[5] = 38;
    // Index 255 is written, so the table has at least 256 entries.
    t.KVXElementTypes[255] = 16;
    t.KVXElementTypesClear();
    for (uint8_t& b : t.KVXElementTypes)
        QCOMPARE(int(b), 0);
}

QTEST_GUILESS_MAIN(TstKvxTexts)
#include "tst_kvx_texts.moc"
