#include "traffic_list_view.h"

#include "traffic_list_model.h"
#include "traffic_log_file.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <algorithm>

TTrafficListView::TTrafficListView(TTrafficListModel* model, TLogFile& file, QWidget* parent)
    : QAbstractScrollArea(parent), FModel(model), FFile(file) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FHeader = new QHeaderView(Qt::Horizontal, this);
    FHeader->setObjectName(QStringLiteral("LogHeader"));
    FHeader->setModel(model);
    FHeader->setSectionsClickable(true);
    FHeader->setHighlightSections(false);
    FHeader->setSectionResizeMode(QHeaderView::Interactive);
    FHeader->setStretchLastSection(false);
    FHeader->setMinimumSectionSize(4);
    FHeader->setFixedHeight(ColHeight + 3);
    DefaultColumns();
    setViewportMargins(0, FHeader->height(), 0, 0);
    connect(FHeader, &QHeaderView::sectionResized, this, [this] { viewport()->update(); });
    connect(FHeader, &QHeaderView::sectionClicked, this, &TTrafficListView::HeaderClicked);
    connect(model, &QAbstractItemModel::modelReset, this, [this] { viewport()->update(); });
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { viewport()->update(); });
    connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { FHeader->viewport()->update(); });
}

int TTrafficListView::RowHeight() const { return fontMetrics().boundingRect(QStringLiteral("Mg")).height() + 2; }

int TTrafficListView::PageLines() const { return qMax(1, viewport()->height() / RowHeight()); }

void TTrafficListView::DefaultColumns() {
    for (int c = 0; c < cListColumnCount; ++c) FHeader->resizeSection(c, ListColumnDef(c).DefaultWidth);
}

int TTrafficListView::ColumnWidth(int column) const { return FHeader->sectionSize(column); }

void TTrafficListView::SetColumnWidth(int column, int width) { FHeader->resizeSection(column, qMax(4, width)); }

void TTrafficListView::LayoutHeader() {
    const QRect vg = viewport()->geometry();
    FHeader->setGeometry(vg.left(), vg.top() - FHeader->height(), vg.width(), FHeader->height());
}

void TTrafficListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    LayoutHeader();
    const int lines = PageLines();
    if (lines != FLastPageLines) {
        FLastPageLines = lines;
        emit PageLinesChanged(lines);
    }
    UpdateLogScrollbar();
}

