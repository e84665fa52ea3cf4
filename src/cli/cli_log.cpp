/*
 * Records one module traffic log through one of two engines, the bus traffic log or the CAN driver
 * log, into hidden files next to the target, and renames them into place at the end. Prepare
 * builds the engine, opens its files and hooks the hub's entry notifications to CheckCount; Run
 * waits for the link, then switches logging on and arms the timers. Any end (count, duration, lost
 * link, a caller's End) goes through End, which freezes the count, stops the engines and waits for
 * the module's confirmation before Close moves the files and Report prints the result and hands
 * the exit code to the done callback. FEnd, once set, blocks a second end from starting the
 * closing steps again.
 */
#include "cli_log.h"

#include "can_traffic_log.h"
#include "datagram_types.h"
#include "traffic_log.h"
#include "traffic_show.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
// Longest wait for the module to confirm that it received the switch-off.
constexpr int cConfirmMs = 1500;

// The text written as "end" in the JSON report; leNone and any value outside the list give an
// empty string.
const char* EndName(TLogEnd end) {
    switch (end) {
    case leCount: return "count";
    case leDuration: return "duration";
    case leSignal: return "signal";
    case leConnectionLost: return "connection lost";
    case leNotFound: return "not found";
    default: return "";
    }
}
} // namespace

// The duration timer fires once; the progress line is redrawn every second. The link's
// ConnectionLost signal is only emitted after the module has answered, so a link that never came
// up ends through Run's not-found branch instead.
TCliLog::TCliLog(const TCliOptions& options, TCliLink& link, TKVXTexts* texts, QObject* parent)
    : QObject(parent), FOptions(options), FLink(link), FTexts(texts) {
    FDurationTimer.setSingleShot(true);
    connect(&FDurationTimer, &QTimer::timeout, this, [this] { End(leDuration); });
    FProgressTimer.setInterval(1000);
    connect(&FProgressTimer, &QTimer::timeout, this, &TCliLog::Progress);
    connect(&FLink, &TCliLink::ConnectionLost, this, [this] { End(leConnectionLost); });
}

// The engines are released before any hidden files are removed. Files are removed only when the
// log never ended or the module was not found; after any other end Close has already tried to move
// them.
TCliLog::~TCliLog() {
    FBus.reset();
    FDriver.reset();
    if (FEnd == leNone || FEnd == leNotFound) RemoveTemporaryFiles();
}

QString TCliLog::EdgesName() const { return FOptions.LogKind == lkBus ? EdgesFileNameOf(FOptions.Out) : QString(); }

// After the end this is the frozen count, possibly cut down to --count by Close; before that it is
// the live count of whichever engine Prepare created.
qint64 TCliLog::Entries() const {
    if (FEnd != leNone) return FFinalCount;
    if (FBus) return FBus->TrafficFile().Count;
    if (FDriver) return FDriver->TrafficFile.Count;
    return 0;
}

bool TCliLog::Prepare(QString* error) {
    const QFileInfo out(FOptions.Out);
    if (out.isDir()) {
        *error = QStringLiteral("%1 is a folder").arg(FOptions.Out);
        return false;
    }
    // The bus log writes a second file whose name is derived from --out; if the two names were the
    // same, the edges file would be renamed over the traffic file at the end.
    if (FOptions.LogKind == lkBus && QFileInfo(EdgesName()).absoluteFilePath() == out.absoluteFilePath()) {
        *error = QStringLiteral("--out %1 would be its own edges file; choose another extension").arg(FOptions.Out);
        return false;
    }
    if (!out.absoluteDir().exists()) {
        *error = QStringLiteral("the folder of %1 does not exist").arg(FOptions.Out);
        return false;
    }
    // Hidden files in the target's folder, so that the final move is a rename on one file system.
    FTempBase = out.absoluteDir().filePath(QStringLiteral(".%1.kvx%2").arg(out.fileName()).arg(::getpid()));
    TCOM& hub = FLink.Hub();
    if (FOptions.LogKind == lkBus) {
        FBus = std::make_unique<TKVXTrafficLog>(FTempBase, FTexts);
        if (!FBus->TrafficFile().IsOpen() || !FBus->EdgesFile().IsOpen()) {
            *error = QStringLiteral("cannot write in the folder of %1").arg(FOptions.Out);
            return false;
        }
        // Waveform logging follows --waveforms; the engine is registered with the hub before the
        // hub starts, as Start requires.
        FBus->SetOption(loLogTraffic, true);
        FBus->SetOption(loLogWaveForm, FOptions.Waveforms);
        FBus->RegisterWithHub(hub);
        // Registered after the engine's receivers: the entry of a datagram is written when they run.
        for (int type : {DTMPTrafficLog, DTMPWaveFromLog, DTMPTrafficSendLog, DTMPTrafficRecvLog,
                         DTMPTrafficAbstractStartLog, DTMPTrafficAbstractStopLog, DTMPTrafficEventLog})
            hub.RegisterReceiver(type, [this](const TDebugDatagram&) { CheckCount(); });
    } else {
        FDriver = std::make_unique<TCanTrafficLog>();
        FDriver->SetTempFileBase(FTempBase);
        FDriver->AttachHub(&hub);
        FDriver->LogTraffic = true;
        // Both the new file and the start of logging must succeed; the engine's LastError gives
        // the reason shown.
        if (!FDriver->NewLogFile() || !FDriver->StartLogging()) {
            *error = QStringLiteral("cannot write in the folder of %1: %2").arg(FOptions.Out, FDriver->LastError());
            return false;
        }
        connect(FDriver.get(), &TCanTrafficLog::EntryLogged, this, &TCliLog::CheckCount);
    }
    return true;
}

