// "KVX Autodetection" in the real main window against the virtual module started inside the tool:
// opened by Alt+A, maximised, the options at the standard level, the AUX label and the early AUX
// check box both ways, Start with the link, and single step left when the window is hidden.

#include "app_options.h"
#include "autodetect_engine.h"
#include "com_hub.h"
#include "debug_frm.h"
#include "debug_values.h"
#include "datagram_types.h"
#include "ini_file_x.h"
#include "kvx_application.h"
#include "tool_start.h"
#include "main_window.h"
#include "recv_pulse_diagram.h"
#include "sim_module.h"
#include "win_auto_detect.h"

#include <QCheckBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

class TstWinAutoDetect : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    std::unique_ptr<TKvxApplication> FApp;
    TKVXDebugWin* Main() { return FApp->MainWin(); }
    TWinAutoDetect* Win() { return FApp->WinAutoDetect(); }
    QLabel* AuxLabel() { return Win()->findChild<QLabel*>(QStringLiteral("LAuxVoltage")); }

private slots:
    void initTestCase() {
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
        QVERIFY(Win());
        QVERIFY(!Win()->IsFormVisible());
        // A session on the virtual module starts at the expert level with the bus traffic log open;
        // these tests look at the standard level, without the log the autodetection excludes.
        if (Main()->AuthorityLevel() > alNormal) Main()->ToggleExpertChord();
        QCOMPARE(Main()->AuthorityLevel(), alNormal);
        FApp->BusTraffic()->HideForm();
        QTRY_VERIFY_WITH_TIMEOUT(FApp->Hub().PortStatusOk(), 15000);
    }

    void altAOpensItMaximised() {
        QAction* item = Main()->Action(QStringLiteral("MIAutodetection"));
        QVERIFY(item && item->isEnabled());
        // The debug value window's rows carry other names until the window is shown.
        TDebugValues& debug = FApp->DebugWnd()->Values();
        for (int n = 1; n <= TDebugValues::VarCount; ++n) debug.SetLabel(n, QStringLiteral("row %1").arg(n));
        QTest::keyClick(Main(), Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(Win()->IsFormVisible());
        QCOMPARE(Win()->windowTitle(), QStringLiteral("KVX Autodetection"));
        QVERIFY(Win()->SubWindow() && Win()->SubWindow()->isMaximized());
        QCOMPARE(Win()->Tag(), int(TKVXDebugForm::SaveWindowTag));
        QVERIFY(FApp->Autodetect()->Active());
        QVERIFY(Win()->findChild<QPushButton*>(QStringLiteral("BStart"))->isEnabled());
        QCOMPARE(AuxLabel()->text(), QStringLiteral("AUX Voltage = 12 V"));
        const QStringList rows = {QStringLiteral("ModuleSwitchState"), QStringLiteral("AutodetectMode"),
                                  QStringLiteral("AutodetectState"),   QStringLiteral("WorkingMode"),
                                  QStringLiteral("ActAdress"),         QStringLiteral("AutodetectionErrors"),
                                  QStringLiteral("Element"),           QStringLiteral("Element Short"),
                                  QStringLiteral("DType"),             QStringLiteral("SendData"),
                                  QStringLiteral("ReceivedData")};
        for (int n = 1; n <= rows.size(); ++n) QCOMPARE(debug.Label(n), rows[n - 1]);
        QCOMPARE(debug.Label(rows.size() + 1), QStringLiteral("row %1").arg(rows.size() + 1));
    }

    // What each authority level sees of the options, the log memo and the window's menu, and what the
    // standard level forces. Shown again at every level; ends at the standard level, shown.
    void optionsByLevel_data() {
        QTest::addColumn<int>("level");
        QTest::newRow("standard") << int(alNormal);
        QTest::newRow("expert") << int(alExpert);
        QTest::newRow("developer") << int(alDeveloper);
        QTest::newRow("standard again") << int(alNormal);
    }
    void optionsByLevel() {
        QFETCH(int, level);
        Win()->HideForm();
        QTRY_VERIFY(!Win()->IsFormVisible());
        Main()->SetSessionLevel(TAuthorityLevel(level));
        Main()->SetExpertMode();
        QCOMPARE(int(Main()->AuthorityLevel()), level);
        // Changed options must come back as the level wants them.
        for (const char* n : {"MINeoClassic", "MIClassic", "MISerialNo", "MIGroundFault", "MICreepingShort"})
            Win()->OptionAction(QLatin1String(n))->setChecked(false);
        Win()->OptionAction(QStringLiteral("MITTapSearchFreeAddressesOnly"))->setChecked(true);
        QTest::keyClick(Main(), Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(Win()->IsFormVisible());

        const bool expert = level >= alExpert, developer = level >= alDeveloper;
        for (const char* n : {"MINeoClassic", "MIClassic", "MISerialNo", "MIGroundFault", "MICreepingShort"}) {
            QAction* a = Win()->OptionAction(QLatin1String(n));
            QVERIFY2(a->isVisible() == expert, n);
            QVERIFY2(a->isChecked(), n);
        }
        QAction* free = Win()->OptionAction(QStringLiteral("MITTapSearchFreeAddressesOnly"));
        QCOMPARE(free->isVisible(), expert);
        QVERIFY(!free->isChecked());
        for (const char* n : {"MISingleStepMode", "MIModuleLayer2Mode", "MITestStepping", "MIPanelrestrictions"})
            QVERIFY2(Win()->OptionAction(QLatin1String(n))->isVisible() == developer, n);
        for (const char* n : {"MIRotaryBinarySwitches", "MISearchInvalidAddress", "MIDifferentiate9Kx"})
            QVERIFY2(Win()->OptionAction(QLatin1String(n))->isVisible(), n);
        QCOMPARE(Win()->findChild<QPlainTextEdit*>(QStringLiteral("MLog"))->isVisibleTo(Win()), expert);
        QVERIFY(Win()->NewItem());
        QCOMPARE(Win()->NewItem()->isVisible(), expert);
    }

    // At the standard level the hidden options are forced whenever the window is shown.
    void optionsAtStandardLevel() {
        QAction* neo = Win()->OptionAction(QStringLiteral("MINeoClassic"));
        QAction* free = Win()->OptionAction(QStringLiteral("MITTapSearchFreeAddressesOnly"));
        QAction* stepping = Win()->OptionAction(QStringLiteral("MITestStepping"));
        QVERIFY(neo && free && stepping);
        QVERIFY(!neo->isVisible() && neo->isChecked());
        QVERIFY(!free->isVisible() && !free->isChecked());
        QVERIFY(!stepping->isVisible());
        neo->setChecked(false);
        free->setChecked(true);
        Win()->HideForm();
        QTRY_VERIFY(!Win()->IsFormVisible());
        QTest::keyClick(Main(), Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(Win()->IsFormVisible());
        QVERIFY(neo->isChecked());
        QVERIFY(!free->isChecked());
        // "Manual Addressing" mirrors "T-TAP".
        auto* manual = Win()->findChild<QCheckBox*>(QStringLiteral("CBManualAddressing"));
        QTest::mouseClick(manual, Qt::LeftButton, {}, QPoint(4, manual->height() / 2));
        QVERIFY(Win()->OptionAction(QStringLiteral("MIRotaryBinarySwitches"))->isChecked());
    }

    // "28 V AUX" turns the label; "Element QM700 early AUX on" brings 12 V AUX back.
    void earlyAuxBothWays() {
        Main()->Action(QStringLiteral("MI28VAUX"))->trigger();
        QCOMPARE(AuxLabel()->text(), QStringLiteral("AUX Voltage = 28 V"));
        auto* early = Win()->findChild<QCheckBox*>(QStringLiteral("EarlyAuxOnCB"));
        QVERIFY(early && !early->isChecked());
        QTest::mouseClick(early, Qt::LeftButton, {}, QPoint(4, early->height() / 2));
        QVERIFY(early->isChecked());
        QVERIFY(Main()->Action(QStringLiteral("MI12VAUX"))->isChecked());
        QCOMPARE(AuxLabel()->text(), QStringLiteral("AUX Voltage = 12 V"));
        QVERIFY(FApp->Autodetect()->bPreAUX12Check);
        // The module follows: its controller reports 12 V again.
        QTRY_VERIFY(FApp->Simulator()->Aux12V());
    }

    // At the standard level Start needs the link.
    void startFollowsTheLink() {
        auto* start = Win()->findChild<QPushButton*>(QStringLiteral("BStart"));
        FApp->Simulator()->SetAnswering(false);
        QTRY_VERIFY_WITH_TIMEOUT(!start->isEnabled(), 10000);
        FApp->Simulator()->SetAnswering(true);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 10000);
    }

    // Start runs the search on the virtual module's bus: the tree grows and the button reads "Stop";
    // a click on it stops the run.
    void startAndStop() {
        auto* start = Win()->findChild<QPushButton*>(QStringLiteral("BStart"));
        auto* tree = Win()->findChild<QTreeWidget*>(QStringLiteral("TVResult"));
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(start->text(), QStringLiteral("Stop"));
        QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItemCount() >= 3, 30000);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("KVX 1"));
        QVERIFY2(tree->topLevelItem(1)->text(0).startsWith(QLatin1String("1  classic  ")), qPrintable(tree->topLevelItem(1)->text(0)));
        QVERIFY(FApp->Autodetect()->Running());
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(start->text(), QStringLiteral("Start"));
        QVERIFY(!FApp->Autodetect()->Running());
        QCOMPARE(FApp->Autodetect()->ShownMessage(), int(MsgAutodetectionStopped));
        QVERIFY(Win()->findChild<QPlainTextEdit*>(QStringLiteral("MsgAutodetectionStopped"))->isVisibleTo(Win()));
    }

    // Closing the window during a run stops the run, and the module leaves single step.
    void closingDuringARunStopsIt() {
        auto* start = Win()->findChild<QPushButton*>(QStringLiteral("BStart"));
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(FApp->Autodetect()->iElementCount >= 1, 30000);
        FApp->Simulator()->ClearTrace();
        Win()->HideForm();
        QTRY_VERIFY(!FApp->Autodetect()->Running());
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                for (const TSimTraceEntry& e : FApp->Simulator()->TraceEntries())
                    if (e.Direction == TSimTraceEntry::tdIn && e.DType == DTPMSingleStepMode && e.Data.startsWith('\1')) return true;
                return false;
            }(),
            5000);
        QCOMPARE(start->text(), QStringLiteral("Start"));
        QTest::keyClick(Main(), Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(Win()->IsFormVisible());
    }

    // Hiding leaves single step mode: the module gets [1, 0].
    void hideLeavesSingleStep() {
        FApp->Simulator()->ClearTrace();
        Win()->HideForm();
        QTRY_VERIFY(!FApp->Autodetect()->Active());
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                for (const TSimTraceEntry& e : FApp->Simulator()->TraceEntries())
                    if (e.Direction == TSimTraceEntry::tdIn && e.DType == DTPMSingleStepMode && e.Data.startsWith('\1')) return true;
                return false;
            }(),
            5000);
    }

    void cleanupTestCase() { FApp.reset(); }
};

QTEST_MAIN(TstWinAutoDetect)
#include "tst_win_auto_detect.moc"
