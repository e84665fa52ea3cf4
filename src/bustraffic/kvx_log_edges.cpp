/*
 * Converts the receive edges of one bus cycle between three forms: the edges datagram the module
 * sends, the fixed 310-byte edges record, and CSV text. BuildEdgesRecord checks a datagram and
 * reduces it to a TKVXLogEdges. The record's WriteTo and ReadFrom share one set of offsets, and
 * operator== compares the written bytes. EdgesDatagramData builds the datagram form from lists of
 * times and states, the input BuildEdgesRecord parses. The float helpers format RecvWin for the
 * CSV and for the list.
 */
#include "kvx_log_edges.h"

#include "byte_io.h"

#include <QList>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

QString BitStateLabel(int bitState) {
    static const char* const labels[] = {"", "St", "0", "1", "P0", "P1", "PE0", "PE1", "C", "Stp"};
    // Index 0 is the empty label of bsInvalid; states outside 1..9 would read past the table, so
    // they also give an empty string.
    if (bitState < 1 || bitState > 9) return QString();
    return QString::fromLatin1(labels[bitState]);
}

void TKVXLogEdges::WriteTo(uint8_t* out) const {
    TByteWriter w(out, cKVXLogEdgesSize);
    w.F32(0, RecvWin);
    w.U8(4, TotalEdges);
    w.U8(5, ValidEdges);
    // 100 edge times of 2 bytes each fill bytes 6..205, so EdgesUnit starts at 206 and the 100
    // state bytes end the record at 310.
    for (int i = 0; i < maxEdges; ++i) w.U16(6 + 2 * i, Edges[i]);
    w.I32(206, EdgesUnit);
    w.Bytes(210, EdgeStates, maxEdges);
}

TKVXLogEdges TKVXLogEdges::ReadFrom(const uint8_t* in, qsizetype size) {
    const TByteReader r(in, size);
    TKVXLogEdges e;
    e.RecvWin = r.F32(0);
    e.TotalEdges = r.U8(4);
    e.ValidEdges = r.U8(5);
    for (int i = 0; i < maxEdges; ++i) e.Edges[i] = r.U16(6 + 2 * i);
    e.EdgesUnit = r.I32(206);
    r.Bytes(210, e.EdgeStates, maxEdges);
    return e;
}

bool TKVXLogEdges::operator==(const TKVXLogEdges& o) const {
    uint8_t a[cKVXLogEdgesSize], b[cKVXLogEdgesSize];
    WriteTo(a);
    o.WriteTo(b);
    return std::memcmp(a, b, cKVXLogEdgesSize) == 0;
}

bool BuildEdgesRecord(const uint8_t* data, qsizetype size, TKVXLogEdges& edges, uint8_t* cycleNumber) {
    const TByteReader r(data, size);
    // Every header field is read only after all 13 header bytes have arrived.
    if (!r.Has(0, cEdgesDatagramHeader)) return false;
    const int32_t recvWinUnit = r.I32(1);
    const uint16_t recvWindow = r.U16(5);
    const int32_t edgesUnit = r.I32(7);
    const int nrEdges = r.U16(11);
    // Both units are ticks per second and become divisors, so zero or negative units reject the
    // datagram.
    if (recvWinUnit <= 0 || edgesUnit <= 0) return false;
    // Edge times and status bytes must both have arrived.
    if (!r.Has(cEdgesDatagramHeader, qsizetype(nrEdges) * 3)) return false;

    TKVXLogEdges e;
    // For example, a RecvWindow of 1500 ticks at 250000 ticks per second gives 0.006 s.
    e.RecvWin = float(double(recvWindow) / double(recvWinUnit));
    e.TotalEdges = uint8_t(nrEdges > 255 ? 255 : nrEdges);
    e.EdgesUnit = edgesUnit;
    const int copied = nrEdges < maxEdges ? nrEdges : maxEdges;
    // The status bytes follow all NrEdges times, not just the copied ones. With 120 edges they
    // start at 13 + 240 = 253, even though only 100 are kept.
    const qsizetype statusOffset = cEdgesDatagramHeader + 2 * qsizetype(nrEdges);
    int valid = 0;
    for (int i = 0; i < copied; ++i) {
        e.Edges[i] = r.U16(cEdgesDatagramHeader + 2 * i);
        e.EdgeStates[i] = r.U8(statusOffset + i);
        // ValidEdges counts only copied edges whose status has the bit of value 2 set, so edges
        // beyond the first 100 are never counted.
        if (e.EdgeStates[i] & 2) ++valid;
    }
    e.ValidEdges = uint8_t(valid);
    edges = e;
    // The cycle number is data byte 0, and it is written only when the record was built.
    if (cycleNumber) *cycleNumber = r.U8(0);
    return true;
}

