// The ".msg" reader: its line rules, sections, files and warnings.
#include "data_dir.h"
#include "datagram_types.h"
#include "kvx_texts.h"
#include "msg_reader.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// "value=text" entries of a list joined by "|", for compact comparisons.
QString Dump(const TValueStringList& l) {
    QStringList parts;
    for (const TValueString& s : l.Items())
        parts.append(QString::number(s.Value) + QLatin1Char('=') + s.Text);
    return parts.join(QLatin1Char('|'));
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes);
    return path;
}
} // namespace

class TstMsgReader : public QObject {
    Q_OBJECT
private slots:
    void lineRules_data();
    void lineRules();
    void sections_data();
    void sections();
    void lineEnds();
    void readStrListStopsAtSection();
    void outOfBoundsIsReportedAndSkipped();
    void missingAndUnreadableFiles();
    void relativeNamesUseTheDataFolder();
    void formatVersion_data();
    void formatVersion();
    void textListsOfTheContainer();
};

// Each body is placed under a [DriverData] header by lineRules; the entries column is the Dump
// form, where "" means no entry was kept.
void TstMsgReader::lineRules_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("entries");
    QTest::newRow("example") << "12 /WD Supply"
                             << "12=/WD Supply";
    // A line whose first word is not a number is dropped, and so is a number with no text after
    // it, as the next row shows.
    QTest::newRow("no number skipped") << "abc text\n3 ok"
                                       << "3=ok";
    QTest::newRow("no blank skipped") << "5\n6 six"
                                      << "6=six";
    // "$" marks a hex value, so $1F gives 31.
    QTest::newRow("hex value") << "$1F thirty one"
                               << "31=thirty one";
    QTest::newRow("negative") << "-2 minus two"
                              << "-2=minus two";
    // Leading blanks and tabs go, runs shrink to one blank, the // tail is cut, and a whole-line
    // comment yields nothing.
    QTest::newRow("comment and blanks") << "  7 \t seven   // note\n// 8 hidden"
                                        << "7=seven";
    // The three blanks inside the quotes stay, while the run after the closing quote shrinks to
    // one.
    QTest::newRow("quoted blanks kept") << "9 \"a   b\"  c"
                                        << "9=\"a   b\" c";
    QTest::newRow("empty lines") << "\n\n1 one\n   \n2 two"
                                 << "1=one|2=two";
    // Entries keep file order, and a repeated value is added again rather than replacing the
    // first.
    QTest::newRow("file order and duplicates") << "3 c\n1 a\n3 d"
                                               << "3=c|1=a|3=d";
    // Section reading refuses the 0x prefix, so the line is dropped and the list stays empty.
    QTest::newRow("0x is not a msg value") << "0x10 hex"
                                           << "";
    QTest::newRow("text keeps case and symbols") << "4 A/B-C (x) = 1"
                                                 << "4=A/B-C (x) = 1";
}
void TstMsgReader::lineRules() {
    QFETCH(QString, body);
    QFETCH(QString, entries);
    TValueStringList list;
    // The header is prepended because lines outside any named section are ignored; toLatin1 turns
    // the row into the bytes SplitMsgLines reads.
    const QStringList lines = SplitMsgLines(("[DriverData]\n" + body).toLatin1());
    ReadMsgSectionLines(lines, {{"[DriverData]", &list}});
    QCOMPARE(Dump(list), entries);
}

void TstMsgReader::sections_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("two sections") << "[A]\n1 one\n[B]\n2 two"
                                  << "1=one"
                                  << "2=two";
    // Lines before the first header belong to no section, so "0 before" is lost.
    QTest::newRow("outside ignored") << "0 before\n[A]\n1 one"
                                     << "1=one"
                                     << "";
    QTest::newRow("unknown section ignored") << "[X]\n5 five\n[A]\n1 one"
                                             << "1=one"
                                             << "";
    // Text after the closing bracket, here "!version 2", does not stop the header from matching.
    QTest::newRow("bang suffix") << "[A]!version 2\n1 one"
                                 << "1=one"
                                 << "";
    QTest::newRow("comment on section line") << "[A] // list a\n1 one"
                                             << "1=one"
                                             << "";
    // A second [A] replaces what the first one read, leaving only 3=three.
    QTest::newRow("repeated keeps last") << "[A]\n1 one\n[B]\n2 two\n[A]\n3 three"
                                         << "3=three"
                                         << "2=two";
    // A line starting with "[" closes the current section even when it names no known section, so
    // "2 two" is lost.
    QTest::newRow("bracket line ends section") << "[A]\n1 one\n[unknown\n2 two"
                                               << "1=one"
                                               << "";
    // Headers are compared with case, so [a] fills no list.
    QTest::newRow("case matters") << "[a]\n1 one"
                                  << ""
                                  << "";
    QTest::newRow("bracket in comment is no section") << "[A]\n1 one\n// see [B]\n2 two"
                                                      << "1=one|2=two"
                                                      << "";
}
void TstMsgReader::sections() {
    QFETCH(QString, text);
    QFETCH(QString, a);
    QFETCH(QString, b);
    TValueStringList la, lb;
    // If [B] never appears this entry must survive, which shows that unread lists are not cleared;
    // a read [B] replaces it.
    lb.Add("stale", 99); // untouched unless its section is read
    const TMsgReadResult r =
        ReadMsgSectionLines(SplitMsgLines(text.toLatin1()), {{"[A]", &la}, {"[B]", &lb}});
    QCOMPARE(Dump(la), a);
    // SectionsRead names the mapped headers that were found, which picks the check that applies.
    if (r.SectionsRead.contains("[B]"))
        QCOMPARE(Dump(lb), b);
    else
        QCOMPARE(Dump(lb), QString("99=stale"));
}

