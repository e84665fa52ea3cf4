#pragma once
// Reading and writing the module's EEPROM: reads in requests of 16 bytes shown as dump rows, writes
// from the entry field, saving a range to a dump file and writing a dump file back, one line per
// write. Each write goes after the write password; the module answers it with the bytes as stored,
// which are compared with what was sent. Every request waits at most AnswerTimeoutMs for its answer.

#include "com_hub.h"
#include "datagram_records.h"
#include "eeprom_dump.h"

#include <QObject>
#include <QTimer>
#include <memory>

class QSaveFile;

enum TEepromState : uint8_t { eeReady = 0, eeReading = 1, eeWriting = 2, eeFileSaving = 3, eeFileLoading = 4 };

struct TEepromRow {
    int Address = 0;
    QByteArray Bytes;
    bool Differs = false; // the module stored other bytes than were written
};

class TEepromAccess : public QObject {
    Q_OBJECT
public:
    static constexpr int BytesPerLine = 16;
    static constexpr int EepromReqDataCount = 64;
    static constexpr int AnswerTimeoutMs = 2000;

    explicit TEepromAccess(TCOM& hub, QObject* parent = nullptr);
    ~TEepromAccess() override;

    // Registers RecvEepromData (once).
    void Start();
    bool Initialized() const { return FInitialized; }

    TEepromState EepromState() const { return FState; }
    // A file transfer runs: the window's read and write parts are locked.
    bool FileTransfer() const { return FState == eeFileSaving || FState == eeFileLoading; }
    quint32 ActAddress = 0;

    // Empties the rows and reads count bytes from start (rounded up to whole requests).
    void Read(int start, int count);
    // The bytes of the write field (pairs of hexadecimal digits separated by blanks), at most
    // EepromReqDataCount; false with a message for an odd number of digits.
    static bool ParseWriteField(const QString& text, QByteArray* bytes, QString* error);
    // Writes bytes at address after the password; false (nothing sent) without a password.
    bool WriteData(int address, const QByteArray& bytes);
    // Saves count bytes from start to a dump file; false with *error when the file cannot be created.
    bool SaveToFile(const QString& path, int start, int count, QString* error);
    // Checks the whole dump file, then writes it line by line; false with *error (naming file, line
    // and fault) when it cannot be read or has a broken line; nothing is sent then.
    bool WriteFile(const QString& path, QString* error);
    // Ends a read or transfer; a dump being saved is dropped (the old file stays).
    void Cancel(const QString& why = QString());

    void RecvEepromData(const TDebugDatagram& d);
    void SendEepromRequest();

    const QList<TEepromRow>& Rows() const { return FRows; }
    void ClearRows();
    // The lines of the last file write that came back different.
    int DifferingLines() const { return FDiffering; }
    // The last read or transfer ended early (no answer, cancelled, the file not written).
    bool Failed() const { return FFailed; }

signals:
    void RowsChanged();
    void StateChanged(TEepromState state);
    // done of total (requests of a save, lines of a file write).
    void Progress(int done, int total);
    // A transfer's end or fault, for the user.
    void Message(const QString& text);

private:
    void SetState(TEepromState s);
    void AddRows(int address, const QByteArray& bytes, const QByteArray* sent, bool toFile);
    bool SendNextLine();
    void Finish(const QString& message);
    void Timeout();

    TCOM& FHub;
    TEepromState FState = eeReady;
    bool FInitialized = false;
    int FReadStart = 0;
    int FReadCount = 0;
    int FWriteAddress = 0;
    QByteArray FWriteBytes;
    QList<TEepromRow> FRows;
    std::unique_ptr<QSaveFile> FSaveFile;
    QString FFileName;
    QList<TEepromDumpLine> FLines;
    int FNextLine = 0;
    int FDiffering = 0;
    int FFirstDiffering = -1;
    bool FFailed = false;
    QTimer FAnswerTimer;
};
