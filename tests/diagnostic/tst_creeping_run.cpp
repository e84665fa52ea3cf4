// Whole runs of the headless creeping-open diagnostic against the virtual module over a real TCP
// socket: line length, element detection, configuration download, the element log stream of both loop
// sides, the evaluation, and the faults the diagnostic must stop on.

#include "analog_mailbox.h"
#include "com_hub.h"
#include "config_transfer.h"
#include "creeping_open_engine.h"
#include "datagram_types.h"
#include "driver_packets.h"
#include "module_state.h"
#include "op_mode.h"
#include "sim_bus_rig.h"
#include "sim_control.h"
#include "sim_nelog.h"
#include "sim_scenario.h"

#include <QFile>
#include <QtTest>

using enum TCreepingMsg;

namespace {

// The module's delays and the diagnostic's pacing at one time scale; the diagnostic's time limits
// (supervision, analog answers, download) at their own, longer factor.
constexpr double cScale = 0.05;
// The module's pacing is scaled to 0.05 and the limits only to 0.5, so a limit shrinks ten times
// less than the exchanges it watches. A 1000 ms delay runs in 50 ms while a 1000 ms limit still
// allows 500 ms.
constexpr double cLimits = 0.5;

// Waits for a condition in a plain event loop: the module and the diagnostic talk back and forth many
// times, and a wait that sleeps between its looks would slow every exchange down.
bool WaitFor(const std::function<bool()>& done, int ms) {
    // An already met condition returns at once, without building a loop or waiting for the first
    // look.
    if (done()) return true;
    QEventLoop loop;
    QTimer look, limit;
    // The look timer fires every 2 ms, and quitting from inside the loop ends exec() as soon as
    // the condition holds.
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    // The single-shot limit ends the loop after ms whether or not the condition was met.
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start(2);
    limit.setSingleShot(true);
    limit.start(ms);
    loop.exec();
    // The condition is asked once more after the loop ends, so false means the limit ran out with
    // it still unmet.
    return done();
}

// Members are destroyed in reverse order: LifeCheck first, then Engine, then the services it was
// given raw pointers to, and the Rig whose Hub they all use goes last.
struct TRun {
    TSimBusRig Rig;
    std::unique_ptr<TDriverPacketService> Packets;
    std::unique_ptr<TAnalogMailbox> Mailbox;
    std::unique_ptr<TModuleOpModeControl> OpMode;
    std::unique_ptr<TKvxConfigTransfer> Transfer;
    std::unique_ptr<TModuleStateKeeper> State;
    std::unique_ptr<TCreepingOpenEngine> Engine;
    QTimer LifeCheck;

