#pragma once
// The configuration download between the tool and the bus master module: the driver packet types
// and results it uses, the packet records (each one a DTCanMessage with eight data bytes) and the
// 16-bit CRC over the configuration bytes. The tool and the virtual module share these definitions,
// so that both sides compute the same CRC and agree on every byte of a packet.

#include "datagram_records.h"

#include <array>
#include <cstdint>

// Packet types (low 7 bits of the first data byte of the DTCanMessage).
constexpr uint8_t KvxConfigCrcReq_60 = 0x60;     // 96, to the module
constexpr uint8_t KvxConfigCrcAck_60 = 0x61;     // 97, from the module
constexpr uint8_t KvxConfigModuleData_60 = 0x62; // 98; module lines 2 and 3 use 99 and 100
constexpr uint8_t KvxConfigExtData_60 = 0x65;    // 101, to the module
constexpr uint8_t KvxConfigNeData_60 = 0x66;     // 102, to the module
constexpr uint8_t KvxConfigDataAck_60 = 0x69;    // 105, from the module
constexpr uint8_t KvxConfigEnd_60 = 0x6A;        // 106, to the module
constexpr uint8_t KvxConfigEndAck_60 = 0x6B;     // 107, from the module
constexpr uint8_t KvxStart_60 = 0x6E;            // 110

// Results in the acknowledgements.
constexpr uint8_t KvxConfigResultOk = 1;
constexpr uint8_t KvxConfigResultError = 2;

// Sizes of the configuration.
constexpr int MaxModuleConfigPackets = 3; // module lines
constexpr int MaxModuleConfigData = 6;    // bytes per module line
constexpr int MaxNeConfigData = 10;       // bytes per element record in memory
constexpr int MaxNeConfigSendData = 5;    // bytes per element record that are sent
constexpr int MaxNeConfigElements = 256;  // element records
constexpr int MaxExtendedConfigPackets = 6; // extended records, the two framing records included
constexpr int MaxExtendedConfigData = 6;  // bytes per extended record
constexpr int MaxExtendedConfigLines = MaxExtendedConfigPackets - 2; // extended lines of a text

// Whether a driver packet type belongs to the configuration download (a request or an answer).
constexpr bool IsKvxConfigRequestType(uint8_t t) {
    return t == KvxConfigCrcReq_60 || (t >= KvxConfigModuleData_60 && t <= KvxConfigNeData_60) ||
           t == KvxConfigEnd_60;
}

// ---- CRC (polynomial 0x8005 on a 16-bit register) ---------------------------------------------------
// The polynomial is applied when the data bit and the register's top bit are EQUAL; the module
// computes it the same way, so this must stay bit-exact.
constexpr uint16_t CRCPOLYNOM = 0x8005;
void CrcInit(uint16_t& crc);
void CrcCalculateByte(uint16_t& crc, uint8_t b);
void CrcCalculateBuffer(uint16_t& crc, const uint8_t* buffer, int n);
// Sixteen zero bits pushed through the register.
void CrcFinish(uint16_t& crc);

// ---- Packet records ---------------------------------------------------------------------------------
// Each record converts to and from the TCanPacket it travels in (offset 4 = PacketType, 5 = Address,
// 6..11 = TCanPacket::Data). Bytes a record does not name are 0.

// 96: the CRC request. Crc high byte at offset 6, low byte at offset 7.
struct TKvxConfigStartPacket {
    uint8_t Address = 0;
    uint16_t Crc = 0;
    TCanPacket ToPacket() const;
    static TKvxConfigStartPacket FromPacket(const TCanPacket& p);
};

// 98..100: module line LineNr (1..3), its six bytes at offsets 6..11.
struct TKvxConfigModuleDataPacket {
    uint8_t Address = 0;
    int LineNr = 1;
    std::array<uint8_t, MaxModuleConfigData> Data = {};
    TCanPacket ToPacket() const;
    // LineNr is 0 when the packet type is not one of 98..100.
    static TKvxConfigModuleDataPacket FromPacket(const TCanPacket& p);
};

// 102: one element: its address at offset 6, five data bytes at offsets 7..11.
struct TKvxConfigDataPacket {
    uint8_t Address = 0;
    uint8_t ElementNr = 0;
    std::array<uint8_t, MaxNeConfigSendData> Data = {};
    TCanPacket ToPacket() const;
    static TKvxConfigDataPacket FromPacket(const TCanPacket& p);
};

// 101: one extended record, six bytes at offsets 6..11.
struct TKvxConfigExtDataPacket {
    uint8_t Address = 0;
    std::array<uint8_t, MaxExtendedConfigData> Data = {};
    TCanPacket ToPacket() const;
    static TKvxConfigExtDataPacket FromPacket(const TCanPacket& p);
};

// 106: the end, Crc as in the request; NrOfElements (offset 8) and BusType (offset 9) are sent as 0.
struct TKvxConfigEndPacket {
    uint8_t Address = 0;
    uint16_t Crc = 0;
    uint8_t NrOfElements = 0;
    uint8_t BusType = 0;
    TCanPacket ToPacket() const;
    static TKvxConfigEndPacket FromPacket(const TCanPacket& p);
};

// 97, 105, 107: an acknowledgement, Result at offset 6.
struct TKvxConfigAckPacket {
    uint8_t PacketType = KvxConfigCrcAck_60;
    uint8_t Address = 0;
    uint8_t Result = KvxConfigResultOk;
    TCanPacket ToPacket() const;
    static TKvxConfigAckPacket FromPacket(const TCanPacket& p);
};
