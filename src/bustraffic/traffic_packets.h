#pragma once
// The traffic log datagrams of the module, decoded from the bytes that arrived (Size = data bytes).
// A field that did not arrive reads as zero and every count is limited to its field and to the bytes
// that really came, so no entry ever carries bytes of an earlier datagram.
//
// Send log (DTMPTrafficSendLog, DTMPTrafficAbstractStartLog), 13 data bytes: 0 CycleNumber,
// 1 AddrMode, 2 ElementType, 3 SendPause (uint16), 5 BytesCount (bits 0-2 bytes sent, 3-5 answer
// bytes expected, 6 in abstraction, 7 repeated send), 6 Data[1..7] (address, command, extension).
// Receive log (DTMPTrafficRecvLog, DTMPTrafficAbstractStopLog), 8 data bytes: 0 CycleNumber,
// 1 RecvStatus (int8), 2 BytesCount (bits 0-2 answer bytes, 6 abstraction, 7 repeated), 3 Data[1..5].
// Event log (DTMPTrafficEventLog): 0 EventType, 1.. event data bytes.

#include "byte_io.h"
#include "kvx_log_data.h"

#include <QByteArray>
#include <cstdint>

struct TKVXSendLogPacket {
    uint8_t CycleNumber = 0;
    uint8_t AddrMode = 0;
    uint8_t ElementType = 0;
    uint16_t SendPause = 0;
    uint8_t BytesCount = 0;
    uint8_t Data[KVXSendDataSize] = {}; // Data[0] address, Data[1] command, Data[2..] extension
    int DataArrived = 0;                // telegram bytes that arrived (0..7)

    int SentCount() const { return BytesCount & 7; }
    int ExpectedCount() const { return (BytesCount >> 3) & 7; }
    bool InAbstraction() const { return BytesCount & 0x40; }
    bool Repeated() const { return BytesCount & 0x80; }
    // Bytes sent as far as they arrived.
    int TelegramCount() const { return SentCount() < DataArrived ? SentCount() : DataArrived; }
};

struct TKVXRecvLogPacket {
    uint8_t CycleNumber = 0;
    int8_t RecvStatus = 0;
    uint8_t BytesCount = 0;
    uint8_t Data[KVXRecvDataSize] = {};
    int DataArrived = 0; // answer bytes that arrived (0..5)

    int RecvCount() const { return BytesCount & 7; }
    bool InAbstraction() const { return BytesCount & 0x40; }
    bool Repeated() const { return BytesCount & 0x80; }
    // Answer bytes as far as they fit the field and arrived.
    int AnswerCount() const {
        const int n = RecvCount() < KVXRecvDataSize ? RecvCount() : KVXRecvDataSize;
        return n < DataArrived ? n : DataArrived;
    }
};

struct TKVXEventLogPacket {
    uint8_t EventType = 0;
    uint8_t Bytes[KVXExtensionSize] = {};
    int Count = 0; // event data bytes, at most 5
};

// False when the datagram is too short to carry its BytesCount (send, receive) or its type (event).
// The first two run for every logged cycle and are defined here.
inline bool DecodeSendLogPacket(const uint8_t* data, qsizetype size, TKVXSendLogPacket& p) {
    const TByteReader r(data, size);
    if (!r.Has(0, 6)) return false;
    p.CycleNumber = r.U8(0);
    p.AddrMode = r.U8(1);
    p.ElementType = r.U8(2);
    p.SendPause = r.U16(3);
    p.BytesCount = r.U8(5);
    p.DataArrived = int(r.Bytes(6, p.Data, KVXSendDataSize)); // the rest of Data zeroed
    return true;
}
inline bool DecodeRecvLogPacket(const uint8_t* data, qsizetype size, TKVXRecvLogPacket& p) {
    const TByteReader r(data, size);
    if (!r.Has(0, 3)) return false;
    p.CycleNumber = r.U8(0);
    p.RecvStatus = r.I8(1);
    p.BytesCount = r.U8(2);
    p.DataArrived = int(r.Bytes(3, p.Data, KVXRecvDataSize)); // the rest of Data zeroed
    return true;
}
bool DecodeEventLogPacket(const uint8_t* data, qsizetype size, TKVXEventLogPacket& p);

// The module's older one-datagram-per-cycle record (DTMPTrafficLog), read by position: Data[0] = N
// header bytes, Data[1] address mode, Data[2] status, Data[3] element type (N >= 3); then the send
// block (count, address, command, extension) and the receive block (count, bytes). False when
// nothing is logged (Size <= 3 or N < 2). LTime is left 0 for the caller.
bool DecodeTrafficLog(const uint8_t* data, qsizetype size, TKVXLogData& entry);

// Data bytes of the datagrams, for the module side and tests.
QByteArray SendLogPacketData(const TKVXSendLogPacket& p);
QByteArray RecvLogPacketData(const TKVXRecvLogPacket& p);
QByteArray EventLogPacketData(const TKVXEventLogPacket& p);
