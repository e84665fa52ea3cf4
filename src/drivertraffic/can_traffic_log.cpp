/*
 * Every packet, whether from the hub's receivers or from the Log* wrappers, ends in LogBusTraffic,
 * which passes it to the statistics hook, applies the filters, builds a 17-byte TCanLogData record
 * and appends it to TrafficFile, moving the view's start and focus while auto scroll is on.
 * FViewMode decides whether packets are recorded: StartLogging sets vmLogView, StopLogging and
 * NewLogFile vmStopped, SaveToFile and LoadFromFile vmFileView. The redraw rate goes through
 * FThrottle. The export is split into Begin, Rows and End, used both by WriteExport in one pass
 * and by a TDocExportJob in slices.
 */
#include "can_traffic_log.h"

#include "com_hub.h"
#include "datagram_records.h"
#include "datagram_types.h"
#include "text_helpers.h"

#include <QFileInfo>
#include <QPointer>
#include <cmath>

// The order of these entries must match TCanTrafficColumnIndex and the order of the texts from
// CellTexts; the fourth value is the export width unit, the fifth the width in pixels.
const TCanTrafficColumn cCanTrafficColumns[cCanTrafficColumnCount] = {
    {"HCTime", "Time", "time (hour : min : sec . millisec)", 60, 84},
    {"HCContinue", "C", "continue bit", 20, 20},
    {"HCSource", "Source", "packet source", 45, 60},
    {"HCType", "Type", "packet type (hex)   (click for selection)", 120, 170},
    {"HCAddr", "Addr", "address (dec)", 30, 40},
    {"HCData", "Data", "packet data (hex)", 120, 150},
};

namespace {
// Identifies the comm-start procedure SendTrafficRequest in the hub's table.
const char cSendTrafficRequestCode = 0;

// Only the low byte is shown, so 0x1A3 gives the same text as 0xA3.
QString Hex2(int v) { return HexStr(v & 0xFF, 2); }
} // namespace

// DisplayControl binds to a member of FThrottle, which is why FThrottle is declared first.
TCanTrafficLog::TCanTrafficLog(QObject* parent) : QObject(parent), DisplayControl(FThrottle.Control) {
    // Keeps the log's public display constants equal to those of the throttle.
    static_assert(cDisplayInterval == TLogDisplayThrottle::cInterval && cActiveTicks == TLogDisplayThrottle::cActiveTicks);
    // Until ReadDescription runs, the type selection is empty, so IsTypeSelected passes every
    // type.
    FAddressSelection = QList<bool>(256, true);
    connect(&FThrottle, &TLogDisplayThrottle::RedrawRequested, this, &TCanTrafficLog::Redraw);
    connect(&TrafficFile, &TTrafficFile::WriteFailed, this, &TCanTrafficLog::LogWriteFailed);
    connect(&TrafficFile, &TTrafficFile::WriteRecovered, this, &TCanTrafficLog::LogWriteRecovered);
}

TCanTrafficLog::~TCanTrafficLog() {
    // FHub is a QPointer, so nothing is unregistered once the hub is gone.
    if (FHub) FHub->UnRegisterCommStartEvent(&cSendTrafficRequestCode);
    TrafficFile.Close();
}

// ---- Description file ----

TMsgReadResult TCanTrafficLog::ReadDescription(const QString& fileName) {
    CanSourceStrList.Clear();
    CanMgsTypeStrList.Clear();
    TMsgSectionMap sections;
    sections.insert(QStringLiteral("[DriverSource]"), &CanSourceStrList);
    sections.insert(QStringLiteral("[DriverMessages]"), &CanMgsTypeStrList);
    TMsgReadResult r = ReadMsgSections(fileName, sections);
    // Both filters are rebuilt with all marks checked even when reading the file failed, and the
    // type filter always has one mark per loaded type.
    FTypeSelection = QList<bool>(CanMgsTypeStrList.Count(), true);
    FAddressSelection = QList<bool>(256, true);
    emit FiltersChanged();
    return r;
}

QString TCanTrafficLog::CanSourceStr(int aCanSource) const {
    const int i = CanSourceStrList.IndexOfValue(aCanSource);
    // Values missing from the description are shown as two hex digits.
    return i >= 0 ? CanSourceStrList.Text(i) : Hex2(aCanSource);
}

