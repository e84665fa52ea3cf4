// The "Script" window in the real main window on the virtual module started inside the tool: Alt+I
// at the expert level (the autodetection closes), the window's keys F2-F5 and F8-F10 with the focus
// in the script list, Enter, the toolbar hints, the user action buttons, the watch list and its
// column width setting.

#include "kvx_application.h"
#include "main_window.h"
#include "tool_start.h"
#include "recv_pulse_diagram.h"
#include "message_box.h"
#include "win_auto_detect.h"
#include "win_sequencer.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

// Slots run in order against one tool started once in initTestCase, so later slots depend on
// earlier ones: userActionButtons expects the question box because runKeys left the script changed
// with Enter.
class TstWinSequencer : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    std::unique_ptr<TKvxApplication> FApp;
    TKVXDebugWin* Main() { return FApp->MainWin(); }
    TWinSequencer* Win() { return FApp->WinSequencer(); }
    // Widgets are looked up by object name; findChild returns null when no such child exists.
    QTreeWidget* Script() { return Win()->findChild<QTreeWidget*>(QStringLiteral("LVScript")); }
    QTreeWidget* Watch() { return Win()->findChild<QTreeWidget*>(QStringLiteral("LVWatch")); }
    QListWidget* Log() { return Win()->findChild<QListWidget*>(QStringLiteral("LBMessages")); }
    // Writes bytes into FDir and returns the full path for Load.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString f = FDir.filePath(name);
        QFile file(f);
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
        return f;
    }
    // Focus goes to the script list first, as the window keys under test are pressed there.
    void Key(int key) {
        Script()->setFocus();
        QTest::keyClick(Script(), Qt::Key(key));
    }
    TMessageBox* VisibleBox() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<TMessageBox*>(w); b && b->isVisible()) return b;
        for (auto* b : Main()->findChildren<TMessageBox*>())
            if (b->isVisible()) return b;
        return nullptr;
    }
    // Returns the first visible top-level QMessageBox, or null.
    QMessageBox* Question() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) return b;
        return nullptr;
    }
    // Lists each user button as text=tooltip, e.g. "A1=First".
    QStringList Buttons() {
        QStringList out;
        for (QAction* a : Win()->findChild<QToolBar*>(QStringLiteral("ToolBar"))->actions())
            if (a->objectName().startsWith(QLatin1String("UserButton_"))) out << a->text() + QLatin1Char('=') + a->toolTip();
        return out;
    }

