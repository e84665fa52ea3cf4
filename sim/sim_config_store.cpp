/*
 * Runs the configuration download and keeps its result in the EEPROM image. HandlePacket sorts
 * each request. A CRC request clears any staging and opens a new transfer. Records are appended in
 * the fixed order module lines, elements, extended. An end compares the packet's CRC with
 * StagedCrc and, if they match, calls Store, which rewrites the whole area at once. The Stored*
 * readers go straight to the EEPROM and clamp each count to its maximum. The three test faults are
 * each used once: a drop counted in packets, a corruption counted in records of the transfer, and
 * a wrong type taken by the next Ack.
 */
#include "sim_config_store.h"

#include "sim_eeprom.h"

#include <QStringList>

namespace {
// Returns true only when all six bytes are 0xFF, the fill of an unused module line.
bool AllFF(const TSimConfigStore::TRecord& r) {
    for (uint8_t b : r)
        if (b != 0xFF) return false;
    return true;
}
QByteArray BytesOf(const TSimConfigStore::TRecord& r) { return QByteArray(reinterpret_cast<const char*>(r.data()), 6); }
} // namespace

// A pending wrong type is applied to this answer only and then cleared.
TCanPacket TSimConfigStore::Ack(uint8_t type, uint8_t result) {
    TKvxConfigAckPacket a{type, 0, result};
    if (FWrongType) {
        a.PacketType = *FWrongType;
        FWrongType.reset();
    }
    return a.ToPacket();
}

// Only the transfer state is cleared. FPacketCount and the fault settings survive, while FRecordNr
// restarts so that a corruption position counts from the next transfer's first record.
void TSimConfigStore::Drop() {
    FStaging = false;
    FMalformed = false;
    FModules.clear();
    FElements.clear();
    FExtended.clear();
    FRecordNr = 0;
}

void TSimConfigStore::ClearFaults() {
    FDropAt = 0;
    FCorruptAt = 0;
    FWrongType.reset();
}

