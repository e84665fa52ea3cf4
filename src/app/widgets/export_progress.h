#pragma once
// The face of a running document export: a non-modal progress dialog ("Exporting RTF ...", "Cancel")
// that follows the job, cancels it on request, closes at its end, and hands a failure (not a cancel)
// to the caller. The job is deleted once it has ended.

#include <QString>
#include <functional>

class QProgressDialog;
class QWidget;
class TDocExportJob;

QProgressDialog* ShowExportProgress(TDocExportJob* job, const QString& title, QWidget* parent,
                                    std::function<void(const QString& error)> onFailed);
