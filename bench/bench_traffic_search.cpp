// The driver traffic search over a traffic file of ten million entries, for an entry near its end,
// beside a plain sequential block read of the same file in the same run. Prints the search's speed as
// a share of the plain read's speed; the goal is at least a fifth (a search reads the file in blocks,
// never one seek per entry).

#include "can_log_data.h"
#include "traffic_file.h"
#include "traffic_search.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int cEntries = 10000000;
// No other entry can carry address 250, because every other entry gets i % 200, which is at most
// 199.
constexpr int cTarget = cEntries - 1000; // the only entry with address 250
QString gFileName;
qint64 gFileSize = 0;
// Entries examined by the latest search. It turns one search into a number of bytes processed.
qint64 gExamined = 0;

// Entries every 8.64 ms over the whole day, so only the last thousand or so lie in 23:59:59.
bool CreateTrafficFile(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    TTrafficFileHeader h;
    h.TrafficFileMarker = CanTrafficFileMarker();
    h.RecordSize = cCanLogDataSize;
    h.Count = cEntries;
    if (f.write(h.ToBytes()) != cTrafficFileHeaderSize) return false;
    // Records are written 65,536 at a time from one reused buffer, not one write per entry.
    constexpr int chunk = 65536;
    QByteArray buf(qsizetype(chunk) * cCanLogDataSize, '\0');
    for (int first = 0; first < cEntries; first += chunk) {
        const int n = qMin(chunk, cEntries - first);
        TByteWriter w(reinterpret_cast<uint8_t*>(buf.data()), buf.size());
        for (int j = 0; j < n; ++j) {
            const int i = first + j;
            const qsizetype at = qsizetype(j) * cCanLogDataSize;
            // The stamp is stored as a fraction of a day: i × 8.64 ms divided by 86,400,000 ms.
            // The last entry, 9,999,999, lands at 86,399,991.36 ms, just before midnight.
            w.F64(at, (double(i) * 8.64) / 86400000.0);
            w.U8(at + 8, uint8_t(1 + i % 2));
            w.U8(at + 9, uint8_t(i % 128));
            w.U8(at + 10, i == cTarget ? 250 : uint8_t(i % 200));
            // The six remaining bytes are i shifted right by 0 to 5 bits, cut to 8 bits each.
            for (int k = 0; k < 6; ++k) w.U8(at + 11 + k, uint8_t(i >> k));
        }
        const qint64 bytes = qint64(n) * cCanLogDataSize;
        if (f.write(buf.constData(), bytes) != bytes) return false;
    }
    // Header plus all records. The plain read's byte rate is based on this size.
    gFileSize = f.size();
    return true;
}

void BM_PlainBlockRead(benchmark::State& state) {
    QByteArray buf(1 << 20, '\0');
    for (auto _ : state) {
        QFile f(gFileName);
        // Unbuffered, so each read goes straight into the 1 MiB block with no extra copy from
        // QFile's own buffer.
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            state.SkipWithError("cannot open the traffic file");
            return;
        }
        qint64 total = 0;
        uint8_t sum = 0;
        while (true) {
            const qint64 r = f.read(buf.data(), buf.size());
            if (r <= 0) break;
            total += r;
            // XOR-ing the last byte of each block keeps the reads from being optimized away.
            sum ^= uint8_t(buf[r - 1]);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * gFileSize);
}
BENCHMARK(BM_PlainBlockRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file is opened once, outside the timed loop. Each iteration searches forward from -1, i.e.
// from before the first entry. A miss, or a hit before expectedFirst, skips the benchmark with an
// error. Throughput counts only the examined entries times the record size, so it is comparable
// with the plain read's bytes per second.
void RunSearch(benchmark::State& state, const TCanLogSearchCriteria& criteria, int expectedFirst) {
    TTrafficFile file;
    if (!file.Open(gFileName, CanTrafficFileMarker(), cCanLogDataSize)) {
        state.SkipWithError("cannot open the traffic file");
        return;
    }
    for (auto _ : state) {
        const TCanLogSearchResult r = TCanLogSearch::Search(file, criteria, -1, sdForwards);
        if (r.Outcome != soFound || r.Entry < expectedFirst) {
            state.SkipWithError("the entry was not found");
            return;
        }
        gExamined = r.Examined;
    }
    state.SetBytesProcessed(state.iterations() * gExamined * cCanLogDataSize);
    state.counters["entries"] = double(gExamined);
}

void BM_TrafficSearchAddress(benchmark::State& state) {
    TCanLogSearchCriteria c;
    c.bAddress = true;
    c.Address = 250;
    RunSearch(state, c, cTarget);
}
BENCHMARK(BM_TrafficSearchAddress)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrafficSearchTime(benchmark::State& state) {
    TCanLogSearchCriteria c;
    c.bTime = true;
    c.Time = SearchTimeWindow(QStringLiteral("23:59:59"));
    // Only a lower bound: the first entry in the window must lie no earlier than 2,000 entries
    // before the end.
    RunSearch(state, c, cEntries - 2000);
}
BENCHMARK(BM_TrafficSearchTime)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the bytes per second of each benchmark to print the ratio at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Speed;
    // Error runs and aggregate runs are left out, and speeds are keyed by function name, so the
    // map keeps one speed per benchmark.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) Speed[r.run_name.function_name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // The file lives inside the temporary folder, which is removed when dir goes out of scope at
    // the end of main.
    gFileName = dir.filePath(QStringLiteral("bench.trc"));
    std::printf("Creating a traffic file of %d entries...\n", cEntries);
    // Flushed so the message shows before the long file creation starts.
    std::fflush(stdout);
    if (!CreateTrafficFile(gFileName)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(gFileName));
        return 1;
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A benchmark that was filtered out or failed reads as 0 here, and its ratio line is then not
    // printed.
    const double plain = reporter.Speed["BM_PlainBlockRead"];
    for (const char* name : {"BM_TrafficSearchAddress", "BM_TrafficSearchTime"}) {
        const double search = reporter.Speed[name];
        if (plain > 0 && search > 0)
            std::printf("%s: %.2f of the plain read's speed (goal: at least 0.20) %s\n", name, search / plain,
                        search / plain >= 0.2 ? "ok" : "MISSED");
    }
    return 0;
}
