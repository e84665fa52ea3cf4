/*
 * Presents the traffic file as a Qt table model. Rows come from TTrafficRowSource, and their
 * display texts come from BuildRowTexts; the texts are kept in a 1024-row cache keyed by entry
 * index. FCount is the row count the views know about. Refresh, EntryRewritten and Reset bring
 * FCount and the cache in line with the file and emit the matching model signals. data serves
 * text, alignment, the status icon and the abstraction background from the cached texts.
 */
#include "traffic_list_model.h"

#include "traffic_log_file.h"

#include <QColor>
#include <QHash>
#include <QPainter>

TTrafficListModel::TTrafficListModel(TLogFile& traffic, TLogFile& edges, const TKVXTexts* texts, QObject* parent)
    : QAbstractTableModel(parent), FRows(traffic, edges), FTexts(texts), FTextCache(1024) {
    FCount = FRows.Count();
}

int TTrafficListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // Qt rows are int, so a file with more than INT_MAX entries shows only its first INT_MAX rows.
    return int(qMin<qint64>(FCount, INT_MAX));
}

int TTrafficListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cListColumnCount; }

const TRowTexts& TTrafficListModel::Row(qint64 row) const {
    // The cache owns the texts and a later insert may evict them, so the returned reference must
    // be used before the next call to Row.
    if (TRowTexts* cached = FTextCache.object(row)) return *cached;
    const TKVXLogData e = FRows.Entry(row);
    auto* t = new TRowTexts(BuildRowTexts(e, FRows.Edges(e), FTexts, FShowCommands));
    FTextCache.insert(row, t);
    return *t;
}

TKVXLogEdges TTrafficListModel::Edges(qint64 row) const { return FRows.Edges(FRows.Entry(row)); }

QVariant TTrafficListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FCount || index.column() >= cListColumnCount) return {};
    const TRowTexts& r = Row(index.row());
    switch (role) {
    case Qt::DisplayRole: return r.Text[size_t(index.column())];
    case Qt::TextAlignmentRole: {
        const TColumnAlign a = r.Align[size_t(index.column())];
        const Qt::Alignment h = a == caCenter ? Qt::AlignHCenter : a == caRight ? Qt::AlignRight : Qt::AlignLeft;
        return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    case Qt::DecorationRole:
        if (index.column() == lcTrafficStatus && r.Icon >= 0) return StatusIcon(r.Icon);
        return {};
    case Qt::BackgroundRole:
        // The same light yellow as the view's clAbstractionRect.
        if (r.AbstractionMark) return QColor(255, 255, 192);
        return {};
    default: return {};
    }
}

QVariant TTrafficListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= cListColumnCount) return {};
    const TListColumnDef& d = ListColumnDef(section);
    if (role == Qt::DisplayRole) {
        if (section == lcCommand && !FShowCommands) return QStringLiteral("Cmd");
        return QString::fromLatin1(d.Header);
    }
    if (role == Qt::ToolTipRole) return QString::fromLatin1(d.Hint);
    return {};
}

void TTrafficListModel::SetShowCommands(bool on) {
    if (on == FShowCommands) return;
    FShowCommands = on;
    // Texts are built using the flag, so every cached row is stale; the reported range runs from
    // the command column to the extension column.
    FTextCache.clear();
    emit headerDataChanged(Qt::Horizontal, lcCommand, lcCommand);
    if (FCount > 0) emit dataChanged(index(0, lcCommand), index(rowCount() - 1, lcExtension));
}

void TTrafficListModel::Refresh() {
    const qint64 n = FRows.Count();
    if (n == FCount) return;
    // Fewer entries than before means the file was recreated, which an insert cannot describe.
    if (n < FCount) {
        Reset();
        return;
    }
    // For example, FCount 10 and n 13 insert rows 10 to 12; both ends are clamped the same way
    // rowCount is.
    beginInsertRows(QModelIndex(), int(qMin<qint64>(FCount, INT_MAX - 1)), int(qMin<qint64>(n - 1, INT_MAX - 1)));
    FCount = n;
    endInsertRows();
}

void TTrafficListModel::EntryRewritten(qint64 row) {
    // Both the row source's copy and the cached texts are dropped, so the next Row reads the
    // rewritten entry.
    FRows.Invalidate(row);
    FTextCache.remove(row);
    if (row < FCount) emit dataChanged(index(int(row), 0), index(int(row), cListColumnCount - 1));
}

void TTrafficListModel::Reset() {
    beginResetModel();
    FRows.Clear();
    FTextCache.clear();
    FCount = FRows.Count();
    endResetModel();
}

QPixmap TTrafficListModel::StatusIcon(int image) {
    // Each image is drawn once and kept for the life of the program.
    static QHash<int, QPixmap> icons;
    auto it = icons.find(image);
    if (it != icons.end()) return *it;
    QPixmap pm(15, 15);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case imRepetitiveError: // a repeated send: two arrows in a circle
        p.setPen(QPen(QColor(0, 0, 160), 1.5));
        // Angles are in sixteenths of a degree: the arc starts at 30 degrees and spans 300, which
        // leaves a gap for the arrow head.
        p.drawArc(QRectF(2, 2, 11, 11), 30 * 16, 300 * 16);
        p.setBrush(QColor(0, 0, 160));
        p.drawPolygon(QPolygonF({QPointF(11, 1), QPointF(14, 5), QPointF(9, 5)}));
        break;
    case imCycleError: // a cycle with an error: red cross
        p.setPen(QPen(QColor(200, 0, 0), 2.5));
        p.drawLine(QPointF(3, 3), QPointF(12, 12));
        p.drawLine(QPointF(12, 3), QPointF(3, 12));
        break;
    default: { // events by priority: a dot from grey to red
        static const QColor colours[4] = {QColor(160, 160, 160), QColor(0, 160, 0), QColor(230, 180, 0),
                                          QColor(220, 0, 0)};
        // Images from imLowestPriority upward pick grey, green, amber and red; values outside that
        // range are clamped to the nearest end.
        const int k = qBound(0, image - imLowestPriority, 3);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(colours[k]);
        p.drawEllipse(QRectF(2, 2, 11, 11));
        break;
    }
    }
    p.end();
    icons.insert(image, pm);
    return pm;
}
