#pragma once
// The message boxes a test of the real main window meets: the open ones, closing them, finding one.
#include <QApplication>
#include <QMessageBox>

namespace kvxtest {

inline QList<QMessageBox*> OpenBoxes() {
    QList<QMessageBox*> r;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) r << b;
    return r;
}

inline void CloseBoxes() {
    for (QMessageBox* b : OpenBoxes()) b->done(0);
    QCoreApplication::processEvents();
}

inline QMessageBox* BoxWithTitle(const QString& title) {
    for (QMessageBox* b : OpenBoxes())
        if (b->windowTitle() == title) return b;
    return nullptr;
}

} // namespace kvxtest