private slots:
    void initTestCase() {
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
        QVERIFY(Win());
        QCOMPARE(Main()->AuthorityLevel(), alExpert);
        // Waits up to 15 s for the port to the virtual module.
        QTRY_VERIFY_WITH_TIMEOUT(FApp->Hub().PortStatusOk(), 15000);
    }

    void altIOpensItAndClosesTheAutodetection() {
        FApp->WinAutoDetect()->ShowForm();
        QVERIFY(FApp->WinAutoDetect()->IsFormVisible());
        QAction* item = Main()->Action(QStringLiteral("MIScript"));
        QVERIFY(item && item->isEnabled());
        Main()->activateWindow();
        Main()->setFocus();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Main(), Qt::Key_I, Qt::AltModifier);
        // The question whether the autodetection may be closed comes first.
        QMessageBox* question = nullptr;
        // The question asks to close the autodetection before the script window opens.
        QTRY_VERIFY((question = Question()) != nullptr);
        QVERIFY2(question->text().contains(QStringLiteral("KVX Autodetection")), qPrintable(question->text()));
        // Answering Yes closes the autodetection and opens the script window.
        question->button(QMessageBox::Yes)->click();
        QTRY_VERIFY(Win()->IsFormVisible());
        QCOMPARE(Win()->windowTitle(), QStringLiteral("Script"));
        QVERIFY(!FApp->WinAutoDetect()->IsFormVisible());
        // The bus traffic log goes with it.
        FApp->BusTraffic()->ShowForm();
        QVERIFY(FApp->BusTraffic()->IsFormVisible());
        QVERIFY(Win()->IsFormVisible());
        QCOMPARE(Win()->Tag(), int(TKVXDebugForm::SaveWindowTag));
        // Showing the autodetection hides the script window again.
        FApp->WinAutoDetect()->ShowForm();
        QVERIFY(!Win()->IsFormVisible());
        FApp->WinAutoDetect()->HideForm();
        // ShowWindow reopens the script window after the autodetection closed.
        QVERIFY(Main()->ShowWindow(Win()));
        QTRY_VERIFY(Win()->IsFormVisible());
    }

    void hints() {
        // Each toolbar action's tooltip must match exactly, shortcut hints included.
        const QList<std::pair<const char*, const char*>> hints{
            {"MIClearMessages", "clear messages"}, {"MIReloadScript", "reload sequence"}, {"MIResetRun", "reset and run (F10)"},
            {"MIRun", "run (F9)"}, {"MIStep", "step (F8)"}, {"MIPause", "sequence pause (F3)"},
            {"MIReset", "stop / reset sequence (F2)"}, {"MIToggleBreakpoint", "toggle breakpoint (F5)"}};
        for (const auto& [name, hint] : hints) {
            QAction* a = Win()->Item(QLatin1String(name));
            QVERIFY2(a, name);
            QCOMPARE(a->toolTip(), QLatin1String(hint));
        }
        QCOMPARE(Win()->Item("MILoadScript")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
        QCOMPARE(Win()->Item("MISaveLog")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    }

    void runKeys() {
        // Five lines; column 0 shows the 1-based line number.
        Win()->Load(Write("loop.seq", "SET N 0\r\n:Loop\r\nADD N 1\r\nMESSAGEEXT N\r\nGOTO Loop\r\n"));
        QCOMPARE(Script()->topLevelItemCount(), 5);
        QCOMPARE(Script()->topLevelItem(0)->text(0), QStringLiteral("1"));
        TSequencerEngine& e = Win()->Engine();
        Key(Qt::Key_F9);
        QTRY_VERIFY(Log()->count() > 3);
        Key(Qt::Key_F3);
        QCOMPARE(e.RunMode(), rmBreak);
        const int line = e.ActLine;
        Key(Qt::Key_F8);
        QCOMPARE(e.RunMode(), rmBreak);
        QVERIFY(e.ActLine != line);
        Key(Qt::Key_F2);
        QCOMPARE(e.RunMode(), rmStopped);
        // F2 clears the log, polled here, and cuts the watch list back to the six constants.
        QTRY_COMPARE(Log()->count(), 0);
        QCOMPARE(Watch()->topLevelItemCount(), 6);
        // F5 on line 4, F10: the run stops before it; F4 jumps to the selected line.
        Script()->setCurrentItem(Script()->topLevelItem(3));
        Key(Qt::Key_F5);
        QCOMPARE(e.Lines()[3].Marker, int(ImgBreak));
        Key(Qt::Key_F10);
        QTRY_COMPARE(e.RunMode(), rmBreak);
        QCOMPARE(e.ActLine, 3);
        QTRY_VERIFY(Watch()->findItems(QStringLiteral("N"), Qt::MatchExactly).size() == 1);
        Script()->setCurrentItem(Script()->topLevelItem(1));
        Key(Qt::Key_F4);
        QCOMPARE(e.ActLine, 1);
        Key(Qt::Key_F2);
        // Enter appends "__"; F2 stays the reset key, not the edit key.
        Key(Qt::Key_Return);
        QCOMPARE(Script()->topLevelItemCount(), 6);
        QCOMPARE(e.Lines().last().Text, QStringLiteral("__"));
        QVERIFY(e.Changed());
    }

    void userActionButtons() {
        Win()->Load(Write("actions.seq", "END\r\n:ActionFirst\r\nEND\r\n:ActionSecond\r\nEND\r\n"));
        // The script was changed: the question comes first.
        auto* box = Win()->findChild<TMessageBox*>();
        QVERIFY(box && box->isVisible());
        box->Button(1)->click();
        // Buttons are named A1, A2 in script order, with the action names as tooltips.
        QCOMPARE(Buttons(), (QStringList{"A1=First", "A2=Second"}));
        // Loading a script without actions removes the buttons.
        Win()->Load(Write("none.seq", "END\r\n"));
        QVERIFY(Buttons().isEmpty());
    }

    void columnWidthStored() {
        Watch()->setColumnWidth(0, 177);
        // FormDestroy writes the width to the ini file; the default 0 makes a missing entry fail
        // the compare.
        Win()->FormDestroy();
        QCOMPARE(Main()->Ini().ReadInteger(QStringLiteral("WinSequencer"), QStringLiteral("VarNameColWidth"), 0), 177);
    }

    void hidingSetsNormalOperation() {
        Win()->Load(Write("step.seq", "SINGLESTEP\r\n:L\r\nGOTO L\r\n"));
        Key(Qt::Key_F9);
        // The SINGLESTEP line checks the single-step toolbar button.
        QTRY_VERIFY(Win()->findChild<QAction*>(QStringLiteral("TBSingleStep"))->isChecked());
        // Hiding pauses the run and checks the normal-operation button.
        Win()->HideForm();
        QCOMPARE(Win()->Engine().RunMode(), rmBreak);
        QVERIFY(Win()->findChild<QAction*>(QStringLiteral("TBNormalOperation"))->isChecked());
    }

    void cleanupTestCase() { FApp.reset(); }
};

QTEST_MAIN(TstWinSequencer)
#include "tst_win_sequencer.moc"
