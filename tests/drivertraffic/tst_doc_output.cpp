// The document writer: header, line building, rounding, tab stops, frames, escaping, list and tree
// exports against golden files, saving and the clipboard hand-over.

#include "doc_output.h"
#include "rtf_text_reader.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Compares a produced document with its golden file; KVX_UPDATE_GOLDEN=1 writes the golden file.
void CompareGolden(const QByteArray& produced, const QString& name) {
    // The path is built from the source tree, so KVX_UPDATE_GOLDEN rewrites the files there rather
    // than in the build folder.
    const QString path = kvxtest::SourceDir() + QStringLiteral("/tests/drivertraffic/golden/") + name;
    // Only the value 1 switches to writing. The produced bytes then replace the golden file and
    // nothing is compared. Unset or any other value compares.
    if (qEnvironmentVariableIntValue("KVX_UPDATE_GOLDEN") == 1) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(produced);
        return;
    }
    QFile f(path);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray golden = f.readAll();
    // Lines are split at '\n' only, so a trailing "\r" stays part of each line. value(i) gives an
    // empty line past the end of the shorter list. QVERIFY2 returns on the first mismatch, so only
    // that line is reported.
    if (golden != produced) {
        const QList<QByteArray> a = produced.split('\n'), b = golden.split('\n');
        for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
            const QByteArray la = a.value(i), lb = b.value(i);
            QVERIFY2(la == lb, qPrintable(QStringLiteral("%1 line %2:\n got: %3\nwant: %4")
                                              .arg(name)
                                              .arg(i + 1)
                                              .arg(QString::fromLatin1(la), QString::fromLatin1(lb))));
        }
    }
}

// The columns of the driver traffic log with their export width units.
TDocList TrafficList() {
    // The third field of each column is a width tag. tabStops shows it scaled by the font size
    // over 8 and then turned into tab positions.
    TDocList list;
    list.Columns = {{QStringLiteral("Time"), 60, taLeftJustify}, {QStringLiteral("C"), 20, taLeftJustify},
                    {QStringLiteral("Source"), 45, taLeftJustify}, {QStringLiteral("Type"), 120, taLeftJustify},
                    {QStringLiteral("Addr"), 30, taLeftJustify},   {QStringLiteral("Data"), 120, taLeftJustify}};
    // The cells include an hour with a leading blank, braces, a backslash and non-ASCII letters,
    // so list export must escape them. Each item is a caption plus five subitems, one per
    // remaining column.
    list.Items = {
        {QStringLiteral("12:00:00.000"),
         {QStringLiteral("0"), QStringLiteral("Driver"), QStringLiteral("11h Alarm"), QStringLiteral("17"),
          QStringLiteral("01 02 03 04 05 06 ")}},
        {QStringLiteral(" 9:05:59.999"),
         {QStringLiteral("1"), QStringLiteral("Module"), QStringLiteral("2Ah {reset} \\ Grüße"),
          QStringLiteral("255"), QStringLiteral("00 00 00 00 00 00 ")}},
        {QStringLiteral("23:59:59.123"),
         {QStringLiteral("0"), QStringLiteral("Unknown"), QStringLiteral("7Fh"), QStringLiteral("0"),
          QStringLiteral("FF FF FF FF FF FF ")}},
    };
    return list;
}

TDocTree SampleTree() {
    TDocTree tree;
    tree.Images = {TDocOutput::TreeImages().at(imTreeVertical)}; // any small picture
    TDocTreeNode loop{QStringLiteral("Loop 1"), -1, 0, {}};
    TDocTreeNode a{QStringLiteral("Element 1: detector"), -1, -1, {}};
    TDocTreeNode b{QStringLiteral("Element 2: T-tap"), -1, -1, {}};
    b.Children = {{QStringLiteral("Stub element 3"), -1, -1, {}}, {QStringLiteral("Stub element 4"), -1, -1, {}}};
    TDocTreeNode c{QStringLiteral("Element 5: sounder"), -1, -1, {}};
    c.Children = {{QStringLiteral("Branch element 6"), -1, -1, {}}};
    loop.Children = {a, b, c};
    // Loop 1 has three children, the middle one with two and the last with one child; Loop 2 has
    // none. This gives every branch shape the plain drawing uses.
    tree.Nodes = {loop, {QStringLiteral("Loop 2"), -1, -1, {}}};
    return tree;
}

} // namespace

