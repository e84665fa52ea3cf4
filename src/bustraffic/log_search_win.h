#pragma once
// The search window of the bus traffic log, "Search KVX Traffic": the criteria (time with "xx" for
// any value, address mode, receive state, address, command, first extension byte, first answer
// byte), the direction, and the searches from the top and from the log's cursor. The search runs in
// slices on the event loop (TKVXLogSearch) and can be stopped; a found entry gets the log's cursor,
// and the list and the pulse diagram show it.

#include "log_search_form.h"
#include "traffic_log_search.h"

class QComboBox;
class TKVXTexts;
class TRecvPulseDiagram;

class TLogSearchWin : public TLogSearchForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "LogSearchWin";
    static constexpr const char* cCaption = "Search KVX Traffic";
    static constexpr int cHelpContext = 1352;

    // Registers itself as the log window's search window and fills the lists from the texts.
    TLogSearchWin(TWindowHost* host, TRecvPulseDiagram* log, const TKVXTexts* texts, QWidget* parent = nullptr);
    ~TLogSearchWin() override;

    void DoSearch(bool top) override;
    // The criteria as the controls show them.
    TKVXLogSearchCriteria Criteria() const;
    bool CompareLogEntry(const TKVXLogData& entry) const { return ::CompareLogEntry(Criteria(), entry); }
    TKVXLogSearch& Search() { return FSearch; }

    QCheckBox* CBAddrMode;
    QComboBox* VAddrMode;
    QCheckBox* CBRecvStatus;
    QComboBox* VRecvStatus;
    QCheckBox* CBAddress;
    TumNumberEdit* VAddress;
    QCheckBox* CBCommand;
    TumNumberEdit* VCommand;
    QCheckBox* CBExtension;
    TumNumberEdit* VExtension;
    QCheckBox* CBAnswer;
    TumNumberEdit* VAnswer;

signals:
    void SearchFinished(const TKVXLogSearchResult& result);

private:
    void Finished(const TKVXLogSearchResult& result);
    void FillLists(const TKVXTexts* texts);

    QPointer<TRecvPulseDiagram> FLog;
    TKVXLogSearch FSearch;
};
