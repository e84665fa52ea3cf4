#pragma once
// The search window of the bus traffic log, "Search KVX Traffic": the criteria (time with "xx" for
// any value, address mode, receive state, address, command, first extension byte, first answer
// byte), the direction, and the searches from the top and from the log's cursor. The search runs in
// slices on the event loop (TKVXLogSearch) and can be stopped; a found entry gets the log's cursor,
// and the list and the pulse diagram show it.

#include "kvx_debug_form.h"
#include "message_box.h"
#include "traffic_log_search.h"

#include <QPointer>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TKVXTexts;
class TRecvPulseDiagram;
class TumNumberEdit;

class TLogSearchWin : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "LogSearchWin";
    static constexpr const char* cCaption = "Search KVX Traffic";
    static constexpr int cHelpContext = 1352;

    // Registers itself as the log window's search window and fills the lists from the texts.
    TLogSearchWin(TWindowHost* host, TRecvPulseDiagram* log, const TKVXTexts* texts, QWidget* parent = nullptr);
    ~TLogSearchWin() override;

    // Starts a search: from the top (forwards) or from the log's cursor in the chosen direction.
    void DoSearch(bool top);
    // The criteria as the controls show them.
    TKVXLogSearchCriteria Criteria() const;
    bool CompareLogEntry(const TKVXLogData& entry) const { return ::CompareLogEntry(Criteria(), entry); }
    // The time field was edited: corrects it and sets the time window.
    void VTimeChange();
    bool Searching() const { return FSearch.IsRunning(); }
    TKVXLogSearch& Search() { return FSearch; }
    TMessageBox* LastMessageBox() const { return FMessageBox; }

    double TimeMin = 0.0;
    double TimeMax = 1.0;

    QCheckBox* CBTime;
    QLineEdit* VTime;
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
    QButtonGroup* RGDirection;
    QRadioButton* RBForwards;
    QRadioButton* RBBackwards;
    QPushButton* BtnSearchTop;
    QPushButton* BtnSearchCursor;
    QPushButton* BtnStop;
    QPushButton* BtnClose;
    QPushButton* BtnHelp;

signals:
    void SearchFinished(const TKVXLogSearchResult& result);

protected:
    void hideEvent(QHideEvent* event) override;
    void ReadExtraFromIni(TIniFileX& ini, const QString& section) override;

private:
    void Finished(const TKVXLogSearchResult& result);
    void SetInputsEnabled(bool on);
    void FillLists(const TKVXTexts* texts);

    QPointer<TRecvPulseDiagram> FLog;
    TKVXLogSearch FSearch;
    QPointer<TMessageBox> FMessageBox;
};
