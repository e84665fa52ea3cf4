/*
 * Runs one of the module's hardware tests. The constructor starts the engine, with the link's
 * hardware type as its source. It also registers a receiver of its own for test answers, which
 * records each answer's test type. Run waits for the module, then StartTest triggers the engine's
 * test. Check runs on every engine change and every answer; it reports once enough answers of the
 * test's type came, or, for reset, once the engine's reset test is done. The timer reports an
 * unanswered test. Report turns the lamps into results, prints them and passes on the exit code.
 */
#include "cli_hwtest.h"

#include <QJsonArray>
#include <QPointer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

TCliHwTest::TCliHwTest(const TCliOptions& options, TCliLink& link, QObject* parent)
    : QObject(parent), FOptions(options), FLink(link),
      FEngine(link.Hub(), nullptr, [&link] { return int(link.State().HardwareType()); }) {
    FEngine.Start();
    FTimeout.setSingleShot(true);
    connect(&FTimeout, &QTimer::timeout, this, [this] { Report(false); });
    connect(&FEngine, &THardwareTestEngine::Changed, this, &TCliHwTest::Check);
    // Registered after the engine's receiver: the lamps hold the answer when this one counts it.
    link.Hub().RegisterReceiver(DTMPHwTstDataRespond, [self = QPointer<TCliHwTest>(this)](const TDebugDatagram& d) {
        if (!self || d.Size < 1) return;
        self->FAnswers << int(d.Data[0]);
        self->Check();
    });
}

QStringList TCliHwTest::TestNames() {
    return {QStringLiteral("memory"), QStringLiteral("inputs"), QStringLiteral("short"),
            QStringLiteral("limit"),  QStringLiteral("ert"),    QStringLiteral("reset")};
}

void TCliHwTest::Run(std::function<void(int)> done) {
    FDone = std::move(done);
    FLink.WaitForModule([this](int code, const QString& why) {
        if (code != ceSuccess) {
            QTextStream(stderr) << "kvx hwtest: " << why << Qt::endl;
            FReported = true;
            FDone(code);
            return;
        }
        StartTest();
    });
}

// Hardware of these types has only the push-button input, without a tamper input.
static bool OldStyleInputs(int hw) { return hw == HwKvxS || hw == HwKvxL || hw == HwKVXiHub; }

QList<THwLamp> TCliHwTest::Lamps() const {
    const QString t = FOptions.HwTest;
    if (t == u"memory") return {hlRam, hlFlash, hlEeprom};
    if (t == u"inputs") {
        if (OldStyleInputs(int(FLink.State().HardwareType()))) return {hlPushButton};
        return {hlPushButton, hlTamper};
    }
    if (t == u"short") return {hlShortB, hlShortBPlus, hlShortA};
    if (t == u"limit") return {hlLimitB, hlLimitBPlus, hlLimitA};
    if (t == u"ert") return {hlErtStub1Short, hlErtStub2Short};
    // The remaining name in TestNames is "reset".
    return {hlReset};
}

void TCliHwTest::StartTest() {
    FEngine.SetShown(true); // answers are taken, the testing timer runs
    const QString t = FOptions.HwTest;
    if (t == u"reset") {
        // The engine's own 10 s time-out ends the test; the command line's bounds the rest.
        FResetStarted = true;
        // The reset test gets the engine's own reset time plus the command line's time-out.
        FTimeout.start(cResetTimeout + FOptions.TimeoutSeconds * 1000);
        FEngine.HwReset();
        return;
    }
    FTimeout.start(FOptions.TimeoutSeconds * 1000);
    if (t == u"memory") FEngine.MemoryTest();
    else if (t == u"inputs") {
        // The statuses are cleared, then each input lamp of this hardware is clicked; each click
        // is expected to bring one answer.
        FEngine.ResetTestAllStati();
        for (THwLamp l : Lamps()) FEngine.InputClick(l);
    } else if (t == u"short") FEngine.ShortTest();
    else if (t == u"limit") FEngine.LimitTest();
    else if (t == u"ert") FEngine.ErtTest();
}