    // The scenario comes from the data directory under KVX_SOURCE_DIR. A parse error lands in
    // Rig.Error, which the tests print on failure. Attach runs only after the rig has started.
    bool StartScenario(const QString& name) {
        QFile f(qEnvironmentVariable("KVX_SOURCE_DIR") + QStringLiteral("/data/scenarios/") + name);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const auto scenario = ParseSimScenario(f.readAll(), &Rig.Error);
        return scenario && Rig.Start(*scenario, cScale) && Attach();
    }
    // The services are built in dependency order: Packets before OpMode and Transfer, which use
    // it, and Engine last because it takes pointers to all the others. The result is always true.
    bool Attach() {
        Packets = std::make_unique<TDriverPacketService>(Rig.Hub);
        Mailbox = std::make_unique<TAnalogMailbox>(Rig.Hub);
        OpMode = std::make_unique<TModuleOpModeControl>(Rig.Hub, *Packets);
        // The lambda reads Packets through this at each send, so Packets must outlive Transfer,
        // which the member order ensures.
        Transfer = std::make_unique<TKvxConfigTransfer>([this](const TCanPacket& p) { return Packets->SendDebugDatagram(p); });
        Transfer->RegisterReceivers(Rig.Hub);
        State = std::make_unique<TModuleStateKeeper>(Rig.Hub);
        Engine = std::make_unique<TCreepingOpenEngine>(Rig.Hub, Mailbox.get(), OpMode.get(), Transfer.get(), State.get());
        // The time scale is set before SetActive and before any test presses Start, so the whole
        // run uses the shortened delays and limits.
        Engine->SetTimeScale(cScale, cLimits);
        Engine->SetActive(true);
        // The module's status as the hub's life check would ask for it.
        QObject::connect(&LifeCheck, &QTimer::timeout, &LifeCheck,
                         [this] { Rig.Hub.SendDebugDatagram(MakeDatagram(DTPMLifeCheck, {})); });
        // A life check goes out every 50 ms for as long as the TRun lives.
        LifeCheck.start(50);
        return true;
    }
    // The reply is the simulator console's text answer; seriesResistance treats a reply starting
    // with "usage" as a rejected command.
    QString Console(const QString& command) { return Rig.Sim.Control()->Execute(command); }
    // With KVX_PROBE set, each state change is printed with the milliseconds since the wait began,
    // which traces the path the diagnostic took to a state that never came.
    bool WaitState(TCreepingDiagState s, int ms = 30000) {
        QElapsedTimer t;
        t.start();
        TCreepingDiagState last = Engine->CreepingDiagState;
        return WaitFor([&] {
            if (qEnvironmentVariableIsSet("KVX_PROBE") && Engine->CreepingDiagState != last) {
                last = Engine->CreepingDiagState;
                qDebug() << t.elapsed() << CreepingDiagStateName(last);
            }
            return Engine->CreepingDiagState == s; }, ms);
    }
    // Running() going false covers both a stop by the user and a stop on a fault; callers then
    // check CreepingDiagState or the messages to tell them apart.
    bool WaitStopped(int ms = 30000) {
        return WaitFor([&] { return !Engine->Running(); }, ms);
    }
    // Evaluates after enough phases for the averages to settle.
    void Settle(int phases = 8) {
        // The module's NeLog send counter is the baseline: one phase is taken as one entry per
        // element.
        const int start = Rig.Module().NeLog().Sent();
        const int per = Engine->VElementCount();
        (void)WaitFor([&] { return Rig.Module().NeLog().Sent() - start >= phases * per; }, 30000);
        Engine->CheckBusLineResistance();
    }
    // The list is empty when the evaluation flagged no section, which is how the clean runs check
    // for "nothing found".
    QStringList Captions() const {
        QStringList l;
        for (const auto& r : Engine->ResistanceList().Rows()) l << r.Caption;
        return l;
    }
};

} // namespace

// Each slot builds its own TRun, so every case starts a fresh simulated module and engine.
class TstCreepingRun : public QObject {
    Q_OBJECT
private slots:
    void cleanLoop() {
        TRun run;
        QVERIFY2(run.StartScenario(QStringLiteral("creeping-loop-30.json")), qPrintable(run.Rig.Error));
        run.Engine->StartBtnClick();
        // The starting message is checked right after the click, with no wait.
        QVERIFY(run.Engine->MessageShown(MsgTestStarting));
        QVERIFY(run.WaitState(cdsResultsValid));
        QCOMPARE(run.Engine->VElementCount(), 30);
        QCOMPARE(run.Engine->NeLog().ElementCount, 30);
        QVERIFY(run.Engine->MessageShown(MsgKvxClassic));
        QVERIFY(run.Engine->LineLengthMeasured());
        // The tolerance is 3 % of 1550 m, so lengths from 1503.5 to 1596.5 m pass.
        QVERIFY2(std::fabs(run.Engine->LineLength().Metres - 1550) <= 1550 * 0.03, qPrintable(run.Engine->LineLength().Text));
        run.Settle();
        QVERIFY(run.Engine->MessageShown(MsgTestRunning));
        QVERIFY(run.Engine->MessageShown(MsgLoopOk));
        QCOMPARE(run.Captions(), QStringList());
        // value(2) yields an empty string when the list has fewer than three entries, so a short
        // list fails the comparison instead of indexing out of range.
        QCOMPARE(run.Engine->ConfigList().value(2), QStringLiteral("1,30,0,33,31,0"));
        // A second click on the same button stops the running diagnostic.
        run.Engine->StartBtnClick(); // "Stop"
        QVERIFY(run.Engine->MessageShown(MsgTestStopped));
        QCOMPARE(run.Engine->CreepingDiagState, cdsStopped);
    }

