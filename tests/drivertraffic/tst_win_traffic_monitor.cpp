// The datagram monitor window in the real main window against the virtual module started inside the
// tool: opened with "Display Module &Interface" at developer level, the life check rows, a burst in
// one event-loop turn, the pop-up menu, "log to File" and back, a file that cannot be created,
// closing, and the window's keys winning over the main menu's while it has the focus.

#include "app_options.h"
#include "com_hub.h"
#include "ini_file_x.h"
#include "kvx_application.h"
#include "main_window.h"
#include "sim_module.h"
#include "tool_start.h"
#include "win_traffic_monitor.h"
#include "window_manager.h"
#include "window_shortcuts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
TDebugDatagram HookFrame(int dtype, int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i) b.append(char(i));
    TDebugDatagram d = MakeDatagram(dtype, b);
    d.Size = uint16_t(n + SerialFrameOverhead);
    return d;
}

QByteArray ReadAll(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstWinTrafficMonitor : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    std::unique_ptr<TKvxApplication> FApp;
    TKVXDebugWin* Win() { return FApp->MainWin(); }
    TWinTrafficMonitor* Mon() { return FApp->TrafficMonitor(); }
    TDatagramMonitor& Engine() { return Mon()->Engine(); }
    QString LogFile() { return FDir.filePath("KVXTrafficMonitor.txt"); }

    // Shows the monitor afresh (not paused, "log to Screen"). The virtual module inside the tool
    // keeps sending (the bus traffic log runs), so the tests look for their own rows.
    void ShowMonitor() {
        if (Mon()->IsFormVisible()) Mon()->HideForm();
        Win()->ShowWindow(Mon());
        QTRY_VERIFY(Mon()->IsFormVisible());
    }
    // Waits until the module has received n more datagrams of the tool (its life checks at least).
    bool ToolSends(int n) {
        auto received = [this] {
            int c = 0;
            for (const TSimTraceEntry& e : FApp->Simulator()->TraceEntries()) c += e.Direction == TSimTraceEntry::tdIn;
            return c;
        };
        FApp->Simulator()->ClearTrace();
        return QTest::qWaitFor([&] { return received() >= n; }, 10000);
    }
    bool Listed(int dtype) {
        for (int i = 0; i < Engine().Count(); ++i)
            if (Engine().Record(i).DType == dtype) return true;
        return false;
    }
    void FocusInto(TKVXDebugForm* form) {
        Win()->ShowWindow(form);
        Win()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Win()));
        form->setFocus();
        QTRY_COMPARE(TWindowShortcuts::FormOf(QApplication::focusWidget()), form);
    }
    void ClickPopupItem(QAction* a) {
        QMenu* m = Mon()->PopupMenu;
        QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(a).center());
    }