QString TCanTrafficLog::CanTypeStr(int aCanType) const {
    const int i = CanMgsTypeStrList.IndexOfValue(aCanType);
    return i >= 0 ? CanMgsTypeStrList.Text(i) : Hex2(aCanType);
}

// ---- Filters ----

QStringList TCanTrafficLog::TypeFilterTexts() const {
    QStringList out;
    for (const TValueString& v : CanMgsTypeStrList.Items())
        out << Hex2(v.Value) + QStringLiteral("h  ") + v.Text;
    return out;
}

QStringList TCanTrafficLog::AddressFilterTexts() {
    QStringList out;
    // Three digits with leading zeros: 7 gives "007".
    for (int a = 0; a < 256; ++a) out << QStringLiteral("%1").arg(a, 3, 10, QLatin1Char('0'));
    return out;
}

void TCanTrafficLog::SetTypeSelection(const QList<bool>& marks) {
    // Marks beyond the type list are ignored; types without a mark become checked.
    for (int i = 0; i < FTypeSelection.size(); ++i) FTypeSelection[i] = i < marks.size() ? marks[i] : true;
    emit FiltersChanged();
}

void TCanTrafficLog::SetAddressSelection(const QList<bool>& marks) {
    for (int i = 0; i < 256; ++i) FAddressSelection[i] = i < marks.size() ? marks[i] : true;
    emit FiltersChanged();
}

void TCanTrafficLog::SetTypeChecked(int index, bool checked) {
    // An out-of-range index or an unchanged mark emits nothing.
    if (index < 0 || index >= FTypeSelection.size() || FTypeSelection[index] == checked) return;
    FTypeSelection[index] = checked;
    emit FiltersChanged();
}

void TCanTrafficLog::SetAddressChecked(int address, bool checked) {
    if (address < 0 || address > 255 || FAddressSelection[address] == checked) return;
    FAddressSelection[address] = checked;
    emit FiltersChanged();
}

void TCanTrafficLog::SetAllTypes(bool checked) {
    FTypeSelection.fill(checked);
    emit FiltersChanged();
}

void TCanTrafficLog::SetAllAddresses(bool checked) {
    FAddressSelection.fill(checked);
    emit FiltersChanged();
}

bool TCanTrafficLog::IsTypeSelected(int aCanType) const {
    // The continue flag is masked off first, so 0x85 is looked up as type 0x05.
    const int i = CanMgsTypeStrList.IndexOfValue(aCanType & CanPacketTypeMask);
    // Types missing from the description, or beyond the selection's size, always pass.
    return i < 0 || i >= FTypeSelection.size() || FTypeSelection[i];
}

bool TCanTrafficLog::IsAddressSelected(int aAddress) const {
    // Addresses outside 0 to 255 are never selected.
    return aAddress >= 0 && aAddress < 256 && FAddressSelection[aAddress];
}

bool TCanTrafficLog::TypeFilterIncomplete() const { return FTypeSelection.contains(false); }
bool TCanTrafficLog::AddressFilterIncomplete() const { return FAddressSelection.contains(false); }

void TCanTrafficLog::SetFilterOn(bool on) {
    // FilterOn() also needs FilterPossible(), so a set flag has no effect while every mark is
    // checked.
    if (FFilterOn == on) return;
    FFilterOn = on;
    emit FiltersChanged();
}

// ---- Hub ----

void TCanTrafficLog::AttachHub(TCOM* hub) {
    FHub = hub;
    FSender = hub;
    // A null hub leaves both FHub and FSender null.
    if (!hub) return;
    DriverConnected = [hub] { return hub->DriverConnected(); };
    LostCounter = [hub] { return hub->TcpMessageLostCntr(); };
    // 1002 with channel tcKVXModule: only the packets of a driver program, not the module's.
    // The receivers stay in the hub's table until it is cleared; they do nothing once the log is gone.
    const QPointer<TCanTrafficLog> self(this);
    hub->RegisterReceiver(DTCanMessage, tcKVXModule, [self](const TDebugDatagram& d) {
        if (self) self->LogDriverCanMessages(d);
    });
    for (int type : {DTMPCanLogMCData, DTMPCanLogCMData})
        hub->RegisterReceiver(type, [self](const TDebugDatagram& d) {
            if (self) self->LogBusTraffic(d);
        });
    // This procedure captures the raw pointer and is removed again in the destructor.
    hub->RegisterCommStartEvent({&cSendTrafficRequestCode, [this] { SendTrafficRequest(); }});
}

