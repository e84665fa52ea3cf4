#pragma once
// TCalibrateWin, "Calibration of Analog Inputs": the module type, the calibration channel and its
// actual value, two calibration points and the preparation "FETs, Bypass, ...". A point is sent only
// after the user confirmed it (channel, point, reference, current reading); the logic lives in
// TCalibrateEngine.

#include "calibrate_engine.h"
#include "kvx_debug_form.h"
#include "message_box.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;
class TumFloatEdit;

class TCalibrateWin : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "CalibrateWin";
    static constexpr const char* cCaption = "Calibration of Analog Inputs";

    TCalibrateWin(TWindowHost* host, TCalibrateEngine& engine, QWidget* parent = nullptr);

    TCalibrateEngine& Engine() { return FEngine; }
    // "Calibrate" of point 0 or 1: asks first; Yes sends the point.
    void CalibrateClick(int point);
    TMessageBox* LastBox() const { return FBox; }

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillList();
    void ShowActual();

    TCalibrateEngine& FEngine;
    QPointer<TMessageBox> FBox;
    QLabel* LHwType;
    QComboBox* CBChannel;
    QLabel* LActualValue;
    TumFloatEdit* VPoint1;
    TumFloatEdit* VPoint2;
    QLabel* LUnit1;
    QLabel* LUnit2;
    QPushButton* BtnCalibrate1;
    QPushButton* BtnCalibrate2;
    QPushButton* BtnFets;
    QPushButton* BtnClose;
    QPushButton* BtnHelp;
};
