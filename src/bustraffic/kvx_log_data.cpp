#include "kvx_log_data.h"

#include "byte_io.h"

#include <QString>
#include <cmath>
#include <cstring>

void TKVXLogData::WriteTo(uint8_t* out) const {
    TByteWriter w(out, cKVXLogDataSize);
    w.U32(0, ActiveData);
    w.F64(4, LTime);
    w.U8(12, uint8_t(TrafficStatus));
    w.U8(13, AddrMode);
    w.U8(14, SendDataCount);
    w.U8(15, Address);
    w.U8(16, Command);
    w.U8(17, ElType);
    w.Bytes(18, Extension, KVXExtensionSize);
    w.U8(23, uint8_t(RecvStatus));
    w.U8(24, ExpectedRecvCount);
    w.U8(25, RecvDataCount);
    w.Bytes(26, RecvData, KVXRecvDataSize);
    w.I32(31, PEdges);
    w.U16(35, SendPause);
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

bool TKVXLogData::operator==(const TKVXLogData& o) const {
    uint8_t a[cKVXLogDataSize], b[cKVXLogDataSize];
    WriteTo(a);
    o.WriteTo(b);
    return std::memcmp(a, b, cKVXLogDataSize) == 0;
}

void ClearTraffic(TKVXLogData& entry) {
    entry = TKVXLogData();
    entry.TrafficStatus = tsNoCycle;
}

TKVXLogData ClearedTraffic() {
    TKVXLogData e;
    ClearTraffic(e);
    return e;
}

QString TimeStampStr(double time) {
    if (!std::isfinite(time) || time < 0) time = 0;
    // Milliseconds of the day, truncated; a day fraction of 1 or more wraps.
    qint64 ms = qint64(std::floor(time * 86400000.0 + 1e-6));
    ms %= 86400000;
    const int h = int(ms / 3600000);
    const int m = int(ms / 60000 % 60);
    const int s = int(ms / 1000 % 60);
    const int z = int(ms % 1000);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(h, 2, 10, QLatin1Char(' '))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(z, 3, 10, QLatin1Char('0'));
}