void TCanTrafficLog::SendCanMode(uint8_t aMode) {
    // Without a sender, no command goes out.
    if (FSender) SendDebugCommand(*FSender, DTPMCanModeSet, aMode);
}

void TCanTrafficLog::SendTrafficRequest() {
    if (!LogTraffic || FForcedOff) return;
    // Mode 3 is not requested while a driver program is connected on the link.
    if (DriverConnected && DriverConnected()) return;
    SendCanMode(3);
}

void TCanTrafficLog::SetTrafficRequestOnOff(bool aOnOff) {
    // Unchanged state sends nothing; switching on goes through SendTrafficRequest and its
    // conditions, switching off always sends mode 0.
    if (FForcedOff == !aOnOff) return;
    FForcedOff = !aOnOff;
    if (aOnOff)
        SendTrafficRequest();
    else
        SendCanMode(0);
}

// ---- Logging ----

void TCanTrafficLog::LogDriverCanMessages(const TDebugDatagram& Datagram) {
    TDebugDatagram d;
    // At most 8 bytes are kept: type, address and the six data bytes that LogBusTraffic reads.
    d.Size = qMin<uint16_t>(Datagram.Size, 8);
    d.DType = DTMPCanLogCMData;
    memcpy(d.Data, Datagram.Data, d.Size);
    LogBusTraffic(d);
}

void TCanTrafficLog::LogModuleCanMessages(const TDebugDatagram& Datagram) {
    TDebugDatagram d;
    d.Size = qMin<uint16_t>(Datagram.Size, 8);
    d.DType = DTMPCanLogMCData;
    memcpy(d.Data, Datagram.Data, d.Size);
    LogBusTraffic(d);
}

void TCanTrafficLog::LogDriverPacketSent(const TCanPacket& aPacket) {
    TDebugDatagram d;
    aPacket.Write(d);
    // DType is set after Write so the packet is logged with source csDriver.
    d.DType = DTCanMessage;
    LogBusTraffic(d);
}

void TCanTrafficLog::LogModulePacketReceived(const TCanPacket& aPacket) {
    TDebugDatagram d;
    aPacket.Write(d);
    // Goes through LogModuleCanMessages so the packet is logged as 1003 with source csModule.
    LogModuleCanMessages(d);
}

void TCanTrafficLog::LogBusTraffic(const TDebugDatagram& Datagram) {
    // Statistics see every packet, even while the log is stopped or filtered.
    if (DriverStatistics) DriverStatistics(Datagram);
    // Only a recording log writes entries; stopped and file views drop packets here.
    if (FViewMode != vmLogView) return;
    // Only the bytes that arrived are read; the rest stays 0.
    const int size = qMin<int>(Datagram.Size, DebugDataSize);
    const uint8_t type = size >= 1 ? Datagram.Data[0] : 0;
    const uint8_t address = size >= 2 ? Datagram.Data[1] : 0;
    // The filter sees the raw type byte; IsTypeSelected masks the continue flag itself.
    if (FilterOn() && !(IsTypeSelected(type) && IsAddressSelected(address))) return;

    TCanLogData e;
    e.LTime = TimeOfDayNow();
    switch (Datagram.DType) {
    case DTCanMessage:
    case DTMPCanLogCMData: e.Source = csDriver; break;
    case DTMPCanLogMCData: e.Source = csModule; break;
    default: e.Source = csUnknown; break;
    }
    e.PacketType = type;
    e.Address = address;
    // Bytes past the received size stay 0: a datagram of 5 bytes fills Data[0] to Data[2].
    for (int k = 0; k < 6 && 2 + k < size; ++k) e.Data[k] = Datagram.Data[2 + k];
    if (!TrafficFile.Write(e.ToBytes())) return; // reported once through LogWriteFailed
    FLoggedSinceSave = true;

    // Entries that do not trigger a redraw now are drawn later when the throttle emits
    // RedrawRequested.
    const bool atOnce = FThrottle.EntryLogged();
    if (AutoScroll) {
        // With 100 entries and a 20-line page, the view starts at 80 and the focus is on 99.
        TrafficFile.DisplayStart = qMax(0, TrafficFile.Count - FLogPageLines);
        TrafficFile.ItemFocused = TrafficFile.Count - 1;
    }
    emit EntryLogged();
    if (atOnce) emit Redraw();
}

