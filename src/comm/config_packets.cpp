/*
 * Implements the configuration-download CRC and turns each configuration record into, and back out
 * of, the DTCanMessage packet that carries it. The CRC runs CrcInit, then the byte steps, then
 * CrcFinish. Each ToPacket starts from PacketOf, and each FromPacket reads the same Data bytes
 * back, with 16-bit CRCs high byte first.
 */
#include "config_packets.h"

void CrcInit(uint16_t& crc) { crc = 0; }

void CrcCalculateByte(uint16_t& crc, uint8_t b) {
    // Works from the most significant bit down, so a zero byte on a zero register still changes
    // it: step one gives 0x8005, step two 0x000A, step three 0x8011.
    for (int i = 0; i < 8; ++i) {
        const bool d = (b & 0x80) != 0;
        const bool c = (crc & 0x8000) != 0;
        crc = uint16_t(crc << 1);
        if (d == c) crc ^= CRCPOLYNOM;
        b = uint8_t(b << 1);
    }
}

void CrcCalculateBuffer(uint16_t& crc, const uint8_t* buffer, int n) {
    // Feeds buffer[0..n-1] in order; n of zero or less leaves crc unchanged.
    for (int i = 0; i < n; ++i) CrcCalculateByte(crc, buffer[i]);
}

void CrcFinish(uint16_t& crc) {
    // Each step shifts left and applies the polynomial only when the bit shifted out was 1. It
    // runs after the last data byte.
    for (int i = 0; i < 16; ++i) {
        const bool c = (crc & 0x8000) != 0;
        crc = uint16_t(crc << 1);
        if (c) crc ^= CRCPOLYNOM;
    }
}

namespace {
// Common start of every ToPacket: DType is always DTCanMessage, and the caller fills Data
// afterwards.
TCanPacket PacketOf(uint8_t type, uint8_t address) {
    TCanPacket p;
    p.DType = DTCanMessage;
    p.PacketType = type;
    p.Address = address;
    return p;
}
// Keeps only the bits of CanPacketTypeMask, so FromPacket compares the bare type.
uint8_t TypeOf(const TCanPacket& p) { return p.PacketType & CanPacketTypeMask; }
} // namespace

TCanPacket TKvxConfigStartPacket::ToPacket() const {
    TCanPacket p = PacketOf(KvxConfigCrcReq_60, Address);
    // Big-endian: Crc 0x1234 gives Data[0] 0x12 and Data[1] 0x34; the end packet and both
    // FromPacket methods use the same order.
    p.Data[0] = uint8_t(Crc >> 8);
    p.Data[1] = uint8_t(Crc & 0xFF);
    return p;
}

TKvxConfigStartPacket TKvxConfigStartPacket::FromPacket(const TCanPacket& p) {
    TKvxConfigStartPacket s;
    s.Address = p.Address;
    s.Crc = uint16_t((p.Data[0] << 8) | p.Data[1]);
    return s;
}

TCanPacket TKvxConfigModuleDataPacket::ToPacket() const {
    TCanPacket p = PacketOf(uint8_t(KvxConfigCrcAck_60 + LineNr), Address);
    for (int i = 0; i < MaxModuleConfigData; ++i) p.Data[size_t(i)] = Data[size_t(i)];
    return p;
}

TKvxConfigModuleDataPacket TKvxConfigModuleDataPacket::FromPacket(const TCanPacket& p) {
    TKvxConfigModuleDataPacket m;
    m.Address = p.Address;
    const int line = TypeOf(p) - KvxConfigCrcAck_60;
    m.LineNr = line >= 1 && line <= MaxModuleConfigPackets ? line : 0;
    for (int i = 0; i < MaxModuleConfigData; ++i) m.Data[size_t(i)] = p.Data[size_t(i)];
    return m;
}

TCanPacket TKvxConfigDataPacket::ToPacket() const {
    TCanPacket p = PacketOf(KvxConfigNeData_60, Address);
    // Data[0] holds the element number, so only five of an element's bytes fit in the remaining
    // Data[1..5].
    p.Data[0] = ElementNr;
    for (int i = 0; i < MaxNeConfigSendData; ++i) p.Data[size_t(i + 1)] = Data[size_t(i)];
    return p;
}

TKvxConfigDataPacket TKvxConfigDataPacket::FromPacket(const TCanPacket& p) {
    TKvxConfigDataPacket d;
    d.Address = p.Address;
    d.ElementNr = p.Data[0];
    for (int i = 0; i < MaxNeConfigSendData; ++i) d.Data[size_t(i)] = p.Data[size_t(i + 1)];
    return d;
}

TCanPacket TKvxConfigExtDataPacket::ToPacket() const {
    TCanPacket p = PacketOf(KvxConfigExtData_60, Address);
    for (int i = 0; i < MaxExtendedConfigData; ++i) p.Data[size_t(i)] = Data[size_t(i)];
    return p;
}

TKvxConfigExtDataPacket TKvxConfigExtDataPacket::FromPacket(const TCanPacket& p) {
    TKvxConfigExtDataPacket e;
    e.Address = p.Address;
    for (int i = 0; i < MaxExtendedConfigData; ++i) e.Data[size_t(i)] = p.Data[size_t(i)];
    return e;
}

TCanPacket TKvxConfigEndPacket::ToPacket() const {
    TCanPacket p = PacketOf(KvxConfigEnd_60, Address);
    p.Data[0] = uint8_t(Crc >> 8);
    p.Data[1] = uint8_t(Crc & 0xFF);
    p.Data[2] = NrOfElements;
    p.Data[3] = BusType;
    return p;
}

TKvxConfigEndPacket TKvxConfigEndPacket::FromPacket(const TCanPacket& p) {
    TKvxConfigEndPacket e;
    e.Address = p.Address;
    e.Crc = uint16_t((p.Data[0] << 8) | p.Data[1]);
    e.NrOfElements = p.Data[2];
    e.BusType = p.Data[3];
    return e;
}

TCanPacket TKvxConfigAckPacket::ToPacket() const {
    // The stored PacketType is used as is, so one record sends 97, 105 or 107; FromPacket stores
    // it masked.
    TCanPacket p = PacketOf(PacketType, Address);
    p.Data[0] = Result;
    return p;
}

TKvxConfigAckPacket TKvxConfigAckPacket::FromPacket(const TCanPacket& p) {
    TKvxConfigAckPacket a;
    a.PacketType = TypeOf(p);
    a.Address = p.Address;
    a.Result = p.Data[0];
    return a;
}
