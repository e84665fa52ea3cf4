#pragma once
// The run control both traffic log searches share: a search runs in time slices on the event loop,
// so that the window stays responsive, can be stopped at any time, refuses criteria that cannot match
// and ends as not found when its file has gone. A search supplies the criteria check and the step
// over one block of entries.

#include "search_time.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The result of a search; TEntry is the entry number type of the searched file.
template <typename TEntry>
struct TSearchResultOf {
    TSearchOutcome Outcome = soNotFound;
    TEntry Entry = -1;
    qint64 Examined = 0;
    QString Message; // empty when there is nothing to tell
    QString Title;
};

class TSearchRun : public QObject {
    Q_OBJECT
public:
    static constexpr const char* cNotFoundMessage = "Search criteria not found.";
    static constexpr const char* cMessageTitle = "Information";

    // Ends a running search without a message.
    void Stop() { FStop = true; }
    bool IsRunning() const { return FRunning; }
    // Time spent in one slice before other events may run.
    int SliceMs = 30;

    // A result without an entry: the message (if any) comes with the information title.
    template <typename TEntry>
    static TSearchResultOf<TEntry> Ended(TSearchOutcome outcome, qint64 examined, const QString& message) {
        TSearchResultOf<TEntry> r;
        r.Outcome = outcome;
        r.Examined = examined;
        r.Message = message;
        if (!message.isEmpty()) r.Title = QString::fromLatin1(cMessageTitle);
        return r;
    }
    template <typename TEntry>
    static TSearchResultOf<TEntry> NotFound(qint64 examined) {
        return Ended<TEntry>(soNotFound, examined, QString::fromLatin1(cNotFoundMessage));
    }

protected:
    explicit TSearchRun(QObject* parent = nullptr) : QObject(parent) {}

    // Starts the slices from the first; false when a search is running already.
    bool BeginRun(TSearchDirection direction);
    // Marks the search as ended; the search then reports its result.
    void EndRun();

    // The message of criteria that cannot match anything, or an empty text.
    virtual QString CriteriaProblem() const = 0;
    // False when the searched file has gone: the search ends as not found.
    virtual bool SourceAlive() const = 0;
    // Examines one block of entries; true when the search has ended and its result was reported.
    virtual bool SearchBlock() = 0;
    // Reports an end without an entry (stopped, no item chosen, file gone).
    virtual void ReportEnd(TSearchOutcome outcome, const QString& message) = 0;

    TSearchDirection FDirection = sdForwards;
    qint64 FExamined = 0;
    QByteArray FBuffer;

private:
    void RunSlice();

    bool FStop = false;
    bool FRunning = false;
};