class TstDocOutput : public QObject {
    Q_OBJECT
private slots:
    void emptyDocument();
    void rounding_data();
    void rounding();
    void frameWidth_data();
    void frameWidth();
    void tabStops_data();
    void tabStops();
    void lineBreakInText();
    void blankAfterControlWord();
    void lineLengthLimit();
    void textStyleAndUpDown();
    void escapingRoundTrip_data();
    void escapingRoundTrip();
    void plainTextUnchanged();
    void listExportGolden();
    void plainListOneLinePerItem();
    void treeExportGolden();
    void symbols();
    void saveToFile();
    void saveFailureReported();
    void clipboardSink();
};

// The document has no content, yet EndDoc still writes the full header and the colour table. The
// header has code page 1252, default language 1031 and A4 paper in twips (11906 by 16838).
void TstDocOutput::emptyDocument() {
    TDocOutput doc;
    QString plain;
    QByteArray rtf;
    doc.SetClipboardSink([&](const QString& p, const QByteArray& r) {
        plain = p;
        rtf = r;
        return true;
    });
    doc.StartDoc(QString(), doRtf);
    QVERIFY(doc.EndDoc());
    const QByteArray d = doc.Document();
    QVERIFY(d.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031\\paperw11906\\paperh16838"));
    QVERIFY(d.contains("{\\fonttbl{\\f0\\fnil Arial;}}"));
    QVERIFY(d.contains("{\\colortbl ;\\red064\\green064\\blue064;\\red128\\green128\\blue128;"));
    QVERIFY(d.contains("\\red180\\green255\\blue255;"));
    // The colour table opens with an empty entry ";". The sixteen entries with \red that follow
    // are therefore indices 1 to 16.
    QCOMPARE(d.count("\\red"), 16);
    const TRtfReadResult r = RtfToText(d);
    QVERIFY(r.HasHeader);
    QVERIFY(r.Balanced);
    QCOMPARE(r.Text.trimmed(), QString());
    // The sink receives the document with one zero byte appended, while Document() keeps none.
    QCOMPARE(rtf, d + QByteArray(1, '\0'));
    QCOMPARE(plain.trimmed(), QString());
    CompareGolden(d, QStringLiteral("empty.rtf"));
}

void TstDocOutput::rounding_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("expected");
    // DocRound sends exact halves to the even neighbour (22.5 to 22, 3.5 to 4, -2.5 to -2, -3.5 to
    // -4) and everything else to the nearest integer. Tab stops and border widths rely on this.
    QTest::newRow("22.5 to even 22") << 22.5 << 22;
    QTest::newRow("18.75 up") << 18.75 << 19;
    QTest::newRow("2.5 to even 2") << 2.5 << 2;
    QTest::newRow("3.5 to even 4") << 3.5 << 4;
    QTest::newRow("0.5 to 0") << 0.5 << 0;
    QTest::newRow("-2.5 to -2") << -2.5 << -2;
    QTest::newRow("-3.5 to -4") << -3.5 << -4;
    QTest::newRow("37.5 to 38") << 37.5 << 38;
    QTest::newRow("112.5 to 112") << 112.5 << 112;
    QTest::newRow("2.4999 down") << 2.4999 << 2;
}

void TstDocOutput::rounding() {
    QFETCH(double, x);
    QFETCH(int, expected);
    QCOMPARE(DocRound(x), expected);
}

void TstDocOutput::frameWidth_data() {
    QTest::addColumn<int>("fontSize");
    QTest::addColumn<QString>("border");
    QTest::newRow("12 pt gives 22") << 12 << QStringLiteral("\\brdrt\\brdrs\\brdrw22\\brsp20");
    QTest::newRow("10 pt gives 19") << 10 << QStringLiteral("\\brdrt\\brdrs\\brdrw19\\brsp20");
    QTest::newRow("8 pt gives 15") << 8 << QStringLiteral("\\brdrt\\brdrs\\brdrw15\\brsp20");
    QTest::newRow("4 pt gives 8 (7.5 to even)") << 4 << QStringLiteral("\\brdrt\\brdrs\\brdrw8\\brsp20");
}

