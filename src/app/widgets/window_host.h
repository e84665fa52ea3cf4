#pragma once
// What a tool window needs from the main window that hosts it. The main window (or a test host)
// implements this and hands it to every window it creates; the host, its ini file and its window
// manager outlive every tool window.

#include "authority_level.h"

#include <QString>

class QMdiArea;
class QMenuBar;
class QWidget;
class TIniFileX;
class TComponentCompatibility;
class TWindowManager;

class TWindowHost {
public:
    virtual ~TWindowHost() = default;

    // The client area the tool windows live in; nullptr leaves them as top-level windows.
    virtual QMdiArea* MdiArea() const = 0;
    // The main menu into which window menus are merged; nullptr when there is none.
    virtual QMenuBar* MainMenuBar() const = 0;
    // The main window (for bringing it to the front and for dialogs' parents).
    virtual QWidget* MainWidget() const = 0;
    virtual TAuthorityLevel AuthorityLevel() const = 0;
    // The per-user ini file.
    virtual TIniFileX& Ini() = 0;
    // The window manager every tool window registers with; nullptr when there is none.
    virtual TWindowManager* WindowManager() const { return nullptr; }
    // The compatibility lists; a tool window checks them with itself whenever it is shown.
    virtual TComponentCompatibility* ComponentCompatibility() const { return nullptr; }
    // Opens the help topic of that name (the context number in decimal).
    virtual void ShowHelpTopic(const QString& topic) { (void)topic; }
    // The text of panel 0 of the main status bar (the link state).
    virtual QString LinkStatusText() const { return QString(); }
    // True while the test unit's USB connection is supervised (bDontCheckUSB clear).
    virtual bool UsbSupervisionOn() const { return false; }
    // The default folder of open and save dialogs.
    virtual QString DefaultDialogFolder() const;
};
