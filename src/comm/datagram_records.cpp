/*
 * Converts the typed records to and from the raw TDebugDatagram. Every Read goes through ReaderOf,
 * which never reads past the datagram's Size or DebugDataSize. Every Write goes through WriterOf,
 * which sets DType and Size and zeroes that many data bytes before the fields are placed at fixed
 * offsets. Bytes a record does not name therefore go out as zero. Records that keep the DType they
 * were read with write it back; the others stamp a fixed type.
 */
#include "datagram_records.h"

#include "byte_io.h"

#include <cstring>

namespace {

// Size comes from the datagram and is capped at DebugDataSize, so Size 0xFFFF still reads only
// DebugDataSize bytes.
TByteReader ReaderOf(const TDebugDatagram& dg) {
    return TByteReader(dg.Data, qMin<qsizetype>(dg.Size, DebugDataSize));
}

// Zeroes only the first size bytes, which must fit in Data; later bytes keep their earlier
// content.
TByteWriter WriterOf(TDebugDatagram& dg, int dtype, int size) {
    dg.DType = uint16_t(dtype);
    dg.Size = uint16_t(size);
    std::memset(dg.Data, 0, size_t(size));
    return TByteWriter(dg.Data, size);
}

// A fixed field of 8-bit characters: the text up to the first zero byte.
QByteArray FixedText(const TByteReader& r, qsizetype offset, qsizetype len) { return r.ZString(offset, len); }

// A TNullString: at most 99 characters and the zero byte.
void WriteNullString(TByteWriter& w, qsizetype offset, const QByteArray& s) {
    // Cuts the text to one byte less than the field, so the field keeps room for its terminating
    // zero.
    w.FixedString(offset, s.left(NullStringLength - 1), NullStringLength);
}

} // namespace

// Packed without padding: the type byte, then two 32-bit integers at offsets 1 and 5.
TStatusMessageDatagram TStatusMessageDatagram::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TStatusMessageDatagram m;
    m.MessageType = r.U8(0);
    m.MessageSource = r.I32(1);
    m.MessageNr = r.I32(5);
    return m;
}

void TStatusMessageDatagram::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DTMPCommonStatusMessage, DataSize);
    w.U8(0, MessageType);
    w.I32(1, MessageSource);
    w.I32(5, MessageNr);
}

TModuleStatusPacket TModuleStatusPacket::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TModuleStatusPacket p;
    p.ModuleOperatingMode = r.U8(0);
    p.ModuleOperatingStatus = r.U8(1);
    p.KvxBusStatus = r.U8(2);
    p.ErtBusStatus = r.U8(3);
    p.HistoryEvent = r.U8(4);
    p.HistoryEventParam1 = r.U8(5);
    p.HistoryEventParam2 = r.U8(6);
    p.HardwareType = r.U8(7);
    return p;
}

void TModuleStatusPacket::Write(TDebugDatagram& dg) const {
    // The module status goes out as a DTMPLifeCheck datagram, one byte per field at offsets 0..7.
    TByteWriter w = WriterOf(dg, DTMPLifeCheck, DataSize);
    w.U8(0, ModuleOperatingMode);
    w.U8(1, ModuleOperatingStatus);
    w.U8(2, KvxBusStatus);
    w.U8(3, ErtBusStatus);
    w.U8(4, HistoryEvent);
    w.U8(5, HistoryEventParam1);
    w.U8(6, HistoryEventParam2);
    w.U8(7, HardwareType);
}

TModuleOperatingModeDatagram TModuleOperatingModeDatagram::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TModuleOperatingModeDatagram m;
    // Keeps the datagram's own type, so one record serves several types and Write sends it back
    // under the type it was read with; the hardware access records do the same.
    m.DType = dg.DType;
    m.ModuleOperatingMode = r.U8(0);
    return m;
}

void TModuleOperatingModeDatagram::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DType, DataSize);
    w.U8(0, ModuleOperatingMode);
}

TRecvFloatDatagram TRecvFloatDatagram::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TRecvFloatDatagram m;
    m.Channel = r.U8(0);
    m.VUnit = r.U8(1);
    // The float sits at offset 2, straight after the two byte fields.
    m.Value = r.F32(2);
    return m;
}