    // Each row lists a console fault command, the section caption expected for it, the expected
    // average in ohms (the added resistance plus 1.8) and the expected image.
    void seriesResistance_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<double>("ohm");
        QTest::addColumn<int>("image");
        QTest::newRow("stub 1") << "series b 40ohm stub1" << "cn1 - 001" << 41.8 << 1;
        QTest::newRow("after e12") << "series b 40ohm after e12" << "012 - 013" << 41.8 << 1;
        QTest::newRow("after e30") << "series b 40ohm after e30" << "030 - cn2" << 41.8 << 1;
        QTest::newRow("100 after e12") << "series b 100ohm after e12" << "012 - 013" << 101.8 << 2;
    }
    void seriesResistance() {
        QFETCH(QString, fault);
        QFETCH(QString, caption);
        QFETCH(double, ohm);
        QFETCH(int, image);
        TRun run;
        QVERIFY2(run.StartScenario(QStringLiteral("creeping-loop-30.json")), qPrintable(run.Rig.Error));
        // A fault is added before Start, so the detection and the first phases already see it.
        QVERIFY(!run.Console(QStringLiteral("fault add ") + fault).startsWith(QStringLiteral("usage")));
        run.Engine->StartBtnClick();
        QVERIFY(run.WaitState(cdsResultsValid));
        run.Settle();
        QCOMPARE(run.Captions(), QStringList{caption});
        // first() is reached only when the comparison above has found exactly one row.
        const TResistanceRow row = run.Engine->ResistanceList().Rows().first();
        QCOMPARE(row.Image, image);
        // The tolerance is 30 %, so for 41.8 Ω any average from 29.26 to 54.34 Ω passes.
        QVERIFY2(std::fabs(row.Average.toDouble() - ohm) <= ohm * 0.3, qPrintable(row.Average));
        QVERIFY(run.Engine->MessageShown(image == 1 ? MsgWarning1 : MsgWarning2));
    }

    // The fault appears only after valid results, and Settle(20) gives the averages 20 phases to
    // move.
    void seriesAddedWhileValid() {
        TRun run;
        QVERIFY2(run.StartScenario(QStringLiteral("creeping-loop-30.json")), qPrintable(run.Rig.Error));
        run.Engine->StartBtnClick();
        QVERIFY(run.WaitState(cdsResultsValid));
        run.Settle(2);
        QCOMPARE(run.Captions(), QStringList());
        run.Console(QStringLiteral("fault add series b 40ohm after e12"));
        run.Settle(20);
        QCOMPARE(run.Captions(), QStringList{QStringLiteral("012 - 013")});
        QVERIFY(run.Engine->MessageShown(MsgWarning1));
    }

    // An open loop side before Start makes the engine stop by itself in cdsLoopFault.
    void openBeforeStart() {
        TRun run;
        QVERIFY2(run.StartScenario(QStringLiteral("creeping-loop-30.json")), qPrintable(run.Rig.Error));
        run.Console(QStringLiteral("fault add open a after e12"));
        run.Engine->StartBtnClick();
        QVERIFY(run.WaitStopped());
        QCOMPARE(run.Engine->CreepingDiagState, cdsLoopFault);
        QVERIFY(run.Engine->MessageShown(MsgLoopError));
        QVERIFY(run.Engine->MessageShown(MsgLoopDisruption));
    }

    // Only the messages are checked here; the state the short leaves the engine in is not
    // compared.
    void shortAfterE7() {
        TRun run;
        QVERIFY2(run.StartScenario(QStringLiteral("creeping-loop-30.json")), qPrintable(run.Rig.Error));
        run.Console(QStringLiteral("fault add short after e7"));
        run.Engine->StartBtnClick();
        QVERIFY(run.WaitStopped());
        QVERIFY(run.Engine->MessageShown(MsgShortOrMaxCurrent));
        QVERIFY(run.Engine->MessageShown(MsgLoopDisruption));
    }

    void mixedLoop() {
        TRun run;
        QVERIFY2(run.StartScenario(QStringLiteral("creeping-loop-mixed.json")), qPrintable(run.Rig.Error));
        run.Engine->StartBtnClick();
        // On failure, the message prints the state, both element counts and the group messages of
        // groups 1 and 3.
        QVERIFY2(run.WaitState(cdsResultsValid),
                 qPrintable(QStringLiteral("state %1, elements %2, store %3, group 1 %4, group 3 %5")
                                .arg(CreepingDiagStateName(run.Engine->CreepingDiagState))
                                .arg(run.Engine->VElementCount())
                                .arg(run.Engine->NeLog().ElementCount)
                                .arg(int(run.Engine->GroupMessage(1)))
                                .arg(int(run.Engine->GroupMessage(3)))));
        QCOMPARE(run.Engine->VElementCount(), 30);
        QVERIFY(run.Engine->MessageShown(MsgKvxRotary));
        const auto& el = run.Engine->Elements();
        QCOMPARE(el.size(), 30);
        // Indices are zero-based, so el[24] is the 25th element on the loop.
        QCOMPARE(el[0].Type, kbtClassic);
        QCOMPARE(el[1].Type, kbtKvxiNeoClassic);
        QCOMPARE(el[24].Type, kbtKvxiClassicRS);
        QCOMPARE(el[24].SwitchText, QStringLiteral("classic"));
        QCOMPARE(el[25].Type, kbtKvxiNeoClassicRS);
        QCOMPARE(el[25].SwitchText, QStringLiteral("000"));
        QCOMPARE(el[27].Type, kbtKvxiClassicBin);
        QCOMPARE(el[27].SwitchText, QStringLiteral("classic"));
        QCOMPARE(el[28].Type, kbtKvxiNeoClassicBin);
        QCOMPARE(el[28].SwitchText, QStringLiteral("00000000"));
        for (const auto& e : el) QCOMPARE(e.Image, 0); // no manually addressed element can be numbered
    }

    // Each row is a console command applied before Start; only the corruption row goes on to a
    // second run.
    void downloadFaults_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("config corrupt 2") << "config corrupt 2";
        QTest::newRow("drop 800 2") << "drop 800 2";
        QTest::newRow("config drop 3") << "config drop 3";
    }
    void downloadFaults() {
        QFETCH(QString, command);
        TRun run;
        QVERIFY2(run.StartScenario(QStringLiteral("creeping-loop-30.json")), qPrintable(run.Rig.Error));
        run.Console(command);
        run.Engine->StartBtnClick();
        QVERIFY(run.WaitStopped());
        QVERIFY(run.Engine->MessageShown(MsgModuleFault));
        // Besides stopping with MsgModuleFault, the engine must have ended the configuration
        // transfer.
        QVERIFY(!run.Transfer->Active()); // the transfer was ended
        // The two drop cases end here; the corruption case must still allow a clean run
        // afterwards.
        if (command != QLatin1String("config corrupt 2")) return;
        // A valid run after the fault.
        run.Engine->StartBtnClick();
        QVERIFY(run.WaitState(cdsResultsValid));
    }

    // configfault is switched on only after valid results, so this checks a stop during the
    // running evaluation, not during detection.
    void configFaultHalts() {
        TRun run;
        QVERIFY2(run.StartScenario(QStringLiteral("creeping-loop-30.json")), qPrintable(run.Rig.Error));
        run.Engine->StartBtnClick();
        QVERIFY(run.WaitState(cdsResultsValid));
        run.Console(QStringLiteral("configfault on"));
        QVERIFY(run.WaitStopped());
        QVERIFY(run.Engine->MessageShown(MsgTestStopped));
    }

    void dropAtRunTime_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("note only") << false;
        QTest::newRow("stop on fault") << true;
    }
    void dropAtRunTime() {
        QFETCH(bool, stop);
        TRun run;
        QVERIFY2(run.StartScenario(QStringLiteral("creeping-loop-30.json")), qPrintable(run.Rig.Error));
        // The preference must be set before Start for the engine to use it in this run.
        run.Engine->Prefs.StopOnKvxFault = stop;
        run.Engine->StartBtnClick();
        QVERIFY(run.WaitState(cdsResultsValid));
        run.Settle(2);
        // A 2000 Ω series resistance is added at run time.
        run.Console(QStringLiteral("fault add series b 2000ohm after e12"));
        // The "stopped on fault" history entry is expected in both rows; only what follows it
        // differs.
        QVERIFY(WaitFor(
            [&] {
                for (const auto& h : run.Engine->History())
                    if (h.Comment == QLatin1String("stopped on fault")) return true;
                return false;
            },
            20000));
        // With StopOnKvxFault the run ends in cdsLoopFault with the low loop voltage message;
        // without it, the fault is only noted and the run goes on.
        if (stop) {
            QCOMPARE(run.Engine->CreepingDiagState, cdsLoopFault);
            QVERIFY(run.Engine->MessageShown(MsgLowLoopVoltage));
        } else {
            QVERIFY(run.Engine->Running());
        }
    }
};

// The main function needs no GUI, only the core event loop that the timers and sockets run on.
QTEST_GUILESS_MAIN(TstCreepingRun)
#include "tst_creeping_run.moc"
