// "COM-Port Options" over a real hub: captions, expert mode, the exclusive options, the interface
// switch, the port list and the two supervision messages.
#include "com_hub.h"
#include "com_options_dialog.h"
#include "test_support.h"
#include "um_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPort>
#include <QTcpServer>
#include <QtTest>
#include <memory>

// Each slot builds its own TFixture, so the hub, its settings store and the dialog start fresh in
// every test and no state carries over between slots.
class TstAppWinComOptions : public QObject {
    Q_OBJECT

    struct TFixture {
        // Handed to the hub by Start. It is declared before Hub because members are destroyed in
        // reverse order, so the store outlives the hub that writes to it.
        TMemorySettingsStore Store;
        // Declared before Dlg, so the dialog, which is built with a pointer to the hub, is
        // destroyed first and never points at a destroyed hub.
        TCOM Hub;
        // Counts each time the hub asks the lister for ports; testUnitNotFoundRetryAndCancel
        // compares it before and after Retry.
        int ListerCalls = 0;
        // Read by the lister lambda on every call, so a test can fill it after construction and
        // the next discovery still sees the new list.
        QList<TSerialPortCandidate> Ports;
        std::unique_ptr<TComOptionsDialog> Dlg;
        // The lister, driver server port and expert mode are all set before Start, and the dialog
        // is created only after the hub has started.
        explicit TFixture(bool expert) {
            // The lambda captures this; that is sound here because the hub holding it is a member
            // of the same fixture and dies with it.
            Hub.SetPortLister([this] {
                ++ListerCalls;
                return Ports;
            });
            Hub.SetDriverServerPort(0);
            Hub.SetExpertMode(expert);
            Hub.Start(&Store);
            Dlg = std::make_unique<TComOptionsDialog>(&Hub);
        }
    };

    // Gets a localhost TCP port from the system by listening on port 0 and reading the port that
    // was assigned. The server closes on return, so the number is most likely, but not certainly,
    // still free when it is used.
    static quint16 FreePort() {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort(); // closed again when s goes
    }

private slots:
    // Checks captions, tool tips and defaults right after construction in expert mode: six baud
    // rates with 115200 chosen, a life-test time of "1,0" written with a comma decimal, host
    // localhost on port 12322, and both the serial interface and auto start checked.
    void captionsHintsAndGroups() {
        TFixture f(true);
        TComOptionsDialog& d = *f.Dlg;
        QCOMPARE(d.windowTitle(), QString("COM-Port Options"));
        QCOMPARE(d.GBLifeTest->title(), QString(" Module Life Test "));
        QCOMPARE(d.GBMiscellaneous->title(), QString(" Miscellaneous "));
        QCOMPARE(d.GBLayer3->title(), QString(" Layer 3 Interface "));
        QCOMPARE(d.CBTestLoop->text(), QString("Test Loop:"));
        QCOMPARE(d.CBTestLoop->toolTip(), QString("for test only, sends output packets directly to input"));
        QCOMPARE(d.CBLifeTest->toolTip(), QString("check whether module is connected (LEDs: TXD, RXD)"));
        QCOMPARE(d.BtnOk->toolTip(), QString("all changes take place at once (not only after 'OK')"));
        QCOMPARE(d.VBaudrate->count(), 6);
        QCOMPARE(d.VBaudrate->currentText(), QString("115200"));
        QCOMPARE(d.VLifeTest->text(), QString("1,0"));
        QCOMPARE(d.VMainTcpHost->text(), QString("localhost"));
        QCOMPARE(d.VMainTcpPort->text(), QString("12322"));
        QVERIFY(d.CBSerialIF->isChecked());
        QVERIFY(d.CBAutoStart->isChecked());
    }

    // Test Loop and Layer 3 Connect exclude each other. In either order, a click turns one on and
    // clears the other, both in the hub settings and in the other check box.
    void testLoopAndAllowConnectExcludeEachOther() {
        TFixture f(true);
        TComOptionsDialog& d = *f.Dlg;
        d.CBTestLoop->click();
        QVERIFY(f.Hub.Settings().TestLoop);
        d.CBLayer3Connect->click();
        QVERIFY(f.Hub.Settings().Layer3Connect);
        QVERIFY(!f.Hub.Settings().TestLoop);
        QVERIFY(!d.CBTestLoop->isChecked());
        d.CBTestLoop->click();
        QVERIFY(f.Hub.Settings().TestLoop);
        QVERIFY(!f.Hub.Settings().Layer3Connect);
        QVERIFY(!d.CBLayer3Connect->isChecked());
    }