void TstDocOutput::frameWidth() {
    QFETCH(int, fontSize);
    QFETCH(QString, border);
    TDocOutput doc;
    doc.StartDoc(QStringLiteral("x.rtf"), doRtf);
    doc.WriteFrameBegin(fontSize);
    const QString text = doc.OutList().join(QString());
    QVERIFY2(text.contains(border), qPrintable(text));
    // The border width is DocRound(fontSize × 15 / 8). For example, 12 pt gives 22.5 and then 22,
    // and 4 pt gives 7.5 and then 8. The top, left and between borders share it, with spacings 20,
    // 60 and 20.
    const QString w = QStringLiteral("\\brdrw%1").arg(DocRound(fontSize * 15 / 8.0));
    QVERIFY(text.contains(QStringLiteral("\\brdrl\\brdrs") + w + QStringLiteral("\\brsp60")));
    QVERIFY(text.contains(QStringLiteral("\\brdrbtw\\brdrs") + w + QStringLiteral("\\brsp20\\brdrcf0")));
    // WriteFrameBegin leaves frame colour 0 and frame background 4 for later calls to read.
    QCOMPARE(doc.FrameClr(), 0);
    QCOMPARE(doc.FrameBkClr(), 4);
}

void TstDocOutput::tabStops_data() {
    QTest::addColumn<QList<int>>("tags");
    QTest::addColumn<int>("fontSize");
    QTest::addColumn<QString>("stops");
    // A positive tag adds a left stop after DocRound(tag × fontSize / 8) points, at 20 twips per
    // point: 60 at 8 pt advances 1200. A negative tag adds a centred stop of its magnitude.
    QTest::newRow("centred -40 at 8 pt") << QList<int>{-40} << 8 << QStringLiteral("\\tqc\\tx800");
    QTest::newRow("after a column, -40 is 800 twips further")
        << QList<int>{60, -40} << 8 << QStringLiteral("\\tql\\tx1200\\tqc\\tx2000");
    QTest::newRow("driver traffic columns at 8 pt")
        << QList<int>{60, 20, 45, 120, 30, 120} << 8
        << QStringLiteral("\\tql\\tx1200\\tql\\tx1600\\tql\\tx2500\\tql\\tx4900\\tql\\tx5500\\tql\\tx7900");
    // 10 pt: 75, 25, 56.25 -> 56, 37.5 -> 38 (even), 112.5 -> 112 (even)
    QTest::newRow("rounded at 10 pt")
        << QList<int>{60, 20, 45, 30, 90} << 10
        << QStringLiteral("\\tql\\tx1500\\tql\\tx2000\\tql\\tx3120\\tql\\tx3880\\tql\\tx6120");
    // A zero tag neither makes a stop nor advances the position, so 20 lands at 1600.
    QTest::newRow("a tag of 0 makes no stop") << QList<int>{60, 0, 20} << 8
                                              << QStringLiteral("\\tql\\tx1200\\tql\\tx1600");
}

void TstDocOutput::tabStops() {
    QFETCH(QList<int>, tags);
    QFETCH(int, fontSize);
    QFETCH(QString, stops);
    QList<TDocColumn> cols;
    for (int i = 0; i < tags.size(); ++i) cols.append({QStringLiteral("c%1").arg(i), tags[i], taLeftJustify});
    TDocOutput doc;
    doc.StartDoc(QStringLiteral("x.rtf"), doRtf);
    // Only what WriteColumnHeaders appends is checked, taken from the length before the call.
    const qsizetype before = doc.OutList().join(QString()).size();
    doc.WriteColumnHeaders(cols, 0, fontSize, fsBold);
    const QString written = doc.OutList().join(QString()).mid(before);
    // After the stops come background pattern 3 and border colour 0. Then a group opens with
    // colour 0, the size in half points (\fs16 at 8 pt), bold and left alignment.
    QVERIFY2(written.startsWith(stops + QStringLiteral("\\cbpat3\\brdrcf0{\\cf0\\fs%1\\b\\ql").arg(2 * fontSize)),
             qPrintable(written));
    // every column's caption followed by a tab, then the style ends and the paragraph
    QString captions;
    // A blank follows each \tab before the next caption, and mid(1) drops the blank before the
    // first caption.
    for (const TDocColumn& c : cols) captions += QStringLiteral(" ") + c.Caption + QStringLiteral("\\tab");
    QVERIFY2(written.contains(captions.mid(1) + QStringLiteral("}\\par")), qPrintable(written));
}

