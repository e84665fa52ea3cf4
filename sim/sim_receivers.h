#pragma once
// Input assembly of the virtual module's links, free of devices and sockets so that tests and the
// fuzz target feed them directly. The serial receiver applies the module's baud rule: bytes sent at
// a port speed other than the module's current rate are garbage to the module and dropped.

#include "frame_assembler.h"

class TSimModule;
class TSimPort;

class TSimSerialReceiver {
public:
    static constexpr int ReceiveTimeoutMs = 1000; // a frame must be complete this long after its sync byte

    TSimSerialReceiver(TSimModule& module, TSimPort* port) : FModule(module), FPort(port) {}

    // Bytes that arrived while the tool's port ran at toolBaud (0 = unknown speed); nowMs is a
    // monotonic clock. Complete frames go to the module in order.
    void Feed(const uint8_t* data, qsizetype count, int toolBaud, qint64 nowMs);
    void Reset() { FAssembler.Reset(); }
    // Bytes the module did not take: sent at a wrong speed, or while it was silent.
    quint64 DroppedBytes() const { return FDroppedBytes; }

private:
    TSimModule& FModule;
    TSimPort* FPort;
    TSerialFrameAssembler FAssembler;
    qint64 FSyncTimeMs = 0;
    quint64 FLastSyncCount = 0;
    quint64 FDroppedBytes = 0;
    int FLastWrongSpeed = -1;
};

class TSimTcpReceiver {
public:
    TSimTcpReceiver(TSimModule& module, TSimPort* port) : FModule(module), FPort(port) {}

    // Returns false when the stream broke (a size field outside 4..8193): the caller drops the connection.
    bool Feed(const uint8_t* data, qsizetype count);

private:
    TSimModule& FModule;
    TSimPort* FPort;
    TTcpStreamAssembler FAssembler;
};