// ---- Log file and modes ----

void TCanTrafficLog::SetViewMode(TViewMode aMode) {
    // The throttle is started or stopped on every call, but ModeChanged is sent only when the mode
    // really changed.
    const bool changed = FViewMode != aMode;
    FViewMode = aMode;
    // A stopped log keeps its timer until the logging flag has run out: the status bar reads it.
    if (aMode == vmStopped)
        FThrottle.Stop();
    else
        FThrottle.Start();
    if (changed) emit ModeChanged(aMode);
}

bool TCanTrafficLog::NewLogFile() {
    // The log is stopped first, and the new file is closed again right away; StartLogging reopens
    // it.
    SetViewMode(vmStopped);
    FLoggedSinceSave = false;
    const bool ok = TrafficFile.New(TempLogFileName(), CanTrafficFileMarker(), cCanLogDataSize);
    if (!ok) FLastError = TrafficFile.LastError();
    TrafficFile.Close();
    return ok;
}

bool TCanTrafficLog::OpenTempLog() {
    const QString name = TempLogFileName();
    // An existing log is reopened only if its marker and record size match; otherwise it is
    // replaced by a new empty file.
    if (QFileInfo::exists(name) && TrafficFile.Open(name, CanTrafficFileMarker(), cCanLogDataSize)) return true;
    // No log yet, or one that cannot be read any more: start a new one.
    if (!TrafficFile.New(name, CanTrafficFileMarker(), cCanLogDataSize)) {
        FLastError = TrafficFile.LastError();
        return false;
    }
    FLoggedSinceSave = false;
    return true;
}

bool TCanTrafficLog::StartLogging() {
    bool ok;
    if (FViewMode == vmLogView) {
        // Reopen, so the header is brought up to date.
        TrafficFile.Close();
        // Open() without arguments reopens the current file; if that fails, the temporary log is
        // used.
        ok = TrafficFile.Open() || OpenTempLog();
    } else {
        TrafficFile.Close();
        ok = OpenTempLog();
    }
    if (ok && AutoScroll) {
        TrafficFile.DisplayStart = qMax(0, TrafficFile.Count - FLogPageLines);
        TrafficFile.ItemFocused = TrafficFile.Count - 1;
    }
    // The mode becomes vmLogView even when no file could be opened.
    SetViewMode(vmLogView);
    emit Redraw();
    return ok;
}

void TCanTrafficLog::StopLogging() {
    TrafficFile.Close();
    SetViewMode(vmStopped);
    SendCanMode(0);
}

bool TCanTrafficLog::ClearList() {
    // The selection is cleared so that it does not point into the new empty file.
    TrafficFile.SelectionPos1 = TrafficFile.SelectionPos2 = -1;
    const bool created = NewLogFile();
    const bool ok = StartLogging();
    // StartLogging runs even when creating the file failed; the result is true only when both
    // steps succeeded.
    return created && ok;
}

bool TCanTrafficLog::SaveToFile(const QString& aFileName) {
    if (FViewMode != vmLogView || aFileName.isEmpty()) {
        FLastError = QStringLiteral("Only a log being recorded can be saved.");
        return false;
    }
    if (!TrafficFile.Save(aFileName)) {
        FLastError = TrafficFile.LastError();
        // A failed save may leave the file closed, so the temporary log is reopened for further
        // recording.
        if (!TrafficFile.IsOpen()) OpenTempLog();
        emit Redraw();
        return false;
    }
    FLoggedSinceSave = false;
    // After a save the saved file is shown, and LogBusTraffic stops recording because the mode is
    // no longer vmLogView.
    SetViewMode(vmFileView);
    emit Redraw();
    return true;
}