void TstDocOutput::lineBreakInText() {
    TDocOutput doc;
    doc.StartDoc(QStringLiteral("x.rtf"), doRtf);
    // CR LF inside the text ends a paragraph. "first" closes with \par on its own output line, and
    // "second" starts the next line.
    doc.WriteText(QStringLiteral("first\r\nsecond"));
    doc.WriteParagraph();
    const QStringList lines = doc.OutList();
    QVERIFY2(lines.contains(QStringLiteral("{first\\par")), qPrintable(lines.join(QLatin1Char('|'))));
    QVERIFY(lines.contains(QStringLiteral("second\\par")));
    doc.EndDoc();
    QCOMPARE(RtfToText(doc.Document()).Text.left(13), QStringLiteral("first\nsecond\n"));
}

void TstDocOutput::blankAfterControlWord() {
    TDocOutput doc;
    doc.StartDoc(QStringLiteral("x.rtf"), doRtf);
    doc.WriteFormat(QStringLiteral("\\b"));
    doc.WriteText(QStringLiteral("bold"));
    doc.WriteText(QStringLiteral("er"));
    doc.Tab();
    doc.WriteText(QStringLiteral("next"));
    // A blank separates a control word from following text. Consecutive WriteText calls join with
    // no space, and Tab writes \tab followed by the same blank.
    QVERIFY2(doc.OutList().last().endsWith(QStringLiteral("{\\b bolder\\tab next")), qPrintable(doc.OutList().last()));
}

void TstDocOutput::lineLengthLimit() {
    TDocOutput doc;
    doc.StartDoc(QStringLiteral("x.rtf"), doRtf);
    // Two hundred right-aligned stops would make one long header line. No output line may exceed
    // 100 characters, so the writer must wrap.
    for (int i = 0; i < 200; ++i) doc.SetTabStop(i * 10, taRightJustify);
    for (const QString& l : doc.OutList()) QVERIFY2(l.size() <= 100, qPrintable(l));
    // a group end whose first brace is its last character ends the line; so does an empty word
    doc.WriteFormat(QStringLiteral("}"));
    // Ending the line leaves a fresh empty entry in OutList for the next write.
    QCOMPARE(doc.OutList().last(), QString());
    doc.WriteFormat(QStringLiteral("\\b"));
    doc.WriteFormat(QString());
    QCOMPARE(doc.OutList().last(), QString());
    // "}}" has its first brace before the end: the line goes on
    doc.WriteFormat(QStringLiteral("\\i}}"));
    QCOMPARE(doc.OutList().last(), QStringLiteral("\\i}}"));
}

void TstDocOutput::textStyleAndUpDown() {
    TDocOutput doc;
    doc.StartDoc(QStringLiteral("x.rtf"), doRtf);
    doc.TextStyleStart(rtfRed, 14, fsBold | fsItalic | fsUnderline | fsStrikeOut, taCenter);
    QCOMPARE(doc.TextStyleBlock(), 1);
    doc.TextUpDown(-3);
    doc.TextUpDown(2);
    doc.TextStyleStart(0, 8, 0, taRightJustify);
    QCOMPARE(doc.TextStyleBlock(), 2);
    const QString all = doc.OutList().join(QString());
    QVERIFY2(all.endsWith(QStringLiteral("{\\cf5\\fs28\\b\\i\\ul\\strike\\qc\\dn3\\sub\\up2\\sub{\\cf0\\fs16\\qr")),
             qPrintable(all));
    // EndDoc closes every open style group, so the count returns to 0 and the braces balance.
    doc.EndDoc();
    QCOMPARE(doc.TextStyleBlock(), 0);
    QVERIFY(RtfToText(doc.Document()).Balanced);
    QCOMPARE(TDocOutput::ColorToRtf(255), int(rtfRed));
    QCOMPARE(TDocOutput::ColorToRtf(0xFF0000), int(rtfBlack));
}

