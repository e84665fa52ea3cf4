/*
 * Implements the tool's main window. It has a menu bar whose items open tool windows or send
 * commands to the module, and a six-panel status bar fed by the hub's port-status callback and by
 * datagram receivers. Key chords and a click gesture change the authority level and open a
 * password field. The constructor reads the stored settings and builds the menu and the status
 * bar. Start must follow once to register the receivers, connect the hub's and the module state's
 * signals and restore the stored check marks; the destructor detaches from the hub again. Menu
 * items are always found by object name through Action, and tool windows are attached later
 * through SetMenuWindow. Closing the window writes the settings once through AbortApplication and
 * then tells the application to finish.
 */
#include "main_window.h"

#include "com_options_dialog.h"
#include "debug_frm.h"
#include "ini_file_x.h"
#include "kvx_application.h"
#include "kvx_debug_form.h"
#include "kvx_texts.h"
#include "link_choice.h"
#include "driver_packets.h"
#include "form_ini_storage.h"
#include "module_state.h"
#include "win_properties.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QUrl>

namespace {
// Used both as the section name for every setting this window stores and as the window's object
// name.
const QString cSection = QStringLiteral("KVXDebugWin");

// Indexed by the type byte of a common status message; each entry gives the box title, the icon
// and whether the box asks Ok/Cancel. Only the question entry sets that flag.
const TMessageTypeInfo cMessageTypes[7] = {
    {"Message", QMessageBox::Information, false},   {"Information", QMessageBox::Information, false},
    {"Hint", QMessageBox::Information, false},      {"Warning", QMessageBox::Warning, false},
    {"Attention", QMessageBox::Warning, false},     {"E R R O R", QMessageBox::Critical, false},
    {"Question", QMessageBox::Question, true},
};

// The sequence of the password gesture: true = a click on panel 0, false = beside it.
constexpr bool cPasswordSequence[6] = {true, true, false, true, false, false};

// Native key codes of the two Control keys (X11 keysyms).
constexpr quint32 cXKControlL = 0xFFE3;
constexpr quint32 cXKControlR = 0xFFE4;

// Opens a box without waiting for it: nothing may block a run that nobody answers.
QMessageBox* OpenBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def,
                     std::function<void(QMessageBox::StandardButton)> done = {}) {
    // The box is parented to the given widget and deletes itself when closed, so a caller that
    // keeps the returned pointer has to guard it, as CommonStatusMessage does with QPointer.
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    box->setDefaultButton(def);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("KvxMessageBox"));
    // The box is the context object, so this connection goes away with it; an empty callback is
    // simply not called.
    QObject::connect(box, &QMessageBox::finished, box, [box, done](int) {
        if (done) done(box->standardButton(box->clickedButton()));
    });
    // open() returns at once, unlike exec(); the answer is only seen through the done callback.
    box->open();
    return box;
}
} // namespace

// Any index outside 0..6 falls back to entry 0, so a bad type byte shows as a plain message; e.g.
// index 9 gives the "Message" entry with the information icon.
const TMessageTypeInfo& MessageTypeOf(int index) { return cMessageTypes[(index < 0 || index > 6) ? 0 : index]; }

TKVXDebugWin::TKVXDebugWin(TKvxApplication& app, QWidget* parent)
    : QMainWindow(parent), FApp(app), FWindowManager(this) {
    setObjectName(cSection);
    setWindowTitle(QStringLiteral("KVXi Test Tool"));
    FMdi = new QMdiArea(this);
    FMdi->setObjectName(QStringLiteral("ClientPanel"));
    setCentralWidget(FMdi);
    setMinimumSize(890, 690);
    resize(890, 690);
    // The date in the About box is the date of this start, in the locale's short format.
    SoftwareVersionDate = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    // ReadSettings must run before the language marks below are set, because those marks are
    // derived from Language.
    ReadSettings();
    BuildMenu();
    BuildStatusBar();
    // These lookups need BuildMenu to have run first, since Action returns null for a name that
    // was never created.
    Action(QStringLiteral("MIEnglish"))->setChecked(Language != QLatin1String("Deutsch"));
    Action(QStringLiteral("MIDeutsch"))->setChecked(Language == QLatin1String("Deutsch"));
    // 12 V AUX is the default mark until Start restores the stored marks.
    Action(QStringLiteral("MI12VAUX"))->setChecked(true);
    Action(QStringLiteral("MI28VAUX"))->setChecked(false);

    // Drives the log-status panel, which blinks every 500 ms while logs are running.
    LogBlinkTimer.setInterval(500);
    connect(&LogBlinkTimer, &QTimer::timeout, this, &TKVXDebugWin::LogBlinkTimerTick);
    LogBlinkTimer.start();
    // Every 2 s the operating mode may be polled, under the conditions checked in
    // StatusUpdateTimerTick.
    StatusUpdateTimer.setInterval(2000);
    connect(&StatusUpdateTimer, &QTimer::timeout, this, &TKVXDebugWin::StatusUpdateTimerTick);
    StatusUpdateTimer.start();
    // Single-shot timer; PortStatusEvent arms it with a 10 ms delay so that a burst of port
    // reports ends in one panel update.
    PacketStatusTimer.setSingleShot(true);
    connect(&PacketStatusTimer, &QTimer::timeout, this, &TKVXDebugWin::PacketStatusTimerTick);
    // Blinks the red error panel every 300 ms while the COM link is in error.
    ComErrorTimer.setInterval(300);
    connect(&ComErrorTimer, &QTimer::timeout, this, &TKVXDebugWin::ComErrorTimerTick);
    // Started by the first click of the password gesture. If no password is entered within 10 s,
    // PasswordTimeout hides the field and clears the hub's password.
    PasswordActivationTimer.setInterval(10000);
    PasswordActivationTimer.setSingleShot(true);
    connect(&PasswordActivationTimer, &QTimer::timeout, this, &TKVXDebugWin::PasswordTimeout);
    // Installed application-wide, so the Control-key chords work in every window and presses on
    // the status bar are seen before the panels handle them.
    qApp->installEventFilter(this);
}

// The window detaches from the hub first, so that neither the port callback nor a receiver can
// reach a window that is being destroyed.
TKVXDebugWin::~TKVXDebugWin() {
    qApp->removeEventFilter(this);
    FApp.Hub().OnPortStatus = nullptr;
    FApp.Hub().UnRegisterAllReceivers();
    // The tool windows go before the window manager they are registered with.
    for (TKVXDebugForm* f : FWindowManager.Forms()) delete f;
    delete FMdi;
    FMdi = nullptr;
}

