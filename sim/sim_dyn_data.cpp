/*
 * Derives every counter from three things: the time since the last Reset, the number of requests
 * handled, and the seed. The same inputs therefore always give the same answers. CommonData sums
 * the per-element counters, and ElementData reports one element. Both write fixed byte layouts
 * whose size depends on the resolved layout version. ApplyOversize pads a finished answer once and
 * then clears its flag.
 */
#include "sim_dyn_data.h"

#include "byte_io.h"
#include "datagram_types.h"

void TSimDynData::Reset(qint64 nowMs) {
    FResetMs = nowMs;
    FRequests = 0;
}

// For example, 2500 ms after the reset with 4 requests gives 25 + 12 = 37 cycles. A time before
// the reset counts as 0 ms.
quint32 TSimDynData::Cycles(qint64 nowMs) const {
    // A bus cycle every 100 ms, and three for every request handled.
    return quint32(qMax<qint64>(0, nowMs - FResetMs) / 100 + qint64(FRequests) * 3);
}

quint32 TSimDynData::ElementPolls(int n, qint64 nowMs) const {
    // The seed adds a per-element offset of 0..4. With seed 0 and n 1 the offset is 7 % 5 = 2.
    return Cycles(nowMs) + (FSeed * 31u + quint32(n) * 7u) % 5u;
}


quint16 TSimDynData::ElementMissing(int n, qint64 nowMs) const {
    // The divisor is 8..12 per element. With seed 0 and n 2 the cycles are divided by 10.
    return quint16(Cycles(nowMs) / (8u + (FSeed + quint32(n)) % 5u));
}

uint8_t TSimDynData::ElementShorts(int n, qint64 nowMs) const {
    // Only every fourth element number, counted from the seed, reports shorts: one per 50 cycles,
    // capped at 255.
    return (FSeed + quint32(n)) % 4u == 0 ? uint8_t(qMin<quint32>(255, Cycles(nowMs) / 50u)) : 0;
}

TDebugDatagram TSimDynData::CommonData(int version, qint64 nowMs, const QList<TSimTruthEntry>& elements,
                                       uint8_t kvxSwitches) {
    const int v = LayoutVersion(version);
    const int count = int(qMin<qsizetype>(255, elements.size()));
    quint32 polls = 0, missing = 0, shorts = 0;
    for (int n = 1; n <= count; ++n) {
        polls += ElementPolls(n, nowMs);
        missing += ElementMissing(n, nowMs);
        shorts += ElementShorts(n, nowMs);
    }
    TDebugDatagram d;
    d.DType = DTMPCommonDynData;
    d.Size = v == 1 ? 17 : 20;
    memset(d.Data, 0, d.Size);
    TByteWriter w(d.Data, d.Size);
    w.U8(0, uint8_t(count));
    w.U32(1, Cycles(nowMs));
    w.U32(5, polls);
    // The sums are clamped to their field widths rather than wrapped.
    w.U16(9, quint16(qMin<quint32>(65535, missing)));
    w.U8(11, uint8_t(qMin<quint32>(255, shorts)));
    w.U32(12, quint32(qMax<qint64>(0, nowMs - FResetMs) / 1000));
    w.U8(16, shorts == 0 ? 1 : 0);
    if (v >= 2) {
        w.U16(17, quint16(0x8000u | (FSeed & 0xFFu)));
        w.U8(19, kvxSwitches);
    }
    return d;
}

TDebugDatagram TSimDynData::ElementData(int version, int n, qint64 nowMs, const QList<TSimTruthEntry>& elements) {
    const int v = LayoutVersion(version);
    TDebugDatagram d;
    d.DType = DTMPElementDynData;
    d.Size = v == 1 ? 9 : 13;
    memset(d.Data, 0, d.Size);
    // An n outside the bus returns the zero-filled answer at full size.
    if (n < 1 || n > elements.size()) return d;
    const TSimTruthEntry& e = elements[n - 1];
    TByteWriter w(d.Data, d.Size);
    w.U8(0, uint8_t(e.Address < 0 ? 0 : e.Address));
    w.U8(1, uint8_t(e.Type));
    w.U32(2, ElementPolls(n, nowMs));
    w.U16(6, ElementMissing(n, nowMs));
    w.U8(8, ElementShorts(n, nowMs));
    if (v >= 2) {
        w.U16(9, quint16((FSeed + quint32(n)) & 0x0Fu));
        w.U8(11, e.Powered ? 1 : 0);
        w.U8(12, uint8_t(e.FetOn ? 0x81 : 0x01));
    }
    return d;
}

TDebugDatagram TSimDynData::ControllerValues(qint64 nowMs) const {
    TDebugDatagram d;
    d.DType = DTCPGetValues;
    d.Size = 4;
    TByteWriter(d.Data, 4).U32(0, quint32(ControllerBaseMs + quint64(qMax<qint64>(0, nowMs))));
    return d;
}

void TSimDynData::ApplyOversize(TDebugDatagram& d, bool tcp) {
    if (!FOversize || !tcp) return;
    // The flag is cleared only when a TCP answer is padded, so exactly one TCP answer is
    // oversized. Answers over other links leave the flag set.
    FOversize = false;
    memset(d.Data + d.Size, 0, size_t(OversizeBytes - d.Size));
    d.Size = OversizeBytes;
}
