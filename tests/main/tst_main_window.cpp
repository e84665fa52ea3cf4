// The main window against the virtual module started inside the tool: start-up to "OK", the status
// bar, the module's status messages, the close confirmation and the language message.

#include "app_options.h"
#include "box_util.h"
#include "com_hub.h"
#include "ini_file_x.h"
#include "kvx_application.h"
#include "tool_start.h"
#include "kvx_debug_form.h"
#include "kvx_texts.h"
#include "main_window.h"
#include "sim_module.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

using kvxtest::BoxWithTitle;
using kvxtest::CloseBoxes;
using kvxtest::OpenBoxes;

// One application instance is shared by every slot, which QtTest runs in declaration order, so
// each test puts back what it changes (language, ask flag, authority level, AUX menu, simulator
// answering) for the tests after it.
class TstMainWindow : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    // Created in initTestCase and released in cleanupTestCase; declared after FDir, so it is
    // destroyed before the temporary folder it uses is removed.
    std::unique_ptr<TKvxApplication> FApp;
    // Dereferences FApp unchecked, so it is valid only between initTestCase and cleanupTestCase.
    TKVXDebugWin* Win() { return FApp->MainWin(); }

private slots:
    void initTestCase() {
        // The tool keeps its files under the temporary folder, so each run starts from an empty
        // setup.
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
    }

    void startUpReachesOk() {
        QVERIFY(Win()->isVisible());
        QCOMPARE(Win()->windowTitle(), QStringLiteral("KVXi Test Tool"));
        // QTRY polls while running the event loop, so the connection can come up; reaching "OK"
        // may take up to 15 s.
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
        QVERIFY(Win()->PanelText(STBLifeCheck).startsWith(QLatin1String("127.0.0.1:"))); // host and port on TCP
        QTRY_COMPARE(Win()->PanelText(STBModuleType), QStringLiteral("KVXiHub"));
        QCOMPARE(Win()->PanelText(STBOperatingMode), QStringLiteral("Normal"));
        QVERIFY(!Win()->ErrorPanelVisible());
        QVERIFY(OpenBoxes().isEmpty()); // no information box with AboutStartup=0
    }

    void packetStatusShownForThreeSeconds() {
        // Waits for "OK" again so this test does not depend on the state left by the one before.
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
        // The "host:port OK" text the panel must return to once the error status is gone.
        const QString port = Win()->PanelText(STBLifeCheck);
        TPortStatus s = FApp->Hub().PortStatus();
        s.PacketStatus = pkChecksumError;
        // The status goes straight into the window's handler rather than through the hub.
        Win()->PortStatusEvent(s);
        QTRY_COMPARE(Win()->PanelText(STBLifeCheck), QStringLiteral("ChecksumError"));
        s.PacketStatus = pkOK;
        // Sets the window's stored status so its next refresh shows OK; the 5 s timeout must
        // outlast the time the error stays shown.
        Win()->PortStatus.PacketStatus = pkOK; // the next report of the hub says OK
        QTRY_COMPARE_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck), port, 5000);
    }

    void errorPanelBlinksWhileModuleSilent() {
        // With the simulator silent, the life check turns to "Error" within 8 s.
        FApp->Simulator()->SetAnswering(false);
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" Error")), 8000);
        QVERIFY(Win()->bComError);
        // Answering must resume, or the tests after this one would never reach "OK".
        FApp->Simulator()->SetAnswering(true);
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 8000);
        QVERIFY(!Win()->ErrorPanelVisible());
    }

    // Each row gives the injected type, source and number, the expected box title and whether the
    // number has a text; e.g. type 9 gives a "Message" title.
    void statusMessageBoxes_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("known");
        QTest::newRow("type 9 is a message") << 9 << 0 << 1 << "Message    (from KVX Module)" << true;
        QTest::newRow("error with source") << 5 << 1 << 1 << "E R R O R    (from KVX Module)" << true;
        QTest::newRow("unknown number") << 3 << 0 << 987654 << "Warning    (from KVX Module)" << false;
    }
    void statusMessageBoxes() {
        QFETCH(int, type);
        QFETCH(int, source);
        QFETCH(int, number);
        QFETCH(QString, title);
        QFETCH(bool, known);
        // Leftover boxes are closed so BoxWithTitle can find only the box this row causes.
        CloseBoxes();
        FApp->Simulator()->InjectStatusMessage(uint8_t(type), source, number);
        QTRY_VERIFY_WITH_TIMEOUT(BoxWithTitle(title) != nullptr, 5000);
        const QString text = BoxWithTitle(title)->text();
        if (known) {
            // For a known number only the first line is compared, since a source line may follow
            // it.
            QCOMPARE(text.split('\n').first(), FApp->Texts().StatusMessageStr(number));
        } else {
            QCOMPARE(text, QStringLiteral("Unknown message: 987654"));
        }
        // "Source: " appears exactly when source > 0: the "error with source" row has source 1,
        // the other rows 0.
        QCOMPARE(text.contains(QLatin1String("Source: ")), source > 0);
        CloseBoxes();
    }

    void closeConfirmationNamesConflictingWindows() {
        CloseBoxes();
        auto* a = new TKVXDebugForm(Win(), "WinA", "Window A");
        a->FormCreate();
        auto* b = new TKVXDebugForm(Win(), "WinB", "Window B");
        b->FormCreate();
        auto* c = new TKVXDebugForm(Win(), "WinC", "Window C");
        c->FormCreate();
        TComponentCompatibility& cc = Win()->Compatibility();
        // C heads the list and A and B are added to it, so opening C while A and B are shown asks
        // to close them.
        cc.NewList(c);
        cc.AddComponent(a, false);
        cc.AddComponent(b, false);
        a->ShowForm();
        b->ShowForm();
        Win()->AskForClosingForms = true;
        // ShowWindow returns false while the question is open; the box appears later, hence the
        // QTRY below.
        QVERIFY(!Win()->ShowWindow(c));
        QMessageBox* box = nullptr;
        // The assignment inside the condition keeps the box that was found for the checks after
        // it.
        QTRY_VERIFY((box = BoxWithTitle("KVX Test Tool")) != nullptr);
        // The captions' "\r" separators become line breaks in the box.
        QCOMPARE(box->text(), QStringLiteral("Close this window when continuing:\n\nWindow A, \nWindow B\n\nDo you wish to continue?"));
        // The box is closed without confirming, so C must stay hidden.
        CloseBoxes();
        QVERIFY(!c->IsFormVisible());
        // Without asking, the window opens at once.
        Win()->AskForClosingForms = false;
        QVERIFY(Win()->ShowWindow(c));
        QVERIFY(c->IsFormVisible());
        // The ask flag goes back to true and C is hidden again for the tests after this one.
        Win()->AskForClosingForms = true;
        c->HideForm();
    }

    void languageMessageOnlyOnChange() {
        CloseBoxes();
        const QString current = Win()->Language;
        // Choosing the current language must not show a box; processEvents gives a queued box the
        // chance to appear before the check.
        Win()->SetLanguage(current);
        QCoreApplication::processEvents();
        QVERIFY(BoxWithTitle("Language") == nullptr);
        // Toggles between "Deutsch" and "English", whichever is not current.
        Win()->SetLanguage(current == "Deutsch" ? "English" : "Deutsch");
        QTRY_VERIFY(BoxWithTitle("Language") != nullptr);
        QCOMPARE(BoxWithTitle("Language")->text(), QStringLiteral("Please restart the program to choose the new language."));
        CloseBoxes();
        // Restoring the language may show the message again, hence the second CloseBoxes.
        Win()->SetLanguage(current);
        CloseBoxes();
    }

    void passwordGesture() {
        CloseBoxes();
        // The sequence: panel 0, panel 0, beside, panel 0, beside, beside.
        for (bool p0 : {true, true, false, true, false}) Win()->PasswordClick(p0);
        QVERIFY(!Win()->PasswordFieldVisible());
        Win()->PasswordClick(false);
        QVERIFY(Win()->PasswordFieldVisible());
        Win()->EnterPassword("secret");
        QVERIFY(FApp->Hub().PasswordIs(QStringLiteral("secret")));
        QVERIFY(!Win()->PasswordFieldVisible());
        // A wrong click ends the gesture.
        for (bool p0 : {true, false, false, true, false, false}) Win()->PasswordClick(p0);
        QVERIFY(!Win()->PasswordFieldVisible());
    }

    void moduleControlGoesOutAsDriverPacket() {
        QList<QByteArray> sent;
        FApp->Hub().RegisterReceiver(DTPMData, [&](const TDebugDatagram& d) {
            if (d.DType == DTCanMessage) sent << QByteArray(reinterpret_cast<const char*>(d.Data), d.Size - 8);
        });
        // The virtual module's session starts at the expert level; the chord leaves it.
        QCOMPARE(Win()->AuthorityLevel(), alExpert);
        // Each chord moves one level: expert, then normal, then developer, then normal again at
        // the end.
        Win()->ToggleExpertChord();
        QCOMPARE(Win()->AuthorityLevel(), alNormal);
        Win()->Action("MIStandby")->trigger();
        QVERIFY(sent.isEmpty()); // an expert item: disabled at the normal level
        Win()->ToggleExpertChord();
        QCOMPARE(Win()->AuthorityLevel(), alDeveloper);
        Win()->Action("MIStandby")->trigger();
        Win()->Action("MIKvxStart")->trigger();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0], QByteArray("\x17\x00\x04\x00\x00\x00\x00\x00", 8));
        QCOMPARE(sent[1], QByteArray("\x6E\x00\x00\x00\x00\x00\x00\x00", 8));
        // The receiver captures the local list by reference, so it must be removed before the list
        // goes out of scope.
        FApp->Hub().RegisterReceiver(DTPMData, {});
        Win()->ToggleExpertChord();
        QCOMPARE(Win()->AuthorityLevel(), alNormal);
    }

    void aux12VGuardFollowsTheMenu() {
        CloseBoxes();
        TCOM& hub = FApp->Hub();
        // Remembers the checked supply so it can be restored at the end.
        const bool was12V = Win()->Action("MI12VAUX")->isChecked();
        int switchSets = 0;
        // Counts only switch-set datagrams that actually reach the hub.
        hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram& d) { switchSets += d.DType == DTPMERTSwitchSet; });
        Win()->Action("MI12VAUX")->trigger();
        QVERIFY(Win()->Action("MI12VAUX")->isChecked());
        // With 12 V checked, setting value 4 is refused: the call returns false, nothing is sent
        // and an "Error" box names AUX 12V.
        QVERIFY(!SendDebugCommand(hub, DTPMERTSwitchSet, 255, 4)); // closing an ERT switch on 12 V
        QCOMPARE(switchSets, 0);
        QMessageBox* box = BoxWithTitle(QStringLiteral("Error"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("AUX 12V"));
        CloseBoxes();
        // Value 0 is allowed on 12 V, making the count 1; the 28 V send below makes it 2.
        QVERIFY(SendDebugCommand(hub, DTPMERTSwitchSet, 255, 0)); // opening them is allowed
        Win()->Action("MI28VAUX")->trigger();
        QVERIFY(SendDebugCommand(hub, DTPMERTSwitchSet, 255, 4));
        QCOMPARE(switchSets, 2);
        QVERIFY(OpenBoxes().isEmpty());
        hub.RegisterReceiver(DTPMData, {});
        // Triggers the item for the supply that was checked before the test.
        Win()->Action(was12V ? "MI12VAUX" : "MI28VAUX")->trigger();
    }

    void cleanupTestCase() {
        CloseBoxes();
        // Finish runs before reset, so the application ends the orderly way before it is
        // destroyed.
        FApp->Finish(ExitNormal);
        FApp.reset();
    }
};

// QTEST_MAIN sets up a GUI application, which the main window and message boxes need.
QTEST_MAIN(TstMainWindow)
#include "tst_main_window.moc"
