#pragma once
// The base of every tool window. A tool window lives in the main window's MDI area, merges its own
// menu into the main menu as the entry "MISub_<window name>" (ordered by the menu's tag and shown
// only while the window is visible at expert or developer level), stores its size and the state of
// its controls in its own ini section when it is destroyed, restores them at its first showing, and
// routes F1 to the help topic of the focused control's context number. Its keys (menu items and F1)
// act only while the focus is inside the window and then win over the main menu's (window_shortcuts.h).
//
// Construction: a derived window builds its controls and its menu (CreateWindowMenu) in its
// constructor and calls FormCreate() at the end. Before the windows are deleted at the end of the
// program the application calls FormDestroy() on each, so that derived windows can add their own
// keys (SaveExtraToIni); a window deleted without it still stores the base keys.

#include "authority_level.h"

#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QAction;
class QComboBox;
class TIniFileX;
class TWindowHost;

class TKVXDebugForm : public QWidget {
    Q_OBJECT
public:
    // A window whose tag has this value is remembered when it is open at exit.
    static constexpr int SaveWindowTag = 9999;

    TKVXDebugForm(TWindowHost* host, const QString& name, const QString& caption, QWidget* parent = nullptr);
    ~TKVXDebugForm() override;

    TWindowHost* Host() const { return FHost; }

    // Places the window in the host's MDI area and sets SaveFormToIni. Call once, at the end of the
    // derived constructor.
    void FormCreate();
    // The window's menu: an entry "MISub_<name>" in the main menu, hidden and disabled, placed
    // before the first top-level entry with a greater tag. Items added to it are the window's menu.
    QMenu* CreateWindowMenu(int tag);
    // The window's entry in the main menu, or nullptr when it has no menu.
    QAction* NewItem() const;
    QMenu* WindowMenu() const { return FWindowMenu; }
    // Every item of the window's menu, submenus included.
    QList<QAction*> OwnMenuActions() const { return MenuActions(); }
    // The window's help key (F1): opens the help of the focused control's context.
    QAction* HelpAction() const { return FHelpAction; }

    bool SaveFormToIni() const { return FSaveFormToIni; }
    void SetSaveFormToIni(bool save) { FSaveFormToIni = save; }
    bool FirstShow() const { return FFirstShow; }
    int TopOffset = 0;

    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }
    // The help context number of the window (a control's own "helpContext" property wins).
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int context) { FHelpContext = context; }

    // The MDI frame of the window, nullptr when it is a top-level window.
    QMdiSubWindow* SubWindow() const { return FSubWindow; }
    // The widget that is moved and sized: the MDI frame or the window itself.
    QWidget* FrameWidget() const;
    void ShowForm();
    // Shows the window for a notification: without the compatibility check (a notification must not
    // close a running window such as the autodetection) and without taking the focus; aRaise brings
    // it to the front of the main window's windows.
    void ShowFormForNotification(bool aRaise);
    void HideForm();
    bool IsFormVisible() const;

    void AddWindowMenuToMainMenu();
    void RemoveWindowMenuFromMainMenu();

    // Restores size, state and controls from the ini section (the first showing does this).
    void SetIniConfiguration();
    // Stores the ini section when the window has been shown and SaveFormToIni is set.
    void FormDestroy();
    void SaveComboBoxToIni(QComboBox* combo);
    // A button's mnemonic ("&Send": Alt+S) acts only while the focus is inside this window, like the
    // window's menu keys, so that it never makes a main-menu key ambiguous. A key already taken by
    // another button of the window stays with the first.
    void ScopeButtonKey(QAbstractButton* button);
    // Opens the help topic of the focused control's context number (or the window's).
    void FormHelp();

signals:
    void FormShown();
    void FormHidden();

protected:
    // Called at every showing, after the base's own work.
    virtual void FormShow() {}
    // Derived windows write their own keys after the base's; the section has been erased.
    virtual void SaveExtraToIni(TIniFileX& ini, const QString& section) {
        (void)ini;
        (void)section;
    }
    // Derived windows read their own keys after the base restored the controls.
    virtual void ReadExtraFromIni(TIniFileX& ini, const QString& section) {
        (void)ini;
        (void)section;
    }

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void StoreToIni(bool withExtra);
    void ScopeShortcuts();
    QList<QAction*> MenuActions() const;

    TWindowHost* FHost;
    QPointer<QMdiSubWindow> FSubWindow;
    QPointer<QMenu> FWindowMenu;
    bool FSaveFormToIni = false;
    bool FFirstShow = true;
    bool FCreated = false;
    bool FStored = false;
    bool FSkipCompatibilityCheck = false;
    int FTag = 0;
    int FHelpContext = 0;
    QAction* FHelpAction = nullptr;
};
