#pragma once
// A filter list of the driver traffic log: a check list that opens under a column header, with "All",
// "None" and a close button "X". It closes when the user clicks anywhere else.

#include <QFrame>
#include <QStringList>

class QListWidget;
class QPushButton;

class TCanTrafficFilterPopup : public QFrame {
    Q_OBJECT
public:
    TCanTrafficFilterPopup(const QString& name, QWidget* parent);

    // Fills the list; marks beyond the texts are ignored, missing marks are checked.
    void SetItems(const QStringList& texts, const QList<bool>& marks);
    void SetMarks(const QList<bool>& marks);
    QListWidget* List() const { return FList; }
    QPushButton* AllButton() const { return FAll; }
    QPushButton* NoneButton() const { return FNone; }
    QPushButton* CloseButton() const { return FClose; }
    // Opens the list with its top left corner at a global position.
    void Popup(const QPoint& globalPos);

signals:
    void ItemToggled(int index, bool checked);
    void AllToggled(bool checked);

private:
    QListWidget* FList;
    QPushButton* FAll;
    QPushButton* FNone;
    QPushButton* FClose;
    bool FFilling = false;
};
