// Bus traffic log speed.
// 1. Logging: a long stream of send and receive datagrams handed to the log's receivers as the hub
//    hands them over (in its one dispatch buffer) - with the real clock and the element type lookups in the text lists - decoded,
//    joined and appended to the traffic file (entries per second), against a baseline that writes the
//    same 37-byte records into a file in blocks of the same size, in the same run. Goal: logging at
//    least half the baseline's speed; the ratio is printed.
// 2. Paging: fetching a page of 60 rows from a random position of a ten-million-entry file through
//    the list's row source, with and without building the rows' texts. Goal: well under a frame
//    (16 ms).

#include "data_dir.h"
#include "datagram_types.h"
#include "kvx_texts.h"
#include "traffic_log.h"
#include "traffic_packets.h"
#include "traffic_row_source.h"
#include "traffic_row_texts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace {

// CPU time of this thread (user and system) in seconds: the machine may be busy with other work, and
// both measurements of the comparison should count only their own.
double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

constexpr qint64 cBigEntries = 10'000'000;
constexpr int cPageRows = 60;

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

// A datagram as the hub keeps it before handing it over: its header and the data bytes that arrived.
QByteArray MakeDg(int type, const QByteArray& data) {
    TDebugDatagram dg;
    dg.DType = uint16_t(type);
    dg.Size = uint16_t(data.size());
    std::memcpy(dg.Data, data.constData(), size_t(data.size()));
    return QByteArray(reinterpret_cast<const char*>(&dg), DebugDataHeaderSize + data.size());
}

// Send/receive pairs: one entry per pair.
struct TStream {
    std::vector<QByteArray> Sends, Recvs;
};
const TStream& Stream() {
    static TStream s;
    if (s.Sends.empty()) {
        std::mt19937 rng(7);
        for (int i = 0; i < 256; ++i) {
            TKVXSendLogPacket p;
            p.CycleNumber = uint8_t(i);
            p.AddrMode = uint8_t(rng() % 15);
            p.ElementType = uint8_t(rng());
            p.BytesCount = uint8_t(2 + rng() % 4) | (1 << 3);
            for (auto& b : p.Data) b = uint8_t(rng());
            s.Sends.push_back(MakeDg(DTMPTrafficSendLog, SendLogPacketData(p)));
            TKVXRecvLogPacket r;
            r.CycleNumber = uint8_t(i);
            r.BytesCount = 1;
            r.Data[0] = uint8_t(rng());
            s.Recvs.push_back(MakeDg(DTMPTrafficRecvLog, RecvLogPacketData(r)));
        }
    }
    return s;
}

// The hub hands each datagram over in its dispatch buffer: a copy of the header and the data that
// arrived, zeroed behind the data again once the receivers are done.
class THandOver {
public:
    THandOver() : FBuf(std::make_unique<TDebugDatagram>()) { std::memset(static_cast<void*>(FBuf.get()), 0, sizeof(TDebugDatagram)); }
    template <typename F> void operator()(const QByteArray& bytes, F&& receiver) {
        std::memcpy(static_cast<void*>(FBuf.get()), bytes.constData(), size_t(bytes.size()));
        FBuf->Size = uint16_t(bytes.size() - DebugDataHeaderSize); // set apart, as the hub does
        receiver(*FBuf);
        std::memset(static_cast<void*>(FBuf.get()), 0, size_t(bytes.size()));
    }

private:
    std::unique_ptr<TDebugDatagram> FBuf;
};

TKVXTexts& Texts() {
    static TKVXTexts texts;
    static const bool loaded = [] {
        // The shipped text lists beside the benchmarks, unless KVX_DATA_DIR names others.
        if (qEnvironmentVariableIsEmpty("KVX_DATA_DIR"))
            SetKvxDataDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../data"));
        if (!texts.LoadTextLists()) std::fprintf(stderr, "text lists not found; set KVX_DATA_DIR\n");
        return true;
    }();
    (void)loaded;
    return texts;
}

double LogEntriesPerSecond(qint64 n) {
    TKVXTrafficLog log(Dir().filePath(QStringLiteral("~benchlog")), &Texts());
    const TStream& s = Stream();
    const double t0 = ThreadSeconds();
    THandOver handOver;
    for (qint64 i = 0; i < n; ++i) {
        handOver(s.Sends[size_t(i & 255)], [&](const TDebugDatagram& dg) { log.LogBusSendTraffic(dg); });
        handOver(s.Recvs[size_t(i & 255)], [&](const TDebugDatagram& dg) { log.LogBusRecvTraffic(dg); });
    }
    log.TrafficFile().Close();
    const double secs = ThreadSeconds() - t0;
    if (log.TrafficFile().Count != n) std::fprintf(stderr, "logged %lld of %lld\n", log.TrafficFile().Count, n);
    return n / secs;
}