bool BuildEdgesRecord(const TDebugDatagram& datagram, TKVXLogEdges& edges, uint8_t* cycleNumber) {
    // Size is capped at DebugDataSize before parsing.
    const qsizetype size = qMin<qsizetype>(datagram.Size, DebugDataSize);
    return BuildEdgesRecord(datagram.Data, size, edges, cycleNumber);
}

QByteArray EdgesDatagramData(uint8_t cycleNumber, int32_t recvWinUnit, uint16_t recvWindow, int32_t edgesUnit,
                             const QList<uint16_t>& edgeTimes, const QList<uint8_t>& edgeStates) {
    const int n = int(edgeTimes.size());
    // The buffer holds 13 header bytes plus 2 time bytes and 1 status byte per edge; 4 edges give
    // 25 bytes.
    QByteArray out(cEdgesDatagramHeader + 3 * n, '\0');
    TByteWriter w(reinterpret_cast<uint8_t*>(out.data()), out.size());
    w.U8(0, cycleNumber);
    w.I32(1, recvWinUnit);
    w.U16(5, recvWindow);
    w.I32(7, edgesUnit);
    w.U16(11, uint16_t(n));
    for (int i = 0; i < n; ++i) {
        w.U16(cEdgesDatagramHeader + 2 * i, edgeTimes[i]);
        // Edges without a state in the list get status 0.
        w.U8(cEdgesDatagramHeader + 2 * n + i, i < edgeStates.size() ? edgeStates[i] : 0);
    }
    return out;
}

namespace {
// The shortest decimal form of a float, read back as a double, so that 0.006f prints as 0.006.
double FloatAsDecimal(float value) {
    char buf[64];
    // to_chars writes the shortest text that reads back as the same float, "0.006" for 0.006f.
    // Parsing that text as a double drops the float's binary tail.
    const auto res = std::to_chars(buf, buf + sizeof(buf), value);
    double d = 0;
    std::from_chars(buf, res.ptr, d);
    return d;
}

// Mantissa with `decimals` digits after the point, "E", sign and an exponent of expDigits digits.
QString ExponentStr(double value, int decimals, int expDigits) {
    // NaN and infinity have no 'E' to split at, so they are returned as QString::number text.
    if (!std::isfinite(value)) return QString::number(value);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.*E", decimals, value);
    const QString s = QString::fromLatin1(buf);
    const qsizetype epos = s.indexOf(QLatin1Char('E'));
    const QString mant = s.left(epos);
    const QChar sign = s.at(epos + 1);
    // printf writes at least two exponent digits ("6.00E-03"). The exponent is re-padded to
    // expDigits, so 4 gives "E-0003".
    const int exp = s.mid(epos + 2).toInt();
    return mant + QLatin1Char('E') + sign + QStringLiteral("%1").arg(exp, expDigits, 10, QLatin1Char('0'));
}
} // namespace

QString CsvFloatStr(float value) {
    // The mantissa and the 4-digit exponent take 22 characters, so padding to 23 leaves room for a
    // minus sign.
    return ExponentStr(FloatAsDecimal(value), 14, 4).rightJustified(23, QLatin1Char(' '));
}

QString RecvWinListStr(float value) { return ExponentStr(FloatAsDecimal(value), 2, 2); }

QByteArray EdgesCsv(const TKVXLogEdges& edges) {
    QByteArray out;
    const auto line = [&out](const QString& s) {
        out += s.toLatin1();
        out += "\r\n";
    };
    line(QStringLiteral("RecvWin;") + CsvFloatStr(edges.RecvWin));
    line(QStringLiteral("TotalEdges;%1").arg(edges.TotalEdges));
    line(QStringLiteral("ValidEdges;%1").arg(edges.ValidEdges));
    line(QStringLiteral("EdgesUnit;%1").arg(edges.EdgesUnit));
    // A fixed all-zero "Edge 0" row comes first; the stored edges follow, numbered from 1. Their
    // columns are the time, the bit state (status >> 1) and the level (status bit 0).
    line(QStringLiteral("Edge 0;0;0;0;0"));
    for (int i = 0; i < edges.StoredEdges(); ++i) {
        line(QStringLiteral("Edge %1;%2;%3;%4")
                 .arg(i + 1)
                 .arg(edges.Edges[i])
                 .arg(edges.EdgeStates[i] >> 1)
                 .arg(edges.EdgeStates[i] & 1));
    }
    return out;
}
