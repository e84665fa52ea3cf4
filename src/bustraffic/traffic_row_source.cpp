/*
 * Serves the traffic list from two log files. TTrafficRowSource reads entries in blocks of
 * cBlockEntries and keeps at most cMaxBlocks of them in a hash keyed by block number, evicting the
 * least recently used by a use counter. Entry decodes one record from a cached block, and
 * Invalidate and Clear drop blocks so the next Entry reads them again. TLogFileListSource keeps
 * the list's scroll, focus and selection positions in the traffic file itself.
 */
#include "traffic_row_source.h"

#include "traffic_log_file.h"

qint64 TTrafficRowSource::Count() const { return FTraffic.Count; }

TTrafficRowSource::TBlock* TTrafficRowSource::Load(qint64 blockNr) {
    // Evicts before inserting so the hash never exceeds cMaxBlocks; the scan is linear over the
    // cached blocks and picks the smallest LastUse stamp.
    if (FBlocks.size() >= cMaxBlocks) {
        // Drop the least recently used block.
        auto oldest = FBlocks.begin();
        for (auto it = FBlocks.begin(); it != FBlocks.end(); ++it)
            if (it->LastUse < oldest->LastUse) oldest = it;
        FBlocks.erase(oldest);
    }
    TBlock b;
    // The last block may come back with fewer Entries than cBlockEntries; LastUse stays 0 until
    // Entry stamps it.
    b.Entries = FTraffic.ReadBlock(blockNr * cBlockEntries, cBlockEntries, b.Bytes);
    auto it = FBlocks.insert(blockNr, b);
    return &it.value();
}

TKVXLogData TTrafficRowSource::Entry(qint64 index, bool* ok) {
    if (ok) *ok = false;
    if (index < 0 || index >= FTraffic.Count) return ClearedTraffic();
    // E.g. index 300 falls in block 2 at position 44.
    const qint64 blockNr = index / cBlockEntries;
    const qint64 inBlock = index % cBlockEntries;
    auto it = FBlocks.find(blockNr);
    TBlock* b = it == FBlocks.end() ? nullptr : &it.value();
    // A block read before the log grew lacks the newer entries: read it again.
    if (!b || inBlock >= b->Entries) {
        if (b) FBlocks.erase(it);
        b = Load(blockNr);
    }
    b->LastUse = ++FUse;
    // Still short after a fresh read means the file holds fewer entries than Count says, so a
    // cleared entry is returned with ok false.
    if (inBlock >= b->Entries) return ClearedTraffic();
    if (ok) *ok = true;
    return TKVXLogData::ReadFrom(reinterpret_cast<const uint8_t*>(b->Bytes.constData()) + inBlock * cKVXLogDataSize,
                                 cKVXLogDataSize);
}

TKVXLogEdges TTrafficRowSource::Edges(const TKVXLogData& entry) {
    TKVXLogEdges e;
    if (entry.PEdges > 0) ReadEdges(FEdges, entry.PEdges, e);
    return e;
}

void TTrafficRowSource::Invalidate(qint64 index) { FBlocks.remove(index / cBlockEntries); }

void TTrafficRowSource::Clear() { FBlocks.clear(); }

qint64 TLogFileListSource::Count() const { return FFile.Count; }
qint64 TLogFileListSource::DisplayStart() const { return FFile.DisplayStart; }
void TLogFileListSource::SetDisplayStart(qint64 row) { FFile.DisplayStart = row; }
qint64 TLogFileListSource::ItemFocused() const { return FFile.ItemFocused; }
void TLogFileListSource::SetItemFocused(qint64 row) { FFile.ItemFocused = row; }

// With no focused row the jump starts at the first shown row; e.g. Count 10, DisplayStart 4 and
// delta 10 give 14, which is bounded to 9.
void TLogFileListSource::JumpItemFocused(qint64 delta) {
    if (FFile.Count <= 0) return;
    const qint64 from = FFile.ItemFocused < 0 ? FFile.DisplayStart : FFile.ItemFocused;
    FFile.ItemFocused = qBound<qint64>(0, from + delta, FFile.Count - 1);
}

void TLogFileListSource::MoveSelection(qint64 previousFocus, bool shift) {
    if (shift) {
        // The anchor SelectionPos1 is set only when no selection is running, so repeated Shift
        // moves keep it and only the end follows the cursor.
        if (FFile.SelectionPos1 < 0) FFile.SelectionPos1 = previousFocus >= 0 ? previousFocus : FFile.ItemFocused;
        FFile.SelectionPos2 = FFile.ItemFocused;
    } else {
        FFile.SelectionPos1 = FFile.SelectionPos2 = FFile.ItemFocused;
    }
}

bool TLogFileListSource::ItemSelected(qint64 row) const {
    const qint64 lo = qMin(FFile.SelectionPos1, FFile.SelectionPos2);
    const qint64 hi = qMax(FFile.SelectionPos1, FFile.SelectionPos2);
    // Pos1 7 and Pos2 3 select rows 3..7; when either end is -1, lo is negative and no row is
    // selected.
    return lo >= 0 && row >= lo && row <= hi;
}
