// The debug value recorder: which lines reach "Debug.csv" and "Debug2.csv".
#include "debug_values.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstDebugValues : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    // Reads the file as Latin-1 lines split on CRLF and drops the empty piece after the last line
    // break. A file that cannot be opened gives an empty list, so the tests can assert that
    // nothing was written.
    static QStringList Lines(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList l = QString::fromLatin1(f.readAll()).split("\r\n");
        if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
        return l;
    }

private slots:
    // Column 2 holds "x" throughout, so each expected line is the function name, the value of
    // column 1, "x" and a trailing semicolon. With details off, only START, END and OK lines are
    // written; "STARTLESS" shows that START inside a longer word does not count.
    void lineRules_data() {
        QTest::addColumn<bool>("details");
        QTest::addColumn<QStringList>("functions");
        QTest::addColumn<QStringList>("values"); // value of variable 1 at each step
        QTest::addColumn<QStringList>("expected");
        // A line equal to the previous one is not written again.
        QTest::newRow("same values twice give one line")
            << true << QStringList{"Search", "Search"} << QStringList{"1", "1"} << QStringList{"Search;1;x;"};
        QTest::newRow("changed value gives a new line")
            << true << QStringList{"Search", "Search"} << QStringList{"1", "2"}
            << QStringList{"Search;1;x;", "Search;2;x;"};
        QTest::newRow("without details only START, END and OK")
            << false << QStringList{"Search START", "Step", "Search OK", "Step END", "STARTLESS"}
            << QStringList{"1", "2", "3", "4", "5"}
            << QStringList{"Search START;1;x;", "Search OK;3;x;", "Step END;4;x;"};
    }
    void lineRules() {
        QFETCH(bool, details);
        QFETCH(QStringList, functions);
        QFETCH(QStringList, values);
        QFETCH(QStringList, expected);
        TDebugValues d(FDir.path());
        // The time prefix is switched off so lines can be compared exactly.
        d.TimeStamp = false;
        d.Details = details;
        QCOMPARE(d.StartDebug(), QString());
        // After StartDebug only the header counts as a line; each written line raises ActLine by
        // one.
        QCOMPARE(d.ActLine(), 1);
        d.SetHeaderLine(1, "function;a;b;");
        d.SetValue(2, "x");
        for (int i = 0; i < functions.size(); ++i) {
            d.SetValue(1, values[i]);
            d.WriteOutputLine(functions[i], 2);
        }
        d.SaveList();
        QCOMPARE(Lines(d.FileName(1)), QStringList{"function;a;b;"} + expected);
        QCOMPARE(d.ActLine(), 1 + int(expected.size()));
    }

    // Writing fails before any header line. While Enabled is false, headers and values are
    // dropped. After SaveList the second file refuses lines, and file 1 stays empty because it
    // never received a header.
    void nothingBeforeHeaderOrWhenDisabled() {
        TDebugValues d(FDir.path());
        d.TimeStamp = false;
        d.StartDebug();
        QVERIFY(!d.WriteOutputLine("A START", 1)); // no header yet
        d.Enabled = false;
        d.SetHeaderLine(1, "h");
        d.SetValue(1, "v");
        QCOMPARE(d.NewValue(1), QString());
        d.Enabled = true;
        d.SetHeaderLine(2, "h2");
        QVERIFY(d.WriteOutputLine2("free text"));
        d.SaveList();
        QVERIFY(!d.WriteOutputLine2("after save"));
        QCOMPARE(Lines(d.FileName(2)), QStringList({"h2", "free text"}));
        QCOMPARE(Lines(d.FileName(1)), QStringList());
    }

    // PreviousValue changes only when a new value differs from the current one, so setting "a"
    // twice leaves it empty. Index 15 and label 0 lie outside the accepted range and are ignored
    // without error.
    void previousValueFollowsChanges() {
        TDebugValues d(FDir.path());
        d.SetValue(3, "a");
        d.SetValue(3, "a");
        QCOMPARE(d.PreviousValue(3), QString());
        d.SetValue(3, "b");
        QCOMPARE(d.PreviousValue(3), QString("a"));
        QCOMPARE(d.NewValue(3), QString("b"));
        d.SetValue(15, "ignored");
        d.SetLabel(0, "ignored");
        QCOMPARE(d.NewValue(15), QString());
    }

    void timeStampPrefix() {
        TDebugValues d(FDir.path());
        d.StartDebug();
        d.SetHeaderLine(1, "h");
        d.SetValue(1, "7");
        QVERIFY(d.WriteOutputLine("F", 1));
        d.SaveList();
        const QStringList l = Lines(d.FileName(1));
        QCOMPARE(l.size(), 2);
        // With TimeStamp left on, each data line starts with hours, minutes, seconds and
        // three-digit milliseconds, separated by colons.
        QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d:\\d{3};F;7;$").match(l[1]).hasMatch(), qPrintable(l[1]));
    }

    void uncreatableFileIsReported() {
        // A plain file named Debug.csv occupies the place where the recorder's folder path needs a
        // directory. StartDebug therefore returns the error text, and later writes are refused.
        TDebugValues d(FDir.filePath("Debug.csv/nope")); // a file where the folder should be
        QFile block(FDir.filePath("Debug.csv"));
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        QCOMPARE(d.StartDebug(), QString("Error creating Debug.csv File"));
        QVERIFY(!d.WriteOutputLine("X START", 0));
    }
};

QTEST_GUILESS_MAIN(TstDebugValues)
#include "tst_app_debug_values.moc"