void TRecvFloatDatagram::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DTMPAnalogRespond, DataSize);
    w.U8(0, Channel);
    w.U8(1, VUnit);
    w.F32(2, Value);
}

TRecvIntegerDatagram TRecvIntegerDatagram::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TRecvIntegerDatagram m;
    m.Channel = r.U8(0);
    m.Value = r.U16(1);
    return m;
}

void TRecvIntegerDatagram::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DTMPAnalogIntRespond, DataSize);
    w.U8(0, Channel);
    w.U16(1, Value);
}

TCalibrationDatagram TCalibrationDatagram::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TCalibrationDatagram m;
    m.Channel = r.U8(0);
    m.CPoint = r.U8(1);
    m.Value = r.F32(2);
    return m;
}

void TCalibrationDatagram::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DTPMAnCalibrateCommand, DataSize);
    w.U8(0, Channel);
    w.U8(1, CPoint);
    w.F32(2, Value);
}

THwAccessModeDatagram THwAccessModeDatagram::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    THwAccessModeDatagram m;
    m.DType = dg.DType;
    m.PortNr = r.U8(0);
    m.PortMode = r.U8(1);
    return m;
}

void THwAccessModeDatagram::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DType, DataSize);
    w.U8(0, PortNr);
    w.U8(1, PortMode);
}

THwAccessControlDatagram THwAccessControlDatagram::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    THwAccessControlDatagram m;
    m.DType = dg.DType;
    m.PortNr = r.U8(0);
    m.PortData = r.U8(1);
    return m;
}

void THwAccessControlDatagram::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DType, DataSize);
    w.U8(0, PortNr);
    w.U8(1, PortData);
}

TEepromReadRequestPacket TEepromReadRequestPacket::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TEepromReadRequestPacket p;
    p.Address = r.U16(0);
    p.DataCount = r.U16(2);
    return p;
}

void TEepromReadRequestPacket::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DTPMEepromReadRequest, WireDataSize);
    w.U16(0, Address);
    w.U16(2, DataCount);
}

TEepromDataPacket TEepromDataPacket::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TEepromDataPacket p;
    p.DType = dg.DType;
    p.Address = r.U16(0);
    p.DataCount = r.U16(2);
    // Counts the payload bytes actually present after the header; a datagram shorter than the
    // header gives 0, not a negative count.
    const qsizetype present = qMax<qsizetype>(0, r.Size() - HeaderSize);
    // Copies the smallest of DataCount, the bytes present and MaxData. DataCount 40 with 16 bytes
    // present gives 16 when MaxData is larger, so an overstated count never reads past the
    // payload.
    const qsizetype n = qMin<qsizetype>(qMin<qsizetype>(p.DataCount, present), MaxData);
    p.Data.resize(n);
    r.Bytes(HeaderSize, reinterpret_cast<uint8_t*>(p.Data.data()), n);
    return p;
}

void TEepromDataPacket::Write(TDebugDatagram& dg) const {
    // The size on the wire follows Data's own length, capped at MaxData, while DataCount is
    // written as stored; the two are not forced to agree.
    const qsizetype n = qMin<qsizetype>(Data.size(), MaxData);
    TByteWriter w = WriterOf(dg, DType, int(HeaderSize + n));
    w.U16(0, Address);
    w.U16(2, DataCount);
    w.Bytes(HeaderSize, reinterpret_cast<const uint8_t*>(Data.constData()), n);
}

// Little-endian over ByteVal: word 0 is bytes 0 and 1, word 1 is bytes 2 and 3. For example,
// ByteVal {0x34, 0x12, ...} gives WordVal(0) 0x1234. Other indices read as 0, and SetWordVal
// ignores them.
uint16_t TModuleTestPacket::WordVal(int i) const {
    if (i < 0 || i > 1) return 0;
    return uint16_t(ByteVal[size_t(2 * i)] | (ByteVal[size_t(2 * i + 1)] << 8));
}

void TModuleTestPacket::SetWordVal(int i, uint16_t v) {
    if (i < 0 || i > 1) return;
    ByteVal[size_t(2 * i)] = uint8_t(v & 0xFF);
    ByteVal[size_t(2 * i + 1)] = uint8_t(v >> 8);
}

// The float view reads the same four bytes as the word views, so setting one changes the others.
float TModuleTestPacket::FloatVal() const { return TByteReader(ByteVal.data(), 4).F32(0); }

