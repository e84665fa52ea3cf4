// "KVX Autodetection" in the real main window against the virtual module started inside the tool:
// opened by Alt+A, maximised, the options at the standard level, the AUX label and the early AUX
// check box both ways, Start with the link, and single step left when the window is hidden.

#include "app_options.h"
#include "autodetect_engine.h"
#include "com_hub.h"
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
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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
        QTest::keyClick(Main(), Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(Win()->IsFormVisible());
        QCOMPARE(Win()->windowTitle(), QStringLiteral("KVX Autodetection"));
        QVERIFY(Win()->SubWindow() && Win()->SubWindow()->isMaximized());
        QCOMPARE(Win()->Tag(), int(TKVXDebugForm::SaveWindowTag));
        QVERIFY(FApp->Autodetect()->Active());
        QVERIFY(Win()->findChild<QPushButton*>(QStringLiteral("BStart"))->isEnabled());
        QCOMPARE(AuxLabel()->text(), QStringLiteral("AUX Voltage = 12 V"));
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
