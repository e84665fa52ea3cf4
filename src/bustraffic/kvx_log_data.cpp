/*
 * Converts TKVXLogData to and from its fixed 37-byte little-endian record, and compares two
 * entries through that record. WriteTo stores each field at its offset, and ReadFrom reads the
 * fields back from the same offsets through TByteReader, so an offset changed in one must change
 * in the other.
 */
#include "kvx_log_data.h"

#include "byte_io.h"

#include <QtEndian>

#include <QString>
#include <cmath>
#include <cstring>

void TKVXLogData::WriteTo(uint8_t* out) const {
    // The record has a fixed size: the fields are stored at their offsets directly (this runs for
    // every logged entry).
    qToLittleEndian<uint32_t>(ActiveData, out);
    uint64_t timeBits;
    // The double goes into the file as its raw 8-byte bit pattern, so F64 at offset 4 gives back
    // exactly the same value.
    std::memcpy(&timeBits, &LTime, 8);
    qToLittleEndian<uint64_t>(timeBits, out + 4);
    out[12] = uint8_t(TrafficStatus);
    out[13] = AddrMode;
    out[14] = SendDataCount;
    out[15] = Address;
    out[16] = Command;
    out[17] = ElType;
    // Extension takes bytes 18..22, which puts RecvStatus at 23.
    std::memcpy(out + 18, Extension, KVXExtensionSize);
    out[23] = uint8_t(RecvStatus);
    out[24] = ExpectedRecvCount;
    out[25] = RecvDataCount;
    std::memcpy(out + 26, RecvData, KVXRecvDataSize);
    qToLittleEndian<int32_t>(PEdges, out + 31);
    qToLittleEndian<uint16_t>(SendPause, out + 35);
}

TKVXLogData TKVXLogData::ReadFrom(const uint8_t* in, qsizetype size) {
    const TByteReader r(in, size);
    TKVXLogData e;
    e.ActiveData = r.U32(0);
    e.LTime = r.F64(4);
    e.TrafficStatus = r.I8(12);
    e.AddrMode = r.U8(13);
    e.SendDataCount = r.U8(14);
    e.Address = r.U8(15);
    e.Command = r.U8(16);
    e.ElType = r.U8(17);
    r.Bytes(18, e.Extension, KVXExtensionSize);
    e.RecvStatus = r.I8(23);
    e.ExpectedRecvCount = r.U8(24);
    e.RecvDataCount = r.U8(25);
    r.Bytes(26, e.RecvData, KVXRecvDataSize);
    e.PEdges = r.I32(31);
    e.SendPause = r.U16(35);
    return e;
}

// Two entries are equal when all 37 record bytes match. LTime is compared by its bits, so 0.0 and
// -0.0 count as different.
bool TKVXLogData::operator==(const TKVXLogData& o) const {
    uint8_t a[cKVXLogDataSize], b[cKVXLogDataSize];
    WriteTo(a);
    o.WriteTo(b);
    return std::memcmp(a, b, cKVXLogDataSize) == 0;
}