bool TTrafficListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        emit ContextMenuRequested(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TTrafficListView::UpdateLogScrollbar() {
    FUpdatingScrollBar = true;
    QScrollBar* sb = verticalScrollBar();
    const qint64 count = FFile.Count;
    const int lines = PageLines();
    if (lines >= count) {
        sb->setRange(0, 100);
        sb->setPageStep(0);
        sb->setSingleStep(1);
        sb->setValue(0);
        sb->setEnabled(false);
    } else {
        const int max = int(qMin<qint64>(count - lines, INT_MAX));
        sb->setRange(0, max);
        sb->setPageStep(lines);
        sb->setSingleStep(1);
        sb->setValue(int(std::clamp<qint64>(FFile.DisplayStart, 0, max)));
        sb->setEnabled(true);
    }
    FUpdatingScrollBar = false;
}

void TTrafficListView::scrollContentsBy(int, int) {
    if (FUpdatingScrollBar) return;
    FFile.DisplayStart = verticalScrollBar()->value();
    setFocus();
    viewport()->update();
}

void TTrafficListView::ShowLogEntrys() {
    FModel->Refresh();
    // A cursor or page beyond the log (after it was cleared) is brought back into it.
    if (FFile.ItemFocused >= FFile.Count) FFile.ItemFocused = FFile.Count - 1;
    FFile.DisplayStart = qBound<qint64>(0, FFile.DisplayStart, qMax<qint64>(0, FFile.Count - 1));
    UpdateLogScrollbar();
    viewport()->update();
    if (FFile.ItemFocused != FLastFocused) {
        FLastFocused = FFile.ItemFocused;
        emit CursorChanged(FFile.ItemFocused);
    }
}

void TTrafficListView::MakeCursorVisible() {
    const int lines = PageLines();
    if (FFile.ItemFocused < FFile.DisplayStart) FFile.DisplayStart = FFile.ItemFocused;
    else if (FFile.ItemFocused >= FFile.DisplayStart + lines) FFile.DisplayStart = FFile.ItemFocused - lines + 1;
    FFile.DisplayStart = qMax<qint64>(0, FFile.DisplayStart);
}

void TTrafficListView::SetCursor(qint64 entry, bool shift) {
    if (FFile.Count <= 0) return;
    const qint64 old = FFile.ItemFocused;
    FFile.ItemFocused = qBound<qint64>(0, entry, FFile.Count - 1);
    if (shift) {
        if (FFile.SelectionPos1 < 0) FFile.SelectionPos1 = old >= 0 ? old : FFile.ItemFocused;
        FFile.SelectionPos2 = FFile.ItemFocused;
    } else {
        FFile.SelectionPos1 = FFile.SelectionPos2 = FFile.ItemFocused;
    }
    MakeCursorVisible();
    ShowLogEntrys();
}

void TTrafficListView::MoveCursor(qint64 delta, bool shift) {
    if (FFile.Count <= 0) return;
    const qint64 from = FFile.ItemFocused < 0 ? FFile.DisplayStart : FFile.ItemFocused;
    SetCursor(from + delta, shift);
}

int TTrafficListView::WheelLines(Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers m = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (m == Qt::NoModifier) return 3;
    if (m == Qt::ShiftModifier) return 10;
    if (m == Qt::ControlModifier) return 100;
    if (m == (Qt::ShiftModifier | Qt::ControlModifier)) return 1000;
    return 0;
}

void TTrafficListView::ScrollLines(qint64 lines) {
    const qint64 maxStart = qMax<qint64>(0, FFile.Count - PageLines());
    FFile.DisplayStart = qBound<qint64>(0, FFile.DisplayStart + lines, maxStart);
    ShowLogEntrys();
}

void TTrafficListView::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int page = qMax(1, PageLines() - 1);
    switch (event->key()) {
    case Qt::Key_Up: MoveCursor(-1, shift); break;
    case Qt::Key_Down: MoveCursor(1, shift); break;
    case Qt::Key_PageUp: MoveCursor(-page, shift); break;
    case Qt::Key_PageDown: MoveCursor(page, shift); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void TTrafficListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setFocus();
        const qint64 row = FFile.DisplayStart + qint64(event->position().y()) / RowHeight();
        SetCursor(qMin(row, FFile.Count - 1), event->modifiers() & Qt::ShiftModifier);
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

void TTrafficListView::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (FFile.Count <= PageLines()) return;
    const int notches = event->angleDelta().y() / 120;
    const int lines = WheelLines(event->modifiers());
    if (notches == 0 || lines == 0) return;
    ScrollLines(-qint64(notches) * lines);
}

void TTrafficListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TTrafficListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TTrafficListView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    p.fillRect(area, Qt::white);
    const int rowH = RowHeight();
    const bool focused = hasFocus();
    const qint64 selLo = qMin(FFile.SelectionPos1, FFile.SelectionPos2);
    const qint64 selHi = qMax(FFile.SelectionPos1, FFile.SelectionPos2);
    const int xStatus = FHeader->sectionViewportPosition(lcTrafficStatus);
    const int wStatus = FHeader->sectionSize(lcTrafficStatus);
    const int xRecv = FHeader->sectionViewportPosition(lcRecvDataCount);
    const QPalette& pal = palette();
    for (int line = 0;; ++line) {
        const qint64 entry = FFile.DisplayStart + line;
        const int y = line * rowH + 1;
        if (entry >= FFile.Count || y >= area.height()) break;
        const TRowTexts& r = FModel->Row(entry);
        const QRect rowRect(0, y, area.width(), rowH);
        QColor text = pal.color(QPalette::WindowText);
        if (entry == FFile.ItemFocused) {
            p.fillRect(rowRect, pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
            text = Qt::white;
            if (focused) {
                p.setPen(QPen(Qt::white, 1, Qt::DotLine));
                p.drawRect(rowRect.adjusted(0, 0, -1, -1));
            }
        } else if (focused && selLo >= 0 && entry >= selLo && entry <= selHi) {
            p.fillRect(rowRect, clSelection);
        } else if (r.AbstractionMark) {
            p.fillRect(rowRect, clAbstractionRect);
            p.setPen(clAbstractionFrame);
            p.drawRect(rowRect.adjusted(0, 0, -1, -1));
        }
        p.setPen(text);
        for (int c = 0; c < cListColumnCount; ++c) {
            const QString& s = r.Text[size_t(c)];
            if (s.isEmpty()) continue;
            const int x = FHeader->sectionViewportPosition(c);
            const int w = FHeader->sectionSize(c);
            const int tw = p.fontMetrics().horizontalAdvance(s);
            int tx = x + 3;
            if (r.Align[size_t(c)] == caRight) tx = x + w - tw - 4;
            else if (r.Align[size_t(c)] == caCenter) tx = x + (w - tw) / 2;
            p.save();
            p.setClipRect(QRect(x, y, w, rowH));
            p.drawText(QRect(tx, y, qMax(tw, w), rowH), Qt::AlignLeft | Qt::AlignVCenter, s);
            p.restore();
        }
        if (r.Icon >= 0) p.drawPixmap(xStatus, y + (rowH - 15) / 2, TTrafficListModel::StatusIcon(r.Icon));
        // Joining line between a send and its answer at the "Recv" column.
        p.setPen(QPen(Qt::black, 1));
        switch (r.Join) {
        case jlThrough: p.drawLine(xRecv, y, xRecv, y + rowH - 1); break;
        case jlSendDown:
            p.drawLine(xRecv - 10, y + 7, xRecv, y + 7);
            p.drawLine(xRecv, y + 7, xRecv, y + rowH - 1);
            break;
        case jlRecvUp:
            p.drawLine(xRecv + 10, y + 7, xRecv, y + 7);
            p.drawLine(xRecv, y + 7, xRecv, y);
            break;
        case jlNone: break;
        }
        // Bracket of an abstracted sequence, left of the icon column.
        const int xb = xStatus - 3;
        switch (r.Bracket) {
        case brStart:
            p.drawLine(xStatus + wStatus, y + 6, xb, y + 6);
            p.drawLine(xb, y + 6, xb, y + rowH - 1);
            break;
        case brInside: p.drawLine(xb, y, xb, y + rowH - 1); break;
        case brStop:
            p.drawLine(xb, y, xb, y + 6);
            p.drawLine(xb, y + 6, xRecv + 10, y + 6);
            break;
        case brNone: break;
        }
    }
}
