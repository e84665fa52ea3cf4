#pragma once
// TWinHardwareTest, "Hardware Test": the pages of the module's built-in tests with their lamps,
// entries, radio groups, switch boxes and buttons. The logic lives in THardwareTestEngine; the window
// shows its lamps and forwards the clicks. The lamps are drawn in code.

#include "hardware_test.h"
#include "kvx_debug_form.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TMessageBox;
class TumNumberEdit;

// A round lamp with its caption; a click on a clickable lamp reports it.
class THwLampWidget : public QWidget {
    Q_OBJECT
public:
    THwLampWidget(THwLamp lamp, QWidget* parent = nullptr);
    THwLamp Lamp() const { return FLamp; }
    void SetLook(const THwLampLook& look);
    THwLampLook Look() const { return FLook; }
    QSize sizeHint() const override;

signals:
    void Clicked(THwLamp lamp);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    THwLamp FLamp;
    THwLampLook FLook;
};

class TWinHardwareTest : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "WinHardwareTest";
    static constexpr const char* cCaption = "Hardware Test";

    TWinHardwareTest(TWindowHost* host, THardwareTestEngine& engine, QWidget* parent = nullptr);

    THardwareTestEngine& Engine() { return FEngine; }
    // Registers the answers' receiver (the main window calls it at its first showing).
    void Start();
    THwLampWidget* LampWidget(THwLamp lamp) const { return FLamps[size_t(lamp)]; }
    QTabWidget* Pages() const { return FPages; }
    TMessageBox* FullStopBox() const { return FBox; }

    // "LockAnalogValues": the application docks the analog inputs window to the given frame's right
    // edge (show true) or hides it (show false).
    std::function<void(QWidget* frame, bool show)> DockAnalogWindow;

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* MemoryPage();
    QWidget* OutputsPage();
    QWidget* InputsPage();
    QWidget* ResetPage();
    QWidget* ErtPage();
    QWidget* Layer1Page();
    QWidget* ShortPage();
    QWidget* LimitPage();
    QWidget* SwitchesPage();
    QWidget* LampRow(QWidget* parent, std::initializer_list<THwLamp> lamps);
    QPushButton* Button(QWidget* parent, const QString& name, const QString& caption, void (THardwareTestEngine::*op)());
    QPushButton* SetSwitchesButton(QWidget* parent, const QString& name);
    void ShowState();
    void AskFullStop();
    void Dock();
    uint8_t KvxByte() const;
    uint8_t ErtByte() const;

    THardwareTestEngine& FEngine;
    QTabWidget* FPages;
    std::array<THwLampWidget*, hlLampCount> FLamps{};
    TumNumberEdit* VShortThreshold = nullptr;
    TumNumberEdit* VLimitThreshold = nullptr;
    TumNumberEdit* VBypass = nullptr;
    QLineEdit* VShortAnswer = nullptr;
    QLineEdit* VLimitAnswer = nullptr;
    QRadioButton* RBHighLevel = nullptr;
    QRadioButton* RBLowLevel = nullptr;
    QRadioButton* RBHighVoltage = nullptr;
    QRadioButton* RBMediumVoltage = nullptr;
    QRadioButton* RBLowVoltage = nullptr;
    std::array<QCheckBox*, 8> CBKvx{};
    std::array<QCheckBox*, 4> CBErt{};
    QCheckBox* CBLockAnalog = nullptr;
    QPointer<TMessageBox> FBox;
};
