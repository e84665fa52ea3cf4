/*
 * Polls the selected calibration channel's analog value once a second while the window is shown,
 * and turns the module's replies into the displayed value, unit and running mean. The module type,
 * the selection, the value flag and the last readings are reset together whenever the type or the
 * selected channel changes, so no reading outlives its channel. Replies arrive through a receiver
 * registered with the hub, which holds a shared slot that the destructor clears. Calibration
 * points are sent as single datagrams, and the preparation runs from a queue drained by a
 * single-shot timer.
 */
#include "calibrate_engine.h"

#include "analog_values.h"
#include "datagram_records.h"
#include "datagram_types.h"
#include "kvx_texts.h"
#include "module_state.h"

#include <QLocale>
#include <cmath>

TCalibrateEngine::TCalibrateEngine(TCOM& hub, const TModuleStateKeeper& state, const TKVXTexts& texts, QObject* parent)
    : QObject(parent), FHub(hub), FState(state), FTexts(texts) {
    FRequestTimer.setInterval(1000);
    // Each tick checks the module type before requesting, so a type change rebuilds the list and
    // the request already goes to the new selection.
    connect(&FRequestTimer, &QTimer::timeout, this, [this] {
        CheckHardwareType();
        RequestValue();
    });
    FPrepTimer.setSingleShot(true);
    connect(&FPrepTimer, &QTimer::timeout, this, &TCalibrateEngine::PrepStep);
    // The registry keeps its receivers; this one is silent once the engine is gone.
    auto alive = std::make_shared<TCalibrateEngine*>(this);
    FAlive = alive;
    FHub.RegisterReceiver(DTMPAnalogRespond, [alive](const TDebugDatagram& dg) {
        if (*alive) (*alive)->RecvAnalogValues(dg);
    });
}

TCalibrateEngine::~TCalibrateEngine() {
    // The hub's receiver lambda shares this slot, so after it is cleared any later reply is
    // dropped instead of reaching a destroyed engine.
    if (FAlive) *FAlive = nullptr;
}

void TCalibrateEngine::SetShown(bool shown) {
    FShown = shown;
    if (!shown) {
        FRequestTimer.stop();
        return;
    }
    // 255 matches none of the types 0..3, so CheckHardwareType always sees a change and rebuilds
    // the list.
    FActHwType = 255; // rebuilt with its first entry selected
    CheckHardwareType();
    RequestValue();
    FRequestTimer.start();
}

// Only types 0..3 have a list; with 255 the count is 0, so every index is out of range and
// SelectedChannel is -1.
int TCalibrateEngine::ChannelCount() const { return FActHwType <= 3 ? FTexts.CalInputs(FActHwType).Count() : 0; }

QString TCalibrateEngine::ChannelText(int index) const {
    return index >= 0 && index < ChannelCount() ? FTexts.CalInputs(FActHwType).Text(index) : QString();
}

int TCalibrateEngine::ChannelAt(int index) const {
    return index >= 0 && index < ChannelCount() ? FTexts.CalInputs(FActHwType).Value(index) : -1;
}

int TCalibrateEngine::SelectedChannel() const { return ChannelAt(FSelected); }

void TCalibrateEngine::Select(int index) {
    const int before = SelectedChannel();
    FSelected = index >= 0 && index < ChannelCount() ? index : -1;
    // Compares channel numbers, not indices, so choosing another entry for the same channel keeps
    // the readings.
    if (SelectedChannel() != before) {
        FHaveValue = false;
        FLastReadings.clear();
        emit ActualChanged();
    }
}

bool TCalibrateEngine::CheckHardwareType() {
    const int type = FState.HardwareType();
    // A type above 3 keeps the previous list and selection untouched.
    if (type == FActHwType || type > 3) return false;
    FActHwType = type;
    FSelected = ChannelCount() > 0 ? 0 : -1;
    FHaveValue = false;
    FLastReadings.clear();
    emit ChannelsChanged();
    emit ActualChanged();
    return true;
}

int TCalibrateEngine::RequestChannel() const {
    const int ch = SelectedChannel();
    // For channel 46 the request goes to the channel of the list's first entry.
    return ch == 46 ? ChannelAt(0) : ch;
}

