#pragma once
// The search window of the driver traffic log, "Search CAN Traffic": the criteria (time with "xx" for
// any value, source, type, address and the six data bytes), the direction, and the searches from the
// top and from the log's cursor. The search runs in slices on the event loop (TCanLogSearch) and can
// be stopped; a found entry is placed on the log's page and focused.

#include "kvx_debug_form.h"
#include "message_box.h"
#include "traffic_search.h"

#include <QPointer>
#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TWinCanTraffic;
class TumNumberEdit;

class TCanLogSearchWin : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "CanLogSearchWin";
    static constexpr const char* cCaption = "Search CAN Traffic";

    // Hands itself to the log as its search window and fills the lists from the log's texts.
    TCanLogSearchWin(TWindowHost* host, TWinCanTraffic* log, QWidget* parent = nullptr);

    // Starts a search: from the top (forwards) or from the log's focused entry in the chosen direction.
    void DoSearch(bool Top);
    // The criteria as the controls show them.
    TCanLogSearchCriteria Criteria() const;
    bool CompareLogEntry(const TCanLogData& Entry) const { return ::CompareLogEntry(Criteria(), Entry); }
    // The time field was edited: corrects it and sets the time window.
    void VTimeChange();
    bool Searching() const { return FSearch.IsRunning(); }
    TCanLogSearch& Search() { return FSearch; }
    TMessageBox* LastMessageBox() const { return FMessageBox; }

    double TimeMin = 0.0;
    double TimeMax = 1.0;

    QCheckBox* CBTime;
    QLineEdit* VTime;
    QCheckBox* CBSource;
    QComboBox* VSource;
    QCheckBox* CBType;
    QComboBox* VType;
    QCheckBox* CBAddress;
    TumNumberEdit* VAddress;
    std::array<QCheckBox*, 6> CBData{};
    std::array<TumNumberEdit*, 6> VData{};
    QButtonGroup* RGDirection;
    QRadioButton* RBForwards;
    QRadioButton* RBBackwards;
    QPushButton* BtnSearchTop;
    QPushButton* BtnSearchCursor;
    QPushButton* BtnStop;
    QPushButton* BtnClose;
    QPushButton* BtnHelp;

signals:
    void SearchFinished(const TCanLogSearchResult& aResult);

protected:
    void hideEvent(QHideEvent* event) override;
    void ReadExtraFromIni(TIniFileX& ini, const QString& section) override;

private:
    void Finished(const TCanLogSearchResult& aResult);
    void SetInputsEnabled(bool on);
    void FillLists();

    TWinCanTraffic* FLog;
    TCanLogSearch FSearch;
    TSearchTimeWindow FTimeWindow;
    QPointer<TMessageBox> FMessageBox;
};
