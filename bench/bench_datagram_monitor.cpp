// The datagram monitor under a fast stream, each beside a baseline in the same run, with the ratios
// printed at the end:
//  (1) one million mixed datagrams (0 to 64 data bytes, one in fifty of 492) through the RX hook into
//      the bounded list, against a plain copy of the same bytes into a ring of 2001 slots;
//  (2) the same stream with "log to File", against a plain buffered write of as many 80-byte lines;
//  (3) the row texts of a 40-row page of a full list with 31 data columns.
// Goals: (1) and (2) at least a twentieth of their baseline, (3) under 2 ms, and the list's memory
// after ten million datagrams no more than after 2,001.

#include "datagram_monitor.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int cStream = 1000000;
QString gFolder;

// The k-th datagram of the stream as the hook sees it (Size is the frame length).
int DataCount(int k) { return k % 50 == 49 ? 492 : (k * 7) % 65; }

struct TStream {
    std::vector<TDebugDatagram> Frames; // a period of 50 distinct frames, reused
    TStream() : Frames(50) {
        for (int k = 0; k < 50; ++k) {
            TDebugDatagram& d = Frames[size_t(k)];
            const int n = DataCount(k);
            d.DType = uint16_t(2999);
            d.Size = uint16_t(n + SerialFrameOverhead);
            for (int i = 0; i < n; ++i) d.Data[i] = uint8_t(k + i);
        }
    }
    const TDebugDatagram& At(int k) const { return Frames[size_t(k % 50)]; }
};
const TStream& Stream() {
    static const TStream s;
    return s;
}

void BM_PlainRingCopy(benchmark::State& state) {
    std::vector<QByteArray> ring(2001);
    const TStream& s = Stream();
    for (auto _ : state) {
        for (int k = 0; k < cStream; ++k) {
            const TDebugDatagram& d = s.At(k);
            ring[size_t(k % 2001)] = QByteArray(reinterpret_cast<const char*>(d.Data), d.Size - SerialFrameOverhead);
        }
        benchmark::DoNotOptimize(ring.data());
    }
    state.SetItemsProcessed(state.iterations() * cStream);
}
BENCHMARK(BM_PlainRingCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonitorList(benchmark::State& state) {
    TDatagramMonitor m(nullptr, nullptr);
    m.Visible = true;
    const TStream& s = Stream();
    for (auto _ : state) {
        for (int k = 0; k < cStream; ++k) m.RXDEvent(s.At(k));
        benchmark::DoNotOptimize(m.Count());
    }
    state.SetItemsProcessed(state.iterations() * cStream);
}
BENCHMARK(BM_MonitorList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainLineWrite(benchmark::State& state) {
    const QByteArray line = QByteArray(78, 'x') + "\r\n";
    for (auto _ : state) {
        QFile f(gFolder + QStringLiteral("/plain.txt"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            state.SkipWithError("cannot write");
            return;
        }
        for (int k = 0; k < cStream; ++k) f.write(line);
        f.close();
    }
    state.SetItemsProcessed(state.iterations() * cStream);
}
BENCHMARK(BM_PlainLineWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonitorFile(benchmark::State& state) {
    TDatagramMonitor m(nullptr, nullptr);
    m.SetFileFolder(gFolder);
    m.Visible = true;
    const TStream& s = Stream();
    for (auto _ : state) {
        if (!m.StartFileLog()) {
            state.SkipWithError("cannot create the file");
            return;
        }
        for (int k = 0; k < cStream; ++k) m.RXDEvent(s.At(k));
        m.StopFileLog();
    }
    state.SetItemsProcessed(state.iterations() * cStream);
}
BENCHMARK(BM_MonitorFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageTexts(benchmark::State& state) {
    TDatagramMonitor m(nullptr, nullptr);
    m.Visible = true;
    const TDebugDatagram& big = Stream().At(49); // 492 bytes: 31 data columns
    for (int k = 0; k < 2001; ++k) m.RXDEvent(big);
    for (auto _ : state) {
        int cells = 0;
        for (int row = m.Count() - 40; row < m.Count(); ++row) cells += int(m.RowTexts(row).size());
        benchmark::DoNotOptimize(cells);
    }
    state.counters["columns"] = double(m.RowTexts(0).size() - 3);
}
BENCHMARK(BM_PageTexts)->Unit(benchmark::kMicrosecond)->UseRealTime();

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Rate;    // items per second
    std::map<std::string, double> RealUs;  // real time per iteration, microseconds
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) Rate[r.run_name.function_name] = it->second.value;
            RealUs[r.run_name.function_name] = r.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

qint64 HeldAfter(qint64 datagrams) {
    TDatagramMonitor m(nullptr, nullptr);
    m.Visible = true;
    const TStream& s = Stream();
    for (qint64 k = 0; k < datagrams; ++k) m.RXDEvent(s.At(int(k % 50)));
    return m.HeldBytes();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    gFolder = dir.path();
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ratio = [&](const char* name, const char* base) {
        const double a = reporter.Rate[name], b = reporter.Rate[base];
        if (a > 0 && b > 0)
            std::printf("%s: %.3f of %s (goal: at least 0.05) %s\n", name, a / b, base, a / b >= 0.05 ? "ok" : "MISSED");
    };
    ratio("BM_MonitorList", "BM_PlainRingCopy");
    ratio("BM_MonitorFile", "BM_PlainLineWrite");
    const double page = reporter.RealUs["BM_PageTexts"];
    if (page > 0) std::printf("BM_PageTexts: %.3f ms per page (goal: under 2 ms) %s\n", page / 1000.0, page < 2000 ? "ok" : "MISSED");
    const qint64 small = HeldAfter(2001), large = HeldAfter(10000000);
    std::printf("list memory: %lld bytes after 2,001 datagrams, %lld after 10,000,000 (goal: no more) %s\n",
                static_cast<long long>(small), static_cast<long long>(large), large <= small ? "ok" : "MISSED");
    return 0;
}
