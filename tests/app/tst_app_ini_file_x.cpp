// The ini file: format on disk, case rules, nested Open/Close, lists, check lists, bad values.
#include "ini_file_x.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstIniFileX : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    QString Path(const QString& name) const { return FDir.filePath(name); }
    // Writes raw bytes so a test can set up exact on-disk content, including LF-only line ends.
    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray ReadFile(const QString& path) {
        QFile f(path);
        // A missing file gives empty bytes, so a later comparison fails instead of the test
        // stopping.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // The file is written in Latin-1 with CRLF line ends, booleans as 1, and one blank line
    // between sections but none after the last. The 0xE4 character is stored as a single byte.
    void writesPlainCrLfLatin1() {
        const QString p = Path("fmt.ini");
        TIniFileX ini(p);
        ini.Open();
        ini.WriteString("COM", "VPort.Text", QString::fromLatin1("/dev/ttyUSB0 \xe4"));
        ini.WriteBool("COM", "CBSerialIF.Checked", true);
        ini.WriteInteger("WinProperties", "Width", 640);
        ini.Close();
        QCOMPARE(ReadFile(p), QByteArray("[COM]\r\nVPort.Text=/dev/ttyUSB0 \xe4\r\nCBSerialIF.Checked=1\r\n\r\n"
                                         "[WinProperties]\r\nWidth=640\r\n"));
    }

    // Reading accepts LF-only files and comment lines and skips broken lines. A key before any
    // section does not belong to COM. Section and key names match without regard to case, and
    // ReadSections keeps the spelling found in the file.
    void readsLfOnlyCaseInsensitiveFirstDuplicateWins() {
        const QString p = Path("lf.ini");
        WriteFile(p, "stray=1\n; comment\n[Com]\n cbserialif.checked = true \nCBSERIALIF.CHECKED=0\n"
                     "[broken\nnoequals\n=novalue\n[WinProperties]\nUserLevel=0\n");
        TIniFileX ini(p);
        // Of the two duplicate keys the first, " true " with blanks around it, gives true while
        // the second says 0, so the first occurrence wins and its value is trimmed.
        QVERIFY(ini.ReadBool("COM", "CBSerialIF.Checked", false));
        QVERIFY(!ini.ValueExists("COM", "stray"));
        QCOMPARE(ini.ReadString("winproperties", "userlevel", "x"), QString("0"));
        QCOMPARE(ini.ReadSections(), QStringList({"Com", "WinProperties"}));
    }

    // Line breaks inside a value must not start new lines in the file, and "=" in a key is written
    // as "_", so written data cannot add sections or keys.
    void valuesCannotInjectLines() {
        const QString p = Path("inject.ini");
        TIniFileX ini(p);
        ini.WriteString("A", "k", "v\r\n[WinProperties]\r\nUserLevel=2");
        ini.WriteString("A", "x=y", "1");
        TIniFileX again(p);
        QVERIFY(!again.SectionExists("WinProperties"));
        QCOMPARE(again.ReadSection("A"), QStringList({"k", "x_y"}));
    }

    // ReadInteger returns the default 77 when the stored text is empty, not a number, outside the
    // range given by the last two arguments, or too large for an integer.
    void badValuesFallBackToDefaults_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("good") << "250" << 250;
        QTest::newRow("blank") << "" << 77;
        QTest::newRow("text") << "abc" << 77;
        QTest::newRow("below") << "-1" << 77;
        QTest::newRow("above") << "100000" << 77;
        QTest::newRow("overflow") << "99999999999999999999" << 77;
    }
    void badValuesFallBackToDefaults() {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        TIniFileX ini(Path("range.ini"));
        ini.WriteString("S", "K", stored);
        QCOMPARE(ini.ReadInteger("S", "K", 77, 0, 1000), expected);
    }

    // 1 and 0 and true and false in any case are read as booleans; any other text gives the
    // default, which is true here.
    void booleansReadFromFourSpellings_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("true") << "TRUE" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("garbage gives default") << "yes" << true;
    }
    void booleansReadFromFourSpellings() {
        QFETCH(QString, stored);
        QFETCH(bool, expected);
        TIniFileX ini(Path("bool.ini"));
        ini.WriteString("S", "B", stored);
        QCOMPARE(ini.ReadBool("S", "B", true), expected);
    }

    // Open and Close nest by count. The file image stays loaded and writes stay in memory until
    // the count returns to zero, when the file is written once. An extra Close at zero does
    // nothing, and a write outside any pair goes to disk at once.
    void nestedOpenCloseKeepsOneImage() {
        const QString p = Path("nested.ini");
        TIniFileX ini(p);
        ini.Open();
        ini.Open();
        QCOMPARE(ini.OpenCount(), 2);
        ini.WriteString("S", "K", "1");
        ini.Close();
        QVERIFY(ini.IsLoaded());
        QVERIFY(!QFile::exists(p)); // not yet written: the outer pair is still open
        QCOMPARE(ini.ReadString("S", "K", ""), QString("1"));
        ini.Close();
        QVERIFY(!ini.IsLoaded());
        QCOMPARE(ini.OpenCount(), 0);
        QVERIFY(QFile::exists(p));
        ini.Close(); // unpaired: harmless
        QCOMPARE(ini.OpenCount(), 0);
        // A write outside any pair goes to the file at once.
        ini.WriteString("S", "L", "2");
        QVERIFY(ReadFile(p).contains("L=2\r\n"));
    }

    void missingFolderIsCreatedOnWrite() {
        // Writing creates every missing parent folder of the path.
        const QString p = Path("sub/dir/KVXTestTool.ini");
        TIniFileX ini(p);
        ini.WriteBool("WinProperties", "VAllowMultipleInstances", true);
        QVERIFY(QFile::exists(p));
    }

    void comboAndStrings() {
        TIniFileX ini(Path("lists.ini"));
        ini.Open();
        ini.WriteString("W", "VHost7", "keep");
        // Combo items are stored under numbered keys after the given name; writing them leaves the
        // other keys of the section in place.
        ini.WriteCombo("W", "VHost", {"a", "", "c"});
        // name1 is missing, so reading stops after one item; other keys are left alone.
        QCOMPARE(ini.ReadCombo("W", "VHost"), QStringList({"a"}));
        QCOMPARE(ini.ReadString("W", "VHost7", ""), QString("keep"));

        QStringList list{"untouched"};
        // ReadStrings returns false for a missing section and leaves the list unchanged.
        QVERIFY(!ini.ReadStrings("L", list));
        QCOMPARE(list, QStringList({"untouched"}));
        ini.WriteString("L", "Stale", "x");
        // WriteStrings replaces the whole section, so the stale key disappears; reading back gives
        // only the items before the empty one.
        ini.WriteStrings("L", {"one", "two", "", "four"});
        QVERIFY(!ini.ValueExists("L", "Stale"));
        QVERIFY(ini.ReadStrings("L", list));
        QCOMPARE(list, QStringList({"one", "two"}));
        ini.Close();
    }

    // Check marks are stored as a string of '0' and '1', at most 128 per key, in CLB1, CLB2 and so
    // on. 130 marks give 128 characters in CLB1 and 2 in CLB2.
    void checkListOver128Items() {
        TIniFileX ini(Path("check.ini"));
        QList<bool> marks(130);
        // Every third item is checked: 128 % 3 is 2, giving '0', and 129 % 3 is 0, giving '1',
        // hence "01".
        for (int i = 0; i < 130; ++i) marks[i] = (i % 3) == 0;
        ini.WriteCheckList("W", "CLB", marks);
        QCOMPARE(ini.ReadString("W", "CLB1", "").size(), 128);
        QCOMPARE(ini.ReadString("W", "CLB2", ""), QString("01")); // items 128 and 129
        QVERIFY(!ini.ValueExists("W", "CLB3"));

        QList<bool> back(130, false);
        ini.ReadCheckList("W", "CLB", back);
        QCOMPARE(back, marks);

        // More items than stored marks: the rest stays checked.
        QList<bool> more(300, false);
        ini.ReadCheckList("W", "CLB", more);
        QCOMPARE(more.mid(0, 130), marks);
        QVERIFY(!more.mid(130).contains(false));
    }

    // The file comes from "--settings" followed by a path, or from "--settings=path"; without
    // either, a fixed default path is used.
    void argumentsChooseTheFile() {
        QCOMPARE(IniFileNameFromArguments({"kvx", "--settings", "/tmp/a.ini"}), QString("/tmp/a.ini"));
        QCOMPARE(IniFileNameFromArguments({"kvx", "--settings=/tmp/b.ini"}), QString("/tmp/b.ini"));
        QVERIFY(IniFileNameFromArguments({"kvx"}).endsWith("/Velmora/KVXTestTool/KVXTestTool.ini"));
    }

    void unwritableFileReportsButKeepsRunning() {
        // A folder passed as the file makes writing fail. The error text is kept in LastError,
        // nothing is thrown, and reads return their default.
        TIniFileX ini(FDir.path()); // a folder, not a file
        ini.WriteString("S", "K", "1");
        QVERIFY(!ini.LastError().isEmpty());
        QCOMPARE(ini.ReadString("S", "K", "def"), QString("def"));
    }
};

QTEST_GUILESS_MAIN(TstIniFileX)
#include "tst_app_ini_file_x.moc"
