/*
 * Draws log entries straight from a TLogListSource that it owns, holding no rows itself. The
 * source keeps the count, the first displayed entry (DisplayStart), the cursor (ItemFocused) and
 * the selection. The view reads these to paint and writes them from keys, mouse, wheel and scroll
 * bar. A QHeaderView over a row-less QStandardItemModel supplies captions, widths and the
 * horizontal offset, placed in the viewport's top margin. Changes end in ShowLogEntrys, which
 * refreshes, clamps cursor and page, resyncs the scroll bars and repaints. paintEvent draws
 * background, cursor and selection and leaves each row's content to PaintRow.
 */
#include "log_list_view.h"

#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <algorithm>
#include <climits>

// FSource refers to the object FSourceOwner holds, so source must not be null.
TLogListView::TLogListView(std::unique_ptr<TLogListSource> source, const QList<TLogListColumn>& columns,
                           QWidget* parent)
    : QAbstractScrollArea(parent), FSourceOwner(std::move(source)), FSource(*FSourceOwner), FColumns(columns) {
    setFocusPolicy(Qt::StrongFocus);
    // UpdateScrollBars disables the bar rather than hiding it when all entries fit, so the
    // viewport keeps its width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The model has no rows; only its header data is used.
    FHeaderModel = new QStandardItemModel(0, int(columns.size()), this);
    for (int c = 0; c < columns.size(); ++c) {
        FHeaderModel->setHeaderData(c, Qt::Horizontal, columns[c].Caption);
        FHeaderModel->setHeaderData(c, Qt::Horizontal, columns[c].Hint, Qt::ToolTipRole);
        FHeaderModel->setHeaderData(c, Qt::Horizontal, int(Qt::AlignLeft | Qt::AlignVCenter), Qt::TextAlignmentRole);
    }
    FHeader = new QHeaderView(Qt::Horizontal, this);
    FHeader->setObjectName(QStringLiteral("LogHeader"));
    FHeader->setModel(FHeaderModel);
    FHeader->setSectionsClickable(true);
    FHeader->setHighlightSections(false);
    FHeader->setSectionResizeMode(QHeaderView::Interactive);
    FHeader->setStretchLastSection(false);
    // Matches the lower bound that SetColumnWidth clamps to.
    FHeader->setMinimumSectionSize(4);
    DefaultColumns();
    connect(FHeader, &QHeaderView::sectionClicked, this, &TLogListView::HeaderClicked);
    // A width change alters the header's length, which sets the horizontal scroll range.
    connect(FHeader, &QHeaderView::sectionResized, this, [this] {
        UpdateScrollBars();
        viewport()->update();
    });
    // Lets eventFilter report clicks and keys on the scroll bar as ListClicked.
    verticalScrollBar()->installEventFilter(this);
    LayoutHeader();
}

TLogListView::~TLogListView() = default;

// ---- Columns ----

void TLogListView::DefaultColumns() {
    for (int c = 0; c < FColumns.size(); ++c) FHeader->resizeSection(c, FColumns[c].DefaultWidth);
}

int TLogListView::ColumnWidth(int column) const { return FHeader->sectionSize(column); }

void TLogListView::SetColumnWidth(int column, int width) {
    // An unknown column is ignored; widths are clamped to 4..2000, so 5000 becomes 2000 and 0
    // becomes 4.
    if (column >= 0 && column < FColumns.size()) FHeader->resizeSection(column, qBound(4, width, 2000));
}

void TLogListView::SetHeaderText(int column, const QString& text) {
    FHeaderModel->setHeaderData(column, Qt::Horizontal, text);
}

void TLogListView::AddColumn(const TLogListColumn& column) {
    const int c = int(FColumns.size());
    FColumns.append(column);
    // QStandardItemModel rejects header data for a column it does not have yet, so the column is
    // inserted first.
    FHeaderModel->insertColumn(c);
    FHeaderModel->setHeaderData(c, Qt::Horizontal, column.Caption);
    FHeaderModel->setHeaderData(c, Qt::Horizontal, column.Hint, Qt::ToolTipRole);
    FHeaderModel->setHeaderData(c, Qt::Horizontal, int(Qt::AlignLeft | Qt::AlignVCenter), Qt::TextAlignmentRole);
    FHeader->resizeSection(c, column.DefaultWidth);
    UpdateScrollBars();
    viewport()->update();
}

