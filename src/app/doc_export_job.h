#pragma once
// An export of many list rows into a document, written a slice at a time from the event loop so that
// the window stays responsive: a file is streamed (TDocOutput::StartDocStream), the clipboard gets
// the document at the end. The job reports its progress, can be cancelled at any time (a cancelled
// file export leaves the file as it was) and reports its end once.

#include "doc_output.h"

#include <QObject>
#include <QTimer>
#include <functional>

class TDocExportJob : public QObject {
    Q_OBJECT
public:
    // What the job writes: the part before the rows, a slice of rows (returns how many it wrote; 0
    // means the rows could not be read), and the part after them.
    struct TParts {
        std::function<void(TDocOutput&)> Begin;
        std::function<qint64(TDocOutput&, qint64 first, qint64 count)> Rows;
        std::function<void(TDocOutput&)> End;
    };
    static constexpr qint64 cRowsPerStep = 2000;

    // Rows first .. last (inclusive) are exported.
    TDocExportJob(qint64 first, qint64 last, TParts parts, QObject* parent = nullptr);

    // Starts the export into fileName, or to the clipboard sink when fileName is empty. False (with
    // LastError) when the file cannot be created; nothing is reported then.
    bool Start(const QString& fileName, TDocOuputMode mode, TDocClipboardSink sink = {});
    void Cancel();
    bool IsRunning() const { return FRunning; }
    bool Cancelled() const { return FCancelled; }
    qint64 RowCount() const { return FLast - FFirst + 1; }
    qint64 RowsDone() const { return FNext - FFirst; }
    QString LastError() const { return FLastError; }
    // Writes the whole export at once (no event loop needed); false with LastError on failure.
    bool RunToEnd(const QString& fileName, TDocOuputMode mode, TDocClipboardSink sink = {});

signals:
    void Progress(qint64 done, qint64 total);
    // The export ended: ok when the document was written; false when it failed or was cancelled.
    void Finished(bool ok);

private:
    bool Begin(const QString& fileName, TDocOuputMode mode, TDocClipboardSink sink);
    // Writes the next slice; false when the export has ended.
    bool Step();
    void Finish(bool ok);

    qint64 FFirst;
    qint64 FLast;
    qint64 FNext;
    TParts FParts;
    TDocOutput FDoc;
    QTimer FTimer;
    bool FRunning = false;
    bool FCancelled = false;
    QString FLastError;
};
