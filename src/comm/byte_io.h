#pragma once
// Little-endian readers and writers over byte buffers. Every wire and file record of the tool goes
// through these, so that a record never depends on the host's layout and never reads past the bytes
// that really arrived: a read beyond the end yields the default value instead.

#include <QByteArray>
#include <QtEndian>
#include <cstdint>
#include <cstring>

class TByteReader {
public:
    TByteReader(const uint8_t* data, qsizetype size) : FData(data), FSize(size < 0 ? 0 : size) {}
    explicit TByteReader(const QByteArray& bytes)
        : FData(reinterpret_cast<const uint8_t*>(bytes.constData())), FSize(bytes.size()) {}

    qsizetype Size() const { return FSize; }
    bool Has(qsizetype offset, qsizetype count) const {
        return offset >= 0 && count >= 0 && offset <= FSize && count <= FSize - offset;
    }

    uint8_t U8(qsizetype offset, uint8_t def = 0) const { return Has(offset, 1) ? FData[offset] : def; }
    int8_t I8(qsizetype offset, int8_t def = 0) const { return static_cast<int8_t>(U8(offset, uint8_t(def))); }
    uint16_t U16(qsizetype offset, uint16_t def = 0) const {
        return Has(offset, 2) ? qFromLittleEndian<uint16_t>(FData + offset) : def;
    }
    int16_t I16(qsizetype offset, int16_t def = 0) const {
        return Has(offset, 2) ? qFromLittleEndian<int16_t>(FData + offset) : def;
    }
    uint32_t U32(qsizetype offset, uint32_t def = 0) const {
        return Has(offset, 4) ? qFromLittleEndian<uint32_t>(FData + offset) : def;
    }
    int32_t I32(qsizetype offset, int32_t def = 0) const {
        return Has(offset, 4) ? qFromLittleEndian<int32_t>(FData + offset) : def;
    }
    float F32(qsizetype offset, float def = 0.0f) const {
        if (!Has(offset, 4)) return def;
        const uint32_t bits = qFromLittleEndian<uint32_t>(FData + offset);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    double F64(qsizetype offset, double def = 0.0) const {
        if (!Has(offset, 8)) return def;
        const uint64_t bits = qFromLittleEndian<uint64_t>(FData + offset);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    // Copies up to count bytes from offset into dest; missing bytes are zero. Returns the bytes copied.
    qsizetype Bytes(qsizetype offset, uint8_t* dest, qsizetype count) const {
        if (Has(offset, count)) {
            // All there: one copy of the whole count (of a fixed size where the caller's count is one).
            std::memcpy(dest, FData + offset, size_t(count));
            return count;
        }
        qsizetype n = 0;
        if (offset >= 0 && offset < FSize) n = qMin(count, FSize - offset);
        if (n > 0) std::memcpy(dest, FData + offset, size_t(n));
        if (count > n) std::memset(dest + n, 0, size_t(count - n));
        return n;
    }
    // An 8-bit string of at most maxLen bytes, ended by a zero byte or by the end of the data.
    QByteArray ZString(qsizetype offset, qsizetype maxLen) const {
        QByteArray out;
        for (qsizetype i = 0; i < maxLen && Has(offset + i, 1); ++i) {
            const uint8_t c = FData[offset + i];
            if (c == 0) break;
            out.append(char(c));
        }
        return out;
    }

private:
    const uint8_t* FData;
    qsizetype FSize;
};

// Writes into a fixed-size byte area; writes beyond its end are dropped and remembered.
class TByteWriter {
public:
    TByteWriter(uint8_t* data, qsizetype size) : FData(data), FSize(size) {}

    bool Overflowed() const { return FOverflow; }
    qsizetype HighWater() const { return FHigh; }

    void U8(qsizetype offset, uint8_t v) { Put(offset, &v, 1); }
    void U16(qsizetype offset, uint16_t v) {
        uint8_t b[2];
        qToLittleEndian(v, b);
        Put(offset, b, 2);
    }
    void I16(qsizetype offset, int16_t v) { U16(offset, uint16_t(v)); }
    void U32(qsizetype offset, uint32_t v) {
        uint8_t b[4];
        qToLittleEndian(v, b);
        Put(offset, b, 4);
    }
    void I32(qsizetype offset, int32_t v) { U32(offset, uint32_t(v)); }
    void F32(qsizetype offset, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(offset, bits);
    }
    void F64(qsizetype offset, double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        uint8_t b[8];
        qToLittleEndian(bits, b);
        Put(offset, b, 8);
    }
    // Writes exactly fieldLen bytes: the string cut to fieldLen, the rest zero.
    void FixedString(qsizetype offset, const QByteArray& s, qsizetype fieldLen) {
        for (qsizetype i = 0; i < fieldLen; ++i) U8(offset + i, i < s.size() ? uint8_t(s[i]) : 0);
    }
    void Bytes(qsizetype offset, const uint8_t* src, qsizetype count) { Put(offset, src, count); }

private:
    void Put(qsizetype offset, const uint8_t* src, qsizetype count) {
        if (offset < 0 || count < 0 || offset > FSize || count > FSize - offset) {
            FOverflow = true;
            return;
        }
        std::memcpy(FData + offset, src, size_t(count));
        FHigh = qMax(FHigh, offset + count);
    }
    uint8_t* FData;
    qsizetype FSize;
    qsizetype FHigh = 0;
    bool FOverflow = false;
};
