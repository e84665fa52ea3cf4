#pragma once
// The driver traffic log engine: records the packets between the module and its driver in a traffic
// file and tells its view what to show. It registers the receivers of the module's driver traffic
// reports and of a driver program's packets, switches the module's reporting on and off, keeps the
// type and address filters, throttles redraws under load and exports a selection as RTF.
//
// The list itself is not held in memory: the view reads the entries it shows from TrafficFile.

#include "can_log_data.h"
#include "doc_export_job.h"
#include "doc_output.h"
#include "frame.h"
#include "log_display_throttle.h"
#include "msg_reader.h"
#include "strtools.h"
#include "traffic_file.h"
#include "value_string_list.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include "log_modes.h"

#include <QStringList>
#include <QTimer>
#include <functional>

class TCOM;
struct TCanPacket;



// The columns in display order: their name (the ini key of their width), caption, hint, export width
// unit and designed width in pixels.
struct TCanTrafficColumn {
    const char* Name;
    const char* Caption;
    const char* Hint;
    int Tag;
    int DefaultWidth;
};
constexpr int cCanTrafficColumnCount = 6;
extern const TCanTrafficColumn cCanTrafficColumns[cCanTrafficColumnCount];
enum TCanTrafficColumnIndex { ccTime = 0, ccContinue = 1, ccSource = 2, ccType = 3, ccAddr = 4, ccData = 5 };

class TCanTrafficLog : public QObject {
    Q_OBJECT
    // First, so that it exists before DisplayControl refers to it.
    TLogDisplayThrottle FThrottle;

public:
    static constexpr const char* cCaption = "CAN Traffic";
    static constexpr const char* cDescriptionFile = "CanTraffic.msg";
    static constexpr const char* cLogExtension = ".trc";
    static constexpr const char* cExportHint =
        "Please mark the area which shall be exported\rwith the cursor line by holding the shift key.";
    static constexpr const char* cExportTitle = "Module <-> Driver Traffic";
    static constexpr int cListFontSize = 8;
    static constexpr int cDisplayInterval = 500;
    static constexpr int cActiveTicks = 5; // LoggingActiv stays true this many ticks after an entry

    explicit TCanTrafficLog(QObject* parent = nullptr);
    ~TCanTrafficLog() override;

    // ---- Description file ----
    // Reads "[DriverSource]" and "[DriverMessages]" and rebuilds the filters (all checked).
    TMsgReadResult ReadDescription(const QString& fileName = QString::fromLatin1(cDescriptionFile));
    TValueStringList CanSourceStrList;
    TValueStringList CanMgsTypeStrList;
    QString CanSourceStr(int aCanSource) const;
    QString CanTypeStr(int aCanType) const;

    // ---- Filters ----
    // The type filter has one mark per entry of CanMgsTypeStrList, the address filter 256 marks.
    QStringList TypeFilterTexts() const;
    static QStringList AddressFilterTexts();
    const QList<bool>& TypeSelection() const { return FTypeSelection; }
    const QList<bool>& AddressSelection() const { return FAddressSelection; }
    void SetTypeSelection(const QList<bool>& marks);    // missing marks stay checked
    void SetAddressSelection(const QList<bool>& marks);
    void SetTypeChecked(int index, bool checked);
    void SetAddressChecked(int address, bool checked);
    void SetAllTypes(bool checked);
    void SetAllAddresses(bool checked);
    // A type not in the description counts as selected; only the low 7 bits are compared.
    bool IsTypeSelected(int aCanType) const;
    bool IsAddressSelected(int aAddress) const;
    bool TypeFilterIncomplete() const;
    bool AddressFilterIncomplete() const;
    // "Filter On" may be checked only while some mark of either list is cleared.
    bool FilterPossible() const { return TypeFilterIncomplete() || AddressFilterIncomplete(); }
    bool FilterOn() const { return FFilterOn && FilterPossible(); }
    void SetFilterOn(bool on);

    // ---- Hub ----
    // Registers the receivers (1002 on channel tcKVXModule, 1003, 1004) and the comm-start procedure,
    // and sends through the hub. Queries of the driver connection and the lost counter use the hub.
    void AttachHub(TCOM* hub);
    void SetSender(TDebugDatagramSender* sender) { FSender = sender; }
    std::function<bool()> DriverConnected;  // a driver program is connected on the layer-3 link
    std::function<int()> LostCounter;       // the hub's count of repeated driver datagrams
    // Sees every packet datagram, whatever the state of the log (the driver interface statistics).
    std::function<void(const TDebugDatagram&)> DriverStatistics;

    // ---- Logging ----
    // Logs one packet datagram: 1002 and 1004 as driver packets, 1003 as a module packet.
    void LogBusTraffic(const TDebugDatagram& Datagram);
    void LogDriverCanMessages(const TDebugDatagram& Datagram); // taken as 1004
    void LogModuleCanMessages(const TDebugDatagram& Datagram); // taken as 1003
    // The driver packet service: a packet the tool sends to the module (logged as 1002), and the
    // module's answer it receives (logged as 1003).
    void LogDriverPacketSent(const TCanPacket& aPacket);
    void LogModulePacketReceived(const TCanPacket& aPacket);

