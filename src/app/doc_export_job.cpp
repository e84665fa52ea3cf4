/*
 * Exports a row range into a TDocOutput in slices. Begin resets the state and opens either a
 * streamed file or an in-memory document for the clipboard sink. Each Step writes at most
 * cRowsPerStep rows through the TParts callbacks. Start drives Step from a repeating zero-interval
 * timer, one slice per event loop pass, while RunToEnd calls Step in a loop. Cancel only sets a
 * flag that the next Step acts on, and every ending goes through Finish, which clears FRunning,
 * stops the timer and emits Finished.
 */
#include "doc_export_job.h"

TDocExportJob::TDocExportJob(qint64 first, qint64 last, TParts parts, QObject* parent)
    : QObject(parent), FFirst(first), FLast(qMax(first - 1, last)), FNext(first), FParts(std::move(parts)) {
    FTimer.setSingleShot(false);
    FTimer.setInterval(0);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (!Step()) FTimer.stop();
    });
}

bool TDocExportJob::Begin(const QString& fileName, TDocOuputMode mode, TDocClipboardSink sink) {
    FNext = FFirst;
    FCancelled = false;
    FLastError.clear();
    if (fileName.isEmpty()) {
        FDoc.SetClipboardSink(std::move(sink));
        FDoc.StartDoc(QString(), mode);
    } else if (!FDoc.StartDocStream(fileName, mode)) {
        FLastError = FDoc.LastError();
        return false;
    }
    if (FParts.Begin) FParts.Begin(FDoc);
    FRunning = true;
    return true;
}

bool TDocExportJob::Start(const QString& fileName, TDocOuputMode mode, TDocClipboardSink sink) {
    if (FRunning || !Begin(fileName, mode, std::move(sink))) return false;
    FTimer.start();
    return true;
}

bool TDocExportJob::RunToEnd(const QString& fileName, TDocOuputMode mode, TDocClipboardSink sink) {
    if (FRunning || !Begin(fileName, mode, std::move(sink))) return false;
    while (Step()) {
    }
    return FLastError.isEmpty() && !FCancelled;
}

bool TDocExportJob::Step() {
    if (!FRunning) return false;
    if (FCancelled) {
        FDoc.CancelDoc();
        FLastError = QStringLiteral("The export was cancelled.");
        Finish(false);
        return false;
    }
    if (FNext <= FLast) {
        const qint64 n = FParts.Rows ? FParts.Rows(FDoc, FNext, qMin(cRowsPerStep, FLast - FNext + 1)) : 0;
        if (n <= 0) {
            FDoc.CancelDoc();
            FLastError = QStringLiteral("The log could not be read.");
            Finish(false);
            return false;
        }
        FNext += n;
        emit Progress(RowsDone(), RowCount());
        return true;
    }
    if (FParts.End) FParts.End(FDoc);
    const bool ok = FDoc.EndDoc();
    if (!ok) FLastError = FDoc.LastError();
    Finish(ok);
    return false;
}

void TDocExportJob::Cancel() {
    if (FRunning) FCancelled = true;
}

void TDocExportJob::Finish(bool ok) {
    FRunning = false;
    FTimer.stop();
    emit Finished(ok);
}
