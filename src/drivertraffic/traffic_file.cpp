/*
 * Keeps a log of fixed-size records after a fixed-size header that holds a length-prefixed marker,
 * the record size, the count and the view position. New writes a fresh header. Open checks the
 * marker and record size and takes the count from the file's length rather than from the header.
 * Close writes the live count and view state back into the header. Write places zero-padded
 * records by number and signals the first failure and the later recovery. The focus, the display
 * start and a Shift-extended selection are kept as record numbers.
 */
#include "traffic_file.h"

#include "byte_io.h"
#include "file_replace.h"

#include <QFileInfo>
#include <climits>

namespace {
// 1 MiB; New and Open both reject larger record sizes.
constexpr int cMaxRecordSize = 1 << 20;

// Cutting the marker the same way on both sides lets Open compare the expected marker with what
// ToBytes stored.
QByteArray CutMarker(const QByteArray& marker) { return marker.left(cTrafficFileMarkerMaxLen); }
} // namespace

// Layout: byte 0 is the marker length (clamped to the maximum), the marker starts at byte 1, and
// the 32-bit fields sit at 64, 68, 72 and 76.
TTrafficFileHeader TTrafficFileHeader::FromBytes(const QByteArray& bytes) {
    TByteReader r(bytes);
    TTrafficFileHeader h;
    const int len = qMin<int>(r.U8(0), cTrafficFileMarkerMaxLen);
    h.TrafficFileMarker = bytes.mid(1, len);
    h.RecordSize = r.I32(64);
    h.Count = r.I32(68);
    h.DisplayStart = r.I32(72);
    h.ItemFocused = r.I32(76);
    return h;
}

// Starts from a zero-filled buffer, so every byte outside the written fields is zero.
QByteArray TTrafficFileHeader::ToBytes() const {
    QByteArray out(cTrafficFileHeaderSize, '\0');
    TByteWriter w(reinterpret_cast<uint8_t*>(out.data()), out.size());
    const QByteArray marker = CutMarker(TrafficFileMarker);
    w.U8(0, uint8_t(marker.size()));
    w.FixedString(1, marker, cTrafficFileMarkerSize - 1);
    w.I32(64, RecordSize);
    w.I32(68, Count);
    w.I32(72, DisplayStart);
    w.I32(76, ItemFocused);
    return out;
}

// Negative positions wrap by Limit first. Example: Ptr 50, Display 10 and 20 lines give Display
// 31, making 50 the last shown line; Ptr 5 with Display 10 gives Display 5.
int MakeVisible(int Ptr, int Display, int PageLineCount, int Limit) {
    if (Ptr < 0) Ptr += Limit;
    if (Display < 0) Display += Limit;
    if (Ptr >= Display + PageLineCount) Display = Ptr - PageLineCount + 1;
    if (Ptr < Display) Display = Ptr;
    if (Display >= Limit) Display -= Limit;
    return qMax(Display, 0);
}

TTrafficFile::TTrafficFile(QObject* parent) : QObject(parent) { Clear(); }

TTrafficFile::~TTrafficFile() { Close(); }

// Closes without writing the header, unlike Close.
void TTrafficFile::Clear() {
    if (FFile.isOpen()) FFile.close();
    Name.clear();
    TrafficFileMarker.clear();
    Size = 0;
    RecordSize = 0;
    Count = 0;
    DisplayStart = -1;
    ItemFocused = -1;
    Changed = false;
    SelectionPos1 = -1;
    SelectionPos2 = -1;
    SaveBytesPerTime = 0;
    FExpectedRecordSize = 0;
    FSelectionAnchor = -1;
    FWriteError = false;
    FCountRecovered = false;
}

// An existing file of that name is deleted first. With an invalid record size, Name and the sizes
// are still set but no file is created.
bool TTrafficFile::New(const QString& aFileName, const QByteArray& aTrafficFileMarker, int aEntryNrBytes) {
    Close();
    if (QFile::exists(aFileName)) QFile::remove(aFileName);
    Clear();
    FReadOnly = false;
    Name = aFileName;
    TrafficFileMarker = aTrafficFileMarker;
    RecordSize = aEntryNrBytes;
    FExpectedRecordSize = aEntryNrBytes;
    if (aEntryNrBytes <= 0 || aEntryNrBytes > cMaxRecordSize) {
        FLastError = QStringLiteral("Invalid record size.");
        return false;
    }
    FFile.setFileName(aFileName);
    if (!FFile.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
        FLastError = FFile.errorString();
        return false;
    }
    TTrafficFileHeader h;
    h.TrafficFileMarker = aTrafficFileMarker;
    h.RecordSize = aEntryNrBytes;
    // The header starts with a count of 0; Close brings it up to date.
    if (FFile.write(h.ToBytes()) != cTrafficFileHeaderSize) {
        FLastError = FFile.errorString();
        FFile.close();
        return false;
    }
    Size = cTrafficFileHeaderSize;
    return true;
}