void TstMsgReader::lineEnds() {
    TValueStringList crlf, lf;
    // The \xF6 byte is taken as Latin-1, giving ö, and the CR before each LF is dropped, so both
    // inputs yield identical lists.
    ReadMsgSectionLines(SplitMsgLines("[A]\r\n1 one\r\n2 t\xF6ne\r\n"), {{"[A]", &crlf}});
    ReadMsgSectionLines(SplitMsgLines("[A]\n1 one\n2 t\xF6ne"), {{"[A]", &lf}});
    QCOMPARE(Dump(crlf), QString::fromUtf8("1=one|2=t\u00F6ne"));
    QCOMPARE(Dump(lf), Dump(crlf));
}

void TstMsgReader::readStrListStopsAtSection() {
    const QStringList lines = SplitMsgLines("1 one\n0x2 two\n[Next]\n3 three");
    qsizetype pos = 0;
    TValueStringList l;
    // ReadStrList starts at pos and reads value lines with the given separator; the true flag lets
    // "0x2" through. It stops at "[Next]" and leaves pos at 2, the index of that line, so a caller
    // can go on from there.
    ReadStrList(lines, pos, l, {QLatin1Char(' '), true});
    QCOMPARE(Dump(l), QString("1=one|2=two"));
    QCOMPARE(pos, qsizetype(2));
    // Another separator.
    TValueStringList t;
    qsizetype p2 = 0;
    // With ';' only the first separator splits, so the text keeps "four;x"; "5 five" has no ';'
    // and is skipped.
    ReadStrList(SplitMsgLines("4;four;x\n5 five"), p2, t, {QLatin1Char(';'), false});
    QCOMPARE(Dump(t), QString("4=four;x"));
}

void TstMsgReader::outOfBoundsIsReportedAndSkipped() {
    TValueStringList l;
    // 1073741824 equals $40000000, so both lines print the same hex value in their warning. "(1)"
    // is the number of entries the list held when the add failed. Reading goes on after each
    // warning, so "2 two" is still added.
    const TMsgReadResult r = ReadMsgSectionLines(
        SplitMsgLines("[A]\n1 one\n1073741824 big\n$40000000 hexbig\n2 two"), {{"[A]", &l}});
    QCOMPARE(Dump(l), QString("1=one|2=two"));
    QCOMPARE(r.Warnings, QStringList({"TStringlist value out of bounds: big(1) = 40000000",
                                      "TStringlist value out of bounds: hexbig(1) = 40000000"}));
}

void TstMsgReader::missingAndUnreadableFiles() {
    QTemporaryDir dir;
    TValueStringList l;
    l.Add("kept", 1);
    const QString missing = dir.filePath("none.msg");
    // A missing file gives mfNotFound and a warning made of the reason, a CR and the path; the
    // list keeps what it held before.
    TMsgReadResult r = ReadMsgSections(missing, {{"[A]", &l}});
    QCOMPARE(r.Status, mfNotFound);
    QCOMPARE(r.Warnings, QStringList({"File not found:\r" + missing}));
    QCOMPARE(Dump(l), QString("1=kept"));

    // A directory exists but cannot be opened as a file, which leads to mfCannotOpen instead.
    QVERIFY(QDir(dir.path()).mkdir("folder.msg"));
    const QString folder = dir.filePath("folder.msg");
    r = ReadMsgSections(folder, {{"[A]", &l}});
    QCOMPARE(r.Status, mfCannotOpen);
    QCOMPARE(r.Warnings, QStringList({"Cannot open:\r" + folder}));
    QCOMPARE(Dump(l), QString("1=kept"));
}

void TstMsgReader::relativeNamesUseTheDataFolder() {
    QTemporaryDir dir;
    WriteFile(dir, "mine.msg", "[DriverSource]\r\n1 Module\r\n");
    // The data folder is global state, so it is reset right after the read and later tests see the
    // default again.
    SetKvxDataDir(dir.path());
    TValueStringList src;
    const TMsgReadResult r = ReadMsgSections("mine.msg", {{"[DriverSource]", &src}});
    SetKvxDataDir(QString());
    QVERIFY(r.Ok());
    // r.Path holds the resolved name, here the file inside the data folder.
    QCOMPARE(r.Path, dir.filePath("mine.msg"));
    QCOMPARE(Dump(src), QString("1=Module"));
    // An absolute name is returned as given.
    QCOMPARE(ResolveDataFile("/abs/x.msg"), QString("/abs/x.msg"));
}