    // Four expert options are changed first, so the reset that follows has real work to do on
    // every one of them.
    void leavingExpertModeHidesAndResets() {
        TFixture f(true);
        TComOptionsDialog& d = *f.Dlg;
        d.CBTestLoop->click();
        d.CBLifeTest->click();
        d.CBShowLifeTest->click();
        d.CBSwitchModuleBaud->click();
        // Life test starts switched on, so this single click has turned it off. Leaving expert
        // mode must turn it back on.
        QVERIFY(!f.Hub.Settings().LifeTest);
        d.SetExpertMode(false);
        // QVERIFY2 prints the widget's object name, so a failure names the widget that stayed
        // visible.
        for (QWidget* w : {static_cast<QWidget*>(d.GBLifeTest), static_cast<QWidget*>(d.GBMiscellaneous),
                           static_cast<QWidget*>(d.GBLayer3), static_cast<QWidget*>(d.CBSerialIF),
                           static_cast<QWidget*>(d.CBTcpIF), static_cast<QWidget*>(d.CBSwitchModuleBaud)})
            QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
        // After leaving expert mode, TestLoop, AutoStart, ShowLifeTest and Layer3Connect end up
        // off, while LifeTest, SwitchModuleBaud and SerialIF end up on. The timer is back at 10
        // tenths, and the check boxes match these values.
        const TComSettings& s = f.Hub.Settings();
        QVERIFY(!s.TestLoop && !s.AutoStart && !s.ShowLifeTest && !s.Layer3Connect);
        QVERIFY(s.LifeTest && s.SwitchModuleBaud && s.SerialIF);
        QCOMPARE(s.LifeTestTenths, 10);
        QVERIFY(!d.CBTestLoop->isChecked() && !d.CBAutoStart->isChecked() && d.CBLifeTest->isChecked());
        // Returning to expert mode shows the hidden groups and the TCP switch again.
        d.SetExpertMode(true);
        QVERIFY(!d.GBLifeTest->isHidden() && !d.GBLayer3->isHidden() && !d.CBTcpIF->isHidden());
    }

    void serialAndTcpSwitching() {
        TFixture f(true);
        TComOptionsDialog& d = *f.Dlg;
        // setText does not emit editingFinished, so the signal is sent by hand to make the dialog
        // pass the value on to the hub.
        d.VMainTcpHost->setText("127.0.0.1");
        emit d.VMainTcpHost->editingFinished();
        d.VMainTcpPort->SetValue(FreePort());
        emit d.VMainTcpPort->editingFinished();
        QCOMPARE(f.Hub.Settings().MainTcpHost, QString("127.0.0.1"));
        // Switching to TCP clears the hub's serial flag. It hides the serial panel and the Layer 3
        // group and shows the TCP panel.
        d.CBTcpIF->click();
        QVERIFY(!f.Hub.SerialInterface());
        QVERIFY(d.SerialPanel->isHidden());
        QVERIFY(!d.TcpPanel->isHidden());
        QVERIFY(d.GBLayer3->isHidden());
        QVERIFY(!d.CBSerialIF->isHidden()); // the way back stays open
        d.CBSerialIF->click();
        QVERIFY(f.Hub.SerialInterface());
        QVERIFY(!d.SerialPanel->isHidden());
        QVERIFY(d.TcpPanel->isHidden());
        QVERIFY(!d.GBLayer3->isHidden());
    }

    // The field holds seconds with a comma decimal, and the hub stores tenths, so "2,5" becomes
    // 25.
    void lifeTestTimerInTenths() {
        TFixture f(true);
        TComOptionsDialog& d = *f.Dlg;
        d.VLifeTest->SetText("2,5");
        emit d.VLifeTest->editingFinished();
        QCOMPARE(f.Hub.Settings().LifeTestTenths, 25);
        // "0" is refused: the setting stays at 25 and the field goes back to "2,5".
        d.VLifeTest->SetText("0");
        emit d.VLifeTest->editingFinished();
        QCOMPARE(f.Hub.Settings().LifeTestTenths, 25);
        QCOMPARE(d.VLifeTest->text(), QString("2,5"));
    }