void TstDocOutput::escapingRoundTrip_data() {
    QTest::addColumn<QString>("text");
    // The rows mix backslashes that look like control words, unbalanced braces, Latin-1 letters,
    // and signs that only code page 1252 has (euro, dash, curly quotes, ellipsis). They also
    // include characters outside 1252 and literal \' sequences. Each must survive RtfToText
    // unchanged.
    QTest::newRow("plain") << QStringLiteral("Module <-> Driver Traffic");
    QTest::newRow("backslash") << QStringLiteral("C:\\temp\\par\\x");
    QTest::newRow("braces") << QStringLiteral("{reset} }{ {");
    QTest::newRow("latin-1") << QStringLiteral("Grüße, Ölmühle: 25 °C ±1");
    QTest::newRow("code page 1252 only") << QStringLiteral("€ 100 – “quoted” …");
    QTest::newRow("outside code page 1252") << QStringLiteral("Ω ≠ 日本");
    QTest::newRow("mixed") << QStringLiteral("a\\{b}ä\\'41");
}

void TstDocOutput::escapingRoundTrip() {
    QFETCH(QString, text);
    TDocOutput doc;
    doc.StartDoc(QStringLiteral("x.rtf"), doRtf);
    doc.TextStyleStart(0, 10, fsBold, taLeftJustify);
    doc.WriteParagraph(text);
    doc.TextStyleEnd();
    doc.WriteTableEntry(text);
    doc.WriteParagraph();
    doc.EndDoc();
    const QByteArray d = doc.Document();
    // Every byte above 0x7F must be escaped; saveToFile shows Ö as \'d6.
    for (char c : d) QVERIFY2(uchar(c) < 0x80, "the RTF document is 7-bit");
    const TRtfReadResult r = RtfToText(d);
    QVERIFY(r.Balanced);
    // The table entry adds a tab after its text. The last "\n" comes from EndDoc, which ends one
    // more paragraph after the content.
    QCOMPARE(r.Text, text + QStringLiteral("\n") + text + QStringLiteral("\t\n\n"));
}

// In text mode, style and format calls write nothing, and text keeps its backslashes and braces.
void TstDocOutput::plainTextUnchanged() {
    TDocOutput doc;
    doc.StartDoc(QStringLiteral("x.txt"), doText);
    doc.TextStyleStart(0, 10, fsBold, taLeftJustify);
    doc.WriteText(QStringLiteral("C:\\temp {a} Grüße"));
    doc.Tab();
    doc.WriteText(QStringLiteral("x"));
    doc.TextStyleEnd();
    doc.WriteParagraph();
    // A count of 2 ends this paragraph twice, giving "next\n\n".
    doc.WriteParagraph(QStringLiteral("next"), 2);
    doc.WriteLine(QStringLiteral("line"));
    doc.ParagraphFormatDefault();
    doc.WriteText(QStringLiteral("end"));
    doc.EndDoc();
    // The text left open by WriteText("end") is closed by EndDoc with a single "\n".
    QCOMPARE(doc.PlainText(), QStringLiteral("C:\\temp {a} Grüße\tx\nnext\n\nline\nend\n"));
    // Document() holds code page 1252 bytes with CR LF line ends. The literal is split after \xdf
    // so that the hex escape cannot swallow the following 'e'.
    QCOMPARE(doc.Document(), QByteArray("C:\\temp {a} Gr\xfc\xdf" "e\tx\r\nnext\r\n\r\nline\r\nend\r\n"));
}