void TLogListView::MarkHeader(int column, bool marked) {
    QFont f = font();
    f.setBold(true);
    // Marked headers are bold and red; an invalid QVariant clears the role, restoring the header's
    // default look.
    FHeaderModel->setHeaderData(column, Qt::Horizontal, marked ? QVariant(f) : QVariant(), Qt::FontRole);
    FHeaderModel->setHeaderData(column, Qt::Horizontal, marked ? QVariant(QColor(Qt::red)) : QVariant(),
                                Qt::ForegroundRole);
}

bool TLogListView::HeaderMarked(int column) const {
    // The mark is read back from the foreground role that MarkHeader sets or clears.
    return FHeaderModel->headerData(column, Qt::Horizontal, Qt::ForegroundRole).isValid();
}

void TLogListView::SetHeaderHeight(int height) {
    // A height of 0 or less uses the header's own size hint.
    FHeaderHeight = height;
    LayoutHeader();
}

void TLogListView::LayoutHeader() {
    const int h = FHeaderHeight > 0 ? FHeaderHeight : FHeader->sizeHint().height();
    if (FHeaderHeight > 0) FHeader->setFixedHeight(h);
    // The header is a child of the scroll area, not of the viewport. It fills the strip reserved
    // by the top margin, directly above the viewport and as wide.
    setViewportMargins(0, h, 0, 0);
    const QRect vg = viewport()->geometry();
    FHeader->setGeometry(vg.left(), vg.top() - h, vg.width(), h);
}

// ---- Geometry ----

int TLogListView::RowHeight() const { return fontMetrics().height() + 2; }

// Only whole rows count: a viewport 200 high with rows 18 high gives 11 lines.
int TLogListView::PageLines() const { return qMax(1, viewport()->height() / qMax(1, RowHeight())); }

qint64 TLogListView::EntryAt(const QPoint& viewportPos) const {
    const qint64 count = FSource.Count();
    if (count <= 0) return -1;
    // A y below 0 counts as row 0, and a click below the last entry hits the last entry. With rows
    // 18 high, y 40 is row 2; with DisplayStart 100 that is entry 102.
    const qint64 row = qMax(0, viewportPos.y()) / qMax(1, RowHeight());
    return qMin(qMax<qint64>(0, FSource.DisplayStart()) + row, count - 1);
}

void TLogListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    LayoutHeader();
    const int lines = PageLines();
    // PageLinesChanged is emitted only when the number of whole lines changes, not on every
    // resize.
    if (lines != FLastPageLines) {
        FLastPageLines = lines;
        emit PageLinesChanged(lines);
    }
    UpdateScrollBars();
}

// ---- Page ----

void TLogListView::UpdateScrollBars() {
    // setRange and setValue make the bars call scrollContentsBy; the flag stops that from writing
    // DisplayStart back.
    FUpdatingScrollBars = true;
    QScrollBar* sb = verticalScrollBar();
    const qint64 count = FSource.Count();
    const int lines = PageLines();
    if (lines >= count) {
        sb->setRange(0, 100);
        sb->setPageStep(0);
        sb->setSingleStep(1);
        sb->setValue(0);
        sb->setEnabled(false);
    } else {
        // With 1000 entries and 20 lines the range is 0..980, so the last page shows entries
        // 980..999. The range is capped at INT_MAX.
        const int max = int(qMin<qint64>(count - lines, INT_MAX));
        sb->setRange(0, max);
        sb->setPageStep(lines);
        sb->setSingleStep(1);
        // Only the bar is clamped; DisplayStart is left as it is.
        sb->setValue(int(std::clamp<qint64>(FSource.DisplayStart(), 0, max)));
        sb->setEnabled(true);
    }
    QScrollBar* h = horizontalScrollBar();
    // With sections 900 wide in total and a viewport 600 wide, the range is 0..300.
    h->setRange(0, qMax(0, FHeader->length() - viewport()->width()));
    h->setPageStep(viewport()->width());
    FUpdatingScrollBars = false;
}

