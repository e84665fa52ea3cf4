#pragma once
// The module's dynamic data: counters of bus cycles, polls, missing answers and shorts, kept for the
// module and for every element on its bus, and the hub controller's operating time. The counters grow
// with the simulated time and with the requests the module handled; they are deterministic for a seed
// and start again at a reset (500). Answers come in the layouts of format versions 1 and 2 (version 2
// is version 1 with more fields); an unknown version gets the newest.
//
// Common data (502), version 1: [0] elements, [1..4] bus cycles, [5..8] element polls, [9..10]
// missing answers, [11] shorts, [12..15] seconds since the reset, [16] bus ok; version 2 adds
// [17..18] status word, [19] line switches.
// Element data (504), version 1: [0] address, [1] type, [2..5] polls, [6..7] missing answers,
// [8] shorts; version 2 adds [9..10] status word, [11] powered, [12] input register.

#include "frame.h"
#include "sim_bus.h"

#include <QByteArray>
#include <QList>

class TSimDynData {
public:
    static constexpr int NewestVersion = 2;
    // Data bytes of an oversized answer.
    static constexpr int OversizeBytes = 1100;
    // The controller's operating time when the module starts: 2d 03:04:05.
    static constexpr quint32 ControllerBaseMs = 183845000u;

    explicit TSimDynData(quint32 seed) : FSeed(seed) {}

    // Every request the module handled (the traffic the counters grow with).
    void CountRequest() { ++FRequests; }
    // 500: the counters start again.
    void Reset(qint64 nowMs);
    // The next 502 or 504 sent over TCP carries OversizeBytes data bytes.
    void SetOversize(bool on) { FOversize = on; }
    bool Oversize() const { return FOversize; }

    static int LayoutVersion(int requested) { return requested == 1 ? 1 : NewestVersion; }
    // The answer to 501 [version].
    TDebugDatagram CommonData(int version, qint64 nowMs, const QList<TSimTruthEntry>& elements, uint8_t kvxSwitches);
    // The answer to 503 [version, n] for element n (1-based); elements beyond the bus give zeros.
    TDebugDatagram ElementData(int version, int n, qint64 nowMs, const QList<TSimTruthEntry>& elements);
    // The answer to 3030 [1].
    TDebugDatagram ControllerValues(qint64 nowMs) const;
    // Pads an answer to OversizeBytes when an oversized answer was asked for and the link is TCP.
    void ApplyOversize(TDebugDatagram& d, bool tcp);

    // The counters (for tests and the console).
    quint32 Cycles(qint64 nowMs) const;
    quint32 ElementPolls(int n, qint64 nowMs) const;
    quint16 ElementMissing(int n, qint64 nowMs) const;
    uint8_t ElementShorts(int n, qint64 nowMs) const;

private:
    quint32 FSeed;
    qint64 FResetMs = 0;
    quint64 FRequests = 0;
    bool FOversize = false;
};
