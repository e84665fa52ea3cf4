// The "Debug" window: labels follow the recorder, files, settings and the error box.
#include "debug_frm.h"
#include "message_box.h"
#include "test_host.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// One temporary directory is shared by all slots. Each slot uses its own ini name and work folder,
// so no slot sees another's files.
class TstAppWinDebugFrm : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

private slots:
    void showsValuesAndWritesLines() {
        TTestHost host(FDir.filePath("debug.ini"));
        TDebugFrm d(&host, FDir.filePath("work"));
        // Time stamps are turned off before StartDebug, so the CSV lines can be compared byte for
        // byte.
        d.TimeStampCB->setChecked(false);
        d.StartDebug();
        QVERIFY(d.BtnSaveList->isEnabled());
        d.SetLabel(1, "State");
        d.SetHeaderLine(1, "function;State;");
        d.SetValue(1, "asInit");
        d.WriteOutputLine("Search START", 1);
        d.SetValue(1, "asSearch");
        d.WriteOutputLine("Search", 1);
        QCOMPARE(d.varLbl[0]->text(), QString("State"));
        QCOMPARE(d.ergLbl[0]->text(), QString("asInit"));
        QCOMPARE(d.ergLblNew[0]->text(), QString("asSearch"));
        QCOMPARE(d.ergLblNew[0]->objectName(), QString("ergLbl1new"));
        // The counter stands at 3: the header line plus the two output lines written so far.
        QCOMPARE(d.LblLine->text(), QString("Line : 3"));
        // Unchecking "Details" keeps intermediate steps out of the file.
        d.detailCB->setChecked(false);
        d.SetValue(1, "asNext");
        d.WriteOutputLine("Search", 1);
        d.WriteOutputLine("Search END", 1);
        QTest::mouseClick(d.BtnSaveList, Qt::LeftButton);
        // Saving the list disables the button again until the next StartDebug.
        QVERIFY(!d.BtnSaveList->isEnabled());
        QFile f(FDir.filePath("work/Debug.csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("function;State;\r\nSearch START;asInit;\r\nSearch;asSearch;\r\n"
                                         "Search END;asNext;\r\n"));
        // Unchecking "enable Debug" freezes the values.
        d.enableDbgCB->setChecked(false);
        d.SetValue(1, "ignored");
        QCOMPARE(d.ergLblNew[0]->text(), QString("asNext"));
    }

    // The inner scope destroys the first host and form, and with them their settings are written
    // to the ini. A fresh host then reads the same file back.
    void settingsAndEndDebug() {
        const QString ini = FDir.filePath("debug2.ini");
        {
            TTestHost host(ini);
            host.Main().show();
            TDebugFrm d(&host, FDir.filePath("work2"));
            // Without stored settings the frame uses its design size of 500×500, and all three
            // check boxes start checked.
            QCOMPARE(d.FrameWidget()->size(), QSize(500, 500));
            QVERIFY(d.enableDbgCB->isChecked() && d.detailCB->isChecked() && d.TimeStampCB->isChecked());
            d.detailCB->setChecked(false);
            d.FrameWidget()->resize(300, 200);
            d.ShowForm();
            QSignalSpy end(&d, &TDebugFrm::EndDebugRequested);
            QTest::mouseClick(d.BtnEndDebug, Qt::LeftButton);
            QCOMPARE(end.count(), 1);
            QVERIFY(!d.IsFormVisible());
        }
        TTestHost host(ini);
        QCOMPARE(host.Ini().ReadString("DebugFrm", "detailCB", ""), QString("0"));
        TDebugFrm d(&host, FDir.filePath("work2"));
        QVERIFY(!d.detailCB->isChecked());
        QCOMPARE(d.FrameWidget()->size(), QSize(300, 200));
    }

    // A plain file named "blocked" sits where a folder is needed, so the work folder "blocked/sub"
    // cannot be created and StartDebug shows the error box instead.
    void errorBoxWhenFileCannotBeCreated() {
        TTestHost host(FDir.filePath("debug3.ini"));
        QFile block(FDir.filePath("blocked"));
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        TDebugFrm d(&host, FDir.filePath("blocked/sub"));
        d.StartDebug();
        QVERIFY(d.ErrorBox->isVisible());
        QCOMPARE(d.ErrorBox->windowTitle(), QString("Error"));
        QCOMPARE(d.ErrorBox->Text(), QString("Error creating Debug.csv File"));
    }
};

QTEST_MAIN(TstAppWinDebugFrm)
#include "tst_app_win_debug_frm.moc"