    void SendTrafficRequest();
    void SetTrafficRequestOnOff(bool aOnOff);
    bool ForcedOff() const { return FForcedOff; }
    // "Log Traffic" and "Auto Scroll" as the window's check boxes show them.
    bool LogTraffic = true;
    bool AutoScroll = true;

    // ---- Log file and modes ----
    TTrafficFile TrafficFile;
    TViewMode ViewMode() const { return FViewMode; }
    // The log file while logging: base name of the program's temporary files plus ".trc".
    void SetTempFileBase(const QString& aBase) { FTempBase = aBase; }
    QString TempLogFileName() const { return FTempBase + QLatin1String(cLogExtension); }
    // Creates a new empty log file (an old one is deleted); the state becomes vmStopped.
    bool NewLogFile();
    // Logging: reopens the log file (or the temporary file, or creates it); vmLogView.
    bool StartLogging();
    // The window is hidden: the file is closed (vmStopped) and the module's reporting switched off.
    void StopLogging();
    bool ClearList();
    // Moves the log to aFileName and shows it (vmFileView). False (LastError) when it failed.
    bool SaveToFile(const QString& aFileName);
    // Shows a saved file (vmFileView). A file that is not a driver traffic file leaves the list
    // empty; the result is false then (LastError says why).
    bool LoadFromFile(const QString& aFileName);
    // Entries were logged since the log was created, cleared or saved.
    bool LoggedSinceSave() const { return FLoggedSinceSave; }
    QString LastError() const { return FLastError; }

    // The list's page: whole lines that fit (the focus is kept within it).
    int LogPageLines() const { return FLogPageLines; }
    void SetLogPageLines(int lines);
    bool ReadEntry(int aIndex, TCanLogData& aEntry);

    // ---- Display rate (the shared display throttle) ----
    TLogDisplayControl& DisplayControl;
    bool LoggingActiv() const { return FThrottle.LoggingActiv(); }
    // One display tick (the timer calls it every cDisplayInterval ms while logging, and after the
    // log stopped until "logging active" has run out).
    void DisplayTick() { FThrottle.Tick(); }
    QTimer& DisplayTimer() { return FThrottle.Timer(); }

    // ---- Texts ----
    // The shared time stamp (strtools), kept under the log's name.
    static QString TimeStampStr(double aTime) { return ::TimeStampStr(aTime); }
    QStringList CellTexts(const TCanLogData& aEntry) const;
    // The caption for the mode: the part of aCaption before " (" with the mode's suffix.
    QString Title(const QString& aCaption = QString::fromLatin1(cCaption)) const;
    // The lost-packets notice, or an empty text while the counter is 0.
    QString LostPacketsText() const;
    // True when the hub's counter changed since the last call.
    bool CheckLostPackets();

    // ---- Export ----
    // The selection spans more than one entry.
    bool ExportSelectionValid() const;
    // "Export as RTF  (" + selected entries minus one + "  lines)"
    QString ExportDialogTitle() const;
    // Writes the document of the selection at once; aFileName empty: handed to the sink (the
    // clipboard). A file is written as a stream.
    bool ExportRtf(const QString& aFileName, TDocClipboardSink aSink = {});
    // Starts the export of the selection as a job that writes a slice of rows per event-loop turn
    // (progress, cancel; the job belongs to the caller). Null (LastError) when the selection is too
    // short or the file cannot be created.
    TDocExportJob* StartExportRtf(const QString& aFileName, TDocClipboardSink aSink = {}, QObject* aParent = nullptr);
    // The document of the selection, for the export and the tests.
    void WriteExport(TDocOutput& aDoc);
    // Its parts: title and column headers, a slice of entries (the number written, 0 when they
    // cannot be read), and the end.
    void WriteExportBegin(TDocOutput& aDoc);
    qint64 WriteExportRows(TDocOutput& aDoc, qint64 aFirst, qint64 aCount);
    void WriteExportEnd(TDocOutput& aDoc);

signals:
    void Redraw();                            // the list should be drawn again
    void ModeChanged(TViewMode aMode);        // title, menu states
    void FiltersChanged();
    void LogWriteFailed(const QString& aWhy); // once, until a write succeeds again
    void LogWriteRecovered();
    void EntryLogged();

private:
    bool OpenTempLog();
    TDocExportJob::TParts ExportParts();
    void SetViewMode(TViewMode aMode);
    void SendCanMode(uint8_t aMode);

    TViewMode FViewMode = vmStopped;
    QString FTempBase;
    QString FLastError;
    bool FForcedOff = false;
    bool FFilterOn = false;
    bool FLoggedSinceSave = false;
    int FLogPageLines = 20;
    int FLastLostCounter = 0;
    QList<bool> FTypeSelection;
    QList<bool> FAddressSelection;
    TDebugDatagramSender* FSender = nullptr;
    QPointer<TCOM> FHub;
};
