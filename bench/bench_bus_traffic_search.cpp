// The bus traffic search over a traffic file of ten million entries: forwards from the top for an
// entry near the end, and backwards from the end for one near the start, beside a plain sequential
// block read of the same file in the same run. Prints each search's speed as a share of the plain
// read's speed; the goal is at least a fifth (large blocks, raw record bytes compared, never one seek
// per entry).

#include "kvx_log_data.h"
#include "traffic_log_file.h"
#include "traffic_log_search.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr qint64 cEntries = 10000000;
constexpr qint64 cLateTarget = cEntries - 1000; // the only entry of address 250
constexpr qint64 cEarlyTarget = 1000;           // the only entry of address 251
QString gFileName;
qint64 gFileSize = 0;

bool CreateTrafficFile(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (f.write(TrafficFileHeaderBytes()) != TrafficFileHeader) return false;
    constexpr qint64 chunk = 65536;
    QByteArray buf(chunk * cKVXLogDataSize, '\0');
    TKVXLogData e = ClearedTraffic();
    e.ActiveData = AdBit(adTime) | AdBit(adAddrMode) | AdBit(adAddress) | AdBit(adCommand) | AdBit(adRecvStatus);
    e.AddrMode = amInterrogation;
    e.SendDataCount = 2;
    e.RecvDataCount = 1;
    for (qint64 first = 0; first < cEntries; first += chunk) {
        const qint64 n = qMin(chunk, cEntries - first);
        for (qint64 j = 0; j < n; ++j) {
            const qint64 i = first + j;
            e.LTime = double(i) * 8.64 / 86400000.0 + 1e-9;
            e.Address = i == cLateTarget ? 250 : i == cEarlyTarget ? 251 : uint8_t(i % 200);
            e.Command = uint8_t(i);
            e.RecvData[0] = uint8_t(i >> 3);
            e.WriteTo(reinterpret_cast<uint8_t*>(buf.data()) + j * cKVXLogDataSize);
        }
        const qint64 bytes = n * cKVXLogDataSize;
        if (f.write(buf.constData(), bytes) != bytes) return false;
    }
    gFileSize = f.size();
    return true;
}

void BM_PlainBlockRead(benchmark::State& state) {
    QByteArray buf(1 << 20, '\0');
    for (auto _ : state) {
        QFile f(gFileName);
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
            sum ^= uint8_t(buf[r - 1]);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * gFileSize);
}
BENCHMARK(BM_PlainBlockRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunSearch(benchmark::State& state, uint8_t address, qint64 start, TSearchDirection dir, qint64 expected) {
    TLogFile file(cKVXLogDataSize);
    file.Name = gFileName;
    if (!file.OpenReadOnly() || file.Count != cEntries) {
        state.SkipWithError("cannot open the traffic file");
        return;
    }
    TKVXLogSearchCriteria c;
    c.bAddress = true;
    c.Address = address;
    c.bCommand = true; // a second criterion, compared only where the address matches
    c.Command = uint8_t(expected);
    qint64 examined = 0;
    for (auto _ : state) {
        const TKVXLogSearchResult r = TKVXLogSearch::Search(file, c, start, dir);
        if (r.Outcome != soFound || r.Entry != expected) {
            state.SkipWithError("the entry was not found");
            return;
        }
        examined = r.Examined;
    }
    state.SetBytesProcessed(state.iterations() * examined * cKVXLogDataSize);
    state.counters["entries"] = double(examined);
}

void BM_SearchForwardsFromTop(benchmark::State& state) { RunSearch(state, 250, -1, sdForwards, cLateTarget); }
BENCHMARK(BM_SearchForwardsFromTop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchBackwardsFromEnd(benchmark::State& state) {
    RunSearch(state, 251, cEntries - 1, sdBackwards, cEarlyTarget);
}
BENCHMARK(BM_SearchBackwardsFromEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the bytes per second of each benchmark to print the ratios at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Speed;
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
    gFileName = dir.filePath(QStringLiteral("bench.trf"));
    std::printf("Creating a bus traffic file of %lld entries...\n", static_cast<long long>(cEntries));
    std::fflush(stdout);
    if (!CreateTrafficFile(gFileName)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(gFileName));
        return 1;
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double plain = reporter.Speed["BM_PlainBlockRead"];
    for (const char* name : {"BM_SearchForwardsFromTop", "BM_SearchBackwardsFromEnd"}) {
        const double search = reporter.Speed[name];
        if (plain > 0 && search > 0)
            std::printf("%s: %.2f of the plain read's speed (goal: at least 0.20) %s\n", name, search / plain,
                        search / plain >= 0.2 ? "ok" : "MISSED");
    }
    return 0;
}
