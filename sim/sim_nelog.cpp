/*
 * Simulates the module's element log stream: while the Operating hook holds, it runs phases, each
 * with a feeding side and, in log mode 2, a queue of operated elements sent one datagram each on a
 * single-shot timer. Update starts or stops the stream; NewPhase picks side, length and queue;
 * OnTick drains the queue every FInterval ms, then waits out the phase and starts the next.
 * SendOne derives both voltages from the bus's line b path resistance and hands the packet to the
 * Send hook. Phase lengths, current spread and voltage noise all draw from the one seeded
 * generator.
 */
#include "sim_nelog.h"

#include "datagram_records.h"
#include "sim_bus.h"
#include "sim_config_store.h"

#include <algorithm>
#include <cmath>

TSimNeLog::TSimNeLog(TSimBus& bus, TSimConfigStore& store, THooks hooks, quint32 seed, QObject* parent)
    : QObject(parent), FBus(bus), FStore(store), FHooks(std::move(hooks)), FRandom(seed ^ 0x4E654C6Fu) {
    // Single-shot, because every tick re-arms the timer with the delay it needs next.
    FTick.setSingleShot(true);
    connect(&FTick, &QTimer::timeout, this, &TSimNeLog::OnTick);
    FClock.start();
}

void TSimNeLog::Update() {
    const bool run = FHooks.Operating && FHooks.Operating();
    if (run == FRunning) {
        // Already running with no tick pending: calling OnTick directly re-arms the schedule.
        if (run && !FTick.isActive()) OnTick();
        return;
    }
    FRunning = run;
    if (!run) {
        FTick.stop();
        // Stopping drops unsent elements, and side 0 reports that nothing is fed.
        FQueue.clear();
        FSide = 0;
        return;
    }
    NewPhase();
}

bool TSimNeLog::LoopClosed() {
    // A negative resistance means no path. The loop counts as closed only with a measurable loop
    // resistance, status bit 04h clear and every loop element reaching line b from both stubs.
    if (FBus.LoopResistance() < 0) return false;
    if (FBus.BusStatusBits() & 0x04) return false;
    for (const TSimTruthEntry& t : FBus.Truth()) {
        if (t.Where != QLatin1String("loop")) continue;
        if (FBus.PathResistance(t.Id, 'b', 1) < 0 || FBus.PathResistance(t.Id, 'b', 2) < 0) return false;
    }
    return true;
}

QList<TSimNeLog::TOperated> TSimNeLog::Operated() {
    QList<TOperated> out;
    QList<TSimTruthEntry> loop;
    for (const TSimTruthEntry& t : FBus.Truth())
        if (t.Where == QLatin1String("loop")) loop << t;
    if (FStore.HasConfiguration()) {
        for (const TSimConfigStore::TRecord& r : FStore.StoredElementRecords()) {
            const int address = r[0];
            if (address < 1 || address > 254) continue;
            // C0h maps by position in the loop's truth order: a record for address 3 takes the
            // third loop entry, or nothing when the loop has fewer. Records are not deduplicated,
            // so two records naming one element queue it twice.
            if (r[3] == 0xC0) {
                if (address <= loop.size()) out << TOperated{loop[address - 1].Id, address};
            } else {
                for (const TSimTruthEntry& t : loop)
                    if (t.Address == address) out << TOperated{t.Id, address};
            }
        }
    } else {
        for (const TSimTruthEntry& t : loop)
            if (t.Address >= 1 && t.Address <= 254) out << TOperated{t.Id, t.Address};
    }
    // Stable, so entries sharing an address keep their record order.
    std::stable_sort(out.begin(), out.end(), [](const TOperated& a, const TOperated& b) { return a.Address < b.Address; });
    return out;
}

void TSimNeLog::NewPhase() {
    const bool closed = LoopClosed();
    // A pin overrides everything. Otherwise a closed loop alternates 1, 2, 1, …; FLastClosedSide
    // starts at 2, so the first closed phase feeds side 1.
    if (FPinned >= 0) FSide = FPinned;
    else if (!closed) FSide = 3;
    else {
        FLastClosedSide = FLastClosedSide == 1 ? 2 : 1;
        FSide = FLastClosedSide;
    }
    std::uniform_int_distribution<int> len(3000, 6000);
    // At least 1 ms, even when the time scale shrinks the length to zero.
    const int phase = std::max(1, FHooks.Scaled(len(FRandom)));
    FPhaseEnd = FClock.elapsed() + phase;
    FQueue = FHooks.LogMode && FHooks.LogMode() == 2 ? Operated() : QList<TOperated>();
    // Dividing by count + 1 lets the last send land before the phase ends. With phase 4500 ms at
    // scale 1: four elements give min(900, 900) = 900 ms, nine give 450 ms.
    FInterval = std::max(1, std::min(phase / int(FQueue.size() + 1), std::max(1, FHooks.Scaled(900))));
    FTick.start(FInterval);
}

void TSimNeLog::OnTick() {
    if (!FRunning) return;
    if (!FQueue.isEmpty()) {
        SendOne(FQueue.takeFirst());
        FTick.start(FInterval);
        return;
    }
    const qint64 left = FPhaseEnd - FClock.elapsed();
    if (left > 0) {
        // The wait is capped at one hour so it fits the timer's int.
        FTick.start(int(std::min<qint64>(left, 3600000)));
        return;
    }
    NewPhase();
}

double TSimNeLog::Gauss(double sigma) {
    if (!Settings.Noise || sigma <= 0) return 0;
    std::normal_distribution<double> d(0.0, sigma);
    return d(FRandom);
}

void TSimNeLog::SendOne(const TOperated& e) {
    double rb = -1;
    const double r1 = FBus.PathResistance(e.Id, 'b', 1), r2 = FBus.PathResistance(e.Id, 'b', 2);
    if (FSide == 1) rb = r1;
    else if (FSide == 2) rb = r2;
    else rb = r1 < 0 ? r2 : (r2 < 0 ? r1 : std::min(r1, r2));
    if (rb < 0) return; // not fed from that side: silent
    double current = Settings.SendCurrentMA / 1000.0;
    if (Settings.Noise && Settings.NoisePct > 0) {
        std::uniform_real_distribution<double> spread(-Settings.NoisePct / 100.0, Settings.NoisePct / 100.0);
        current *= 1.0 + spread(FRandom);
    }
    const double line = FBus.Layout().LineVoltage;
    // With rb = 100 and 10 mA: normal = line − 0.2, received = line − 0.2 − 1.0, each plus its own
    // noise.
    const double normal = line - 0.002 * rb + Gauss(Settings.NoiseMv / 1000.0);
    double recv = line - 0.002 * rb - current * rb + Gauss(Settings.NoiseMv / 1000.0);
    recv = std::max(recv, 1.0);
    TNeLogPacket p;
    p.NeAddress = uint8_t(e.Address);
    p.LoopSide = uint8_t(FSide);
    p.NormalVoltage = float(normal);
    p.RecvVoltage = float(recv);
    TDebugDatagram dg{};
    p.Write(dg);
    // Counted even when no Send hook is set.
    ++FSent;
    if (FHooks.Send) FHooks.Send(dg);
}
