// The non-modal message box: button layouts, icon, height, focus and call-backs.
#include "message_box.h"

#include <QPushButton>
#include <QtTest>

// Drives the message box through Show and checks its widgets without running an event loop.
class TstAppWinMessageBox : public QObject {
    Q_OBJECT
private slots:
    // Flags are mbFlag bits ORed together; icon -1 means no icon flag, and focus is the 1-based
    // button expected to be the default. With both error and warning set the warning wins; with no
    // default flag, or a default beyond the buttons shown (DefButton3 with only Ok), button 1 is
    // the default.
    void layouts_data() {
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("focus");
        QTest::newRow("ok") << uint(mbFlag(mbOk)) << QStringList{"Ok"} << -1 << 1;
        QTest::newRow("ok cancel, second default")
            << uint(mbFlag(mbOk) | mbFlag(mbCancel) | mbFlag(mbDefButton2) | mbFlag(mbIconQuestion))
            << QStringList{"Ok", "Cancel"} << int(mbIconQuestion) << 2;
        QTest::newRow("yes no cancel, third default")
            << uint(mbFlag(mbYes) | mbFlag(mbNo) | mbFlag(mbCancel) | mbFlag(mbDefButton3) | mbFlag(mbIconError) |
                    mbFlag(mbIconWarning))
            << QStringList{"Yes", "No", "Cancel"} << int(mbIconWarning) << 3;
        QTest::newRow("yes no") << uint(mbFlag(mbYes) | mbFlag(mbNo) | mbFlag(mbIconInformation))
                                << QStringList{"Yes", "No"} << int(mbIconInformation) << 1;
        QTest::newRow("default beyond buttons") << uint(mbFlag(mbOk) | mbFlag(mbDefButton3)) << QStringList{"Ok"}
                                                << -1 << 1;
    }
    void layouts() {
        QFETCH(uint, flags);
        QFETCH(QStringList, captions);
        QFETCH(int, icon);
        QFETCH(int, focus);
        TMessageBox box;
        // Lines are split by "\r" in the input; Text() gives them back joined by "\n".
        box.Show("line 1\rline 2\rline 3", "Title", flags);
        QVERIFY(box.isVisible());
        // Show returns at once with a visible, non-modal box, so the slot goes on right after it.
        QVERIFY(!box.isModal());
        QCOMPARE(box.ButtonCaptions(), captions);
        QCOMPARE(box.IconFlag(), icon);
        QCOMPARE(box.windowTitle(), QString("Title"));
        QCOMPARE(box.Text(), QString("line 1\nline 2\nline 3"));
        // Button takes the 1-based position of the button as it is laid out.
        QVERIFY(box.Button(focus)->isDefault());
        // ClientHeightFor is static and depends only on the line count, here 3.
        QCOMPARE(TMessageBox::ClientHeightFor(3), 124);
    }

    void callbacks_data() {
        QTest::addColumn<int>("button"); // 0: closed without a button
        QTest::addColumn<QString>("called");
        QTest::newRow("yes") << 1 << "1";
        QTest::newRow("no") << 2 << "2";
        QTest::newRow("cancel") << 3 << "3";
        // Closing the box without a button runs the third call-back, the same as Cancel.
        QTest::newRow("closed") << 0 << "3";
    }
    void callbacks() {
        QFETCH(int, button);
        QFETCH(QString, called);
        TMessageBox box;
        QString log;
        // The call-backs follow the button order: Yes, No, Cancel.
        box.Show("Save?", "Question", mbFlag(mbYes) | mbFlag(mbNo) | mbFlag(mbCancel), [&] { log += "1"; },
                 [&] { log += "2"; }, [&] { log += "3"; });
        // ButtonActive is true while the box waits for an answer and false once it is closed
        // either way.
        QVERIFY(box.ButtonActive);
        if (button > 0) QTest::mouseClick(box.Button(button), Qt::LeftButton);
        else box.close();
        QVERIFY(!box.isVisible());
        QVERIFY(!box.ButtonActive);
        QCOMPARE(log, called);
    }

    void missingCallbacksAndReshow() {
        TMessageBox box;
        int calls = 0;
        // Empty call-backs are allowed for buttons that need no action.
        box.Show("first", "T", mbFlag(mbOk) | mbFlag(mbCancel), {}, {}, [&] { ++calls; });
        // Showing again replaces the box without calling anything.
        box.Show("second", "T", mbFlag(mbOk), [&] { box.Show("from callback", "T", mbFlag(mbOk)); });
        QCOMPARE(calls, 0);
        // Ok runs a call-back that shows the box again; its Show must win over the hiding caused
        // by the click, so the box stays up with the new text.
        QTest::mouseClick(box.Button(1), Qt::LeftButton);
        QVERIFY(box.isVisible());
        QCOMPARE(box.Text(), QString("from callback"));
        QTest::mouseClick(box.Button(1), Qt::LeftButton);
        // The reshown box has no call-back, so Ok only closes it.
        QVERIFY(!box.isVisible());
    }
};

QTEST_MAIN(TstAppWinMessageBox)
#include "tst_app_win_message_box.moc"
