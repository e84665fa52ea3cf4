/*
 * Adapts the monitor's ring to the generic log list view. The source keeps the first shown row and
 * the cursor as row numbers and shifts them when the monitor drops old rows. The view paints only
 * the requested rows from the monitor's RowTexts, and adds a data column whenever the monitor
 * reports a new data group.
 */
#include "monitor_list_view.h"

#include <QHeaderView>
#include <QPainter>

// A missing cursor (-1) counts as row 0 before the jump; the result is clamped to the existing
// rows.
void TMonitorListSource::JumpItemFocused(qint64 delta) {
    const qint64 count = FMonitor.Count();
    if (count <= 0) return;
    FFocus = qBound<qint64>(0, qMax<qint64>(0, FFocus) + delta, count - 1);
}

// Example: after 1000 rows are removed, a cursor on row 1500 moves to 500, while one on row 5 is
// lost and becomes -1.
void TMonitorListSource::RowsRemoved(qint64 removed) {
    FStart = qMax<qint64>(0, FStart - removed);
    if (FFocus >= 0) FFocus = FFocus >= removed ? FFocus - removed : -1;
}

namespace {
QList<TLogListColumn> MonitorColumns() {
    return {{QStringLiteral("Time"), QString(), 90},
            {QStringLiteral("<-->"), QString(), 40},
            {QStringLiteral("DType"), QString(), 200},
            {TDatagramMonitor::GroupCaption(0), QString(), TMonitorListView::cDataColumnWidth}};
}
constexpr int cFixedColumns = 3; // time, direction, type
} // namespace

TMonitorListView::TMonitorListView(const TDatagramMonitor& monitor, QWidget* parent)
    : TLogListView(std::make_unique<TMonitorListSource>(monitor), MonitorColumns(), parent), FMonitor(monitor) {
    setObjectName(QStringLiteral("LogList"));
    HomeEndKeys = true;
}

// Columns are only ever added, starting from the number of data columns the view already has.
void TMonitorListView::SyncDataColumns() {
    for (int g = ColumnCount() - cFixedColumns; g < FMonitor.DataGroups(); ++g)
        AddColumn({TDatagramMonitor::GroupCaption(g), QString(), cDataColumnWidth});
}

// A row past the monitor's count is skipped, and cells beyond the view's columns are not drawn.
void TMonitorListView::PaintRow(QPainter& p, qint64 entry, const TRowPaint& row) {
    if (entry < 0 || entry >= FMonitor.Count()) return;
    ++FRowsBuilt;
    const QStringList cells = FMonitor.RowTexts(int(entry));
    QHeaderView* h = Header();
    p.setPen(row.Text);
    for (int c = 0; c < ColumnCount() && c < cells.size(); ++c) {
        const QRect cell(h->sectionViewportPosition(c) + 2, row.Rect.top() + 1, h->sectionSize(c) - 4,
                         row.Rect.height() - 2);
        p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cells[c]);
    }
}
