/*
 * Start registers both receivers once, with a QPointer guard so that datagrams arriving after the
 * engine is gone are ignored. StatusTaken is emitted only when TakeStatus accepts the status.
 * SetTrigger sends the datagram the controls currently describe.
 */
#include "trigger_engine.h"

#include "com_hub.h"

#include <QPointer>

TTriggerEngine::TTriggerEngine(TCOM& hub, QObject* parent) : QObject(parent), FHub(hub) {}

void TTriggerEngine::Start() {
    if (FStarted) return;
    FStarted = true;
    const QPointer<TTriggerEngine> self(this);
    FHub.RegisterReceiver(DTMPTriggerStatus, [self](const TDebugDatagram& dg) {
        if (self && self->FControls.TakeStatus(TTriggerDatagram::Read(dg), dg.Size)) emit self->StatusTaken();
    });
    FHub.RegisterReceiver(DTMPTriggered, [self](const TDebugDatagram&) {
        if (self) emit self->Triggered();
    });
}

bool TTriggerEngine::RequestStatus() { return SendDebugCommand(FHub, DTPMTriggerStatusRequest); }

bool TTriggerEngine::SetTrigger() {
    TDebugDatagram dg;
    FControls.Datagram().Write(dg);
    return FHub.SendDebugDatagram(dg);
}
