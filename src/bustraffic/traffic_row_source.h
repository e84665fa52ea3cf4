#pragma once
// The rows of the list, read from the traffic file on demand: entries are fetched in blocks of
// consecutive entries and a small number of blocks is kept, so a page of the list costs one file read
// wherever it lies and a log of millions of entries needs no more memory than one of ten.

#include "kvx_log_data.h"
#include "kvx_log_edges.h"
#include "log_list_source.h"

#include <QByteArray>
#include <QHash>

class TLogFile;

class TTrafficRowSource {
public:
    static constexpr int cBlockEntries = 128;
    static constexpr int cMaxBlocks = 32;

    TTrafficRowSource(TLogFile& traffic, TLogFile& edges) : FTraffic(traffic), FEdges(edges) {}

    qint64 Count() const;
    // The entry at index (a cleared entry when it cannot be read). ok tells whether it was read.
    TKVXLogData Entry(qint64 index, bool* ok = nullptr);
    // The edges record of an entry (all zero without one).
    TKVXLogEdges Edges(const TKVXLogData& entry);

    // The entry at index changed in the file.
    void Invalidate(qint64 index);
    // Every cached entry is stale (files created, reopened or replaced).
    void Clear();
    int CachedBlocks() const { return int(FBlocks.size()); }

private:
    struct TBlock {
        QByteArray Bytes;
        qint64 Entries = 0;
        quint64 LastUse = 0;
    };
    TBlock* Load(qint64 blockNr);

    TLogFile& FTraffic;
    TLogFile& FEdges;
    QHash<qint64, TBlock> FBlocks;
    quint64 FUse = 0;
};

// The list's view state in the traffic file: the cursor moves from the first shown entry when there
// is none; with Shift the selection runs from where it was started to the cursor.
class TLogFileListSource : public TLogListSource {
public:
    explicit TLogFileListSource(TLogFile& file) : FFile(file) {}
    qint64 Count() const override;
    qint64 DisplayStart() const override;
    void SetDisplayStart(qint64 row) override;
    qint64 ItemFocused() const override;
    void SetItemFocused(qint64 row) override;
    void JumpItemFocused(qint64 delta) override;
    void MoveSelection(qint64 previousFocus, bool shift) override;
    bool ItemSelected(qint64 row) const override;

private:
    TLogFile& FFile;
};
