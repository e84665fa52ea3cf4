/*
 * Shows a non-modal progress dialog tied to a TDocExportJob. The job's progress moves the bar, and
 * Cancel cancels the job. Finished closes the dialog, passes a failure that is not a cancel to
 * onFailed, and schedules the job for deletion.
 */
#include "export_progress.h"

#include "doc_export_job.h"

#include <QPointer>
#include <QProgressDialog>

QProgressDialog* ShowExportProgress(TDocExportJob* job, const QString& title, QWidget* parent,
                                    std::function<void(const QString& error)> onFailed) {
    // The rows are written a slice per event-loop turn; the dialog shows how far it got and can stop it.
    auto* progress = new QProgressDialog(QStringLiteral("Exporting RTF ..."), QStringLiteral("Cancel"), 0, 1000, parent);
    progress->setObjectName(QStringLiteral("ExportProgress"));
    progress->setWindowTitle(title);
    progress->setWindowModality(Qt::NonModal);
    // Without these, reaching the maximum would hide or reset the dialog before Finished arrives.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(progress, &QProgressDialog::canceled, job, &TDocExportJob::Cancel);
    QObject::connect(job, &TDocExportJob::Progress, progress, [progress](qint64 done, qint64 total) {
        // Progress is scaled to 0..1000: 250 of 2000 rows gives 125.
        progress->setValue(total > 0 ? int(done * 1000 / total) : 0);
    });
    // The dialog deletes itself on close, so the Finished handler reaches it only through a guard
    // that turns null once the dialog is gone.
    QPointer<QProgressDialog> guard(progress);
    QObject::connect(job, &TDocExportJob::Finished, job, [guard, job, onFailed = std::move(onFailed)](bool ok) {
        if (guard) guard->close();
        if (!ok && !job->Cancelled() && onFailed) onFailed(job->LastError());
        job->deleteLater();
    });
    progress->show();
    return progress;
}
