// The free helpers: line clean-up, display types, number texts, value parsing and list lookups.
#include "text_helpers.h"
#include "value_string_list.h"

#include <QtTest>

class TstTextHelpers : public QObject {
    Q_OBJECT
private slots:
    void removeComment_data();
    void removeComment();
    void removeBlanks_data();
    void removeBlanks();
    void msgType_data();
    void msgType();
    void parseValue_data();
    void parseValue();
    void notFound_data();
    void notFound();
    void msgStringTakesFirstEntryWithoutDisplayType();
    void numberTexts();
    void hardwareAndElementClasses();
    void chipCurrents();
    void boundsErrorMessage();
};

void TstTextHelpers::removeComment_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("none") << "12 Supply"
                          << "12 Supply";
    QTest::newRow("tail") << "12 Supply // volts"
                          << "12 Supply ";
    QTest::newRow("whole") << "// only"
                           << "";
    // The cut happens at the first "//" even inside quotes, which leaves the string open; a single
    // slash stays, as the next row shows.
    QTest::newRow("inside quotes too") << "1 \"a//b\""
                                       << "1 \"a";
    QTest::newRow("single slash") << "3 /WD x"
                                  << "3 /WD x";
}
void TstTextHelpers::removeComment() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(RemoveComment(in), out);
}

void TstTextHelpers::removeBlanks_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Runs of blanks and tabs outside quotes become one blank, and both ends are trimmed.
    QTest::newRow("runs") << "12   /WD \t Supply"
                          << "12 /WD Supply";
    QTest::newRow("leading and trailing") << " \t 5 text \t "
                                          << "5 text";
    QTest::newRow("quoted kept") << "7  \"a   b\"   c"
                                 << "7 \"a   b\" c";
    QTest::newRow("blank before quote") << "x   \"y\""
                                        << "x \"y\"";
    // In a string with no closing quote, the trailing blank still goes.
    QTest::newRow("unterminated string end blank") << "x \"a "
                                                   << "x \"a";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only blanks") << " \t  "
                                 << "";
}
void TstTextHelpers::removeBlanks() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(RemoveBlanks(in), out);
}

void TstTextHelpers::msgType_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    // A display type is "/" followed by a width letter and a format letter, before the name;
    // letters are read in either case.
    QTest::newRow("word decimal") << "/WD Supply" << int(mtWord) << int(mtDecimal) << "Supply";
    QTest::newRow("lower case") << "/lh Counter" << int(mtLong) << int(mtHexadecimal) << "Counter";
    QTest::newRow("binary") << "/BB Flags" << int(mtByte) << int(mtBinary) << "Flags";
    QTest::newRow("element") << "/BE Type" << int(mtByte) << int(mtElementType) << "Type";
    QTest::newRow("yes no") << "/by On" << int(mtByte) << int(mtYesNo) << "On";
    QTest::newRow("time") << "/LT Up" << int(mtLong) << int(mtTime) << "Up";
    QTest::newRow("string") << "/BS Name" << int(mtByte) << int(mtString) << "Name";
    QTest::newRow("empty line") << "/B- gap" << int(mtByte) << int(mtEmptyLine) << "gap";
    // Unknown letters leave the defaults, byte and decimal, as do lines that are too short or have
    // no leading "/".
    QTest::newRow("unknown letters keep defaults") << "/XQ x" << int(mtByte) << int(mtDecimal) << "x";
    QTest::newRow("no type") << "Plain" << int(mtByte) << int(mtDecimal) << "Plain";
    QTest::newRow("too short") << "/W" << int(mtByte) << int(mtDecimal) << "/W";
    // Exactly three characters still give a type, and the name is then empty.
    QTest::newRow("three chars") << "/WD" << int(mtWord) << int(mtDecimal) << "";
}
void TstTextHelpers::msgType() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, format);
    QFETCH(QString, name);
    // Starting from values other than the defaults lets each row show that GetMsgType overwrites
    // both.
    TMsgType w = mtLong, f = mtString;
    GetMsgType(text, w, f);
    QCOMPARE(int(w), width);
    QCOMPARE(int(f), format);
    QCOMPARE(RemoveMsgType(text), name);
}

