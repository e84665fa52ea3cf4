#pragma once
// The filter list of a log column: a check list that opens under the column's header, with the
// buttons "All" (hint "select all"), "None" (hint "select none") and "X" (hint "close"). It is a frame
// inside the log's window; the window hides it on a click into the list, on another header or on a
// key in the list's scroll bar. Changes are reported, the log keeps the marks.

#include <QFrame>
#include <QList>
#include <QStringList>

class QHeaderView;
class QListWidget;
class QPushButton;

class TLogFilterPopup : public QFrame {
    Q_OBJECT
public:
    explicit TLogFilterPopup(const QString& name, QWidget* parent);

    // Fills the list; missing marks are checked, marks beyond the texts are ignored.
    void SetItems(const QStringList& texts, const QList<bool>& marks);
    void SetMarks(const QList<bool>& marks);
    QListWidget* List() const { return FList; }
    QPushButton* AllButton() const { return FAll; }
    QPushButton* NoneButton() const { return FNone; }
    QPushButton* CloseButton() const { return FClose; }
    // Places the list just below the header of column (inside the parent window) and shows it.
    void ShowBelow(QHeaderView* header, int column);
    // Moves an open list along with its column (widths changed).
    void FollowColumn(QHeaderView* header, int column);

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