    void portListFromDiscovery() {
        // A pseudo-terminal pair gives a real device path that the hub can open. The slot stops at
        // the QVERIFY if the pair could not be created.
        kvxtest::TPtyPair pty;
        QVERIFY(pty.IsOpen());
        TFixture f(true);
        TSerialPortCandidate bridge;
        bridge.PortName = pty.SlavePath();
        bridge.Description = "CP2102 USB to UART Bridge Controller";
        f.Ports = {bridge};
        // Showing the dialog runs the discovery. The single candidate is selected and opened, and
        // USB supervision ends up on, since DontCheckUSB is false.
        f.Dlg->show(); // showing runs the discovery
        QCOMPARE(f.Dlg->VPort->currentText(), pty.SlavePath());
        QVERIFY(f.Hub.SerialPortOpen());
        QVERIFY(!f.Hub.DontCheckUSB());
        // A lost connection is reported once.
        f.Hub.HandleConnectionLoss();
        QVERIFY(f.Dlg->LostBox->isVisible());
        QVERIFY(f.Dlg->LostBox->text().startsWith("Test Unit USB connection lost!"));
    }

    // With supervision on and an empty port list, GetSiliconComm brings up NotFoundBox. Retry runs
    // the lister again, two more calls by this test's count, and the box comes back because the
    // list is still empty. Cancel then passes exit code 2 to OnExitProgram.
    void testUnitNotFoundRetryAndCancel() {
        TFixture f(true);
        int exitCode = -1;
        // OnExitProgram is replaced so the test can check the code that Cancel passes.
        f.Dlg->OnExitProgram = [&](int code) { exitCode = code; };
        f.Hub.SetDontCheckUSB(false); // supervision on
        const int before = f.ListerCalls;
        f.Hub.GetSiliconComm();
        QVERIFY(f.Dlg->NotFoundBox->isVisible());
        QVERIFY(f.Dlg->NotFoundBox->text().startsWith("Testunit not found."));
        f.Dlg->NotFoundBox->button(QMessageBox::Retry)->click();
        // QTRY_ polls until its timeout because the retry's discovery and the reopened box are not
        // in place at the moment the click returns.
        QTRY_COMPARE(f.ListerCalls, before + 2);
        QTRY_VERIFY(f.Dlg->NotFoundBox->isVisible()); // still nothing there
        f.Dlg->NotFoundBox->button(QMessageBox::Cancel)->click();
        QCOMPARE(exitCode, 2);
    }

    // A port held by another program is not skipped in silence: the discovery's box names it with
    // the holder, and opening it as the hub's port brings the box that says why.
    void refusedPortIsToldWithTheWayOut() {
        kvxtest::TPtyPair pty;
        QVERIFY(pty.IsOpen());
        // The holder opens the slave side first and keeps it open until the slot ends, so every
        // attempt the hub makes on that path finds it occupied.
        QSerialPort holder;
        holder.setPortName(pty.SlavePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        TFixture f(true);
        // An empty handler, so the Cancel click further down has no effect on the test.
        f.Dlg->OnExitProgram = [](int) {};
        f.Ports = {TSerialPortCandidate{pty.SlavePath(), "Serial port", 0, false}};
        f.Hub.SetDontCheckUSB(false);
        // Discovery finds no usable port but leaves one note, and the box shows that note as its
        // informative text, beginning with the port's path.
        const TPortDiscoveryResult r = f.Hub.GetSiliconComm();
        QVERIFY(r.Ports.isEmpty());
        QCOMPARE(r.Notes.size(), 1);
        QVERIFY(f.Dlg->NotFoundBox->isVisible());
        QVERIFY2(f.Dlg->NotFoundBox->informativeText().startsWith(pty.SlavePath() + " is in use by another program"),
                 qPrintable(f.Dlg->NotFoundBox->informativeText()));
        f.Dlg->NotFoundBox->button(QMessageBox::Cancel)->click();

        // The same path, opened directly as the hub's port, fails as well. AccessBox shows exactly
        // the hub's SerialAccessNote.
        f.Hub.SetSerialInterface(true);
        f.Hub.VPortChange(pty.SlavePath());
        QVERIFY(!f.Hub.SerialPortOpen());
        QVERIFY(f.Dlg->AccessBox->isVisible());
        QCOMPARE(f.Dlg->AccessBox->text(), f.Hub.SerialAccessNote());
        QVERIFY(f.Dlg->AccessBox->text().contains("is in use by another program"));
    }
};

QTEST_MAIN(TstAppWinComOptions)
#include "tst_app_win_com_options.moc"
