#pragma once
// The window manager's services: showing windows by name, remembering the windows that were open at
// exit and reopening them, the compatibility lists that close conflicting windows when one opens,
// and the authority manager that shows or hides controls and menu items by authority level. One
// instance of each is owned by the application object.

#include "authority_level.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTimer;
class TKVXDebugForm;
class TWindowShortcuts;
class TWindowHost;

class TWindowManager : public QObject {
    Q_OBJECT
public:
    explicit TWindowManager(TWindowHost* host, QObject* parent = nullptr);
    ~TWindowManager() override;

    void RegisterForm(TKVXDebugForm* form);
    void UnregisterForm(TKVXDebugForm* form);
    QList<TKVXDebugForm*> Forms() const;
    TKVXDebugForm* FindForm(const QString& name) const;

    // Every window of this name is shown (and gets the focus) or hidden.
    void ShowWindow(const QString& windowName, bool visible);
    // Erases "ActiveWindows", writes the name of every visible window with the tag SaveWindowTag
    // with the value true, and hides every visible window.
    void SaveRecentWindows();
    // Reopens the remembered windows, last entry first. While USB supervision is on this waits
    // (without blocking) until the link status shows the end of the baud search and reopens the
    // windows only when it says " OK". Returns at once; RecentWindowsShown is emitted at the end.
    void ShowRecentWindows();
    // After a change of the authority level: the menus of the visible windows are shown at expert
    // and developer level and hidden at the standard level.
    void ApplyWindowMenus(TAuthorityLevel level);
    // The interval of the status poll while waiting.
    int PollInterval = 100;

signals:
    void RecentWindowsShown(int count);

private:
    void PollLinkStatus();
    int ReopenRemembered();

    TWindowHost* FHost;
    QList<QPointer<TKVXDebugForm>> FForms;
    QTimer* FPollTimer = nullptr;
    TWindowShortcuts* FShortcuts = nullptr; // a tool window's own keys win while it has the focus
};

struct TComponentCompatibilityList {
    QList<QPointer<QObject>> CompatibleList;
    QList<QPointer<QObject>> InCompatibleList;
};

class TComponentCompatibility {
public:
    QList<TComponentCompatibilityList> List;

    // Appends a record with component in its compatible list.
    void NewList(QObject* component);
    // Adds to the compatible (true) or incompatible (false) list of the last record.
    void AddComponent(QObject* component, bool compatible);
    // For each record whose compatible list holds sender: hides every window and unchecks every
    // check box (or checkable action) of its incompatible list.
    void Check(QObject* sender);
    // The captions of the visible windows that Check would close, separated by ", \r"; empty when
    // none.
    QString PreCheck(QObject* sender) const;
};

struct TAuthority {
    QPointer<QObject> Component;
    TAuthorityLevel Authority = alNormal;
};

class TAuthorityManager {
public:
    // A menu item or control with this property set to true has nothing to open in this build: the
    // level may show it, but it stays disabled.
    static constexpr const char* NoWindowProperty = "kvxNoWindow";

    QList<TAuthority> List;

    void AddComponent(QObject* component, TAuthorityLevel level);
    // True when every entry of component allows level (true for a component without entries).
    bool Allows(QObject* component, TAuthorityLevel level) const;
    // For each entry of component (and then every object it owns, depth first): a control or menu
    // item is visible exactly when level is at least the entry's level, and enabled when it is also
    // available (NoWindowProperty not set).
    void Check(QObject* component, TAuthorityLevel level);
    // Starts at the application object and its top-level windows.
    void Check(TAuthorityLevel level);

private:
    void CheckTree(QObject* o, TAuthorityLevel level, const QMultiHash<QObject*, TAuthorityLevel>& index);
};
