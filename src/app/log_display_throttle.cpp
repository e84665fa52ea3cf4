/*
 * Counts log entries per 500 ms timer period to choose between a redraw at every entry and one
 * redraw per period, and keeps the logging-active flag. EntryLogged handles the usual case inline
 * and falls back to FirstEntryLogged to raise the flag and restart the timer; Tick closes each
 * period.
 */
#include "log_display_throttle.h"

TLogDisplayThrottle::TLogDisplayThrottle(QObject* parent) : QObject(parent) {
    FTimer.setInterval(cInterval);
    connect(&FTimer, &QTimer::timeout, this, &TLogDisplayThrottle::Tick);
}

bool TLogDisplayThrottle::FirstEntryLogged() {
    ++Control.LinesCount;
    if (Control.LinesCount > Control.LinesPerSecond) Control.Mode = dmTimed;
    FActiveTicksLeft = cActiveTicks;
    if (!FLoggingActiv) {
        FLoggingActiv = true;
        emit LoggingActiveChanged(true);
    }
    if (!FTimer.isActive()) FTimer.start(); // also a stopped log lets its flag run out
    return Control.Mode == dmAtOnce;
}

void TLogDisplayThrottle::Tick() {
    emit Ticking();
    const int lines = Control.LinesCount;
    if (lines > 0 && Control.Mode == dmTimed) emit RedrawRequested();
    // The next period starts in the mode this period's count calls for, and the count restarts at
    // zero.
    Control.Mode = lines > Control.LinesPerSecond ? dmTimed : dmAtOnce;
    Control.LinesCount = 0;
    if (lines > 0)
        FActiveTicksLeft = cActiveTicks;
    else if (FActiveTicksLeft > 0)
        --FActiveTicksLeft;
    const bool active = FActiveTicksLeft > 0;
    if (active != FLoggingActiv) {
        FLoggingActiv = active;
        emit LoggingActiveChanged(active);
    }
    if (!FRunning && !FLoggingActiv) FTimer.stop();
}

void TLogDisplayThrottle::Start() {
    FRunning = true;
    if (!FTimer.isActive()) FTimer.start();
}

void TLogDisplayThrottle::Stop() {
    FRunning = false;
    if (!FLoggingActiv) FTimer.stop();
}