bool TCanTrafficLog::LoadFromFile(const QString& aFileName) {
    TrafficFile.Close();
    const bool ok = TrafficFile.Open(aFileName, CanTrafficFileMarker(), cCanLogDataSize);
    if (!ok) {
        FLastError = TrafficFile.LastError();
        // A count of 0 makes the view show an empty list.
        TrafficFile.Count = 0;
    }
    // Shown without a focus from the first entry; the saved view state is not restored.
    SetViewMode(vmFileView);
    // Needed when a file is loaded while another one is shown: SetViewMode emits only on a change
    // of mode.
    emit ModeChanged(vmFileView); // the title names the new file
    emit Redraw();
    return ok;
}

void TCanTrafficLog::SetLogPageLines(int lines) {
    // The page is at least one line and is passed on to the traffic file.
    FLogPageLines = qMax(1, lines);
    TrafficFile.DisplayLines = FLogPageLines;
}

bool TCanTrafficLog::ReadEntry(int aIndex, TCanLogData& aEntry) {
    QByteArray bytes;
    // On a failed read the result is false and aEntry is left as it was.
    if (!TrafficFile.Read(aIndex, bytes)) return false;
    aEntry = TCanLogData::FromBytes(bytes);
    return true;
}

// ---- Texts ----

QStringList TCanTrafficLog::CellTexts(const TCanLogData& aEntry) const {
    const int type = aEntry.PacketType & CanPacketTypeMask;
    QString data;
    // Each of the six bytes is followed by a blank, so the cell always holds six pairs.
    for (uint8_t b : aEntry.Data) data += Hex2(b) + QLatin1Char(' ');
    return {TimeStampStr(aEntry.LTime),
            (aEntry.PacketType & CanContinueFlag) ? QStringLiteral("1") : QStringLiteral("0"),
            CanSourceStr(aEntry.Source),
            Hex2(type) + QStringLiteral("h ") + CanTypeStr(type),
            QString::number(aEntry.Address),
            data};
}

QString TCanTrafficLog::Title(const QString& aCaption) const {
    // "CAN Traffic  (temp.trc)" gives the base "CAN Traffic".
    const qsizetype cut = aCaption.indexOf(QStringLiteral(" ("));
    // The blanks before " (" are dropped too, so the title does not grow at every change of mode.
    QString base = cut >= 0 ? aCaption.left(cut) : aCaption;
    while (base.endsWith(QLatin1Char(' '))) base.chop(1);
    switch (FViewMode) {
    case vmLogView: return base + QStringLiteral("  (KVX Module -> temp.trf --- ") + QStringLiteral(")");
    case vmFileView: return base + QStringLiteral("  (") + QFileInfo(TrafficFile.Name).fileName() + QStringLiteral(")");
    default: return base;
    }
}

QString TCanTrafficLog::LostPacketsText() const {
    // Without a LostCounter hook the count is 0.
    const int n = LostCounter ? LostCounter() : 0;
    return n == 0 ? QString() : QString::number(n) + QStringLiteral(" Driver Message(s) lost");
}

bool TCanTrafficLog::CheckLostPackets() {
    const int n = LostCounter ? LostCounter() : 0;
    // A call that sees the same count as the last one returns false; the first call with a count
    // of 0 does too.
    if (n == FLastLostCounter) return false;
    FLastLostCounter = n;
    return true;
}

// ---- Export ----

bool TCanTrafficLog::ExportSelectionValid() const {
    const int p1 = TrafficFile.SelectionPos1, p2 = TrafficFile.SelectionPos2;
    // At least two entries must be marked: positions 5 and 5 are not valid, 5 and 6 are.
    return p1 >= 0 && p2 > p1 && p1 < TrafficFile.Count;
}

QString TCanTrafficLog::ExportDialogTitle() const {
    const int selected = TrafficFile.SelectionPos2 - TrafficFile.SelectionPos1 + 1;
    // With positions 10 to 14, five entries are marked and the title says 4 lines.
    return QStringLiteral("Export as RTF  (") + QString::number(selected - 1) + QStringLiteral("  lines)");
}

