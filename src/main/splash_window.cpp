/*
 * Builds a frameless black splash screen with a doubled bold title, a right-aligned version line
 * prefixed with "V" and a status line at the bottom right. SetStatus replaces the status text and
 * then runs pending events, so the new text can paint while the caller still holds the event loop.
 * Status reads the current text back.
 */
#include "splash_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

TSplashWindow::TSplashWindow(const QString& version, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("SplashWindow"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    auto* title = new QLabel(QStringLiteral("KVX Test Tool"), this);
    QFont f = title->font();
    f.setPointSize(f.pointSize() * 2);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    auto* ver = new QLabel(QStringLiteral("V") + version, this);
    ver->setAlignment(Qt::AlignRight);
    FStatus = new QLabel(QStringLiteral("Starting..."), this);
    FStatus->setObjectName(QStringLiteral("SplashStatus"));
    FStatus->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    auto* l = new QVBoxLayout(this);
    l->addStretch();
    l->addWidget(title);
    l->addStretch();
    l->addWidget(ver);
    l->addWidget(FStatus);
    resize(420, 260);
}

void TSplashWindow::SetStatus(const QString& text) {
    FStatus->setText(text);
    // Without this the label would only repaint once control returns to the event loop; user input
    // is excluded so no clicks or keys are handled in the middle of a status step.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString TSplashWindow::Status() const { return FStatus->text(); }