// The selection survives reopening the same file and is reset for a different one.
bool TTrafficFile::Open(const QString& aFileName, const QByteArray& aTrafficFileMarker, int aEntryNrBytes) {
    Close();
    if (aFileName != Name) {
        SelectionPos1 = SelectionPos2 = FSelectionAnchor = -1;
    }
    Name = aFileName;
    TrafficFileMarker = aTrafficFileMarker;
    FExpectedRecordSize = aEntryNrBytes;
    FReadOnly = false;
    return Open();
}

bool TTrafficFile::OpenReadOnly(const QString& aFileName, const QByteArray& aTrafficFileMarker, int aEntryNrBytes) {
    Close();
    Name = aFileName;
    TrafficFileMarker = aTrafficFileMarker;
    FExpectedRecordSize = aEntryNrBytes;
    SelectionPos1 = SelectionPos2 = FSelectionAnchor = -1;
    FReadOnly = true;
    return Open();
}

// Read-write is tried unless read-only was asked for, then plain read-only. A file opened
// read-only makes Close skip its header write.
bool TTrafficFile::Open() {
    if (Name.isEmpty() || FFile.isOpen()) return false;
    FFile.setFileName(Name);
    // Shared read and write; a file we may not write is still shown.
    if ((FReadOnly || !FFile.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) &&
        !FFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        FLastError = FFile.errorString();
        return false;
    }
    const QByteArray bytes = FFile.read(cTrafficFileHeaderSize);
    const TTrafficFileHeader h = TTrafficFileHeader::FromBytes(bytes);
    auto reject = [this](const QString& why) {
        FLastError = why;
        FFile.close();
        Size = 0;
        Count = 0;
        return false;
    };
    if (bytes.size() < cTrafficFileHeaderSize) return reject(QStringLiteral("The file is too short."));
    if (h.TrafficFileMarker != CutMarker(TrafficFileMarker))
        return reject(QStringLiteral("The file is not of the expected kind."));
    if (h.RecordSize <= 0 || h.RecordSize > cMaxRecordSize ||
        (FExpectedRecordSize > 0 && h.RecordSize != FExpectedRecordSize))
        return reject(QStringLiteral("The file's record size does not fit."));

    Size = FFile.size();
    RecordSize = h.RecordSize;
    // The records the file really holds; the header's count is only brought up to date at close.
    const qint64 whole = (Size - cTrafficFileHeaderSize) / RecordSize;
    Count = int(qMin<qint64>(whole, INT_MAX - 1));
    FCountRecovered = h.Count != Count;
    DisplayStart = 0;
    ItemFocused = -1;
    Changed = false;
    return true;
}

// The header is read back first so that bytes outside its fields are kept; only the fields are
// replaced. Returns true when nothing is open.
bool TTrafficFile::Close() {
    if (!FFile.isOpen()) return true;
    bool ok = true;
    if (FFile.isWritable()) {
        FFile.seek(0);
        TTrafficFileHeader h = TTrafficFileHeader::FromBytes(FFile.read(cTrafficFileHeaderSize));
        h.TrafficFileMarker = TrafficFileMarker;
        h.RecordSize = RecordSize;
        h.Count = Count;
        h.DisplayStart = DisplayStart;
        h.ItemFocused = ItemFocused;
        ok = FFile.seek(0) && FFile.write(h.ToBytes()) == cTrafficFileHeaderSize;
        if (!ok) FLastError = FFile.errorString();
    }
    FFile.close();
    return ok;
}

void TTrafficFile::Delete() {
    Close();
    if (!Name.isEmpty()) QFile::remove(Name);
    Clear();
}

// Always returns false; WriteFailed fires only on the first failure of a run.
bool TTrafficFile::FailWrite(const QString& message) {
    FLastError = message;
    if (!FWriteError) {
        FWriteError = true;
        emit WriteFailed(message);
    }
    return false;
}

bool TTrafficFile::Write(const QByteArray& aTrafficRecord) {
    return Write(reinterpret_cast<const uint8_t*>(aTrafficRecord.constData()), aTrafficRecord.size());
}

// Data shorter than the record is padded with zeros and longer data is cut. Example: RecordSize 8
// and aSize 3 give 3 data bytes followed by 5 zeros.
bool TTrafficFile::Write(const uint8_t* aTrafficRecord, qsizetype aSize) {
    if (!FFile.isOpen()) return FailWrite(QStringLiteral("The log file is not open."));
    if (!FFile.isWritable()) return FailWrite(QStringLiteral("The log file cannot be written."));
    if (Count >= INT_MAX - 1) return FailWrite(QStringLiteral("The log file is full."));
    QByteArray record(RecordSize, '\0');
    if (aTrafficRecord && aSize > 0) memcpy(record.data(), aTrafficRecord, size_t(qMin<qsizetype>(aSize, RecordSize)));
    // Records are placed by number, so a torn record left by an earlier failure is overwritten.
    const qint64 pos = cTrafficFileHeaderSize + qint64(Count) * RecordSize;
    if (!FFile.seek(pos)) return FailWrite(FFile.errorString());
    const qint64 written = FFile.write(record);
    if (written != RecordSize) {
        const QString why = FFile.errorString();
        // Trimming a partial record keeps the file length a whole number of records, which Open
        // relies on for its count.
        if (written > 0) FFile.resize(pos);
        return FailWrite(why.isEmpty() ? QStringLiteral("The log file could not be written.") : why);
    }
    ++Count;
    Size = qMax(Size, pos + RecordSize);
    // SaveBytesPerTime only grows here; Clear sets it back to 0.
    SaveBytesPerTime += RecordSize;
    Changed = true;
    if (FWriteError) {
        FWriteError = false;
        emit WriteRecovered();
    }
    return true;
}

