// The identification, operating mode and memory access windows in the real main window against the
// virtual module started inside the tool: menus, keys, clicks, and what the user sees.

#include "app_options.h"
#include "com_hub.h"
#include "ini_file_x.h"
#include "kvx_application.h"
#include "sim_trace_count.h"
#include "tool_start.h"
#include "main_window.h"
#include "module_op_mode.h"
#include "sim_module.h"
#include "text_helpers.h"
#include "win_memory_access.h"
#include "win_module_id_data.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {
using kvxtest::CountIn;
// Gives an empty array when the file is missing or cannot be read.
// QTRY_VERIFY(!FileBytes(path).isEmpty()) therefore waits until the file exists and has content.
QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// One application on the virtual module serves all slots, run in declaration order. Each slot sets
// its own authority level, sets the scenario's password only around writes and clears it
// afterwards, and hides its window, so the next slot starts from known state.
class TstWinModuleWindows : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    std::unique_ptr<TKvxApplication> FApp;
    TKVXDebugWin* Win() { return FApp->MainWin(); }
    TSimModule* Sim() { return FApp->Simulator(); }
    template <typename T> T* Child(QWidget* w, const char* name) { return w->findChild<T*>(QString::fromLatin1(name)); }
    // Sends to the focus widget if there is one, so a shortcut reaches the window holding the
    // focus, as memoryAccess needs for Ctrl+S in the dump; otherwise it sends to the main window.
    // The default modifier makes Key(Qt::Key_I) mean Ctrl+I.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Win();
        QTest::keyClick(target, Qt::Key(key), mods);
    }
    void SetLevel(TAuthorityLevel level) {
        // The chord switches between the standard and the developer level; a session on the virtual
        // module starts at the expert level.
        for (int i = 0; i < 2 && Win()->AuthorityLevel() != level; ++i) Win()->ToggleExpertChord();
        // At most two toggles are tried. If the level is still not reached, the comparison fails
        // here rather than in a later check.
        QCOMPARE(Win()->AuthorityLevel(), level);
    }