void TCalibrateEngine::RequestValue() {
    const int ch = RequestChannel();
    // Also covers the -1 of no selection.
    if (ch < 0 || ch >= ADChannelCount) return;
    FHub.SendDebugDatagram(MakeDatagram(DTPMAnalogRequest, {uint8_t(ch)}));
}

void TCalibrateEngine::RecvAnalogValues(const TDebugDatagram& dg) {
    if (dg.Size < TRecvFloatDatagram::DataSize) return;
    const TRecvFloatDatagram r = TRecvFloatDatagram::Read(dg);
    // Replies for any other channel, such as late ones from before a selection change, are
    // ignored.
    if (r.Channel >= ADChannelCount || int(r.Channel) != SelectedChannel()) return;
    FValue = CheckSingle(r.Value);
    FUnit = EffectiveUnit(r.Channel, r.VUnit);
    FHaveValue = true;
    FLastReadings.push_back(FValue);
    while (FLastReadings.size() > 3) FLastReadings.pop_front();
    emit ActualChanged();
}

QString TCalibrateEngine::ActualText() const {
    if (!FHaveValue || SelectedChannel() < 0) return QStringLiteral("--");
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(double(FValue), 'f', 2) + u' ' + UnitString(FUnit);
}

QString TCalibrateEngine::UnitText() const {
    const int ch = SelectedChannel();
    if (ch < 0) return {};
    // Before the first reply, the channel's default unit is shown.
    return UnitString(FHaveValue ? FUnit : DefaultChannelUnit(ch));
}

bool TCalibrateEngine::MeanReading(float* value) const {
    if (FLastReadings.empty()) return false;
    double sum = 0;
    for (float v : FLastReadings) sum += v;
    // Summed in double, for example 1, 2 and 4 give 7 / 3, about 2.333.
    if (value) *value = float(sum / double(FLastReadings.size()));
    return true;
}

QString TCalibrateEngine::ConfirmText(int point, float reference) const {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString unit = UnitText();
    float mean = 0;
    const QString reading = MeanReading(&mean) ? l.toString(double(mean), 'g', 4) + u' ' + unit : QStringLiteral("--");
    // The point is shown 1-based, and the three-string arg fills %4, %5 and %6 in one call.
    return tr("Calibrate channel %1 (%2), point %3, to %4 %5?\nThe current reading is %6.")
        .arg(SelectedChannel())
        .arg(ChannelText(FSelected))
        .arg(point + 1)
        .arg(l.toString(double(reference), 'g', 4), unit, reading);
}

void TCalibrateEngine::Calibrate(int point, float reference) {
    const int ch = SelectedChannel();
    // Nothing is sent without a selection or for a point other than 0 and 1.
    if (ch < 0 || point < 0 || point > 1) return;
    TCalibrationDatagram c;
    c.Channel = uint8_t(ch);
    c.CPoint = uint8_t(point);
    c.Value = reference;
    TDebugDatagram dg;
    c.Write(dg);
    FHub.SendDebugDatagram(dg);
}

void TCalibrateEngine::RunPreparation() {
    // A second start is ignored while steps are still queued.
    if (PreparationRunning()) return;
    const QList<TTimedDatagram> steps = CalibrationPrepSequence(SelectedChannel(), FState.Aux12VChecked());
    FPrep.assign(steps.cbegin(), steps.cend());
    PrepStep();
}

// Sends every step that is due now, then waits for the next step's delay.
void TCalibrateEngine::PrepStep() {
    // The front step is sent at once whatever its delay, because its wait has already passed
    // through the timer; later zero-delay steps follow in the same call. With
    // CalibrationPrepSequence, the first five datagrams go at once, then two 100 ms waits.
    bool first = true;
    while (!FPrep.empty()) {
        if (!first && FPrep.front().DelayMs > 0) {
            FPrepTimer.start(FPrep.front().DelayMs);
            return;
        }
        first = false;
        FHub.SendDebugDatagram(FPrep.front().Datagram);
        FPrep.pop_front();
    }
    emit PreparationFinished();
}
