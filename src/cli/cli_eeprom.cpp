/*
 * Runs the memory access command. Prepare checks a dump file to write, and that a password is
 * available, before the link starts. Run starts the engine and waits for the module; Start then
 * dispatches read, dump or write. The engine's messages are kept in FMessage. When the engine
 * returns to ready while a job runs, Ended is queued on the event loop, so the end message is
 * already in when the result is taken. Report runs once and prints text or JSON. A lost link
 * cancels the engine.
 */
#include "cli_eeprom.h"

#include "cli_output.h"

#include "strtools.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

namespace {
// The value is cut to 16 bits before it is formatted.
QString Hex4(int v) { return hex_w(uint16_t(v)); }
} // namespace

TCliEeprom::TCliEeprom(const TCliOptions& options, TCliLink& link, QObject* parent)
    : QObject(parent), FOptions(options), FLink(link), FEngine(link.Hub()) {
    connect(&FEngine, &TEepromAccess::Message, this, [this](const QString& text) { FMessage = text; });
    // The engine says its end message after it is ready again: the result is taken once both are in.
    connect(&FEngine, &TEepromAccess::StateChanged, this, [this](TEepromState s) {
        // FRunning keeps a ready state before Start, or after the report, from queueing Ended.
        if (s == eeReady && FRunning) QTimer::singleShot(0, this, &TCliEeprom::Ended);
    });
    connect(&FLink, &TCliLink::ConnectionLost, this, [this] {
        // The cancel text becomes the engine's message, which Ended then reports.
        FEngine.Cancel(QStringLiteral("The link to the module was lost"));
    });
}

bool TCliEeprom::Prepare(QString* error) {
    // read and dump have nothing to check before the link.
    if (FOptions.Eeprom != eaWrite) return true;
    QFile f(FOptions.File);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(FOptions.File, f.errorString());
        return false;
    }
    const TEepromDumpParse parse = ParseEepromDump(f.readAll());
    if (!parse.Ok()) {
        *error = QStringLiteral("%1, line %2: %3. Nothing was written.").arg(FOptions.File).arg(parse.ErrorLine).arg(parse.Error);
        return false;
    }
    // The count of parsed lines is only reported in the JSON.
    FLines = int(parse.Lines.size());
    // The password can come from the hub or from the environment variable; writing needs one of
    // them.
    if (!FLink.Hub().HasPassword() && qEnvironmentVariable(cWritePasswordVariable).isEmpty()) {
        *error = QStringLiteral("writing needs the module's write password in the environment variable %1")
                     .arg(QLatin1String(cWritePasswordVariable));
        return false;
    }
    return true;
}

void TCliEeprom::Run(std::function<void(int)> done) {
    FDone = std::move(done);
    FEngine.Start();
    FLink.WaitForModule([this](int code, const QString& why) {
        if (code != ceSuccess) {
            QTextStream(stderr) << "kvx eeprom: " << why << Qt::endl;
            if (FOptions.Json) QTextStream(stdout) << Json(false, why) << Qt::endl;
            FReported = true;
            FDone(code);
            return;
        }
        Start();
    });
}

void TCliEeprom::Start() {
    QString error;
    // Set before dispatch, so that the engine's return to ready ends the job, and so that Cancel
    // goes through the engine.
    FRunning = true;
    switch (FOptions.Eeprom) {
    case eaRead: FEngine.Read(FOptions.Address, FOptions.ByteCount); return;
    case eaDump:
        // A save that cannot start is reported at once; otherwise Ended reports it.
        if (!FEngine.SaveToFile(FOptions.Out, FOptions.Address, FOptions.ByteCount, &error)) Report(false, error);
        return;
    case eaWrite:
        if (!FEngine.WriteFile(FOptions.File, &error)) Report(false, error);
        // A file without data lines ends at once, before this call returns.
        return;
    }
}

void TCliEeprom::Cancel() {
    // While a transfer runs, the engine is cancelled so the job ends through Ended; before Start,
    // or once the engine is ready, the failure is reported directly.
    if (FRunning && FEngine.EepromState() != eeReady)
        FEngine.Cancel(QStringLiteral("Interrupted"));
    else
        Report(false, QStringLiteral("Interrupted"));
}

void TCliEeprom::Ended() {
    if (FEngine.Failed()) {
        Report(false, FMessage.isEmpty() ? QStringLiteral("the transfer ended early") : FMessage);
        return;
    }
    // A write whose transfer finished still fails when any stored line differs from the file; the
    // engine's message is the reason.
    if (FOptions.Eeprom == eaWrite && FEngine.DifferingLines() > 0) {
        Report(false, FMessage);
        return;
    }
    Report(true, FMessage);
}

void TCliEeprom::Report(bool ok, const QString& reason) {
    if (FReported) return;
    FReported = true;
    FRunning = false;
    // The reason is passed on as it is, without being put on one line.
    WriteCommandResult("eeprom", ok, FOptions.Json ? QString::fromUtf8(Json(ok, reason)) + QLatin1Char('\n') : Text(ok, reason), reason);
    FDone(ok ? ceSuccess : ceJobFailed);
}

QString TCliEeprom::Text(bool ok, const QString& reason) const {
    QString out;
    QTextStream t(&out);
    switch (FOptions.Eeprom) {
    case eaRead:
        for (const TEepromRow& r : FEngine.Rows()) t << EepromDumpRow(r.Address, r.Bytes) << '\n';
        break;
    case eaDump:
        // A saved dump prints the engine's message with the row count and start address, for
        // example "(4 rows from 0100)".
        if (ok) t << reason << " (" << FEngine.Rows().size() << " rows from " << Hex4(FOptions.Address) << ")\n";
        break;
    case eaWrite:
        // The rows the module sent back; a line stored differently is marked.
        for (const TEepromRow& r : FEngine.Rows())
            t << EepromDumpRow(r.Address, r.Bytes) << (r.Differs ? "  differs" : "") << '\n';
        if (ok) t << reason << '\n';
        break;
    }
    return out;
}

QByteArray TCliEeprom::Json(bool ok, const QString& reason) const {
    QJsonObject j;
    j.insert(QStringLiteral("link"), FLink.StatusText());
    j.insert(QStringLiteral("ok"), ok);
    if (FOptions.Eeprom == eaWrite) {
        j.insert(QStringLiteral("file"), FOptions.File);
        j.insert(QStringLiteral("lines"), FLines);
        j.insert(QStringLiteral("differingLines"), FEngine.DifferingLines());
    } else {
        j.insert(QStringLiteral("address"), Hex4(FOptions.Address));
        j.insert(QStringLiteral("count"), Hex4(FOptions.ByteCount));
        if (FOptions.Eeprom == eaDump) j.insert(QStringLiteral("file"), FOptions.Out);
    }
    QJsonArray rows;
    for (const TEepromRow& r : FEngine.Rows()) {
        QJsonObject row;
        row.insert(QStringLiteral("address"), Hex4(r.Address));
        row.insert(QStringLiteral("data"), EepromDumpRow(r.Address, r.Bytes).mid(6).trimmed());
        if (FOptions.Eeprom == eaWrite) row.insert(QStringLiteral("differs"), r.Differs);
        rows.append(row);
    }
    j.insert(QStringLiteral("rows"), rows);
    // On failure the reason goes under "error"; on success it goes under "message", and only when
    // it is not empty.
    if (!ok) j.insert(QStringLiteral("error"), reason);
    else if (!reason.isEmpty()) j.insert(QStringLiteral("message"), reason);
    return QJsonDocument(j).toJson(QJsonDocument::Compact);
}
