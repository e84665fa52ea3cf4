/*
 * Runs a search as a chain of slices queued on the event loop. BeginRun resets the state and
 * queues the first slice. Each slice calls SearchBlock until it reports an end or SliceMs has
 * elapsed, then queues the next slice.
 */
#include "search_run.h"

#include <QElapsedTimer>
#include <QTimer>

bool TSearchRun::BeginRun(TSearchDirection direction) {
    if (FRunning) return false;
    FDirection = direction;
    FExamined = 0;
    FStop = false;
    FRunning = true;
    QTimer::singleShot(0, this, &TSearchRun::RunSlice);
    return true;
}

void TSearchRun::EndRun() {
    FRunning = false;
    FBuffer.clear();
}

void TSearchRun::RunSlice() {
    if (!FRunning) return;
    if (FStop) {
        EndRun();
        ReportEnd(soStopped, QString());
        return;
    }
    // Runs only while FExamined is still 0, so the criteria are normally checked once, at the
    // start of a run.
    if (FExamined == 0) {
        const QString problem = CriteriaProblem();
        if (!problem.isEmpty()) {
            EndRun();
            ReportEnd(soNoItemChosen, problem);
            return;
        }
    }
    if (!SourceAlive()) {
        EndRun();
        ReportEnd(soNotFound, QString::fromLatin1(cNotFoundMessage));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    do {
        if (SearchBlock()) return;
    } while (clock.elapsed() < SliceMs);
    // Let pending events run (the stop button among them), then go on.
    QTimer::singleShot(0, this, &TSearchRun::RunSlice);
}
