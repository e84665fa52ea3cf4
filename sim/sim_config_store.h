#pragma once
// The virtual module's configuration store: it takes a configuration download (CRC request, module,
// element and extended records, end), stages the records, computes their CRC the way the tool does,
// and on a good end keeps configuration and CRC in the EEPROM image. A bad end (CRC differs, a
// malformed record) drops the staged records and keeps the stored configuration. Faults for tests:
// no answer to a packet, a changed byte in a record, an answer of another type.
//
// EEPROM layout of the area 0x1000..0x17FF (the virtual module's own):
//   0x1000  CRC, 16 bits little-endian
//   0x1002  0x5A when a configuration is stored
//   0x1003  module lines (0..3), 0x1004 element records (16 bits little-endian, 0..256),
//   0x1006  extended records (0..6)
//   0x1010  module lines, 3 x 6 bytes
//   0x1030  extended records, 6 x 6 bytes
//   0x1060  element records, 256 x 6 bytes (address and five data bytes), up to 0x165F

#include "config_packets.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <optional>

class TSimEeprom;

class TSimConfigStore {
public:
    static constexpr int AreaStart = 0x1000;
    static constexpr int AreaEnd = 0x17FF;
    static constexpr int CrcAddress = 0x1000;
    static constexpr int MarkerAddress = 0x1002;
    static constexpr uint8_t StoredMarker = 0x5A;
    static constexpr int CountsAddress = 0x1003;
    static constexpr int ModuleAddress = 0x1010;
    static constexpr int ExtendedAddress = 0x1030;
    static constexpr int ElementAddress = 0x1060;

    using TRecord = std::array<uint8_t, 6>;

    // What a packet did.
    struct TResult {
        std::optional<TCanPacket> Answer; // empty: no answer (not a request of the download, or dropped)
        bool GoodEnd = false;              // a configuration was stored
        bool BadEnd = false;               // an end that failed: the module reports a configuration fault
        QString Note;                      // for the module's trace
    };

    explicit TSimConfigStore(TSimEeprom& eeprom) : FEeprom(eeprom) {}

    // True for the packet types the store takes (96, 98..102, 106).
    static bool IsRequest(uint8_t type) { return IsKvxConfigRequestType(type & CanPacketTypeMask); }
    TResult HandlePacket(const TCanPacket& packet);

    // ---- The stored configuration ----
    bool HasConfiguration() const;
    uint16_t StoredCrc() const;
    int StoredModuleLines() const;
    int StoredElements() const;
    int StoredExtended() const;
    QList<TRecord> StoredElementRecords() const;
    // Erases the stored configuration (the area back to 0xFF).
    void Erase();
    bool Staging() const { return FStaging; }

    // ---- Faults, each for one packet or answer ----
    // No answer to the n-th download packet from now (1 = the next).
    void SetDrop(int n) { FDropAt = n > 0 ? FPacketCount + n : 0; }
    // A byte of the n-th record of the next transfer (module, element or extended record; 1 = the
    // first) is changed before the CRC sees it.
    void SetCorrupt(int n) { FCorruptAt = n > 0 ? n : 0; }
    // The next answer goes out with this packet type.
    void SetWrong(uint8_t type) { FWrongType = type; }
    void ClearFaults();
    int PacketsReceived() const { return FPacketCount; }

    QString StateText() const;

private:
    void Drop();
    uint16_t StagedCrc() const;
    void Store();
    TCanPacket Ack(uint8_t type, uint8_t result);

    TSimEeprom& FEeprom;
    bool FStaging = false;
    bool FMalformed = false;
    QList<TRecord> FModules;
    QList<TRecord> FElements;
    QList<TRecord> FExtended;
    int FRecordNr = 0; // records of the running transfer
    int FPacketCount = 0;
    int FDropAt = 0;
    int FCorruptAt = 0;
    std::optional<uint8_t> FWrongType;
};
