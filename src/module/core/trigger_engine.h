#pragma once
// The trigger service: asks the module for its bus traffic trigger, fills the controls from the
// status, sends the trigger the controls describe, and reports when the module says it fired.

#include "trigger_controls.h"

#include <QObject>

class TCOM;

class TTriggerEngine : public QObject {
    Q_OBJECT
public:
    explicit TTriggerEngine(TCOM& hub, QObject* parent = nullptr);

    // Registers the receivers of DTMPTriggerStatus and DTMPTriggered (once).
    void Start();
    TTriggerControls& Controls() { return FControls; }
    const TTriggerControls& Controls() const { return FControls; }

    bool RequestStatus();
    // Sends DTPMTriggerSet as the controls say.
    bool SetTrigger();

signals:
    // The controls took a status.
    void StatusTaken();
    void Triggered();

private:
    TCOM& FHub;
    TTriggerControls FControls;
    bool FStarted = false;
};
