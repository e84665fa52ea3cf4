#pragma once
// The base of the self-drawn, file-backed log lists: a header row with the log's columns and below it
// only the rows of the visible page. The rows come from a TLogListSource, which keeps the first
// shown row, the cursor and the selection in the log's file, so that the log's auto-scroll and its
// search move them too. A log's list gives its columns and paints its rows; everything else is here.
//
// Keys: Up/Down move the cursor by one, Page Up/Page Down by a page less one line, Home/End to the
// first and last row where the log allows them; with Shift the selection is extended, without it it
// collapses onto the cursor, and the page follows the cursor. A left click puts the cursor on the row
// under the mouse (at most the last one), with the same selection rule; a right click asks for the
// context menu. The wheel scrolls the page, not the cursor: 3 lines per notch, 10 with Shift, 100
// with Ctrl, 1000 with both (other modifiers nothing), within 0 .. rows - page lines and only while
// there are more rows than lines; the parts of a notch that touchpads and fine wheels send add up.
// The scroll bar covers all rows with a page of the page lines and is disabled while all rows fit.
// A click into the list, or a key or click in its scroll bar, is reported (the filter lists close).

#include "log_list_source.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QString>
#include <memory>

class QHeaderView;
class QStandardItemModel;

struct TLogListColumn {
    QString Caption;
    QString Hint;
    int DefaultWidth = 50;
};

class TLogListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    TLogListView(std::unique_ptr<TLogListSource> source, const QList<TLogListColumn>& columns,
                 QWidget* parent = nullptr);
    ~TLogListView() override;

    TLogListSource& Source() const { return *FSourceOwner; }
    QHeaderView* Header() const { return FHeader; }
    // Height of one row and the whole rows that fit.
    virtual int RowHeight() const;
    int PageLines() const;
    // The row drawn at a point of the viewport (at most the last one), -1 when the list is empty.
    qint64 EntryAt(const QPoint& viewportPos) const;

    // Draws the visible page again (ShowLogEntrys): the log's new rows, the scroll bar, the rows, the
    // cursor signal when the cursor row changed since the last page, and the page signal.
    void ShowLogEntrys();
    // Moves the cursor by delta rows (keys), extending the selection with shift.
    void MoveCursor(qint64 delta, bool shift);
    // Puts the cursor on a row (click), extending the selection with shift.
    void SetCursor(qint64 entry, bool shift);
    // Scrolls the page by lines (wheel), kept within 0 .. rows - page lines.
    void ScrollLines(qint64 lines);
    // The lines one wheel notch scrolls for these modifiers; 0 for other combinations.
    static int WheelLines(Qt::KeyboardModifiers modifiers);

    // Columns: the designed widths, the current ones, the header texts and marks.
    void DefaultColumns();
    int ColumnCount() const { return int(FColumns.size()); }
    int ColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);
    void SetHeaderText(int column, const QString& text);
    // Adds a column at the right (a log whose columns grow with its data).
    void AddColumn(const TLogListColumn& column);
    // A header shown bold and red (its filter list is active while the filter is on).
    void MarkHeader(int column, bool marked);
    bool HeaderMarked(int column) const;

    // Look of the rows: the fill of selected rows while the list has the focus, the text colour of
    // the cursor row and whether the focused cursor row gets a dotted frame.
    QColor SelectionColor = QColor(208, 208, 255);
    QColor CursorTextColor;           // invalid: the palette's highlighted text colour
    bool CursorFocusFrame = false;
    // Home and End move the cursor to the first and the last row.
    bool HomeEndKeys = false;

    int PaintCount() const { return FPaintCount; }

signals:
    void CursorChanged(qint64 entry);
    void PageDrawn();
    void PageLinesChanged(int lines);
    void ListClicked();
    void HeaderClicked(int column);
    void ContextMenuRequested(const QPoint& globalPos);
    // The rows were painted.
    void Redrawn();

protected:
    // How a row is drawn: the base has filled the cursor and selection backgrounds.
    struct TRowPaint {
        QRect Rect;
        bool Cursor = false;
        bool Selected = false; // inside the selection while the list has the focus (not the cursor)
        QColor Text;
    };
    // Before a page is drawn: the log takes its new rows.
    virtual void Refresh() {}
    // Before the rows of a paint: first row and the number of rows that may be drawn (the log may
    // read them in one block). Returns how many of them exist.
    virtual qint64 BeginPaint(qint64 first, qint64 count);
    // Paints one row's texts and pictures.
    virtual void PaintRow(QPainter& p, qint64 entry, const TRowPaint& row) = 0;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The header's height (its size hint unless set).
    void SetHeaderHeight(int height);

private:
    void UpdateScrollBars();
    void MakeCursorVisible();
    void LayoutHeader();

    std::unique_ptr<TLogListSource> FSourceOwner;
    TLogListSource& FSource;
    QList<TLogListColumn> FColumns;
    QHeaderView* FHeader;
    QStandardItemModel* FHeaderModel;
    int FHeaderHeight = -1;
    qint64 FLastFocused = -2;
    int FLastPageLines = -1;
    bool FUpdatingScrollBars = false;
    int FWheelRemainder = 0; // eighths of a degree not yet scrolled
    int FPaintCount = 0;
};
