#pragma once
// The datagram monitor's engine: every datagram the tool sends to or receives from the module, seen
// through the hub's TX and RX hooks, kept in a bounded list and, while "log to File" is chosen,
// written line by line to the text file "KVXTrafficMonitor.txt".
//
// The list is a ring of raw records (time seen, direction, type, the data bytes that arrived); its
// texts are built only when a row is shown, a line written or the list saved. Before an entry is
// added, a list of more than ListLimit entries loses its oldest ListLimit / 2, so it never holds more
// than ListLimit + 1. New entries are announced once per event-loop turn (EntriesChanged), however
// many arrived in that turn.

#include "datagram_types.h"
#include "frame.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

class TCOM;
class TKVXTexts;

// One datagram as the monitor keeps it.
struct TMonitorRecord {
    double Time = 0;     // time of day as a fraction of a day
    bool Sent = false;   // sent by the tool ("PC"), else received
    bool Masked = false; // the password bytes were blanked out; shown as "**"
    uint16_t DType = 0;
    int Baud = 0;        // a sent life check: the link's rate, -1 on TCP; 0 otherwise
    QByteArray Data;     // the data bytes that arrived
};

class TDatagramMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int ListLimit = 2000;
    static constexpr int LampTime = 200;         // ms a lamp stays lit
    static constexpr int GroupSize = 16;         // data bytes per column
    static constexpr int FileDataColumn = 37;    // a file line's data text starts here
    static constexpr int FlushInterval = 400;    // ms; the file's buffer is written at least this often
    static constexpr int FlushBytes = 64 * 1024; // or when it holds this much
    static constexpr const char* cCaption = "KVXTrafficMonitor";
    static constexpr const char* cFileName = "KVXTrafficMonitor.txt";

    // hub and texts may be null (no link, no type texts).
    explicit TDatagramMonitor(TCOM* hub, const TKVXTexts* texts, QObject* parent = nullptr);
    ~TDatagramMonitor() override;

    // ---- Inputs ----
    // The main window's port error flag, read at each datagram written to the file.
    std::function<bool()> ComError;
    // The folder of the text file (that of the ini file in use).
    void SetFileFolder(const QString& folder) { FFolder = folder; }
    QString FilePath() const;

    // ---- The hooks ----
    // Registers TXDEvent and RXDEvent with the hub (each showing does it; they replace earlier ones).
    // The hooks hold a guard: once the monitor is destroyed they do nothing.
    void RegisterHooks();
    void TXDEvent(const TDebugDatagram& Datagram);
    void RXDEvent(const TDebugDatagram& Datagram);

    // ---- State ----
    bool Visible = false; // the window is shown
    bool bPaused = false;
    bool ShowDescriptions = true;
    bool bLogFileCreated() const { return FFile.isOpen(); }
    bool TxdLamp() const { return FTxdLamp; }
    bool RxdLamp() const { return FRxdLamp; }

    // ---- The list ----
    int Count() const { return FCount; }
    const TMonitorRecord& Record(int row) const { return FRing[size_t((FHead + row) % FRing.size())]; }
    // The data columns the list has (1 at least); grows when a datagram with more data is listed.
    int DataGroups() const { return FDataGroups; }
    static QString GroupCaption(int group); // "Data", "Data 16..31", ...
    // Bytes the list holds: its slots and the data bytes in them.
    qint64 HeldBytes() const;
    void ClearList();

    // ---- Texts ----
    static QString DirectionText(const TMonitorRecord& r); // "PC", "KVX", "µC "
    QString TypeText(const TMonitorRecord& r) const;
    // The data groups of a record (one text per 16 bytes; "Baud ..." for a sent life check).
    static QStringList DataGroupTexts(const TMonitorRecord& r);
    // Time, direction, type and the data groups of a row.
    QStringList RowTexts(int row) const;
    QString FileLine(const TMonitorRecord& r, bool comError) const;
    QString SaveLine(int row) const;

    // ---- Files ----
    // "log to File": clears the list and creates the file anew; false (with the reason) when it
    // cannot be created.
    bool StartFileLog(QString* error = nullptr);
    // "log to Screen" and closing the window: writes what is buffered and closes the file.
    void StopFileLog();
    // Writes the list, one line per entry; false (with the reason) when the file cannot be written.
    bool SaveList(const QString& fileName, QString* error = nullptr) const;
    // Writes the buffered lines now (the flush timer calls it).
    void FlushFile();
    bool WriteFailing() const { return FWriteFailing; }
    // Lines for the file that were not written because of a failure.
    qint64 LostLines() const { return FLostLines; }

    // Text files are Latin-1 with CR LF.
    static QByteArray FileBytes(const QString& line);

signals:
    // Once per event-loop turn with new entries: removed rows from the front, then added rows at the end.
    void EntriesChanged(int removed, int added);
    void ListCleared();
    void DataGroupsChanged(int groups);
    void LampsChanged();
    void WriteFailed(const QString& why);
    void WriteRecovered();

private:
    void Datagram(const TDebugDatagram& dg, bool sent);
    void Add(const TDebugDatagram& dg, int n, bool sent);
    void LightLamp(bool txd);
    void AnnounceBatch();

    TCOM* FHub;
    const TKVXTexts* FTexts;
    QString FFolder;
    std::vector<TMonitorRecord> FRing;
    int FHead = 0;
    int FCount = 0;
    int FDataGroups = 1;
    int FPendingRemoved = 0; // rows removed from the front since the last announcement
    int FAnnounced = 0;      // rows the last announcement left
    QTimer FBatchTimer;
    bool FTxdLamp = false;
    bool FRxdLamp = false;
    QTimer FTxdTimer;
    QTimer FRxdTimer;
    QFile FFile;
    QByteArray FFileBuffer;
    QTimer FFlushTimer;
    bool FWriteFailing = false;
    qint64 FLostLines = 0;
    qint64 FBufferedLines = 0;
};