bool TTrafficFile::Read(int aTrafficRecNr, QByteArray& aTrafficRecord) {
    aTrafficRecord.clear();
    if (!FFile.isOpen() || aTrafficRecNr < 0 || aTrafficRecNr >= Count) return false;
    if (!FFile.seek(cTrafficFileHeaderSize + qint64(aTrafficRecNr) * RecordSize)) return false;
    aTrafficRecord = FFile.read(RecordSize);
    return aTrafficRecord.size() == RecordSize;
}

// The buffer is grown but never shrunk. Returns the whole records actually read. Example: aFirst
// 8, aMaxRecords 5 and Count 10 read 2 records.
int TTrafficFile::ReadBlock(int aFirst, int aMaxRecords, QByteArray& aBuffer) {
    if (!FFile.isOpen() || aFirst < 0 || aFirst >= Count || aMaxRecords <= 0) return 0;
    const int n = qMin(aMaxRecords, Count - aFirst);
    const qint64 want = qint64(n) * RecordSize;
    if (aBuffer.size() < want) aBuffer.resize(want);
    if (!FFile.seek(cTrafficFileHeaderSize + qint64(aFirst) * RecordSize)) return 0;
    qint64 got = 0;
    while (got < want) {
        const qint64 r = FFile.read(aBuffer.data() + got, want - got);
        if (r <= 0) break;
        got += r;
    }
    return int(got / RecordSize);
}

// Close runs first, so the moved file carries the current count in its header.
bool TTrafficFile::Save(const QString& aNewFileName) {
    if (Name.isEmpty() || aNewFileName.isEmpty()) return false;
    Close();
    const QFileInfo from(Name), to(aNewFileName);
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath()) {
        // Saving under its own name: nothing to move.
        const bool ok = Open();
        Changed = false;
        return ok;
    }
    // The old file is replaced only once the log is beside it under a temporary name: a failure
    // leaves both files as they were.
    const TFileReplaceResult moved = ReplaceFiles({{Name, aNewFileName}});
    // On failure the old file is reopened under its old name.
    if (!moved.Ok) {
        FLastError = moved.Error;
        Open();
        return false;
    }
    Name = aNewFileName;
    const bool ok = Open();
    Changed = false;
    return ok;
}

// From no focus (-1), a delta of 1 lands on record 0.
void TTrafficFile::JumpItemFocused(int aDelta) {
    if (Count <= 0) {
        ItemFocused = -1;
        return;
    }
    const qint64 f = qint64(ItemFocused) + aDelta;
    ItemFocused = int(qBound<qint64>(0, f, qint64(Count) - 1));
}

// Uses DisplayLines as the page height.
void TTrafficFile::MakeFocusedItemVisible() {
    if (ItemFocused < 0 || Count <= 0) return;
    DisplayStart = MakeVisible(ItemFocused, DisplayStart, DisplayLines, Count);
}

// Setting the start also sets the anchor for later Shift moves; a swap keeps SelectionPos1 no
// greater than SelectionPos2.
void TTrafficFile::SetSelectionPos1(int p) {
    SelectionPos1 = p;
    FSelectionAnchor = p;
    if (SelectionPos1 >= 0 && SelectionPos2 >= 0 && SelectionPos1 > SelectionPos2)
        std::swap(SelectionPos1, SelectionPos2);
}

void TTrafficFile::SetSelectionPos2(int p) {
    SelectionPos2 = p;
    if (SelectionPos1 >= 0 && SelectionPos2 >= 0 && SelectionPos1 > SelectionPos2)
        std::swap(SelectionPos1, SelectionPos2);
}

bool TTrafficFile::ItemSelected(int Entry) const {
    return SelectionPos1 >= 0 && SelectionPos2 >= 0 && Entry >= SelectionPos1 && Entry <= SelectionPos2;
}

// Without Shift, the selection collapses to the focused entry. With no focus (-1), SelectionPos1
// is raised to 0.
void TTrafficFile::MoveSelection(bool aShiftPressed) {
    // The selection runs from its anchor (where it was started without Shift) to the focused entry.
    const int f = ItemFocused;
    if (!aShiftPressed || FSelectionAnchor < 0) FSelectionAnchor = f;
    SelectionPos1 = qMin(FSelectionAnchor, f);
    SelectionPos2 = qMax(FSelectionAnchor, f);
    if (SelectionPos1 < 0) SelectionPos1 = 0;
}
