// String conversions and command-line tests.
#include "app_params.h"
#include "strtools.h"

#include <QtTest>
#include <cmath>

class TstStrtools : public QObject {
    Q_OBJECT
private slots:
    // StrInt reads decimal with an optional minus sign, or hexadecimal after "$". A bare "$" or
    // trailing junk returns 0 and clears ok.
    void strInt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("ok");
        QTest::newRow("dec") << "1234" << qint64(1234) << true;
        QTest::newRow("neg") << "-5" << qint64(-5) << true;
        QTest::newRow("hex") << "$1aF" << qint64(0x1AF) << true;
        QTest::newRow("bare $") << "$" << qint64(0) << false;
        QTest::newRow("junk") << "12x" << qint64(0) << false;
    }
    void strInt() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QFETCH(bool, ok);
        // Starts with the opposite of the expected flag, so the test fails unless StrInt writes
        // it.
        bool good = !ok;
        QCOMPARE(StrInt(text, &good), value);
        QCOMPARE(good, ok);
    }

    void formatting() {
        // hex_b, hex_w and hex_p pad to 2, 4 and 8 upper-case hex digits. The last argument of
        // hex_buf is the width per byte, padded with blanks. dezstr and set_len pad to a minimum
        // length but never shorten.
        QCOMPARE(hex_b(0xA), QString("0A"));
        QCOMPARE(hex_w(0xBEEF), QString("BEEF"));
        QCOMPARE(hex_p(0x1234), QString("00001234"));
        const uint8_t bytes[] = {0x01, 0xAB, 0xFF};
        QCOMPARE(hex_buf(bytes, 3, 2), QString("01ABFF"));
        QCOMPARE(hex_buf(bytes, 3, 4), QString("01  AB  FF  "));
        QCOMPARE(dezstr(7, 3), QString("007"));
        QCOMPARE(dezstr(12345, 3), QString("12345"));
        QCOMPARE(set_len("ab", 4), QString("ab  "));
        QCOMPARE(set_len("abcdef", 4), QString("abcdef"));
        QCOMPARE(TrimBlanks(" \t a b\t "), QString("a b"));
        // All digits in the text are joined into one number, so "V1.04-7" gives 1047; text without
        // digits gives 0.
        QCOMPARE(GetNrOutOfString("V1.04-7"), qint64(1047));
        QCOMPARE(GetNrOutOfString("none"), qint64(0));
        QCOMPARE(BinByte(5), QString("00000101"));
        QCOMPARE(DecToHex(255), QString("FF"));
        bool ok = false;
        QCOMPARE(BinToDec("101", &ok), 5u);
        QVERIFY(ok);
        // A non-hex character makes HexToDec report failure through ok.
        HexToDec("1G", &ok);
        QVERIFY(!ok);
    }

    // The one time stamp of every log window, from a day fraction and from a time.
    void timeStamp_data() {
        // A time is a day fraction where 1.0 is 24 hours. The whole-day part is dropped, hours
        // take two places with a leading blank, and milliseconds are cut, not rounded. NaN,
        // infinity, negative and absurdly large values give the zero time.
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("text");
        // Turns a time of day into a day fraction: 9:05:07.045 is 32707045 ms, divided by
        // 86400000.
        const auto at = [](int h, int m, int s, int ms) { return (h * 3600000.0 + m * 60000 + s * 1000 + ms) / 86400000.0; };
        QTest::newRow("morning") << at(9, 5, 7, 45) << " 9:05:07.045";
        QTest::newRow("evening") << at(23, 59, 59, 999) << "23:59:59.999";
        QTest::newRow("zero") << 0.0 << " 0:00:00.000";
        // Adds 0.9 ms to 10:00:00.005; cutting keeps .005 instead of rounding up to .006.
        QTest::newRow("milliseconds truncated") << at(10, 0, 0, 5) + 0.9 / 86400000.0 << "10:00:00.005";
        QTest::newRow("one and a half days: its time of day") << 1.5 << "12:00:00.000";
        QTest::newRow("a date with its time of day") << (45000.0 + 0.5) << "12:00:00.000";
        QTest::newRow("far beyond any date (a damaged file)") << 1.0e300 << " 0:00:00.000";
        QTest::newRow("negative") << -0.25 << " 0:00:00.000";
        QTest::newRow("not a number") << std::nan("") << " 0:00:00.000";
        QTest::newRow("infinite") << HUGE_VAL << " 0:00:00.000";
    }
    void timeStamp() {
        QFETCH(double, time);
        QFETCH(QString, text);
        QCOMPARE(TimeStampStr(time), text);
        // Every whole millisecond gives the same text from a QTime.
        if (std::isfinite(time) && time >= 0 && time < 1 && text != QLatin1String(" 0:00:00.000")) {
            const QTime t = QTime::fromMSecsSinceStartOfDay(int(std::floor(time * 86400000.0 + 1e-6)));
            QCOMPARE(TimeStampStr(t), text);
        }
    }

    void timeOfDayNow() {
        // The clock agrees with the local time of day (allowing for the time between the readings).
        const double before = QTime::currentTime().msecsSinceStartOfDay() / 86400000.0;
        // TimeOfDayNow must lie in [0,1) and between the two QTime readings taken around it. The
        // 2e-8 slack is about 1.7 ms; when the readings straddle midnight, the order check is
        // skipped.
        const double now = TimeOfDayNow();
        const double after = QTime::currentTime().msecsSinceStartOfDay() / 86400000.0;
        QVERIFY(now >= 0 && now < 1);
        if (after >= before) { // not across midnight
            QVERIFY2(now >= before - 2e-8 && now <= after + 2e-8, qPrintable(QStringLiteral("%1 %2 %3").arg(before).arg(now).arg(after)));
        }
    }

    // get_word skips text before a number, reads decimal or "$"-hex, and removes the number and
    // the separator after it. An invalid token (hex letters in a decimal, a lone "$", too many
    // digits) leaves the text unchanged, returns 0 and is reported through the second argument,
    // which otherwise becomes empty.
    void getWord_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("notANumber");
        QTest::newRow("dec and delimiter") << "  12  ,34" << qint64(12) << "34" << "";
        QTest::newRow("blanks alone separate") << "1 2 3" << qint64(1) << "2 3" << "";
        QTest::newRow("blanks then a hex number") << "7  $A" << qint64(7) << "$A" << "";
        QTest::newRow("hex") << "x=$FF;next" << qint64(255) << "next" << "";
        QTest::newRow("decimal with hex letters does not convert") << "1A rest" << qint64(0) << "1A rest" << "1A";
        QTest::newRow("lone dollar") << "$ 5" << qint64(0) << "$ 5" << "$";
        QTest::newRow("too many digits") << "99999999999999999999,1" << qint64(0) << "99999999999999999999,1"
                                         << "99999999999999999999";
        QTest::newRow("nothing") << "xyz" << qint64(0) << "xyz" << "";
        QTest::newRow("at end") << "42" << qint64(42) << "" << "";
    }
    void getWord() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QFETCH(QString, rest);
        QFETCH(QString, notANumber);
        QString plain = text;
        QString bad = QStringLiteral("stale");
        QCOMPARE(get_word(text, &bad), value);
        QCOMPARE(text, rest);
        QCOMPARE(bad, notANumber);
        // The one-argument form returns the same value.
        QCOMPARE(get_word(plain), value);
    }

    void getSubString() {
        // GetSubString returns the text up to the first comma and removes it and the comma;
        // without a comma it returns everything and leaves the text empty.
        QString t = "a,b,c";
        QCOMPARE(GetSubString(t), QString("a"));
        QCOMPARE(t, QString("b,c"));
        t = "tail";
        QCOMPARE(GetSubString(t), QString("tail"));
        QCOMPARE(t, QString());
    }

    void formatHexString() {
        // The input is upper-cased, non-hex characters are dropped, and digits are grouped in
        // pairs separated by blanks, with no trailing blank. The caret moves with its digit: after
        // "c" in "abc" it goes from 3 to 4 because a blank was inserted before it.
        int caret = 3;
        QCOMPARE(FormatHexString("abc", caret), QString("AB C"));
        QCOMPARE(caret, 4);
        caret = 5;
        QCOMPARE(FormatHexString("1x2 3g4", caret), QString("12 34"));
        caret = 2;
        QCOMPARE(FormatHexString("ab", caret), QString("AB"));
        QCOMPARE(caret, 2);
    }

    // "/Name" also matches "--name", case is ignored, whole arguments are compared, and the first
    // argument, the program name, is skipped.
    void paramExists_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("present");
        QTest::newRow("slash form") << QStringList{"kvx", "/Translate"} << "/Translate" << true;
        QTest::newRow("dash form for slash option") << QStringList{"kvx", "--translate"} << "/Translate" << true;
        QTest::newRow("case") << QStringList{"kvx", "/FORCESTART"} << "/ForceStart" << true;
        QTest::newRow("bare word") << QStringList{"kvx", "translate"} << "/Translate" << false;
        QTest::newRow("program name ignored") << QStringList{"/Translate"} << "/Translate" << false;
        QTest::newRow("other") << QStringList{"kvx", "/Translated"} << "/Translate" << false;
    }
    void paramExists() {
        QFETCH(QStringList, args);
        QFETCH(QString, option);
        QFETCH(bool, present);
        QCOMPARE(ParamExists(args, option), present);
    }
};

QTEST_GUILESS_MAIN(TstStrtools)
#include "tst_app_strtools.moc"
