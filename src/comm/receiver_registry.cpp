#include "receiver_registry.h"

#include "datagram_types.h"

bool TReceiverRegistry::RegisterReceiver(int DType, TTCChannel Channel, TTransceiveEvent Transceiver) {
    if (DType == DTMPData) {
        FRxHook = std::move(Transceiver);
        return false;
    }
    if (DType == DTPMData) {
        FTxHook = std::move(Transceiver);
        return false;
    }
    if (!Transceiver) return false;
    for (int i = 0; i < MaxTransceivers; ++i) {
        TTransceiver& e = FEntries[size_t(i)];
        if (e.Event) continue;
        e.Channel = Channel;
        e.DType = DType;
        e.Event = std::move(Transceiver);
        if (FNrTransceivers < i + 1) FNrTransceivers = i + 1;
        return true;
    }
    return false;
}

void TReceiverRegistry::UnRegisterAllReceivers() {
    for (auto& e : FEntries) e = TTransceiver();
    FRxHook = nullptr;
    FTxHook = nullptr;
}

bool TReceiverRegistry::RegisterCommStartEvent(TOnCommStart proc) {
    if (!proc.Proc) return false;
    for (auto& e : FCommStarts) {
        if (e.Proc) continue;
        e = std::move(proc);
        return true;
    }
    return false;
}

bool TReceiverRegistry::UnRegisterCommStartEvent(const void* code) {
    for (auto& e : FCommStarts) {
        if (e.Proc && e.Code == code) {
            e = TOnCommStart();
            return true;
        }
    }
    return false;
}

void TReceiverRegistry::DoDataTransceiveEvents(const TDebugDatagram& datagram, TTCChannel source) const {
    // NrTransceivers is read on every step: a receiver may register another one while it runs.
    for (int i = 0; i < FNrTransceivers; ++i) {
        const TTransceiver& e = FEntries[size_t(i)];
        if (!e.Event || e.Channel == source) continue;
        if (e.DType != datagram.DType && e.DType >= 0) continue;
        // Copy the handler: a receiver may unregister (and so destroy) its own entry while running.
        const TTransceiveEvent handler = e.Event;
        try {
            handler(datagram);
        } catch (...) {
            // A failing receiver must not keep the others from their datagram.
        }
    }
}

void TReceiverRegistry::CallCommStarts() const {
    for (const auto& e : FCommStarts) {
        if (!e.Proc) continue;
        const auto proc = e.Proc;
        try {
            proc();
        } catch (...) {
        }
    }
}
