// "Creeping Open Diagnostic" in the real main window against the virtual module started inside the
// tool: opened by its menu item, maximised, caption and size, the debug names, the message groups and status
// panels following the engine, the preference coupling, the expert fields and the chart series by
// display choice.

#include "cables.h"
#include "com_hub.h"
#include "creeping_open_engine.h"
#include "debug_frm.h"
#include "debug_values.h"
#include "kvx_application.h"
#include "main_window.h"
#include "recv_pulse_diagram.h"
#include "tool_start.h"
#include "win_creeping_open_diagnostic.h"

#include <QChart>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using enum TCreepingMsg;

// One tool instance serves every slot. QtTest runs the slots in declaration order, so each relies
// on the window, tab and engine state the previous one left, and hidingStops must stay last.
class TstWinCreepingOpen : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    // FDir is declared first, so FApp is destroyed before the temporary directory it works in is
    // removed.
    std::unique_ptr<TKvxApplication> FApp;
    TKVXDebugWin* Main() { return FApp->MainWin(); }
    TWinCreepingOpenDiagnostic* Win() { return FApp->WinCreepingOpen(); }
    // The lookup is by object name anywhere under the window and yields null when no child
    // matches.
    template <class T> T* Child(const QString& name) { return Win()->findChild<T*>(name); }
    // Several series may share a name, so each name is kept once, in the order first seen.
    QStringList SeriesNames(int side) {
        QStringList l;
        for (QAbstractSeries* s : Win()->Chart(side)->series())
            if (!l.contains(s->name())) l << s->name();
        return l;
    }