void TstTextHelpers::parseValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("allow0x");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("decimal") << "12" << false << true << qint64(12);
    QTest::newRow("negative") << "-5" << false << true << qint64(-5);
    QTest::newRow("plus") << "+7" << false << true << qint64(7);
    QTest::newRow("dollar hex") << "$1F" << false << true << qint64(31);
    // A sign may come before "$": -$10 gives -16.
    QTest::newRow("negative hex") << "-$10" << false << true << qint64(-16);
    // Eight hex digits are read as a 32-bit pattern, so $FFFFFFFF gives -1, while nine digits
    // fail.
    QTest::newRow("hex pattern") << "$FFFFFFFF" << false << true << qint64(-1);
    QTest::newRow("0x refused") << "0x10" << false << false << qint64(0);
    // The 0x prefix is only accepted when allow0x is set.
    QTest::newRow("0x allowed") << "0x10" << true << true << qint64(16);
    QTest::newRow("letters") << "abc" << false << false << qint64(0);
    QTest::newRow("empty") << "" << false << false << qint64(0);
    QTest::newRow("sign only") << "-" << false << false << qint64(0);
    QTest::newRow("dollar only") << "$" << false << false << qint64(0);
    // Decimal values must fit in 32 bits: 2147483648 fails, while 2147483647 and -2147483648 pass.
    QTest::newRow("too big") << "2147483648" << false << false << qint64(0);
    QTest::newRow("int max") << "2147483647" << false << true << qint64(2147483647);
    QTest::newRow("int min") << "-2147483648" << false << true << qint64(-2147483648LL);
    QTest::newRow("hex too long") << "$100000000" << false << false << qint64(0);
    QTest::newRow("trailing junk") << "12a" << false << false << qint64(0);
}
void TstTextHelpers::parseValue() {
    QFETCH(QString, text);
    QFETCH(bool, allow0x);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    qint64 v = 0;
    QCOMPARE(ParseMsgValue(text, v, allow0x), ok);
    // v is only checked when parsing succeeded.
    if (ok) QCOMPARE(v, value);
}

void TstTextHelpers::notFound_data() {
    QTest::addColumn<qint64>("nr");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    // When no entry matches, the number itself is returned in the chosen form.
    QTest::newRow("decimal") << qint64(775) << int(nfDecimal) << "775";
    // nfHex gives at least two digits and more when needed; nfHexW pads to four.
    QTest::newRow("hex") << qint64(0xA) << int(nfHex) << "0A";
    QTest::newRow("hex wide number") << qint64(0x1AB) << int(nfHex) << "1AB";
    QTest::newRow("hexw") << qint64(0xAB) << int(nfHexW) << "00AB";
    QTest::newRow("element type") << qint64(0x10203) << int(nfElementType) << "010203";
    // nfElementType keeps the low 24 bits as six hex digits, dropping 0x7F.
    QTest::newRow("element type cut") << qint64(0x7F010203) << int(nfElementType) << "010203";
    QTest::newRow("clear") << qint64(5) << int(nfClear) << "";
    // A negative number prints as its 32-bit pattern.
    QTest::newRow("negative hex") << qint64(-1) << int(nfHex) << "FFFFFFFF";
}
void TstTextHelpers::notFound() {
    QFETCH(qint64, nr);
    QFETCH(int, type);
    QFETCH(QString, text);
    TValueStringList empty;
    QCOMPARE(MsgString(empty, nr, TNotFound(type)), text);
    // A null list gives the same results as an empty one.
    QCOMPARE(MsgString(nullptr, nr, TNotFound(type)), text);
}