void TCliHwTest::Check() {
    // Changes before StartTest starts the timer are ignored.
    if (FReported || !FTimeout.isActive()) return;
    if (FResetStarted) {
        // The reset is done when the state is still running, the engine's reset timer has stopped
        // and the reset was tested.
        if (FEngine.ResetTestState() == rtRunning && !FEngine.ResetTimerActive() && FEngine.ResetTested()) Report(true);
        return;
    }
    // Detector lamps show 0 for "clear": the answers of the test's type tell when it is complete.
    const QString t = FOptions.HwTest;
    // Memory is the default here and needs one answer.
    int type = ttMemory, needed = 1;
    if (t == u"inputs") {
        const bool old = OldStyleInputs(int(FLink.State().HardwareType()));
        type = old ? ttInputsOld : ttInputs;
        // Newer hardware clicks two lamps (push button and tamper), so it waits for two answers;
        // old hardware waits for one.
        needed = old ? 1 : 2;
    } else if (t == u"short") type = ttKvxShort;
    else if (t == u"limit") type = ttKvxLimitC;
    else if (t == u"ert") type = ttErtShort;
    // Every answer of the type counts, including repeated ones.
    if (FAnswers.count(type) >= needed) Report(true);
}

QList<TCliHwTest::TLampResult> TCliHwTest::Results() const {
    QList<TLampResult> r;
    const QString t = FOptions.HwTest;
    for (THwLamp l : Lamps()) {
        TLampResult x;
        x.Name = HwLampCaption(l);
        x.Value = FEngine.LampValue(l);
        if (t == u"memory" || t == u"reset") {
            x.Result = x.Value == cLampPassed   ? QStringLiteral("passed")
                       : x.Value == cLampFailed ? QStringLiteral("failed")
                                                : QStringLiteral("not tested");
            // Anything other than passed, including untested, fails.
            x.Failed = x.Value != cLampPassed;
        } else if (t == u"inputs") {
            // Value 1 means on, 2 means off; any other value means the input was not tested and
            // fails.
            x.Result = x.Value == 1 ? QStringLiteral("on") : x.Value == 2 ? QStringLiteral("off") : QStringLiteral("not tested");
            x.Failed = x.Value != 1 && x.Value != 2;
        } else {
            // A detector that fires reports a fault on its wire.
            x.Result = x.Value == 1 ? QStringLiteral("detected") : QStringLiteral("clear");
            x.Failed = x.Value == 1;
        }
        r << x;
    }
    return r;
}

void TCliHwTest::Report(bool answered) {
    if (FReported) return;
    FReported = true;
    FTimeout.stop();
    // Answers are no longer taken once the result is fixed.
    FEngine.SetShown(false);
    const QList<TLampResult> results = Results();
    // A test that timed out fails even when every lamp it read passed.
    bool failed = !answered;
    for (const TLampResult& x : results) failed = failed || x.Failed;
    if (FOptions.Json) {
        QJsonObject j;
        j.insert(QStringLiteral("test"), FOptions.HwTest);
        j.insert(QStringLiteral("link"), FLink.StatusText());
        j.insert(QStringLiteral("ok"), !failed);
        QJsonArray lamps;
        for (const TLampResult& x : results) {
            QJsonObject o;
            o.insert(QStringLiteral("lamp"), x.Name);
            o.insert(QStringLiteral("value"), x.Value);
            o.insert(QStringLiteral("result"), x.Result);
            o.insert(QStringLiteral("failed"), x.Failed);
            lamps.append(o);
        }
        j.insert(QStringLiteral("lamps"), lamps);
        if (!answered) j.insert(QStringLiteral("error"), QStringLiteral("the module did not answer within the time-out"));
        QTextStream(stdout) << QJsonDocument(j).toJson(QJsonDocument::Compact) << Qt::endl;
    } else {
        QTextStream out(stdout);
        for (const TLampResult& x : results) out << QStringLiteral("%1:").arg(x.Name).leftJustified(16) << x.Result << '\n';
        out << QStringLiteral("Result:").leftJustified(16) << (failed ? "failed" : "passed") << '\n';
        out.flush();
    }
    if (!answered) QTextStream(stderr) << "kvx hwtest: the module did not answer within the time-out" << Qt::endl;
    FDone(failed ? ceJobFailed : ceSuccess);
}