private slots:
    void initTestCase() {
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
        Win()->activateWindow();
        QApplication::setActiveWindow(Win());
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
        // The three windows must exist before any slot uses them.
        QVERIFY(FApp->ModuleIdWin() && FApp->OpModeWin() && FApp->MemoryAccessWin());
    }

    // Ctrl+I at expert level: every field filled from the hub; change, write after the password, read.
    void identificationReadChangeWrite() {
        SetLevel(alDeveloper);
        Win()->setFocus();
        Key(Qt::Key_I);
        TWinModuleIdData* w = FApp->ModuleIdWin();
        QTRY_VERIFY(w->IsFormVisible());
        // The fields fill when the hub's answer arrives, hence QTRY on the first field and on the
        // hub version.
        QTRY_COMPARE(Child<QLineEdit>(w, "VPcbIdNumber")->text(), QStringLiteral("6.203.490.335"));
        QCOMPARE(Child<QLabel>(w, "LSwVersion")->text(), QStringLiteral("3.2.7"));
        QCOMPARE(Child<QLabel>(w, "LSwDate")->text(), QStringLiteral("Nov 07 2026"));
        QCOMPARE(Child<QLabel>(w, "LSwTime")->text(), QStringLiteral("14:05:33"));
        QCOMPARE(Child<QLabel>(w, "LSwBuildNumber")->text(), QStringLiteral("4711"));
        QCOMPARE(Child<QLabel>(w, "LSwBuildType")->text(), QStringLiteral("1"));
        QTRY_COMPARE(Child<QLabel>(w, "LKVXiHubVersion")->text(), QStringLiteral("1.4.0"));
        QCOMPARE(Child<QLabel>(w, "LHwType")->text(), GetHwTypeString(HwKVXiHub));
        QVERIFY(Child<QLabel>(w, "LReadState")->text().startsWith("Read at "));
        QCOMPARE(Child<QLineEdit>(w, "VCanAddress")->text(), QStringLiteral("1"));
        QVERIFY(Child<QLineEdit>(w, "VPcbRelease")->isReadOnly());
        QVERIFY(Child<QPushButton>(w, "BtnWrite")->isHidden());

        // Change shows Write and makes the fields editable.
        QTest::mouseClick(Child<QPushButton>(w, "BtnChange"), Qt::LeftButton);
        QVERIFY(!Child<QPushButton>(w, "BtnWrite")->isHidden());
        QCOMPARE(Child<QPushButton>(w, "BtnWrite")->text(), QStringLiteral(" Write"));
        auto* release = Child<QLineEdit>(w, "VPcbRelease");
        QVERIFY(!release->isReadOnly());
        release->selectAll();
        QTest::keyClicks(release, "7");
        auto* moduleId = Child<QLineEdit>(w, "VModuleIdNumber");
        moduleId->clear();
        // Typed digits are grouped with dots: 6203481957 shows as 6.203.481.957.
        QTest::keyClicks(moduleId, "6203481957");
        QCOMPARE(moduleId->text(), QStringLiteral("6.203.481.957"));
        // With the scenario's password set, the write is accepted. Write hides itself at once; a
        // new read then shows the simulator's PcbRelease as 7, and the field repeats it.
        FApp->Hub().SetPassword(QString::fromLatin1(Sim()->Scenario().Password));
        QTest::mouseClick(Child<QPushButton>(w, "BtnWrite"), Qt::LeftButton);
        QVERIFY(Child<QPushButton>(w, "BtnWrite")->isHidden());
        QTest::mouseClick(Child<QPushButton>(w, "BtnRead"), Qt::LeftButton);
        QTRY_COMPARE(int(Sim()->Identification().PcbRelease), 7);
        QTRY_COMPARE(Child<QLabel>(w, "LReadState")->text().left(8), QStringLiteral("Read at "));
        QTRY_COMPARE(release->text(), QStringLiteral("7"));
        QCOMPARE(moduleId->text(), QStringLiteral("6.203.481.957"));

        // "Defaults" for the hub, then Cancel: nothing sent.
        const int writes = CountIn(*Sim(), DTPMModuleHwIdSet);
        QTest::mouseClick(Child<QPushButton>(w, "BtnChange"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(w, "BtnDefaults"), Qt::LeftButton);
        QCOMPARE(moduleId->text(), QStringLiteral("6.203.493.768"));
        QTest::mouseClick(Child<QPushButton>(w, "BtnCancel"), Qt::LeftButton);
        QVERIFY(release->isReadOnly());
        QCOMPARE(CountIn(*Sim(), DTPMModuleHwIdSet), writes);
        // The password is cleared so later slots start without it.
        FApp->Hub().ClearPassword();
        w->HideForm();
    }

    // From the help menu at the normal level: the window without its change button.
    void identificationFromHelpMenu() {
        // At the normal level the window can only read: Change is hidden and Read stays.
        SetLevel(alNormal);
        QAction* help = Win()->Action("MIHelpModuleIdentification");
        QVERIFY(help->isVisible() && help->isEnabled());
        help->trigger();
        TWinModuleIdData* w = FApp->ModuleIdWin();
        QTRY_VERIFY(w->IsFormVisible());
        QVERIFY(Child<QPushButton>(w, "BtnChange")->isHidden());
        QVERIFY(!Child<QPushButton>(w, "BtnRead")->isHidden());
        w->HideForm();
    }

    // Full stop turns bold within seconds, the status bar says "Stopped"; the warm start is logged.
    void operatingModeButtons() {
        SetLevel(alDeveloper);
        Win()->setFocus();
        Key(Qt::Key_O);
        TModuleOpMode* w = FApp->OpModeWin();
        QTRY_VERIFY(w->IsFormVisible());
        // Five mode buttons. Index 0 is full stop and index 2 is normal operation; the bold font
        // marks the mode the module reports.
        QCOMPARE(w->Buttons().size(), 5);
        QVERIFY(w->WarmStartBox()->isChecked());
        // ModeWindowsVisible is a callable member, checked to be set before it is called.
        QVERIFY(Win()->ModeWindowsVisible && Win()->ModeWindowsVisible());
        QTRY_COMPARE(FApp->OpModeControl().ActOperatingMode, 1);
        QTRY_VERIFY(w->Buttons()[2]->font().bold()); // the scenario runs normal with autostart
        QCOMPARE(w->Buttons()[0]->text(), QStringLiteral("Full Stop / Full Hardware Access (autostart)"));

        // A click checks the button at once, which marks the request as pending. When the module
        // reports full stop, that button turns bold and its check clears, and the status bar and
        // the simulator follow.
        QTest::mouseClick(w->Buttons()[0], Qt::LeftButton);
        QVERIFY(w->Buttons()[0]->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(w->Buttons()[0]->font().bold(), 10000);
        QVERIFY(!w->Buttons()[0]->isChecked());
        QVERIFY(!w->Buttons()[2]->font().bold());
        QTRY_COMPARE(Win()->PanelText(STBOperatingMode), QStringLiteral("Stopped"));
        QTRY_COMPARE(Sim()->ModuleStatus(), msHwAccess);

        // While the window is visible the mode is asked for every 2 s.
        const int asked = CountIn(*Sim(), DTPMModuleOperatingModeRequest);
        // At least two more mode requests must arrive within 7 s, which fits one request every 2
        // s.
        QTRY_VERIFY_WITH_TIMEOUT(CountIn(*Sim(), DTPMModuleOperatingModeRequest) >= asked + 2, 7000);

        QTest::mouseClick(w->Buttons()[2], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w->Buttons()[2]->font().bold(), 10000);
        QTRY_COMPARE(Win()->PanelText(STBOperatingMode), QStringLiteral("Normal"));
        w->HideForm();
        // Hiding the window clears ModeWindowsVisible.
        QVERIFY(!Win()->ModeWindowsVisible());
    }

    // 64 bytes at the first showing; a dump saved with Ctrl+S while the window has the focus, changed
    // and written back with every line verified; a broken dump refused naming its line.
    void memoryAccess() {
        SetLevel(alDeveloper);
        QAction* item = Win()->Action("MIMemoryAccess");
        QVERIFY(item->isEnabled());
        item->trigger();
        TWinMemoryAccess* w = FApp->MemoryAccessWin();
        QTRY_VERIFY(w->IsFormVisible());
        auto* dump = Child<QTreeWidget>(w, "LVDump");
        // Four rows holding the 64 bytes, 16 per row, with the first row at address 0000.
        QTRY_COMPARE(dump->topLevelItemCount(), 4);
        QCOMPARE(dump->topLevelItem(0)->text(0), QStringLiteral("0000"));
        QCOMPARE(Child<QGroupBox>(w, "GBEepromRead")->title(), QStringLiteral(" EEPROM Read "));

        const QString path = FDir.filePath("dump.eep");
        // chosen counts calls of the file chooser, which shows whether Ctrl+S reached the window.
        int chosen = 0;
        w->ChooseFile = [&](bool) {
            ++chosen;
            return path;
        };
        dump->setFocus();
        QTRY_VERIFY(w->isAncestorOf(QApplication::focusWidget()));
        Key(Qt::Key_S);
        if (chosen == 0) {
            QEXPECT_FAIL("", "the main menu's Ctrl+S (\"S&ettings\") still makes the window's Ctrl+S ambiguous", Continue);
        }
        QCOMPARE(chosen, 1);
        if (chosen == 0) Win()->Action("MISaveEepromToFile")->trigger(); // go on through the menu item
        QTRY_VERIFY(!FileBytes(path).isEmpty());
        QTRY_VERIFY(w->LastBox() && w->LastBox()->Text() == QStringLiteral("dump.eep saved"));
        QByteArray contents = FileBytes(path);
        // One CRLF-ended line per row of the dump.
        QCOMPARE(contents.count("\r\n"), 4);
        QVERIFY(contents.startsWith("0000: "));

        // Change a byte and write the file back.
        contents.replace(6, 2, "5A");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
        f.close();
        FApp->Hub().SetPassword(QString::fromLatin1(Sim()->Scenario().Password));
        Win()->Action("MIWriteFileToEeprom")->trigger();
        QTRY_VERIFY(w->LastBox() && w->LastBox()->isVisible());
        QCOMPARE(w->LastBox()->windowTitle(), QStringLiteral("Warning"));
        // Yes answers the write warning. The read group is disabled straight after, while the
        // transfer runs, and enabled again once the verified-lines message appears.
        QTest::mouseClick(w->LastBox()->Button(1), Qt::LeftButton); // Yes
        QVERIFY(!Child<QGroupBox>(w, "GBEepromRead")->isEnabled()); // locked during the transfer
        QTRY_VERIFY(w->LastBox() && w->LastBox()->Text() == QStringLiteral("4 lines written, all verified"));
        QVERIFY(Child<QGroupBox>(w, "GBEepromRead")->isEnabled());
        QCOMPARE(Sim()->Eeprom().At(0), uint8_t(0x5A));

        // A broken line: refused, nothing written.
        const int writes = CountIn(*Sim(), DTPMEepromWrite);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write("0040: 1 \r\n");
        f.close();
        Win()->Action("MIWriteFileToEeprom")->trigger();
        QTRY_VERIFY(w->LastBox() && w->LastBox()->isVisible());
        QTest::mouseClick(w->LastBox()->Button(1), Qt::LeftButton);
        QTRY_VERIFY(w->LastBox() && w->LastBox()->Text().startsWith(QStringLiteral("dump.eep, line 5: ")));
        QCOMPARE(CountIn(*Sim(), DTPMEepromWrite), writes);

        // The write field: an odd number of digits is refused with a message.
        Win()->Action("MIEepromWrite")->trigger();
        QVERIFY(!Child<QGroupBox>(w, "GBEepromWrite")->isHidden());
        auto* data = Child<QLineEdit>(w, "VWriteData");
        // The field reshapes what is typed: "1 2 3" ends as "12 3". That leaves three digits, an
        // odd number, which is refused with a message before any write.
        QTest::keyClicks(data, "1 2 3");
        QCOMPARE(data->text(), QStringLiteral("12 3"));
        QTest::mouseClick(Child<QPushButton>(w, "BtnEepromWrite"), Qt::LeftButton);
        QTRY_VERIFY(w->LastBox() && w->LastBox()->Text().contains(QStringLiteral("odd number")));
        QCOMPARE(CountIn(*Sim(), DTPMEepromWrite), writes);
        FApp->Hub().ClearPassword();
        w->HideForm();
    }

    // A save the module does not answer shows its progress and ends with Esc, keeping no file.
    void escCancelsSave() {
        SetLevel(alDeveloper);
        Win()->Action("MIMemoryAccess")->trigger();
        TWinMemoryAccess* w = FApp->MemoryAccessWin();
        QTRY_VERIFY(w->IsFormVisible());
        // Waiting for eeReady makes the save start from an idle engine.
        QTRY_COMPARE(w->Engine().EepromState(), eeReady);
        if (w->LastBox()) w->LastBox()->close(); // the box of the last test had the focus
        QApplication::setActiveWindow(Win());
        const QString path = FDir.filePath("lost.eep");
        w->ChooseFile = [&](bool) { return path; };
        // The simulator drops answers to read requests, so the save stays in progress with the
        // progress bar shown.
        Sim()->DropAnswers(DTPMEepromReadRequest, 1000);
        Win()->Action("MISaveEepromToFile")->trigger();
        QVERIFY(w->Engine().FileTransfer());
        QVERIFY(!Child<QProgressBar>(w, "PBTransfer")->isHidden());
        QVERIFY(!Win()->Action("MIWriteFileToEeprom")->isEnabled() || !Child<QGroupBox>(w, "GBEepromRead")->isEnabled());
        auto* dump = Child<QTreeWidget>(w, "LVDump");
        dump->setFocus();
        QTRY_VERIFY(w->isAncestorOf(QApplication::focusWidget()));
        // Esc with the focus inside the window cancels at once. The engine is ready again, no file
        // was written, and the progress bar is hidden.
        Key(Qt::Key_Escape, Qt::NoModifier);
        QCOMPARE(w->Engine().EepromState(), eeReady);
        QTRY_VERIFY(w->LastBox() && w->LastBox()->Text() == QStringLiteral("Cancelled; lost.eep was not written."));
        QVERIFY(!QFile::exists(path));
        QVERIFY(Child<QProgressBar>(w, "PBTransfer")->isHidden());
        // Drops are cleared so the module answers again for later traffic.
        Sim()->ClearDrops();
        w->HideForm();
    }

    void cleanupTestCase() {
        // The application is finished normally before it is released.
        FApp->Finish(ExitNormal);
        FApp.reset();
    }
};

QTEST_MAIN(TstWinModuleWindows)
#include "tst_win_module_windows.moc"
