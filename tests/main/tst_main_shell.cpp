// The shell as a user meets it, in the real program (the application object with its real main
// window and menu) against the virtual module: keys of the main menu and of the tool windows, the
// password gesture with real clicks, menu items without a window, windows and menu marks that come
// back at the next start, settings written at once, the first run on the virtual module, the
// module's status message boxes and the temporary files.

#include "app_options.h"
#include "box_util.h"
#include "com_hub.h"
#include "debug_frm.h"
#include "form_ini_storage.h"
#include "ini_file_x.h"
#include "kvx_application.h"
#include "kvx_debug_form.h"
#include "main_window.h"
#include "recv_pulse_diagram.h"
#include "sim_module.h"
#include "sim_scenario.h"
#include "sim_tcp_link.h"
#include "temp_files.h"
#include "traffic_log.h"
#include "win_properties.h"
#include "win_bus_test.h"
#include "win_can_traffic.h"
#include "win_dyn_data.h"
#include "win_traffic_monitor.h"
#include "window_shortcuts.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcutEvent>
#include <QStatusBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Records which actions a key reaches and eats the shortcut, so nothing is executed.
class TShortcutProbe : public QObject {
public:
    struct THit {
        QString Name;
        bool Ambiguous;
    };
    QList<THit> Hits;
    void Watch(const QList<QAction*>& actions) {
        for (QAction* a : actions) a->installEventFilter(this);
    }
    void Unwatch(const QList<QAction*>& actions) {
        for (QAction* a : actions) a->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Shortcut) return false;
        Hits.append({o->objectName(), static_cast<QShortcutEvent*>(e)->isAmbiguous()});
        return true;
    }
};

using kvxtest::CloseBoxes;
using kvxtest::OpenBoxes;

void ClosePopups() {
    while (QWidget* p = QApplication::activePopupWidget()) p->close();
}

// Every item of the main window's own menus (the tool windows' merged menus left out).
QList<QAction*> MainMenuItems(TKVXDebugWin* w, bool withTopLevel) {
    QList<QAction*> r;
    for (QAction* top : w->menuBar()->actions()) {
        if (!top->menu() || top->objectName().startsWith("MISub_")) continue;
        if (withTopLevel) r << top;
        for (QAction* a : AllMenuActions(top->menu()->actions()))
            if (!a->menu() && !a->isSeparator()) r << a;
    }
    return r;
}

QString WriteIni(const QString& path, const QList<std::array<QString, 3>>& entries) {
    TIniFileX f(path);
    f.Open();
    f.WriteBool("KVXDebugWin", "AboutStartup", false);
    for (const auto& e : entries) f.WriteString(e[0], e[1], e[2]);
    f.Close();
    return path;
}

std::unique_ptr<TKvxApplication> StartTool(const QStringList& args) {
    TKvxOptions o = TKvxOptions::Parse(QStringList{"kvxtesttool"} + args);
    if (!o.Error.isEmpty()) return nullptr;
    auto app = std::make_unique<TKvxApplication>(o);
    if (!app->StartUp()) return nullptr;
    return app;
}

void EndTool(std::unique_ptr<TKvxApplication>& app) {
    CloseBoxes();
    app->MainWin()->close(); // the user's way out: the close query runs the orderly end
    app.reset();
}

// Raises the level with the expert chord until it reads developer.
void ToDeveloper(TKVXDebugWin* w) {
    for (int i = 0; i < 2 && w->AuthorityLevel() != alDeveloper; ++i) w->ToggleExpertChord();
}
} // namespace

class TstMainShell : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    std::unique_ptr<TKvxApplication> FApp;
    TKVXDebugWin* Win() { return FApp->MainWin(); }

    void FocusMainWindowOnly() {
        for (TKVXDebugForm* f : Win()->WindowManager()->Forms()) f->HideForm();
        Win()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Win()));
        Win()->MdiArea()->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() && !TWindowShortcuts::FormOf(QApplication::focusWidget()));
    }
    void FocusInto(TKVXDebugForm* form) {
        Win()->ShowWindow(form);
        CloseBoxes();
        Win()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Win()));
        form->setFocus();
        QTRY_COMPARE(TWindowShortcuts::FormOf(QApplication::focusWidget()), form);
    }

