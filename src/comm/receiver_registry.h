#pragma once
// The table of receivers that the windows register for the datagram types they want, the RX and TX
// hooks that see every datagram, and the comm-start procedures called when the module link comes up.

#include "frame.h"

#include <array>
#include <functional>

enum TTCChannel : uint8_t {
    tcKVXModule = 0, // the bus master module
    tcKVXDebug = 1,  // the tool's own windows
    tcLayer3PC = 2,  // a driver program on the layer-3 server socket
};

// A receiver gets a datagram whose Size holds the number of data bytes; it stays valid for the call.
using TTransceiveEvent = std::function<void(const TDebugDatagram&)>;

// A comm-start procedure; Code identifies the method so that it can be unregistered again (two
// registrations with the same Code are the same method, whatever object they belong to).
struct TOnCommStart {
    const void* Code = nullptr;
    std::function<void()> Proc;
};

constexpr int MaxTransceivers = 100;
constexpr int MaxCommStarts = 30;

class TReceiverRegistry {
public:
    struct TTransceiver {
        TTCChannel Channel = tcKVXDebug;
        int DType = 0;
        TTransceiveEvent Event;
    };

    // DTMPData makes the RX hook, DTPMData the TX hook (both replace an earlier one; result false).
    // Otherwise fills the first free entry; false when all MaxTransceivers are taken.
    bool RegisterReceiver(int DType, TTCChannel Channel, TTransceiveEvent Transceiver);
    // Clears every entry and both hooks; NrTransceivers keeps its value.
    void UnRegisterAllReceivers();

    bool RegisterCommStartEvent(TOnCommStart proc);
    bool UnRegisterCommStartEvent(const void* code);

    // Calls every matching entry (1..NrTransceivers, skipping free entries and entries of the source
    // channel) in registration order; an exception in a receiver is swallowed.
    void DoDataTransceiveEvents(const TDebugDatagram& datagram, TTCChannel source) const;
    void CallCommStarts() const;

    const TTransceiveEvent& RxHook() const { return FRxHook; }
    const TTransceiveEvent& TxHook() const { return FTxHook; }
    int NrTransceivers() const { return FNrTransceivers; }
    const TTransceiver& Entry(int index1) const { return FEntries[size_t(index1 - 1)]; }

private:
    std::array<TTransceiver, MaxTransceivers> FEntries;
    int FNrTransceivers = 0;
    TTransceiveEvent FRxHook;
    TTransceiveEvent FTxHook;
    std::array<TOnCommStart, MaxCommStarts> FCommStarts;
};
