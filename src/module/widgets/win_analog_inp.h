#pragma once
// TWinAnalogInp, "Analog Inputs": ten rows of analog channels with their values, the oscillogram while
// the timer runs, the log to "KvxAnalog.csv". The logic lives in TAnalogInputsEngine; the window
// shows it and forwards the user's clicks.

#include "analog_inputs.h"
#include "kvx_debug_form.h"

#include <QTimer>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TOscilloscopeView;
class TumFloatEdit;

class TWinAnalogInp : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "WinAnalogInp";
    static constexpr const char* cCaption = "Analog Inputs";

    TWinAnalogInp(TWindowHost* host, TAnalogInputsEngine& engine, QWidget* parent = nullptr);

    TAnalogInputsEngine& Engine() { return FEngine; }
    // Rebuilds the rows' lists for the engine's module type, each selecting its row's channel.
    void FillLists();

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The rows go to the section "AnalogInputs" when the window is destroyed.
    void SaveExtraToIni(TIniFileX& ini, const QString& section) override;

private:
    void RowClicked(int row);
    void ShowRows();
    void TimerClicked();

    TAnalogInputsEngine& FEngine;
    std::array<QCheckBox*, DisplayChannelCount> CBActive{};
    std::array<QComboBox*, DisplayChannelCount> CBChannel{};
    std::array<QLabel*, DisplayChannelCount> LColor{};
    std::array<QLabel*, DisplayChannelCount> LValue{};
    QCheckBox* CBAnalog;
    QCheckBox* CBTimer;
    QCheckBox* CBLogToFile;
    TumFloatEdit* VCycleTime;
    QPushButton* BtnRequest;
    QPushButton* BtnClose;
    QPushButton* BtnHelp;
    QLabel* LLogNotice;
    TOscilloscopeView* FView;
    bool FFilling = false;
    QTimer FRowsThrottle;
};
