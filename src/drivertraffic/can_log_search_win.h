#pragma once
// The search window of the driver traffic log, "Search CAN Traffic": the criteria (time with "xx" for
// any value, source, type, address and the six data bytes), the direction, and the searches from the
// top and from the log's cursor. The search runs in slices on the event loop (TCanLogSearch) and can
// be stopped; a found entry is placed on the log's page and focused.

#include "log_search_form.h"
#include "traffic_search.h"

#include <array>

class QComboBox;
class TWinCanTraffic;

class TCanLogSearchWin : public TLogSearchForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "CanLogSearchWin";
    static constexpr const char* cCaption = "Search CAN Traffic";

    // Hands itself to the log as its search window and fills the lists from the log's texts.
    TCanLogSearchWin(TWindowHost* host, TWinCanTraffic* log, QWidget* parent = nullptr);

    void DoSearch(bool Top) override;
    // The criteria as the controls show them.
    TCanLogSearchCriteria Criteria() const;
    bool CompareLogEntry(const TCanLogData& Entry) const { return ::CompareLogEntry(Criteria(), Entry); }
    TCanLogSearch& Search() { return FSearch; }

    QCheckBox* CBSource;
    QComboBox* VSource;
    QCheckBox* CBType;
    QComboBox* VType;
    QCheckBox* CBAddress;
    TumNumberEdit* VAddress;
    std::array<QCheckBox*, 6> CBData{};
    std::array<TumNumberEdit*, 6> VData{};

signals:
    void SearchFinished(const TCanLogSearchResult& aResult);

private:
    void Finished(const TCanLogSearchResult& aResult);
    void FillLists();

    TWinCanTraffic* FLog;
    TCanLogSearch FSearch;
};
