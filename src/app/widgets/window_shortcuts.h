#pragma once
// Keys of the tool windows against the keys of the main menu. A tool window's own menu items keep
// their shortcuts while the focus is inside that window; the main menu's items keep theirs
// everywhere. When both use the same key, Qt's shortcut map sees two live shortcuts, calls the key
// ambiguous and triggers neither. The router looks at every key before the shortcut map does: when
// the focus is inside a tool window that owns the key, it takes the key for that window (the main
// menu never sees it); an Alt key of an enabled main-menu item is taken for that item, so that a menu
// title's mnemonic with the same key does not make it ambiguous; every other key is left to the
// shortcut map, where the main menu's items are then the only candidates.

#include <QObject>
#include <QPointer>

class QAction;
class QKeyEvent;
class QWidget;
class TKVXDebugForm;

class TWindowShortcuts : public QObject {
    Q_OBJECT
public:
    explicit TWindowShortcuts(QObject* parent = nullptr);
    ~TWindowShortcuts() override;

    // The tool window that holds the focus widget w (nullptr when w lies in no tool window).
    static TKVXDebugForm* FormOf(QWidget* w);
    // The form's own item for the key, or nullptr: its menu items first, then its other actions
    // (the base's help key). Items that are hidden do not count; a disabled item still owns its key.
    static QAction* OwnAction(TKVXDebugForm* form, const QKeyEvent* key);
    // An enabled item of the main menu for the key, or nullptr. Its key wins over a menu title's
    // mnemonic (Alt+T of "&Trigger" against "Module &Test"), which would make the key ambiguous.
    static QAction* MainMenuAction(QWidget* focus, const QKeyEvent* key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAction> FPending; // taken by the last ShortcutOverride, fired by the key press
};