private slots:
    void initTestCase() {
        // The state stored at the last end chose "log to File".
        {
            TIniFileX ini(FDir.filePath("tool.ini"));
            ini.Open();
            ini.WriteInteger("WinTrafficMonitor", "RGLogMode", 1);
            ini.Close();
        }
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
    }
    void cleanup() {
        if (Mon()->LastMessageBox()) Mon()->LastMessageBox()->close();
        Mon()->PopupMenu->close();
    }
    void cleanupTestCase() {
        Win()->close();
        FApp.reset();
    }

    void createdHiddenAfterAutodetection() {
        QVERIFY(Mon());
        QVERIFY(!Mon()->IsFormVisible());
        QCOMPARE(Mon()->Tag(), int(TKVXDebugForm::SaveWindowTag));
        const QList<TKVXDebugForm*> forms = Win()->WindowManager()->Forms();
        int autodetection = -1;
        for (int i = 0; i < forms.size(); ++i)
            if (forms[i]->windowTitle() == QLatin1String("KVX Autodetection")) autodetection = i;
        QVERIFY(autodetection >= 0);
        QVERIFY(forms.indexOf(Mon()) > autodetection);
    }

    // Developer level only; the item's mark follows the window; shown, it lists in "log to Screen"
    // whatever the stored state said.
    void openedFromSettingsMenu() {
        QAction* item = Win()->Action("MIDisplayModuleInterface");
        QVERIFY(item);
        if (Win()->AuthorityLevel() == alExpert) QVERIFY(!item->isVisible());
        for (int i = 0; i < 2 && Win()->AuthorityLevel() != alDeveloper; ++i) Win()->ToggleExpertChord();
        QCOMPARE(Win()->AuthorityLevel(), alDeveloper);
        QVERIFY(item->isVisible() && item->isEnabled());
        item->trigger();
        QTRY_VERIFY(Mon()->IsFormVisible());
        QVERIFY(item->isChecked());
        item->trigger(); // chosen again while shown: stays shown and marked
        QVERIFY(Mon()->IsFormVisible());
        QVERIFY(item->isChecked());
        QVERIFY(Mon()->RBLogToScreen->isChecked());
        QVERIFY(!Engine().bLogFileCreated());
        QVERIFY(!QFileInfo::exists(LogFile()));
        QCOMPARE(Mon()->windowTitle(), QStringLiteral("KVXTrafficMonitor"));
        QCOMPARE(Mon()->RBLogToFile->toolTip(), LogFile());
        QCOMPARE(Mon()->CBShowDescriptions->toolTip(), QStringLiteral("show text for known values"));
        QVERIFY(Mon()->CBShowDescriptions->isChecked() && Mon()->CBAutoScroll->isChecked());
        QCOMPARE(Mon()->LogList->ColumnCount(), 4);
        QStringList captions;
        for (int c = 0; c < 4; ++c) captions << Mon()->LogList->Header()->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(captions, QStringList({"Time", "<-->", "DType", "Data"}));
        Mon()->HideForm();
        QVERIFY(!item->isChecked());
        ShowMonitor();
        QVERIFY(item->isChecked());
    }

    // Life checks are sent but not listed until the life test's "Show Packets:" is checked.
    void lifeCheckRows() {
        ShowMonitor();
        Engine().ClearList();
        // The life check goes out, but is not listed.
        QVERIFY(ToolSends(2));
        for (int t : {700, 701, 2001, 2002, 3090, 3091}) QVERIFY2(!Listed(t), qPrintable(QString::number(t)));
        FApp->Hub().SetShowLifeTest(true);
        auto has = [this](const QString& dir, const QString& type) {
            for (int i = 0; i < Engine().Count(); ++i) {
                const QStringList r = Engine().RowTexts(i);
                if (r.value(1) == dir && r.value(2) == type) return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(has("PC", "DTPMLifeCheck") && has("KVX", "DTMPLifeCheck"), 10000);
        for (int i = 0; i < Engine().Count(); ++i)
            if (Engine().RowTexts(i).value(2) == "DTPMLifeCheck") QVERIFY(Engine().RowTexts(i).value(3).startsWith("Baud "));
        FApp->Hub().SetShowLifeTest(false);
    }

    // 5000 datagrams in one turn reach the list in one batch; 40 data bytes add two columns; the
    // view shows the last row and builds only the visible ones.
    void burstInOneTurn() {
        ShowMonitor();
        Engine().ClearList();
        QSignalSpy batches(&Engine(), &TDatagramMonitor::EntriesChanged);
        int heldAtFirst = -1;
        const QMetaObject::Connection first = connect(&Engine(), &TDatagramMonitor::EntriesChanged, this, [&] {
            if (heldAtFirst < 0) heldAtFirst = Engine().Count();
        });
        for (int i = 0; i < 5000; ++i) Engine().RXDEvent(HookFrame(2999, 40));
        QCOMPARE(Engine().Count(), 2000);
        QCOMPARE(batches.count(), 0);
        QTRY_VERIFY(batches.count() >= 1);
        disconnect(first);
        // One batch for the whole turn: it announces every row held then (the module's own traffic
        // may have added a few behind the burst before the batch went out).
        QCOMPARE(batches.first(), QVariantList({0, heldAtFirst}));
        TMonitorListView* list = Mon()->LogList;
        QCOMPARE(list->ColumnCount(), 6);
        QCOMPARE(list->Header()->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Data 16..31"));
        QCOMPARE(list->Header()->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Data 32..47"));
        QVERIFY(list->ColumnWidth(4) >= 344 && list->ColumnWidth(5) >= 344);
        const TMonitorListSource& s = list->MonitorSource();
        QTRY_VERIFY(s.DisplayStart() + list->PageLines() >= Engine().Count());
        QVERIFY(s.DisplayStart() < Engine().Count());
        const int before = list->RowsBuilt();
        list->viewport()->repaint();
        QVERIFY(list->RowsBuilt() - before <= list->PageLines() + 1);
        QVERIFY(list->RowsBuilt() > before);
        QCOMPARE(Engine().RowTexts(0).size(), 6); // time, direction, type, three groups
    }

    // The pop-up menu 10 pixels right of and below the click; "paused" stops the list and TXD.
    void popupMenuAndPause() {
        ShowMonitor();
        Engine().ClearList();
        QWidget* vp = Mon()->LogList->viewport();
        const QPoint at(30, 20);
        QTest::mouseClick(vp, Qt::RightButton, {}, at);
        QTRY_VERIFY(Mon()->PopupMenu->isVisible());
        QCOMPARE(Mon()->PopupMenu->pos(), vp->mapToGlobal(at) + QPoint(10, 10));
        QStringList items;
        for (QAction* a : Mon()->PopupMenu->actions()) items << a->text();
        QCOMPARE(items, QStringList({"Clear list", "save to file", "paused"}));
        ClickPopupItem(Mon()->MIPopPaused);
        QTRY_VERIFY(Engine().bPaused);
        QTRY_VERIFY_WITH_TIMEOUT(!Engine().TxdLamp(), 5000);
        Engine().TXDEvent(HookFrame(650, 1));
        Engine().RXDEvent(HookFrame(651, 1));
        QVERIFY(Engine().RxdLamp());
        QVERIFY(!Engine().TxdLamp());
        // A second of the module's and the tool's traffic: nothing listed, TXD never lit.
        bool txdLit = false;
        const QMetaObject::Connection watch = connect(&Engine(), &TDatagramMonitor::LampsChanged, this,
                                                      [&] { txdLit = txdLit || Engine().TxdLamp(); });
        const bool sent = ToolSends(2);
        disconnect(watch);
        QVERIFY(sent);
        QCOMPARE(Engine().Count(), 0);
        QVERIFY(!txdLit);
        // Shown again, it is no longer paused.
        Mon()->HideForm();
        ShowMonitor();
        QVERIFY(!Engine().bPaused);
        QVERIFY(!Mon()->MIPopPaused->isChecked());
        Engine().RXDEvent(HookFrame(651, 1));
        QVERIFY(Listed(651));
    }

    // "log to File" clears the list, creates the file beside the ini file, names it in the caption
    // and disables the pop-up; "log to Screen" undoes it.
    void logToFileAndBack() {
        ShowMonitor();
        Engine().RXDEvent(HookFrame(651, 1));
        QTest::mouseClick(Mon()->RBLogToFile, Qt::LeftButton);
        QVERIFY(Engine().bLogFileCreated());
        QCOMPARE(Engine().Count(), 0);
        QCOMPARE(Mon()->windowTitle(), QStringLiteral("KVXTrafficMonitor =>> KVXTrafficMonitor.txt"));
        QVERIFY(QFileInfo::exists(LogFile()));
        QVERIFY(!Mon()->PopupMenu->isEnabled());
        QTest::mouseClick(Mon()->LogList->viewport(), Qt::RightButton, {}, QPoint(30, 20));
        QVERIFY(!Mon()->PopupMenu->isVisible());
        Engine().RXDEvent(HookFrame(3031, 2));
        QTest::mouseClick(Mon()->RBLogToScreen, Qt::LeftButton);
        QVERIFY(!Engine().bLogFileCreated());
        QCOMPARE(Mon()->windowTitle(), QStringLiteral("KVXTrafficMonitor"));
        QVERIFY(Mon()->PopupMenu->isEnabled());
        QVERIFY(ReadAll(LogFile()).contains(" \xB5" "C DTCPGetValues        00 01 \r\n"));
    }

    // Closing the window closes the file and returns to "log to Screen".
    void closingReturnsToScreen() {
        ShowMonitor();
        QTest::mouseClick(Mon()->RBLogToFile, Qt::LeftButton);
        QVERIFY(Engine().bLogFileCreated());
        Mon()->HideForm();
        QVERIFY(!Engine().bLogFileCreated());
        QVERIFY(Mon()->RBLogToScreen->isChecked());
        ShowMonitor();
        QCOMPARE(Mon()->windowTitle(), QStringLiteral("KVXTrafficMonitor"));
        Engine().RXDEvent(HookFrame(651, 1));
        QVERIFY(Listed(651));
    }

    // A file that cannot be created: a box says so, and the window stays in "log to Screen".
    void fileNotCreatable() {
        ShowMonitor();
        QFile::remove(LogFile());
        QVERIFY(QDir(FDir.path()).mkdir("KVXTrafficMonitor.txt"));
        QTest::mouseClick(Mon()->RBLogToFile, Qt::LeftButton);
        QVERIFY(Mon()->LastMessageBox() && Mon()->LastMessageBox()->isVisible());
        QVERIFY(Mon()->LastMessageBox()->Text().contains(LogFile()));
        QVERIFY(Mon()->RBLogToScreen->isChecked());
        QVERIFY(!Engine().bLogFileCreated());
        QCOMPARE(Mon()->windowTitle(), QStringLiteral("KVXTrafficMonitor"));
        QVERIFY(Mon()->PopupMenu->isEnabled());
        Engine().ClearList();
        Engine().RXDEvent(HookFrame(651, 1));
        QCOMPARE(Engine().Count(), 1);
        QVERIFY(QDir(FDir.path()).rmdir("KVXTrafficMonitor.txt"));
    }

    // With the focus in the monitor, Ctrl+S saves the list and Ctrl+X clears it; a failed save says so.
    void windowKeys() {
        ShowMonitor();
        Engine().ClearList();
        Engine().RXDEvent(HookFrame(3031, 17));
        QCOMPARE(Engine().Count(), 1);
        const QString saved = FDir.filePath("saved.txt");
        Mon()->ChooseFile = [saved] { return saved; };
        FocusInto(Mon());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(QFileInfo::exists(saved));
        QVERIFY(ReadAll(saved).contains("\xB5" "C   DTCPGetValues         00 01 02"));
        FocusInto(Mon());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(Engine().Count(), 0);
        Engine().RXDEvent(HookFrame(3031, 1));
        Mon()->ChooseFile = [this] { return FDir.path(); }; // a folder
        FocusInto(Mon());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(Mon()->LastMessageBox() && Mon()->LastMessageBox()->isVisible());
        Mon()->ChooseFile = nullptr;
    }

    // The password datagram the tool really sends is listed masked.
    void passwordMasked() {
        ShowMonitor();
        Engine().ClearList();
        FApp->Hub().SetPassword(QStringLiteral("secret"));
        QVERIFY(FApp->Hub().SendPassword());
        QTRY_VERIFY(Engine().Count() >= 1);
        bool seen = false;
        for (int i = 0; i < Engine().Count(); ++i) {
            const QStringList r = Engine().RowTexts(i);
            if (r.value(2) != "DTPMPasswordEepromWrite") continue;
            seen = true;
            QCOMPARE(r.value(3), QStringLiteral("06 ** ** ** ** ** ** ** ** ** ** "));
        }
        QVERIFY(seen);
        FApp->Hub().ClearPassword();
    }
};

QTEST_MAIN(TstWinTrafficMonitor)
#include "tst_win_traffic_monitor.moc"
