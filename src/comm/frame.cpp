/*
 * Builds debug datagrams and their two wire forms, and checks received serial frames. MakeDatagram
 * validates the type and data length before copying. WriteSerialFrame is the only serial-frame
 * writer: FrameDatagramInto writes into a message in place, and SerialFrameOf writes into a new
 * byte array. TcpBytesOf produces the main link's header-plus-data form. The SendDebugCommand
 * overloads wrap a few literal bytes in a datagram and hand it to a TDebugDatagramSender, whose
 * result they return.
 */
#include "frame.h"

#include <QtEndian>
#include <cstring>

QString PacketStatusText(int status) {
    switch (status) {
    case pkOK: return QString();
    case pkChecksumError: return QStringLiteral("ChecksumError");
    case pkSizeLoError: return QStringLiteral("SizeTooLowError");
    case pkSizeHiError: return QStringLiteral("SizeTooHighError");
    case pkDataError: return QStringLiteral("DataError");
    case pkBufferOverflow: return QStringLiteral("BufferOverflow");
    case pkInBufferError: return QStringLiteral("InBufferError");
    // Any unlisted status gets a generic text with its number, e.g. 9 gives "packeterr9".
    default: return QStringLiteral("packeterr%1").arg(status);
    }
}

// For example, a Size of 10 gives 14.
int GetDebugDatagramSize(const TDebugDatagram& datagram) { return int(datagram.Size) + DebugDataHeaderSize; }

// Only the header fields are cleared; stale data bytes stay, because Ptr decides how many bytes
// count.
void ResetBuffer(TDebugBuffer& buffer) {
    buffer.Ptr = 0;
    buffer.ChkSum = 0;
    buffer.Msg.SyncByte = 0;
    buffer.Msg.Datagram.Size = 0;
    buffer.Msg.Datagram.DType = 0;
}

// The 32-bit total is cut to 16 bits, so the sum wraps: bytes totalling 70000 give 4464.
uint16_t FrameChecksumOf(const uint8_t* bytes, qsizetype count) {
    uint32_t sum = 0;
    for (qsizetype i = 0; i < count; ++i) sum += bytes[i];
    return uint16_t(sum);
}

// Here Size holds the frame length L, read through the union; the little-endian checksum sits at
// L-3 and L-2 and covers bytes 0..L-4. With L = 8 (no data), it covers five bytes and is stored at
// 5 and 6, with the end flag at 7.
bool VerifyCheckSum(const TDebugBuffer& buffer) {
    const int len = buffer.Msg.Datagram.Size;
    if (len > MaxInBufferSize || len < SerialFrameOverhead) return false;
    const uint16_t stored = uint16_t(buffer.Data[len - 3] | (buffer.Data[len - 2] << 8));
    return stored == FrameChecksumOf(buffer.Data, len - 3);
}

TDebugDatagram MakeDatagram(int dtype, const QByteArray& data) {
    // Both checks throw before anything is copied, so no datagram with a bad type or more than
    // 8189 data bytes is built.
    if (dtype < 0 || dtype > 0xFFFF) throw TDatagramRangeError("datagram type outside 0..65535");
    if (data.size() > DebugDataSize) throw TDatagramRangeError("datagram data too long");
    TDebugDatagram d;
    d.Size = uint16_t(data.size());
    d.DType = uint16_t(dtype);
    std::memcpy(d.Data, data.constData(), size_t(data.size()));
    return d;
}

TDebugDatagram MakeDatagram(int dtype, std::initializer_list<uint8_t> data) {
    return MakeDatagram(dtype, QByteArray(reinterpret_cast<const char*>(data.begin()), qsizetype(data.size())));
}