private slots:
    // The tool is started on the virtual module with FDir as its working directory; the remaining
    // steps put it in a known state for the slots that follow.
    void initTestCase() {
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
        QVERIFY(Win());
        // A session on the virtual module starts at the expert level with the bus traffic log open.
        if (Main()->AuthorityLevel() > alNormal) Main()->ToggleExpertChord();
        QCOMPARE(Main()->AuthorityLevel(), alNormal);
        FApp->BusTraffic()->HideForm();
        // The hub's port may take up to 15 s to come up before any slot talks to the module.
        QTRY_VERIFY_WITH_TIMEOUT(FApp->Hub().PortStatusOk(), 15000);
    }

    void altCOpensItMaximised() {
        QAction* item = Main()->Action(QStringLiteral("MICreepingOpen"));
        QVERIFY(item && item->isEnabled());
        // The action is triggered directly rather than through its key.
        item->trigger(); // the menu item; its key is checked by the main shell test
        QTRY_VERIFY(Win()->IsFormVisible());
        QCOMPARE(Win()->windowTitle(), QStringLiteral("Creeping Open Diagnostic"));
        QCOMPARE(Win()->HelpContext(), 1700);
        QVERIFY(Win()->minimumWidth() >= 850 && Win()->minimumHeight() >= 540);
        QVERIFY(Win()->SubWindow() && Win()->SubWindow()->isMaximized());
        // The window's Tag must equal TKVXDebugForm::SaveWindowTag.
        QCOMPARE(Win()->Tag(), int(TKVXDebugForm::SaveWindowTag));
        QVERIFY(FApp->CreepingOpen()->Active());
        QVERIFY(Win()->StartButton()->isEnabled());
        QCOMPARE(Child<QTabWidget>(QStringLiteral("PageControl"))->currentIndex(), 0);
        // Slots 1 and 6 of the debug window's values carry the engine's names.
        TDebugValues& debug = FApp->DebugWnd()->Values();
        QCOMPARE(debug.Label(1), QStringLiteral("CreepingDiagState"));
        QCOMPARE(debug.Label(6), QStringLiteral("ReceivedData"));
    }

    // The window is expected to follow the engine at once: the button text, the message box, the
    // status panel and the hourglass change right after each click.
    void messagesAndPanels() {
        TCreepingOpenEngine* e = FApp->CreepingOpen();
        QTest::mouseClick(Win()->StartButton(), Qt::LeftButton);
        QCOMPARE(Win()->StartButton()->text(), QStringLiteral("Stop"));
        QVERIFY(Child<QPlainTextEdit>(QStringLiteral("MsgTestStarting"))->isVisible());
        QCOMPARE(Child<QLabel>(QStringLiteral("Panel2"))->text(), QStringLiteral("Autodetection running"));
        QVERIFY(Child<QLabel>(QStringLiteral("ImgHourGlass"))->isVisible());
        QTest::mouseClick(Win()->StartButton(), Qt::LeftButton);
        QCOMPARE(Win()->StartButton()->text(), QStringLiteral("Start"));
        QVERIFY(Child<QPlainTextEdit>(QStringLiteral("MsgTestStopped"))->isVisible());
        QVERIFY(!Child<QPlainTextEdit>(QStringLiteral("MsgTestStarting"))->isVisible());
        QVERIFY(!Child<QLabel>(QStringLiteral("ImgHourGlass"))->isVisible());
        QCOMPARE(e->CreepingDiagState, cdsStopped);
        QVERIFY(Child<QLabel>(QStringLiteral("Panel1"))->pixmap().isNull());
        // Setting the element count on the engine updates Panel0 with no event-loop turn in
        // between, including the bold markup.
        e->SetElementCount(7);
        QVERIFY(Child<QLabel>(QStringLiteral("Panel0"))->text().contains(QStringLiteral("Element Count:  <b>7</b>")));
    }

    void preferenceCoupling() {
        QLineEdit* d = Win()->Field(QStringLiteral("VDiameter"));
        QLineEdit* r = Win()->Field(QStringLiteral("VResistanceBetweenElementsMax"));
        QLineEdit* m = Win()->Field(QStringLiteral("VCableBetweenElementsMax"));
        // The default cross-section is compared in the current locale's format with three
        // decimals.
        QCOMPARE(Win()->Field(QStringLiteral("VCrossSection"))->text(), QLocale().toString(0.503, 'f', 3));
        QCOMPARE(Win()->Field(QStringLiteral("VAWG"))->text(), QStringLiteral("20"));
        QCOMPARE(r->text(), QStringLiteral("15"));
        QCOMPARE(m->text(), QStringLiteral("400"));
        m->setText(QStringLiteral("400"));
        m->setText(QStringLiteral("401"));
        m->setText(QStringLiteral("400"));
        // After the edits through 401 and back to 400, the resistance field reads 14 rather than
        // the 15 shown before, and the engine's MaxResistance follows it.
        QCOMPARE(r->text(), QStringLiteral("14"));
        QCOMPARE(FApp->CreepingOpen()->Prefs.MaxResistance, 14);
        Win()->Field(QStringLiteral("VNeSendCurrent"))->setText(QStringLiteral("0"));
        // An entry of 0 in the send-current field leaves the engine at 0.010.
        QCOMPARE(FApp->CreepingOpen()->dSendCurrent(), 0.010);
        d->setText(QStringLiteral("1.0"));
        // A diameter of 1.0 turns the AWG field from 20 to 18.
        QCOMPARE(Win()->Field(QStringLiteral("VAWG"))->text(), QStringLiteral("18"));
        // Load Default restores both the AWG and the resistance limit changed above.
        QTest::mouseClick(Child<QPushButton>(QStringLiteral("BLoadDefault")), Qt::LeftButton);
        QCOMPARE(Win()->Field(QStringLiteral("VAWG"))->text(), QStringLiteral("20"));
        QCOMPARE(r->text(), QStringLiteral("15"));
    }

    // Expert mode controls the send current field and the filter group, while the diameter stays
    // editable and GBGeneral stays hidden in both modes.
    void expertFields() {
        Win()->SetExpertMode(false);
        QVERIFY(!Win()->Field(QStringLiteral("VNeSendCurrent"))->isEnabled());
        QVERIFY(Win()->Field(QStringLiteral("VDiameter"))->isEnabled());
        QVERIFY(Child<QGroupBox>(QStringLiteral("GBFilter"))->isHidden());
        QVERIFY(Child<QGroupBox>(QStringLiteral("GBGeneral"))->isHidden());
        Win()->SetExpertMode(true);
        QVERIFY(Win()->Field(QStringLiteral("VNeSendCurrent"))->isEnabled());
        QVERIFY(!Child<QGroupBox>(QStringLiteral("GBFilter"))->isHidden());
        QVERIFY(Child<QGroupBox>(QStringLiteral("GBGeneral"))->isHidden());
    }

    // The element log is filled by hand for three elements: difference channels at element indices
    // 1 to 3 with 0.1 × i, resistance channels at indices 0 to 2 with 10.
    void seriesByDisplayChoice() {
        TCreepingOpenEngine* e = FApp->CreepingOpen();
        TNeLog& log = e->NeLogMutable();
        log.ElementCount = 3;
        for (int i = 1; i <= 3; ++i) {
            for (int ch : {ChDiffVolt, ChDiffAverage, ChDiffMax, ChDiffMin}) log.Set(ch, 1, i, 0.1f * i);
            for (int ch : {ChResistance, ChResAverage, ChResMax}) log.Set(ch, 1, i - 1, 10);
        }
        // Tab 1 holds the charts; the default display choice shows the four bus-resistance series.
        Child<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
        QCOMPARE(SeriesNames(1), (QStringList{"KVX bus resistance", "Average KVX bus resistance",
                                              "Max. KVX bus resistance", "Min. KVX bus resistance"}));
        QTest::mouseClick(Child<QRadioButton>(QStringLiteral("RBBetweenElements")), Qt::LeftButton);
        // Between elements there is no minimum series, and its checkbox is hidden.
        QCOMPARE(SeriesNames(1), (QStringList{"Resistance", "Average resistance", "Max. resistance"}));
        QVERIFY(Child<QWidget>(QStringLiteral("CBRMinimum"))->isHidden());
        QCOMPARE(Win()->Chart(1)->title(), QStringLiteral("KVX1 > > > > > > > > KVX2"));
        QCOMPARE(Win()->Chart(2)->title(), QStringLiteral("KVX1 < < < < < < < < KVX2"));
        // The bus choice and the first tab are restored for the slot that follows.
        QTest::mouseClick(Child<QRadioButton>(QStringLiteral("RBKvxBus")), Qt::LeftButton);
        Child<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(0);
    }

    // Hiding the window must stop a running diagnostic, leave it in cdsStopped and deactivate the
    // engine.
    void hidingStops() {
        QTest::mouseClick(Win()->StartButton(), Qt::LeftButton);
        QVERIFY(FApp->CreepingOpen()->Running());
        Win()->HideForm();
        QVERIFY(!FApp->CreepingOpen()->Running());
        QCOMPARE(FApp->CreepingOpen()->CreepingDiagState, cdsStopped);
        QVERIFY(!FApp->CreepingOpen()->Active());
    }
};

// The main function uses a full application object because the tested windows are widgets.
QTEST_MAIN(TstWinCreepingOpen)
#include "tst_win_creeping_open.moc"