QMenuBar* TKVXDebugWin::MainMenuBar() const { return menuBar(); }
TIniFileX& TKVXDebugWin::Ini() { return FApp.Ini(); }
bool TKVXDebugWin::UsbSupervisionOn() const { return !FApp.Hub().DontCheckUSB(); }
// The link status is whatever the life-check panel currently shows.
QString TKVXDebugWin::LinkStatusText() const { return PanelText(STBLifeCheck); }

QAction* TKVXDebugWin::Action(const QString& objectName) const { return findChild<QAction*>(objectName); }

// A null window marks the item as having no window and disables it. Otherwise the item is enabled
// only when the authority manager allows it at the current level.
void TKVXDebugWin::SetMenuWindow(const QString& itemName, TKVXDebugForm* window) {
    FMenuWindows.insert(itemName, window);
    if (QAction* a = Action(itemName)) {
        a->setProperty(TAuthorityManager::NoWindowProperty, window == nullptr);
        a->setEnabled(window != nullptr && FAuthority.Allows(a, FLevel));
    }
}

// ---- Menu -----------------------------------------------------------------------------------------

QAction* TKVXDebugWin::AddItem(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& key,
                               TAuthorityLevel level, std::function<void()> action) {
    // The object name is what Action, FMenuWindows and the stored check marks all use as the key.
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    if (action) {
        // The std::function is captured by value, and this window is the context object, so the
        // connection ends with the window.
        connect(a, &QAction::triggered, this, [action] { action(); });
    } else {
        // An item without an action is always disabled and flagged as having no window.
        a->setProperty(TAuthorityManager::NoWindowProperty, true); // its window is not part of this build yet
        a->setEnabled(false);
    }
    // Only items above alNormal are handed to the authority manager, together with their level;
    // normal items are not checked by level.
    if (level > alNormal) FAuthority.AddComponent(a, level);
    return a;
}