void TstMsgReader::formatVersion_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("version");
    // FormatVersion is found before, inside or without sections, with trailing comments and blank
    // runs allowed. Only its first occurrence counts, and a malformed or commented-out line yields
    // 0.
    QTest::newRow("present") << QByteArray("// head\r\nFormatVersion   3 // third\r\n[A]\r\n") << 3;
    QTest::newRow("inside a section") << QByteArray("[A]\nFormatVersion 7\n1 one") << 7;
    QTest::newRow("first line wins") << QByteArray("FormatVersion 2\nFormatVersion 5") << 2;
    QTest::newRow("absent") << QByteArray("[A]\n1 one") << 0;
    QTest::newRow("not a number") << QByteArray("FormatVersion x") << 0;
    QTest::newRow("no value") << QByteArray("FormatVersion") << 0;
    QTest::newRow("commented out") << QByteArray("// FormatVersion 4") << 0;
}
void TstMsgReader::formatVersion() {
    QFETCH(QByteArray, text);
    QFETCH(int, version);
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "v.msg", text);
    // Preset to "x" so that the check below shows a successful read clears the warning.
    QString warning = "x";
    QCOMPARE(GetFormatVersion(path, &warning), version);
    QVERIFY(warning.isEmpty());
    // A missing file returns 0 and puts the not-found message into the same string.
    QCOMPARE(GetFormatVersion(dir.filePath("missing.msg"), &warning), 0);
    QCOMPARE(warning, "File not found:\r" + dir.filePath("missing.msg"));
}

void TstMsgReader::textListsOfTheContainer() {
    QTemporaryDir dir;
    const QString path =
        WriteFile(dir, "all.msg",
                  "[KVXCommands]\r\n1 ReadType\r\n[DynCommonTypes]\r\n12 /WD Supply\r\n"
                  "[DynElementTypes]\r\n0 /BE Type\r\n[AdcInputsKvxS]\r\n0 I bus\r\n"
                  "[AdcInputsKvxL]\r\n1 U a\r\n[AdcInputsTwGw]\r\n2 U b\r\n"
                  "[CalInputsKvxS]\r\n3 c\r\n[CalInputsKvxL]\r\n4 d\r\n[CalInputsTwGw]\r\n5 e\r\n"
                  "[DriverData]\r\n775 x\r\n[DriverSource]\r\n1 Module\r\n");
    TKVXTexts texts;
    QStringList seen;
    // The handler collects each warning as it is raised, so the list can be compared with
    // Warnings() at the end.
    texts.SetWarningHandler([&](const QString& w) { seen.append(w); });
    const TMsgReadResult r = texts.ReadTextList(path);
    QVERIFY(r.Ok());
    // The file holds 11 sections, but only 10 are counted.
    QCOMPARE(r.SectionsRead.size(), 10); // "[DriverSource]" is not one of the container's sections
    QCOMPARE(Dump(texts.KVXCommands), QString("1=ReadType"));
    QCOMPARE(Dump(texts.CommonDynTypes), QString("12=/WD Supply"));
    QCOMPARE(Dump(texts.ElementDynTypes), QString("0=/BE Type"));
    QCOMPARE(Dump(texts.AdcInputs(HwKvxS)), QString("0=I bus"));
    QCOMPARE(Dump(texts.AdcInputs(HwKvxL)), QString("1=U a"));
    // HwKVXiHub has no section of its own in the file and gets the KVX-L list.
    QCOMPARE(Dump(texts.AdcInputs(HwKVXiHub)), QString("1=U a"));
    QCOMPARE(Dump(texts.AdcInputs(HwTarrowGateway)), QString("2=U b"));
    QCOMPARE(Dump(texts.CalInputs(HwKvxS)), QString("3=c"));
    QCOMPARE(Dump(texts.CalInputs(HwKvxL)), QString("4=d"));
    QCOMPARE(Dump(texts.CalInputs(HwTarrowGateway)), QString("5=e"));
    // 775 is 3*256+7, the entry the test expects DriverDataStr to use for type 3 and code 7.
    QCOMPARE(texts.DriverDataStr(3, 7), QString("x"));
    QVERIFY(seen.isEmpty());

    // The file has no FormatVersion line, which gives 0 without a warning.
    QCOMPARE(texts.GetFormatVersion(path), 0);
    QVERIFY(seen.isEmpty());
    // The read and the version query on a missing file each warn once, which gives the two equal
    // entries below.
    texts.ReadTextList(dir.filePath("gone.msg"));
    QCOMPARE(texts.GetFormatVersion(dir.filePath("gone.msg")), 0);
    QCOMPARE(seen, QStringList({"File not found:\r" + dir.filePath("gone.msg"),
                                "File not found:\r" + dir.filePath("gone.msg")}));
    QCOMPARE(texts.Warnings(), seen);
    // The failed read leaves earlier lists as they were.
    QCOMPARE(Dump(texts.KVXCommands), QString("1=ReadType")); // nothing read, nothing lost
}

QTEST_GUILESS_MAIN(TstMsgReader)
#include "tst_msg_reader.moc"