void TModuleTestPacket::SetFloatVal(float v) { TByteWriter(ByteVal.data(), 4).F32(0, v); }

TModuleTestPacket TModuleTestPacket::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TModuleTestPacket p;
    p.DType = dg.DType;
    p.TestType = r.U8(0);
    // The four value bytes follow the test type at offsets 1..4 and are copied raw.
    r.Bytes(1, p.ByteVal.data(), 4);
    return p;
}

void TModuleTestPacket::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DType, DataSize);
    w.U8(0, TestType);
    w.Bytes(1, ByteVal.data(), 4);
}

TCanPacket TCanPacket::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TCanPacket p;
    p.DType = dg.DType;
    // Type at offset 0, address at 1 and the six data bytes at 2..7; config_packets.h counts these
    // same bytes from 4, 5 and 6.
    p.PacketType = r.U8(0);
    p.Address = r.U8(1);
    r.Bytes(2, p.Data.data(), 6);
    return p;
}

void TCanPacket::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DType, DataSize);
    w.U8(0, PacketType);
    w.U8(1, Address);
    w.Bytes(2, Data.data(), 6);
}

TTriggerDatagram TTriggerDatagram::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TTriggerDatagram t;
    t.DType = dg.DType;
    // 32-bit Mode at 0..3, the two count modes at 4 and 5, the address range at 6 and 7, then five
    // send bytes at 8..12 and five receive bytes at 13..17.
    t.Mode = r.U32(0);
    t.ExtensionCountMode = r.U8(4);
    t.RecvDataCountMode = r.U8(5);
    t.AddressFirst = r.U8(6);
    t.AddressLast = r.U8(7);
    r.Bytes(8, t.SendData.Bytes.data(), 5);
    r.Bytes(13, t.RecvData.Bytes.data(), 5);
    return t;
}

void TTriggerDatagram::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DType, DataSize);
    w.U32(0, Mode);
    w.U8(4, ExtensionCountMode);
    w.U8(5, RecvDataCountMode);
    w.U8(6, AddressFirst);
    w.U8(7, AddressLast);
    w.Bytes(8, SendData.Bytes.data(), 5);
    w.Bytes(13, RecvData.Bytes.data(), 5);
}

TModuleIdWriteDatagram TModuleIdWriteDatagram::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TModuleIdWriteDatagram m;
    // CanAddress fills offsets 0..3 and the production bytes fill 4..6. The two part numbers are
    // fixed text fields at 7 and 18, each followed by its release byte at 17 and 28.
    m.CanAddress = r.I32(0);
    r.Bytes(4, m.ProductionData.data(), 3);
    m.PcbIdNumber = FixedText(r, 7, PartsNumberLength);
    m.PcbRelease = r.U8(17);
    m.ModuleIdNumber = FixedText(r, 18, PartsNumberLength);
    m.PartsListRelease = r.U8(28);
    return m;
}

void TModuleIdWriteDatagram::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DTPMModuleHwIdSet, DataSize);
    w.I32(0, CanAddress);
    w.Bytes(4, ProductionData.data(), 3);
    w.FixedString(7, PcbIdNumber, PartsNumberLength);
    w.U8(17, PcbRelease);
    w.FixedString(18, ModuleIdNumber, PartsNumberLength);
    w.U8(28, PartsListRelease);
}

TModuleHwIdRespondDatagram TModuleHwIdRespondDatagram::Read(const TDebugDatagram& dg) {
    TModuleHwIdRespondDatagram m;
    // Reuses the base record's Read for every shared field, then adds the byte at offset 29.
    static_cast<TModuleIdWriteDatagram&>(m) = TModuleIdWriteDatagram::Read(dg);
    m.HardwareType = ReaderOf(dg).U8(29);
    return m;
}

void TModuleHwIdRespondDatagram::Write(TDebugDatagram& dg) const {
    // The base Write must run first: it sets DType and Size, and the values set after it would
    // otherwise be replaced by the base record's.
    TModuleIdWriteDatagram::Write(dg);
    dg.DType = DTMPModuleHwIdRespond;
    dg.Size = DataSize;
    dg.Data[29] = HardwareType;
}

