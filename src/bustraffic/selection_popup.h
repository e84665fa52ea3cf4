#pragma once
// The filter selection list shown under a column header: a check list with the buttons "All",
// "None" and "X" (close). Changes go straight into the selection list and are reported.

#include <QFrame>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class TSelectionList;

class TSelectionPopup : public QFrame {
    Q_OBJECT
public:
    TSelectionPopup(TSelectionList& list, QWidget* parent = nullptr);

    // Fills the check list from the selection list.
    void Reload();
    QListWidget* List() const { return FList; }
    QPushButton* AllButton() const { return FAll; }
    QPushButton* NoneButton() const { return FNone; }
    QPushButton* CloseButton() const { return FClose; }

signals:
    void SelectionChanged();

private:
    void ItemChanged(QListWidgetItem* item);
    void SetAll(bool checked);

    TSelectionList& FSelection;
    QListWidget* FList;
    QPushButton* FAll;
    QPushButton* FNone;
    QPushButton* FClose;
    bool FLoading = false;
};
