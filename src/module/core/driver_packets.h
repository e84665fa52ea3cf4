#pragma once
// Sending driver interface packets (DTCanMessage) to the module: the module controls, the bus start
// and any packet a window composes. Every packet the tool sends this way is handed to the logger
// (the driver traffic log) when one is set, so that it appears in the log beside the module's own.

#include "com_hub.h"
#include "datagram_records.h"

#include <functional>

// Module control codes (first data byte of a type 23 packet).
enum TModuleControl : uint8_t {
    mcWarmStart = 0,
    mcKvxResetLoop = 1,
    mcKvxResetStub1 = 2,
    mcKvxResetStub2 = 3,
    mcStandby = 4,
    mcErtResetBothStubs = 5,
    mcErtResetStub1 = 6,
    mcErtResetStub2 = 7,
    mcCreepingSupervisionOff = 8,
};

class TDriverPacketService {
public:
    explicit TDriverPacketService(TCOM& hub) : FHub(hub) {}

    // Sends a full TCanPacket (eight data bytes) and logs it.
    bool SendPacket(const TCanPacket& packet);
    // Logs the packet, then hands it to the hub as it is (the configuration download sends this way);
    // false when the hub refused it (no link).
    bool SendDebugDatagram(const TCanPacket& packet);
    // Module control n: type 23, address 0, first data byte n, the rest 0.
    bool SendReset(int code);
    bool SendWarmStart() { return SendReset(mcWarmStart); }
    // Type 110 to address 0 with six zero data bytes.
    bool SendKvxStart();

    // The driver traffic log takes the packets the tool sends.
    void SetLogger(std::function<void(const TCanPacket&)> logger) { FLogger = std::move(logger); }

private:
    TCOM& FHub;
    std::function<void(const TCanPacket&)> FLogger;
};
