#include "analog_mailbox.h"

#include "datagram_records.h"
#include "datagram_types.h"

TAnalogMailbox::TAnalogMailbox(TCOM& hub, QObject* parent) : QObject(parent), FHub(hub) {
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TAnalogMailbox::OnTimeout);
    // The registry has no way to give one receiver back; this one stays silent after destruction.
    auto alive = std::make_shared<TAnalogMailbox*>(this);
    FAliveToken = alive;
    FHub.RegisterReceiver(DTMPAnalogRespond, [alive](const TDebugDatagram& dg) {
        if (*alive) (*alive)->OnAnswer(dg);
    });
}

TAnalogMailbox::~TAnalogMailbox() {
    if (FAliveToken) *FAliveToken = nullptr;
}

void TAnalogMailbox::Request(int channel, int timeoutMs, TDone done) {
    FQueue.push_back({channel, timeoutMs, std::move(done)});
    if (FQueue.size() == 1) SendHead();
}

void TAnalogMailbox::CancelAll() {
    FQueue.clear();
    FTimer.stop();
}

void TAnalogMailbox::SendHead() {
    if (FQueue.empty()) return;
    const TRequest& r = FQueue.front();
    FTimer.start(qMax(1, r.TimeoutMs));
    FHub.SendDebugDatagram(MakeDatagram(DTPMAnalogRequest, {uint8_t(r.Channel)}));
}

void TAnalogMailbox::OnAnswer(const TDebugDatagram& dg) {
    if (dg.Size < TRecvFloatDatagram::DataSize) return; // a short answer carries no value
    const TRecvFloatDatagram v = TRecvFloatDatagram::Read(dg);
    emit ValueReceived(v.Channel, v.Value, v.VUnit);
    if (!FQueue.empty() && FQueue.front().Channel == v.Channel) Finish(true, v.Value);
}

void TAnalogMailbox::OnTimeout() {
    if (!FQueue.empty()) Finish(false, 0.0f);
}

// The continuation runs after its request left the queue, so it may ask again at once.
void TAnalogMailbox::Finish(bool ok, float value) {
    FTimer.stop();
    TDone done = std::move(FQueue.front().Done);
    FQueue.pop_front();
    SendHead();
    if (done) done(ok, value);
}