void TstTextHelpers::msgStringTakesFirstEntryWithoutDisplayType() {
    TValueStringList l;
    l.Add("/WD Supply", 12);
    l.Add("Second", 12);
    l.Add("Other", 3);
    // Two entries share the value 12; the first one wins, with its "/WD" display type stripped.
    QCOMPARE(MsgString(l, 12, nfClear), QString("Supply"));
    QCOMPARE(MsgString(l, 3, nfClear), QString("Other"));
    // Value 4 has no entry, so the hex fallback gives "04".
    QCOMPARE(MsgString(l, 4, nfHex), QString("04"));
}

void TstTextHelpers::numberTexts() {
    // IStr pads to the width with '0', or with the given character, and never cuts, so 12345 stays
    // whole.
    QCOMPARE(IStr(7, 3), QString("007"));
    QCOMPARE(IStr(7, 3, QLatin1Char(' ')), QString("  7"));
    QCOMPARE(IStr(12345, 3), QString("12345"));
    QCOMPARE(BinToStr(5, 8), QString("00000101"));
    QCOMPARE(BinToStr(0x8001, 16), QString("1000000000000001"));
    QCOMPARE(BinToStr(0xFFFFFFFFu, 32), QString(32, QLatin1Char('1')));
    // BinToStr keeps only as many low bits as the width: 3 with width 1 gives "1".
    QCOMPARE(BinToStr(3, 1), QString("1"));
}

void TstTextHelpers::hardwareAndElementClasses() {
    QCOMPARE(GetHwTypeString(0), QString("KVX-S"));
    QCOMPARE(GetHwTypeString(1), QString("KVX-L"));
    QCOMPARE(GetHwTypeString(2), QString("Tarrow Gateway"));
    QCOMPARE(GetHwTypeString(3), QString("KVXiHub"));
    // An unknown hardware number gives "unknown " followed by the number.
    QCOMPARE(GetHwTypeString(9), QString("unknown 9"));
    QVERIFY(IsBranchElement(38));
    QVERIFY(!IsBranchElement(39));
    // 16 and 80 to 85 are standard sensors; 15, 17, 79, 86 and 38 are not.
    for (int t : {16, 80, 83, 85})
        QVERIFY(IsStandardSensor(t));
    for (int t : {15, 17, 79, 86, 38})
        QVERIFY(!IsStandardSensor(t));
}

void TstTextHelpers::chipCurrents() {
    // Codes 0 to 63 are valid and 0 gives 0.0; codes outside that range also return 0.0.
    QCOMPARE(KvxChipCurrent(0), 0.0);
    QVERIFY(qAbs(KvxChipCurrent(17) - 3.15) < 1e-9);
    QVERIFY(qAbs(KvxChipCurrent(63) - 11.25) < 1e-9);
    QCOMPARE(KvxChipCurrent(64), 0.0);
    QCOMPARE(KvxChipCurrent(-1), 0.0);
}

void TstTextHelpers::boundsErrorMessage() {
    TValueStringList l;
    // Both limits are accepted.
    l.Add("a", StrValueMax);
    l.Add("b", StrValueMin);
    try {
        // One step past a limit throws TStrValueBoundsError. Its message holds the text, the
        // current count in parentheses and the value in eight hex digits, so StrValueMin - 1
        // prints as C0000000.
        l.Add("Too big", qint64(StrValueMax) + 1);
        QFAIL("no bounds error");
    } catch (const TStrValueBoundsError& e) {
        QCOMPARE(e.Message(), QString("TStringlist value out of bounds: Too big(2) = 40000000"));
    }
    try {
        l.Add("neg", qint64(StrValueMin) - 1);
        QFAIL("no bounds error");
    } catch (const TStrValueBoundsError& e) {
        QCOMPARE(e.Message(), QString("TStringlist value out of bounds: neg(2) = C0000000"));
    }
    // Failed adds leave the count at 2.
    QCOMPARE(l.Count(), 2);
}

QTEST_GUILESS_MAIN(TstTextHelpers)
#include "tst_text_helpers.moc"