void TKVXDebugWin::BuildMenu() {
    QMenuBar* mb = menuBar();
    // Each top menu and its menu action get object names ("X" and "XMenu"), so both can be found
    // by findChild.
    auto menu = [&](const QString& name, const QString& caption) {
        QMenu* m = mb->addMenu(caption);
        m->setObjectName(name);
        m->menuAction()->setObjectName(name + QStringLiteral("Menu"));
        return m;
    };
    // The window is looked up when the item fires, not when the menu is built, so a window
    // attached later through SetMenuWindow is reached. An item with no window does nothing.
    auto openWindow = [this](const QString& item) {
        return [this, item] {
            if (TKVXDebugForm* w = FMenuWindows.value(item)) ShowWindow(w);
        };
    };
    // An empty function, which makes AddItem disable the item and mark it as having no window.
    const std::function<void()> notBuilt;
    // The analog and the calibration window ask the module for the same values: one opens, the other hides.
    auto openInstead = [this](const QString& item, const QString& other) {
        return [this, item, other] {
            // The other window is hidden before this one is shown, so the two are never open
            // together.
            if (TKVXDebugForm* o = FMenuWindows.value(other)) o->HideForm();
            if (TKVXDebugForm* w = FMenuWindows.value(item)) ShowWindow(w);
        };
    };

    QMenu* file = menu(QStringLiteral("MIFile"), QStringLiteral("&File"));
    AddItem(file, QStringLiteral("MIExit"), QStringLiteral("E&xit"), QKeySequence(Qt::ALT | Qt::Key_X), alNormal,
            [this] { close(); });

    QMenu* bus = menu(QStringLiteral("MIKVXBus"), QStringLiteral("&KVX Bus"));
    AddItem(bus, QStringLiteral("MIDynData"), QStringLiteral("&Dynamic Data"), QKeySequence(Qt::ALT | Qt::Key_D), alExpert, openWindow(QStringLiteral("MIDynData")));
    AddItem(bus, QStringLiteral("MILogBusTraffic"), QStringLiteral("&Log Bus Traffic"), QKeySequence(Qt::ALT | Qt::Key_L),
            alExpert, openWindow(QStringLiteral("MILogBusTraffic")))->setProperty(TAuthorityManager::NoWindowProperty, true);
    // Starts disabled; when SetMenuWindow attaches a window, that call decides the enabled state.
    AddItem(bus, QStringLiteral("MIAnalogValues"), QStringLiteral("Analog &Values"), QKeySequence(Qt::ALT | Qt::Key_V), alExpert,
            openInstead(QStringLiteral("MIAnalogValues"), QStringLiteral("MICalibrate")))->setEnabled(false);
    AddItem(bus, QStringLiteral("MIAutodetection"), QStringLiteral("&Autodetection"), QKeySequence(Qt::ALT | Qt::Key_A), alNormal,
            openWindow(QStringLiteral("MIAutodetection")));
    AddItem(bus, QStringLiteral("MICreepingOpen"), QStringLiteral("Creeping Open Diagnostic"), QKeySequence(Qt::ALT | Qt::Key_C), alNormal,
            openWindow(QStringLiteral("MICreepingOpen")));
    AddItem(bus, QStringLiteral("MITrigger"), QStringLiteral("&Trigger"), QKeySequence(Qt::ALT | Qt::Key_T), alDeveloper, openWindow(QStringLiteral("MITrigger")));
    AddItem(bus, QStringLiteral("MIGroundFault"), QStringLiteral("Ground Fault Simulation"), {}, alDeveloper, notBuilt);
    AddItem(bus, QStringLiteral("MIScript"), QStringLiteral("Scr&ipt"), QKeySequence(Qt::ALT | Qt::Key_I), alExpert,
            openWindow(QStringLiteral("MIScript")));
    AddItem(bus, QStringLiteral("MISingleStep"), QStringLiteral("&Stop / Single Step Mode"), QKeySequence(Qt::ALT | Qt::Key_S), alDeveloper, openWindow(QStringLiteral("MISingleStep")));

    QMenu* driver = menu(QStringLiteral("MIDriver"), QStringLiteral("&Driver"));
    // The whole Driver menu is tied to developer level through its menu action. Its items are
    // added as alNormal, so none of them is registered with the authority manager on its own.
    FAuthority.AddComponent(driver->menuAction(), alDeveloper);
    AddItem(driver, QStringLiteral("MILogDriverTraffic"), QStringLiteral("&Log DriverTraffic"), {}, alNormal,
            openWindow(QStringLiteral("MILogDriverTraffic")))->setProperty(TAuthorityManager::NoWindowProperty, true);
    AddItem(driver, QStringLiteral("MIDriverInterface"), QStringLiteral("&Driver Interface Overview"), {}, alNormal, notBuilt);
    AddItem(driver, QStringLiteral("MISendDriverPackets"), QStringLiteral("&Send Driver Packets"), {}, alNormal, openWindow(QStringLiteral("MISendDriverPackets")));

    QMenu* module = menu(QStringLiteral("MIModule"), QStringLiteral("&Module"));
    FAuthority.AddComponent(module->menuAction(), alExpert);
    AddItem(module, QStringLiteral("MIModuleStateMonitor"), QStringLiteral("Module State &Monitor"), QKeySequence(Qt::CTRL | Qt::Key_M), alExpert,
            openWindow(QStringLiteral("MIModuleStateMonitor")))->setEnabled(false);
    AddItem(module, QStringLiteral("MIModuleIdentification"), QStringLiteral("Module &Identification Data"), QKeySequence(Qt::CTRL | Qt::Key_I), alExpert,
            openWindow(QStringLiteral("MIModuleIdentification")))->setEnabled(false);
    AddItem(module, QStringLiteral("MIConfiguration"), QStringLiteral("Con&figuration"), QKeySequence(Qt::CTRL | Qt::Key_F), alExpert,
            openWindow(QStringLiteral("MIConfiguration")))->setEnabled(false);
    AddItem(module, QStringLiteral("MIOperatingMode"), QStringLiteral("Module &Operating Mode"), QKeySequence(Qt::CTRL | Qt::Key_O), alExpert,
            openWindow(QStringLiteral("MIOperatingMode")))->setEnabled(false);
    module->addSeparator();
    struct TControl {
        const char* Name;
        const char* Caption;
        // -1 cannot be a reset code here, so it selects the bus start instead.
        int Code; // -1: the bus start
    };
    // Each entry becomes an expert-level item of the Module menu, in this order.
    const TControl controls[] = {
        {"MIStandby", "Switch to Standb&y", mcStandby},
        {"MIWarmStart", "KVX &Warm Start (Switch to ConfigWait)", mcWarmStart},
        {"MIKvxStart", "KVX Start (Switch to &BusInit - from Standby only)", -1},
        {"MIResetLoop", "KVX Reset Loop", mcKvxResetLoop},
        {"MIResetStub1", "KVX Reset Stub 1", mcKvxResetStub1},
        {"MIResetStub2", "KVX Reset Stub 2", mcKvxResetStub2},
        {"MICreepingOff", "KVX Creeping Supervision OFF", mcCreepingSupervisionOff},
        {"MIErtResetBoth", "ERT Reset both Stubs", mcErtResetBothStubs},
        {"MIErtResetStub1", "ERT Reset Stub 1", mcErtResetStub1},
        {"MIErtResetStub2", "ERT Reset Stub 2", mcErtResetStub2},
    };
    for (const TControl& c : controls) {
        // The code is copied, so each lambda keeps its own value rather than a reference to the
        // loop variable.
        const int code = c.Code;
        AddItem(module, QString::fromLatin1(c.Name), QString::fromLatin1(c.Caption), {}, alExpert, [this, code] {
            // e.g. MIKvxStart carries -1 and calls SendKvxStart, while MIStandby passes mcStandby
            // to ModuleControl, which sends it through SendReset.
            if (code < 0) {
                FApp.DriverPackets().SendKvxStart();
            } else {
                ModuleControl(code);
            }
        });
    }

    QMenu* test = menu(QStringLiteral("MIModuleTest"), QStringLiteral("Module &Test"));
    FAuthority.AddComponent(test->menuAction(), alDeveloper);
    AddItem(test, QStringLiteral("MIMemoryAccess"), QStringLiteral("&Memory Access"), {}, alNormal,
            openWindow(QStringLiteral("MIMemoryAccess")))->setEnabled(false);
    AddItem(test, QStringLiteral("MIBusTest"), QStringLiteral("&KVX Bus Test (Endless Loop)"), {}, alNormal,
            openWindow(QStringLiteral("MIBusTest")))->setEnabled(false);
    AddItem(test, QStringLiteral("MIHardwareTest"), QStringLiteral("&Hardware Test"), {}, alNormal, openWindow(QStringLiteral("MIHardwareTest")));
    AddItem(test, QStringLiteral("MIWatchdog"), QStringLiteral("&Watchdog"), {}, alNormal, [this] { WatchdogCommand(); });
    AddItem(test, QStringLiteral("MIPortTest"), QStringLiteral("&Port Test"), {}, alNormal, openWindow(QStringLiteral("MIPortTest")));
    AddItem(test, QStringLiteral("MICalibrate"), QStringLiteral("&Calibrate Analog Inputs"), {}, alNormal,
            openInstead(QStringLiteral("MICalibrate"), QStringLiteral("MIAnalogValues")))->setEnabled(false);
    AddItem(test, QStringLiteral("MIFlashtool"), QStringLiteral("Start Flashtool"), {}, alNormal,
            [this] { SendDebugCommand(FApp.Hub(), DTPMHwTstRequest, 18, 0, 0, 0, 0); });
    AddItem(test, QStringLiteral("MITestPacket"), QStringLiteral("Send &Test Packet"), QKeySequence(Qt::CTRL | Qt::Key_T), alNormal, openWindow(QStringLiteral("MITestPacket")));
    // For a checkable action Qt toggles the mark before triggered is emitted, so the handler reads
    // the new state. ToggleDebugChord keeps the mark in step when the window is toggled from the
    // keyboard.
    QAction* dbg = AddItem(test, QStringLiteral("MIShowDebugWnd"), QStringLiteral("Show DebugWnd"), {}, alNormal, [this] {
        if (TDebugFrm* d = FApp.DebugWnd()) {
            if (Action(QStringLiteral("MIShowDebugWnd"))->isChecked()) {
                d->ShowForm();
            } else {
                d->HideForm();
            }
        }
    });
    dbg->setCheckable(true);

    QMenu* settings = menu(QStringLiteral("MISettings"), QStringLiteral("S&ettings"));
    settings->menuAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The key of a top-level menu opens that menu.
    connect(settings->menuAction(), &QAction::triggered, this, [mb, settings] { mb->setActiveAction(settings->menuAction()); });
    // The COM dialog is opened modally without blocking; if no dialog has been set, the item does
    // nothing.
    AddItem(settings, QStringLiteral("MIComPorts"), QStringLiteral("&COM Ports"), {}, alNormal, [this] {
        if (FComDialog) {
            FComDialog->setModal(true);
            FComDialog->open();
        }
    });
    AddItem(settings, QStringLiteral("MIProperties"), QStringLiteral("Properties"), {}, alExpert,
            openWindow(QStringLiteral("MIProperties")))->setProperty(TAuthorityManager::NoWindowProperty, true);
    QMenu* lang = settings->addMenu(QStringLiteral("Language"));
    lang->setObjectName(QStringLiteral("MILanguage"));
    // The group makes the two language items exclusive. SetLanguage and RestoreMenuChecks also set
    // both marks themselves.
    auto* langGroup = new QActionGroup(this);
    // The object names become MIDeutsch and MIEnglish, the names the constructor and SetLanguage
    // look up.
    for (const QString& l : {QStringLiteral("Deutsch"), QStringLiteral("English")}) {
        QAction* a = AddItem(lang, QStringLiteral("MI") + l, l, {}, alNormal, [this, l] { SetLanguage(l); });
        a->setCheckable(true);
        langGroup->addAction(a);
    }
    AddItem(lang, QStringLiteral("MITranslate"), QStringLiteral("Translate"), {}, alDeveloper, notBuilt);
    // The two AUX items are not in a group; SetAux and RestoreMenuChecks set both marks, so
    // exactly one stays checked.
    QAction* a12 = AddItem(settings, QStringLiteral("MI12VAUX"), QStringLiteral("12 V AUX"), {}, alNormal, [this] { SetAux(true, false); });
    QAction* a28 = AddItem(settings, QStringLiteral("MI28VAUX"), QStringLiteral("28 V AUX"), {}, alNormal, [this] { SetAux(false, false); });
    a12->setCheckable(true);
    a28->setCheckable(true);
    QAction* dmi = AddItem(settings, QStringLiteral("MIDisplayModuleInterface"), QStringLiteral("Display Module &Interface"),
                           QKeySequence(Qt::ALT | Qt::Key_I), alDeveloper, openWindow(QStringLiteral("MIDisplayModuleInterface")));
    dmi->setProperty(TAuthorityManager::NoWindowProperty, true);
    dmi->setCheckable(true);
    dmi->setShortcut(QKeySequence()); // "Scr&ipt" comes first in the menu and takes Alt+I

    QMenu* help = menu(QStringLiteral("MIHelp"), QStringLiteral("&Help"));
    // F1 asks the active tool window for its own help when that window is visible; otherwise the
    // general help opens with no topic.
    AddItem(help, QStringLiteral("MIShowHelp"), QStringLiteral("Show Help"), QKeySequence(Qt::Key_F1), alNormal, [this] {
        if (auto* sub = FMdi->activeSubWindow(); sub && sub->isVisible()) {
            if (auto* form = qobject_cast<TKVXDebugForm*>(sub->widget())) {
                form->FormHelp();
                return;
            }
        }
        ShowHelpTopic(QString());
    });
    AddItem(help, QStringLiteral("MIHelpModuleIdentification"), QStringLiteral("Module Identification"), {}, alNormal,
            openWindow(QStringLiteral("MIHelpModuleIdentification")))->setEnabled(false);
    AddItem(help, QStringLiteral("MIAbout"), QStringLiteral("&About"), {}, alNormal, [this] { ShowAboutBox(false); });
}

