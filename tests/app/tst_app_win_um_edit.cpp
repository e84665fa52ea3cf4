// Typing rules of the number entry fields, for the three notations and the float field.
#include "um_edit.h"

#include <QtTest>

// Keys are typed into real edit widgets, so each key goes through the field's own checks.
class TstAppWinUmEdit : public QObject {
    Q_OBJECT
private slots:
    // A key is refused when the text would exceed maxValue or, as "0FF" shows, grow longer than
    // maxValue written in that notation (FF has two digits). maxValue 0 sets no limit, but the
    // 32-bit range still does: the eleventh digit of 42949672950 is refused. Hex takes either
    // case.
    void typing_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<uint>("maxValue");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<uint>("value");
        QTest::newRow("dec digits") << int(neDec) << 0u << "" << "1234" << "1234" << 1234u;
        QTest::newRow("dec refuses letters") << int(neDec) << 0u << "" << "1a2-b3" << "123" << 123u;
        QTest::newRow("dec above max") << int(neDec) << 300u << "" << "3001" << "300" << 300u;
        QTest::newRow("dec value above max") << int(neDec) << 300u << "" << "35" << "35" << 35u;
        QTest::newRow("dec same length above") << int(neDec) << 300u << "" << "31" << "31" << 31u;
        QTest::newRow("dec 301 refused") << int(neDec) << 300u << "30" << "1" << "30" << 30u;
        QTest::newRow("hex third digit refused") << int(neHex) << 255u << "" << "FF0" << "FF" << 255u;
        QTest::newRow("hex lower case accepted") << int(neHex) << 255u << "" << "fe" << "fe" << 254u;
        QTest::newRow("hex refuses g") << int(neHex) << 0u << "" << "1g2" << "12" << 0x12u;
        QTest::newRow("hex leading zero too long") << int(neHex) << 255u << "" << "0FF" << "0F" << 15u;
        QTest::newRow("bin only 0 and 1") << int(neBin) << 0u << "" << "10201" << "1001" << 9u;
        QTest::newRow("bin max 101") << int(neBin) << 5u << "" << "110" << "11" << 3u;
        QTest::newRow("dec 32-bit overflow") << int(neDec) << 0u << "" << "42949672950" << "4294967295" << 4294967295u;
    }
    void typing() {
        QFETCH(int, kind);
        QFETCH(uint, maxValue);
        QFETCH(QString, start);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(uint, value);
        TumNumberEdit e(nullptr, TumNumberEditKind(kind));
        e.SetMaxValue(maxValue);
        QVERIFY(e.SetText(start));
        // The caret goes to the end so that typed keys are appended.
        e.setCursorPosition(int(start.size()));
        QTest::keyClicks(&e, typed);
        QCOMPARE(e.text(), result);
        QCOMPARE(e.Value(), value);
    }

    void refusedEditRestoresCaret() {
        TumNumberEdit e(nullptr, neHex);
        e.SetMaxValue(255);
        e.SetText("F");
        e.setCursorPosition(0);
        QTest::keyClicks(&e, "F"); // "FF" fine
        QCOMPARE(e.text(), QString("FF"));
        e.setCursorPosition(1);
        // Inserting "1" at position 1 would give "F1F", three digits against the two of FF, so the
        // text is kept and the caret goes back to 1.
        QTest::keyClicks(&e, "1"); // "F1F" too long
        QCOMPARE(e.text(), QString("FF"));
        QCOMPARE(e.cursorPosition(), 1);
        // A paste of foreign characters is refused as a whole.
        e.selectAll();
        // A pasted text with a foreign character is not filtered but refused whole, even over a
        // full selection.
        e.insert("zz");
        QCOMPARE(e.text(), QString("FF"));
    }

    void backspaceAndEmptyField() {
        TumNumberEdit e;
        QSignalSpy change(&e, &TumNumberEdit::Change);
        e.SetText("12");
        // SetText emits Change once, and each accepted backspace once more: 1 + 2 = 3.
        QCOMPARE(change.count(), 1);
        e.setCursorPosition(2);
        QTest::keyClick(&e, Qt::Key_Backspace);
        QTest::keyClick(&e, Qt::Key_Backspace);
        QCOMPARE(e.text(), QString());
        // An empty field reads as 0.
        QCOMPARE(e.Value(), 0u);
        QCOMPARE(change.count(), 3);
    }

    void setValueClampsAndKindChangesNotation() {
        TumNumberEdit e;
        e.SetMaxValue(1000);
        // SetValue clamps to the limit, 5000 to 1000, and a negative value to 0.
        e.SetValue(5000);
        QCOMPARE(e.Value(), 1000u);
        e.SetValue(-3);
        QCOMPARE(e.text(), QString("0"));
        e.SetValue(200);
        // Changing the kind rewrites the same value in the new notation: 200 is "C8" in hex and
        // "11001000" in binary.
        e.SetKind(neHex);
        QCOMPARE(e.text(), QString("C8"));
        e.SetKind(neBin);
        QCOMPARE(e.text(), QString("11001000"));
        // Lowering the limit clamps the held value at once and rewrites it in the current
        // notation: 100 becomes "1100100".
        e.SetMaxValue(100);
        QCOMPARE(e.Value(), 100u);
        QCOMPARE(e.text(), QString("1100100"));
    }

    // Comma and dot both separate decimals, only one separator is taken, minus and letters are
    // dropped, and a leading separator reads as 0.5. With limit 10, the "5" of "105" is refused.
    void floatTyping_data() {
        QTest::addColumn<double>("maxValue");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<double>("value");
        QTest::newRow("comma") << 0.0 << "1,5" << "1,5" << 1.5;
        QTest::newRow("dot") << 0.0 << "2.25" << "2.25" << 2.25;
        // The second "." is refused, but the "3" after it is still taken: "1.23".
        QTest::newRow("second separator refused") << 0.0 << "1.2.3" << "1.23" << 1.23;
        QTest::newRow("letters and minus refused") << 0.0 << "-1e5" << "15" << 15.0;
        QTest::newRow("above max") << 10.0 << "105" << "10" << 10.0;
        QTest::newRow("leading separator") << 0.0 << ",5" << ",5" << 0.5;
    }
    void floatTyping() {
        QFETCH(double, maxValue);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(double, value);
        TumFloatEdit e;
        e.SetMaxValue(maxValue);
        e.SetText("");
        QTest::keyClicks(&e, typed);
        QCOMPARE(e.text(), result);
        QCOMPARE(e.Value(), value);
    }

    // Names match without regard to case; an unknown name returns false and leaves the kind
    // untouched.
    void kindNames() {
        TumNumberEditKind k = neDec;
        QVERIFY(NumberEditKindFromName("nehex", k));
        QCOMPARE(k, neHex);
        QVERIFY(!NumberEditKindFromName("neOct", k));
        QCOMPARE(k, neHex);
        QCOMPARE(NumberEditKindName(neBin), QString("neBin"));
    }
};

QTEST_MAIN(TstAppWinUmEdit)
#include "tst_app_win_um_edit.moc"
