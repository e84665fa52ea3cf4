/*
 * Reads and writes little-endian records on an open QIODevice. Writers report whether every byte
 * went out. Readers loop until the wanted count arrives or the device gives nothing more.
 * ReadDebugDatagram checks the size field against the data area before reading, so a record's data
 * never overruns Datagram.Data.
 */
#include "datagram_file.h"

#include <QtEndian>
#include <cstring>

namespace {
bool WriteAll(QIODevice& f, const char* data, qint64 count) {
    return f.write(data, count) == count;
}

// QIODevice::read may return fewer bytes than asked, so this loops. A return of 0 or -1 (end of
// data or an error) ends it with false.
bool ReadExactly(QIODevice& f, char* data, qint64 count) {
    qint64 got = 0;
    while (got < count) {
        const qint64 n = f.read(data + got, count - got);
        if (n <= 0) return false;
        got += n;
    }
    return true;
}
} // namespace

bool WriteWord(QIODevice& f, uint16_t v) {
    char b[2];
    qToLittleEndian(v, b);
    return WriteAll(f, b, 2);
}

bool WriteStringBuf(QIODevice& f, const QString& v) {
    // A 300-character string writes the length byte 255 and its first 255 characters. Characters
    // above 0xFF keep only their low byte.
    const qsizetype n = qMin<qsizetype>(v.size(), 255);
    QByteArray bytes;
    bytes.reserve(n + 1);
    bytes.append(char(uint8_t(n)));
    for (qsizetype i = 0; i < n; ++i)
        bytes.append(char(v.at(i).unicode() & 0xFF));
    return WriteAll(f, bytes.constData(), bytes.size());
}

bool WriteDebugDatagram(QIODevice& f, const TDebugDatagram* v) {
    if (!v) return WriteWord(f, 0);
    // Checked before the buffer is sized and filled, so memcpy never reads past v->Data.
    if (v->Size > DebugDataSize) return false;
    QByteArray bytes;
    bytes.resize(GetDebugDatagramSize(*v));
    qToLittleEndian(v->Size, bytes.data());
    qToLittleEndian(v->DType, bytes.data() + 2);
    if (v->Size > 0) memcpy(bytes.data() + DebugDataHeaderSize, v->Data, v->Size);
    return WriteAll(f, bytes.constData(), bytes.size());
}

uint8_t ReadByte(QIODevice& f) {
    char c = 0;
    return ReadExactly(f, &c, 1) ? uint8_t(c) : 0;
}

uint16_t ReadWord(QIODevice& f) {
    char b[2];
    return ReadExactly(f, b, 2) ? qFromLittleEndian<uint16_t>(b) : 0;
}

QString ReadString(QIODevice& f, bool* complete) {
    char lenByte = 0;
    if (!ReadExactly(f, &lenByte, 1)) {
        if (complete) *complete = false;
        return QString();
    }
    const int len = uint8_t(lenByte);
    QByteArray bytes(len, '\0');
    qint64 got = 0;
    while (got < len) {
        const qint64 n = f.read(bytes.data() + got, len - got);
        if (n <= 0) break;
        got += n;
    }
    bytes.truncate(got);
    if (complete) *complete = got == len;
    return QString::fromLatin1(bytes);
}

bool ReadDebugDatagram(QIODevice& f, TDebugDatagram& Datagram) {
    Datagram.Size = 0;
    Datagram.DType = 0;
    char head[2];
    if (!ReadExactly(f, head, 2)) return false;
    const uint16_t size = qFromLittleEndian<uint16_t>(head);
    if (size == 0) return true; // an absent datagram
    // The record must fit the data area, and its type and data must be in the file.
    if (size > DebugDataSize) return false;
    // For a device with a known length, a Size of 100 needs 102 more bytes, 2 of them for DType. A
    // sequential device cannot tell this in advance and relies on ReadExactly failing.
    if (!f.isSequential() && f.bytesAvailable() < qint64(size) + 2) return false;
    char type[2];
    if (!ReadExactly(f, type, 2)) return false;
    if (!ReadExactly(f, reinterpret_cast<char*>(Datagram.Data), size)) return false;
    Datagram.Size = size;
    Datagram.DType = qFromLittleEndian<uint16_t>(type);
    return true;
}
