#pragma once
// The search of the driver traffic log: finds the next entry of a traffic file that matches the
// checked criteria, forwards or backwards, reading the file in large blocks. It runs in slices on the
// event loop so that the window stays responsive, and can be stopped at any time.

#include "can_log_data.h"
#include "search_run.h"
#include "traffic_file.h"

#include <QPointer>
#include <QString>

// The criteria; unchecked ones are ignored. Source and Type are the values of the chosen list items,
// -1 when no item is chosen.
struct TCanLogSearchCriteria {
    bool bTime = false;
    TSearchTimeWindow Time;
    bool bSource = false;
    int Source = -1;
    bool bType = false;
    int Type = -1; // the whole byte, continue flag included
    bool bAddress = false;
    uint8_t Address = 0;
    bool bData[6] = {false, false, false, false, false, false};
    uint8_t Data[6] = {0, 0, 0, 0, 0, 0};
};

using TCanLogSearchResult = TSearchResultOf<int>;

// Does one entry match every checked criterion?
bool CompareLogEntry(const TCanLogSearchCriteria& aCriteria, const TCanLogData& aEntry);

// The message of a criteria set that cannot match anything (a checked list criterion without a chosen
// item), or an empty text.
QString SearchCriteriaProblem(const TCanLogSearchCriteria& aCriteria);

class TCanLogSearch : public TSearchRun {
    Q_OBJECT
public:
    explicit TCanLogSearch(QObject* parent = nullptr);

    // Searches to the end at once (no event processing). aStartEntry is the entry the search steps
    // away from: -1 with sdForwards searches from the top.
    static TCanLogSearchResult Search(TTrafficFile& aFile, const TCanLogSearchCriteria& aCriteria,
                                      int aStartEntry, TSearchDirection aDirection);

    // Starts a search in slices on the event loop; Finished reports the result. "Search from Top"
    // starts before the first entry and goes forwards; "Search from Cursor" starts at the focused entry
    // in the chosen direction. Returns false when a search is already running.
    bool DoSearch(TTrafficFile* aFile, const TCanLogSearchCriteria& aCriteria, bool aTop, int aFocusedEntry,
                  TSearchDirection aDirection);
    bool Start(TTrafficFile* aFile, const TCanLogSearchCriteria& aCriteria, int aStartEntry,
               TSearchDirection aDirection);
    // Shows a found entry: places it within the list's page of aPageLines entries and focuses it.
    static void ShowFoundEntry(TTrafficFile& aFile, int aEntry, int aPageLines);

    // Records per block read.
    static int BlockRecords(int aRecordSize);
signals:
    void Finished(const TCanLogSearchResult& aResult);

private:
    QString CriteriaProblem() const override { return SearchCriteriaProblem(FCriteria); }
    bool SourceAlive() const override { return !FFile.isNull(); }
    bool SearchBlock() override;
    void ReportEnd(TSearchOutcome aOutcome, const QString& aMessage) override;

    QPointer<TTrafficFile> FFile;
    TCanLogSearchCriteria FCriteria;
    int FCurrent = -1;
};

Q_DECLARE_METATYPE(TCanLogSearchResult)
