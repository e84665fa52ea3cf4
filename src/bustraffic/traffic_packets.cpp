/*
 * Decodes the event datagram and the module's older one-record traffic datagram, and builds the
 * data bytes of the send, receive and event datagrams. Decoding reads through TByteReader at fixed
 * offsets, and the traffic decoder caps each count both by its field size and by the bytes left in
 * the datagram.
 */
#include "traffic_packets.h"

#include "byte_io.h"

#include <algorithm>

bool DecodeEventLogPacket(const uint8_t* data, qsizetype size, TKVXEventLogPacket& p) {
    const TByteReader r(data, size);
    if (!r.Has(0, 1)) return false;
    // The packet is reset before it is filled, so no bytes of a previous event remain.
    p = TKVXEventLogPacket();
    p.EventType = r.U8(0);
    p.Count = int(r.Bytes(1, p.Bytes, KVXExtensionSize));
    return true;
}

bool DecodeTrafficLog(const uint8_t* data, qsizetype size, TKVXLogData& entry) {
    const TByteReader r(data, size);
    // At least four bytes must have arrived before any field is read.
    if (size <= 3) return false;
    const int n = r.U8(0);
    if (n < 2) return false;
    TKVXLogData e = ClearedTraffic();
    e.AddrMode = r.U8(1);
    e.RecvStatus = r.I8(2); // a status above 127 is kept as the signed value of the field
    // Any nonzero status byte marks the cycle as erroneous.
    e.TrafficStatus = r.U8(2) == 0 ? tsNormalCycle : tsNormalCycleError;
    e.ElType = n >= 3 ? r.U8(3) : 0;

    // Send block: count, address, command, extension.
    const qsizetype sendPos = qsizetype(n) + 1;
    const int sendCount = r.U8(sendPos);
    // Bytes actually present behind the send count: a 12-byte datagram with the count at byte 4
    // leaves 7.
    const int sendArrived = int(std::clamp<qsizetype>(size - (sendPos + 1), 0, KVXSendDataSize));
    e.SendDataCount = uint8_t(std::min({sendCount, KVXSendDataSize, sendArrived}));
    e.Address = r.U8(sendPos + 1);
    e.Command = r.U8(sendPos + 2);
    r.Bytes(sendPos + 3, e.Extension, KVXExtensionSize);

    // Receive block behind the telegram as the module counted it.
    const qsizetype recvPos = qsizetype(n) + 2 + sendCount;
    const int recvCount = r.U8(recvPos);
    const int recvArrived = int(std::clamp<qsizetype>(size - (recvPos + 1), 0, KVXRecvDataSize));
    e.RecvDataCount = uint8_t(std::min({recvCount, KVXRecvDataSize, recvArrived}));
    r.Bytes(recvPos + 1, e.RecvData, e.RecvDataCount);

    e.ActiveData = AdBit(adTime) | AdBit(adAddrMode) | AdBit(adAddress) | AdBit(adElType) | AdBit(adCommand) |
                   AdBit(adSendData) | AdBit(adRecvError) | AdBit(adExpectedRecvCount) | AdBit(adRecvCount) |
                   AdBit(adRecvData) | AdBit(adSendPause);
    entry = e;
    return true;
}

QByteArray SendLogPacketData(const TKVXSendLogPacket& p) {
    QByteArray out(13, '\0');
    TByteWriter w(reinterpret_cast<uint8_t*>(out.data()), out.size());
    w.U8(0, p.CycleNumber);
    w.U8(1, p.AddrMode);
    w.U8(2, p.ElementType);
    w.U16(3, p.SendPause);
    w.U8(5, p.BytesCount);
    w.Bytes(6, p.Data, KVXSendDataSize);
    return out;
}

QByteArray RecvLogPacketData(const TKVXRecvLogPacket& p) {
    QByteArray out(8, '\0');
    TByteWriter w(reinterpret_cast<uint8_t*>(out.data()), out.size());
    w.U8(0, p.CycleNumber);
    w.U8(1, uint8_t(p.RecvStatus));
    w.U8(2, p.BytesCount);
    w.Bytes(3, p.Data, KVXRecvDataSize);
    return out;
}

QByteArray EventLogPacketData(const TKVXEventLogPacket& p) {
    // The event bytes are Count limited to 0..4, so Count 7 gives a 5-byte datagram: the type plus
    // 4 bytes.
    const int n = qBound(0, p.Count, 4);
    QByteArray out(1 + n, '\0');
    out[0] = char(p.EventType);
    for (int i = 0; i < n; ++i) out[1 + i] = char(p.Bytes[i]);
    return out;
}
