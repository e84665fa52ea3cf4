#pragma once
// One entry of the driver traffic log as stored in its traffic file (17 bytes, little-endian), and
// the marker of that file.

#include "byte_io.h"

#include <QByteArray>
#include <cstdint>

enum TCanSource : uint8_t { csUnknown = 0, csModule = 1, csDriver = 2 };

constexpr int cCanLogDataSize = 17;

struct TCanLogData {
    double LTime = 0.0;     // time of day as a fraction of a day
    uint8_t Source = csUnknown;
    uint8_t PacketType = 0; // bit 7: continue flag; bits 0 to 6: packet type
    uint8_t Address = 0;
    uint8_t Data[6] = {0, 0, 0, 0, 0, 0};

    // Reads an entry from 17 bytes; missing bytes read as zero.
    static TCanLogData FromBytes(const uint8_t* bytes, qsizetype size) {
        TByteReader r(bytes, size);
        TCanLogData d;
        d.LTime = r.F64(0);
        d.Source = r.U8(8);
        d.PacketType = r.U8(9);
        d.Address = r.U8(10);
        r.Bytes(11, d.Data, 6);
        return d;
    }
    static TCanLogData FromBytes(const QByteArray& bytes) {
        return FromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
    }
    QByteArray ToBytes() const {
        QByteArray out(cCanLogDataSize, '\0');
        TByteWriter w(reinterpret_cast<uint8_t*>(out.data()), out.size());
        w.F64(0, LTime);
        w.U8(8, Source);
        w.U8(9, PacketType);
        w.U8(10, Address);
        w.Bytes(11, Data, 6);
        return out;
    }
};

// "CanTrafficFile V1.00" followed by the characters 0 and 26.
inline QByteArray CanTrafficFileMarker() { return QByteArray("CanTrafficFile V1.00\0\x1A", 22); }
