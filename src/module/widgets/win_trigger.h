#pragma once
// TTriggerWin, "Set KVX Module Traffic Trigger": the conditions under which the module's bus traffic
// recorder triggers, and a lamp when it has fired. The controls' state and rules live in
// TTriggerControls, the datagrams in TTriggerEngine.

#include "kvx_debug_form.h"
#include "trigger_engine.h"

#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class TumNumberEdit;

class TTriggerWin : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "TriggerWin";
    static constexpr const char* cCaption = "Set KVX Module Traffic Trigger";
    static constexpr int cHelpContext = 1303;
    static constexpr int cLampMs = 300;

    TTriggerWin(TWindowHost* host, TCOM& hub, QWidget* parent = nullptr);
    ~TTriggerWin() override;

    TTriggerEngine& Engine() { return FEngine; }
    // The main menu item that is checked while the window is shown.
    void SetMenuItem(QAction* item);
    bool LampOn() const { return FLampOn; }
    // Plays a named system sound ("SYSTEMASTERISK"); set by the application.
    std::function<void(const QString&)> PlaySystemSound;

    void SetTriggerClick();

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void SaveExtraToIni(TIniFileX& ini, const QString& section) override;

private:
    void BoxClicked(TTriggerBox box);
    void ToControls();
    void FromFields();
    void ShowRules();
    void Triggered();

    TTriggerEngine FEngine;
    QPointer<QAction> FMenuItem;
    std::array<QCheckBox*, tbCount> FBoxes{};
    std::array<TumNumberEdit*, tfCount> FFields{};
    QLabel* LedTriggered;
    QTimer FLampTimer;
    bool FLampOn = false;
    bool FUpdating = false;
};
