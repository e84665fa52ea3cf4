/*
 * Runs one autodetection from the command line. Run waits for the module through the link, and
 * Start then builds the packet service, mailbox and engine on the link's hub and starts the run. A
 * timer polls the engine until it has stopped, after which the result is printed as an indented
 * tree or as JSON and the done callback gets the exit code. Cancel stops the engine and reports
 * failure, and Finish hands the code over at most once, whichever path gets there first.
 */
#include "cli_autodetect.h"

#include "analog_mailbox.h"
#include "autodetect_engine.h"
#include "driver_packets.h"
#include "kvx_texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

namespace {
// How often the end of the run is looked for (a run ends through its own timers and answers).
constexpr int cEndCheckMs = 50;

const char* ErrorName(int e) {
    // Indexed by error bit number: bit e of AutodetectionErrors is named by entry e.
    static const char* names[cAutodetectionErrorCount] = {
        "ShortCircuit", "UnidentifiedElements", "NoSuitablePanels", "AUXShortCircuit", "GroundFault", "CreepingShort",
        "TooManyNeoClassicElem", "TooManyClassicElem", "MaxCurrent", "AddressRangeFault", "DuplicateAddress"};
    return e >= 0 && e < cAutodetectionErrorCount ? names[e] : "";
}

QString StubName(TStubs s) {
    switch (s) {
    case Stub1: return QStringLiteral("1");
    case Stub2: return QStringLiteral("2");
    case AllStubs: return QStringLiteral("loop");
    default: return QString();
    }
}
} // namespace

TCliAutodetect::TCliAutodetect(const TCliOptions& options, TCliLink& link, const TKVXTexts* texts, QObject* parent)
    : QObject(parent), FOptions(options), FLink(link), FTexts(texts) {
    FEndCheck.setInterval(cEndCheckMs);
    connect(&FEndCheck, &QTimer::timeout, this, &TCliAutodetect::CheckEnd);
}

TCliAutodetect::~TCliAutodetect() {
    // The module must not stay in single step with nothing driving the bus.
    if (FEngine) FEngine->SetActive(false);
}

void TCliAutodetect::Run(std::function<void(int)> done) {
    FDone = std::move(done);
    // Start runs only if the module answered; otherwise the reason goes to stderr and done gets
    // the link's code.
    FLink.WaitForModule([this](int code, const QString& why) {
        if (code != ceSuccess) {
            QTextStream(stderr) << "kvx autodetect: " << why << Qt::endl;
            Finish(code);
            return;
        }
        Start();
    });
}

void TCliAutodetect::Start() {
    // A Cancel that came while waiting for the module keeps the run from starting.
    if (FCancelled) return;
    TCOM& hub = FLink.Hub();
    FPackets = std::make_unique<TDriverPacketService>(hub);
    FMailbox = std::make_unique<TAnalogMailbox>(hub);
    // The engine gets raw pointers to the packet service and mailbox; those members are declared
    // before FEngine, so the engine is destroyed first.
    FEngine = std::make_unique<TAutodetectEngine>(hub, FTexts, FPackets.get(), FMailbox.get(), nullptr);
    if (FOptions.Simulate) FEngine->SetTimeScale(FOptions.TimeScale);
    TModuleStateKeeper* state = &FLink.State();
    // "12 V AUX" as the module reports it (the hub's relay report keeps the keeper in step).
    FEngine->Aux12VChecked = [state] { return state->Aux12VChecked(); };
    FEngine->SetActive(true);
    FEngine->Start();
    // Polling starts only once the engine exists, so CheckEnd never sees it missing after this
    // point.
    FEndCheck.start();
}

