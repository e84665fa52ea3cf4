// The hardware test and the port test windows in the real main window against the virtual module
// started inside the tool: the menu items open them, the full-stop question is answered with Yes,
// the memory lamps light, an LED click comes back from the module; the port test draws the shipped
// description, unlocks with "HW-Access" and a click on an output's level switches the module's bit.

#include "hardware_test.h"
#include "kvx_application.h"
#include "main_window.h"
#include "message_box.h"
#include "op_mode.h"
#include "port_test.h"
#include "sim_module.h"
#include "tool_start.h"
#include "win_hardware_test.h"
#include "win_port_test.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

class TstWinHardwarePortTest : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    std::unique_ptr<TKvxApplication> FApp;
    TKVXDebugWin* Win() { return FApp->MainWin(); }
    TSimModule* Sim() { return FApp->Simulator(); }
    template <typename T> T* Child(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        if (!c) qWarning("no child %s", name);
        return c;
    }
    void SetLevel(TAuthorityLevel level) {
        for (int i = 0; i < 2 && Win()->AuthorityLevel() != level; ++i) Win()->ToggleExpertChord();
        QCOMPARE(Win()->AuthorityLevel(), level);
    }

private slots:
    void initTestCase() {
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
        Win()->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
        Sim()->SetTimeScale(0.05);
    }
    void cleanupTestCase() { FApp.reset(); }

    void hardwareTest() {
        SetLevel(alDeveloper);
        QAction* item = Win()->Action(QStringLiteral("MIHardwareTest"));
        QVERIFY(item && item->isEnabled());
        item->trigger();
        TWinHardwareTest* w = FApp->HardwareTestWin();
        QTRY_VERIFY_WITH_TIMEOUT(w->IsFormVisible(), 5000);
        // The module runs: the first test asks for the full stop, and is sent all the same.
        FApp->OpModeControl().RequestMode();
        QTRY_COMPARE_WITH_TIMEOUT(FApp->OpModeControl().ActOperatingMode, int(OpModeNormal), 5000);
        w->Pages()->setCurrentIndex(0);
        QTest::mouseClick(Child<QPushButton>(w, "BtnMemoryTest"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w->FullStopBox() && w->FullStopBox()->isVisible(), 5000);
        QCOMPARE(w->FullStopBox()->windowTitle(), QStringLiteral("HW Test - Warning"));
        QTRY_VERIFY_WITH_TIMEOUT(w->LampWidget(hlEeprom)->Look().Lit, 5000);
        QCOMPARE(w->LampWidget(hlEeprom)->Look().Colour, hcGreen);
        QTest::mouseClick(w->FullStopBox()->Button(1), Qt::LeftButton); // Yes
        QTRY_COMPARE_WITH_TIMEOUT(Sim()->StoredModeByte() & OpModeMask, int(OpModeFullStop), 5000);
        // A failing EEPROM shows yellow after the next test.
        Sim()->HwTest().Execute({"hwtest", "eeprom", "fail"});
        QTest::mouseClick(Child<QPushButton>(w, "BtnMemoryTest"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w->LampWidget(hlEeprom)->Look().Colour, hcYellow, 5000);
        // An LED click: the module switches it and the lamp shows its answer.
        w->Pages()->setCurrentIndex(1);
        THwLampWidget* red = w->LampWidget(hlRed1);
        QTest::mouseClick(red, Qt::LeftButton, {}, QPoint(8, red->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(red->Look().Lit, 5000);
        QCOMPARE(Sim()->HwTest().Led(1), 1);
        w->HideForm();
        QVERIFY(!FApp->HardwareTest()->Shown());
    }

    void portTest() {
        SetLevel(alDeveloper);
        QAction* item = Win()->Action(QStringLiteral("MIPortTest"));
        QVERIFY(item && item->isEnabled());
        TWinPortTest* w = FApp->PortTestWin();
        w->SetStartDelay(10);
        item->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->IsFormVisible(), 5000);
        TPortTestEngine* e = FApp->PortTest();
        QTRY_VERIFY_WITH_TIMEOUT(e->HasPinSet(), 5000);
        QVERIFY(w->windowTitle().endsWith(QStringLiteral("  (PortConfigKvxL.msg)")));
        QVERIFY(!w->ProblemBox());
        QTRY_COMPARE_WITH_TIMEOUT(e->UpdatePinNr, 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!e->Reading(), 10000);
        // "HW-Access": the module goes to full stop and the pins unlock.
        QTest::mouseClick(Child<QPushButton>(w, "BtnHwAccess"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Sim()->StoredModeByte() & OpModeMask, int(OpModeFullStop), 5000);
        e->RequestOperatingMode();
        QTRY_VERIFY_WITH_TIMEOUT(e->IoPortsEnabled(), 5000);
        const int pin = 16; // GPIO5, an output
        TIoPort* p = e->Ports().Port(pin);
        QVERIFY(p && p->FControlEnabled);
        const int before = Sim()->HwTest().PortLevel(p->FPortNr);
        const QRect r = e->Ports().LevelRect(pin);
        QTest::mouseClick(w->ChipView(), Qt::LeftButton, {}, r.center());
        QTRY_COMPARE_WITH_TIMEOUT(Sim()->HwTest().PortLevel(p->FPortNr), 1 - before, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(p->FState, 1 - before, 5000);
        // A click on an input's level does nothing.
        const int inputPin = 18;
        const int inputLevel = e->Ports().Port(inputPin)->FControl;
        QTest::mouseClick(w->ChipView(), Qt::LeftButton, {}, e->Ports().LevelRect(inputPin).center());
        QCOMPARE(e->Ports().Port(inputPin)->FControl, inputLevel);
        // The module back to normal operation for later tests.
        QTest::mouseClick(Child<QPushButton>(w, "BtnNormal"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Sim()->StoredModeByte() & OpModeMask, int(OpModeNormal), 5000);
    }
};

QTEST_MAIN(TstWinHardwarePortTest)
#include "tst_win_hardware_port_test.moc"
