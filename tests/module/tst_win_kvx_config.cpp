// The configuration window in the real main window against the virtual module started inside the
// tool: opened with "Con&figuration" (Ctrl+F), its keys, the download with its boxes, the lock of the
// editor, "&Stop", the error caret, files and the question before a changed text is discarded.

#include "app_options.h"
#include "ini_file_x.h"
#include "kvx_application.h"
#include "tool_start.h"
#include "main_window.h"
#include "message_box.h"
#include "sim_control.h"
#include "sim_module.h"
#include "test_support.h"
#include "win_kvx_config.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// One application, started on the virtual module in a temporary directory, is shared by every
// slot, and QtTest runs the slots in declaration order. Later slots build on what earlier ones
// leave behind: the expert level reached in openedByMenuKey, and the configuration the module
// holds after downloadWithKeys.
class TstWinKvxConfig : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    std::unique_ptr<TKvxApplication> FApp;
    // A text console on the simulator that FApp owns, kept for the whole run so stopAHungTransfer
    // can send it commands. It is released before FApp in cleanupTestCase.
    std::unique_ptr<TSimControl> FSim;
    TKVXDebugWin* Win() { return FApp->MainWin(); }
    TWinKvxConfig* Cfg() { return FApp->KvxConfig(); }

    // Reads the shipped default configuration and splits it into lines with ConfigLinesOfBytes. An
    // unreadable file yields an empty list, which initTestCase rejects, so no slot edits an empty
    // example.
    QStringList Example() {
        QFile f(kvxtest::DataDir() + QStringLiteral("/configurations/default.cfg"));
        return f.open(QIODevice::ReadOnly) ? ConfigLinesOfBytes(f.readAll()) : QStringList();
    }
    // The editor gets the focus first, so the key is delivered inside the configuration window,
    // where Ctrl+D, Ctrl+S, Ctrl+O, Ctrl+N and Alt+S are handled. Without this the key would go to
    // whatever had the focus last, such as a message box just closed.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods) {
        Cfg()->MConfig->setFocus();
        QTest::keyClick(Cfg()->MConfig, key, mods);
    }
    // Only a box still on screen counts. A box the window keeps from an earlier step but has
    // already hidden gives null, so Box() == nullptr means no box is open now.
    TMessageBox* Box() {
        TMessageBox* b = Cfg()->LastMessageBox();
        return b && b->isVisible() ? b : nullptr;
    }
    // The download ends asynchronously, so this polls for up to 15 s while processing events. On a
    // timeout it returns false, and the QVERIFY fails before Box() is used.
    bool WaitBox() { return QTest::qWaitFor([this] { return Box() != nullptr; }, 15000); }
    // Button numbers are 1-based positions: 1 is Yes or OK, 2 is No and 3 is Cancel, as in the
    // three-button question. Processing events afterwards lets the window act on the answer before
    // the next check.
    void Click(int button) {
        QTest::mouseClick(Box()->Button(button), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // The caret goes to the start, so errorPutsTheCaretOnTheLine can only pass if the error itself
    // moved the caret to the faulty line.
    void SetText(const QStringList& lines) {
        Cfg()->SetConfigText(lines);
        QTextCursor c = Cfg()->MConfig->textCursor();
        c.movePosition(QTextCursor::Start);
        Cfg()->MConfig->setTextCursor(c);
    }

private slots:
    // The status bar's life check ending in " OK" shows the tool is talking to the virtual module.
    // Only then are windows tested; the wait is up to 15 s.
    void initTestCase() {
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
        FSim = std::make_unique<TSimControl>(*FApp->Simulator(), nullptr, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
        QVERIFY(!Example().isEmpty());
    }

    void openedByMenuKey() {
        QVERIFY(Cfg());
        QAction* item = Win()->Action("MIConfiguration");
        // The item may be hidden or disabled below the expert level. This rules out only an item
        // that is both visible and enabled at a lower level.
        QVERIFY(!item->isVisible() || !item->isEnabled() || Win()->AuthorityLevel() >= alExpert);
        // The virtual module's session may start at the expert level already.
        if (Win()->AuthorityLevel() < alExpert) Win()->ToggleExpertChord();
        QVERIFY(Win()->AuthorityLevel() >= alExpert);
        QVERIFY(item->isEnabled());
        QApplication::setActiveWindow(Win());
        // The bus traffic log, open in the virtual module's session, has its own Ctrl+F ("&Find") that
        // wins while the focus is inside it: the key is pressed with the focus outside every tool window.
        if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
        // Ctrl+F is sent to the main window, where it is the shortcut of the menu item.
        // QTRY_VERIFY is used because showing the form goes through the event loop.
        QTest::keyClick(Win(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(Cfg()->IsFormVisible());
        QCOMPARE(Cfg()->windowTitle(), QString("KVX Module Configuration"));
        QCOMPARE(Cfg()->Tag(), int(TKVXDebugForm::SaveWindowTag));
        QCOMPARE(Cfg()->VProgress->text(), QString("---"));
        QCOMPARE(Cfg()->MIStop->toolTip(), QString("if transfer hangs up - stop it with this button"));
    }

    // The first download sends the whole example. The checks that follow right after the key,
    // before any answer is processed, show that the editor and the download item are locked while
    // the engine is active.
    void downloadWithKeys() {
        SetText(Example());
        TSimConfigStore& store = FApp->Simulator()->ConfigStore();
        Key(Qt::Key_D, Qt::ControlModifier);
        // Locked while it runs.
        QVERIFY(Cfg()->Engine().Active());
        QVERIFY(Cfg()->MConfig->isReadOnly());
        QVERIFY(!Cfg()->MIDownload->isEnabled());
        QVERIFY(WaitBox());
        QCOMPARE(Box()->windowTitle(), QString("Information"));
        QCOMPARE(Box()->Text(), QString("Configuration has been transmitted properly."));
        QCOMPARE(Cfg()->VProgress->text(), QString("100%"));
        // The CRC the module stored equals the CRC the engine computed, so the module holds
        // exactly this text.
        QCOMPARE(int(store.StoredCrc()), Cfg()->Engine().ActCrc());
        // The run only ends when the Information box is closed. Only then does the editor become
        // writable again and the progress label return to "---".
        Click(1);
        QVERIFY(!Cfg()->Engine().Active());
        QVERIFY(!Cfg()->MConfig->isReadOnly());
        QCOMPARE(Cfg()->VProgress->text(), QString("---"));

        // Again: the module holds it.
        const int received = store.PacketsReceived();
        // The second download of the same text asks a question, which follows one packet exchange.
        // After No the engine reports one packet sent, and the store one more received than
        // before.
        Key(Qt::Key_D, Qt::ControlModifier);
        QVERIFY(WaitBox());
        QCOMPARE(Box()->Text(), QString("Configuration is ok.\n\nNo download needed.\n\nDo you want to download it anyhow ?"));
        QCOMPARE(Box()->ButtonCaptions(), (QStringList{"Yes", "No"}));
        Click(2);
        QVERIFY(!Cfg()->Engine().Active());
        QCOMPARE(Cfg()->Engine().LastOutcome().PacketsSent, 1);
        QCOMPARE(store.PacketsReceived(), received + 1);
    }

    // n is the 1-based line of the entry. If the entry is list element 11, indexOf gives 11 and n
    // is 12. The message, the caret's blockNumber() + 1 and the "Line" label must all show 12.
    void errorPutsTheCaretOnTheLine() {
        QStringList text = Example();
        const int n = int(text.indexOf("5,4,5,$C0,0,0")) + 1;
        QVERIFY(n > 0);
        // 300 in the third field is above a byte's range. The error is found before anything is
        // sent, so the box is up at once, which is why QVERIFY is used without waiting, and zero
        // packets went out.
        text[n - 1] = "5,4,300,$C0,0,0";
        SetText(text);
        Key(Qt::Key_D, Qt::ControlModifier);
        QVERIFY(Box());
        QCOMPARE(Box()->windowTitle(), QString("Error"));
        QCOMPARE(Box()->Text(), QString("Error in Config file (line %1)\n\nValue above 255.").arg(n));
        QCOMPARE(Cfg()->MConfig->textCursor().blockNumber() + 1, n);
        QCOMPARE(Cfg()->VLine->text(), QString("Line %1").arg(n));
        QCOMPARE(Cfg()->Engine().LastOutcome().PacketsSent, 0);
        QVERIFY(!Cfg()->Engine().Active());
        Click(1);
    }

    void stopAHungTransfer() {
        QStringList text = Example();
        // Changing one entry makes the text differ from the one the module holds, so the download
        // is not skipped.
        text.replace(text.indexOf("9,8,9,$C0,0,0"), "9,8,9,$C2,0,0");
        SetText(text);
        TSimConfigStore& store = FApp->Simulator()->ConfigStore();
        const uint16_t held = store.StoredCrc();
        FSim->Execute("config drop 2");
        const int received = store.PacketsReceived();
        Key(Qt::Key_D, Qt::ControlModifier);
        // The test waits until two more packets have arrived while the engine is still active and
        // no box shows, so the transfer stays unfinished.
        QTRY_COMPARE_WITH_TIMEOUT(store.PacketsReceived(), received + 2, 15000);
        QVERIFY(Cfg()->Engine().Active());
        QVERIFY(Box() == nullptr);
        // Alt+S is the mnemonic of "&Stop". The stop takes effect at once: the engine is idle, the
        // download item is enabled again, and the stored CRC still equals held, so the partial
        // transfer left the module's configuration as it was.
        Key(Qt::Key_S, Qt::AltModifier);
        QVERIFY(!Cfg()->Engine().Active());
        QCOMPARE(Cfg()->VProgress->text(), QString("---"));
        QVERIFY(Cfg()->MIDownload->isEnabled());
        QCOMPARE(store.StoredCrc(), held);
    }

    void filesAndCaption() {
        const QString name = FDir.filePath("one.cfg");
        // ChooseFile replaces the file dialog. The lambdas capture locals of this slot by
        // reference, so ChooseFile is reset to {} before the slot returns.
        Cfg()->ChooseFile = [&](bool) { return name; };
        SetText({"[ModuleConfig]", "1", "[NeConfig]"});
        Key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!Cfg()->Changed());
        QCOMPARE(Cfg()->windowTitle(), "KVX Module Configuration  (" + name + ")");
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The saved file uses CRLF line ends, including after the last line.
        QCOMPARE(f.readAll(), QByteArray("[ModuleConfig]\r\n1\r\n[NeConfig]\r\n"));
        f.close();

        // A file with LF line ends opens as lines.
        const QString lf = FDir.filePath("lf.cfg");
        QFile w(lf);
        QVERIFY(w.open(QIODevice::WriteOnly));
        // The file uses LF line ends and holds the byte 0xE4. It must open split on LF, with that
        // byte read as Latin-1, as the fromLatin1 comparison requires; a file just opened counts
        // as unchanged.
        w.write("[ModuleConfig]\n\xe4\n");
        w.close();
        Cfg()->ChooseFile = [&](bool) { return lf; };
        Key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(Cfg()->ConfigText(), (QStringList{"[ModuleConfig]", QString::fromLatin1("\xe4")}));
        QVERIFY(!Cfg()->Changed());

        // A save that fails says so.
        const QString bad = FDir.filePath("missing/dir/x.cfg");
        // The directory in this path does not exist, so the save fails and an Error box reports
        // it.
        Cfg()->ChooseFile = [&](bool) { return bad; };
        Key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(Box());
        QCOMPARE(Box()->windowTitle(), QString("Error"));
        QVERIFY(Box()->Text().startsWith("The configuration could not be saved:"));
        Click(1);
        Cfg()->ChooseFile = {};
    }

    void changedTextAsksFirst() {
        SetText({"[ModuleConfig]", "2"});
        // Ctrl+N on a changed text asks first. Cancel keeps the text, so a second Ctrl+N asks
        // again, and No then clears the editor without saving.
        Key(Qt::Key_N, Qt::ControlModifier);
        QVERIFY(Box());
        QCOMPARE(Box()->Text(), QString("Configuration changed. Do you want to save it ?"));
        QCOMPARE(Box()->ButtonCaptions(), (QStringList{"Yes", "No", "Cancel"}));
        Click(3); // Cancel keeps the text
        QCOMPARE(Cfg()->ConfigText().value(1), QString("2"));
        Key(Qt::Key_N, Qt::ControlModifier);
        Click(2); // No discards
        QCOMPARE(Cfg()->MConfig->toPlainText(), QString());

        // Hiding asks too; Cancel keeps the window open, Yes saves and hides.
        SetText({"[ModuleConfig]", "3"});
        // Closing the MDI subwindow asks the same question. After Cancel the form stays visible;
        // on the second close Yes saves through ChooseFile to closing.cfg, and only then is the
        // window hidden.
        Cfg()->SubWindow()->close();
        QVERIFY(Box());
        Click(3);
        QVERIFY(Cfg()->IsFormVisible());
        const QString name = FDir.filePath("closing.cfg");
        Cfg()->ChooseFile = [&](bool) { return name; };
        Cfg()->SubWindow()->close();
        Click(1);
        QVERIFY(QFile::exists(name));
        QVERIFY(!Cfg()->IsFormVisible());
        Cfg()->ChooseFile = {};
    }

    // A box left open by a failed slot is hidden first. The application is finished normally, and
    // the console is released before the application.
    void cleanupTestCase() {
        if (TMessageBox* b = Box()) b->hide();
        FApp->Finish(ExitNormal);
        FSim.reset();
        FApp.reset();
    }
};

QTEST_MAIN(TstWinKvxConfig)
#include "tst_win_kvx_config.moc"
