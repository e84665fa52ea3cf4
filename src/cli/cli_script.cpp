/*
 * Runs a sequencer script against the module without its window. The constructor wires the
 * engine's signals to printing, the answer wait, the time limit and the lost link. Prepare loads
 * the script and checks the command-line pairs before the link starts. Run waits for the module,
 * then Start resets the engine and enters the --set values. Finish runs once, checks the --expect
 * values, makes the engine inactive and drains the held command, after which Complete reports the
 * exit code through the done callback at most once.
 */
#include "cli_script.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <cstdio>
#include <limits>

namespace {
void ErrorLine(const QString& text) { QTextStream(stderr) << "error: " << text << Qt::endl; }
QString Seconds(double s) { return QString::number(s, 'g', 6); }
} // namespace

TCliScript::TCliScript(const TCliOptions& options, TCliLink& link, QObject* parent)
    : QObject(parent), FOptions(options), FLink(link), FPackets(link.Hub()),
      FAuto(link.Hub(), nullptr, &FPackets, nullptr, nullptr), FTransport(FAuto) {
    // The autodetection stays inactive: it only carries the script's commands.
    FEngine = std::make_unique<TSequencerEngine>(&link.Hub(), &FTransport);
    FEngine->SetKeepLog(false);
    FEngine->SetStepInterval(options.StepMs);
    connect(FEngine.get(), &TSequencerEngine::MessageAppended, this, [this](const QString& text) {
        if (FFinished) return;
        if (FOptions.Json) {
            QJsonObject o{{QStringLiteral("line"), FEngine->ActLine + 1}, {QStringLiteral("text"), text}};
            Print(QJsonDocument(o).toJson(QJsonDocument::Compact));
        } else {
            Print(text.toUtf8());
        }
    });
    // Both a script error and the normal end go through Finish. An action error is only printed,
    // and the script goes on.
    connect(FEngine.get(), &TSequencerEngine::ErrorRaised, this, [this](const QString& e) { Finish(false, e); });
    connect(FEngine.get(), &TSequencerEngine::ActionError, this, [](const QString& e) { ErrorLine(e); });
    connect(FEngine.get(), &TSequencerEngine::Ended, this, [this] { Finish(true, QString()); });
    FAnswerTimer.setSingleShot(true);
    connect(FEngine.get(), &TSequencerEngine::WaitingChanged, this, [this](bool waiting) {
        if (!waiting) {
            FAnswerTimer.stop();
            return;
        }
        // The line is kept when the wait starts, so the timeout message names the waiting line.
        // With a 10 s wait the timer runs 10000 ms.
        FWaitLine = FEngine->ActLine + 1;
        FAnswerTimer.start(int(FOptions.AnswerTimeoutSeconds * 1000));
    });
    connect(&FAnswerTimer, &QTimer::timeout, this, [this] {
        // A script that ended on its waiting line has nothing left to wait for.
        if (FEngine->RunMode() == rmStopped) return;
        Finish(false, QStringLiteral("Line %1: no answer within %2 s").arg(FWaitLine).arg(Seconds(FOptions.AnswerTimeoutSeconds)));
    });
    FLimitTimer.setSingleShot(true);
    connect(&FLimitTimer, &QTimer::timeout, this, [this] {
        Finish(false, QStringLiteral("Time limit of %1 s reached at line %2").arg(Seconds(FOptions.ScriptTimeoutSeconds)).arg(FEngine->ActLine + 1));
    });
    FDrainTimer.setInterval(10);
    connect(&FDrainTimer, &QTimer::timeout, this, [this] {
        // The normal operation command may wait behind a send delay: it goes out first.
        if (FTransport.CommandHeld() && ++FDrainTicks < 500) return;
        FDrainTimer.stop();
        FLink.Confirm(5000, [this](bool) { Complete(); });
    });
    connect(&link, &TCliLink::ConnectionLost, this, [this] { Finish(false, QStringLiteral("the connection to the module was lost")); });
}

TCliScript::~TCliScript() = default;

