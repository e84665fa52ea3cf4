/*
 * Base window for the tool's forms. FormCreate places the form in the host's MDI area (or leaves
 * it top-level), registers it and turns ini storage on. The first show restores size, state and
 * controls from the section named after objectName, and StoreToIni writes them back once, guarded
 * by FStored, from FormDestroy or the destructor. Showing and hiding toggles the window's entry in
 * the main menu bar, and an ordinary show asks the host's compatibility check to close excluded
 * windows. Window-menu shortcuts and button mnemonics are scoped to the window, so the active
 * window's key wins.
 */
#include "kvx_debug_form.h"

#include "form_ini_storage.h"
#include "ini_file_x.h"
#include "window_host.h"
#include "window_manager.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

TKVXDebugForm::TKVXDebugForm(TWindowHost* host, const QString& name, const QString& caption, QWidget* parent)
    : QWidget(parent), FHost(host) {
    setObjectName(name);
    setWindowTitle(caption);
    // F1 acts only while the focus is inside this window; FormHelp chooses the topic.
    FHelpAction = new QAction(QStringLiteral("Help"), this);
    FHelpAction->setObjectName(QStringLiteral("FormHelpAction"));
    FHelpAction->setShortcut(QKeySequence(Qt::Key_F1));
    FHelpAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(FHelpAction);
    connect(FHelpAction, &QAction::triggered, this, &TKVXDebugForm::FormHelp);
}

TKVXDebugForm::~TKVXDebugForm() {
    // The section is stored here, without the extra keys, only if FormDestroy or an earlier call
    // has not already done so. StoreToIni itself does nothing before the first show or with
    // storage off.
    if (!FStored) StoreToIni(false);
    if (FHost && FHost->WindowManager()) FHost->WindowManager()->UnregisterForm(this);
    // The window menu is parented to the main menu bar (or has no parent without one), so it is
    // deleted explicitly; when the pointer is already null this does nothing.
    delete FWindowMenu.data();
    // deleteLater is used because the frame is the form's parent and this code runs inside the
    // form's own destruction.
    if (FSubWindow) FSubWindow->deleteLater();
}

void TKVXDebugForm::FormCreate() {
    // FormCreate runs once, and FFirstShow makes the first showEvent load the ini section.
    if (FCreated) return;
    FCreated = true;
    FFirstShow = true;
    if (FHost && FHost->MdiArea()) {
        FSubWindow = FHost->MdiArea()->addSubWindow(this);
        // Windows live until the program ends: closing only hides them.
        FSubWindow->setAttribute(Qt::WA_DeleteOnClose, false);
        FSubWindow->setObjectName(objectName() + QStringLiteral("_Frame"));
        // The frame starts hidden until ShowForm shows it.
        FSubWindow->hide();
    } else {
        hide();
    }
    if (FHost && FHost->WindowManager()) FHost->WindowManager()->RegisterForm(this);
    ScopeShortcuts();
    FSaveFormToIni = true;
}

QMenu* TKVXDebugForm::CreateWindowMenu(int tag) {
    // A form has at most one window menu; later calls return it whatever tag they pass.
    if (FWindowMenu) return FWindowMenu;
    QMenuBar* bar = FHost ? FHost->MainMenuBar() : nullptr;
    auto* menu = new QMenu(windowTitle(), bar);
    menu->setObjectName(QStringLiteral("MISub_") + objectName());
    FWindowMenu = menu;
    QAction* item = menu->menuAction();
    item->setObjectName(QStringLiteral("MISub_") + objectName());
    item->setProperty("tag", tag);
    // The entry stays hidden and disabled until AddWindowMenuToMainMenu, which showEvent calls for
    // expert users.
    item->setVisible(false);
    item->setEnabled(false);
    if (bar) {
        // The main window's own entries have tag 0; window entries follow them, ordered by tag.
        QAction* before = nullptr;
        for (QAction* a : bar->actions()) {
            // The menu goes before the first bar entry with a greater tag: tag 4 among entries
            // tagged 0, 0, 3, 5 goes before 5. With no greater tag, before stays null and the menu
            // is appended.
            if (a->property("tag").toInt() > tag) {
                before = a;
                break;
            }
        }
        bar->insertMenu(before, menu);
    }
    return menu;
}

QAction* TKVXDebugForm::NewItem() const { return FWindowMenu ? FWindowMenu->menuAction() : nullptr; }

