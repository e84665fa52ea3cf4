// Analog inputs: (1) answers through the engine with the log on, beside decoding the same floats and
// appending the same lines to a file; (2) one oscillogram frame of ten full channels into an image,
// beside QPainter::drawPolyline of the same precomputed points. Goal: at least half the baseline's
// speed in each; both ratios are printed.

#include "analog_inputs.h"
#include "datagram_records.h"
#include "kvx_texts.h"
#include "module_state.h"
#include "oscilloscope_view.h"
#include "settings_store.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
constexpr int cAnswers = 20000;

TDebugDatagram Answer(int channel, float value) {
    TRecvFloatDatagram r;
    r.Channel = uint8_t(channel);
    r.VUnit = adVoltage;
    r.Value = value;
    TDebugDatagram dg;
    r.Write(dg);
    dg.Size = uint16_t(dg.Size + SerialFrameOverhead);
    return dg;
}

// Answers per second through the engine: ten active rows, the log on.
double EngineAnswersPerSecond() {
    QTemporaryDir dir;
    TCOM hub;
    hub.SetApplicationStarted(true);
    TModuleStateKeeper state(hub);
    TKVXTexts texts;
    for (int ch = 0; ch < 10; ++ch) texts.AdcInputsKvxS.Add(QStringLiteral("Channel %1").arg(ch), ch);
    TAnalogInputsEngine e(hub, state, texts);
    TMemorySettingsStore s;
    for (int i = 0; i < 10; ++i) s.WriteBool("AnalogInputs", QStringLiteral("Channel%1_Active").arg(i), true);
    e.ReadSettings(s);
    e.SetLogFolder(dir.path());
    e.SetLogToFile(true);
    e.SetShown(true);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < cAnswers; ++i) {
        TDebugDatagram dg = Answer(i % 10, 27.6f + float(i % 7) * 0.01f);
        hub.DoTransceiveEvents(dg, tcKVXModule);
        if (!e.CycleWaiting()) e.RequestChannels();
    }
    return cAnswers / (double(t.nsecsElapsed()) / 1e9);
}

// The baseline: decode the same floats, build the same lines, append them to an open file.
double RawAnswersPerSecond() {
    QTemporaryDir dir;
    QFile f(dir.filePath("raw.csv"));
    f.open(QIODevice::WriteOnly);
    QElapsedTimer t;
    t.start();
    QString line;
    const QLocale l;
    for (int i = 0; i < cAnswers; ++i) {
        const TDebugDatagram dg = Answer(i % 10, 27.6f + float(i % 7) * 0.01f);
        const TRecvFloatDatagram r = TRecvFloatDatagram::Read(dg);
        if (i % 10 == 0) {
            const QDateTime now = QDateTime::currentDateTime();
            line = l.toString(now.date(), QLocale::ShortFormat) + u' ' + l.toString(now.time(), QLocale::LongFormat) + u'\t';
        }
        line += l.toString(double(r.Value), 'f', 1) + u'\t';
        if (i % 10 == 9) {
            f.write((line + QStringLiteral("\r\n")).toLatin1());
            f.flush();
        }
    }
    return cAnswers / (double(t.nsecsElapsed()) / 1e9);
}

TOscilloscope FullScope() {
    TOscilloscope o(10);
    for (int c = 0; c < 10; ++c) {
        o.Channel(c).Visible = true;
        o.Channel(c).Color = TAnalogInputsEngine::ChColors[size_t(c)];
        o.SetChannelScale(c, 20, 40);
    }
    for (int i = 0; i < TOscilloscope::RingSize; ++i) {
        for (int c = 0; c < 10; ++c) o.StoreValue(c, float((i * 7 + c * 13) % 40) - 20.0f);
        o.ClockChannels();
        for (int c = 0; c < 10; ++c) o.StoreValue(c, float((i * 7 + c * 13) % 40) - 20.0f); // refill the freed entry
    }
    return o;
}

double FramesPerSecond(bool baseline) {
    const TOscilloscope o = FullScope();
    QImage img(800, 400, QImage::Format_RGB32);
    const QRect rect = img.rect();
    QList<QList<QPointF>> points;
    for (int c = 0; c < 10; ++c) points.append(o.TracePoints(c, rect.adjusted(1, 1, -1, -1)));
    constexpr int frames = 300;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i) {
        QPainter p(&img);
        if (baseline) {
            p.fillRect(rect, Qt::white);
            for (int c = 0; c < 10; ++c) {
                p.setPen(QPen(ColorOfBgr(o.Channel(c).Color), 0));
                p.drawPolyline(points[c].constData(), int(points[c].size()));
            }
        } else {
            DrawChannels(o, p, rect);
        }
    }
    return frames / (double(t.nsecsElapsed()) / 1e9);
}

void BM_EngineAnswers(benchmark::State& state) {
    for (auto _ : state) state.counters["answers/s"] = EngineAnswersPerSecond();
}
BENCHMARK(BM_EngineAnswers)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DrawFrame(benchmark::State& state) {
    for (auto _ : state) state.counters["frames/s"] = FramesPerSecond(false);
}
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Best of three rounds each, alternating, so that a busy machine disturbs both alike.
    double engine = 0, raw = 0, drawn = 0, poly = 0;
    for (int round = 0; round < 3; ++round) {
        raw = std::max(raw, RawAnswersPerSecond());
        engine = std::max(engine, EngineAnswersPerSecond());
        poly = std::max(poly, FramesPerSecond(true));
        drawn = std::max(drawn, FramesPerSecond(false));
    }
    std::printf("analog answers: engine %.0f/s, decode and append %.0f/s, ratio %.2f (goal >= 0.50)\n", engine, raw,
                engine / raw);
    std::printf("oscillogram: DrawChannels %.0f frames/s, drawPolyline %.0f frames/s, ratio %.2f (goal >= 0.50)\n", drawn,
                poly, drawn / poly);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
