// The configuration text interpreter: which bytes enter the CRC in which order, the counts it
// fills, the number rules of the line reader, and the error for every kind of faulty text.

#include "config_interpreter.h"

#include "test_support.h"

#include <QFile>
#include <QTest>

namespace {

uint16_t CrcOf(const QByteArray& bytes) {
    uint16_t crc;
    CrcInit(crc);
    CrcCalculateBuffer(crc, reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()));
    CrcFinish(crc);
    return crc;
}

// Splits on '\n' only, so a text ending in a line break yields a final empty string, and a text
// without any break yields a single line. The good rows rely on the interpreter skipping those
// empty lines.
QStringList Lines(const QString& text) { return text.split(QLatin1Char('\n')); }

// The text the creeping-open diagnostic generates for one element.
const char* cOneElementText = "KvxConfigDataVersion=3\n[ModuleConfig]\n1,1,0,33,31,0\n$3B,$FD,0,0,0,0\n0,0,0,0,0,0\n"
                              "[NeConfig]\n0,0,0,0,0,0\n1,0,1,$C0,0,0\n255,1,255,0,0,0\n";

// Joins n copies with '\n' and adds no trailing break. With an empty line it is used to push the
// following text past a chosen line number; with a value line it fills a section to a chosen
// count.
QString Repeat(const QString& line, int n) {
    QStringList l;
    for (int i = 0; i < n; ++i) l << line;
    return l.join(QLatin1Char('\n'));
}

} // namespace

class TstConfigInterpreter : public QObject {
    Q_OBJECT
private slots:
    // The one-element text has three module lines and three element lines, so both counts read 3.
    // Element line "1,0,1,$C0,0,0" gives NEAddr 1 and Data[0..4] = 0,1,0xC0,0,0, which is why
    // Data[2] is 0xC0. The sixth module byte of the first line is 0, so no extended records are
    // read and ExtendedCount stays -1. The version line before the first section header does not
    // stop the interpretation.
    void oneElementText() {
        TKvxConfigData d;
        TConfigInterpretation r;
        QCOMPARE(ConfigInterpreter(Lines(QString::fromLatin1(cOneElementText)), d, &r), 0xD340);
        QVERIFY(r.Ok());
        QVERIFY(r.Message.isEmpty());
        QCOMPARE(d.ModuleCount, 3);
        QCOMPARE(d.NECount, 3);
        QCOMPARE(d.NumberOfElements, 3);
        QCOMPARE(d.BytesPerNE, 5);
        QCOMPARE(d.ExtendedCount, -1);
        QCOMPARE(d.BusType, -1);
        QCOMPARE(d.Elements[1].NEAddr, uint8_t(1));
        QCOMPARE(d.Elements[1].Data[2], uint8_t(0xC0));
        QCOMPARE(d.Elements[1].Data[5], uint8_t(0xFF)); // only five data bytes are filled
    }

