#pragma once
// TWinPortTest, "KVX Module Port Test": the controller's pins as a chip drawing from a port
// description file, read from the module one pin after the other; while the module is stopped a
// click on a pin's level or direction control switches it. The logic lives in TPortTestEngine.

#include "kvx_debug_form.h"
#include "port_test.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class TFileDialogState;
class TMessageBox;

// The chip drawing: title, body, pins per side with their names and controls, drawn in code.
class TPortChipView : public QWidget {
    Q_OBJECT
public:
    TPortChipView(TPortTestEngine& engine, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DrawPin(QPainter& p, const TIoPort& pin);
    TPortTestEngine& FEngine;
};

class TWinPortTest : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "WinPortTest";
    static constexpr const char* cCaption = "KVX Module Port Test";
    static constexpr int cStartDelay = 500;
    static constexpr const char* cDefaultFile = "PortConfigKvxL.msg";

    TWinPortTest(TWindowHost* host, TPortTestEngine& engine, QWidget* parent = nullptr);

    TPortTestEngine& Engine() { return FEngine; }
    // Registers the receivers and the communication start handler (the main window's first showing).
    void Start();
    // The description file the next pin set is built from (default: the shipped one).
    QString DescriptionFile() const;
    void SetDescriptionFile(const QString& path);
    TPortChipView* ChipView() const { return FView; }
    TMessageBox* ProblemBox() const { return FProblemBox; }
    QLabel* ModeLabel() const { return LMode; }
    // The start timer's delay (tests shorten it).
    void SetStartDelay(int ms) { FStartTimer.setInterval(ms); }

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;

private:
    void StartTimerElapsed();
    void LoadDescriptionClicked();
    void ShowMode();
    void ShowProblems();

    TPortTestEngine& FEngine;
    TPortChipView* FView;
    QLabel* LMode;
    QPushButton* BtnHwAccess;
    QPushButton* BtnNormal;
    QPushButton* BtnUpdate;
    QPushButton* BtnLoad;
    QPushButton* BtnHelp;
    TFileDialogState* FFileDialog;
    QTimer FStartTimer;
    QPointer<TMessageBox> FProblemBox;
};
