/*
 * Adapts the shared list view to the driver traffic file: the columns come from
 * cCanTrafficColumns, BeginPaint reads the records of the shown page into FPage in one block, and
 * PaintRow decodes one record from FPage and draws its cell texts into the header's sections. The
 * view's page size is passed to the log so that its auto scroll and searches use the same page.
 */
#include "can_traffic_list_view.h"

#include "can_traffic_log.h"

#include <QHeaderView>
#include <QPainter>

namespace {
QList<TLogListColumn> Columns() {
    QList<TLogListColumn> out;
    for (const TCanTrafficColumn& c : cCanTrafficColumns)
        out.append({QString::fromLatin1(c.Caption), QString::fromLatin1(c.Hint), c.DefaultWidth});
    return out;
}
} // namespace

TCanTrafficListView::TCanTrafficListView(TCanTrafficLog* log, QWidget* parent)
    : TLogListView(std::make_unique<TTrafficFileListSource>(log->TrafficFile), Columns(), parent), FLog(log) {
    setObjectName(QStringLiteral("LogList"));
    QFont f = font();
    f.setPointSize(TCanTrafficLog::cListFontSize);
    setFont(f);
    SelectionColor = QColor(QRgb(cSelectionColor));
    HomeEndKeys = true;
    connect(this, &TLogListView::PageLinesChanged, this, [this](int lines) { FLog->SetLogPageLines(lines); });
    // The signal reports only later changes, so the current page size is passed once here.
    FLog->SetLogPageLines(PageLines());
}

qint64 TCanTrafficListView::BeginPaint(qint64 first, qint64 count) {
    TTrafficFile& f = FLog->TrafficFile;
    FPageFirst = first;
    FPage.clear();
    // An empty file or a first entry past the end paints no rows.
    if (f.Count <= 0 || first >= f.Count) return 0;
    return f.ReadBlock(int(first), int(qMin<qint64>(count, INT_MAX)), FPage);
}

void TCanTrafficListView::PaintRow(QPainter& p, qint64 entry, const TRowPaint& row) {
    const int size = FLog->TrafficFile.RecordSize;
    // Offset within the page: with FPageFirst 100, entry 103 and 17-byte records, the record is
    // bytes 51 to 67, so FPage needs at least 68 bytes.
    const qint64 i = entry - FPageFirst;
    // A row that the block read did not cover stays blank.
    if (size <= 0 || (i + 1) * size > FPage.size()) return;
    const TCanLogData e =
        TCanLogData::FromBytes(reinterpret_cast<const uint8_t*>(FPage.constData()) + i * size, size);
    const QStringList cells = FLog->CellTexts(e);
    QHeaderView* h = Header();
    for (int c = 0; c < cCanTrafficColumnCount; ++c) {
        // Each cell is inset 2 pixels left and right and 1 pixel top and bottom, and is drawn as
        // one line.
        const QRect cell(h->sectionViewportPosition(c) + 2, row.Rect.top() + 1, h->sectionSize(c) - 4,
                         row.Rect.height() - 2);
        p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cells.value(c));
    }
}