QWidget* TKVXDebugForm::FrameWidget() const {
    return FSubWindow ? static_cast<QWidget*>(FSubWindow.data()) : const_cast<TKVXDebugForm*>(this);
}

void TKVXDebugForm::ShowForm() {
    FSkipCompatibilityCheck = false;
    if (FSubWindow) {
        // The form itself is shown as well as its frame, because IsFormVisible checks both.
        QWidget::show();
        FSubWindow->show();
        FSubWindow->raise();
        if (QMdiArea* area = FSubWindow->mdiArea()) area->setActiveSubWindow(FSubWindow);
    } else {
        show();
        raise();
        activateWindow();
    }
    setFocus();
}

void TKVXDebugForm::ShowFormForNotification(bool aRaise) {
    // The flag holds until the window is hidden or opened the ordinary way (the frame hides and shows
    // the window more than once while it appears).
    if (!IsFormVisible()) FSkipCompatibilityCheck = true;
    if (FSubWindow) {
        QWidget::show();
        FSubWindow->show();
        if (aRaise) FSubWindow->raise();
    } else {
        show();
        if (aRaise) raise();
    }
}

void TKVXDebugForm::HideForm() {
    FSkipCompatibilityCheck = false;
    if (FSubWindow) FSubWindow->hide();
    else hide();
}

bool TKVXDebugForm::IsFormVisible() const {
    // The explicit hidden state of frame and form is used rather than isVisible, so the answer
    // does not depend on whether their ancestors are visible.
    if (FSubWindow) return !FSubWindow->isHidden() && !isHidden();
    return isVisible();
}

void TKVXDebugForm::ScopeShortcuts() {
    // A window's shortcuts act only while the focus is in that window, so the same key in several
    // windows (and in the main menu) is never ambiguous and the active window wins.
    for (QAction* a : MenuActions()) {
        // Submenu entries and actions without a key are left alone.
        if (a->menu() || a->shortcut().isEmpty()) continue;
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // A widget-with-children shortcut only works for actions added to the widget; the check
        // avoids adding an action twice.
        if (!actions().contains(a)) addAction(a);
    }
}

QList<QAction*> TKVXDebugForm::MenuActions() const {
    return FWindowMenu ? AllMenuActions(FWindowMenu->actions()) : QList<QAction*>();
}

void TKVXDebugForm::AddWindowMenuToMainMenu() {
    QAction* item = NewItem();
    if (!item) return;
    // Tag 3 gives the text &3: Debug, so the tag's digit becomes the entry's Alt key.
    item->setText(QStringLiteral("&") + QString::number(item->property("tag").toInt()) + QStringLiteral(": ") +
                  windowTitle());
    item->setEnabled(true);
    item->setVisible(true);
    ScopeShortcuts();
}

void TKVXDebugForm::RemoveWindowMenuFromMainMenu() {
    if (QAction* item = NewItem()) {
        item->setVisible(false);
        item->setEnabled(false);
    }
}

void TKVXDebugForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (FFirstShow) {
        FFirstShow = false;
        // Settings are loaded only on the first show and only with storage on, so a later show
        // never overwrites changes made since.
        if (FSaveFormToIni) SetIniConfiguration();
    }
    ScopeShortcuts(); // items added after creation
    if (FHost && FHost->AuthorityLevel() >= alExpert) AddWindowMenuToMainMenu();
    // Opening a window closes the windows its compatibility lists exclude.
    // (Not while a notification shows it: the frame may deliver more than one show event.)
    if (FHost && FHost->ComponentCompatibility() && !FSkipCompatibilityCheck) FHost->ComponentCompatibility()->Check(this);
    FormShow();
    emit FormShown();
}

void TKVXDebugForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    RemoveWindowMenuFromMainMenu();
    emit FormHidden();
}