// ---- Status bar -----------------------------------------------------------------------------------

void TKVXDebugWin::BuildStatusBar() {
    // Each panel gets an STBPanel<n> object name; the STB panel constants used with SetPanel and
    // PanelText are indices into FPanels.
    QStatusBar* sb = statusBar();
    sb->setObjectName(QStringLiteral("StatusBar"));
    // The widths are minimum widths, in the panel order 0 to 5.
    const int widths[6] = {200, 90, 100, 40, 130, 100};
    const char* initial[6] = {"", "Type Unknown", "Mode Unknown", "", "", ""};
    for (int i = 0; i < 6; ++i) {
        auto* l = new QLabel(QString::fromLatin1(initial[i]), sb);
        l->setObjectName(QStringLiteral("STBPanel%1").arg(i));
        l->setMinimumWidth(widths[i]);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        // Only panel 0 stretches, so any extra width of the bar goes to it.
        sb->addWidget(l, i == 0 ? 1 : 0);
        FPanels[size_t(i)] = l;
    }
    // The error panel is a child of the bar but is not added to its layout; PlaceErrorPanel lays
    // it over panel 0 by geometry whenever it is shown.
    FErrorPanel = new QLabel(sb);
    FErrorPanel->setObjectName(QStringLiteral("ErrorPanel"));
    FErrorPanel->setAutoFillBackground(true);
    QPalette pal = FErrorPanel->palette();
    pal.setColor(QPalette::Window, Qt::red);
    pal.setColor(QPalette::WindowText, Qt::white);
    FErrorPanel->setPalette(pal);
    FErrorPanel->hide();
    // The password field also lies over panel 0 when shown, and it stays hidden until the gesture
    // is complete.
    FPasswordField = new QLineEdit(sb);
    FPasswordField->setObjectName(QStringLiteral("VPassword"));
    FPasswordField->setEchoMode(QLineEdit::Password);
    FPasswordField->setStyleSheet(QStringLiteral("lineedit-password-character: 35;")); // "#"
    FPasswordField->hide();
    connect(FPasswordField, &QLineEdit::returnPressed, this, [this] { EnterPassword(FPasswordField->text()); });
}

QString TKVXDebugWin::PanelText(int panel) const {
    // An index outside 0..5 yields an empty string.
    return (panel >= 0 && panel < 6) ? FPanels[size_t(panel)]->text() : QString();
}

bool TKVXDebugWin::ErrorPanelVisible() const { return FErrorPanel->isVisible(); }

void TKVXDebugWin::SetPanel(int panel, const QString& text) {
    // The index is not checked here, so callers pass one of the six panel constants.
    QLabel* l = FPanels[size_t(panel)];
    // Unchanged text returns early, so PanelsChanged fires only on a real change, and never for
    // the log-status panel, which the blink timer rewrites every 500 ms.
    if (l->text() == text) return;
    l->setText(text);
    if (panel != STBLogStatus) emit PanelsChanged();
}

void TKVXDebugWin::PlaceErrorPanel() { FErrorPanel->setGeometry(FPanels[0]->geometry()); }

void TKVXDebugWin::PortStatusEvent(const TPortStatus& status) {
    // Only the latest report is kept. A report that arrives while the timer runs, including during
    // the 3 s packet display, just replaces the stored status, and the next tick shows it.
    PortStatus = status;
    if (!PacketStatusTimer.isActive()) PacketStatusTimer.start(10);
}