void TLogListView::scrollContentsBy(int dx, int) {
    if (FUpdatingScrollBars) return;
    if (dx != 0) FHeader->setOffset(horizontalScrollBar()->value());
    // DisplayStart moves only when the user moves an enabled bar. Taking the focus sends the next
    // keys to the list.
    if (FSource.DisplayStart() != verticalScrollBar()->value() && verticalScrollBar()->isEnabled()) {
        FSource.SetDisplayStart(verticalScrollBar()->value());
        setFocus();
    }
    viewport()->update();
}

void TLogListView::ShowLogEntrys() {
    Refresh();
    // A cursor or page beyond the log (after it was cleared) is brought back into it.
    const qint64 count = FSource.Count();
    // After the log is cleared to 0 entries, the cursor becomes -1 and DisplayStart is bounded to
    // 0..0.
    if (FSource.ItemFocused() >= count) FSource.SetItemFocused(count - 1);
    FSource.SetDisplayStart(qBound<qint64>(0, FSource.DisplayStart(), qMax<qint64>(0, count - 1)));
    UpdateScrollBars();
    viewport()->update();
    // CursorChanged is emitted only when the cursor differs from the one last reported; PageDrawn
    // is emitted on every call.
    if (FSource.ItemFocused() != FLastFocused) {
        FLastFocused = FSource.ItemFocused();
        emit CursorChanged(FLastFocused);
    }
    emit PageDrawn();
}

// ---- Cursor, keys, mouse, wheel ----

void TLogListView::MakeCursorVisible() {
    const qint64 focus = FSource.ItemFocused();
    if (focus < 0) return;
    qint64 start = FSource.DisplayStart();
    const int lines = PageLines();
    // The page moves as little as needed. With start 100, 20 lines and the cursor at 125, the new
    // start is 106, making the cursor the last line.
    if (focus < start)
        start = focus;
    else if (focus >= start + lines)
        start = focus - lines + 1;
    FSource.SetDisplayStart(qMax<qint64>(0, start));
}

void TLogListView::SetCursor(qint64 entry, bool shift) {
    const qint64 count = FSource.Count();
    if (count <= 0) return;
    const qint64 old = FSource.ItemFocused();
    // The old cursor and shift go to MoveSelection, after the new cursor has been clamped to
    // 0..count-1.
    FSource.SetItemFocused(qBound<qint64>(0, entry, count - 1));
    FSource.MoveSelection(old, shift);
    MakeCursorVisible();
    ShowLogEntrys();
}

void TLogListView::MoveCursor(qint64 delta, bool shift) {
    if (FSource.Count() <= 0) return;
    const qint64 old = FSource.ItemFocused();
    FSource.JumpItemFocused(delta);
    FSource.MoveSelection(old, shift);
    MakeCursorVisible();
    ShowLogEntrys();
}

int TLogListView::WheelLines(Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers m =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Lines per wheel notch: Shift+Ctrl gives 1000. Any other combination, such as Alt, gives 0,
    // which wheelEvent ignores.
    if (m == Qt::NoModifier) return 3;
    if (m == Qt::ShiftModifier) return 10;
    if (m == Qt::ControlModifier) return 100;
    if (m == (Qt::ShiftModifier | Qt::ControlModifier)) return 1000;
    return 0;
}

void TLogListView::ScrollLines(qint64 lines) {
    // With 500 entries and 20 lines the start stays in 0..480, so the last page stays full. The
    // cursor is not moved.
    const qint64 maxStart = qMax<qint64>(0, FSource.Count() - PageLines());
    FSource.SetDisplayStart(qBound<qint64>(0, FSource.DisplayStart() + lines, maxStart));
    ShowLogEntrys();
}

