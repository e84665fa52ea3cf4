/*
 * Implements the window registry with its recent-window memory, plus the compatibility and
 * authority lists. Forms are held as guarded pointers, so Forms() skips destroyed ones, and every
 * name lookup goes over that list case-insensitively. SaveRecentWindows records visible tagged
 * windows in "ActiveWindows" and hides all visible ones; ShowRecentWindows reopens them directly,
 * or under USB supervision after polling the host's link status. TComponentCompatibility hides or
 * unchecks objects listed as incompatible with a sender, and TAuthorityManager walks object trees
 * to set visibility and enabled state by level.
 */
#include "window_manager.h"

#include "ini_file_x.h"
#include "kvx_debug_form.h"
#include "window_host.h"
#include "window_shortcuts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMultiHash>
#include <QTimer>
#include <QWidget>

namespace {
// The ini section of remembered windows: each key is a window name, and each value is read back as
// "1" or "true".
const QString cActiveWindows = QStringLiteral("ActiveWindows");
}

TWindowManager::TWindowManager(TWindowHost* host, QObject* parent)
    : QObject(parent), FHost(host), FShortcuts(new TWindowShortcuts(this)) {}

TWindowManager::~TWindowManager() = default;

// Null forms and forms already registered are ignored.
void TWindowManager::RegisterForm(TKVXDebugForm* form) {
    if (form && !FForms.contains(form)) FForms.append(form);
}

void TWindowManager::UnregisterForm(TKVXDebugForm* form) { FForms.removeAll(form); }

// Guarded pointers turn null when their form is destroyed; those are left out here.
QList<TKVXDebugForm*> TWindowManager::Forms() const {
    QList<TKVXDebugForm*> r;
    for (const auto& f : FForms)
        if (f) r << f;
    return r;
}

TKVXDebugForm* TWindowManager::FindForm(const QString& name) const {
    for (TKVXDebugForm* f : Forms())
        if (f->objectName().compare(name, Qt::CaseInsensitive) == 0) return f;
    return nullptr;
}

void TWindowManager::ShowWindow(const QString& windowName, bool visible) {
    for (TKVXDebugForm* f : Forms()) {
        if (f->objectName().compare(windowName, Qt::CaseInsensitive) != 0) continue;
        // Every form with a matching name is shown or hidden, not only the first one.
        if (visible) f->ShowForm();
        else f->HideForm();
    }
}

void TWindowManager::ApplyWindowMenus(TAuthorityLevel level) {
    for (TKVXDebugForm* f : Forms()) {
        // A hidden window always loses its menu, whatever the level.
        if (f->IsFormVisible() && level >= alExpert) f->AddWindowMenuToMainMenu();
        else f->RemoveWindowMenuFromMainMenu();
    }
}

void TWindowManager::SaveRecentWindows() {
    if (!FHost) return;
    TIniFileX& ini = FHost->Ini();
    ini.Open();
    ini.EraseSection(cActiveWindows);
    for (TKVXDebugForm* f : Forms()) {
        if (!f->IsFormVisible()) continue;
        // Only windows tagged SaveWindowTag are remembered, yet every visible window is hidden.
        if (f->Tag() == TKVXDebugForm::SaveWindowTag) ini.WriteBool(cActiveWindows, f->objectName(), true);
        f->HideForm();
    }
    ini.Close();
}

// Without a host nothing is emitted. Without supervision the windows reopen at once and the signal
// is emitted before returning.
void TWindowManager::ShowRecentWindows() {
    if (!FHost) return;
    if (!FHost->UsbSupervisionOn()) {
        emit RecentWindowsShown(ReopenRemembered());
        return;
    }
    if (!FPollTimer) {
        FPollTimer = new QTimer(this);
        connect(FPollTimer, &QTimer::timeout, this, &TWindowManager::PollLinkStatus);
    }
    // The timer is created once and reused by later calls; the immediate poll emits at once when
    // the status is already final.
    FPollTimer->start(PollInterval);
    PollLinkStatus();
}

void TWindowManager::PollLinkStatus() {
    const QString status = FHost->LinkStatusText();
    // Wait for a status, then for the end of the baud search ("?" in the text).
    if (status.isEmpty() || status.contains(QLatin1Char('?'))) return;
    FPollTimer->stop();
    // A final status without " OK" reopens nothing and reports 0.
    emit RecentWindowsShown(status.contains(QLatin1String(" OK")) ? ReopenRemembered() : 0);
}

int TWindowManager::ReopenRemembered() {
    TIniFileX& ini = FHost->Ini();
    const auto entries = ini.ReadSectionValues(cActiveWindows);
    int n = 0;
    // Entries are walked from last to first; a value that is neither "1" nor "true", or a name
    // with no registered form, is skipped and not counted.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const QString v = entries[i].second.trimmed();
        if (v != QLatin1String("1") && v.compare(QLatin1String("true"), Qt::CaseInsensitive) != 0) continue;
        if (FindForm(entries[i].first)) {
            ShowWindow(entries[i].first, true);
            ++n;
        }
    }
    return n;
}

