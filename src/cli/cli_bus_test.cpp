/*
 * Drives one bus test read or write from the command line around a TBusTestEngine on the link's
 * hub. For a write, Prepare loads and checks the programme file before anything starts. Run starts
 * the engine, waits for the module and then reads or writes. The engine's last status text is kept
 * and becomes the message when the chain finishes. Report prints text or JSON once and hands the
 * exit code to done, so a lost link, an interrupt and the chain's end cannot report twice.
 */
#include "cli_bus_test.h"

#include "cli_output.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

TCliBusTest::TCliBusTest(const TCliOptions& options, TCliLink& link, QObject* parent)
    : QObject(parent), FOptions(options), FLink(link), FEngine(link.Hub()) {
    connect(&FEngine, &TBusTestEngine::Status, this, [this](const QString& text) { FStatus = text; });
    connect(&FEngine, &TBusTestEngine::ChainFinished, this, [this](bool, bool ok) {
        // Finished is deferred to the event loop, so it runs after the engine has returned from
        // emitting its signal.
        QTimer::singleShot(0, this, [this, ok] { Finished(ok); });
    });
    connect(&FLink, &TCliLink::ConnectionLost, this, [this] { Report(false, QStringLiteral("The link to the module was lost")); });
}

bool TCliBusTest::Prepare(QString* error) {
    // A read needs no file.
    if (FOptions.BusTest != btWrite) return true;
    if (!FEngine.LoadFromFile(FOptions.File, error)) return false;
    return FEngine.Programme().CheckComplete(error);
}

void TCliBusTest::Run(std::function<void(int)> done) {
    FDone = std::move(done);
    FEngine.Start();
    // The engine is started before the module is waited for; a failed wait reports here directly
    // and sets FReported, so nothing later reports again.
    FLink.WaitForModule([this](int code, const QString& why) {
        if (code != ceSuccess) {
            QTextStream(stderr) << "kvx bustest: " << why << Qt::endl;
            if (FOptions.Json) QTextStream(stdout) << Json(false, why) << Qt::endl;
            FReported = true;
            FDone(code);
            return;
        }
        Start();
    });
}

void TCliBusTest::Start() {
    FRunning = true;
    if (FOptions.BusTest == btRead) {
        FEngine.Read();
        return;
    }
    QString error;
    if (!FEngine.Write(&error)) Report(false, error);
}

void TCliBusTest::Cancel() { Report(false, QStringLiteral("Interrupted")); }

void TCliBusTest::Finished(bool ok) {
    // Ignored before Start and once Report has ended the run.
    if (!FRunning) return;
    if (!ok) {
        Report(false, FStatus);
        return;
    }
    // A read with an output file saves the programme; a failed save turns success into failure.
    if (FOptions.BusTest == btRead && !FOptions.Out.isEmpty()) {
        QString error;
        if (!FEngine.SaveToFile(FOptions.Out, &error)) {
            Report(false, error);
            return;
        }
        Report(true, FStatus + QStringLiteral("; ") + QFileInfo(FOptions.Out).fileName() + QStringLiteral(" saved"));
        return;
    }
    Report(true, FStatus);
}

void TCliBusTest::Report(bool ok, const QString& reason) {
    if (FReported) return;
    FReported = true;
    FRunning = false;
    // With JSON selected, the JSON line is the output; otherwise it is the tree text, which is
    // empty on failure, and the reason is passed on separately.
    WriteCommandResult("bustest", ok, FOptions.Json ? QString::fromUtf8(Json(ok, reason)) + QLatin1Char('\n') : Text(ok, reason), reason);
    FDone(ok ? ceSuccess : ceJobFailed);
}

QString TCliBusTest::Text(bool ok, const QString& reason) const {
    QString out;
    QTextStream t(&out);
    if (ok) {
        for (const TBusTestNode& n : FEngine.Programme().Nodes()) {
            // Each top node goes on one line, marked when it is the loop restart, with its
            // children indented by two spaces.
            t << n.Text << (n.LoopMark == stLoop ? "  (loop restart)" : "") << '\n';
            for (const TBusTestNode& c : n.Children) t << "  " << c.Text << '\n';
        }
        t << reason << '\n';
    }
    return out;
}

QByteArray TCliBusTest::Json(bool ok, const QString& reason) const {
    const TBusTestProgramme& p = FEngine.Programme();
    QJsonObject j;
    j.insert(QStringLiteral("link"), FLink.StatusText());
    j.insert(QStringLiteral("ok"), ok);
    j.insert(QStringLiteral("message"), reason);
    if (FOptions.BusTest == btWrite) j.insert(QStringLiteral("file"), FOptions.File);
    if (!FOptions.Out.isEmpty()) j.insert(QStringLiteral("saved"), FOptions.Out);
    if (ok) {
        QJsonObject common;
        int v = 0;
        // Only the shared values that the programme's top level holds are written.
        for (const QString* name : {&TBusTestProgramme::cShortCircuit, &TBusTestProgramme::cRefreshPause, &TBusTestProgramme::cRefreshTime})
            if (p.TopValue(*name, &v)) common.insert(*name, v);
        j.insert(QStringLiteral("common"), common);
        j.insert(QStringLiteral("loopRestart"), p.LoopCycle());
        QJsonArray cycles;
        // Cycles are numbered from 1; CycleIndex finds each cycle's top node, whose children give
        // the named values, skipping any that cannot be read.
        for (int k = 1; k <= p.CycleEntries(); ++k) {
            const int top = p.CycleIndex(k);
            QJsonObject c;
            c.insert(QStringLiteral("cycle"), k);
            for (const TBusTestNode& f : p.Nodes()[top].Children) {
                int value = 0;
                if (TBusTestProgramme::ReadValue(f.Text, f.Range, &value)) c.insert(TBusTestProgramme::NameOf(f.Text), value);
            }
            cycles.append(c);
        }
        j.insert(QStringLiteral("cycles"), cycles);
    }
    return QJsonDocument(j).toJson(QJsonDocument::Compact);
}
