/*
 * Draws the traffic list rows on top of TLogListView, which pages through the file via a
 * TLogFileListSource and calls PaintRow for each visible entry. Texts, alignment, icon, join and
 * bracket kinds come from the model's cached row texts. Column positions come from the header, so
 * resizing a column moves the drawing with it. The model's reset and data signals repaint the
 * viewport, and its header signal renames columns.
 */
#include "traffic_list_view.h"

#include "traffic_list_model.h"
#include "traffic_log_file.h"
#include "traffic_row_source.h"

#include <QHeaderView>
#include <QPainter>

namespace {
QList<TLogListColumn> Columns() {
    QList<TLogListColumn> out;
    for (int c = 0; c < cListColumnCount; ++c) {
        const TListColumnDef& d = ListColumnDef(c);
        // These titles are the defaults; the model renames the command column later through
        // headerDataChanged.
        out.append({QString::fromLatin1(d.Header), QString::fromLatin1(d.Hint), d.DefaultWidth});
    }
    return out;
}
} // namespace

TTrafficListView::TTrafficListView(TTrafficListModel* model, TLogFile& file, QWidget* parent)
    : TLogListView(std::make_unique<TLogFileListSource>(file), Columns(), parent), FModel(model) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetHeaderHeight(ColHeight + 3);
    SelectionColor = clSelection;
    CursorTextColor = Qt::white;
    CursorFocusFrame = true;
    connect(model, &QAbstractItemModel::modelReset, this, [this] { viewport()->update(); });
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { viewport()->update(); });
    // The model names the columns ("Cmd" without the command texts).
    connect(model, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation, int first, int last) {
        for (int c = first; c <= last; ++c) SetHeaderText(c, FModel->headerData(c, Qt::Horizontal).toString());
    });
}

int TTrafficListView::RowHeight() const { return fontMetrics().boundingRect(QStringLiteral("Mg")).height() + 2; }

void TTrafficListView::Refresh() { FModel->Refresh(); }

void TTrafficListView::PaintRow(QPainter& p, qint64 entry, const TRowPaint& row) {
    const TRowTexts& r = FModel->Row(entry);
    const QRect& rowRect = row.Rect;
    const int y = rowRect.top();
    const int rowH = rowRect.height();
    QHeaderView* h = Header();
    // Cursor and selected rows keep the colours the base view gave them; only plain rows get the
    // yellow abstraction fill and frame.
    if (!row.Cursor && !row.Selected && r.AbstractionMark) {
        p.fillRect(rowRect, clAbstractionRect);
        p.setPen(clAbstractionFrame);
        p.drawRect(rowRect.adjusted(0, 0, -1, -1));
    }
    p.setPen(row.Text);
    for (int c = 0; c < cListColumnCount; ++c) {
        const QString& s = r.Text[size_t(c)];
        if (s.isEmpty()) continue;
        const int x = h->sectionViewportPosition(c);
        const int w = h->sectionSize(c);
        const int tw = p.fontMetrics().horizontalAdvance(s);
        int tx = x + 3;
        // Right-aligned text keeps 4 pixels from the border and left-aligned text 3: a 30-pixel
        // text in a column at x 100 with width 50 starts at 116 right-aligned, 110 centred, and
        // 103 left-aligned.
        if (r.Align[size_t(c)] == caRight) tx = x + w - tw - 4;
        else if (r.Align[size_t(c)] == caCenter) tx = x + (w - tw) / 2;
        p.save();
        p.setClipRect(QRect(x, y, w, rowH));
        // The text rectangle is never narrower than the text, so a long text is cut by the clip
        // rectangle at the column edge.
        p.drawText(QRect(tx, y, qMax(tw, w), rowH), Qt::AlignLeft | Qt::AlignVCenter, s);
        p.restore();
    }
    const int xStatus = h->sectionViewportPosition(lcTrafficStatus);
    const int wStatus = h->sectionSize(lcTrafficStatus);
    const int xRecv = h->sectionViewportPosition(lcRecvDataCount);
    // The 15-pixel icon is centred vertically in the row.
    if (r.Icon >= 0) p.drawPixmap(xStatus, y + (rowH - 15) / 2, TTrafficListModel::StatusIcon(r.Icon));
    // Joining line between a send and its answer at the "Recv" column.
    p.setPen(QPen(Qt::black, 1));
    switch (r.Join) {
    case jlThrough: p.drawLine(xRecv, y, xRecv, y + rowH - 1); break;
    case jlSendDown:
        // A send row draws a 10-pixel stub, 7 pixels below its top, into the Recv column and a
        // line down to the row's end; the answer row mirrors this upward from the right.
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
