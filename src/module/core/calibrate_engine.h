#pragma once
// The engine behind the calibration window: the calibration channels of the connected module type,
// the selected channel's actual value (asked for every second while the window is shown), the
// calibration points with a confirmation first, and the "FETs, Bypass, ..." preparation sent step by
// step on a timer.

#include "calibration_prep.h"
#include "com_hub.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <memory>

class TModuleStateKeeper;
class TKVXTexts;

class TCalibrateEngine : public QObject {
    Q_OBJECT
public:
    TCalibrateEngine(TCOM& hub, const TModuleStateKeeper& state, const TKVXTexts& texts, QObject* parent = nullptr);
    ~TCalibrateEngine() override;

    // Shown: the module type is refreshed (list rebuilt, first entry selected), the selected channel
    // requested and the 1 s request timer started. Hidden: the timer stops.
    void SetShown(bool shown);
    bool Shown() const { return FShown; }

    // The list: (channel, text) of the module type's calibration channels.
    int ActHwType() const { return FActHwType; }
    int ChannelCount() const;
    QString ChannelText(int index) const;
    int ChannelAt(int index) const;
    int SelectedIndex() const { return FSelected; }
    int SelectedChannel() const;
    void Select(int index);
    // Refreshes the module type; true when the list was rebuilt (types above 3 change nothing).
    bool CheckHardwareType();

    // The request of one timer tick: the selected channel, but the first entry's for channel 46.
    int RequestChannel() const;
    void RequestValue();

    // "--" without a valid selection or value, else the value with 2 decimals and the unit.
    QString ActualText() const;
    QString UnitText() const;
    // The mean of the last (up to) three readings of the selected channel; false when there are none.
    bool MeanReading(float* value) const;

    // Confirmation text of a calibration point (channel, point, reference, reading to 4 significant
    // digits); the point is sent only by Calibrate.
    QString ConfirmText(int point, float reference) const;
    // Sends DTPMAnCalibrateCommand (channel selected, point 0 or 1, the reference).
    void Calibrate(int point, float reference);

    // "FETs, Bypass, ...": the preparation for the selected channel in the current AUX mode.
    void RunPreparation();
    bool PreparationRunning() const { return !FPrep.empty(); }

signals:
    void ChannelsChanged();
    void ActualChanged();
    void PreparationFinished();

private:
    void RecvAnalogValues(const TDebugDatagram& dg);
    void PrepStep();

    TCOM& FHub;
    const TModuleStateKeeper& FState;
    const TKVXTexts& FTexts;
    bool FShown = false;
    int FActHwType = 255;
    int FSelected = -1;
    bool FHaveValue = false;
    float FValue = 0.0f;
    int FUnit = 0;
    std::deque<float> FLastReadings;
    QTimer FRequestTimer;
    QTimer FPrepTimer;
    std::deque<TTimedDatagram> FPrep;
    std::shared_ptr<TCalibrateEngine*> FAlive;
};