void TKVXDebugWin::PacketStatusTimerTick() {
    PacketStatusTimer.stop();
    // The error flag and the blinking are reset before each evaluation, so a port that has
    // recovered stops blinking.
    bComError = false;
    ComErrorTimer.stop();
    const TPortStatus& s = PortStatus;
    QString text;
    // With the port OK or fixed but a packet error, the packet text is shown and the timer is
    // re-armed, so the panel is evaluated again after 3 s. Every other case shows the port text,
    // and only psNOK counts as a COM error.
    if ((s.ComStatus == psOK || s.ComStatus == psFixed) && s.PacketStatus != pkOK) {
        text = PacketStatusText(s.PacketStatus);
        PacketStatusTimer.start(3000); // the next tick shows the port again
    } else {
        text = PortStatusText(s, FApp.Hub().Settings());
        bComError = s.ComStatus == psNOK;
    }
    SetPanel(STBLifeCheck, text);
    // The module state monitor follows the link: an error resets its overview.
    FApp.ModuleState().SetComPortState(MonitorComStatusOf(s.ComStatus));
    // The error panel copies the panel text and is placed over panel 0 before it is shown; the 300
    // ms timer then toggles it.
    if (bComError) {
        FErrorPanel->setText(text);
        PlaceErrorPanel();
        FErrorPanel->show();
        ComErrorTimer.start();
    } else {
        FErrorPanel->hide();
    }
}

void TKVXDebugWin::ComErrorTimerTick() {
    // Each tick flips the error panel, and it is re-placed before being shown in case the bar has
    // changed size.
    if (FErrorPanel->isVisible()) {
        FErrorPanel->hide();
    } else {
        PlaceErrorPanel();
        FErrorPanel->show();
    }
}

void TKVXDebugWin::LogBlinkTimerTick() {
    // RunningLogs is an optional callback; when it is unset, no logs are running.
    const QStringList logs = RunningLogs ? RunningLogs() : QStringList();
    // The flag only turns on when it was off and logs are running. So with logs it alternates
    // every 500 ms, and without logs it stays off; e.g. two running logs make the panel read
    // "Incoming " plus both names on every other tick.
    FLogBlinkOn = !FLogBlinkOn && !logs.isEmpty();
    SetPanel(STBLogStatus, FLogBlinkOn ? QStringLiteral("Incoming ") + logs.join(QStringLiteral(", ")) : QString());
}

void TKVXDebugWin::StatusUpdateTimerTick() {
    const TComSettings& c = FApp.Hub().Settings();
    // The poll is sent only when the life test is on, the operating-mode life check is off, and a
    // ModeWindowsVisible callback is set and returns true.
    if (c.LifeTest && !c.LifeCheckOpMode && ModeWindowsVisible && ModeWindowsVisible())
        SendDebugCommand(FApp.Hub(), DTPMModuleOperatingModeRequest);
}

void TKVXDebugWin::OperatingModeMessage(const TDebugDatagram& d) {
    // Empty datagrams are ignored. Byte 0 is the operating mode, while the module type and loop
    // side come from the module state keeper, not from this datagram.
    if (d.Size < 1) return;
    SetPanel(STBOperatingMode, OpModeShortStr(d.Data[0]));
    const TModuleStateKeeper& m = FApp.ModuleState();
    SetPanel(STBModuleType, QString::fromLatin1(HardwareTypeShortName(m.HardwareType())));
    SetPanel(STBLoopSide, m.LoopSideText());
}

void TKVXDebugWin::CommonStatusMessage(const TDebugDatagram& d) {
    // TStatusMessageDatagram: type (byte), source (i32), number (i32). Missing bytes read as zero.
    const int type = d.Size >= 1 ? d.Data[0] : 0;
    // Reads 4 bytes at off in host byte order; memcpy avoids an unaligned read. A datagram too
    // short for the field yields 0; e.g. with Size 6 the source is read from bytes 1..4 and the
    // number is 0.
    auto i32 = [&](int off) {
        int32_t v = 0;
        if (d.Size >= off + 4) std::memcpy(&v, d.Data + off, 4);
        return int(v);
    };
    const int source = i32(1);
    const int number = i32(5);
    const TMessageTypeInfo& mt = MessageTypeOf(type);
    QString text;
    // A failed lookup or an empty text shows the number itself, e.g. "Unknown message: 42".
    if (!FApp.Texts().FindXmlString(QString::fromLatin1(TKVXTexts::cXmlCommonStatusMessages), number, text) || text.isEmpty())
        text = QStringLiteral("Unknown message: %1").arg(number);
    // A source of 0 or less adds no source line. Lines are joined with \r here and turned into \n
    // only when shown.
    if (source > 0) text += QStringLiteral("\rSource: ") + FApp.Texts().StatusSourceStr(source);
    const QString caption = QString::fromLatin1(mt.Title) + QStringLiteral("    (from KVX Module)");
    // Opened after the receiver has returned, so the dispatch of this datagram is not held up.
    const int typeIndex = (type > 6) ? 0 : type;
    // Everything is captured by value, so the datagram is not needed once the receiver has
    // returned.
    QTimer::singleShot(0, this, [this, mt, caption, text, typeIndex] {
        const QString shown = text.split(QLatin1Char('\r')).join(QLatin1Char('\n'));
        // One box per message type: a module that repeats a message updates the open box instead
        // of piling up new ones.
        QPointer<QMessageBox>& box = FStatusBoxes[typeIndex];
        if (box && box->isVisible()) {
            box->setText(shown);
            box->raise();
        } else {
            // The new box replaces the slot's pointer; the QPointer becomes null on its own once
            // the box deletes itself on close.
            box = OpenBox(this, QMessageBox::Icon(mt.Icon), caption, shown,
                          mt.OkCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok,
                          mt.OkCancel ? QMessageBox::Cancel : QMessageBox::Ok);
        }
        // Holds the box most recently opened or updated for a status message.
        FLastStatusBox = box;
    });
}

// ---- Start, windows -------------------------------------------------------------------------------