void TLogListView::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Paging moves one line less than a page, so one line of the old page stays in view: 20 lines
    // page by 19.
    const qint64 page = qMax(1, PageLines() - 1);
    const qint64 count = FSource.Count();
    switch (event->key()) {
    case Qt::Key_Up: MoveCursor(-1, shift); break;
    case Qt::Key_Down: MoveCursor(1, shift); break;
    case Qt::Key_PageUp: MoveCursor(-page, shift); break;
    case Qt::Key_PageDown: MoveCursor(page, shift); break;
    case Qt::Key_Home:
        if (!HomeEndKeys) return QAbstractScrollArea::keyPressEvent(event);
        // A jump of the whole count covers the distance to the first entry from any cursor
        // position.
        MoveCursor(-count, shift);
        break;
    case Qt::Key_End:
        if (!HomeEndKeys) return QAbstractScrollArea::keyPressEvent(event);
        MoveCursor(count, shift);
        break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void TLogListView::mousePressEvent(QMouseEvent* event) {
    emit ListClicked();
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        const qint64 entry = EntryAt(event->position().toPoint());
        // EntryAt gives -1 on an empty log, so the click then moves nothing.
        if (entry >= 0) SetCursor(entry, event->modifiers() & Qt::ShiftModifier);
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        emit ContextMenuRequested(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void TLogListView::wheelEvent(QWheelEvent* event) {
    event->accept();
    int delta = event->angleDelta().y();
    // angleDelta is in eighths of a degree, and 120 is one notch. Small high-resolution deltas add
    // up in the remainder: three events of 40 make one notch on the third.
    if (delta == 0) delta = event->angleDelta().x(); // Shift may turn the wheel sideways
    FWheelRemainder += delta;
    const int notches = FWheelRemainder / 120;
    FWheelRemainder -= notches * 120;
    // The remainder is kept even when nothing scrolls.
    if (FSource.Count() <= PageLines()) return;
    const int lines = WheelLines(event->modifiers());
    if (notches == 0 || lines == 0) return;
    // Turning the wheel away (positive delta) scrolls toward earlier entries: 2 notches without
    // modifiers scroll back 6 lines.
    ScrollLines(-qint64(notches) * lines);
}

bool TLogListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        emit ContextMenuRequested(static_cast<QContextMenuEvent*>(event)->globalPos());
        // Returning true keeps the base class from handling the event.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool TLogListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalScrollBar() && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress))
        emit ListClicked();
    // The filter only watches; the event still reaches the scroll bar.
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TLogListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The cursor color depends on the focus, and the selection is drawn only while focused, so the
    // rows are repainted.
    viewport()->update();
}

void TLogListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// ---- Painting ----

qint64 TLogListView::BeginPaint(qint64 first, qint64 count) {
    // The number of rows that exist: 105 entries, first 100 and 12 requested give 5. It is never
    // negative.
    return qBound<qint64>(0, FSource.Count() - first, count);
}

void TLogListView::paintEvent(QPaintEvent*) {
    ++FPaintCount;
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    const QPalette& pal = palette();
    p.fillRect(area, pal.color(QPalette::Base));
    const int rowH = qMax(1, RowHeight());
    const bool focused = hasFocus();
    const qint64 first = qMax<qint64>(0, FSource.DisplayStart());
    // The +1 includes a partly visible last row.
    const qint64 rows = BeginPaint(first, area.height() / rowH + 1);
    const qint64 focus = FSource.ItemFocused();
    for (qint64 i = 0; i < rows; ++i) {
        const qint64 entry = first + i;
        TRowPaint row;
        row.Rect = QRect(0, int(i) * rowH + 1, area.width(), rowH);
        row.Text = pal.color(QPalette::WindowText);
        if (entry == focus) {
            row.Cursor = true;
            const QPalette::ColorGroup g = focused ? QPalette::Active : QPalette::Inactive;
            p.fillRect(row.Rect, pal.color(g, QPalette::Highlight));
            // A valid CursorTextColor wins over the palette's highlighted text.
            row.Text = CursorTextColor.isValid() ? CursorTextColor : pal.color(g, QPalette::HighlightedText);
            if (focused && CursorFocusFrame) {
                p.setPen(QPen(row.Text, 1, Qt::DotLine));
                p.drawRect(row.Rect.adjusted(0, 0, -1, -1));
            }
        } else if (focused && FSource.ItemSelected(entry)) {
            row.Selected = true;
            p.fillRect(row.Rect, SelectionColor);
        }
        p.setPen(row.Text);
        PaintRow(p, entry, row);
    }
    p.end();
    emit Redrawn();
}
