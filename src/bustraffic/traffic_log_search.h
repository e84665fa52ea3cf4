#pragma once
// The search of the bus traffic log: finds the next entry that matches the checked criteria,
// forwards or backwards, comparing the raw 37-byte records of large blocks read from the traffic
// file. It runs in slices on the event loop so that the window stays responsive, can be stopped at
// any time, and ends silently when the log is cleared or another file is loaded.

#include "kvx_log_data.h"
#include "search_run.h"

#include <QPointer>
#include <QString>

class TKVXTrafficLog;
class TLogFile;

// The criteria; unchecked ones are ignored. AddrMode and RecvStatus are the values of the chosen
// list items, and a checked list without a chosen item (HasAddrMode / HasRecvStatus false) matches
// nothing. Fields are compared whether or not they are active in the entry.
struct TKVXLogSearchCriteria {
    bool bTime = false;
    TSearchTimeWindow Time;
    bool bAddrMode = false;
    bool HasAddrMode = false;
    int AddrMode = 0;
    bool bRecvStatus = false;
    bool HasRecvStatus = false;
    int RecvStatus = 0; // signed, as the entry holds it
    bool bAddress = false;
    uint8_t Address = 0;
    bool bCommand = false;
    uint8_t Command = 0;
    bool bExtension = false;
    uint8_t Extension = 0;
    bool bAnswer = false;
    uint8_t Answer = 0;
};

using TKVXLogSearchResult = TSearchResultOf<qint64>;

// Does one entry match every checked criterion?
bool CompareLogEntry(const TKVXLogSearchCriteria& criteria, const TKVXLogData& entry);
// The message of a criteria set that cannot match anything, or an empty text.
QString SearchCriteriaProblem(const TKVXLogSearchCriteria& criteria);

class TKVXLogSearch : public TSearchRun {
    Q_OBJECT
public:
    // Searches the log's traffic file; a reset of the log (cleared, loaded, saved) ends a search.
    explicit TKVXLogSearch(TKVXTrafficLog* log, QObject* parent = nullptr);

    // Searches to the end at once (no event processing). startEntry is the entry the search steps
    // away from: -1 with sdForwards searches from the top.
    static TKVXLogSearchResult Search(TLogFile& file, const TKVXLogSearchCriteria& criteria, qint64 startEntry,
                                      TSearchDirection direction);

    // "Search from Top" (from before the first entry, forwards) or "Search from Cursor" (from the
    // log's cursor in the given direction), in slices; Finished reports the result. False when a
    // search is running already.
    bool DoSearch(const TKVXLogSearchCriteria& criteria, bool fromTop, TSearchDirection direction);
    bool Start(const TKVXLogSearchCriteria& criteria, qint64 startEntry, TSearchDirection direction);

    // Puts the log's cursor on a found entry and scrolls the page of pageLines entries to show it.
    static void ShowFoundEntry(TLogFile& file, qint64 entry, int pageLines);
    // Entries per block read.
    static qint64 BlockEntries();

signals:
    void Finished(const TKVXLogSearchResult& result);

private:
    QString CriteriaProblem() const override { return SearchCriteriaProblem(FCriteria); }
    bool SourceAlive() const override { return !FLog.isNull(); }
    bool SearchBlock() override;
    void ReportEnd(TSearchOutcome outcome, const QString& message) override;

    QPointer<TKVXTrafficLog> FLog;
    TKVXLogSearchCriteria FCriteria;
    qint64 FCurrent = -1;
};

Q_DECLARE_METATYPE(TKVXLogSearchResult)
