#pragma once
// One entry of the bus traffic log (TKVXLogData) and the constants that describe it. The entry is
// also the record of the traffic file (".trf"), so it is written and read byte by byte in its fixed
// 37-byte little-endian layout, never as a memory image.
//
// Layout: 0 ActiveData (32-bit set), 4 LTime (double, fraction of a day), 12 TrafficStatus (int8),
// 13 AddrMode, 14 SendDataCount, 15 Address, 16 Command, 17 ElType, 18 Extension[5],
// 23 RecvStatus (int8), 24 ExpectedRecvCount, 25 RecvDataCount, 26 RecvData[5], 31 PEdges (int32),
// 35 SendPause (uint16).

#include "strtools.h" // TimeStampStr, the time stamp of LTime
#include "text_helpers.h" // cNEReadType

#include <QtGlobal>
#include <cstdint>

constexpr int KVXSendDataSize = 7;  // bytes of a send telegram
constexpr int KVXExtensionSize = 5; // telegram bytes after address and command
constexpr int KVXRecvDataSize = 5;  // answer bytes
constexpr int cKVXLogDataSize = 37;

// Elements of TActiveData: bit n of ActiveData set = element n holds data.
enum TActiveDataElement : uint8_t {
    adTime = 0,
    adAddrMode = 1,
    adAddress = 2,
    adElType = 3,
    adCommand = 4,
    adSendData = 5,
    adRecvStatus = 6,
    adRecvError = 7,
    adExpectedRecvCount = 8,
    adRecvCount = 9,
    adRecvData = 10,
    adEdges = 11,
    adSendPause = 12,
    adWaitingForRecvData = 13,   // the send waits for its answer, logged as a separate entry
    adCycleAbstractionStart = 14,
    adCycleInAbstraction = 15,
    adCycleAbstractionStop = 16,
};
using TActiveData = uint32_t;
constexpr TActiveData AdBit(TActiveDataElement e) { return TActiveData(1) << e; }

// Kind of an entry. Negative: plain cycles; 0..3 repeated sends; 4..7 cycles with errors; 8..11
// events by priority.
enum TTrafficStatus : int8_t {
    tsNoCycle = -5,
    tsNormalCycle = -4,
    tsAbstractionStart = -3,
    tsAbstractionCycle = -2,
    tsAbstractionStop = -1,
    tsNormalSendRepetitive = 0,
    tsAbstractionStartRepetitve = 1,
    tsAbstractionSendRepetitive = 2,
    tsAbstractionStopRepetitive = 3,
    tsNormalCycleError = 4,
    tsAbstractionStartError = 5,
    tsAbstractionCycleError = 6,
    tsAbstractionStopError = 7,
    tsEventLowestPriority = 8,
    tsEventLowPriority = 9,
    tsEventMiddlePriority = 10,
    tsEventHighPriority = 11,
};

enum TAddrMode : uint8_t {
    amPause = 0,
    amInitialisation = 1,
    am02 = 2,
    am03 = 3,
    amCommandWoExtension = 4,
    amCommandWithExtension = 5,
    amInterrogation = 6,
    amInterrogationDetached = 7,
    amInterrogationRemoved = 8,
    am09 = 9,
    amZeroInterrogation = 10,
    amZeroInterrogationLoopSwitchingTest = 11,
    amZeroInterrogationNeCountTest = 12,
    amBlinkCommandWoExtension = 13,
    amBlinkCommandWithExtension = 14,
    am15 = 15,
    am16 = 16,
    am17 = 17,
    am18 = 18,
    am19 = 19,
    amPauseAfterShortCircuit = 20,
    amPauseAfterLimitCurrent = 21,
    amPauseAfterFetSwitch = 22,
};

// An AddrMode of KvxEvents or more marks an event entry; types above KvxExceptions are exceptions of
// the module.
constexpr int KvxEvents = 200;
constexpr int KvxExceptions = 230;
enum TEventType : uint8_t {
    etKvxShort = 200,
    etErtShort = 201,
    etKvxFetSwitchControl = 202,
    etErtFetSwitchControl = 203,
    etKvxLimitCurrent = 204,
    etIoCycleError = 205,
};


struct TKVXLogData {
    TActiveData ActiveData = 0;
    double LTime = 0.0; // time of day as a fraction of a day; 0 marks an empty entry
    int8_t TrafficStatus = 0;
    uint8_t AddrMode = 0;
    uint8_t SendDataCount = 0;
    uint8_t Address = 0;
    uint8_t Command = 0;
    uint8_t ElType = 0;
    uint8_t Extension[KVXExtensionSize] = {};
    int8_t RecvStatus = 0;
    uint8_t ExpectedRecvCount = 0;
    uint8_t RecvDataCount = 0;
    uint8_t RecvData[KVXRecvDataSize] = {};
    int32_t PEdges = 0; // byte position of the edges record in the edges file; 0 = none
    uint16_t SendPause = 0;

    bool Has(TActiveDataElement e) const { return (ActiveData & AdBit(e)) != 0; }
    void Add(TActiveDataElement e) { ActiveData |= AdBit(e); }
    bool IsEvent() const { return AddrMode >= KvxEvents; }

    // Writes the 37 bytes of the record.
    void WriteTo(uint8_t* out) const;
    // Reads a record from size bytes; missing bytes read as zero.
    static TKVXLogData ReadFrom(const uint8_t* in, qsizetype size);

    bool operator==(const TKVXLogData& o) const;
};

// All fields zero and TrafficStatus tsNoCycle.
inline void ClearTraffic(TKVXLogData& entry) {
    entry = TKVXLogData();
    entry.TrafficStatus = tsNoCycle;
}
inline TKVXLogData ClearedTraffic() {
    TKVXLogData e;
    ClearTraffic(e);
    return e;
}