void TstDocOutput::listExportGolden() {
    TDocOutput doc;
    doc.StartDoc(QStringLiteral("list.rtf"), doRtf);
    doc.TextStyleStart(0, 14, fsBold, taCenter);
    doc.WriteParagraph(QStringLiteral("Module <-> Driver Traffic"));
    doc.TextStyleEnd();
    doc.WriteList(TrafficList(), rtfBlack, 8, fsBold, rtfBlack, 0);
    doc.EndDoc();
    const QByteArray d = doc.Document();
    CompareGolden(d, QStringLiteral("list.rtf"));
    const TRtfReadResult r = RtfToText(d);
    QVERIFY(r.Balanced);
    // The header row ends in a tab after its last caption, and each item row does the same.
    QVERIFY(r.Text.contains(QStringLiteral("Time\tC\tSource\tType\tAddr\tData\t\n")));
    QVERIFY(r.Text.contains(QStringLiteral(" 9:05:59.999\t1\tModule\t2Ah {reset} \\ Grüße\t255\t00 00 00 00 00 00 \t\n")));
    // An RTF document also keeps its plain text, which is compared after conversion to code page
    // 1252.
    CompareGolden(DocToCp1252(doc.PlainText()), QStringLiteral("list_plain.txt"));
}

// In text mode a list becomes one line per item, with every cell followed by a tab.
void TstDocOutput::plainListOneLinePerItem() {
    TDocOutput doc;
    doc.StartDoc(QStringLiteral("list.txt"), doText);
    doc.WriteList(TrafficList(), rtfBlack, 8, fsBold, rtfBlack, 0);
    doc.EndDoc();
    const QStringList lines = doc.PlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("Time\tC\tSource\tType\tAddr\tData\t"));
    QCOMPARE(lines.value(1), QStringLiteral("12:00:00.000\t0\tDriver\t11h Alarm\t17\t01 02 03 04 05 06 \t"));
    QCOMPARE(lines.value(2), QStringLiteral(" 9:05:59.999\t1\tModule\t2Ah {reset} \\ Grüße\t255\t00 00 00 00 00 00 \t"));
    QCOMPARE(lines.value(3), QStringLiteral("23:59:59.123\t0\tUnknown\t7Fh\t0\tFF FF FF FF FF FF \t"));
    CompareGolden(doc.Document(), QStringLiteral("list.txt"));
}

void TstDocOutput::treeExportGolden() {
    // One tree is exported in both modes. The extensionless name shows that the mode, not the file
    // name, picks the format.
    for (TDocOuputMode mode : {doRtf, doText}) {
        TDocOutput doc;
        doc.StartDoc(QStringLiteral("tree"), mode);
        doc.WriteTree(SampleTree(), QStringLiteral("KVX Bus Topology"), 0, 12, fsBold, 0, 10, 0);
        doc.EndDoc();
        const QByteArray d = doc.Document();
        if (mode == doRtf) {
            CompareGolden(d, QStringLiteral("tree.rtf"));
            const TRtfReadResult r = RtfToText(d);
            QVERIFY(r.Balanced);
            QVERIFY2(r.Text.startsWith(QStringLiteral("KVX Bus Topology\n\nLoop 1\nElement 1: detector\n")),
                     qPrintable(r.Text));
            // a node two levels deep under a parent with a next sibling: vertical line, then its own
            const QString pict = QStringLiteral("{\\dn3 {\\pict\\dibitmap\\wbmwidthbytes16\\picw15\\pich15"
                                                "\\picwgoal15\\pichgoal15\\picscalex1500\\picscaley1500 ");
            QVERIFY(doc.OutList().join(QString()).contains(pict));
            // 1 loop picture + 3 + 2 * 2 + 2 line pictures
            QCOMPARE(doc.OutList().join(QString()).count(pict), 1 + 3 + 4 + 2);
        } else {
            CompareGolden(d, QStringLiteral("tree.txt"));
            // A child with a later sibling gets "|- ", and the last child gets "`- ". Below them,
            // deeper levels are indented by "|  " or by three blanks respectively.
            QCOMPARE(doc.PlainText(), QStringLiteral("KVX Bus Topology\n\nLoop 1\n|- Element 1: detector\n"
                                                     "|- Element 2: T-tap\n|  |- Stub element 3\n"
                                                     "|  `- Stub element 4\n`- Element 5: sounder\n"
                                                     "   `- Branch element 6\nLoop 2\n\n\n"));
        }
    }
}

