#pragma once
// A file of the bus traffic log: the 23-byte header (length byte 22, "KVXTrafficFile V1.01", 0x00,
// 0x1A) followed by fixed-size entries back to back. The traffic file (".trf") holds 37-byte log
// entries addressed by number, the edges file (".tre") 310-byte edges records addressed by their byte
// position. The file stays open while the log records or is shown; the list reads only the entries
// it shows. The record also carries the list's view state (first shown entry, cursor, selection).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

struct TKVXLogData;
struct TKVXLogEdges;

constexpr int TrafficFileHeader = 23;
// The 23 header bytes.
QByteArray TrafficFileHeaderBytes();

class TLogFile {
public:
    explicit TLogFile(int entrySize = 0) : EntrySize(entrySize) {}
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    QString Name;
    int EntrySize = 0;
    qint64 Size = 0;          // bytes in the file
    qint64 Count = 0;         // whole entries behind the header
    qint64 DisplayStart = 0;  // first entry shown
    qint64 ItemFocused = -1;  // entry with the cursor, -1 none
    qint64 SelectionPos1 = -1; // the two ends of the selected range, -1 none
    qint64 SelectionPos2 = -1;

    bool IsOpen() const { return FFile.isOpen(); }
    // Closes the handle, deletes a file of that name, creates it with the header and closes it again;
    // Count 0, view state reset. False when the file cannot be written.
    bool Create();
    // Opens the named file for reading and writing (only when it has a name, no open handle and an
    // entry size). A file whose first 23 bytes are not the header stays open but shows nothing
    // (Size and Count 0) and takes no entries. False when it cannot be opened.
    bool Open();
    // Opens for reading only (a saved file that may not be writable).
    bool OpenReadOnly();
    void Close();
    // Whether the header was found when the file was opened.
    bool HeaderValid() const { return FHeaderValid; }
    // Why the last open, append, flush or rewrite failed (empty when none has failed yet).
    QString LastError() const { return FLastError; }
    // Bytes of appended entries not yet written.
    qint64 PendingBytes() const { return FPendingUsed; }
    // Failed block writes and rewrites so far (a block may also be written by a read).
    qint64 WriteErrors() const { return FWriteErrors; }

    // Appends one entry behind the last whole entry. On a full write Count + 1 and Size grows; a
    // failed or short write changes neither. Returns the byte position written, -1 on failure.
    // Appends are gathered in a small buffer and written in blocks: every read, rewrite, Flush and
    // Close writes them first, so readers always see every entry counted.
    qint64 Append(const uint8_t* record);
    // Appending without a copy: the caller writes EntrySize bytes into the slot and commits them.
    // AppendSlot returns null when the file takes no entries.
    // The fast paths are here, since they run for every logged entry.
    uint8_t* AppendSlot() {
        // A block being gathered was started on a writable file with a valid header, and the file is
        // only closed after the block is flushed: the next slot needs no checks.
        if (FPendingUsed > 0) return reinterpret_cast<uint8_t*>(FPending.data() + FPendingUsed);
        return StartAppendBlock();
    }
    qint64 CommitAppend() {
        const qint64 pos = EndPosition();
        FPendingUsed += EntrySize;
        ++Count;
        if (pos + EntrySize > Size) Size = pos + EntrySize;
        if (FPendingUsed >= cAppendBlock && !Flush()) return -1;
        return pos;
    }
    // Writes the gathered appends. A block that cannot be written completely takes the entries it
    // did not write back out of Count and Size. False on such a failure.
    bool Flush();
    // Overwrites the entry at index (0 .. Count-1). False on failure.
    bool WriteEntry(qint64 index, const uint8_t* record);
    // Reads the entry at index; false (record zeroed) when it is not in the file.
    bool ReadEntry(qint64 index, uint8_t* record);
    // Reads EntrySize bytes at a byte position; false (record zeroed) outside the file's entries.
    bool ReadAt(qint64 position, uint8_t* record);
    // Reads up to maxEntries entries from first into buffer in one read; the number of whole entries.
    qint64 ReadBlock(qint64 first, qint64 maxEntries, QByteArray& buffer);

    qint64 EntryPosition(qint64 index) const { return TrafficFileHeader + index * EntrySize; }
    // Byte position at which the next entry will be appended.
    qint64 EndPosition() const { return EntryPosition(Count); }
    // Reset of the view state (first entry, cursor, selection).
    void ResetView();

private:
    bool OpenMode(QIODevice::OpenMode mode);
    bool SeekTo(qint64 pos);

    static constexpr int cAppendBlock = 64 * 1024;
    // The first slot of a new block, after the checks (null when the file takes no entries).
    uint8_t* StartAppendBlock();

    QFile FFile;
    std::vector<char> FPending;   // appended entries not yet written (capacity cAppendBlock)
    qint64 FPendingUsed = 0;
    qint64 FPendingStart = 0;     // byte position of the first of them
    bool FHeaderValid = false;
    qint64 FPos = -1; // known position of the handle, -1 unknown
    QString FLastError;
    qint64 FWriteErrors = 0;
};

// Entry `index` of a traffic file (a cleared entry when it cannot be read).
bool ReadTraffic(TLogFile& F, qint64 index, TKVXLogData& entry);
// The edges record at byte position `position` of an edges file; position 0 (no record) or a record
// outside the file gives an all-zero record and false.
bool ReadEdges(TLogFile& F, qint64 position, TKVXLogEdges& edges);
