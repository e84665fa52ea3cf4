#pragma once
// The display throttle of a log and its "logging active" flag. A quiet log redraws its list at every
// entry; more than LinesPerSecond entries within one display period switch it to one redraw per
// period until a quieter period. "Logging active" means entries arrived during the last
// cActiveTicks periods (2.5 s), whether the log's window is shown or not: the status bar reads it.

#include "log_modes.h"

#include <QObject>
#include <QTimer>

class TLogDisplayThrottle : public QObject {
    Q_OBJECT
public:
    static constexpr int cInterval = 500;  // ms, one display period
    static constexpr int cActiveTicks = 5; // periods the flag stays after the last entry

    explicit TLogDisplayThrottle(QObject* parent = nullptr);

    TLogDisplayControl Control;
    // Counts an entry; true when the list is to be redrawn at once (dmAtOnce). Runs for every entry:
    // the usual case (flag up, timer running) is decided here.
    bool EntryLogged() {
        if (!FLoggingActiv || !FTimer.isActive()) return FirstEntryLogged();
        ++Control.LinesCount;
        if (Control.LinesCount > Control.LinesPerSecond) Control.Mode = dmTimed;
        FActiveTicksLeft = cActiveTicks;
        return Control.Mode == dmAtOnce;
    }
    // One display period (the timer calls it): emits RedrawRequested in dmTimed mode when entries
    // arrived, chooses the mode of the next period and updates the flag. A stopped log's timer ends
    // here once the flag is down.
    void Tick();
    bool LoggingActiv() const { return FLoggingActiv; }
    // The timer runs while the log runs; stopped, it runs on until the flag is down.
    void Start();
    void Stop();
    bool Running() const { return FRunning; }
    QTimer& Timer() { return FTimer; }

signals:
    // At the start of every period (a log writes its gathered entries here).
    void Ticking();
    void RedrawRequested();
    void LoggingActiveChanged(bool active);

private:
    bool FirstEntryLogged();
    QTimer FTimer;
    bool FRunning = false;
    bool FLoggingActiv = false;
    int FActiveTicksLeft = 0;
};
