#pragma once
// The wire records of the module's cyclic bus test programme: the common record of
// DTPMBusTestCommonSet / DTMPBusTestCommonRespond (16 data bytes) and the cycle record of
// DTPMBusTestCycleSet / DTMPBusTestCycleRespond (12 data bytes: the 0-based cycle number, then
// TKvxBusTestCycle). Little-endian, no padding. Read() refuses data shorter than the record, so a
// short answer never yields bytes of an earlier frame.

#include "datagram_types.h"
#include "frame.h"

#include <cstdint>
#include <cstring>

constexpr int maxCycleCount = 45;

struct TKvxBusTestCommon {
    static constexpr int Size = 16;
    uint8_t CycleCount = 0;
    uint16_t ShortCircuitLimit = 0; // mA
    uint16_t PowerRefreshPause = 0; // ms
    uint16_t PowerRefreshTime = 0;  // us
    uint8_t CycleLoop = 0;          // 0-based cycle at which the loop restarts
    // 8 bytes Free, sent as 0

    static bool FromBytes(const uint8_t* p, int count, TKvxBusTestCommon* out) {
        if (count < Size) return false;
        out->CycleCount = p[0];
        out->ShortCircuitLimit = uint16_t(p[1] | p[2] << 8);
        out->PowerRefreshPause = uint16_t(p[3] | p[4] << 8);
        out->PowerRefreshTime = uint16_t(p[5] | p[6] << 8);
        out->CycleLoop = p[7];
        return true;
    }
    void ToBytes(uint8_t* p) const {
        std::memset(p, 0, Size);
        p[0] = CycleCount;
        p[1] = uint8_t(ShortCircuitLimit);
        p[2] = uint8_t(ShortCircuitLimit >> 8);
        p[3] = uint8_t(PowerRefreshPause);
        p[4] = uint8_t(PowerRefreshPause >> 8);
        p[5] = uint8_t(PowerRefreshTime);
        p[6] = uint8_t(PowerRefreshTime >> 8);
        p[7] = CycleLoop;
    }
    static bool Read(const TDebugDatagram& dg, TKvxBusTestCommon* out) { return FromBytes(dg.Data, dg.Size, out); }
    void Write(TDebugDatagram& dg, uint16_t dtype) const {
        dg.DType = dtype;
        dg.Size = Size;
        ToBytes(dg.Data);
    }
    bool operator==(const TKvxBusTestCommon&) const = default;
};

struct TKvxBusTestCycle {
    static constexpr int Size = 11;
    static constexpr int MaxSendBytes = 7; // address, command, SU1..SU5
    static constexpr int MaxRecvBytes = 5;
    uint8_t SendByteCount = 0;
    uint8_t Address = 0;
    uint8_t Command = 0;
    uint8_t SU[5] = {0, 0, 0, 0, 0};
    uint16_t DelayTime = 0; // ms
    uint8_t RecvByteCount = 0;

    // The send bytes in order: address, command, SU1..SU5.
    uint8_t SendByte(int i) const { return i == 0 ? Address : i == 1 ? Command : i < MaxSendBytes ? SU[i - 2] : 0; }
    void SetSendByte(int i, uint8_t v) {
        if (i == 0) Address = v;
        else if (i == 1) Command = v;
        else if (i < MaxSendBytes) SU[i - 2] = v;
    }
    static TKvxBusTestCycle FromBytes(const uint8_t* p) {
        TKvxBusTestCycle c;
        c.SendByteCount = p[0];
        c.Address = p[1];
        c.Command = p[2];
        for (int i = 0; i < 5; ++i) c.SU[i] = p[3 + i];
        c.DelayTime = uint16_t(p[8] | p[9] << 8);
        c.RecvByteCount = p[10];
        return c;
    }
    void ToBytes(uint8_t* p) const {
        p[0] = SendByteCount;
        p[1] = Address;
        p[2] = Command;
        for (int i = 0; i < 5; ++i) p[3 + i] = SU[i];
        p[8] = uint8_t(DelayTime);
        p[9] = uint8_t(DelayTime >> 8);
        p[10] = RecvByteCount;
    }
    bool operator==(const TKvxBusTestCycle&) const = default;
};

// Data of DTPMBusTestCycleSet and DTMPBusTestCycleRespond.
struct TKvxBusTestCycleDatagram {
    static constexpr int Size = 1 + TKvxBusTestCycle::Size;
    uint8_t Cycle = 0; // 0-based
    TKvxBusTestCycle Record;

    static bool Read(const TDebugDatagram& dg, TKvxBusTestCycleDatagram* out) {
        if (dg.Size < Size) return false;
        out->Cycle = dg.Data[0];
        out->Record = TKvxBusTestCycle::FromBytes(dg.Data + 1);
        return true;
    }
    void Write(TDebugDatagram& dg, uint16_t dtype) const {
        dg.DType = dtype;
        dg.Size = Size;
        dg.Data[0] = Cycle;
        Record.ToBytes(dg.Data + 1);
    }
};
