/*
 * Turns plain integer lists into bus traffic log datagrams for the tests, and reads traffic log
 * files back into text. Send, Recv and their abstraction variants fill a packet struct and
 * serialise it. Event and Raw build the payload directly, and Edges synthesises a waveform record.
 * Datagram packs any of these TDg values into a TDebugDatagram. In the other direction, Fmt
 * renders one decoded entry as a line, and FileEntries applies it to every entry of a log file.
 */
#pragma once
// Datagram builders and entry formatting shared by the bus traffic tests.

#include "datagram_types.h"
#include "frame.h"
#include "kvx_log_data.h"
#include "kvx_log_edges.h"
#include "traffic_log_file.h"
#include "traffic_packets.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <cstring>
#include <initializer_list>

namespace bttest {

// Datagram type and payload before packing; the metatype declarations at the end let it serve as a
// data-driven test column.
struct TDg {
    int Type = 0;
    QByteArray Data;
};

// A datagram whose buffer behind the data holds stale bytes, as a receive buffer reused for an
// earlier frame would: a decoder that reads past Size picks them up.
inline TDebugDatagram Datagram(const TDg& d) {
    TDebugDatagram dg;
    std::memset(dg.Data, 0xEE, sizeof(dg.Data));
    dg.DType = uint16_t(d.Type);
    // Size comes from the payload length, truncated to 16 bits.
    dg.Size = uint16_t(d.Data.size());
    std::memcpy(dg.Data, d.Data.constData(), size_t(d.Data.size()));
    return dg;
}

// Each int keeps only its low byte, so 256 becomes 0x00 and -1 becomes 0xFF.
inline QByteArray Bytes(std::initializer_list<int> b) {
    QByteArray out;
    for (int v : b) out.append(char(uint8_t(v)));
    return out;
}

inline TDg Send(int cyc, int am, int el, int pause, int bytesCount, std::initializer_list<int> data,
                int type = DTMPTrafficSendLog) {
    TKVXSendLogPacket p;
    p.CycleNumber = uint8_t(cyc);
    p.AddrMode = uint8_t(am);
    p.ElementType = uint8_t(el);
    p.SendPause = uint16_t(pause);
    p.BytesCount = uint8_t(bytesCount);
    // Data values past KVXSendDataSize are dropped. BytesCount is set on its own, so a test can
    // state a count that disagrees with the data given.
    int i = 0;
    for (int v : data)
        if (i < KVXSendDataSize) p.Data[i++] = uint8_t(v);
    return {type, SendLogPacketData(p)};
}
inline TDg AbsStart(int cyc, int am, int el, int pause, int bytesCount, std::initializer_list<int> data) {
    return Send(cyc, am, el, pause, bytesCount, data, DTMPTrafficAbstractStartLog);
}
inline TDg Recv(int cyc, int status, int bytesCount, std::initializer_list<int> data, int type = DTMPTrafficRecvLog) {
    TKVXRecvLogPacket p;
    p.CycleNumber = uint8_t(cyc);
    p.RecvStatus = int8_t(status);
    p.BytesCount = uint8_t(bytesCount);
    int i = 0;
    for (int v : data)
        if (i < KVXRecvDataSize) p.Data[i++] = uint8_t(v);
    return {type, RecvLogPacketData(p)};
}
inline TDg AbsStop(int cyc, int status, int bytesCount, std::initializer_list<int> data) {
    return Recv(cyc, status, bytesCount, data, DTMPTrafficAbstractStopLog);
}
// The event type becomes the first payload byte, so Event(3, {1, 2}) yields the payload 03 01 02.
inline TDg Event(int type, std::initializer_list<int> bytes) {
    QByteArray d;
    d.append(char(uint8_t(type)));
    for (int v : bytes) d.append(char(uint8_t(v)));
    return {DTMPTrafficEventLog, d};
}
inline TDg Raw(int type, std::initializer_list<int> bytes) { return {type, Bytes(bytes)}; }
inline TDg Edges(int cyc, int nEdges, int recvWinUnit = KVX_RECV_WINDOW_TIMER_FREQ, int edgesUnit = KVX_RECV_TIMER_FREQ) {
    QList<uint16_t> t;
    QList<uint8_t> s;
    for (int i = 0; i < nEdges; ++i) {
        // Edge i sits at 100 + 400*i ticks (100, 500, 900, ...). Its state holds (i % 9) + 1 from
        // bit 1 up and i's parity in bit 0, so edge 0 gives 2, edge 1 gives 5 and edge 9 gives 3.
        t.append(uint16_t(100 + 400 * i));
        s.append(uint8_t(((i % 9) + 1) << 1 | (i & 1)));
    }
    // The receive window value is fixed at 1500 units.
    return {DTMPWaveFromLog, EdgesDatagramData(uint8_t(cyc), recvWinUnit, 1500, edgesUnit, t, s)};
}

inline QString Hex(const uint8_t* b, int n) {
    QString s;
    // Two lowercase hex digits per byte with no separator, e.g. {0x0a, 0xff} gives "0aff".
    for (int i = 0; i < n; ++i) s += QStringLiteral("%1").arg(b[i], 2, 16, QLatin1Char('0'));
    return s;
}

// The fields of an entry in one line, for table comparisons.
inline QString Fmt(const TKVXLogData& e) {
    // ActiveData, ElType and Command print as unpadded hex; the other numbers print in decimal.
    return QStringLiteral("ts=%1 ad=%2 am=%3 a=%4 el=%5 c=%6 sc=%7 ext=%8 rs=%9 x=%10 rc=%11 rd=%12 p=%13")
        .arg(e.TrafficStatus)
        .arg(e.ActiveData, 0, 16)
        .arg(e.AddrMode)
        .arg(e.Address)
        .arg(e.ElType, 0, 16)
        .arg(e.Command, 0, 16)
        .arg(e.SendDataCount)
        .arg(Hex(e.Extension, KVXExtensionSize))
        .arg(e.RecvStatus)
        .arg(e.ExpectedRecvCount)
        .arg(e.RecvDataCount)
        .arg(Hex(e.RecvData, KVXRecvDataSize))
        .arg(e.SendPause);
}

// Reads entries 0 to Count-1 in order. ReadTraffic's result is not checked, so every index adds a
// line.
inline QStringList FileEntries(TLogFile& f) {
    QStringList out;
    for (qint64 i = 0; i < f.Count; ++i) {
        TKVXLogData e;
        ReadTraffic(f, i, e);
        out << Fmt(e);
    }
    return out;
}

} // namespace bttest

Q_DECLARE_METATYPE(bttest::TDg)
Q_DECLARE_METATYPE(QList<bttest::TDg>)