void TKVXDebugWin::Start() {
    // Runs only once; later calls return at once.
    if (FStarted) return;
    FStarted = true;
    RestoreMenuChecks(); // the first showing restores the stored marks
    TCOM& hub = FApp.Hub();
    // Both the life check and the operating-mode response update the mode panels through
    // OperatingModeMessage.
    hub.RegisterReceiver(DTMPCommonStatusMessage, [this](const TDebugDatagram& d) { CommonStatusMessage(d); });
    hub.RegisterReceiver(DTMPLifeCheck, [this](const TDebugDatagram& d) { OperatingModeMessage(d); });
    hub.RegisterReceiver(DTMPModuleOperatingModeRespond, [this](const TDebugDatagram& d) { OperatingModeMessage(d); });
    // The hub holds a single port-status callback; the destructor resets it to null.
    hub.OnPortStatus = [this](const TPortStatus& s) { PortStatusEvent(s); };
    connect(&hub, &TCOM::OnKVXLayer3Connect, this, [this] { SetPanel(STBKVXLayer3, QStringLiteral("L3 connected")); });
    connect(&hub, &TCOM::OnKVXLayer3Disconnect, this,
            [this] { SetPanel(STBKVXLayer3, FLevel > alNormal ? QStringLiteral("L3 disconn.") : QString()); });
    connect(&hub, &TCOM::ConnectionLost, this, [this] {
        // The error panel blinks with the current link text; the flag stays set until the next
        // port-status tick evaluates it again.
        bComError = true;
        FErrorPanel->setText(PanelText(STBLifeCheck));
        PlaceErrorPanel();
        ComErrorTimer.start(); // the COM dialog shows the message itself
    });
    connect(&hub, &TCOM::UserError, this, [this](const QString& caption, const QString& text) {
        OpenBox(this, QMessageBox::Critical, caption.isEmpty() ? QStringLiteral("Error") : caption, text, QMessageBox::Ok,
                QMessageBox::Ok);
    });
    // An AUX report from the module sets the marks and also sends the relay command through
    // SetAux, as a menu choice does.
    connect(&FApp.ModuleState(), &TModuleStateKeeper::AuxRelayReported, this, [this](bool is12V) { SetAux(is12V, true); });
    connect(&FApp.ModuleState(), &TModuleStateKeeper::BatteryLow, this, [this] {
        OpenBox(this, QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("KVXiHub Battery Low"),
                QMessageBox::Ok | QMessageBox::Ignore, QMessageBox::Ok, [this](QMessageBox::StandardButton b) {
                    FApp.ModuleState().BatteryWarningAnswered(b == QMessageBox::Ignore);
                });
    });
    Action(QStringLiteral("MIDisplayModuleInterface"))->setChecked(DisplayModuleInterface);
    SetPanel(STBKVXLayer3, FLevel > alNormal ? QStringLiteral("L3 disconn.") : QString());
    SetExpertMode();
    // The start-up About box opens only when the stored setting asks for it, and its answer can
    // change that setting.
    if (ShowAbout) ShowAboutBox(true);
}

// Returns true only when the window was shown directly. When the compatibility pre-check names
// other windows, the user is asked first, the function returns false, and the window is shown
// later from the box's answer.
bool TKVXDebugWin::ShowWindow(TKVXDebugForm* aWindow) {
    if (!aWindow) return false;
    if (AskForClosingForms) {
        const QString closing = FCompatibility.PreCheck(aWindow);
        if (!closing.isEmpty()) {
            // The captions come separated by ", \r"; a box breaks lines at "\n" only.
            const QString text = QStringLiteral("Close this window when continuing:\n\n") +
                                 QString(closing).replace(QLatin1Char('\r'), QLatin1Char('\n')) +
                                 QStringLiteral("\n\nDo you wish to continue?");
            OpenBox(this, QMessageBox::Information, QStringLiteral("KVX Test Tool"), text, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::Yes, [aWindow = QPointer<TKVXDebugForm>(aWindow)](QMessageBox::StandardButton b) {
                        if (b == QMessageBox::Yes && aWindow) {
                            aWindow->ShowForm();
                            aWindow->raise();
                        }
                    });
            return false;
        }
    }
    aWindow->ShowForm();
    // The form's frame widget, when it has one, is raised as well.
    if (QWidget* f = aWindow->FrameWidget()) f->raise();
    return true;
}

void TKVXDebugWin::SetExpertMode() {
    // The level is the higher of the properties' level (alNormal when there are no properties) and
    // the session level.
    TAuthorityLevel level = FApp.Properties() ? FApp.Properties()->AuthorityLevel() : alNormal;
    level = qMax(level, FSessionLevel);
    FLevel = level;
    // When the COM dialog is a TComOptionsDialog it receives the expert flag; otherwise the hub is
    // told directly.
    if (auto* d = qobject_cast<TComOptionsDialog*>(FComDialog.data())) {
        d->SetExpertMode(level > alNormal);
    } else {
        FApp.Hub().SetExpertMode(level > alNormal);
    }
    FAuthority.Check(level);
    FWindowManager.ApplyWindowMenus(level);
    if (QAction* a = Action(QStringLiteral("MIHelpModuleIdentification"))) a->setVisible(level == alNormal);
    // Without a driver connection the layer-3 panel follows the level; with one, the panel is left
    // to the layer-3 connect and disconnect signals.
    if (!FApp.Hub().DriverConnected()) SetPanel(STBKVXLayer3, level > alNormal ? QStringLiteral("L3 disconn.") : QString());
}

void TKVXDebugWin::ToggleExpertChord() {
    // The hub's layer-3 options are visible exactly in expert mode.
    if (FApp.Hub().ExpertMode()) {
        FApp.Hub().SetExpertMode(false);
        FLevel = alNormal;
    } else {
        FApp.Hub().SetExpertMode(true);
        FLevel = alDeveloper;
    }
    FAuthority.Check(FLevel);
    if (QAction* a = Action(QStringLiteral("MIHelpModuleIdentification"))) a->setVisible(FLevel == alNormal);
}

void TKVXDebugWin::ToggleDebugChord() {
    // Does nothing without a debug window; afterwards the menu mark is set from the window's
    // actual visibility.
    TDebugFrm* d = FApp.DebugWnd();
    if (!d) return;
    if (d->IsFormVisible()) {
        d->HideForm();
    } else {
        d->ShowForm();
    }
    Action(QStringLiteral("MIShowDebugWnd"))->setChecked(d->IsFormVisible());
}

void TKVXDebugWin::SetLanguage(const QString& aLanguage) {
    // After Start, a new language only takes effect on a restart, so a note is shown. The choice
    // is still stored in the settings at once.
    if (aLanguage != Language && FStarted) {
        OpenBox(this, QMessageBox::Information, QStringLiteral("Language"),
                QStringLiteral("Please restart the program to choose the new language."), QMessageBox::Ok, QMessageBox::Ok);
    }
    Language = aLanguage;
    Action(QStringLiteral("MIDeutsch"))->setChecked(Language == QLatin1String("Deutsch"));
    Action(QStringLiteral("MIEnglish"))->setChecked(Language != QLatin1String("Deutsch"));
    SetExpertMode();
    Ini().WriteString(cSection, QStringLiteral("Language"), Language);
}

// Sets both marks and tells the module state keeper, then sends the relay command with 1 for 12 V
// and 0 for 28 V.
void TKVXDebugWin::SetAux(bool is12V, bool fromModule) {
    Action(QStringLiteral("MI12VAUX"))->setChecked(is12V);
    Action(QStringLiteral("MI28VAUX"))->setChecked(!is12V);
    FApp.ModuleState().SetAux12VChecked(is12V);
    SendDebugCommand(FApp.Hub(), DTPCRelaisAuxVoltage, is12V ? 1 : 0);
    Q_UNUSED(fromModule);
}

void TKVXDebugWin::ModuleControl(int code) { FApp.DriverPackets().SendReset(code); }

