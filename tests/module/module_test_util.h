#pragma once
// Small fixtures of the module engine tests: what the hub sends, and answers fed in as if they came
// from the module.

#include "com_hub.h"
#include "frame.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace kvxtest {

// Every datagram the hub frames, with its data bytes.
struct TSentLog {
    QList<QPair<int, QByteArray>> Sent;
    void Attach(TCOM& hub) {
        hub.SetApplicationStarted(true);
        hub.RegisterReceiver(DTPMData, [this](const TDebugDatagram& d) {
            // The hook gets the frame: its Size is the frame length.
            const int n = qMax(0, int(d.Size) - SerialFrameOverhead);
            Sent.append({d.DType, QByteArray(reinterpret_cast<const char*>(d.Data), n)});
        });
    }
    QList<int> Types() const {
        QList<int> t;
        for (const auto& s : Sent) t << s.first;
        return t;
    }
    int Count(int dtype) const { return int(Types().count(dtype)); }
    QByteArray Last(int dtype) const {
        for (qsizetype i = Sent.size() - 1; i >= 0; --i)
            if (Sent[i].first == dtype) return Sent[i].second;
        return {};
    }
};

// Hands a datagram (Size = data count) to the hub's receivers as if the module had sent it.
inline void Feed(TCOM& hub, TDebugDatagram dg) {
    dg.Size = uint16_t(dg.Size + SerialFrameOverhead);
    hub.DoTransceiveEvents(dg, tcKVXModule);
}

} // namespace kvxtest
