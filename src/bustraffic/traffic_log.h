#pragma once
// TKVXTrafficLog, the engine of the bus traffic log: it turns the module's traffic log datagrams into
// log entries, joins each send telegram with its answer into one entry (a bus cycle), marks
// abstracted cycle sequences and events, attaches receive waveforms, filters entries while logging,
// learns element types, and appends every entry at once to the temporary traffic file. The window
// that shows the log (TRecvPulseDiagram) owns one engine; the engine shows nothing itself and reports
// through signals, so it runs without a screen.
//
// Receivers (they do nothing unless the log is in vmLogView, the exception message excepted):
// DTMPTrafficLog -> LogBusTraffic, DTMPWaveFromLog -> RecvEdges, DTMPTrafficSendLog ->
// LogBusSendTraffic, DTMPTrafficRecvLog -> LogBusRecvTraffic, DTMPTrafficAbstractStartLog /
// StopLog -> LogBusStartAbstraction / LogBusStopAbstraction, DTMPTrafficEventLog -> LogBusEvent.

#include "authority_level.h"
#include "log_display_throttle.h"
#include "frame.h"
#include "kvx_log_data.h"
#include "kvx_log_edges.h"
#include "traffic_log_file.h"
#include "traffic_export.h"
#include "traffic_selection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include "log_modes.h"

#include <functional>
#include <memory>

class TCOM;
class TKVXTexts;
class TIniFileX;

enum TEdgesWriteMode : uint8_t { emAppend = 0, emNew = 1 };


// The four logging options: traffic "Always" / "Triggered only", waveform "Always" / "Triggered only".
enum TLogOption : uint8_t { loLogTraffic = 0, loLogTriggeredTraffic = 1, loLogWaveForm = 2, loLogTriggeredWaveform = 3 };

class TKVXTrafficLog : public QObject {
    Q_OBJECT
public:
    static constexpr const char* cSection = "KVXTraffic";
    static constexpr const char* cCaption = "KVX Traffic";
    static constexpr int cDisplayUpdateInterval = 500; // ms
    static constexpr int cSaveBytesInterval = 10000;   // ms
    static constexpr int cStopWaitMs = 1000;           // longest wait for the serial output queue
    // Edges positions are signed 32-bit: the edges file never grows beyond this.
    static constexpr qint64 cMaxEdgesFileSize = 0x7FFFFFFF;

    // tempBase: the program's temporary folder and name without extension; the log lives in
    // tempBase + ".trf" and tempBase + ".tre". texts may be null (no element type learning, no
    // exception texts).
    TKVXTrafficLog(const QString& tempBase, TKVXTexts* texts, QObject* parent = nullptr);
    ~TKVXTrafficLog() override;

    // ---- Wiring ----
    void SetSender(TDebugDatagramSender* sender) { FSender = sender; }
    // Registers the receivers and the comm-start procedures with the hub, which also becomes the
    // sender. The registrations stay until the hub clears them; after the engine is gone they do
    // nothing.
    void RegisterWithHub(TCOM& hub);
    void SetAuthorityLevelSource(std::function<TAuthorityLevel()> source) { FAuthority = std::move(source); }
    // The time of day as a fraction of a day (tests replace it).
    void SetClock(std::function<double()> clock) { FClock = std::move(clock); }
    // Lines of the visible page, for the auto-scroll.
    void SetPageLines(int lines) { FPageLines = lines < 1 ? 1 : lines; }
    int PageLines() const { return FPageLines; }

    // ---- Receivers (Size = data bytes) ----
    void LogBusTraffic(const TDebugDatagram& dg);
    void RecvEdges(const TDebugDatagram& dg);
    void LogBusSendTraffic(const TDebugDatagram& dg);
    void LogBusRecvTraffic(const TDebugDatagram& dg);
    void LogBusStartAbstraction(const TDebugDatagram& dg);
    void LogBusStopAbstraction(const TDebugDatagram& dg);
    void LogBusEvent(const TDebugDatagram& dg);

    // ---- Logging modes (comm-start procedures and the four options) ----
    void SendTrafficRequest();
    void SendWaveformRequest();
    bool Option(TLogOption option) const { return FOptions[option]; }
    // A click on an option that leaves it `checked`: the exclusion within its pair, then exactly one
    // mode request.
    void OptionClick(TLogOption option, bool checked);
    // Sets an option without sending (settings at creation).
    void SetOption(TLogOption option, bool checked) { FOptions[option] = checked; }
    uint8_t TrafficModeByte() const;
    uint8_t WaveformModeByte() const;
    int SendSemaphore() const { return FSendSemaphore; }