private slots:
    void initTestCase() {
        const QString ini = WriteIni(FDir.filePath("tool.ini"), {});
        FApp = StartTool({"--settings", ini, "--simulate"});
        QVERIFY(FApp);
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
    }
    void init() { QTest::failOnWarning(QRegularExpression("Ambiguous")); }
    void cleanup() {
        CloseBoxes();
        ClosePopups();
    }

    // Every key of the main menu, pressed with the focus in the main window and with the focus in
    // each built tool window: the window's own keys reach only the window's items, the others only
    // the main menu's, and no key is ever ambiguous.
    void everyKeyReachesOneItem() {
        ToDeveloper(Win());
        TShortcutProbe probe;
        const QList<QAction*> mainItems = MainMenuItems(Win(), true);
        probe.Watch(mainItems);
        QList<QAction*> windowItems;
        const QList<TKVXDebugForm*> windows = {FApp->CanTraffic(), FApp->BusTraffic(), FApp->TrafficMonitor(),
                                               FApp->BusTestWin(), FApp->DynDataWin()};
        for (TKVXDebugForm* f : windows) windowItems += f->OwnMenuActions() + f->actions();
        probe.Watch(windowItems);

        auto press = [&](const QKeySequence& key) {
            probe.Hits.clear();
            QWidget* target = QApplication::focusWidget();
            QTest::keyClick(target, Qt::Key(key[0].key()), key[0].keyboardModifiers());
            ClosePopups(); // a menu opened by its key
        };
        QList<QAction*> keyed;
        for (QAction* a : mainItems)
            if (!a->shortcut().isEmpty()) keyed << a;
        QVERIFY(keyed.size() > 10);

        FocusMainWindowOnly();
        for (QAction* a : keyed) {
            press(a->shortcut());
            const QString what = a->objectName() + " " + a->shortcut().toString();
            for (const auto& h : probe.Hits) QVERIFY2(!h.Ambiguous, qPrintable(what));
            if (a->isEnabled() && a->isVisible()) {
                QVERIFY2(probe.Hits.size() == 1 && probe.Hits[0].Name == a->objectName(), qPrintable(what));
            } else {
                for (const auto& h : probe.Hits) QVERIFY2(h.Name != a->objectName(), qPrintable(what));
            }
        }

        for (TKVXDebugForm* f : windows) {
            FocusInto(f);
            QList<QAction*> own;
            for (QAction* a : f->OwnMenuActions() + f->actions())
                if (!a->shortcut().isEmpty()) own << a;
            QVERIFY(!own.isEmpty());
            // The window's own keys.
            for (QAction* a : own) {
                press(a->shortcut());
                const QString what = f->objectName() + " " + a->objectName() + " " + a->shortcut().toString();
                QAction* expected = TWindowShortcuts::OwnAction(
                    f, std::make_unique<QKeyEvent>(QEvent::KeyPress, a->shortcut()[0].key(), a->shortcut()[0].keyboardModifiers()).get());
                QVERIFY2(expected, qPrintable(what));
                if (expected->isEnabled()) {
                    QVERIFY2(probe.Hits.size() == 1 && probe.Hits[0].Name == expected->objectName() && !probe.Hits[0].Ambiguous,
                             qPrintable(what));
                } else {
                    QVERIFY2(probe.Hits.isEmpty(), qPrintable(what)); // a disabled item of the window swallows its key
                }
                QCOMPARE(TWindowShortcuts::FormOf(QApplication::focusWidget()), f);
            }
            // The main menu's keys that the window does not use.
            for (QAction* a : keyed) {
                const QKeySequence k = a->shortcut();
                bool taken = false;
                for (QAction* o : own) taken = taken || o->shortcut() == k;
                if (taken) continue;
                press(k);
                const QString what = f->objectName() + " main " + a->objectName() + " " + k.toString();
                for (const auto& h : probe.Hits) QVERIFY2(!h.Ambiguous, qPrintable(what));
                if (a->isEnabled() && a->isVisible())
                    QVERIFY2(probe.Hits.size() == 1 && probe.Hits[0].Name == a->objectName(), qPrintable(what));
                if (!TWindowShortcuts::FormOf(QApplication::focusWidget())) FocusInto(f); // a window it opened took the focus
            }
            f->HideForm();
        }
        probe.Unwatch(mainItems);
        probe.Unwatch(windowItems);
    }

    // F1 opens the help of the window with the focus; Ctrl+S in the driver traffic log saves the
    // log; Ctrl+S elsewhere opens the settings menu.
    void keysDoTheirWork() {
        ToDeveloper(Win());
        QSignalSpy help(Win(), &TKVXDebugWin::HelpTopicRequested);
        TWinCanTraffic* can = FApp->CanTraffic();
        FocusInto(can);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QCOMPARE(help.count(), 1);
        QCOMPARE(help.takeFirst().at(0).toString(), QStringLiteral("1400"));
        CloseBoxes();

        const QString saved = FDir.filePath("saved.trc");
        can->ChooseFile = [saved](TWinCanTraffic::TFileChoice, const QString&) { return saved; };
        FocusInto(can);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(QFileInfo::exists(saved));
        can->ChooseFile = nullptr;
        can->HideForm();

        FocusMainWindowOnly();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QCOMPARE(help.count(), 1);
        QCOMPARE(help.takeFirst().at(0).toString(), QString());
        CloseBoxes();
        FocusMainWindowOnly();
        auto* settings = Win()->findChild<QMenu*>("MISettings");
        QVERIFY(settings);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(settings->isVisible());
        settings->close();
    }

    // Six real clicks on the status bar in the gesture's order show the password field; each
    // click counts once.
    void passwordGestureWithRealClicks() {
        CloseBoxes();
        auto* panel0 = Win()->findChild<QLabel*>("STBPanel0");
        auto* beside = Win()->findChild<QLabel*>("STBPanel2");
        QVERIFY(panel0 && beside);
        QTest::mouseClick(panel0, Qt::LeftButton);
        QCOMPARE(Win()->PasswordActivationCounter, 1);
        for (QLabel* l : {panel0, beside, panel0, beside}) QTest::mouseClick(l, Qt::LeftButton);
        QCOMPARE(Win()->PasswordActivationCounter, 5);
        QVERIFY(!Win()->PasswordFieldVisible());
        QTest::mouseClick(beside, Qt::LeftButton);
        QVERIFY(Win()->PasswordFieldVisible());
        auto* field = Win()->statusBar()->findChild<QLineEdit*>("VPassword");
        QVERIFY(field);
        QTest::keyClicks(field, "pw");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(FApp->Hub().PasswordIs(QStringLiteral("pw")));
        QVERIFY(!Win()->PasswordFieldVisible());
        // A click out of order ends the gesture.
        for (QLabel* l : {panel0, beside, beside}) QTest::mouseClick(l, Qt::LeftButton);
        QCOMPARE(Win()->PasswordActivationCounter, 0);
    }

    void itemsWithoutWindowStayDisabled_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("enabled");
        for (int level : {int(alExpert), int(alDeveloper)}) {
            const QByteArray l = level == alExpert ? "expert " : "developer ";
            QTest::newRow(l + "dynamic data") << level << "MIDynData" << true << true;
            QTest::newRow(l + "script window") << level << "MIScript" << true << true;
            QTest::newRow(l + "module state monitor") << level << "MIModuleStateMonitor" << true << true;
            QTest::newRow(l + "configuration window") << level << "MIConfiguration" << true << true;
            QTest::newRow(l + "bus traffic log") << level << "MILogBusTraffic" << true << true;
            QTest::newRow(l + "module control") << level << "MIStandby" << true << true;
        }
        QTest::newRow("expert Translate") << int(alExpert) << "MITranslate" << false << false;
        QTest::newRow("developer Translate") << int(alDeveloper) << "MITranslate" << true << false;
        QTest::newRow("developer driver log") << int(alDeveloper) << "MILogDriverTraffic" << true << true;
        QTest::newRow("developer datagram monitor") << int(alDeveloper) << "MIDisplayModuleInterface" << true << true;
        QTest::newRow("expert datagram monitor") << int(alExpert) << "MIDisplayModuleInterface" << false << false;
        QTest::newRow("normal bus traffic log") << int(alNormal) << "MILogBusTraffic" << false << false;
        QTest::newRow("normal about") << int(alNormal) << "MIAbout" << true << true;
    }
    void itemsWithoutWindowStayDisabled() {
        QFETCH(int, level);
        QFETCH(QString, item);
        QFETCH(bool, visible);
        QFETCH(bool, enabled);
        Win()->SetSessionLevel(TAuthorityLevel(level));
        Win()->SetExpertMode();
        QCOMPARE(int(Win()->AuthorityLevel()), level);
        QAction* a = Win()->Action(item);
        QVERIFY(a);
        QCOMPARE(a->isVisible(), visible);
        QCOMPARE(a->isEnabled(), enabled);
        Win()->SetSessionLevel(alExpert);
        Win()->SetExpertMode();
    }

    // A module that repeats a status message keeps one box of that type, showing the last text.
    void oneStatusBoxPerType() {
        CloseBoxes();
        for (int i = 0; i < 5; ++i) FApp->Simulator()->InjectStatusMessage(3, 0, 987650 + i);
        FApp->Simulator()->InjectStatusMessage(5, 0, 987600);
        QTRY_VERIFY_WITH_TIMEOUT(OpenBoxes().size() == 2 && OpenBoxes().constFirst()->text() != QString(), 5000);
        QMessageBox* warning = nullptr;
        QTRY_VERIFY((warning = [&]() -> QMessageBox* {
            for (QMessageBox* b : OpenBoxes())
                if (b->windowTitle().startsWith("Warning") && b->text().endsWith("987654")) return b;
            return nullptr;
        }()) != nullptr);
        QCOMPARE(OpenBoxes().size(), 2);
        CloseBoxes();
    }

    void cleanupTestCase() {
        if (FApp) EndTool(FApp);
    }

    // ---- Whole-program runs: start, act, end, start again.

    void openWindowsComeBack() {
        QTemporaryDir dir;
        const QString ini = WriteIni(dir.filePath("tool.ini"), {});
        auto app = StartTool({"--settings", ini, "--simulate"});
        QVERIFY(app);
        ToDeveloper(app->MainWin());
        app->MainWin()->Action("MILogDriverTraffic")->trigger();
        QTRY_VERIFY(app->CanTraffic()->IsFormVisible());
        EndTool(app);
        QCOMPARE(TIniFileX(ini).ReadString("ActiveWindows", "WinCanTraffic", ""), QStringLiteral("1"));
        app = StartTool({"--settings", ini, "--simulate"});
        QVERIFY(app);
        QTRY_VERIFY_WITH_TIMEOUT(app->CanTraffic()->IsFormVisible(), 15000);
        EndTool(app);
    }

    void mainWindowStateComesBack() {
        QTemporaryDir dir;
        const QString ini = WriteIni(dir.filePath("tool.ini"), {{"KVXDebugWin", "Width", "50000"},
                                                                {"KVXDebugWin", "Height", "40000"},
                                                                {"KVXDebugWin", "MIShowDebugWnd", "1"},
                                                                {"KVXDebugWin", "MIShowDebugWnd.Checked", "0"},
                                                                {"KVXDebugWin", "Stale", "x"}});
        auto app = StartTool({"--settings", ini, "--simulate"});
        QVERIFY(app);
        TKVXDebugWin* w = app->MainWin();
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(w->width(), screen.width() - 50);
        QCOMPARE(w->height(), screen.height() - 50);
        QVERIFY(w->Action("MIShowDebugWnd")->isChecked());
        QVERIFY(app->DebugWnd()->IsFormVisible()); // expert level on the virtual module
        w->Action("MIShowDebugWnd")->trigger(); // unchecks it
        EndTool(app);
        TIniFileX f(ini);
        const QStringList keys = f.ReadSection("KVXDebugWin");
        QVERIFY2(!keys.contains("Stale"), qPrintable(keys.join(',')));
        for (const QString& k : keys) QVERIFY2(!k.endsWith(".Checked"), qPrintable(k));
        for (const char* k : {"State", "Top", "Left", "Width", "Height", "MIShowDebugWnd", "MI12VAUX", "MI28VAUX",
                              "AboutStartup", "AskForClosingForms", "Language"})
            QVERIFY2(keys.contains(k), k);
        QVERIFY(!keys.contains("MILoggingMode")); // a tool window's item belongs to its own section
        QCOMPARE(f.ReadString("KVXDebugWin", "MIShowDebugWnd", ""), QStringLiteral("0"));
        app = StartTool({"--settings", ini, "--simulate"});
        QVERIFY(!app->MainWin()->Action("MIShowDebugWnd")->isChecked());
        QVERIFY(!app->DebugWnd()->IsFormVisible());
        EndTool(app);
    }

    void settingsWrittenAtOnce() {
        QTemporaryDir dir;
        const QString ini = WriteIni(dir.filePath("tool.ini"), {{"KVXDebugWin", "Language", "Deutsch"}});
        auto app = StartTool({"--settings", ini, "--simulate"});
        QVERIFY(app);
        app->MainWin()->SetLanguage("English");
        CloseBoxes();
        QCOMPARE(TIniFileX(ini).ReadString("KVXDebugWin", "Language", ""), QStringLiteral("English"));
        // Another instance on the same file writes while this one runs; ending keeps its value.
        TIniFileX other(ini);
        other.WriteString("OtherInstance", "Key", "kept");
        EndTool(app);
        TIniFileX after(ini);
        QCOMPARE(after.ReadString("OtherInstance", "Key", ""), QStringLiteral("kept"));
        QCOMPARE(after.ReadString("KVXDebugWin", "Language", ""), QStringLiteral("English"));
    }

    // With the virtual module the session runs at the expert level and the bus traffic log opens
    // and logs; the level is never stored. A real link keeps the normal level.
    void firstRunOnTheVirtualModule() {
        QTemporaryDir dir;
        const QString ini = WriteIni(dir.filePath("tool.ini"), {});
        auto app = StartTool({"--settings", ini, "--simulate"});
        QVERIFY(app);
        QCOMPARE(app->MainWin()->AuthorityLevel(), alExpert);
        QTRY_VERIFY(app->BusTraffic()->IsFormVisible());
        QTRY_VERIFY_WITH_TIMEOUT(app->BusTraffic()->Engine().TrafficFile().Count > 0, 15000);
        QTRY_VERIFY(app->BusTraffic()->Engine().LoggingActiv());
        EndTool(app);
        const QString stored = TIniFileX(ini).ReadString("WinProperties", "UserLevel", "0");
        QVERIFY2(stored == "0" || stored.startsWith("0:"), qPrintable(stored));

        TSimModule sim(DefaultSimScenario(), TSimSettings());
        TSimTcpLink link(sim);
        QString error;
        QVERIFY2(link.Listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        const QString ini2 = WriteIni(dir.filePath("real.ini"), {});
        app = StartTool({"--settings", ini2, "--tcp", QStringLiteral("127.0.0.1:%1").arg(link.Port())});
        QVERIFY(app);
        QTRY_VERIFY_WITH_TIMEOUT(app->MainWin()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
        QCOMPARE(app->MainWin()->AuthorityLevel(), alNormal);
        QVERIFY(!app->BusTraffic()->IsFormVisible());
        EndTool(app);
    }

    // A verified update that was started replaces the program: the tool ends the orderly way.
    void startedUpdateEndsTheTool() {
        QTemporaryDir dir;
        const QString ini = WriteIni(dir.filePath("tool.ini"), {});
        auto app = StartTool({"--settings", ini, "--simulate"});
        QVERIFY(app);
        QVERIFY(app->MainWin()->isVisible());
        emit app->Properties()->UpdateStarted(dir.filePath("Update/KvxTestToolSetup-9.0.0.0.run"));
        QTRY_VERIFY(!app->MainWin()->isVisible());
        QCOMPARE(app->ExitCode(), ExitNormal);
        QVERIFY(TIniFileX(ini).SectionExists("KVXDebugWin")); // stored on the way out
        app.reset();
    }

    // The logs of this instance lie in a private folder under its own "~tmp" name and are gone
    // after the end.
    void temporaryFilesOfThisInstance() {
        QTemporaryDir dir;
        const QString ini = WriteIni(dir.filePath("tool.ini"), {});
        auto app = StartTool({"--settings", ini, "--simulate"});
        QVERIFY(app);
        const QString base = app->TempFiles().GetAppTempFile();
        QVERIFY(base.startsWith(TempFolderForIni(ini) + "/~tmp"));
        QCOMPARE(QFileInfo(TempFolderForIni(ini)).permissions() & 0x0077, QFileDevice::Permissions());
        QTRY_VERIFY(QFileInfo::exists(base + ".trf"));
        QVERIFY(QFileInfo::exists(base + ".tre"));
        QVERIFY(QFileInfo::exists(base + ".trc"));
        EndTool(app);
        for (const char* ext : {".trf", ".tre", ".trc", ".lock"}) QVERIFY2(!QFileInfo::exists(base + ext), ext);
    }
};

QTEST_MAIN(TstMainShell)
#include "tst_main_shell.moc"