void TstDocOutput::symbols() {
    // Error and low priority share one picture, while high priority has its own.
    QCOMPARE(TDocOutput::SymbolMetafile(symRtfError), TDocOutput::SymbolMetafile(symRtfLowPriority));
    QVERIFY(TDocOutput::SymbolMetafile(symRtfHighPriority) != TDocOutput::SymbolMetafile(symRtfError));
    const QByteArray wmf = TDocOutput::SymbolMetafile(symRtfMiddlePriority);
    // A metafile header stores the file size in 16-bit words at offset 6, so doubling it gives the
    // byte count.
    QCOMPARE(qFromLittleEndian<quint32>(wmf.constData() + 6) * 2, quint32(wmf.size())); // size in words
    TDocOutput doc;
    doc.StartDoc(QStringLiteral("x.rtf"), doRtf);
    doc.WriteText(QStringLiteral("before"));
    doc.WriteSymbol(symRtfSendRepetitive, 16);
    doc.WriteParagraph(QStringLiteral("after"));
    doc.EndDoc();
    const QByteArray d = doc.Document();
    // The symbol is embedded as a hex-encoded metafile picture of the given size, lowered by
    // \dn1\sub.
    QVERIFY(d.contains("{\\dn1\\sub{\\pict\\picw16\\pich16\\wmetafile8\r\n"));
    QVERIFY(d.contains(TDocOutput::SymbolMetafile(symRtfSendRepetitive).left(48).toHex()));
    const TRtfReadResult r = RtfToText(d);
    QVERIFY(r.Balanced);
    // Pictures add no text, so the words on both sides of the symbol meet.
    QVERIFY2(r.Text.startsWith(QStringLiteral("beforeafter\n")), qPrintable(r.Text));
    QCOMPARE(doc.PlainText(), QStringLiteral("beforeafter\n\n"));
}

void TstDocOutput::saveToFile() {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("out.rtf"));
    TDocOutput doc;
    doc.StartDoc(name, doRtf);
    doc.WriteParagraph(QStringLiteral("Ölmühle"));
    QVERIFY(doc.EndDoc());
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file holds exactly Document(). It ends in "}\r\n" with no zero byte, since the zero byte
    // is only added for the clipboard.
    QCOMPARE(bytes, doc.Document());
    QVERIFY(bytes.endsWith("}\r\n"));
    QVERIFY(bytes.contains("\\'d6lm\\'fchle\\par"));
}

void TstDocOutput::saveFailureReported() {
    TDocOutput doc;
    doc.StartDoc(QStringLiteral("/nonexistent-folder/sub/out.rtf"), doRtf);
    // A folder that does not exist makes the write fail. EndDoc reports false and leaves a message
    // in LastError.
    QVERIFY(!doc.EndDoc());
    QVERIFY(!doc.LastError().isEmpty());
    TDocOutput noSink;
    noSink.StartDoc(QString(), doRtf);
    // With no file name and no sink, the document has nowhere to go, so EndDoc also fails.
    QVERIFY(!noSink.EndDoc());
}

void TstDocOutput::clipboardSink() {
    TDocOutput doc;
    QString plain;
    QByteArray rtf;
    doc.SetClipboardSink([&](const QString& p, const QByteArray& r) {
        plain = p;
        rtf = r;
        return true;
    });
    doc.StartDoc(QString(), doRtf);
    doc.WriteList(TrafficList(), 0, 8, fsBold, 0, 0);
    QVERIFY(doc.EndDoc());
    QVERIFY(rtf.endsWith(QByteArray("}\r\n") + '\0'));
    QVERIFY(plain.startsWith(QStringLiteral("Time\tC\tSource\tType\tAddr\tData\t\n12:00:00.000\t0\t")));
    // plain text document: no rich text
    doc.StartDoc(QString(), doText);
    doc.WriteParagraph(QStringLiteral("x"));
    QVERIFY(doc.EndDoc());
    QVERIFY(rtf.isEmpty());
    QCOMPARE(plain, QStringLiteral("x\n\n"));
}

QTEST_GUILESS_MAIN(TstDocOutput)
#include "tst_doc_output.moc"