// The run has ended when the engine stopped and no automatic re-initialisation is pending.
void TCliAutodetect::CheckEnd() {
    // A pending automatic start means the follow-up re-initialisation has not run yet, so the run
    // is not over.
    if (!FEngine || !FEngine->bStopped || FEngine->AutomaticStartPending()) return;
    FEndCheck.stop();
    if (FOptions.Json) QTextStream(stdout) << QJsonDocument(Json()).toJson(QJsonDocument::Indented);
    else QTextStream(stdout) << TreeText();
    // Any error bit makes the job fail even though the result was printed.
    Finish(FEngine->AutodetectionErrors ? ceJobFailed : ceSuccess);
}

void TCliAutodetect::Cancel() {
    FCancelled = true;
    FEndCheck.stop();
    // StopIt is called only while running, but SetActive(false) also runs for an engine that has
    // already stopped.
    if (FEngine && FEngine->Running()) FEngine->StopIt(true);
    if (FEngine) FEngine->SetActive(false);
    Finish(ceJobFailed);
}

void TCliAutodetect::Finish(int code) {
    // std::exchange empties FDone before the call, so a later Finish from Cancel, CheckEnd or the
    // wait finds nothing and does nothing.
    if (auto done = std::exchange(FDone, {})) done(code);
}

QString TCliAutodetect::TreeText() const {
    QString out;
    if (!FEngine) return out;
    QTextStream s(&out);
    const QList<TAutodetectNode>& nodes = FEngine->Nodes();
    for (const TAutodetectNode& n : nodes) {
        int depth = 0;
        // Depth is the number of parent steps to a root, so a child of a root is indented by 2;
        // the walk stops at an out-of-range parent and after nodes.size() steps, so a parent loop
        // cannot hang it.
        for (int p = n.Parent; p >= 0 && p < nodes.size() && depth < nodes.size(); p = nodes[p].Parent) ++depth;
        s << QString(2 * depth, u' ') << n.Text << '\n';
    }
    return out;
}

QJsonObject TCliAutodetect::Json() const {
    QJsonObject o;
    if (!FEngine) return o;
    QJsonArray elements;
    // Only addresses 1..254 are listed, and only those the engine placed in the tree (Node not
    // negative).
    for (int a = 1; a <= 254; ++a) {
        const TElement& e = FEngine->DetectedElements[size_t(a)];
        if (e.Node < 0) continue;
        QJsonObject j;
        j.insert(QStringLiteral("address"), a);
        j.insert(QStringLiteral("loopAddress"), FEngine->GetLoopAddressStr(a));
        j.insert(QStringLiteral("mode"), TAutodetectEngine::AutoDetectModeStr(e.AddressType));
        j.insert(QStringLiteral("type"), int(e.byNeType));
        j.insert(QStringLiteral("subTypes"), QJsonArray{int(e.bySubType), int(e.bySubType2)});
        // A serial of zero or less is written as null.
        j.insert(QStringLiteral("serial"), e.iSerialNo > 0 ? QJsonValue(int(e.iSerialNo)) : QJsonValue());
        j.insert(QStringLiteral("byPreviousNe"), int(e.byPreviousNe));
        j.insert(QStringLiteral("byChild"), int(e.byChild));
        j.insert(QStringLiteral("stub"), StubName(e.Connectors));
        if (e.ManualAddress > 0) j.insert(QStringLiteral("manualAddress"), int(e.ManualAddress));
        elements.append(j);
    }
    QJsonArray tree;
    for (const TAutodetectNode& n : FEngine->Nodes())
        tree.append(QJsonObject{{QStringLiteral("parent"), n.Parent}, {QStringLiteral("text"), n.Text}});
    QJsonArray errors;
    for (int e = 0; e < cAutodetectionErrorCount; ++e)
        if (FEngine->AutodetectionErrors & (1u << e)) errors.append(QString::fromLatin1(ErrorName(e)));
    o.insert(QStringLiteral("elements"), elements);
    o.insert(QStringLiteral("tree"), tree);
    o.insert(QStringLiteral("errors"), errors);
    o.insert(QStringLiteral("log"), QJsonArray::fromStringList(FEngine->LogLines()));
    return o;
}