namespace {
// Forms report their own visibility; other widgets report isVisible, and any other object counts
// as not shown.
bool IsShown(QObject* o) {
    if (auto* f = qobject_cast<TKVXDebugForm*>(o)) return f->IsFormVisible();
    if (auto* w = qobject_cast<QWidget*>(o)) return w->isVisible();
    return false;
}
} // namespace

void TComponentCompatibility::NewList(QObject* component) {
    TComponentCompatibilityList l;
    l.CompatibleList.append(component);
    List.append(l);
}

void TComponentCompatibility::AddComponent(QObject* component, bool compatible) {
    // Without a record started by NewList the component is dropped.
    if (List.isEmpty()) return;
    (compatible ? List.last().CompatibleList : List.last().InCompatibleList).append(component);
}

void TComponentCompatibility::Check(QObject* sender) {
    for (const TComponentCompatibilityList& l : List) {
        if (!l.CompatibleList.contains(sender)) continue;
        for (const QPointer<QObject>& p : l.InCompatibleList) {
            QObject* o = p.data();
            if (!o) continue;
            // The first matching type decides: forms are hidden, buttons and actions unchecked,
            // other top-level widgets hidden; child widgets and destroyed objects are left alone.
            if (auto* f = qobject_cast<TKVXDebugForm*>(o)) f->HideForm();
            else if (auto* b = qobject_cast<QAbstractButton*>(o)) b->setChecked(false);
            else if (auto* a = qobject_cast<QAction*>(o)) a->setChecked(false);
            else if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) w->hide();
        }
    }
}

QString TComponentCompatibility::PreCheck(QObject* sender) const {
    QString r;
    for (const TComponentCompatibilityList& l : List) {
        if (!l.CompatibleList.contains(sender)) continue;
        for (const QPointer<QObject>& p : l.InCompatibleList) {
            auto* w = qobject_cast<QWidget*>(p.data());
            // Only shown forms or top-level windows count; buttons and actions are never listed.
            if (!w || (!qobject_cast<TKVXDebugForm*>(w) && !w->isWindow()) || !IsShown(w)) continue;
            r += w->windowTitle() + QStringLiteral(", \r");
        }
    }
    // Removes the separator after the last caption: "A, \rB, \r" becomes "A, \rB"; qMin guards the
    // empty text.
    r.chop(qMin<qsizetype>(3, r.size()));
    return r;
}

void TAuthorityManager::AddComponent(QObject* component, TAuthorityLevel level) {
    List.append(TAuthority{component, level});
}

bool TAuthorityManager::Allows(QObject* component, TAuthorityLevel level) const {
    // Any one entry above level denies, even when another entry for the same component allows it.
    for (const TAuthority& a : List)
        if (a.Component == component && level < a.Authority) return false;
    return true;
}

void TAuthorityManager::Check(QObject* component, TAuthorityLevel level) {
    if (!component) return;
    // The index is built once per call, from live entries only; a multi-hash keeps several levels
    // for one component.
    QMultiHash<QObject*, TAuthorityLevel> index;
    for (const TAuthority& a : List)
        if (a.Component) index.insert(a.Component.data(), a.Authority);
    CheckTree(component, level, index);
}

void TAuthorityManager::CheckTree(QObject* o, TAuthorityLevel level, const QMultiHash<QObject*, TAuthorityLevel>& index) {
    const QString name = o->objectName();
    // These two names get their tag values on every walk, whatever the level.
    if (name == QLatin1String("SplRight1")) o->setProperty("tag", 1);
    else if (name == QLatin1String("LogWindow")) o->setProperty("tag", 2);
    for (auto it = index.constFind(o); it != index.constEnd() && it.key() == o; ++it) {
        // With several entries for one object each one sets the state in turn, so the last one
        // visited decides.
        const bool allowed = level >= it.value();
        // Visibility follows the level alone; the property only disables.
        const bool available = !o->property(NoWindowProperty).toBool();
        if (auto* w = qobject_cast<QWidget*>(o)) {
            w->setEnabled(allowed && available);
            w->setVisible(allowed);
        } else if (auto* a = qobject_cast<QAction*>(o)) {
            a->setEnabled(allowed && available);
            a->setVisible(allowed);
        }
    }
    // The child list is taken once before recursing.
    const QObjectList children = o->children();
    for (QObject* c : children) CheckTree(c, level, index);
}

void TAuthorityManager::Check(TAuthorityLevel level) {
    // Top-level widgets are not children of the application object, so both starting points are
    // walked.
    if (QCoreApplication* app = QCoreApplication::instance()) Check(app, level);
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops) Check(w, level);
}