void TCliLog::Run(std::function<void(int)> done) {
    FDone = std::move(done);
    // The progress line rewrites itself with a carriage return, so it is only drawn when a
    // duration is set and stderr is a terminal.
    FProgress = FOptions.DurationSeconds > 0 && ::isatty(STDERR_FILENO);
    FLink.WaitForModule([this](int code, const QString& why) {
        // A signal may have ended the log before the module answered; the late answer is then
        // ignored.
        if (FEnd != leNone) return;
        if (code != ceSuccess) {
            // Marked as not found so that the destructor removes the hidden files, since nothing
            // will be moved.
            FEnd = leNotFound;
            Report(code, why);
            return;
        }
        FLogging = true;
        FRunning.start();
        // The requests the window sends when it is shown: the module's log on.
        if (FBus) {
            FBus->SendTrafficRequest();
            FBus->SendWaveformRequest();
        }
        if (FDriver) FDriver->SendTrafficRequest();
        // Truncating to whole milliseconds could give 0, so the wait is at least 1 ms.
        if (FOptions.DurationSeconds > 0) FDurationTimer.start(qMax(1, int(FOptions.DurationSeconds * 1000)));
        if (FProgress) FProgressTimer.start();
        // Entries can reach the engines before the module's answer arrives, while CheckCount still
        // ignores them; checking here ends a count that is already met.
        CheckCount();
    });
}

void TCliLog::CheckCount() {
    if (!FLogging || FOptions.Count <= 0 || FEnd != leNone) return;
    // With waveforms the entry after the last one is awaited: the last entry's edges come before it.
    const qint64 need = FOptions.Count + (FBus && FOptions.Waveforms ? 1 : 0);
    if (Entries() >= need) End(leCount);
}

void TCliLog::Progress() {
    QTextStream(stderr) << "\rkvx log: " << qint64(FRunning.elapsed() / 1000) << " of "
                        << qint64(FOptions.DurationSeconds) << " s, " << Entries() << " entries" << Qt::flush;
}

void TCliLog::End(TLogEnd reason) {
    if (FEnd != leNone) return; // a second signal does not cut the closing write
    FEnd = reason;
    FDurationTimer.stop();
    FProgressTimer.stop();
    if (FProgress) QTextStream(stderr) << "\n" << Qt::flush;
    // Taken before the engines stop, so entries arriving during the closing steps do not change
    // the reported number.
    FFinalCount = FBus ? FBus->TrafficFile().Count : (FDriver ? FDriver->TrafficFile.Count : 0);
    // The engines close their files and switch the module's log off.
    if (FBus) FBus->StopLogging();
    if (FDriver) FDriver->StopLogging();
    // No answer to a confirmation request can come over a lost link, so the files are moved at
    // once.
    if (reason == leConnectionLost) {
        Close();
        return;
    }
    // The result of the confirmation is not used: Close runs after the answer or after cConfirmMs,
    // whichever comes first.
    FLink.Confirm(cConfirmMs, [this](bool) { Close(); });
}

void TCliLog::Close() {
    // Example: --count 10 with the extra awaited entry gives 11, reported as 10.
    if (FOptions.Count > 0 && FFinalCount > FOptions.Count) FFinalCount = FOptions.Count;
    QString error;
    if (!MoveFiles(&error)) {
        Report(ceJobFailed, error);
        return;
    }
    if (FEnd == leConnectionLost) {
        Report(ceJobFailed, QStringLiteral("the link was lost; %1 entries were saved").arg(FFinalCount));
        return;
    }
    Report(ceSuccess, QString());
}

bool TCliLog::MoveFiles(QString* error) {
    const QString trafficTemp = FBus ? FBus->TrafficFileName() : FDriver->TempLogFileName();
    if (FBus) {
        // Entries past the count (the one awaited for the last waveform) are cut off.
        const qint64 size = TrafficFileHeader + FFinalCount * cKVXLogDataSize;
        if (QFileInfo(trafficTemp).size() > size) QFile::resize(trafficTemp, size);
    }
    auto move = [error](const QString& from, const QString& to) {
        // POSIX rename replaces an existing target in one step; both files are in the same folder,
        // so no copy is involved.
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
        *error = QStringLiteral("cannot write %1: %2").arg(to, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    // The edges file is moved first; if that fails the traffic file stays hidden and the error is
    // reported.
    if (FBus && !move(FBus->EdgesFileName(), EdgesName())) return false;
    return move(trafficTemp, FOptions.Out);
}

void TCliLog::RemoveTemporaryFiles() {
    if (FTempBase.isEmpty()) return;
    // The three extensions cover the files of both engines, so the same removal serves either log
    // kind.
    for (const char* ext : {".trf", ".tre", ".trc"}) QFile::remove(FTempBase + QLatin1String(ext));
}

void TCliLog::Report(int code, const QString& error) {
    if (!error.isEmpty()) QTextStream(stderr) << "kvx log: " << error << Qt::endl;
    // A lost link still prints the saved file and its count, though the exit code passed on is a
    // failure.
    if (code == ceSuccess || FEnd == leConnectionLost) {
        if (FOptions.Json) {
            QJsonObject o;
            o.insert(QStringLiteral("file"), FOptions.Out);
            if (FBus) o.insert(QStringLiteral("edges"), EdgesName());
            o.insert(QStringLiteral("entries"), FFinalCount);
            o.insert(QStringLiteral("end"), QString::fromLatin1(EndName(FEnd)));
            QTextStream(stdout) << QJsonDocument(o).toJson(QJsonDocument::Compact) << Qt::endl;
        } else {
            QTextStream(stdout) << FOptions.Out << ": " << FFinalCount << " entries" << Qt::endl;
        }
    }
    if (FDone) FDone(code);
}
