#pragma once
// The splash window shown while the windows are created: black, with a status line at the bottom
// right and the version line.

#include <QWidget>

class QLabel;

class TSplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit TSplashWindow(const QString& version, QWidget* parent = nullptr);
    void SetStatus(const QString& text);
    QString Status() const;

private:
    QLabel* FStatus;
};
