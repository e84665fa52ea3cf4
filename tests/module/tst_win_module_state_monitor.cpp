// The module state monitor in the real main window against the virtual module inside the tool:
// Ctrl+M, the overview and the list as the user sees them, the view menu, and a notification that
// shows the window and sounds without closing the autodetection.

#include "kvx_application.h"
#include "com_hub.h"
#include "main_window.h"
#include "recv_pulse_diagram.h"
#include "traffic_log.h"
#include "module_state.h"
#include "sim_control.h"
#include "sim_module.h"
#include "sound_service.h"
#include "tool_start.h"
#include "win_auto_detect.h"
#include "win_module_state_monitor.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

// One application on the virtual module is shared by the slots, which run in declaration order.
// Each slot relies on the one before it: viewMenu clears the list, the notification test turns on
// NotifyOnFault, and columnWidthsStored destroys the form, so it comes last.
class TstWinModuleStateMonitor : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    std::unique_ptr<TKvxApplication> FApp;
    TKVXDebugWin* Win() { return FApp->MainWin(); }
    TWinModuleStateMonitor* Mon() { return FApp->ModuleStateMonitor(); }
    // Each command gets a short-lived TSimControl on the simulator, and the simulator's text reply
    // is returned. For example, "busstatus kvx 4" answers "KVX bus status 4".
    QString Sim(const char* command) {
        TSimControl c(*FApp->Simulator(), nullptr, nullptr);
        return c.Execute(QString::fromLatin1(command));
    }
    QAbstractItemModel* List() { return Mon()->ListView()->model(); }
    // Searches from the last row upwards and returns the row of the last entry with that caption,
    // or -1 when there is none. The QTRY conditions wait on that -1.
    int RowOf(const QString& caption) {
        for (int i = List()->rowCount() - 1; i >= 0; --i)
            if (List()->index(i, 0).data().toString() == caption) return i;
        return -1;
    }
    // Reads the text the user sees in the overview label with the given object name.
    QString Value(const char* name) { return Mon()->findChild<QLabel*>(QString::fromLatin1(name))->text(); }

