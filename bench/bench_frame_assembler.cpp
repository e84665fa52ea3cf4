// The serial input path (frame assembly, checksum, dispatch to one receiver) against a plain copy of
// the same bytes. The parser should reach at least a twentieth of the copy's speed, so that the
// link, never the parser, limits the tool.

#include "com_hub.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>

namespace {
// Appends complete serial frames until the buffer reaches targetBytes, so the stream ends on a
// frame boundary and overshoots by at most one frame. The extra 600 reserved bytes leave room for
// that last frame. The fixed seed gives the same bytes on every run.
QByteArray MakeStream(qsizetype targetBytes, int* frames) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> len(0, 492);
    QByteArray out;
    out.reserve(targetBytes + 600);
    *frames = 0;
    while (out.size() < targetBytes) {
        const int n = len(rng);
        QByteArray data(n, Qt::Uninitialized);
        for (int i = 0; i < n; ++i) data[i] = char(rng());
        // With n in 0..492, the datagram types fall in 100..592.
        out += SerialFrameOf(MakeDatagram(100 + (n % 1000), data));
        ++*frames;
    }
    return out;
}

// Built once, on the first call: the 16 MiB stream is generated while count is filled in. Later
// calls only copy the frame count out.
const QByteArray& Stream(int* frames) {
    static int count = 0;
    static const QByteArray s = MakeStream(16 << 20, &count);
    *frames = count;
    return s;
}

void BM_PlainCopy(benchmark::State& state) {
    int frames = 0;
    const QByteArray& s = Stream(&frames);
    QByteArray dest(s.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(dest.data(), s.constData(), size_t(s.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * s.size());
}

// The assembler and the hub are set up once, outside the timed loop. Each pass feeds the whole
// stream and dispatches every completed frame to the one receiver, which sums the frame sizes.
void BM_SerialAssembleAndDispatch(benchmark::State& state) {
    int frames = 0;
    const QByteArray& s = Stream(&frames);
    TCOM hub;
    uint64_t received = 0;
    hub.RegisterReceiver(DTAllData, [&](const TDebugDatagram& d) { received += d.Size; });
    TSerialFrameAssembler a;
    for (auto _ : state) {
        const auto* p = reinterpret_cast<const uint8_t*>(s.constData());
        qsizetype pos = 0;
        // Advances by step.Consumed, so the loop ends only if each Consume call takes at least one
        // byte or delivers a frame.
        while (pos < s.size()) {
            const TAssemblyStep step = a.Consume(p + pos, s.size() - pos);
            pos += step.Consumed;
            if (step.Kind == TAssemblyStep::akFrame) hub.DoTransceiveEvents(a.Frame().Msg.Datagram, tcKVXModule);
        }
    }
    benchmark::DoNotOptimize(received);
    state.SetBytesProcessed(int64_t(state.iterations()) * s.size());
    // Items are frames, so the console also shows frames per second next to bytes per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialAssembleAndDispatch)->Unit(benchmark::kMillisecond);

// Prints the ratio of the two throughputs after the run.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // Matches runs by a part of their name and keeps only their bytes_per_second counter.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end()) continue;
            if (r.benchmark_name().find("PlainCopy") != std::string::npos) FCopy = it->second;
            if (r.benchmark_name().find("Serial") != std::string::npos) FParse = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The ratio is printed as 1 / N. For example, a copy at 10 GB/s and a parser at 400 MB/s print
    // 1 / 25.0, which is short of the 1 / 20 goal.
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (FCopy > 0 && FParse > 0)
            std::printf("parser / copy = 1 / %.1f (goal: at least 1 / 20)\n", double(FCopy) / double(FParse));
    }

private:
    double FCopy = 0, FParse = 0;
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
