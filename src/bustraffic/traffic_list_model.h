#pragma once
// The traffic log as a table model over the traffic file: 14 columns, one row per entry. Rows are
// read from the file only when asked for (through the row source's block cache) and their texts are
// built once and kept for the rows recently shown, so the model costs the same for ten entries and
// for ten million. New entries are announced in one batch per refresh, never by a reset.

#include "traffic_row_source.h"
#include "traffic_row_texts.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QPixmap>
#include <array>

class TKVXTexts;
class TLogFile;

class TTrafficListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TTrafficListModel(TLogFile& traffic, TLogFile& edges, const TKVXTexts* texts, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The row's rendering, the entry and its edges record.
    const TRowTexts& Row(qint64 row) const;
    TKVXLogData Entry(qint64 row) const { return FRows.Entry(row); }
    TKVXLogEdges Edges(qint64 row) const;

    // "Show Command Texts": command names instead of hexadecimal numbers; the header becomes "Cmd"
    // without them.
    bool ShowCommands() const { return FShowCommands; }
    void SetShowCommands(bool on);


    // Takes entries appended since the last refresh (one insert for all of them).
    void Refresh();
    // The entry at row changed in the file.
    void EntryRewritten(qint64 row);
    // The file was replaced or recreated.
    void Reset();

    // The 15 x 15 status icons (transparent background).
    static QPixmap StatusIcon(int image);

private:
    mutable TTrafficRowSource FRows;
    const TKVXTexts* FTexts;
    bool FShowCommands = true;
    qint64 FCount = 0;
    mutable QCache<qint64, TRowTexts> FTextCache;
};