// Gives the byte count per software id type: the fixed part plus one NullStringLength text. Any
// other type gives 0, so Write then sends no data bytes.
int TModuleSwIdRespondDatagram::DataSizeOf(int dtype) {
    switch (dtype) {
    case DTMPSwVersion:
    case DTCPSoftwareVersion:
        return 3 + NullStringLength;
    case DTPMSwDate:
    case DTMPSwTime:
        return NullStringLength;
    case DTMPSwBuildType:
        return 1 + NullStringLength;
    case DTMPSwBuildNumber:
        return 2 + NullStringLength;
    default:
        return 0;
    }
}

TModuleSwIdRespondDatagram TModuleSwIdRespondDatagram::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TModuleSwIdRespondDatagram m;
    m.DType = dg.DType;
    // An unknown type leaves every text and number at its default while DType is still kept.
    switch (dg.DType) {
    case DTMPSwVersion:
    case DTCPSoftwareVersion:
        r.Bytes(0, m.SwVersion.Nr.data(), 3);
        m.SwVersion.Str = r.ZString(3, NullStringLength);
        break;
    case DTPMSwDate:
        m.SwDate = r.ZString(0, NullStringLength);
        break;
    case DTMPSwTime:
        m.SwTime = r.ZString(0, NullStringLength);
        break;
    case DTMPSwBuildType:
        m.SwBuildType.Nr = r.U8(0);
        m.SwBuildType.Str = r.ZString(1, NullStringLength);
        break;
    case DTMPSwBuildNumber:
        m.SwBuildNumber.Nr = r.U16(0);
        m.SwBuildNumber.Str = r.ZString(2, NullStringLength);
        break;
    default:
        break;
    }
    return m;
}

void TModuleSwIdRespondDatagram::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DType, DataSizeOf(DType));
    switch (DType) {
    case DTMPSwVersion:
    case DTCPSoftwareVersion:
        w.Bytes(0, SwVersion.Nr.data(), 3);
        WriteNullString(w, 3, SwVersion.Str);
        break;
    case DTPMSwDate:
        WriteNullString(w, 0, SwDate);
        break;
    case DTMPSwTime:
        WriteNullString(w, 0, SwTime);
        break;
    case DTMPSwBuildType:
        w.U8(0, SwBuildType.Nr);
        WriteNullString(w, 1, SwBuildType.Str);
        break;
    case DTMPSwBuildNumber:
        w.U16(0, SwBuildNumber.Nr);
        WriteNullString(w, 2, SwBuildNumber.Str);
        break;
    default:
        break;
    }
}

TPasswordPacket TPasswordPacket::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TPasswordPacket p;
    // Takes the smallest of the length byte, MaxLength and the bytes after the length byte. A
    // length byte of 8 with Size 5 reads 4 characters, and an empty datagram gives an empty
    // password.
    const qsizetype len = qMin<qsizetype>(qMin<qsizetype>(r.U8(0), MaxLength), qMax<qsizetype>(0, r.Size() - 1));
    p.Password.resize(len);
    r.Bytes(1, reinterpret_cast<uint8_t*>(p.Password.data()), len);
    return p;
}

void TPasswordPacket::Write(TDebugDatagram& dg) const {
    // Characters beyond MaxLength are dropped before the length byte is written, so the byte
    // matches the characters that follow.
    const QByteArray pw = Password.left(MaxLength);
    TByteWriter w = WriterOf(dg, DTPMPasswordEepromWrite, DataSize);
    w.U8(0, uint8_t(pw.size()));
    w.FixedString(1, pw, MaxLength);
}

TNeLogPacket TNeLogPacket::Read(const TDebugDatagram& dg) {
    const TByteReader r = ReaderOf(dg);
    TNeLogPacket p;
    // Address at 0, loop side at 1, then the two voltages as 32-bit floats at 2 and 6.
    p.NeAddress = r.U8(0);
    p.LoopSide = r.U8(1);
    p.NormalVoltage = r.F32(2);
    p.RecvVoltage = r.F32(6);
    return p;
}

void TNeLogPacket::Write(TDebugDatagram& dg) const {
    TByteWriter w = WriterOf(dg, DTMPNeLogData, DataSize);
    w.U8(0, NeAddress);
    w.U8(1, LoopSide);
    w.F32(2, NormalVoltage);
    w.F32(6, RecvVoltage);
}