TSimConfigStore::TResult TSimConfigStore::HandlePacket(const TCanPacket& packet) {
    TResult r;
    const uint8_t type = packet.PacketType & CanPacketTypeMask;
    if (!IsKvxConfigRequestType(type)) return r;
    ++FPacketCount;
    // The drop decision is made before the packet is handled. The packet still changes the state,
    // and only its answer is removed at the end.
    const bool drop = FDropAt > 0 && FPacketCount == FDropAt;
    if (drop) FDropAt = 0;

    if (type == KvxConfigCrcReq_60) {
        // A new request drops an unfinished transfer.
        if (FStaging) r.Note = QStringLiteral("configuration: unfinished transfer dropped; ");
        Drop();
        FStaging = true;
        const uint16_t crc = TKvxConfigStartPacket::FromPacket(packet).Crc;
        // A CRC counts as held only when the marker says a configuration is stored.
        const bool held = HasConfiguration() && StoredCrc() == crc;
        r.Note += QStringLiteral("configuration CRC %1 requested, %2").arg(crc, 4, 16, QLatin1Char('0')).arg(held ? "held" : "not held");
        r.Answer = Ack(KvxConfigCrcAck_60, held ? KvxConfigResultOk : KvxConfigResultError);
    } else if (type == KvxConfigEnd_60) {
        const uint16_t crc = TKvxConfigEndPacket::FromPacket(packet).Crc;
        const uint16_t staged = StagedCrc();
        // FStaging is false for an end with no CRC request before it, so that end is refused
        // whatever its CRC.
        const bool good = FStaging && !FMalformed && staged == crc;
        if (good) {
            Store();
            r.GoodEnd = true;
            r.Note = QStringLiteral("configuration stored, CRC %1").arg(crc, 4, 16, QLatin1Char('0'));
        } else {
            r.BadEnd = true;
            r.Note = !FStaging    ? QStringLiteral("configuration end without a transfer")
                     : FMalformed ? QStringLiteral("configuration refused: malformed record")
                                  : QStringLiteral("configuration refused: CRC %1, records give %2")
                                        .arg(crc, 4, 16, QLatin1Char('0'))
                                        .arg(staged, 4, 16, QLatin1Char('0'));
        }
        // The staging is dropped after both outcomes. A bad end never reaches Store, so the stored
        // configuration stays as it was.
        Drop();
        r.Answer = Ack(KvxConfigEndAck_60, good ? KvxConfigResultOk : KvxConfigResultError);
    } else {
        // A record. The tool sends the module lines 1..3, then the elements, then the extended records.
        TRecord rec;
        if (type == KvxConfigNeData_60) {
            const TKvxConfigDataPacket d = TKvxConfigDataPacket::FromPacket(packet);
            rec[0] = d.ElementNr;
            for (int i = 0; i < MaxNeConfigSendData; ++i) rec[size_t(i + 1)] = d.Data[size_t(i)];
        } else {
            // Module and extended records take the packet's six data bytes as they are.
            for (int i = 0; i < 6; ++i) rec[size_t(i)] = packet.Data[size_t(i)];
        }
        ++FRecordNr;
        if (FCorruptAt > 0 && FRecordNr == FCorruptAt) {
            // Flipping the low bit of byte 1 before staging makes StagedCrc differ from the tool's
            // CRC, so the end is refused.
            rec[1] ^= 0x01;
            FCorruptAt = 0;
            r.Note = QStringLiteral("record %1 corrupted; ").arg(FRecordNr);
        }
        bool ok = FStaging;
        if (ok && type >= KvxConfigModuleData_60 && type <= KvxConfigModuleData_60 + 2) {
            // The line number is the type's distance from KvxConfigCrcAck_60, and it must be the
            // next in sequence. With nothing staged it must be 1.
            const int line = type - KvxConfigCrcAck_60;
            // Module lines are refused once any element or extended record has been staged.
            ok = line == FModules.size() + 1 && FElements.isEmpty() && FExtended.isEmpty();
            if (ok) FModules.append(rec);
        } else if (ok && type == KvxConfigNeData_60) {
            // Elements need every module line first and are refused after an extended record or
            // past MaxNeConfigElements.
            ok = FModules.size() == MaxModuleConfigPackets && FExtended.isEmpty() && FElements.size() < MaxNeConfigElements;
            if (ok) FElements.append(rec);
        } else if (ok && type == KvxConfigExtData_60) {
            // Extended records need every module line but may follow elements. Elements can no
            // longer follow once an extended record is staged.
            ok = FModules.size() == MaxModuleConfigPackets && FExtended.size() < MaxExtendedConfigPackets;
            if (ok) FExtended.append(rec);
        } else {
            ok = false; // 99/100 handled above; anything else is no record
        }
        // Once a record is malformed the flag holds until Drop, so the end is refused. Records
        // outside a transfer are answered with an error but do not set it.
        if (!ok && FStaging) FMalformed = true;
        r.Note += ok ? QStringLiteral("configuration record %1 staged").arg(FRecordNr)
                     : QStringLiteral("configuration record %1 malformed").arg(FRecordNr);
        r.Answer = Ack(KvxConfigDataAck_60, ok ? KvxConfigResultOk : KvxConfigResultError);
    }
    if (drop) {
        r.Answer.reset();
        r.Note += QStringLiteral(" (answer dropped)");
    }
    return r;
}

// The CRC over the staged records in the tool's order. Trailing module lines 2 and 3 of six 0xFF
// bytes were sent as fill, not from the text, and stay out.
uint16_t TSimConfigStore::StagedCrc() const {
    int modules = int(FModules.size());
    while (modules > 1 && AllFF(FModules[modules - 1])) --modules;
    uint16_t crc;
    CrcInit(crc);
    for (int i = 0; i < modules; ++i) CrcCalculateBuffer(crc, FModules[i].data(), 6);
    for (const TRecord& e : FElements) CrcCalculateBuffer(crc, e.data(), 6);
    for (const TRecord& x : FExtended) CrcCalculateBuffer(crc, x.data(), 6);
    CrcFinish(crc);
    return crc;
}