// The baseline: the same records gathered into blocks of the traffic file's size (64 KiB) and each
// block written with one unbuffered write, as the traffic file does.
double RawAppendsPerSecond(qint64 n) {
    constexpr int cBlock = 64 * 1024;
    QFile f(Dir().filePath(QStringLiteral("raw.bin")));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    std::vector<char> block(cBlock + cKVXLogDataSize);
    size_t used = 0;
    uint8_t rec[cKVXLogDataSize];
    std::memset(rec, 0x5A, sizeof(rec));
    const double t0 = ThreadSeconds();
    for (qint64 i = 0; i < n; ++i) {
        rec[0] = uint8_t(i);
        std::memcpy(block.data() + used, rec, sizeof(rec));
        used += sizeof(rec);
        if (used >= size_t(cBlock)) {
            f.write(block.data(), qint64(used));
            used = 0;
        }
    }
    f.write(block.data(), qint64(used));
    f.close();
    return n / (ThreadSeconds() - t0);
}

QString BigFile() {
    static QString name;
    if (name.isEmpty()) {
        name = Dir().filePath(QStringLiteral("big.trf"));
        QFile f(name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(TrafficFileHeaderBytes());
        constexpr int chunk = 100000;
        QByteArray block(chunk * cKVXLogDataSize, '\0');
        for (qint64 done = 0; done < cBigEntries; done += chunk) {
            for (int i = 0; i < chunk; ++i) {
                TKVXLogData e = ClearedTraffic();
                e.LTime = double(done + i) / cBigEntries;
                e.Address = uint8_t(done + i);
                e.ActiveData = AdBit(adTime) | AdBit(adAddress);
                e.WriteTo(reinterpret_cast<uint8_t*>(block.data()) + i * cKVXLogDataSize);
            }
            f.write(block);
        }
    }
    return name;
}

void BM_LogDatagrams(benchmark::State& state) {
    const qint64 n = state.range(0);
    double rate = 0;
    for (auto _ : state) rate = LogEntriesPerSecond(n);
    state.counters["entries/s"] = rate;
}
BENCHMARK(BM_LogDatagrams)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RawAppend(benchmark::State& state) {
    const qint64 n = state.range(0);
    double rate = 0;
    for (auto _ : state) rate = RawAppendsPerSecond(n);
    state.counters["records/s"] = rate;
}
BENCHMARK(BM_RawAppend)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RandomPage(benchmark::State& state) {
    TLogFile traffic(cKVXLogDataSize), edges(cKVXLogEdgesSize);
    traffic.Name = BigFile();
    traffic.OpenReadOnly();
    TTrafficRowSource rows(traffic, edges);
    std::mt19937_64 rng(3);
    for (auto _ : state) {
        const qint64 first = qint64(rng() % uint64_t(cBigEntries - cPageRows));
        for (int i = 0; i < cPageRows; ++i) benchmark::DoNotOptimize(rows.Entry(first + i));
    }
    state.counters["entries"] = double(traffic.Count);
}
BENCHMARK(BM_RandomPage)->Unit(benchmark::kMicrosecond);

// The same page with the texts of every row built, as the list draws it.
void BM_RandomPageTexts(benchmark::State& state) {
    TLogFile traffic(cKVXLogDataSize), edges(cKVXLogEdgesSize);
    traffic.Name = BigFile();
    traffic.OpenReadOnly();
    TTrafficRowSource rows(traffic, edges);
    std::mt19937_64 rng(4);
    for (auto _ : state) {
        const qint64 first = qint64(rng() % uint64_t(cBigEntries - cPageRows));
        for (int i = 0; i < cPageRows; ++i) {
            const TKVXLogData e = rows.Entry(first + i);
            benchmark::DoNotOptimize(BuildRowTexts(e, rows.Edges(e), nullptr, false));
        }
    }
}
BENCHMARK(BM_RandomPageTexts)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The comparison of the goal, measured in the same run.
    // Best of three rounds each, alternating, so that a busy machine disturbs both alike.
    constexpr qint64 n = 1'000'000;
    double raw = 0, logged = 0;
    for (int round = 0; round < 3; ++round) {
        raw = std::max(raw, RawAppendsPerSecond(n));
        logged = std::max(logged, LogEntriesPerSecond(n));
    }
    std::printf("logging %.0f entries/s, raw append %.0f records/s, ratio %.2f (goal >= 0.50)\n", logged, raw,
                logged / raw);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