    // ---- Filter, auto-scroll ----
    TTrafficSelection& Selection() { return FSelection; }
    const TTrafficSelection& Selection() const { return FSelection; }
    // "Filter On": can be checked only while a selection list is active.
    bool FilterOn() const { return FFilterOn; }
    void SetFilterOn(bool on);
    // After a change of the selection lists: "Filter On" is unchecked when no list is active.
    void SelectionChanged();
    bool AutoScroll() const { return FAutoScroll; }
    void SetAutoScroll(bool on) { FAutoScroll = on; }

    // ---- Life cycle ----
    void CreateLogging();  // new empty temporary files, vmStopped
    void StartLogging();   // open the temporary files (as they are), vmLogView
    void ClearList();      // "&Clear List": create, start
    void LoggingModeClick(); // "Logging &Mode": start logging when not logging
    // Closes both files; with a connected serial port (or TCP link) switches the module's logging off
    // and waits at most cStopWaitMs for the serial output queue (not when the connection is lost).
    void StopLogging();
    // The end of the log's life: stops logging (see StopLogging) and both timers. The window calls it
    // at the start of its own destruction, while everything the engine reports to still exists.
    void Shutdown();
    void ClearElementTypes();

    // ---- Saving and loading (traffic_log_files.cpp) ----
    static constexpr const char* cSaveQuestion = "KVX traffic has been logged. Would you like to save it ?";
    // Moves the temporary pair to name and its ".tre" (the old pair of that name is replaced only
    // once both are beside it) and shows the saved pair read-only. On failure (LastFileError says
    // why) the old pair stays, logging goes on in the temporary files and Changed stays set.
    bool SaveKVXTraffic(const QString& name);
    // Shows a saved pair read-only. A file that cannot be opened or has no traffic header leaves the
    // log as it was (false, LastFileError); a missing or damaged edges file shows the entries without
    // waveforms.
    bool LoadKVXTraffic(const QString& name);
    // Why a name cannot be saved to (forLoad: loaded from); empty when it can.
    static QString FileNameProblem(const QString& name, bool forLoad);
    // name with its extension replaced by ext (".tre", ".trt").
    static QString SiblingName(const QString& name, const QString& ext);
    QString LastFileError() const { return FLastFileError; }
    // A loaded log whose edges file is missing or damaged.
    bool EdgesMissing() const { return FEdgesMissing; }
    // The RTF export of the selected entries (its font size lasts for the run of the log).
    TKVXTrafficExport& Export() { return FExport; }

    // ---- State ----
    TViewMode ViewMode() const { return FViewMode; }
    TLogFile& TrafficFile() { return FTrafficFile; }
    TLogFile& EdgesFile() { return FEdgesFile; }
    QString TrafficFileName() const { return FTempBase + QStringLiteral(".trf"); }
    QString EdgesFileName() const { return FTempBase + QStringLiteral(".tre"); }
    bool Changed() const { return FChanged; }
    bool MenuLogging() const { return FMenuLogging; }
    qint64 SaveBytesPerTime() const { return FSaveBytesPerTime; }
    QString RateText() const { return FRateText; }
    QString Title() const; // caption with the state of the log
    bool LoggingActiv() const { return FThrottle.LoggingActiv(); }
    bool EdgesStopped() const { return FEdgesStopped; }
    // A write to the traffic or edges file failed and none has succeeded since.
    bool WriteFailed() const { return FWriteFailed; }
    const TLogDisplayControl& DisplayControl() const { return FThrottle.Control; }
    const TKVXLogData& ActTraffic() const { return FActTraffic; }
    int ActCycleNr() const { return FActCycleNr; }
    bool SendCyclePending() const { return FSendCyclePending; }
    bool WaitingForRecvData() const { return FWaitingForRecvData; }
    bool WaitingForAbstractionEnd() const { return FWaitingForAbstractionEnd; }
    bool AbstractionFilterActive() const { return FAbstractionFilterActive; }
    TKVXTexts* Texts() const { return FTexts; }

    // Timers (public so that tests can step them).
    void DisplayUpdateTimerTimer();
    void SaveBytesTimerTimer();