    // The example shipped for the virtual module's default scenario: its nine elements and the two
    // framing element lines of the generated texts.
    void shippedExample() {
        // The file is read as raw bytes and must contain CRLF, so ConfigLinesOfBytes has to strip
        // the carriage returns before interpretation. NECount 11 is the nine elements plus the two
        // framing element lines named above, and element 9 carries address 9.
        QFile f(kvxtest::DataDir() + QStringLiteral("/configurations/default.cfg"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.contains("\r\n"));
        TKvxConfigData d;
        TConfigInterpretation r;
        ConfigInterpreter(ConfigLinesOfBytes(bytes), d, &r);
        QVERIFY2(r.Ok(), qPrintable(r.Message));
        QCOMPARE(d.ModuleCount, 3);
        QCOMPARE(d.NECount, 11);
        QCOMPARE(d.Elements[9].NEAddr, uint8_t(9));
        QCOMPARE(d.ExtendedCount, -1);
    }

    void fileLines() {
        // Both CRLF and bare LF end a line, and the empty piece after a final break is dropped, so
        // "a\r\n" gives one line. Bytes map to characters as Latin-1, so 0xE4 is one character.
        // The reverse direction writes CRLF after every line including the last, keeps empty lines
        // and writes Latin-1 back.
        QCOMPARE(ConfigLinesOfBytes("a\r\nb\nc"), (QStringList{"a", "b", "c"}));
        QCOMPARE(ConfigLinesOfBytes("a\r\n"), QStringList{"a"});
        QCOMPARE(ConfigLinesOfBytes("\xe4\n"), QStringList{QString::fromLatin1("\xe4")});
        QCOMPARE(ConfigBytesOfLines({"a", "", QString::fromLatin1("\xe4")}), QByteArray("a\r\n\r\n\xe4\r\n"));
    }

    // Each row gives a text, the exact bytes the CRC must see, and the expected module, element
    // and extended counts; -1 extended means no extended records at all.
    void goodTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("crcBytes"); // every byte fed to the CRC, in order
        QTest::addColumn<int>("modules");
        QTest::addColumn<int>("elements");
        QTest::addColumn<int>("extended");

        // "//" starts a comment up to the end of the line, even after a header. Comma, tab,
        // semicolon, colon, period and spaces all separate numbers, so "1 ,\t2;3 :  4.5   0" reads
        // 1,2,3,4,5,0.
        QTest::newRow("comments, tabs and blank runs")
            << "// head\n  [ModuleConfig]   // the module\n\t1 ,\t2;3 :  4.5   0 // six\n[NeConfig]\n 7 8 9 10 11 12\n"
            << QByteArray::fromHex("010203040500" "070809" "0a0b0c") << 1 << 1 << -1;
        // Every section line feeds exactly six bytes. Numbers that are absent read 0, so "1,2"
        // becomes 01 02 00 00 00 00 and "5" becomes 05 followed by five zeros.
        QTest::newRow("missing numbers read 0")
            << "[ModuleConfig]\n1,2\n[NeConfig]\n5\n" << QByteArray::fromHex("010200000000" "050000000000") << 1 << 1 << -1;
        // "$" introduces hexadecimal in either letter case, and "$0" is 0.
        QTest::newRow("dollar numbers") << "[ModuleConfig]\n$FF,$10,$0,$a,$0B,0\n[NeConfig]\n$FF,1,2,3,4,5\n"
                                        << QByteArray::fromHex("ff10000a0b00" "ff0102030405") << 1 << 1 << -1;
        // Only the first six numbers of a line are read. "7,8 junk" and "99" reach neither the
        // record nor the CRC, and they raise no error.
        QTest::newRow("text after the last number ignored")
            << "[ModuleConfig]\n1,2,3,4,5,0,7,8 junk\n[NeConfig]\n1,2,3,4,5,6,99\n"
            << QByteArray::fromHex("010203040500" "010203040506") << 1 << 1 << -1;
        // The CRC always takes the module lines first and the element lines second, whatever order
        // the sections appear in the text.
        QTest::newRow("sections in any order, empty lines skipped")
            << "[NeConfig]\n\n3,0,0,0,0,0\n[ModuleConfig]\n\n0,0,0,0,0,0\n\n"
            << QByteArray::fromHex("000000000000" "030000000000") << 1 << 1 << -1;
        // The sixth module byte selects the version. At 0 the extended section is skipped
        // entirely, and its line does not count as an element, so the element count is 0.
        QTest::newRow("version 0 ignores an extended section")
            << "[ModuleConfig]\n0,0,0,0,0,0\n[NeConfig]\n[ExtendedConfig]\n1,2,3,4,5,6\n"
            << QByteArray::fromHex("000000000000") << 1 << 0 << -1;
        // From version 1, the extended records are framed by an all-zero record and an all-0xFF
        // record. With no lines between them, ExtendedCount is 2 and both framing records still
        // enter the CRC after the elements.
        QTest::newRow("version 1 without extended lines: both framing records")
            << "[ModuleConfig]\n0,0,0,0,0,1\n[NeConfig]\n[ExtendedConfig]\n"
            << QByteArray::fromHex("000000000001" "000000000000" "ffffffffffff") << 1 << 0 << 2;
        // Although [ExtendedConfig] stands before [NeConfig], the CRC order is module, element,
        // zero frame, the two extended lines, then the 0xFF frame. That makes 1 + 2 + 1 = 4
        // extended records.
        QTest::newRow("version 2 with two extended lines")
            << "[ModuleConfig]\n0,0,0,0,0,2\n[ExtendedConfig]\n1,2,3,4,5,6\n7\n[NeConfig]\n9,1,1,1,1,1\n"
            << QByteArray::fromHex("000000000002" "090101010101" "000000000000" "010203040506" "070000000000"
                                   "ffffffffffff")
            << 1 << 1 << 4;
        // A header on the final line, with no break after it, still counts as a present but empty
        // section.
        QTest::newRow("header on the last line is an empty section")
            << "[ModuleConfig]\n1,2,3,4,5,0\n[NeConfig]" << QByteArray::fromHex("010203040500") << 1 << 0 << -1;
        QTest::newRow("address 255") << "[ModuleConfig]\n0\n[NeConfig]\n255,0,0,0,0,0\n"
                                     << QByteArray::fromHex("000000000000" "ff0000000000") << 1 << 1 << -1;
        // Three module lines and 256 element lines are the largest counts accepted; the faulty
        // rows check one line more for each section.
        QTest::newRow("three module lines, 256 elements")
            << "[ModuleConfig]\n1\n2\n3\n[NeConfig]\n" + Repeat(QStringLiteral("4,5"), 256)
            << QByteArray::fromHex("010000000000" "020000000000" "030000000000") + QByteArray::fromHex("040500000000").repeated(256)
            << 3 << 256 << -1;
    }
    // The returned CRC must equal CrcOf over the expected bytes. The records are then rebuilt in
    // Module, Elements (address plus five data bytes) and Extended order, and compared with the
    // same byte list, so the record layout and the CRC order have to agree.
    void goodTexts() {
        QFETCH(QString, text);
        QFETCH(QByteArray, crcBytes);
        QFETCH(int, modules);
        QFETCH(int, elements);
        QFETCH(int, extended);
        TKvxConfigData d;
        TConfigInterpretation r;
        const int crc = ConfigInterpreter(Lines(text), d, &r);
        QVERIFY2(r.Ok(), qPrintable(r.Message));
        QCOMPARE(crc, int(CrcOf(crcBytes)));
        QCOMPARE(d.ModuleCount, modules);
        QCOMPARE(d.NECount, elements);
        QCOMPARE(d.NumberOfElements, elements);
        QCOMPARE(d.ExtendedCount, extended);
        // The records hold the bytes in the same order as the CRC saw them.
        QByteArray stored;
        for (int i = 0; i < modules; ++i) stored += QByteArray(reinterpret_cast<const char*>(d.Module[size_t(i)].data()), 6);
        for (int i = 0; i < elements; ++i) {
            stored += char(d.Elements[size_t(i)].NEAddr);
            stored += QByteArray(reinterpret_cast<const char*>(d.Elements[size_t(i)].Data.data()), 5);
        }
        for (int i = 0; i < extended; ++i) stored += QByteArray(reinterpret_cast<const char*>(d.Extended[size_t(i)].data()), 6);
        QCOMPARE(stored, crcBytes);
        // Rows that were not read stay 0xFF.
        if (modules < 3) QCOMPARE(d.Module[2][0], uint8_t(0xFF));
    }