void TCliScript::Print(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The name is the text before '=', and the term after it is evaluated by VarGet. One leading '-'
// negates the result. Negating -2147483648 would overflow, so it is reported as an error. Any
// TScriptError is printed together with its pair.
bool TCliScript::Evaluate(const QString& pair, QString* name, int32_t* value) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    *name = pair.left(eq);
    QString term = pair.mid(eq + 1);
    const bool negative = term.startsWith(QLatin1Char('-'));
    if (negative) term.remove(0, 1);
    try {
        const int32_t v = FEngine->VarGet(term);
        if (negative && v == std::numeric_limits<int32_t>::min()) throw TScriptError{QStringLiteral("arithmetic overflow")};
        *value = negative ? -v : v;
    } catch (const TScriptError& e) {
        ErrorLine(QStringLiteral("%1: %2").arg(pair, e.Text));
        return false;
    }
    return true;
}

// Every --set and --expect term is tried here so that a bad one stops the run before the link
// starts. The values are not kept: Start and Finish evaluate them again.
bool TCliScript::Prepare(QString* error) {
    if (!FEngine->LoadSequence(FOptions.File, error)) return false;
    QString name;
    int32_t v = 0;
    for (const QString& p : FOptions.Sets + FOptions.Expects)
        if (!Evaluate(p, &name, &v)) {
            *error = QStringLiteral("%1 cannot be used").arg(p);
            return false;
        }
    return true;
}

void TCliScript::Run(std::function<void(int)> done) {
    FDone = std::move(done);
    // When the module is not reached, its code is passed on and FFinished is set, so later
    // messages and Stop do nothing.
    FLink.WaitForModule([this](int code, const QString& why) {
        if (code != ceSuccess) {
            ErrorLine(why);
            FFinished = true;
            if (auto d = std::exchange(FDone, {})) d(code);
            return;
        }
        Start();
    });
}

void TCliScript::Start() {
    FEngine->SetActive(true);
    FEngine->Run();
    // The variables of the command line are entered after the reset, before the first line runs.
    for (const QString& p : FOptions.Sets) {
        QString name;
        int32_t v = 0;
        if (Evaluate(p, &name, &v)) FEngine->VarSet(name, v, vtVariable, vuDec);
    }
    // The limit is capped at 2e9 ms so that the conversion to int stays in range. A limit of 0
    // starts no timer.
    if (FOptions.ScriptTimeoutSeconds > 0) FLimitTimer.start(int(qMin(FOptions.ScriptTimeoutSeconds * 1000, 2.0e9)));
}

void TCliScript::Stop() {
    // Does nothing before Run has set the callback, or once the script has finished.
    if (!FDone) return;
    if (FFinished) return;
    Finish(false, QStringLiteral("Stopped at line %1").arg(FEngine->ActLine + 1));
}

// Only the first call counts. An ended script can still fail on --expect: with "x=5" while x holds
// 4, it reports "x is 4, expected 5". The first mismatch becomes the error if none was set.
void TCliScript::Finish(bool ok, const QString& error) {
    if (FFinished) return;
    FFinished = true;
    FAnswerTimer.stop();
    FLimitTimer.stop();
    FOk = ok;
    FError = error;
    if (!error.isEmpty()) ErrorLine(error);
    if (ok) {
        for (const QString& p : FOptions.Expects) {
            QString name;
            int32_t want = 0;
            if (!Evaluate(p, &name, &want)) {
                FOk = false;
                continue;
            }
            const TSeqVariable* v = FEngine->FindVariable(name);
            if (!v || v->Value != want) {
                const QString why = v ? QStringLiteral("%1 is %2, expected %3").arg(name).arg(v->Value).arg(want)
                                      : QStringLiteral("%1 does not exist, expected %2").arg(name).arg(want);
                ErrorLine(why);
                if (FError.isEmpty()) FError = why;
                FOk = false;
            }
        }
    }
    // As when the window is hidden: timers removed, stepping paused, normal operation.
    FEngine->SetActive(false);
    FDrainTicks = 0;
    FDrainTimer.start();
}

// The JSON object is printed only with --json. The exit code is 0 when the script ended and every
// expectation held, otherwise 1.
void TCliScript::Complete() {
    if (FOptions.Json) {
        QJsonObject vars;
        for (const TSeqVariable& v : FEngine->Variables())
            vars.insert(v.Name, QJsonObject{{QStringLiteral("value"), v.Value}, {QStringLiteral("text"), v.Text}});
        QJsonObject o{{QStringLiteral("result"), FOk ? QStringLiteral("ended") : QStringLiteral("failed")},
                      {QStringLiteral("error"), FError},
                      {QStringLiteral("variables"), vars}};
        Print(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    if (auto d = std::exchange(FDone, {})) d(FOk ? ceSuccess : ceJobFailed);
}