void TKVXDebugForm::SetIniConfiguration() {
    if (!FHost) return;
    TIniFileX& ini = FHost->Ini();
    const QString section = objectName();
    ini.Open();
    QWidget* frame = FrameWidget();
    // Width and Height default to the frame's current size and are raised to at least 10; a stored
    // Width of 0 gives 10. The frame is resized only when one of the two keys exists.
    int w = ini.ReadInteger(section, QStringLiteral("Width"), frame->width(), -100000, 100000);
    int h = ini.ReadInteger(section, QStringLiteral("Height"), frame->height(), -100000, 100000);
    const int state = ini.ReadInteger(section, QStringLiteral("State"), 0, 0, 2);
    // Position is read (and kept sane) but the window keeps its designed place.
    TopOffset = qMax(0, ini.ReadInteger(section, QStringLiteral("Top"), 0));
    (void)qMax(0, ini.ReadInteger(section, QStringLiteral("Left"), 0));
    w = qMax(10, w);
    h = qMax(10, h);
    if (ini.ValueExists(section, QStringLiteral("Width")) || ini.ValueExists(section, QStringLiteral("Height")))
        frame->resize(w, h);
    if (FSubWindow) {
        // State 1 minimizes and 2 maximizes the MDI frame; 0, or a top-level form, leaves it as it
        // is.
        if (state == 1) FSubWindow->showMinimized();
        else if (state == 2) FSubWindow->showMaximized();
    }
    RestoreControlsFromIni(ini, section, this, MenuActions());
    ReadExtraFromIni(ini, section);
    ini.Close();
}

void TKVXDebugForm::StoreToIni(bool withExtra) {
    // A window that was never shown keeps its previous section untouched.
    if (!FHost || FFirstShow || !FSaveFormToIni) return;
    // Set before writing, so the destructor and FormDestroy skip a second store.
    FStored = true;
    TIniFileX& ini = FHost->Ini();
    const QString section = objectName();
    ini.Open();
    // The section is erased first, so keys that the save skips (an emptied line edit, a radio
    // group with nothing checked) do not keep their old values.
    ini.EraseSection(section);
    const QWidget* frame = FrameWidget();
    int state = 0;
    if (frame->isMinimized()) state = 1;
    else if (frame->isMaximized()) state = 2;
    ini.WriteInteger(section, QStringLiteral("State"), state);
    // A minimized or maximized frame stores its normal geometry, which gives the restored size to
    // return to.
    const QRect g = frame->isMaximized() || frame->isMinimized() ? frame->normalGeometry() : frame->geometry();
    ini.WriteInteger(section, QStringLiteral("Top"), g.isValid() ? g.top() : frame->y());
    ini.WriteInteger(section, QStringLiteral("Left"), g.isValid() ? g.left() : frame->x());
    ini.WriteInteger(section, QStringLiteral("Width"), g.isValid() ? g.width() : frame->width());
    ini.WriteInteger(section, QStringLiteral("Height"), g.isValid() ? g.height() : frame->height());
    SaveControlsToIni(ini, section, this, MenuActions());
    if (withExtra) SaveExtraToIni(ini, section);
    ini.Close();
}

void TKVXDebugForm::FormDestroy() {
    if (FStored) return;
    StoreToIni(true);
}

void TKVXDebugForm::SaveComboBoxToIni(QComboBox* combo) {
    if (FHost) ::SaveComboBoxToIni(FHost->Ini(), objectName(), combo);
}

void TKVXDebugForm::FormHelp() {
    int context = 0;
    // The walk goes from the focus widget up to this form and stops at the first positive
    // helpContext. With focus in an edit that has none, inside a group box with helpContext 120,
    // the result is 120. If nothing is found, FHelpContext is used.
    for (QWidget* w = QApplication::focusWidget(); w && context <= 0; w = w->parentWidget()) {
        context = w->property("helpContext").toInt();
        if (w == this) break;
    }
    if (context <= 0) context = FHelpContext;
    // A window without a topic of its own opens the tool's help.
    if (FHost) FHost->ShowHelpTopic(context > 0 ? QString::number(context) : QString());
}

void TKVXDebugForm::ScopeButtonKey(QAbstractButton* button) {
    // The text &Save yields Alt+S; a text without & yields an empty key.
    const QKeySequence key = QKeySequence::mnemonic(button->text());
    button->setShortcut(QKeySequence()); // the text keeps its underline
    if (key.isEmpty()) return;
    // If this form already has an action on that key, that action keeps it and no second one is
    // made.
    for (QAction* a : actions())
        if (a->shortcut() == key) return;
    auto* a = new QAction(button->text(), this);
    a->setObjectName(QStringLiteral("Key") + button->objectName());
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(a, &QAction::triggered, button, [button] {
        // Hidden or disabled buttons ignore the key.
        if (button->isVisible() && button->isEnabled()) button->animateClick();
    });
    addAction(a);
}