    // A line-bound error returns minus the 1-based line number, counting comments and blank lines.
    // A missing section returns minus one past the last line. For example, "[NeConfig]\n1\n"
    // splits into three lines and gives -4, and the empty text has one line and gives -2.
    void faultyTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        const QString head = QStringLiteral("Error in Config file (line %1)");
        // An address of 256 is reported with the bare line heading and no detail text, unlike the
        // value rows.
        QTest::newRow("address 256") << "[ModuleConfig]\n0\n[NeConfig]\n1\n256,0,0,0,0,0\n" << -5 << head.arg(5);
        QTest::newRow("module value above 255") << "// x\n[ModuleConfig]\n1,300\n[NeConfig]\n" << -3
                                                << head.arg(3) + "\r\n\r\nValue above 255.";
        QTest::newRow("element data above 255") << "[ModuleConfig]\n0\n[NeConfig]\n1,2,3,4,5,$100\n" << -4
                                                << head.arg(4) + "\r\n\r\nValue above 255.";
        // A hexadecimal value too large to fit is reported the same way as any value above 255.
        QTest::newRow("sixteen hex digits wrap below 0") << "[ModuleConfig]\n$FFFFFFFFFFFFFFFF\n[NeConfig]\n" << -2
                                                         << head.arg(2) + "\r\n\r\nValue above 255.";
        QTest::newRow("extended value above 255") << "[ModuleConfig]\n0,0,0,0,0,1\n[NeConfig]\n[ExtendedConfig]\n1,999\n"
                                                  << -5 << head.arg(5) + "\r\n\r\nValue above 255.";
        // Hexadecimal digits need the "$"; without it the token is named back in quotes as not a
        // number.
        QTest::newRow("hex digits without dollar") << "[ModuleConfig]\n1,FF,3\n[NeConfig]\n" << -2
                                                   << head.arg(2) + "\r\n\r\nNot a number: \"FF\"";
        QTest::newRow("lone dollar") << "[ModuleConfig]\n0\n[NeConfig]\n$,1\n" << -4
                                     << head.arg(4) + "\r\n\r\nNot a number: \"$\"";
        // Twenty-one decimal digits are rejected as not a number, rather than as a value above
        // 255.
        QTest::newRow("too long") << "[ModuleConfig]\n123456789012345678901\n[NeConfig]\n" << -2
                                  << head.arg(2) + "\r\n\r\nNot a number: \"123456789012345678901\"";
        QTest::newRow("fourth module line") << "[ModuleConfig]\n1\n2\n3\n4\n[NeConfig]\n" << -5
                                            << head.arg(5) + "\r\n\r\nMore than 3 lines in [ModuleConfig].";
        QTest::newRow("257th element line") << "[ModuleConfig]\n0\n[NeConfig]\n" + Repeat(QStringLiteral("1"), 257) << -260
                                            << head.arg(260) + "\r\n\r\nMore than 256 lines in [NeConfig].";
        QTest::newRow("fifth extended line") << "[ModuleConfig]\n0,0,0,0,0,1\n[NeConfig]\n[ExtendedConfig]\n1\n2\n3\n4\n5\n"
                                             << -9 << head.arg(9) + "\r\n\r\nMore than 4 lines in [ExtendedConfig].";
        QTest::newRow("line numbers beyond 9998") << Repeat(QString(), 9999) + "\n[ModuleConfig]\n300\n[NeConfig]" << -10001
                                                  << head.arg(10001) + "\r\n\r\nValue above 255.";
        QTest::newRow("no module section") << "[NeConfig]\n1\n" << -4
                                           << "Error in Config file\r\n\r\nSection [ModuleConfig] not found.";
        QTest::newRow("no element section") << "[ModuleConfig]\n1\n" << -4
                                            << "Error in Config file\r\n\r\nSection [NeConfig] not found.";
        QTest::newRow("no extended section from version 1") << "[ModuleConfig]\n0,0,0,0,0,1\n[NeConfig]" << -4
                                                            << "Error in Config file\r\n\r\nSection [ExtendedConfig] not found.";
        QTest::newRow("header hidden in a comment") << "// [ModuleConfig]\n[NeConfig]" << -3
                                                    << "Error in Config file\r\n\r\nSection [ModuleConfig] not found.";
        QTest::newRow("empty text") << "" << -2 << "Error in Config file\r\n\r\nSection [ModuleConfig] not found.";
    }
    // The return value and r.Result must match. ErrorLine is the positive line number only when
    // the message names a line; otherwise it is 0.
    void faultyTexts() {
        QFETCH(QString, text);
        QFETCH(int, result);
        QFETCH(QString, message);
        TKvxConfigData d;
        TConfigInterpretation r;
        QCOMPARE(ConfigInterpreter(Lines(text), d, &r), result);
        QCOMPARE(r.Result, result);
        QVERIFY(!r.Ok());
        QCOMPARE(r.Message, message);
        QCOMPARE(r.ErrorLine, message.contains(QStringLiteral("(line")) ? -result : 0);
    }

    // A second interpretation starts from a clean record.
    void reinterpretationStartsClean() {
        // The first run fills three module rows and two elements. The second run must reset the
        // record before reading, so rows it did not read go back to 0xFF and the counts shrink.
        // The interpretation argument is optional.
        TKvxConfigData d;
        QVERIFY(ConfigInterpreter(Lines("[ModuleConfig]\n1\n2\n3\n[NeConfig]\n1\n2\n"), d) >= 0);
        QVERIFY(ConfigInterpreter(Lines("[ModuleConfig]\n1\n[NeConfig]\n"), d) >= 0);
        QCOMPARE(d.ModuleCount, 1);
        QCOMPARE(d.NECount, 0);
        QCOMPARE(d.Module[1][0], uint8_t(0xFF));
        QCOMPARE(d.Elements[0].NEAddr, uint8_t(0xFF));
    }
};

QTEST_GUILESS_MAIN(TstConfigInterpreter)
#include "tst_config_interpreter.moc"
