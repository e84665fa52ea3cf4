#pragma once
// The filter selection list of a bus traffic column, kept in a selection list of the log: the logs'
// filter list, filled from the selection list and writing its changes straight into it.

#include "log_filter_popup.h"

class TSelectionList;

class TSelectionPopup : public TLogFilterPopup {
    Q_OBJECT
public:
    TSelectionPopup(TSelectionList& list, QWidget* parent = nullptr);

    // Fills the check list from the selection list.
    void Reload();

signals:
    void SelectionChanged();

private:
    TSelectionList& FSelection;
};
