/*
 * Runs the configuration download for the command line. Prepare reads the file into lines and
 * interprets them, so a text that cannot be interpreted fails before the link starts. Run waits
 * for the module, then Download hands the lines to the transfer engine, whose packets go out
 * through the driver packet service. A single-shot timer bounds the wait between acknowledgements,
 * and each progress step restarts it. Report keeps only the first outcome, whether it comes from
 * the engine's call-back, the timer or a start that sent nothing; it writes the outcome as text or
 * JSON and hands the exit code to the done call-back.
 */
#include "cli_config.h"

#include "cli_output.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {
// The engine's messages use "\r\n" line breaks for boxes; one line for a terminal.
QString OneLine(QString text) {
    // The pairs go first, then lone breaks; simplified() then folds runs of spaces and trims the
    // ends, so "A\r\n\r\nB " becomes "A B".
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}
} // namespace

// FTransfer's send function reaches FPackets through this; FPackets is declared before FTransfer,
// so it is constructed first.
TCliConfig::TCliConfig(const TCliOptions& options, TCliLink& link, QObject* parent)
    : QObject(parent), FOptions(options), FLink(link), FPackets(link.Hub()),
      FTransfer([this](const TCanPacket& p) { return FPackets.SendDebugDatagram(p); }) {
    FTransfer.RegisterReceivers(FLink.Hub());
    FTransfer.SetForceDownload(options.Force);
    // The timer is started only in Download; it is stopped by Report, after which progress no
    // longer restarts it.
    FTimeout.setSingleShot(true);
    // The engine neither repeats nor times out (a repeated packet would enter the module's CRC
    // twice); the command line bounds the wait for each acknowledgement instead.
    connect(&FTimeout, &QTimer::timeout, this, [this] {
        // When the engine has a reason of its own, it is reported instead of the generic time-out
        // text.
        const QString wrong = FTransfer.LastOutcome().Reason;
        FTransfer.TransferProgressEnd();
        Report(false, wrong.isEmpty() ? QStringLiteral("the module did not answer within %1 s").arg(FOptions.TimeoutSeconds)
                                      : wrong);
    });
    // Every packet the module acknowledges restarts the wait.
    connect(&FTransfer, &TKvxConfigTransfer::ProgressChanged, this, [this] {
        // When the timer is not running (before Download, after Report), progress does not start
        // it; start() with no argument reuses the interval set in Download.
        if (FTimeout.isActive()) FTimeout.start();
    });
}

bool TCliConfig::Prepare(QString* error) {
    QFile f(FOptions.File);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(FOptions.File, f.errorString());
        return false;
    }
    // The lines are kept for Download; data only receives the interpretation here and is
    // discarded.
    FLines = ConfigLinesOfBytes(f.readAll());
    // An interpretation error is found before the link is even started: nothing goes out.
    TKvxConfigData data;
    TConfigInterpretation why;
    // A negative result means the text could not be interpreted.
    if (ConfigInterpreter(FLines, data, &why) < 0) {
        *error = OneLine(why.Message);
        return false;
    }
    return true;
}

void TCliConfig::Run(std::function<void(int)> done) {
    FDone = std::move(done);
    FLink.WaitForModule([this](int code, const QString& why) {
        // On a link failure the output is written here and FReported is set, so Report cannot
        // print a second result; done gets the link's own code.
        if (code != ceSuccess) {
            QTextStream(stderr) << "kvx config: " << why << Qt::endl;
            if (FOptions.Json) QTextStream(stdout) << Json(false, why) << Qt::endl;
            FReported = true;
            FDone(code);
            return;
        }
        Download();
    });
}

void TCliConfig::Download() {
    // The timer is started before the start call, so a call-back or a failed start that reaches
    // Report stops it again.
    FTimeout.start(FOptions.TimeoutSeconds * 1000);
    const bool started = FTransfer.ConfigDownloadStart(FLines, [this](bool ok) {
        const TConfigOutcome outcome = FTransfer.LastOutcome();
        FTransfer.TransferProgressEnd();
        Report(ok, outcome.Reason);
    });
    // Skipped when Report already ran during the start call; otherwise the engine's reason, or
    // "nothing was sent", becomes the failure.
    if (!started && !FReported) {
        FTransfer.TransferProgressEnd();
        Report(false, FTransfer.LastOutcome().Reason.isEmpty() ? QStringLiteral("nothing was sent")
                                                                : FTransfer.LastOutcome().Reason);
    }
}

void TCliConfig::Report(bool ok, const QString& reason) {
    // The timer, the engine's call-back and a failed start can each reach this point; only the
    // first is printed.
    if (FReported) return;
    FReported = true;
    FTimeout.stop();
    // The JSON form gets its own trailing newline; the detail always gets the one-line reason.
    WriteCommandResult("config", ok, FOptions.Json ? QString::fromUtf8(Json(ok, reason)) + QLatin1Char('\n') : Text(ok, reason), OneLine(reason));
    FDone(ok ? ceSuccess : ceJobFailed);
}

QString TCliConfig::Text(bool ok, const QString& reason) const {
    const TConfigOutcome& o = FTransfer.LastOutcome();
    QString out;
    QTextStream t(&out);
    t << "File:           " << FOptions.File << '\n';
    // A negative CRC means none is known and prints "-"; 0x3A7 prints as "03A7".
    t << "CRC:            " << (o.Crc >= 0 ? QStringLiteral("%1").arg(o.Crc, 4, 16, QLatin1Char('0')).toUpper() : QStringLiteral("-"))
      << '\n';
    t << "Packets sent:   " << o.PacketsSent << '\n';
    t << "Result:         "
      << (ok ? (o.AlreadyHeld && !FOptions.Force ? QStringLiteral("the module already holds this configuration")
                              : QStringLiteral("the module holds the configuration"))
             : QStringLiteral("failed: ") + OneLine(reason))
      << '\n';
    return out;
}

QByteArray TCliConfig::Json(bool ok, const QString& reason) const {
    const TConfigOutcome& o = FTransfer.LastOutcome();
    QJsonObject j;
    j.insert(QStringLiteral("file"), FOptions.File);
    j.insert(QStringLiteral("link"), FLink.StatusText());
    j.insert(QStringLiteral("ok"), ok);
    // Held already and therefore not sent again (--force sends it all the same).
    j.insert(QStringLiteral("alreadyHeld"), ok && o.AlreadyHeld && !FOptions.Force);
    // The crc key is left out, not nulled, when no CRC is known.
    if (o.Crc >= 0) j.insert(QStringLiteral("crc"), QStringLiteral("%1").arg(o.Crc, 4, 16, QLatin1Char('0')).toUpper());
    j.insert(QStringLiteral("packetsSent"), o.PacketsSent);
    if (!ok) j.insert(QStringLiteral("error"), OneLine(reason));
    return QJsonDocument(j).toJson(QJsonDocument::Compact);
}