namespace {
// Writes the serial frame of a datagram (Size = data count) to bytes, which hold room for it; returns
// the frame length. The one place where frames are built.
int WriteSerialFrame(const TDebugDatagram& datagram, uint8_t* bytes) {
    const int n = datagram.Size;
    if (n > MaxSendDataSize) throw TDatagramRangeError("datagram too long for a frame");
    // With n = 3: len is 11, data fills 5..7, the checksum over 0..7 goes to 8 and 9, and the end
    // flag goes to 10.
    const int len = n + SerialFrameOverhead;
    const uint16_t dtype = datagram.DType; // read before the frame is written: the two may overlap
    // Data is moved before the header is written. When bytes is the message holding this datagram,
    // bytes 1..4 are its Size and DType and its data already sits at offset 5.
    std::memmove(bytes + 5, datagram.Data, size_t(n));
    bytes[0] = SyncByte;
    qToLittleEndian<uint16_t>(uint16_t(len), bytes + 1);
    qToLittleEndian<uint16_t>(dtype, bytes + 3);
    const uint16_t sum = FrameChecksumOf(bytes, len - 3);
    bytes[len - 3] = uint8_t(sum & 0xFF);
    bytes[len - 2] = uint8_t(sum >> 8);
    bytes[len - 1] = EndFlag;
    return len;
}
} // namespace

// Afterwards message.Datagram.Size holds the frame length L rather than the data count.
void FrameDatagramInto(const TDebugDatagram& datagram, TDebugMessage& message) {
    WriteSerialFrame(datagram, reinterpret_cast<uint8_t*>(&message));
}

QByteArray SerialFrameOf(const TDebugDatagram& datagram) {
    // Checked before the array is sized, so an oversize Size never reaches the allocation.
    if (datagram.Size > MaxSendDataSize) throw TDatagramRangeError("datagram too long for a frame");
    QByteArray out(datagram.Size + SerialFrameOverhead, Qt::Uninitialized);
    WriteSerialFrame(datagram, reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// The 16-bit length counts the 4-byte header itself: count 3 gives 7. A negative count throws.
QByteArray TcpBytesOf(int dtype, const uint8_t* data, int count) {
    if (count < 0 || count > DebugDataSize) throw TDatagramRangeError("datagram too long");
    QByteArray out(count + DebugDataHeaderSize, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    qToLittleEndian<uint16_t>(uint16_t(count + DebugDataHeaderSize), bytes);
    qToLittleEndian<uint16_t>(uint16_t(dtype), bytes + 2);
    std::memcpy(bytes + 4, data, size_t(count));
    return out;
}

QByteArray TcpBytesOf(const TDebugDatagram& datagram) { return TcpBytesOf(datagram.DType, datagram.Data, datagram.Size); }

namespace {
// MakeDatagram throws for a type outside 0..65535 before the sender is reached.
bool SendBytes(TDebugDatagramSender& to, int DType, std::initializer_list<uint8_t> data) {
    return to.SendDebugDatagram(MakeDatagram(DType, data));
}
} // namespace

bool SendDebugCommand(TDebugDatagramSender& to, int DType) { return SendBytes(to, DType, {}); }
bool SendDebugCommand(TDebugDatagramSender& to, int DType, uint8_t Data0) { return SendBytes(to, DType, {Data0}); }
bool SendDebugCommand(TDebugDatagramSender& to, int DType, uint8_t Data0, uint8_t Data1) {
    return SendBytes(to, DType, {Data0, Data1});
}
bool SendDebugCommand(TDebugDatagramSender& to, int DType, uint8_t Data0, uint8_t Data1, uint8_t Data2) {
    return SendBytes(to, DType, {Data0, Data1, Data2});
}
bool SendDebugCommand(TDebugDatagramSender& to, int DType, uint8_t Data0, uint8_t Data1, uint8_t Data2,
                      uint8_t Data3, uint8_t Data4) {
    return SendBytes(to, DType, {Data0, Data1, Data2, Data3, Data4});
}
bool SendDebugCommand(TDebugDatagramSender& to, int DType, uint8_t Data0, uint8_t Data1, uint8_t Data2,
                      uint8_t Data3, uint8_t Data4, uint8_t Data5) {
    return SendBytes(to, DType, {Data0, Data1, Data2, Data3, Data4, Data5});
}