void TKVXDebugWin::WatchdogCommand() {
    // No is the default button, and only Yes sends the watchdog request.
    OpenBox(this, QMessageBox::Information, QStringLiteral("Watchdog"),
            QStringLiteral("Watchdog Command\n\nThis will stop the module and cause a watchdog trigger.\n\nAre you sure ?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No, [this](QMessageBox::StandardButton b) {
                if (b == QMessageBox::Yes) SendDebugCommand(FApp.Hub(), DTPMHwTstRequest, 11);
            });
}

void TKVXDebugWin::ShowAboutBox(bool atStart) {
    const QString text = QStringLiteral("KVX Test Tool\nService and test tool for the KVX field bus\n\nVersion:  ") +
                         QString::fromLatin1(KVX_VERSION) + QStringLiteral("  Date:  ") + SoftwareVersionDate +
                         QStringLiteral("\n          Show this information at startup ?");
    // Yes and No decide whether the box opens at the next start; Cancel leaves that setting as it
    // is.
    QMessageBox* box = OpenBox(this, QMessageBox::Information, QStringLiteral("About"), text,
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                               [this](QMessageBox::StandardButton b) {
                                   if (b == QMessageBox::Yes) ShowAbout = true;
                                   if (b == QMessageBox::No) ShowAbout = false;
                               });
    box->setObjectName(atStart ? QStringLiteral("AboutStartupBox") : QStringLiteral("AboutBox"));
}

// ---- Help -----------------------------------------------------------------------------------------

QString TKVXDebugWin::HelpFileName() const {
    const QString dir = QCoreApplication::applicationDirPath();
    // Above normal level, the file next to the program is used. Otherwise the language folder's
    // file is used if the language is German or the file exists, and the German folder's file if
    // not; e.g. "English" with no English file gives <dir>/Language/Deutsch/help_de.chm.
    if (FLevel > alNormal) return dir + QStringLiteral("/help_de.chm");
    const QString own = dir + QStringLiteral("/Language/") + Language + QStringLiteral("/help_de.chm");
    if (Language == QLatin1String("Deutsch") || QFileInfo::exists(own)) return own;
    return dir + QStringLiteral("/Language/Deutsch/help_de.chm");
}

void TKVXDebugWin::ShowHelpTopic(const QString& topic) {
    // The signal is emitted even when the file then turns out to be missing.
    emit HelpTopicRequested(topic);
    const QString file = HelpFileName();
    if (!QFileInfo::exists(file)) {
        OpenBox(this, QMessageBox::Warning, QStringLiteral("Help"), QStringLiteral("The help file was not found:\n") + file,
                QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    QUrl url = QUrl::fromLocalFile(file);
    // A topic becomes the fragment of the local file URL.
    if (!topic.isEmpty()) url.setFragment(topic);
    if (!QDesktopServices::openUrl(url)) {
        OpenBox(this, QMessageBox::Warning, QStringLiteral("Help"),
                QStringLiteral("No program to show the help file was found:\n") + file, QMessageBox::Ok, QMessageBox::Ok);
    }
}

// ---- Gestures -------------------------------------------------------------------------------------

void TKVXDebugWin::PasswordClick(bool onPanel0) {
    // A gesture can only start with a click on panel 0; clicks beside it are ignored while no
    // gesture is running.
    if (PasswordActivationCounter == 0 && !onPanel0) return;
    // A click that does not fit the next step resets the gesture; e.g. panel 0, panel 0, beside,
    // then beside again fails at the fourth step, which expects panel 0.
    if (cPasswordSequence[PasswordActivationCounter] != onPanel0) {
        PasswordActivationCounter = 0; // a click that does not fit ends the gesture
        PasswordActivationTimer.stop();
        return;
    }
    // The 10 s limit is counted from the first click and keeps running after the field opens.
    if (PasswordActivationCounter == 0) PasswordActivationTimer.start();
    // After the sixth matching click, the counter resets and the field opens over panel 0. The
    // Properties item is then shown and enabled whatever the level.
    if (++PasswordActivationCounter < int(std::size(cPasswordSequence))) return;
    PasswordActivationCounter = 0;
    FPasswordField->clear();
    FPasswordField->setGeometry(FPanels[0]->geometry());
    FPasswordField->show();
    FPasswordField->setFocus();
    if (QAction* p = Action(QStringLiteral("MIProperties"))) {
        p->setVisible(true);
        p->setEnabled(true);
    }
}

bool TKVXDebugWin::PasswordFieldVisible() const { return FPasswordField->isVisible(); }

void TKVXDebugWin::EnterPassword(const QString& text) {
    // The timer is stopped so that a later timeout does not clear the password that was just
    // entered.
    FApp.Hub().SetPassword(text);
    FPasswordField->clear();
    FPasswordField->hide();
    PasswordActivationTimer.stop();
}

void TKVXDebugWin::PasswordTimeout() {
    FPasswordField->clear();
    FPasswordField->hide();
    PasswordActivationCounter = 0;
    // The hub's password is cleared and the authority check is applied again at the current level.
    FApp.Hub().ClearPassword();
    FAuthority.Check(FLevel);
}

bool TKVXDebugWin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool down = event->type() == QEvent::KeyPress;
        // The two Control keys are told apart by their native key codes, since Qt's key code is
        // the same for both.
        if (k->nativeVirtualKey() == cXKControlL) FCtrlLeft = down;
        if (k->nativeVirtualKey() == cXKControlR) FCtrlRight = down;
        // With both Control keys held, E or D toggles and the event is consumed; auto-repeats are
        // skipped, so holding the letter toggles only once.
        if (down && FCtrlLeft && FCtrlRight && !k->isAutoRepeat()) {
            if (k->key() == Qt::Key_E) {
                ToggleExpertChord();
                return true;
            }
            if (k->key() == Qt::Key_D) {
                ToggleDebugChord();
                return true;
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress && watched == statusBar()) {
        // A press on a panel reaches the status bar once, passed on by the panel (which takes no
        // clicks); the application-wide filter sees it there exactly once. Presses that a child
        // takes (the password field) never arrive here.
        const auto* m = static_cast<QMouseEvent*>(event);
        // Only left presses count. The position is in status-bar coordinates, which matches panel
        // 0's geometry because the panel is a child of the bar.
        if (m->button() == Qt::LeftButton) PasswordClick(FPanels[0]->geometry().contains(m->position().toPoint()));
    }
    return QMainWindow::eventFilter(watched, event);
}

void TKVXDebugWin::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The error panel is outside the layout, so while it is visible it has to be re-placed over
    // panel 0 after every resize.
    if (FErrorPanel && FErrorPanel->isVisible()) PlaceErrorPanel();
}

void TKVXDebugWin::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Only a change back to the normal state is handled; a change into the maximized or minimized
    // state, or any other event, returns here.
    if (event->type() != QEvent::WindowStateChange || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        return;
    // Restored: come back onto the screen.
    const QScreen* screen = this->screen();
    if (!screen) return;
    const QRect avail = screen->geometry();
    QRect g = frameGeometry();
    // Each axis on which the frame runs past the screen is moved to 0, and a frame larger than the
    // screen is shrunk; e.g. on a 1920x1080 screen a frame 1100 high gets a height of 1030.
    if (g.right() > avail.width()) g.moveLeft(0);
    if (g.bottom() > avail.height()) g.moveTop(0);
    int w = width(), h = height();
    if (g.width() > avail.width()) w = avail.width() - 10;
    if (g.height() > avail.height() - 40) h = avail.height() - 50;
    move(g.topLeft());
    // The minimum size still wins over the shrunk size.
    resize(qMax(w, minimumWidth()), qMax(h, minimumHeight()));
}

// ---- Settings and end -----------------------------------------------------------------------------

void TKVXDebugWin::ReadSettings() {
    TIniFileX& ini = Ini();
    // The defaults are: the About box on, ask before showing conflicting windows, and German. An
    // empty stored language also becomes German.
    ShowAbout = ini.ReadBool(cSection, QStringLiteral("AboutStartup"), true);
    AskForClosingForms = ini.ReadBool(cSection, QStringLiteral("AskForClosingForms"), true);
    const QString lang = ini.ReadString(cSection, QStringLiteral("Language"), QStringLiteral("Deutsch")).trimmed();
    Language = lang.isEmpty() ? QStringLiteral("Deutsch") : lang;
    int w = ini.ReadInteger(cSection, QStringLiteral("Width"), width(), 10, 100000);
    int h = ini.ReadInteger(cSection, QStringLiteral("Height"), height(), 10, 100000);
    // Fitted to the screen: a window wider or higher than the screen less 30 becomes the screen less
    // 50; on a screen smaller than the designed size the minimum size gives way.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize sz = screen->geometry().size();
        if (w > sz.width() - 30) w = sz.width() - 50;
        if (h > sz.height() - 30) h = sz.height() - 50;
        // e.g. a 1280x720 screen gives a minimum of 890x670, and an 800x600 screen gives 750x550.
        setMinimumSize(qBound(10, sz.width() - 50, 890), qBound(10, sz.height() - 50, 690));
    }
    resize(qMax(w, minimumWidth()), qMax(h, minimumHeight()));
    // The position is read (and kept sane) but the window keeps its place.
    (void)qMax(0, ini.ReadInteger(cSection, QStringLiteral("Top"), 0));
    (void)qMax(0, ini.ReadInteger(cSection, QStringLiteral("Left"), 0));
    // Only state 2, which WriteSettings stores for maximized, is restored; a stored minimized
    // state 1 is not.
    if (ini.ReadInteger(cSection, QStringLiteral("State"), 0, 0, 2) == 2) setWindowState(Qt::WindowMaximized);
}

