// `kvx show` speed: a ten-million-entry bus traffic file decoded into text lines written to a null
// output (entries per second), beside writing the same number of fixed lines of the same average
// length to the same output in the same run. Goal: decoding costs at most three times the writing.
// The entries vary like a real log: the elements of a bus polled in turn, interrogations with answers,
// commands with extensions, pauses and events, an answer changing now and then, decoded with the
// shipped text lists.

#include "data_dir.h"
#include "kvx_log_data.h"
#include "kvx_texts.h"
#include "traffic_log_file.h"
#include "traffic_show.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

constexpr qint64 cEntries = 10'000'000;

double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

TKVXLogData Entry(std::mt19937& rng, qint64 i) {
    TKVXLogData e = ClearedTraffic();
    e.LTime = 0.3 + double(i) / cEntries / 4;
    const unsigned kind = rng() % 100;
    e.ActiveData = AdBit(adTime) | AdBit(adAddrMode);
    if (kind < 2) { // a bus event with its data bytes
        e.TrafficStatus = tsNormalCycle;
        e.AddrMode = 205;
        e.SendDataCount = 4;
        for (auto& b : e.Extension) b = uint8_t(rng());
        e.Add(adSendData);
        return e;
    }
    if (kind < 6) { // a pause cycle
        e.TrafficStatus = tsNormalCycle;
        e.AddrMode = amPause;
        e.Add(adSendPause);
        e.SendPause = uint16_t(2 + rng() % 4);
        return e;
    }
    const bool command = kind < 25;
    e.TrafficStatus = kind == 99 ? tsNormalCycleError : tsNormalCycle;
    e.AddrMode = command ? amCommandWithExtension : amInterrogation;
    e.Address = uint8_t(1 + rng() % 120);
    static const uint8_t types[] = {0x11, 0x20, 0x21, 0x30, 0x41, 0x50, 0x52, 0x80};
    e.ElType = types[e.Address % std::size(types)];
    e.Command = command ? 0x30 : 0x10;
    e.SendDataCount = uint8_t(command ? 4 : 2);
    // An element answers its poll with its state, which changes now and then.
    const bool changed = rng() % 50 == 0;
    e.Extension[0] = uint8_t(e.Address * 3);
    e.Extension[1] = uint8_t(changed ? rng() : 2);
    e.ExpectedRecvCount = uint8_t(command ? 1 : 2);
    e.RecvDataCount = e.ExpectedRecvCount;
    e.RecvStatus = int8_t(kind == 99 ? -2 : 0);
    e.RecvData[0] = uint8_t(changed ? rng() : e.Address ^ 0x5A);
    e.RecvData[1] = uint8_t(e.Address + 0x40);
    e.SendPause = uint16_t(2 + e.Address % 4);
    e.ActiveData |= AdBit(adAddress) | AdBit(adElType) | AdBit(adCommand) | AdBit(adExpectedRecvCount) |
                    AdBit(adRecvCount) | AdBit(adRecvData) | AdBit(adRecvStatus) | AdBit(adSendPause);
    if (command) e.Add(adSendData);
    return e;
}

QString BigFile() {
    static QString name;
    if (name.isEmpty()) {
        name = Dir().filePath(QStringLiteral("big.trf"));
        TLogFile f(cKVXLogDataSize);
        f.Name = name;
        f.Create();
        f.Open();
        std::mt19937 rng(11);
        uint8_t rec[cKVXLogDataSize];
        for (qint64 i = 0; i < cEntries; ++i) {
            Entry(rng, i).WriteTo(rec);
            f.Append(rec);
        }
        f.Close();
    }
    return name;
}

TKVXTexts& Texts() {
    static TKVXTexts texts;
    static bool loaded = false;
    if (!loaded) {
        if (qEnvironmentVariableIsEmpty("KVX_DATA_DIR"))
            SetKvxDataDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../data"));
        texts.LoadTextLists();
        if (!texts.ActivateDocuments()) std::fprintf(stderr, "text lists missing: numbers are shown\n");
        loaded = true;
    }
    return texts;
}

struct TRun {
    double Seconds = 0;
    qint64 Bytes = 0;
};

TRun Decode(qint64 entries) {
    FILE* null = std::fopen("/dev/null", "w");
    TRun r;
    {
        TLineOutput out(null);
        TTrafficShow show(&Texts(), nullptr, sfText, out);
        const double t0 = ThreadSeconds();
        const TShowResult result = show.Show(BigFile(), 0, entries);
        out.Flush();
        r.Seconds = ThreadSeconds() - t0;
        r.Bytes = out.Written();
        if (result.Printed != entries) std::fprintf(stderr, "decoded %lld of %lld\n", result.Printed, entries);
    }
    std::fclose(null);
    return r;
}

// The same number of fixed lines of the given length through the same output.
double WriteLines(qint64 lines, qint64 lineLength) {
    FILE* null = std::fopen("/dev/null", "w");
    const QByteArray line(qMax<qint64>(0, lineLength - 1), 'x');
    double seconds;
    {
        TLineOutput out(null);
        const double t0 = ThreadSeconds();
        for (qint64 i = 0; i < lines; ++i) out.Line(line);
        out.Flush();
        seconds = ThreadSeconds() - t0;
    }
    std::fclose(null);
    return seconds;
}

void BM_ShowBusFile(benchmark::State& state) {
    const qint64 n = state.range(0);
    TRun r;
    for (auto _ : state) r = Decode(n);
    state.counters["entries/s"] = n / r.Seconds;
    state.counters["bytes/line"] = double(r.Bytes) / n;
}
BENCHMARK(BM_ShowBusFile)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The comparison of the goal over the whole file, measured in the same run.
    // The output counts the bytes of the lines, so the fixed lines get the average length of the decoded ones.
    BigFile();
    const TRun decoded = Decode(cEntries);
    const qint64 average = decoded.Bytes / cEntries;
    const double written = WriteLines(cEntries, average);
    std::printf("kvx show: %lld entries decoded in %.1f s (%.0f entries/s, %lld bytes a line); the same lines "
                "written in %.1f s (%.0f lines/s); factor %.2f (goal <= 3.00)\n",
                cEntries, decoded.Seconds, cEntries / decoded.Seconds, average, written, cEntries / written,
                decoded.Seconds / written);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
