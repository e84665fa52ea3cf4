#pragma once
// One analog value from the module, asked for and handed to a continuation: DTPMAnalogRequest with
// the channel goes out, the first DTMPAnalogRespond of that channel answers it (answers of other
// channels pass by), and a time limit ends a request whose answer was lost. Requests wait their turn
// in order, so two callers never take each other's values. No nested event loop.

#include "com_hub.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class TAnalogMailbox : public QObject {
    Q_OBJECT
public:
    // Called with ok = false and value 0 when the time limit ran out.
    using TDone = std::function<void(bool ok, float value)>;

    explicit TAnalogMailbox(TCOM& hub, QObject* parent = nullptr);
    ~TAnalogMailbox() override;

    // Queues a request; the time limit runs from the moment its request is sent.
    void Request(int channel, int timeoutMs, TDone done);
    // Drops every waiting request without calling its continuation.
    void CancelAll();
    bool Busy() const { return !FQueue.empty(); }
    int Waiting() const { return int(FQueue.size()); }

signals:
    // Every analog answer that arrives, whether somebody waits for it or not.
    void ValueReceived(int channel, float value, int unit);

private:
    struct TRequest {
        int Channel = 0;
        int TimeoutMs = 0;
        TDone Done;
    };
    void SendHead();
    void OnAnswer(const TDebugDatagram& dg);
    void OnTimeout();
    void Finish(bool ok, float value);

    TCOM& FHub;
    std::deque<TRequest> FQueue;
    QTimer FTimer;
    std::shared_ptr<TAnalogMailbox*> FAliveToken; // cleared at destruction, read by the receiver
};
