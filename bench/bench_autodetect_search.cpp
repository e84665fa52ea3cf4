// The element search on the classic loop of 127 (first run only, 28 V AUX): the headless engine
// against the in-process virtual module over loopback TCP at time scale 0.02. Counters: datagrams,
// wall time, CPU time of the thread (engine and in-process module). Baseline in the same run: a plain
// client replays the requests the module received, in order, on the same link, waiting for each
// answer and for every pause the engine left between an answer and its next request that was longer
// than a step's processing (the scaled delays and measurement intervals). Goal: search <= 1.15 x
// baseline. The same run at time scale 1.0 is measured only with KVX_BENCH_REALTIME=1.

#include "analog_mailbox.h"
#include "autodetect_engine.h"
#include "driver_packets.h"
#include "kvx_texts.h"
#include "sim_bus_rig.h"
#include "sim_scenario.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>

namespace {

// A pause longer than this between an answer and the next request is a timer of the engine.
constexpr qint64 cTimerGapMs = 2;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs the event loop until done() holds, without sleeping between passes.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(1);
    limit.setSingleShot(true);
    limit.start(timeoutMs);
    loop.exec();
    return done();
}

struct TReplayStep {
    TDebugDatagram Request;
    bool Answered = false;
    qint64 PauseBeforeMs = 0;
};

struct TResult {
    bool Ok = false;
    int Found = 0;
    qint64 Datagrams = 0;
    double WallSeconds = 0, CpuSeconds = 0;
    double BaselineSeconds = 0;
};

const TKVXTexts* Texts() {
    static TKVXTexts* t = [] {
        auto* texts = new TKVXTexts;
        const QString data = qEnvironmentVariable("KVX_SOURCE_DIR", QStringLiteral(KVX_BENCH_SOURCE_DIR)) + QStringLiteral("/data/");
        texts->SetElementTypeFile(data + QStringLiteral("KVXElTyp.xml"));
        texts->SetDebugCommandsFile(data + QStringLiteral("KVXDebug.xml"));
        return texts;
    }();
    return t;
}

TResult Search(double scale, bool withBaseline) {
    TResult res;
    QFile f(qEnvironmentVariable("KVX_SOURCE_DIR", QStringLiteral(KVX_BENCH_SOURCE_DIR)) + QStringLiteral("/data/scenarios/classic-loop-127.json"));
    if (!f.open(QIODevice::ReadOnly)) return res;
    QString error;
    const auto scenario = ParseSimScenario(f.readAll(), &error);
    TSimBusRig rig;
    if (!scenario || !rig.Start(*scenario, scale)) return res;
    TDriverPacketService packets(rig.Hub);
    TAnalogMailbox mailbox(rig.Hub);
    TAutodetectEngine engine(rig.Hub, Texts(), &packets, &mailbox, nullptr);
    engine.SetTimeScale(scale);
    engine.Aux12VChecked = [] { return false; }; // 28 V AUX
    engine.Options.CreepingShort = false;        // first run only
    engine.Options.GroundFault = false;
    engine.SetActive(true);
    const qsizetype traceStart = rig.Module().TraceEntries().size();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = ThreadCpuSeconds();
    engine.Start();
    res.Ok = RunUntil([&] { return engine.bStopped; }, 600000);
    res.WallSeconds = double(wall.nsecsElapsed()) / 1e9;
    res.CpuSeconds = ThreadCpuSeconds() - cpu0;
    for (int a = 1; a <= 254; ++a) res.Found += engine.DetectedElements[size_t(a)].Node >= 0;
    engine.SetActive(false);

    // The requests as the module received them, each with its answer and the pause before it.
    const QList<TSimTraceEntry>& trace = rig.Module().TraceEntries();
    QList<TReplayStep> steps;
    qint64 lastEvent = -1;
    for (qsizetype i = traceStart; i < trace.size(); ++i) {
        const TSimTraceEntry& t = trace[i];
        if (t.Direction == TSimTraceEntry::tdIn) {
            TReplayStep s;
            s.Request = MakeDatagram(t.DType, t.Data);
            const qint64 gap = lastEvent < 0 ? 0 : t.TimeMs - lastEvent;
            s.PauseBeforeMs = gap > cTimerGapMs ? gap : 0;
            steps << s;
            lastEvent = t.TimeMs;
        } else if (t.Direction == TSimTraceEntry::tdOut) {
            if (!steps.isEmpty()) steps.last().Answered = true;
            lastEvent = t.TimeMs;
        }
    }
    res.Datagrams = steps.size();
    if (!withBaseline) return res;

    // The plain client on the same link.
    int answers = 0;
    QEventLoop answerLoop;
    for (int type : {DTMPSingleStepRespondLL, DTMPKVXSwitchStatus, DTMPERTSwitchStatus, DTMPSingleStepStatus, DTMPAnalogRespond,
                     DTMPHwTstDataRespond, 3055, 3054, 701, 3091})
        rig.Hub.RegisterReceiver(type, [&answers, &answerLoop](const TDebugDatagram&) {
            ++answers;
            answerLoop.quit();
        });
    QTimer answerLimit;
    answerLimit.setSingleShot(true);
    QObject::connect(&answerLimit, &QTimer::timeout, &answerLoop, &QEventLoop::quit);
    QElapsedTimer base;
    base.start();
    for (const TReplayStep& s : steps) {
        if (s.PauseBeforeMs > 0) {
            QEventLoop pause;
            QTimer::singleShot(int(s.PauseBeforeMs), Qt::PreciseTimer, &pause, &QEventLoop::quit);
            pause.exec();
        }
        const int before = answers;
        rig.Hub.SendDebugDatagram(s.Request);
        // The answer ends the wait at once (no polling between passes).
        if (s.Answered && answers == before) {
            answerLimit.start(2000);
            answerLoop.exec();
            answerLimit.stop();
        }
    }
    res.BaselineSeconds = double(base.nsecsElapsed()) / 1e9;
    return res;
}

void BM_AutodetectSearch(benchmark::State& state) {
    TResult r;
    for (auto _ : state) r = Search(0.02, false);
    state.counters["datagrams"] = double(r.Datagrams);
    state.counters["wall_s"] = r.WallSeconds;
    state.counters["cpu_s"] = r.CpuSeconds;
    state.counters["found"] = r.Found;
}
BENCHMARK(BM_AutodetectSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const TResult r = Search(0.02, true);
    std::printf("autodetect search, classic-loop-127, time scale 0.02: %s, %d elements, %lld datagrams, %.2f s wall, "
                "%.2f s CPU; baseline replay %.2f s; factor %.2f (goal <= 1.15)\n",
                r.Ok ? "ended" : "DID NOT END", r.Found, r.Datagrams, r.WallSeconds, r.CpuSeconds, r.BaselineSeconds,
                r.BaselineSeconds > 0 ? r.WallSeconds / r.BaselineSeconds : 0.0);
    if (qEnvironmentVariableIsSet("KVX_BENCH_REALTIME")) {
        const TResult rt = Search(1.0, false);
        std::printf("autodetect search, classic-loop-127, time scale 1.0: %s, %d elements, %lld datagrams, %.1f s wall\n",
                    rt.Ok ? "ended" : "DID NOT END", rt.Found, rt.Datagrams, rt.WallSeconds);
    }
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
