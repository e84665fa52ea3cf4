// Takes the input as a script file: loads it, analyses every line and evaluates its terms, then runs
// up to 1000 lines (400 events) against a transport that answers each command at once, so that the
// fixed number of runs stays short. The run's events (steps, answers fitting or not, action clicks,
// timer ticks, pause and run) are drawn from the input bytes.

#include "datagram_types.h"
#include "frame.h"
#include "sequencer_engine.h"

#include <QCoreApplication>
#include <cstdint>

namespace {

struct TFuzzTransport : TSequencerTransport {
    TDebugDatagram Last{};
    bool Refuse = false;
    bool SendCommandAndSetDelay(const TSendDelayCommand& c) override {
        Last = c.Packet;
        return !Refuse;
    }
    bool SendStubFetCommand(uint8_t s, int) override {
        Last = MakeDatagram(DTMPKVXSwitchStatus, {s});
        return !Refuse;
    }
    bool SendAuxFetCommand(uint8_t s, int) override {
        Last = MakeDatagram(DTMPERTSwitchStatus, {s});
        return !Refuse;
    }
    bool SetModuleSingleStepMode(bool) override { return true; }
    bool CommandHeld() const override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv); // the engine's timers need an application object
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TFuzzTransport transport;
    {
        TSequencerEngine engine(nullptr, &transport);
        engine.SetActive(true);
        engine.SetKeepLog(false);
        engine.LoadBytes(bytes);
        for (const TScriptLine& l : engine.Lines()) {
            const TAnalysedLine a = AnalyseScriptLine(l.Text);
            for (int i = 0; i <= a.ParamCount; ++i) {
                QString text;
                try {
                    (void)engine.VarGet(a.Params[size_t(i)]);
                    (void)engine.VarGet(a.Params[size_t(i)], text);
                } catch (const TScriptError&) {
                }
            }
        }
        (void)engine.ScriptBytes();
        int executed = 0;
        QObject::connect(&engine, &TSequencerEngine::LineExecuted, [&executed](int) { ++executed; });
        size_t cursor = 0;
        const auto next = [&]() -> uint8_t { return size ? data[cursor++ % size] : 0; };
        for (int round = 0; round < 400 && executed < 1000; ++round) {
            const uint8_t op = next();
            switch (op % 12) {
            case 0: case 1: case 2: case 3: engine.Step(); break;
            case 4: {
                // The answer to the last command, with the status and received bytes from the input.
                QByteArray a;
                if (transport.Last.DType == DTPMSingleStepCommandLL) {
                    a = QByteArray(reinterpret_cast<const char*>(transport.Last.Data), transport.Last.Size);
                    a += char(next() & 0x1F);
                    const int m = next() % 4;
                    a += char(m);
                    for (int i = 0; i < m; ++i) a += char(next());
                    engine.RecvNEAnswer(MakeDatagram(DTMPSingleStepRespondLL, a.left(next() % 16 == 0 ? next() % 8 : a.size())));
                } else if (transport.Last.DType == DTMPKVXSwitchStatus) {
                    engine.RecvKVXSwitch(transport.Last);
                } else if (transport.Last.DType == DTMPERTSwitchStatus) {
                    engine.RecvERTSwitch(transport.Last);
                }
                break;
            }
            case 5: engine.MIUserActionClick(next() % 4); break;
            case 6: engine.OnUserTimer(QStringLiteral("UserTimer_T%1").arg(next() % 3)); break;
            case 7: engine.Pause(); break;
            case 8:
                engine.Run();
                if (engine.RunMode() == rmRun) engine.ParseLine();
                break;
            case 9:
                if (engine.RunMode() == rmRun) engine.ParseLine();
                break;
            case 10: transport.Refuse = !transport.Refuse; break;
            default:
                if (next() % 8 == 0) engine.ResetSequence();
                else engine.SetBreakPoint(next() % 16, TBreakpointMode(next() % 3));
                break;
            }
        }
        engine.SetActive(false);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
