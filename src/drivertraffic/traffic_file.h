#pragma once
// A traffic file: an 80-byte header followed by fixed-size records, with the view state of the list
// that shows it (first shown entry, focused entry, selection). The logs keep their entries here, not
// in memory, so a log can grow long and be saved by renaming the file.
//
// Header (little-endian): 0 marker (length byte and up to 63 characters, rest zero), 64 RecordSize,
// 68 Count, 72 DisplayStart, 76 ItemFocused (signed 32-bit each). Record n lies at 80 + n * RecordSize.
//
// Count in the header is brought up to date only when the file is closed; a file that was never closed
// (a crash while logging) therefore opens with the number of whole records it really holds.

#include "log_list_source.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <climits>

constexpr int cTrafficFileHeaderSize = 80;
constexpr int cTrafficFileMarkerSize = 64;
constexpr int cTrafficFileMarkerMaxLen = 63;

struct TTrafficFileHeader {
    QByteArray TrafficFileMarker; // without its length byte
    int32_t RecordSize = 0;
    int32_t Count = 0;
    int32_t DisplayStart = 0;
    int32_t ItemFocused = 0;

    static TTrafficFileHeader FromBytes(const QByteArray& bytes);
    QByteArray ToBytes() const; // always 80 bytes
};

// Adjusts the first shown entry Display so that entry Ptr lies within PageLineCount entries from it.
// A negative Ptr or Display counts from the end (Limit added); a Display of Limit or more is reduced
// by Limit.
int MakeVisible(int Ptr, int Display, int PageLineCount, int Limit);

class TTrafficFile : public QObject {
    Q_OBJECT
public:
    explicit TTrafficFile(QObject* parent = nullptr);
    ~TTrafficFile() override;

    void Clear();
    // Creates the file anew (an existing file of that name is deleted) with an empty header.
    bool New(const QString& aFileName, const QByteArray& aTrafficFileMarker, int aEntryNrBytes);
    // Opens a file that must carry the marker and records of aEntryNrBytes bytes.
    bool Open(const QString& aFileName, const QByteArray& aTrafficFileMarker, int aEntryNrBytes);
    // Opens the remembered file again.
    bool Open();
    // Opens a file as Open does, but for reading only: Close leaves the file exactly as it was.
    bool OpenReadOnly(const QString& aFileName, const QByteArray& aTrafficFileMarker, int aEntryNrBytes);
    // Writes the count and the view state into the header and closes the file.
    bool Close();
    void Delete();
    // Appends one record (missing bytes are zero). A failed write is reported by WriteFailed once,
    // until a write succeeds again.
    bool Write(const QByteArray& aTrafficRecord);
    bool Write(const uint8_t* aTrafficRecord, qsizetype aSize);
    bool Read(int aTrafficRecNr, QByteArray& aTrafficRecord);
    // Reads up to aMaxRecords records from aFirst in one read into aBuffer; returns the number of whole
    // records read.
    int ReadBlock(int aFirst, int aMaxRecords, QByteArray& aBuffer);
    // Moves the file to a new name (a file of that name is replaced) and opens it there.
    bool Save(const QString& aNewFileName);

    void JumpItemFocused(int aDelta);
    void MakeFocusedItemVisible();
    void SetSelectionPos1(int p);
    void SetSelectionPos2(int p);
    bool ItemSelected(int Entry) const;
    void MoveSelection(bool aShiftPressed);

    bool IsOpen() const { return FFile.isOpen(); }
    bool IsWritable() const { return FFile.isOpen() && FFile.isWritable(); }
    bool WriteError() const { return FWriteError; }
    QString LastError() const { return FLastError; }
    // The header's count disagreed with the file's length when it was opened.
    bool CountRecovered() const { return FCountRecovered; }

    // State (the names the owners use)
    QString Name;
    QByteArray TrafficFileMarker;
    qint64 Size = 0;
    int RecordSize = 0;
    int Count = 0;
    int DisplayStart = -1;
    int DisplayLines = 20;
    int ItemFocused = -1;
    bool Changed = false;
    int SelectionPos1 = -1;
    int SelectionPos2 = -1;
    qint64 SaveBytesPerTime = 0;

signals:
    void WriteFailed(const QString& aMessage);
    void WriteRecovered();

private:
    bool FailWrite(const QString& message);
    QFile FFile;
    int FExpectedRecordSize = 0;
    bool FReadOnly = false;
    int FSelectionAnchor = -1;
    bool FWriteError = false;
    bool FCountRecovered = false;
    QString FLastError;
};

// The driver log's list state in its traffic file: the cursor steps within the file, the selection
// runs from where it was started to the cursor.
class TTrafficFileListSource : public TLogListSource {
public:
    explicit TTrafficFileListSource(TTrafficFile& file) : FFile(file) {}
    qint64 Count() const override { return FFile.Count; }
    qint64 DisplayStart() const override { return FFile.DisplayStart; }
    void SetDisplayStart(qint64 row) override { FFile.DisplayStart = int(row); }
    qint64 ItemFocused() const override { return FFile.ItemFocused; }
    void SetItemFocused(qint64 row) override { FFile.ItemFocused = int(row); }
    void JumpItemFocused(qint64 delta) override {
        FFile.JumpItemFocused(int(qBound(qint64(INT_MIN / 2), delta, qint64(INT_MAX / 2))));
    }
    void MoveSelection(qint64, bool shift) override { FFile.MoveSelection(shift); }
    bool ItemSelected(qint64 row) const override { return row <= INT_MAX && FFile.ItemSelected(int(row)); }

private:
    TTrafficFile& FFile;
};