void TCanTrafficLog::WriteExportBegin(TDocOutput& aDoc) {
    aDoc.TextStyleStart(rtfBlack, 14, fsBold, taCenter);
    aDoc.WriteParagraph(QString::fromLatin1(cExportTitle));
    aDoc.TextStyleEnd();
    aDoc.WriteParagraph();

    QList<TDocColumn> columns;
    for (const TCanTrafficColumn& c : cCanTrafficColumns)
        columns.append({QString::fromLatin1(c.Caption), c.Tag, taLeftJustify});
    aDoc.BlockStart();
    aDoc.WriteFrameBegin(cListFontSize);
    aDoc.WriteColumnHeaders(columns, rtfBlack, cListFontSize, fsBold);
}

qint64 TCanTrafficLog::WriteExportRows(TDocOutput& aDoc, qint64 aFirst, qint64 aCount) {
    if (aFirst < 0 || aFirst >= TrafficFile.Count || aCount <= 0) return 0;
    QByteArray block;
    // At most 4096 entries are read per call; a failed read gives a value that is turned into 0
    // below, which ends the caller's loop.
    const int n = TrafficFile.ReadBlock(int(aFirst), int(qMin<qint64>(aCount, 4096)), block);
    for (int i = 0; i < n; ++i) {
        const TCanLogData e = TCanLogData::FromBytes(
            reinterpret_cast<const uint8_t*>(block.constData()) + qsizetype(i) * cCanLogDataSize, cCanLogDataSize);
        aDoc.FrameBackground(rtfWhite, true);
        aDoc.TextStyleStart(rtfBlack, cListFontSize, 0, taLeftJustify);
        for (const QString& cell : CellTexts(e)) aDoc.WriteTableEntry(cell);
        aDoc.TextStyleEnd();
        aDoc.WriteParagraph();
    }
    return qMax(0, n);
}

void TCanTrafficLog::WriteExportEnd(TDocOutput& aDoc) {
    aDoc.BlockEnd();
    aDoc.WriteParagraph();
}

void TCanTrafficLog::WriteExport(TDocOutput& aDoc) {
    WriteExportBegin(aDoc);
    // The end is cut to the last entry in the file: positions 0 to 9999 in a file of 5000 entries
    // are written as slices of 4096 and 904 rows.
    const qint64 last = qMin(TrafficFile.SelectionPos2, TrafficFile.Count - 1);
    for (qint64 first = TrafficFile.SelectionPos1; first <= last;) {
        const qint64 n = WriteExportRows(aDoc, first, last - first + 1);
        if (n <= 0) break;
        first += n;
    }
    WriteExportEnd(aDoc);
}

TDocExportJob::TParts TCanTrafficLog::ExportParts() {
    TDocExportJob::TParts parts;
    // The parts capture this, so the log must outlive any job that uses them.
    parts.Begin = [this](TDocOutput& d) { WriteExportBegin(d); };
    parts.Rows = [this](TDocOutput& d, qint64 first, qint64 count) { return WriteExportRows(d, first, count); };
    parts.End = [this](TDocOutput& d) { WriteExportEnd(d); };
    return parts;
}

TDocExportJob* TCanTrafficLog::StartExportRtf(const QString& aFileName, TDocClipboardSink aSink, QObject* aParent) {
    if (!ExportSelectionValid()) {
        FLastError = QString::fromLatin1(cExportHint);
        return nullptr;
    }
    const qint64 last = qMin(TrafficFile.SelectionPos2, TrafficFile.Count - 1);
    // The job's QObject parent is aParent; the caller takes it over.
    auto* job = new TDocExportJob(TrafficFile.SelectionPos1, last, ExportParts(), aParent);
    if (!job->Start(aFileName, doRtf, std::move(aSink))) {
        FLastError = job->LastError();
        // A job that could not start is deleted here and not handed out.
        delete job;
        return nullptr;
    }
    return job;
}

bool TCanTrafficLog::ExportRtf(const QString& aFileName, TDocClipboardSink aSink) {
    if (!ExportSelectionValid()) {
        FLastError = QString::fromLatin1(cExportHint);
        return false;
    }
    const qint64 last = qMin(TrafficFile.SelectionPos2, TrafficFile.Count - 1);
    // Runs the whole export before returning, with the same parts as the job started by
    // StartExportRtf.
    TDocExportJob job(TrafficFile.SelectionPos1, last, ExportParts());
    const bool ok = job.RunToEnd(aFileName, doRtf, std::move(aSink));
    if (!ok) FLastError = job.LastError();
    return ok;
}
