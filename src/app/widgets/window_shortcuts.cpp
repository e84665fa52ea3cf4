#include "window_shortcuts.h"

#include "kvx_debug_form.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcutEvent>

namespace {
bool IsModifierKey(int key) {
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_unknown || key == 0;
}

QKeySequence SequenceOf(const QKeyEvent* k) {
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(mods, Qt::Key(k->key())));
}
} // namespace

TWindowShortcuts::TWindowShortcuts(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TWindowShortcuts::~TWindowShortcuts() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

TKVXDebugForm* TWindowShortcuts::FormOf(QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (auto* f = qobject_cast<TKVXDebugForm*>(w)) return f;
        if (w->isWindow()) return nullptr; // a dialog or popup of its own
    }
    return nullptr;
}

QAction* TWindowShortcuts::OwnAction(TKVXDebugForm* form, const QKeyEvent* key) {
    if (!form || !key || IsModifierKey(key->key())) return nullptr;
    const QKeySequence seq = SequenceOf(key);
    QList<QAction*> candidates = form->OwnMenuActions();
    candidates += form->actions();
    for (QAction* a : candidates) {
        if (a->menu() || !a->isVisible()) continue;
        for (const QKeySequence& s : a->shortcuts())
            if (s.matches(seq) == QKeySequence::ExactMatch) return a;
    }
    return nullptr;
}

QAction* TWindowShortcuts::MainMenuAction(QWidget* focus, const QKeyEvent* key) {
    // Only Alt keys meet the menu titles' mnemonics; other keys stay with the focus widget and the map.
    if (!focus || !key || IsModifierKey(key->key()) || !(key->modifiers() & Qt::AltModifier)) return nullptr;
    QMainWindow* main = qobject_cast<QMainWindow*>(focus->window());
    QMenuBar* bar = main ? main->menuBar() : nullptr;
    if (!bar) return nullptr;
    const QKeySequence seq = SequenceOf(key);
    QList<QAction*> items;
    QList<QAction*> pending;
    for (QAction* top : bar->actions())
        if (top->menu() && !top->objectName().startsWith(QLatin1String("MISub_")) && top->isVisible()) pending << top;
    while (!pending.isEmpty()) {
        QAction* a = pending.takeFirst();
        if (QMenu* m = a->menu()) {
            for (QAction* c : m->actions()) pending << c;
            continue;
        }
        if (a->isVisible() && a->isEnabled() && a->shortcutContext() == Qt::WindowShortcut) items << a;
    }
    for (QAction* a : items)
        for (const QKeySequence& s : a->shortcuts())
            if (s.matches(seq) == QKeySequence::ExactMatch) return a;
    return nullptr;
}

bool TWindowShortcuts::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w != QApplication::focusWidget()) return false; // only the first receiver, not the parents
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        FPending = nullptr;
        QAction* own = OwnAction(FormOf(w), key);
        if (!own) own = MainMenuAction(w, key);
        if (!own) return false;
        // Accepting the override keeps the key away from the shortcut map; it comes back as a key
        // press to the focus widget, where it is taken below before the widget can use it.
        FPending = own;
        key->accept();
        return true;
    }
    QPointer<QAction> pending = FPending;
    FPending = nullptr;
    if (!pending || key->isAutoRepeat()) return false;
    const QKeySequence seq = SequenceOf(key);
    QKeySequence matched;
    for (const QKeySequence& s : pending->shortcuts())
        if (s.matches(seq) == QKeySequence::ExactMatch) matched = s;
    if (matched.isEmpty()) return false;
    if (pending->isEnabled()) {
        // Delivered the way the shortcut map delivers it, so the action behaves exactly as for a
        // key of its own (check marks toggle, triggered is emitted).
        QShortcutEvent se(matched, 0, false);
        QCoreApplication::sendEvent(pending.data(), &se);
    }
    key->accept();
    return true;
}