    // ---- Settings of section "KVXTraffic" owned by the engine ----
    // "LogSelectedTrafficOnly", "LogTraffic", "LogTriggeredTraffic", "AutoScroll", "LogWaveform",
    // "LogWaveFormTriggered" and the four selection lists.
    void ReadSettings(const TIniFileX& ini);
    void WriteSettings(TIniFileX& ini) const;

signals:
    // The text of a module exception, to be shown in a message box (expert level only).
    void ExceptionMessage(const QString& text);
    // The list should be redrawn (after an entry in dmAtOnce mode, or by the display timer).
    void RedrawRequested();
    // The entry at index was rewritten in the file (waveform attached later).
    void EntryRewritten(qint64 index);
    // The files were created or (re)opened: every cached entry is stale.
    void LogReset();
    void TitleChanged();
    void LoggingActiveChanged(bool active);
    void OptionsChanged();
    // A write to the log files failed (once, until a write succeeds again): entries were lost.
    void LogWriteFailed(const QString& why);
    void LogWriteRecovered();

private:
    enum TActState : uint8_t { acNone, acPending, acWritten, acDropped };

    bool IsLogging() const { return FViewMode == vmLogView; }
    // The clock of the entries; the usual case (a reading of this pass of the event loop) is here.
    double Now() {
        if (!FClock && FClockUses > 0 && FClockTime > 0) {
            --FClockUses;
            return FClockTime;
        }
        return ReadClock();
    }
    double ReadClock();
    void MenuMode(bool logging);
    void OpenLogFiles();
    void LogListAdd(TKVXLogData& entry, bool isActTraffic);
    bool PassesFilter(const TKVXLogData& entry) const;
    bool WriteTraffic(const TKVXLogData& entry, qint64* index);
    void AutoScrollView();
    void WriteOpenSendCycle();
    void NeTypeAutoLearn();
    qint64 AppendEdges(const TKVXLogEdges& edges);
    void DecodeSend(const TDebugDatagram& dg, bool abstractionStart);
    void SendMode(int dtype, uint8_t mode);
    static int DataSize(const TDebugDatagram& dg) { return dg.Size < DebugDataSize ? dg.Size : DebugDataSize; }
    void WriteFailure(const TLogFile& file);
    void FlushLogFiles();
    void WriteSuccess();

    QString FTempBase;
    TKVXTexts* FTexts = nullptr;
    TDebugDatagramSender* FSender = nullptr;
    QPointer<TCOM> FHub;
    std::function<TAuthorityLevel()> FAuthority;
    std::function<double()> FClock;
    // The time of day read for the datagrams handed over in one pass of the event loop: they arrived
    // together. It is read again when the loop is about to wait or wakes up, and after
    // cClockReuse entries at the latest.
    static constexpr int cClockReuse = 32;
    double FClockTime = 0;
    int FClockUses = 0;
    std::shared_ptr<TKVXTrafficLog*> FAlive; // cleared at destruction; receivers check it

    TLogFile FTrafficFile{cKVXLogDataSize};
    TLogFile FEdgesFile{cKVXLogEdgesSize};
    TKVXTrafficExport FExport{FTrafficFile, FTexts};
    TViewMode FViewMode = vmStopped;
    bool FChanged = false;
    bool FMenuLogging = false;
    qint64 FSaveBytesPerTime = 0;
    QString FRateText = QStringLiteral("0 kByte/h");
    int FSendSemaphore = 0;
    int FPageLines = 1;
    bool FEdgesStopped = false;
    bool FEdgesMissing = false;
    QString FLastFileError;
    bool FWriteFailed = false;
    bool FWrittenSinceTick = false;  // entries went to the files since the last display period
    qint64 FSeenTrafficErrors = 0;   // failed writes of the files seen at the last period
    qint64 FSeenEdgesErrors = 0;

    // Cycle assembly
    TKVXLogData FActTraffic;
    int FActCycleNr = -1;
    bool FSendCyclePending = false;
    bool FWaitingForRecvData = false;
    bool FWaitingForAbstractionEnd = false;
    bool FAbstractionFilterActive = false;
    uint8_t FLastAddrMode = 255;
    // What became of the entry of the current cycle, so that its waveform finds it.
    TActState FActState = acNone;
    qint64 FActIndex = -1;

    bool FOptions[4] = {false, false, false, false};
    bool FFilterOn = false;
    bool FAutoScroll = true;
    TTrafficSelection FSelection;

    TLogDisplayThrottle FThrottle; // its period is the display update timer
    QTimer FSaveBytesTimer;
};
