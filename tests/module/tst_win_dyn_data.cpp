// The dynamic data window in the real main window against the virtual module started inside the
// tool: Alt+D, the rows, the column hints, the reset box, the automatic update, the files, the
// export and the layout choice.

#include "kvx_application.h"
#include "main_window.h"
#include "sim_bus.h"
#include "sim_module.h"
#include "test_support.h"
#include "sim_trace_count.h"
#include "tool_start.h"
#include "form_ini_storage.h"
#include "win_dyn_data.h"
#include "window_shortcuts.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {
using kvxtest::CountIn;
} // namespace

// Drives the dynamic data window through the real main window, which the tool starts against a
// virtual module in a temporary directory. Qt Test runs the slots in declaration order, so they
// share one window and one simulator: the window that altDOpensAndReads opens stays shown for the
// later slots. The simulator's trace counts only grow, so each slot takes a baseline before it
// acts and compares against it. The helpers find the window's own menu items, send keys with the
// focus inside the window, and wait for "Ready" in its second panel.
class TstWinDynData : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    std::unique_ptr<TKvxApplication> FApp;
    TKVXDebugWin* Win() { return FApp->MainWin(); }
    TKVXDynDataWin* W() { return FApp->DynDataWin(); }
    TSimModule* Sim() { return FApp->Simulator(); }
    // Searches only the window's own menu actions, not the main window's, and returns nullptr when
    // no action has that object name.
    QAction* Item(const char* name) {
        for (QAction* a : W()->OwnMenuActions())
            if (a->objectName() == QLatin1String(name)) return a;
        return nullptr;
    }
    // A key pressed with the focus inside the window.
    void KeyInWindow(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        // The main window must be active and the element list must hold the focus. Only then does
        // FormOf map the focus to this window, so a key such as Ctrl+R reaches the window's own
        // item. The modifier defaults to Ctrl.
        Win()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Win()));
        W()->ElementDynList()->setFocus();
        QTRY_COMPARE(TWindowShortcuts::FormOf(QApplication::focusWidget()), static_cast<TKVXDebugForm*>(W()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
    }
    // A reading ends with "Ready" in panel 1, and it may take up to 15 s against the module.
    void WaitReady() { QTRY_COMPARE_WITH_TIMEOUT(W()->PanelText(1), QStringLiteral("Ready"), 15000); }
    // The element list is expected to show one row for each element the simulated bus holds.
    int Elements() { return int(Sim()->Bus().Truth().size()); }

private slots:
    void initTestCase() {
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
        Win()->activateWindow();
        QApplication::setActiveWindow(Win());
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
        QVERIFY(W());
    }

    // Alt+D opens the window; a reading fills both lists.
    void altDOpensAndReads() {
        QVERIFY(!W()->IsFormVisible());
        QAction* menuItem = Win()->Action(QStringLiteral("MIDynData"));
        QVERIFY(menuItem && menuItem->isEnabled());
        // Alt+D goes to the main window, whose "MIDynData" item opens the dynamic data window.
        Win()->setFocus();
        QTest::keyClick(Win(), Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(W()->IsFormVisible());
        // The checked state follows visibility; autoUpdate shows it cleared again after HideForm.
        QVERIFY(menuItem->isChecked());
        // Panel 0 shows the layout file's version: "Version 0" without a file, "Version 1" with
        // KVXDyn1.msg.
        QCOMPARE(W()->PanelText(0), QStringLiteral("Version 2"));
        WaitReady();
        QCOMPARE(W()->ElementDynList()->topLevelItemCount(), Elements());
        QTreeWidget* common = W()->CommonDynList();
        QCOMPARE(common->headerItem()->text(0), QStringLiteral("Common Data Description"));
        QCOMPARE(common->headerItem()->text(1), QStringLiteral("Value"));
        // If several rows carried the caption, only the last one would decide. The value must
        // start with two days and three hours.
        bool opTime = false;
        for (int i = 0; i < common->topLevelItemCount(); ++i)
            if (common->topLevelItem(i)->text(0) == TKVXDynData::OperatingTimeCaption())
                opTime = common->topLevelItem(i)->text(1).startsWith(QStringLiteral("2d 03:0"));
        QVERIFY(opTime);
        // Even rows in light yellow, odd ones in the list's colour.
        QCOMPARE(common->topLevelItem(0)->background(0).color(), QColor(255, 255, 192));
        QCOMPARE(common->topLevelItem(1)->background(0).style(), Qt::NoBrush);
        QCOMPARE(W()->ElementDynList()->topLevelItem(2)->background(1).color(), QColor(255, 255, 192));
        // Every column at least as wide as its widest text + 12 px.
        const QFontMetrics fm(common->font());
        // The caption "OperatingTimeCaption" is among the longest texts of column 0, so the
        // section must fit it plus the 12 px margin.
        QVERIFY(common->header()->sectionSize(0) >= fm.horizontalAdvance(TKVXDynData::OperatingTimeCaption()) + 12);
    }

    void columnHint() {
        QTreeWidget* list = W()->ElementDynList();
        QHeaderView* header = list->header();
        // The click lands 5 px inside column 2 at half the header's height, so the hint for that
        // column opens.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
        QLabel* hint = W()->HintWindow();
        QTRY_VERIFY(hint->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("polls of the element since the reset"));
        QVERIFY(hint->width() <= TKVXDynDataWin::cHintMaxWidth);
        // The hint's left edge is the right edge of column 1, and its top is 17 px down in list
        // coordinates, mapped into the window. With sections of 100 and 80 px it would sit at
        // (180, 17) of the list.
        const QPoint at = list->mapTo(W(), QPoint(header->sectionSize(0) + header->sectionSize(1), 17));
        QCOMPARE(hint->pos(), at);
        // A column without a hint hides it.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, 5));
        QVERIFY(!hint->isVisible());
        // The mouse over the common list hides it.
        W()->ShowColumnHint(3);
        QVERIFY(hint->isVisible());
        QTest::mouseMove(W()->CommonDynList()->viewport(), QPoint(20, 20));
        QTRY_VERIFY(!hint->isVisible());
    }

    // Ctrl+R: the box; OK resets the counters and reads again.
    void resetBox() {
        const int resets = CountIn(*Sim(), DTPMDynDataReset);
        KeyInWindow(Qt::Key_R);
        TMessageBox* box = W()->MessageBox();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->Text(), QStringLiteral("The dynamic KVX data will be reset.\n\nAre you sure?"));
        QCOMPARE(box->ButtonCaptions(), (QStringList{"Ok", "Cancel"}));
        QCOMPARE(box->IconFlag(), int(mbIconWarning));
        // Button 1 is "Ok". It sends one reset, and a fresh reading follows.
        QTest::mouseClick(box->Button(1), Qt::LeftButton);
        QTRY_COMPARE(CountIn(*Sim(), DTPMDynDataReset), resets + 1);
        WaitReady();
        QCOMPARE(W()->ElementDynList()->topLevelItemCount(), Elements());
    }

    // Auto update: off at the start; a tick reads while the window is shown, not while hidden.
    void autoUpdate() {
        QAction* a = Item("MIDynAutoUpdate");
        QVERIFY(a && a->isCheckable() && !a->isChecked());
        QVERIFY(!W()->AutoUpdateTimer().isActive());
        a->trigger();
        QVERIFY(W()->AutoUpdateTimer().isActive());
        QCOMPARE(W()->AutoUpdateTimer().interval(), 10000);
        WaitReady();
        const int before = CountIn(*Sim(), DTPMCommonDynRequest);
        // Called directly so the test does not wait the 10000 ms interval.
        W()->AutoUpdateTick();
        QTRY_COMPARE(CountIn(*Sim(), DTPMCommonDynRequest), before + 1);
        WaitReady();
        W()->HideForm();
        QVERIFY(!Win()->Action(QStringLiteral("MIDynData"))->isChecked());
        // While the window is hidden, the tick must not start a reading.
        W()->AutoUpdateTick();
        QCOMPARE(W()->Engine().Reading(), false);
        // The second trigger turns auto update off again, so no timer outlives the slot.
        a->trigger();
        QVERIFY(!W()->AutoUpdateTimer().isActive());
        Win()->ShowWindow(W());
        QTRY_VERIFY(W()->IsFormVisible());
        WaitReady();
        // Expects two requests: one from the tick while shown and one from showing the window
        // again.
        QCOMPARE(CountIn(*Sim(), DTPMCommonDynRequest), before + 2); // the tick while hidden read nothing
    }

    // Save, Clear List, Load: the same rows.
    void saveClearLoad() {
        const QString path = FDir.filePath(QStringLiteral("w.dyn"));
        // Replaces the file dialog so that Save and Load both use the temporary path.
        W()->ChooseFile = [path](TKVXDynDataWin::TFileKind) { return path; };
        QStringList rows;
        for (int i = 0; i < W()->ElementDynList()->topLevelItemCount(); ++i)
            rows << W()->ElementDynList()->topLevelItem(i)->text(2);
        KeyInWindow(Qt::Key_S);
        QCOMPARE(W()->PanelText(0), QStringLiteral("Saved to file"));
        // Ctrl+X clears the list, so the rows compared below can only come from the file.
        KeyInWindow(Qt::Key_X);
        QCOMPARE(W()->ElementDynList()->topLevelItemCount(), 0);
        KeyInWindow(Qt::Key_L);
        QCOMPARE(W()->PanelText(0), QStringLiteral("Loaded from file"));
        QStringList loaded;
        for (int i = 0; i < W()->ElementDynList()->topLevelItemCount(); ++i)
            loaded << W()->ElementDynList()->topLevelItem(i)->text(2);
        QCOMPARE(loaded, rows);
        // Restores the hook so the window asks with its own dialog again.
        W()->ChooseFile = nullptr;
    }

    void exportToClipboard() {
        QString plain;
        // Keeps only the plain text; returning true reports the copy as done.
        W()->ClipboardSink = [&plain](const QString& p, const QByteArray&) {
            plain = p;
            return true;
        };
        KeyInWindow(Qt::Key_C);
        QVERIFY(plain.contains(QStringLiteral("KVX Dynamic Data Overview")));
        QVERIFY(plain.contains(QStringLiteral("Elements' Dynamic Data")));
        W()->ClipboardSink = nullptr;
    }

    // A missing layout file: its warning opens once and does not block; the next rebuild of the view
    // opens no second box while the first is shown.
    void missingLayoutWarnsOnce() {
        // Keeps the real layout name so it can be restored after the missing-file case.
        const QString layout = W()->Engine().MsgFileName();
        W()->Engine().SetMsgFileName(FDir.filePath(QStringLiteral("gone.msg")));
        // Two rebuilds in a row: the second must find the first warning still shown and open no
        // other.
        KeyInWindow(Qt::Key_Q);
        KeyInWindow(Qt::Key_Q);
        QCOMPARE(W()->PanelText(0), QStringLiteral("Version 0"));
        QList<TMessageBox*> boxes;
        // Counts only the visible boxes, since a closed one may still be a child of the main
        // window.
        for (TMessageBox* b : Win()->findChildren<TMessageBox*>(QStringLiteral("DynDataWarningBox")))
            if (b->isVisible()) boxes << b;
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first()->Text().startsWith(QStringLiteral("File not found:")));
        QTest::mouseClick(boxes.first()->Button(1), Qt::LeftButton);
        // With the layout restored, one more rebuild brings back version 2 and a full reading.
        W()->Engine().SetMsgFileName(layout);
        KeyInWindow(Qt::Key_Q);
        QCOMPARE(W()->PanelText(0), QStringLiteral("Version 2"));
        WaitReady();
    }

    // "View" with a file of another version: the question; Cancel keeps the rows, the next reading
    // uses the new file.
    void viewOtherVersion() {
        const QString v1 = kvxtest::SourceDir() + QStringLiteral("/data/KVXDyn1.msg");
        // Returns the file only when a layout is asked for; any other kind gets an empty name.
        W()->ChooseFile = [v1](TKVXDynDataWin::TFileKind kind) { return kind == TKVXDynDataWin::fkLayout ? v1 : QString(); };
        const int requests = CountIn(*Sim(), DTPMCommonDynRequest);
        const QString panel0 = W()->PanelText(0);
        const int rows = W()->ElementDynList()->topLevelItemCount();
        Item("MIDynView")->trigger();
        TMessageBox* box = W()->MessageBox();
        QTRY_VERIFY(box && box->isVisible());
        QVERIFY(box->Text().startsWith(QStringLiteral("The new format is not compatible")));
        // Button 2 is Cancel. It must leave the panel, the rows and the request count as they
        // were.
        QTest::mouseClick(box->Button(2), Qt::LeftButton); // Cancel
        // Cancel still records the chosen file, so the next rebuild reads with it.
        QCOMPARE(W()->MsgFileDialog()->FileName, v1);
        QCOMPARE(W()->PanelText(0), panel0);
        QCOMPARE(W()->ElementDynList()->topLevelItemCount(), rows);
        QCOMPARE(CountIn(*Sim(), DTPMCommonDynRequest), requests);
        // The rebuild uses the new layout, shows "Version 1" and sends exactly one common request.
        KeyInWindow(Qt::Key_Q);
        QCOMPARE(W()->PanelText(0), QStringLiteral("Version 1"));
        WaitReady();
        QCOMPARE(CountIn(*Sim(), DTPMCommonDynRequest), requests + 1);
        W()->ChooseFile = nullptr;
    }
};

// Needs the generated moc file included below, since the class with Q_OBJECT is declared in this
// source file.
QTEST_MAIN(TstWinDynData)
#include "tst_win_dyn_data.moc"