QList<QAction*> TKVXDebugWin::OwnCheckItems() const {
    // The check marks of the main menu's own items; the items that mirror a tool window's
    // visibility (the logs) and the tool windows' merged menus are not the main window's state.
    QList<QAction*> r;
    for (QAction* a : menuBar()->actions()) {
        // Top-level actions without a menu, and merged tool-window menus named MISub_..., are
        // skipped.
        if (!a->menu() || a->objectName().startsWith(QLatin1String("MISub_"))) continue;
        for (QAction* item : AllMenuActions(a->menu()->actions()))
            if (item->isCheckable() && !item->objectName().isEmpty() && !FMenuWindows.contains(item->objectName()))
                r << item;
    }
    return r;
}

void TKVXDebugWin::RestoreMenuChecks() {
    TIniFileX& ini = Ini();
    ini.Open();
    for (QAction* a : OwnCheckItems())
        a->setChecked(ini.ReadBool(cSection, a->objectName(), a->isChecked()));
    ini.Close();
    // The language marks follow the language; the module state follows the AUX marks.
    Action(QStringLiteral("MIDeutsch"))->setChecked(Language == QLatin1String("Deutsch"));
    Action(QStringLiteral("MIEnglish"))->setChecked(Language != QLatin1String("Deutsch"));
    const bool is12V = Action(QStringLiteral("MI12VAUX"))->isChecked();
    // The 28 V mark is forced to the opposite of 12 V, so a stored pair with both or neither
    // checked becomes consistent, and the module state follows it.
    Action(QStringLiteral("MI28VAUX"))->setChecked(!is12V);
    FApp.ModuleState().SetAux12VChecked(is12V);
}

void TKVXDebugWin::WriteSettings() {
    TIniFileX& ini = Ini();
    ini.Open();
    // The section is erased first, so keys that are no longer written disappear from the file.
    ini.EraseSection(cSection);
    ini.WriteInteger(cSection, QStringLiteral("State"), isMaximized() ? 2 : (isMinimized() ? 1 : 0));
    // When maximized or minimized, the normal geometry is stored so that the restored size is
    // kept. Otherwise the frame position and the window's own size are stored.
    const QRect g = (isMaximized() || isMinimized()) && normalGeometry().isValid() ? normalGeometry() : frameGeometry();
    ini.WriteInteger(cSection, QStringLiteral("Top"), g.top());
    ini.WriteInteger(cSection, QStringLiteral("Left"), g.left());
    ini.WriteInteger(cSection, QStringLiteral("Width"), isMaximized() || isMinimized() ? g.width() : width());
    ini.WriteInteger(cSection, QStringLiteral("Height"), isMaximized() || isMinimized() ? g.height() : height());
    for (QAction* a : OwnCheckItems()) ini.WriteBool(cSection, a->objectName(), a->isChecked());
    ini.WriteBool(cSection, QStringLiteral("AboutStartup"), ShowAbout);
    ini.WriteBool(cSection, QStringLiteral("AskForClosingForms"), AskForClosingForms);
    ini.WriteString(cSection, QStringLiteral("Language"), Language);
    ini.Close();
}

void TKVXDebugWin::AbortApplication() {
    // FEnded ensures that the receivers are dropped and the settings written only once, however
    // often this is called.
    if (FEnded) return;
    FEnded = true;
    FApp.Hub().UnRegisterReceiver(0); // clears the whole registry
    FWindowManager.SaveRecentWindows();
    WriteSettings();
}

void TKVXDebugWin::closeEvent(QCloseEvent* event) {
    // The close is always accepted; the settings are saved before the application is told to
    // finish with the normal exit code.
    AbortApplication();
    event->accept();
    FApp.Finish(ExitNormal);
}
