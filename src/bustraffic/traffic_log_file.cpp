/*
 * Keeps a file of fixed-size entries behind a 23-byte header. Create writes a fresh header, Open
 * and OpenReadOnly check it and derive Count from the file size, and reads and rewrites position
 * the handle through SeekTo, which skips the seek when FPos already matches. Appends are gathered
 * by AppendSlot and CommitAppend in FPending and counted in Count and Size at once. Flush writes
 * them as one block when the buffer reaches cAppendBlock, and before any read, rewrite or Close; a
 * failed flush takes the unwritten entries back out. ReadTraffic and ReadEdges wrap index and
 * position reads for the two entry sizes.
 */
#include "traffic_log_file.h"

#include "kvx_log_data.h"
#include "kvx_log_edges.h"

#include <cstring>
#include <vector>

// Builds the bytes every log file starts with: a lead byte 22, the 20-character version text, 0
// and 0x1A (1 + 20 + 1 + 1 = TrafficFileHeader); OpenMode compares a file's first bytes with this
// exact array.
QByteArray TrafficFileHeaderBytes() {
    QByteArray h;
    h.append(char(22));
    h.append("KVXTrafficFile V1.01");
    h.append(char(0));
    h.append(char(0x1A));
    return h;
}

void TLogFile::ResetView() {
    DisplayStart = 0;
    ItemFocused = -1;
    SelectionPos1 = -1;
    SelectionPos2 = -1;
}

// Starts an empty log under Name: the old file is removed, only the header is written, and the
// handle is left closed, so Open must follow before anything can be appended. Size becomes 23 on
// success and 0 on failure, and FHeaderValid follows the result.
bool TLogFile::Create() {
    Close();
    if (Name.isEmpty()) return false;
    if (QFile::exists(Name)) QFile::remove(Name);
    QFile f(Name);
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (ok) ok = f.write(TrafficFileHeaderBytes()) == TrafficFileHeader;
    f.close();
    Size = ok ? TrafficFileHeader : 0;
    Count = 0;
    ResetView();
    FHeaderValid = ok;
    return ok;
}

bool TLogFile::OpenMode(QIODevice::OpenMode mode) {
    // A second open while the handle is open fails instead of reopening; EntrySize must be
    // positive because Count is divided out of the file size by it.
    if (Name.isEmpty() || FFile.isOpen() || EntrySize <= 0) return false;
    FFile.setFileName(Name);
    if (!FFile.open(mode | QIODevice::Unbuffered)) {
        FLastError = FFile.errorString();
        return false;
    }
    FPendingUsed = 0;
    FPos = 0;
    const QByteArray head = FFile.read(TrafficFileHeader);
    // The header read moved the handle to byte 23; marking the position unknown makes the next
    // SeekTo really seek.
    FPos = -1;
    FHeaderValid = head == TrafficFileHeaderBytes();
    if (FHeaderValid) {
        Size = FFile.size();
        // A trailing partial entry is not counted: EntrySize 37 and Size 144 give (144 - 23) / 37
        // = 3 entries.
        Count = (Size - TrafficFileHeader) / EntrySize;
        DisplayStart = 0;
        ItemFocused = -1;
    } else {
        Size = 0;
        Count = 0;
        DisplayStart = 0;
        ItemFocused = 0;
    }
    return true;
}

bool TLogFile::Open() { return OpenMode(QIODevice::ReadWrite); }
bool TLogFile::OpenReadOnly() { return OpenMode(QIODevice::ReadOnly); }

void TLogFile::Close() {
    // Buffered appends reach the file before the handle closes, so no gathered block outlives the
    // handle that AppendSlot's unchecked path writes through.
    Flush();
    if (FFile.isOpen()) FFile.close();
    FPos = -1;
}

bool TLogFile::SeekTo(qint64 pos) {
    // FPos follows the handle after each successful read or write, so consecutive reads or block
    // writes skip the seek; every failure sets it to -1 to force a real seek.
    if (FPos == pos) return true;
    if (!FFile.seek(pos)) {
        FPos = -1;
        return false;
    }
    FPos = pos;
    return true;
}

uint8_t* TLogFile::StartAppendBlock() {
    if (!FFile.isOpen() || !FFile.isWritable() || !FHeaderValid) {
        FLastError = !FFile.isOpen()       ? QStringLiteral("The file is not open.")
                     : !FFile.isWritable() ? QStringLiteral("The file cannot be written.")
                                           : QStringLiteral("The file has no valid header.");
        return nullptr;
    }
    // Room for cAppendBlock plus one entry: CommitAppend flushes as soon as FPendingUsed reaches
    // cAppendBlock, so a slot handed out below that mark always fits.
    if (FPending.size() < size_t(cAppendBlock + EntrySize)) FPending.resize(size_t(cAppendBlock + EntrySize));
    // Only reached with an empty buffer, so the block starts at the end of the entries counted so
    // far.
    FPendingStart = EndPosition();
    return reinterpret_cast<uint8_t*>(FPending.data() + FPendingUsed);
}

