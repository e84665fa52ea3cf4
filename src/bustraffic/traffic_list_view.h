#pragma once
// The self-drawn list of the traffic log: a header row with the 14 columns and below it only the
// entries of the visible page, read through the model. The first shown entry, the cursor and the
// selection live in the traffic file's record (TLogFile), so that the engine's auto-scroll and the
// search move them too.
//
// Keys: Up/Down move the cursor by one, Page Up/Page Down by a page less one line; with Shift the
// selection is extended, without it collapses onto the cursor. A left click puts the cursor on the
// row; the wheel scrolls the page (3 lines per notch, Shift 10, Ctrl 100, Shift+Ctrl 1000).

#include <QAbstractScrollArea>
#include <QColor>

class QHeaderView;
class TLogFile;
class TTrafficListModel;

constexpr int ColHeight = 17;

class TTrafficListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static inline const QColor clSelection{208, 208, 255};
    static inline const QColor clAbstractionRect{255, 255, 192};
    static inline const QColor clAbstractionFrame{240, 240, 0};

    TTrafficListView(TTrafficListModel* model, TLogFile& file, QWidget* parent = nullptr);

    QHeaderView* Header() const { return FHeader; }
    TTrafficListModel* Model() const { return FModel; }
    int RowHeight() const;
    int PageLines() const;

    // Redraws the visible page (ShowLogEntrys): scroll bar, rows, and the cursor signal when the
    // cursor entry changed since the last page.
    void ShowLogEntrys();
    // Moves the cursor by delta entries (keys), extending the selection with shift.
    void MoveCursor(qint64 delta, bool shift);
    // Puts the cursor on an entry (click), extending the selection with shift.
    void SetCursor(qint64 entry, bool shift);
    // Scrolls the page by lines (wheel), clamped to 0 .. Count - page lines.
    void ScrollLines(qint64 lines);
    // The lines one wheel notch scrolls for these modifiers; 0 for other combinations.
    static int WheelLines(Qt::KeyboardModifiers modifiers);

    // Column widths: the design widths, and the current ones.
    void DefaultColumns();
    int ColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);

signals:
    // The cursor entry changed (the pulse diagram shows its edges).
    void CursorChanged(qint64 entry);
    void PageLinesChanged(int lines);
    void ContextMenuRequested(const QPoint& globalPos);
    // A click on a column header.
    void HeaderClicked(int column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void UpdateLogScrollbar();
    void MakeCursorVisible();
    void LayoutHeader();

    TTrafficListModel* FModel;
    TLogFile& FFile;
    QHeaderView* FHeader;
    qint64 FLastFocused = -2;
    int FLastPageLines = -1;
    bool FUpdatingScrollBar = false;
};
