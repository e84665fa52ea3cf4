#pragma once
// The list of the driver traffic log. It holds no entries: every paint reads the shown page from the
// log's traffic file in one block. The focused entry and the selection are the traffic file's; keys,
// clicks and the wheel move them as the log's rules say. The header's columns can be dragged wider
// at their right edge; a click on a header is reported (the window opens the filter lists).

#include <QAbstractScrollArea>

class QHeaderView;
class QStandardItemModel;
class TCanTrafficLog;

class TCanTrafficListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Colour of selected entries while the list has the focus.
    static constexpr unsigned cSelectionColor = 0xB4C8FF;

    TCanTrafficListView(TCanTrafficLog* log, QWidget* parent = nullptr);

    QHeaderView* Header() const { return FHeader; }
    int ColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);
    void SetDefaultColumnWidths();
    // Shows a column's header bold and red (its filter list is incomplete while the filter is on).
    void MarkHeader(int column, bool marked);
    bool HeaderMarked(int column) const;
    // Height of one line (text height plus 2) and whole lines that fit.
    int LogLineHeight() const;
    int PageLines() const;
    // The entry drawn at a point of the viewport (at most the last one), -1 when the list is empty.
    int EntryAt(const QPoint& viewportPos) const;
    // Brings the scroll bar up to date and repaints.
    void Redraw();
    // Number of paints so far (tests).
    int PaintCount() const { return FPaintCount; }

signals:
    void HeaderClicked(int column);
    void ListClicked();
    void Redrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateGeometry();
    void UpdateScrollBars();
    void FocusMoved(bool shift);

    TCanTrafficLog* FLog;
    QHeaderView* FHeader;
    QStandardItemModel* FHeaderModel;
    bool FSyncing = false;
    int FWheelRemainder = 0;
    int FPaintCount = 0;
};