void TSimConfigStore::Store() {
    const uint16_t crc = StagedCrc();
    // The area starts as all 0xFF, so unused slots and gaps read as erased. Writing it whole also
    // clears a larger earlier configuration.
    QByteArray area(AreaEnd - AreaStart + 1, char(0xFF));
    auto put = [&](int address, const QByteArray& bytes) { area.replace(address - AreaStart, bytes.size(), bytes); };
    const char crcBytes[2] = {char(crc & 0xFF), char(crc >> 8)};
    put(CrcAddress, QByteArray(crcBytes, 2));
    put(MarkerAddress, QByteArray(1, char(StoredMarker)));
    const int n = int(FElements.size());
    // All staged module lines are counted, fill lines included. The element count is 16 bits
    // little-endian, so 256 is stored as 00h, 01h.
    const char counts[4] = {char(FModules.size()), char(n & 0xFF), char(n >> 8), char(FExtended.size())};
    put(CountsAddress, QByteArray(counts, 4));
    for (int i = 0; i < FModules.size(); ++i) put(ModuleAddress + 6 * i, BytesOf(FModules[i]));
    for (int i = 0; i < FExtended.size(); ++i) put(ExtendedAddress + 6 * i, BytesOf(FExtended[i]));
    for (int i = 0; i < n; ++i) put(ElementAddress + 6 * i, BytesOf(FElements[i]));
    FEeprom.Write(AreaStart, area);
}

void TSimConfigStore::Erase() { FEeprom.Write(AreaStart, QByteArray(AreaEnd - AreaStart + 1, char(0xFF))); }

bool TSimConfigStore::HasConfiguration() const { return FEeprom.At(MarkerAddress) == StoredMarker; }

uint16_t TSimConfigStore::StoredCrc() const {
    return uint16_t(FEeprom.At(CrcAddress) | (FEeprom.At(CrcAddress + 1) << 8));
}

// A corrupt count byte is clamped, for example 7 reads as 3 module lines.
int TSimConfigStore::StoredModuleLines() const { return HasConfiguration() ? qMin<int>(FEeprom.At(CountsAddress), 3) : 0; }

int TSimConfigStore::StoredElements() const {
    if (!HasConfiguration()) return 0;
    return qMin(FEeprom.At(CountsAddress + 1) | (FEeprom.At(CountsAddress + 2) << 8), MaxNeConfigElements);
}

int TSimConfigStore::StoredExtended() const {
    return HasConfiguration() ? qMin<int>(FEeprom.At(CountsAddress + 3), MaxExtendedConfigPackets) : 0;
}

QList<TSimConfigStore::TRecord> TSimConfigStore::StoredElementRecords() const {
    QList<TRecord> out;
    const int n = StoredElements();
    for (int i = 0; i < n; ++i) {
        TRecord r;
        for (int k = 0; k < 6; ++k) r[size_t(k)] = FEeprom.At(ElementAddress + 6 * i + k);
        out.append(r);
    }
    return out;
}

QString TSimConfigStore::StateText() const {
    QString s = HasConfiguration() ? QStringLiteral("configuration: CRC %1, %2 module lines, %3 elements, %4 extended records")
                                         .arg(StoredCrc(), 4, 16, QLatin1Char('0'))
                                         .arg(StoredModuleLines())
                                         .arg(StoredElements())
                                         .arg(StoredExtended())
                                   : QStringLiteral("configuration: none");
    if (FStaging) s += QStringLiteral(", transfer open (%1 records)").arg(FRecordNr);
    QStringList faults;
    // This shows how many packets are left, not the absolute number. For example, drop 3 set after
    // packet 10 gives FDropAt 13 and shows 3.
    if (FDropAt > 0) faults << QStringLiteral("drop packet %1").arg(FDropAt - FPacketCount);
    if (FCorruptAt > 0) faults << QStringLiteral("corrupt record %1").arg(FCorruptAt);
    if (FWrongType) faults << QStringLiteral("next answer type %1").arg(*FWrongType);
    if (!faults.isEmpty()) s += QStringLiteral("; faults: ") + faults.join(QStringLiteral(", "));
    return s;
}