qint64 TLogFile::Append(const uint8_t* record) {
    uint8_t* slot = AppendSlot();
    if (!slot) return -1;
    std::memcpy(slot, record, size_t(EntrySize));
    return CommitAppend();
}

bool TLogFile::Flush() {
    if (FPendingUsed == 0) return true;
    const qint64 want = FPendingUsed;
    qint64 done = 0;
    if (SeekTo(FPendingStart)) {
        done = FFile.write(FPending.data(), want);
        if (done < 0) done = 0;
    }
    // The buffer is emptied even when the write fails; unwritten entries are dropped, not retried.
    FPendingUsed = 0;
    if (done == want) {
        FPos = FPendingStart + want;
        return true;
    }
    // Entries that did not reach the file are not counted; a partial record is overwritten next time.
    FLastError = FFile.errorString();
    if (FLastError.isEmpty()) FLastError = QStringLiteral("The file could not be written.");
    ++FWriteErrors;
    FPos = -1;
    // Only whole entries that reached the file stay counted: three 37-byte entries (111 bytes)
    // with 50 bytes written keep one entry and remove 111/37 - 50/37 = 2.
    const qint64 lost = want / EntrySize - done / EntrySize;
    Count -= lost;
    Size = EndPosition();
    return false;
}

bool TLogFile::WriteEntry(qint64 index, const uint8_t* record) {
    if (!FFile.isOpen() || !FFile.isWritable() || index < 0 || index >= Count) return false;
    // A failed flush can lower Count, so the index is checked again before the rewrite.
    if (!Flush() && index >= Count) return false;
    const qint64 pos = EntryPosition(index);
    if (!SeekTo(pos)) return false;
    const qint64 n = FFile.write(reinterpret_cast<const char*>(record), EntrySize);
    FPos = n == EntrySize ? pos + EntrySize : -1;
    if (n != EntrySize) {
        FLastError = FFile.errorString();
        ++FWriteErrors;
    }
    return n == EntrySize;
}

bool TLogFile::ReadAt(qint64 position, uint8_t* record) {
    std::memset(record, 0, size_t(EntrySize));
    if (!FFile.isOpen() || position < TrafficFileHeader || position > Size - EntrySize) return false;
    // Size already includes buffered appends, so reading one of them flushes first; the range is
    // checked again because a failed flush shrinks Size.
    Flush();
    if (position > Size - EntrySize || !SeekTo(position)) return false;
    const qint64 n = FFile.read(reinterpret_cast<char*>(record), EntrySize);
    if (n != EntrySize) {
        FPos = -1;
        std::memset(record, 0, size_t(EntrySize));
        return false;
    }
    FPos = position + EntrySize;
    return true;
}

bool TLogFile::ReadEntry(qint64 index, uint8_t* record) {
    if (index < 0 || index >= Count) {
        std::memset(record, 0, size_t(EntrySize));
        return false;
    }
    return ReadAt(EntryPosition(index), record);
}

qint64 TLogFile::ReadBlock(qint64 first, qint64 maxEntries, QByteArray& buffer) {
    buffer.clear();
    if (!FFile.isOpen() || first < 0 || first >= Count || maxEntries <= 0) return 0;
    Flush();
    if (first >= Count) return 0;
    const qint64 n = qMin(maxEntries, Count - first);
    if (!SeekTo(EntryPosition(first))) return 0;
    buffer.resize(n * EntrySize);
    const qint64 got = FFile.read(buffer.data(), buffer.size());
    if (got < 0) {
        FPos = -1;
        buffer.clear();
        return 0;
    }
    FPos = EntryPosition(first) + got;
    // A short read keeps only whole entries: 10 entries of 37 bytes asked for and 300 bytes read
    // returns 8 and trims the buffer to 296 bytes.
    const qint64 whole = got / EntrySize;
    buffer.resize(whole * EntrySize);
    return whole;
}

bool ReadTraffic(TLogFile& F, qint64 index, TKVXLogData& entry) {
    uint8_t rec[cKVXLogDataSize];
    // Only a file of traffic-sized entries is read; any failure leaves entry cleared.
    const bool ok = F.EntrySize == cKVXLogDataSize && F.ReadEntry(index, rec);
    if (ok)
        entry = TKVXLogData::ReadFrom(rec, cKVXLogDataSize);
    else
        ClearTraffic(entry);
    return ok;
}

bool ReadEdges(TLogFile& F, qint64 position, TKVXLogEdges& edges) {
    edges = TKVXLogEdges();
    // Position 0 stands for no edges record, and a file with another entry size is not read; both
    // leave edges default-constructed.
    if (position <= 0 || F.EntrySize != cKVXLogEdgesSize) return false;
    uint8_t rec[cKVXLogEdgesSize];
    if (!F.ReadAt(position, rec)) return false;
    edges = TKVXLogEdges::ReadFrom(rec, cKVXLogEdgesSize);
    return true;
}