private slots:
    void initTestCase() {
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
        // Sounds are muted, yet PlayedCount still counts each sound played, as the notification
        // test's +1 shows. This lets the test count them without audio.
        FApp->Sounds().SetMuted(true);
        Win()->activateWindow();
        QApplication::setActiveWindow(Win());
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
        QVERIFY(Mon());
        QVERIFY(!Mon()->IsFormVisible()); // created hidden
    }

    // The main window gets the focus so Ctrl+M reaches its menu shortcut. QTRY is used for the
    // values because they fill in as the module's state arrives.
    void ctrlMShowsTheState() {
        Win()->setFocus();
        QTest::keyClick(Win(), Qt::Key_M, Qt::ControlModifier);
        QTRY_VERIFY(Mon()->IsFormVisible());
        QCOMPARE(Mon()->windowTitle(), QStringLiteral("KVX Module State Change Monitor"));
        QTRY_COMPARE(Value("LValueOpMode"), QStringLiteral("Normal"));
        QCOMPARE(Value("LCaptionOpMode"), QStringLiteral("Mode:"));
        QTRY_COMPARE(Value("LValueOpStatus"), QStringLiteral("Operation"));
        QCOMPARE(Value("LValueKvxBus"), QStringLiteral("OK"));
        // The link is checked through the statusType property of its icon label, because the text
        // label stays hidden.
        QTRY_COMPARE(Mon()->findChild<QLabel*>(QStringLiteral("ImgLink"))->property("statusType").toInt(), int(imInfoOK));
        QVERIFY(!Mon()->findChild<QLabel*>(QStringLiteral("LValueLink"))->isVisible()); // the link: icon only
    }

    void faultEntryLooksLikeAFault() {
        // Bus status 4 on the KVX bus must add an entry with the short-circuit caption. Its first
        // column is bold, 12 pt, red and has an icon; the second column has text but is plain
        // black.
        QCOMPARE(Sim("busstatus kvx 4"), QStringLiteral("KVX bus status 4"));
        const QString caption = QStringLiteral("KVX Bus: short circuit / maximum current");
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(caption) >= 0, 5000);
        const int row = RowOf(caption);
        const QModelIndex i = List()->index(row, 0);
        const QFont f = i.data(Qt::FontRole).value<QFont>();
        QVERIFY(f.bold());
        QCOMPARE(f.pointSize(), 12);
        QCOMPARE(i.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QVERIFY(!i.data(Qt::DecorationRole).value<QIcon>().isNull());
        const QModelIndex t = List()->index(row, 1);
        QVERIFY(!t.data().toString().isEmpty());
        QVERIFY(!t.data(Qt::FontRole).value<QFont>().bold());
        QCOMPARE(t.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        // An OK entry is plain black.
        Sim("busstatus kvx 0");
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(QStringLiteral("KVX Bus: OK")) > row, 5000);
        const QModelIndex ok = List()->index(RowOf(QStringLiteral("KVX Bus: OK")), 0);
        QVERIFY(!ok.data(Qt::FontRole).value<QFont>().bold());
        QCOMPARE(ok.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    }

    void viewMenu() {
        QAction* overview = Mon()->Option("MIOverview");
        QAction* list = Mon()->Option("MIList");
        QVERIFY(overview && list);
        // The overview and the list act as a radio pair. Triggering the checked one leaves it
        // checked and the order unchanged.
        QVERIFY(Mon()->OverviewFirst());
        list->trigger();
        QVERIFY(!Mon()->OverviewFirst());
        list->trigger(); // the checked one does nothing
        QVERIFY(!Mon()->OverviewFirst());
        QVERIFY(list->isChecked());
        overview->trigger();
        QVERIFY(Mon()->OverviewFirst());
        // The list is first shown to hold entries, so emptying it is seen to come from
        // MIClearList.
        QVERIFY(List()->rowCount() > 0);
        Mon()->Option("MIClearList")->trigger();
        QCOMPARE(List()->rowCount(), 0);
        // Hidden options stay hidden, the others are offered.
        QVERIFY(!Mon()->Option("MIMonitorAll")->isVisible());
        QVERIFY(!Mon()->Option("MIPopupWindow")->isVisible());
        QVERIFY(Mon()->Option("MINotifyFault")->isVisible());
        QVERIFY(Mon()->Option("MIPlaySound")->isChecked());
    }

    void notificationKeepsTheAutodetection() {
        TWinAutoDetect* auto_ = FApp->WinAutoDetect();
        QVERIFY(auto_);
        // The monitor is closed with its own button and the autodetection is opened. Then a fault
        // on the ERT bus, with notification on, must show the monitor and play the asterisk sound
        // exactly once, while the autodetection stays open.
        QTest::mouseClick(Mon()->findChild<QPushButton*>(QStringLiteral("BtnClose")), Qt::LeftButton);
        QVERIFY(!Mon()->IsFormVisible());
        auto_->ShowForm();
        QTRY_VERIFY(auto_->IsFormVisible());
        Mon()->Option("MINotifyFault")->trigger();
        QVERIFY(FApp->ModuleState().NotifyOnFault());
        const int sounds = FApp->Sounds().PlayedCount(cSoundSystemAsterisk);
        Sim("busstatus ert 4");
        QTRY_VERIFY_WITH_TIMEOUT(Mon()->IsFormVisible(), 5000);
        QCOMPARE(FApp->Sounds().PlayedCount(cSoundSystemAsterisk), sounds + 1);
        QVERIFY(auto_->IsFormVisible());
        // Information does not notify: no further sound when the fault goes.
        Sim("busstatus ert 0");
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(QStringLiteral("ERT Bus: OK")) >= 0, 5000);
        QCOMPARE(FApp->Sounds().PlayedCount(cSoundSystemAsterisk), sounds + 1);
        // The user's own opening runs the compatibility check: the autodetection closes.
        Mon()->HideForm();
        Mon()->ShowForm(); // (the menu asks first whether to close the autodetection)
        QTRY_VERIFY(Mon()->IsFormVisible());
        QTRY_VERIFY(!auto_->IsFormVisible());
    }

    // "battery low": the warning comes once; Ignore silences it for the run.
    void batteryWarningOnceThenIgnored() {
        // Collects every visible top-level message box with the battery text, so "once" can be
        // checked as exactly one box at a time.
        auto batteryBoxes = [] {
            QList<QMessageBox*> r;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->text() == QLatin1String("KVXiHub Battery Low"))
                    r << b;
            return r;
        };
        // Status packets serve as a clock. After the box appears, three more packets pass without
        // a second box. After Ignore, four more pass with none at all.
        QSignalSpy packets(&FApp->ModuleState(), &TModuleStateKeeper::StatusPacket);
        // The bus traffic log of the session pauses the controller life check: stop it.
        TKVXTrafficLog& log = FApp->BusTraffic()->Engine();
        log.OptionClick(loLogTraffic, false);
        log.OptionClick(loLogTriggeredTraffic, false);
        QTRY_VERIFY_WITH_TIMEOUT(!FApp->Hub().ControllerLiveCheckPaused(), 5000);
        Sim("battery low");
        QTRY_COMPARE_WITH_TIMEOUT(batteryBoxes().size(), 1, 8000);
        const int seen = int(packets.count());
        QTRY_VERIFY_WITH_TIMEOUT(packets.count() >= seen + 3, 10000);
        QCOMPARE(batteryBoxes().size(), 1); // pending: not again
        QMessageBox* box = batteryBoxes().first();
        QTest::mouseClick(box->button(QMessageBox::Ignore), Qt::LeftButton);
        QTRY_VERIFY(batteryBoxes().isEmpty());
        const int after = int(packets.count());
        QTRY_VERIFY_WITH_TIMEOUT(packets.count() >= after + 4, 12000);
        QCOMPARE(batteryBoxes().size(), 0);
    }

    void columnWidthsStored() {
        // FormDestroy writes the column widths to the ini file. A first column resized to 222 must
        // be read back as ColumnWidth0 in the WinModuleStateMonitor section, with a default of 0
        // and a range of 0 to 9999.
        Mon()->ListView()->header()->resizeSection(0, 222);
        Mon()->FormDestroy();
        QCOMPARE(FApp->Ini().ReadInteger(QStringLiteral("WinModuleStateMonitor"), QStringLiteral("ColumnWidth0"), 0, 0, 9999), 222);
    }

    void cleanupTestCase() { FApp.reset(); }
};

QTEST_MAIN(TstWinModuleStateMonitor)
#include "tst_win_module_state_monitor.moc"
