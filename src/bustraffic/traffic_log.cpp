/*
 * Turns bus traffic datagrams from the hub into fixed-size entries of a traffic file and waveform
 * records of an edges file. A send is held in FActTraffic as the current cycle until its answer or
 * any other entry arrives. FActState and FActIndex record whether that cycle is pending, written
 * at an index, or dropped, so edges that arrive later can still attach. LogListAdd applies the
 * filter and WriteTraffic appends. The throttle flushes the files and requests redraws, a second
 * timer computes the data rate, and OptionClick sends the logging modes to the module.
 */
#include "traffic_log.h"

#include "com_hub.h"
#include "datagram_types.h"
#include "ini_file_x.h"
#include "kvx_texts.h"
#include "strtools.h"
#include "traffic_packets.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstring>

TKVXTrafficLog::TKVXTrafficLog(const QString& tempBase, TKVXTexts* texts, QObject* parent)
    : QObject(parent), FTempBase(tempBase), FTexts(texts), FAlive(std::make_shared<TKVXTrafficLog*>(this)) {
    ClearTraffic(FActTraffic);
    FSelection.SetUp(texts);
    FTrafficFile.Name = TrafficFileName();
    FEdgesFile.Name = EdgesFileName();
    connect(&FThrottle, &TLogDisplayThrottle::Ticking, this, &TKVXTrafficLog::FlushLogFiles);
    connect(&FThrottle, &TLogDisplayThrottle::RedrawRequested, this, &TKVXTrafficLog::RedrawRequested);
    connect(&FThrottle, &TLogDisplayThrottle::LoggingActiveChanged, this, &TKVXTrafficLog::LoggingActiveChanged);
    connect(&FSaveBytesTimer, &QTimer::timeout, this, &TKVXTrafficLog::SaveBytesTimerTimer);
    // Datagrams of one pass of the event loop share one reading of the clock (see Now).
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance()) {
        // Resetting the count each time the event loop wakes or blocks makes the next ReadClock
        // read the time of day afresh.
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] { FClockUses = 0; });
        connect(d, &QAbstractEventDispatcher::awake, this, [this] { FClockUses = 0; });
    }
    FThrottle.Start(); // the log goes on while its window is hidden
    FSaveBytesTimer.start(cSaveBytesInterval);
    CreateLogging();
    StartLogging();
}

TKVXTrafficLog::~TKVXTrafficLog() {
    *FAlive = nullptr;
    Shutdown();
}

void TKVXTrafficLog::Shutdown() {
    // The timers stop first, so no tick flushes or rates the files while they are being closed.
    FThrottle.Stop();
    FThrottle.Timer().stop();
    FSaveBytesTimer.stop();
    // Stopping also sends the switch-off modes to the module when a link is open.
    if (FViewMode != vmStopped) StopLogging();
    FTrafficFile.Close();
    FEdgesFile.Close();
}

void TKVXTrafficLog::RegisterWithHub(TCOM& hub) {
    FHub = &hub;
    FSender = &hub;
    // The hub keeps its receivers until it clears them all; a receiver outliving the engine is a
    // no-op through the shared alive pointer.
    const std::shared_ptr<TKVXTrafficLog*> alive = FAlive;
    // Each receiver holds a copy of the alive pointer and the member to call, not this, so it
    // checks for a destroyed engine on every datagram.
    const auto reg = [&hub, alive](int dtype, void (TKVXTrafficLog::*fn)(const TDebugDatagram&)) {
        hub.RegisterReceiver(dtype, [alive, fn](const TDebugDatagram& dg) {
            if (TKVXTrafficLog* self = *alive) (self->*fn)(dg);
        });
    };
    reg(DTMPTrafficLog, &TKVXTrafficLog::LogBusTraffic);
    reg(DTMPWaveFromLog, &TKVXTrafficLog::RecvEdges);
    reg(DTMPTrafficSendLog, &TKVXTrafficLog::LogBusSendTraffic);
    reg(DTMPTrafficRecvLog, &TKVXTrafficLog::LogBusRecvTraffic);
    reg(DTMPTrafficAbstractStartLog, &TKVXTrafficLog::LogBusStartAbstraction);
    reg(DTMPTrafficAbstractStopLog, &TKVXTrafficLog::LogBusStopAbstraction);
    reg(DTMPTrafficEventLog, &TKVXTrafficLog::LogBusEvent);
    static const char trafficCode = 0, waveCode = 0;
    hub.RegisterCommStartEvent({&trafficCode, [alive] {
                                    if (TKVXTrafficLog* self = *alive) self->SendTrafficRequest();
                                }});
    hub.RegisterCommStartEvent({&waveCode, [alive] {
                                    if (TKVXTrafficLog* self = *alive) self->SendWaveformRequest();
                                }});
}

double TKVXTrafficLog::ReadClock() {
    double t;
    // When an FClock callback is set, it is used on every call; otherwise the time of day is read
    // once and reused for up to cClockReuse calls, or until the event loop wakes or blocks.
    if (FClock) {
        t = FClock();
    } else {
        if (FClockUses <= 0) {
            FClockTime = TimeOfDayNow();
            FClockUses = cClockReuse;
        }
        --FClockUses;
        t = FClockTime;
    }
    // 0 marks an empty entry; the very first millisecond of a day is kept as a tiny positive time.
    if (!(t > 0)) t = 1e-12;
    return t;
}

// ---- Receivers ------------------------------------------------------------------------------------

void TKVXTrafficLog::LogBusTraffic(const TDebugDatagram& dg) {
    if (!IsLogging()) return;
    TKVXLogData e;
    // Packets that do not decode are dropped without a trace.
    if (!DecodeTrafficLog(dg.Data, DataSize(dg), e)) return;
    // An open send cycle is logged first; the cycle entry replaces it as the current cycle.
    WriteOpenSendCycle();
    e.LTime = Now();
    FActTraffic = e;
    // acPending marks the current cycle as not yet passed through LogListAdd, which replaces it
    // with written or dropped.
    FActState = acPending;
    LogListAdd(FActTraffic, true);
}

void TKVXTrafficLog::DecodeSend(const TDebugDatagram& dg, bool abstractionStart) {
    TKVXSendLogPacket p;
    if (!DecodeSendLogPacket(dg.Data, DataSize(dg), p)) return;
    WriteOpenSendCycle();
    // A new cycle is built in place as the current cycle; a repetition is an entry of its own.
    TKVXLogData repetition;
    // A repetition is built in a local entry, so the current cycle and any waveform edges bound to
    // it stay untouched.
    TKVXLogData& e = p.Repeated() ? repetition : FActTraffic;
    ClearTraffic(e);
    e.LTime = Now();
    if (abstractionStart) {
        e.TrafficStatus = p.Repeated() ? tsAbstractionStartRepetitve : tsAbstractionStart;
    } else {
        static const int8_t byBits[4] = {tsNormalCycle, tsAbstractionCycle, tsNormalSendRepetitive,
                                         tsAbstractionSendRepetitive};
        // Bits 6 and 7 of BytesCount pick the status: for example, BytesCount 0x85 gives (0x85 >>
        // 6) & 3 = 2, which is tsNormalSendRepetitive.
        e.TrafficStatus = byBits[(p.BytesCount >> 6) & 3];
    }
    e.AddrMode = p.AddrMode;
    if (!abstractionStart) {
        // A second pause in a row is marked.
        if (e.AddrMode == amPause && FLastAddrMode == amPause && e.TrafficStatus < 0)
            e.TrafficStatus = tsEventMiddlePriority;
        // FLastAddrMode is updated only by plain sends and by events, so abstraction starts do not
        // break a run of pauses.
        FLastAddrMode = e.AddrMode;
    }
    const int count = p.TelegramCount();
    e.SendDataCount = uint8_t(count);
    e.Address = p.Data[0];
    e.Command = p.Data[1];
    e.ElType = p.ElementType;
    // The copy is capped at KVXExtensionSize bytes, however many telegram bytes the packet counts.
    const int ext = qMin(count, KVXExtensionSize);
    std::memcpy(e.Extension, p.Data + 2, size_t(ext));
    e.RecvStatus = 1;
    e.ExpectedRecvCount = uint8_t(p.ExpectedCount());
    e.SendPause = p.SendPause;
    e.ActiveData = AdBit(adTime) | AdBit(adAddrMode) | AdBit(adExpectedRecvCount) | AdBit(adSendPause) |
                   (abstractionStart ? AdBit(adCycleAbstractionStart) : AdBit(adWaitingForRecvData));
    // Fields are flagged by how many telegram bytes were sent: one gives address and element type,
    // two adds the command, and three or more add send data.
    if (count >= 1) e.ActiveData |= AdBit(adAddress) | AdBit(adElType);
    if (count >= 2) e.Add(adCommand);
    if (count >= 3) e.Add(adSendData);

    // An abstraction start is written at once rather than waiting for an answer, and it marks
    // every later cycle as inside the abstraction until a stop arrives.
    if (abstractionStart) {
        const bool repeated = p.Repeated();
        if (!repeated) {
            FActCycleNr = p.CycleNumber;
            FActState = acPending;
        }
        FWaitingForAbstractionEnd = true;
        if (repeated)
            LogListAdd(e, false);
        else
            LogListAdd(FActTraffic, true);
        return;
    }
    // Cycles sent between an abstraction start and its stop carry the in-abstraction flag.
    if (FWaitingForAbstractionEnd) e.Add(adCycleInAbstraction);
    if (p.Repeated()) {
        LogListAdd(e, false);
    } else {
        // A new send is only held, not written: it waits for its answer in LogBusRecvTraffic, and
        // WriteOpenSendCycle writes it alone if anything else arrives first.
        FActCycleNr = p.CycleNumber;
        FActState = acPending;
        FSendCyclePending = true;
        FWaitingForRecvData = true;
    }
}

void TKVXTrafficLog::LogBusSendTraffic(const TDebugDatagram& dg) {
    if (IsLogging()) DecodeSend(dg, false);
}

void TKVXTrafficLog::LogBusStartAbstraction(const TDebugDatagram& dg) {
    if (IsLogging()) DecodeSend(dg, true);
}

void TKVXTrafficLog::LogBusRecvTraffic(const TDebugDatagram& dg) {
    if (!IsLogging()) return;
    TKVXRecvLogPacket p;
    if (!DecodeRecvLogPacket(dg.Data, DataSize(dg), p)) return;
    // An answer with no pending send, or with a cycle number other than the current one, writes
    // any open send and then starts a fresh entry of its own.
    if (!FSendCyclePending || (FActCycleNr >= 0 && p.CycleNumber != FActCycleNr)) {
        WriteOpenSendCycle();
        ClearTraffic(FActTraffic);
        FActTraffic.LTime = Now();
    }
    // A status is derived here only for an answer entry that has none yet; bit patterns 2 and 3
    // leave it at tsNoCycle.
    if (FActTraffic.TrafficStatus == tsNoCycle) {
        const int bits = (p.BytesCount >> 6) & 3;
        if (bits == 0) FActTraffic.TrafficStatus = tsNormalCycle;
        else if (bits == 1) FActTraffic.TrafficStatus = tsAbstractionCycle;
    }
    FActTraffic.RecvStatus = p.RecvStatus;
    FActTraffic.RecvDataCount = uint8_t(p.AnswerCount());
    std::memcpy(FActTraffic.RecvData, p.Data, KVXRecvDataSize);
    FActTraffic.ActiveData |= AdBit(adTime) | AdBit(adRecvStatus) | AdBit(adRecvCount);
    if (FActTraffic.RecvDataCount > 0) FActTraffic.Add(adRecvData);
    if (FWaitingForRecvData) FActTraffic.Add(adWaitingForRecvData);
    if (FWaitingForAbstractionEnd) FActTraffic.Add(adCycleInAbstraction);
    // The element type is looked up or learned before the zero-answer check and before the entry
    // is written.
    NeTypeAutoLearn();
    // A zero answer to a zero command is marked.
    if (FActTraffic.TrafficStatus == tsNormalCycle && FActTraffic.Command == 0 && FActTraffic.RecvStatus == 0 &&
        FActTraffic.RecvDataCount == 1 && FActTraffic.RecvData[0] == 0)
        FActTraffic.TrafficStatus = tsEventHighPriority;
    FWaitingForRecvData = false;
    // The answer is the entry of the current cycle when it carries its number; an answer of another
    // cycle is an entry of its own, and the current cycle's waveform has no entry left to go to.
    const bool current = FActCycleNr >= 0 && p.CycleNumber == FActCycleNr;
    FActState = current ? acPending : acNone;
    LogListAdd(FActTraffic, current);
    // The held send has now been written together with its answer, so WriteOpenSendCycle must not
    // write it again.
    FSendCyclePending = false;
}

void TKVXTrafficLog::LogBusStopAbstraction(const TDebugDatagram& dg) {
    if (!IsLogging()) return;
    TKVXRecvLogPacket p;
    if (!DecodeRecvLogPacket(dg.Data, DataSize(dg), p)) return;
    // The stop entry is built apart from the current cycle, which WriteOpenSendCycle may still
    // have to write first.
    TKVXLogData e = ClearedTraffic();
    WriteOpenSendCycle();
    e.LTime = Now();
    e.TrafficStatus = p.Repeated() ? tsAbstractionStopRepetitive : tsAbstractionStop;
    e.RecvStatus = p.RecvStatus;
    e.RecvDataCount = uint8_t(p.AnswerCount());
    std::memcpy(e.RecvData, p.Data, KVXRecvDataSize);
    e.ActiveData = AdBit(adRecvStatus) | AdBit(adRecvCount) | AdBit(adCycleAbstractionStop);
    if (e.RecvDataCount > 0) e.Add(adRecvData);
    // A first stop becomes the current cycle so its waveform can attach, and it ends the
    // abstraction for the cycles after it; a repeated stop changes no state.
    if (!p.Repeated()) {
        FActCycleNr = p.CycleNumber;
        FActTraffic = e;
        FActState = acPending;
        FWaitingForAbstractionEnd = false;
        LogListAdd(FActTraffic, true);
    } else {
        LogListAdd(e, false);
    }
}

void TKVXTrafficLog::LogBusEvent(const TDebugDatagram& dg) {
    TKVXEventLogPacket p;
    if (!DecodeEventLogPacket(dg.Data, DataSize(dg), p)) return;
    // Without an authority callback the level counts as alNormal, so no exception messages are
    // shown.
    const TAuthorityLevel level = FAuthority ? FAuthority() : alNormal;
    // The exception message goes out even while logging is stopped; the leading digit and space of
    // the text are dropped, as the export does.
    if (level >= alExpert && p.EventType > KvxExceptions) {
        QString text = FTexts ? FTexts->AddrModeStr(p.EventType) : QString::number(p.EventType);
        if (text.size() >= 2 && text.at(0).isDigit() && text.at(1) == QLatin1Char(' ')) text.remove(0, 2);
        emit ExceptionMessage(text);
    }
    if (!IsLogging()) return;
    TKVXLogData e = ClearedTraffic();
    WriteOpenSendCycle();
    e.LTime = Now();
    e.TrafficStatus = tsNormalCycle;
    e.AddrMode = p.EventType;
    // Events take part in the pause tracking of DecodeSend, so a pause that follows an event is
    // compared with the event type.
    FLastAddrMode = p.EventType;
    e.SendDataCount = uint8_t(p.Count);
    std::memcpy(e.Extension, p.Bytes, KVXExtensionSize);
    e.ActiveData = AdBit(adTime) | AdBit(adAddrMode) | AdBit(adSendData);
    if (FWaitingForRecvData) e.Add(adWaitingForRecvData);
    LogListAdd(e, false);
}

// ---- Waveforms --------------------------------------------------------------------------------------

qint64 TKVXTrafficLog::AppendEdges(const TKVXLogEdges& edges) {
    if (FEdgesStopped) return -1;
    // Once the limit is reached, FEdgesStopped stays set until CreateLogging, and the title
    // reports it.
    if (FEdgesFile.EndPosition() + cKVXLogEdgesSize > cMaxEdgesFileSize) {
        // Positions beyond 2 GiB do not fit the entry's edges field: no more waveforms in this log.
        FEdgesStopped = true;
        emit TitleChanged();
        return -1;
    }
    uint8_t rec[cKVXLogEdgesSize];
    edges.WriteTo(rec);
    // Append returns the record's position, which an entry stores in PEdges.
    const qint64 pos = FEdgesFile.Append(rec);
    if (pos < 0) {
        WriteFailure(FEdgesFile);
        return -1;
    }
    FSaveBytesPerTime += cKVXLogEdgesSize;
    FChanged = true;
    return pos;
}

void TKVXTrafficLog::RecvEdges(const TDebugDatagram& dg) {
    if (!IsLogging()) return;
    TKVXLogEdges edges;
    uint8_t cycle = 0;
    if (!BuildEdgesRecord(dg, edges, &cycle)) return;
    // Edges are only stored while both files are open.
    if (!FTrafficFile.IsOpen() || !FEdgesFile.IsOpen()) return;

    if (FActCycleNr == cycle) {
        const int st = FActTraffic.RecvStatus;
        // For the receive statuses -1 and 5 to 8, the edges are discarded rather than written as
        // an entry of their own.
        const bool noWave = st == -1 || (st >= 5 && st <= 8);
        // The edges belong to the entry of the current cycle: attach them to it wherever it is; if the
        // filter dropped it, the edges go with it.
        if (!noWave && (FActState == acPending || FActState == acWritten)) {
            const qint64 pos = AppendEdges(edges);
            // Only a position above 0 counts as a stored record; -1 means stopped or failed, and
            // then the waveform is lost.
            if (pos > 0) {
                FActTraffic.PEdges = int32_t(pos);
                FActTraffic.Add(adEdges);
                // A pending cycle carries PEdges into the file when it is written later; a cycle
                // already written is rewritten in place at FActIndex, and the list is told to
                // reread that row.
                if (FActState == acWritten) {
                    uint8_t rec[cKVXLogDataSize];
                    FActTraffic.WriteTo(rec);
                    if (FTrafficFile.WriteEntry(FActIndex, rec)) {
                        WriteSuccess();
                        emit EntryRewritten(FActIndex);
                    } else {
                        WriteFailure(FTrafficFile);
                    }
                }
            }
        }
    } else {
        // Edges of another cycle become an entry of their own; the open cycle stays as it is.
        const qint64 pos = AppendEdges(edges);
        if (pos > 0) {
            TKVXLogData e = ClearedTraffic();
            e.LTime = Now();
            e.Address = 0;
            e.PEdges = int32_t(pos);
            e.Add(adEdges);
            // WriteTraffic is called directly, so edges-only entries bypass the filter and never
            // become the current cycle.
            if (WriteTraffic(e, nullptr)) AutoScrollView();
        }
    }
    if (FThrottle.Control.Mode == dmAtOnce) emit RedrawRequested();
}

// ---- Adding entries ---------------------------------------------------------------------------------

void TKVXTrafficLog::WriteOpenSendCycle() {
    // Writes the held send as an entry of its own; it is called before any other entry is added,
    // so the file stays in arrival order.
    if (!FSendCyclePending) return;
    LogListAdd(FActTraffic, true);
    FSendCyclePending = false;
}

bool TKVXTrafficLog::PassesFilter(const TKVXLogData& e) const {
    // An entry with none of address mode, address or command never passes; each test is told
    // whether its field is present.
    if (!e.Has(adAddrMode) && !e.Has(adAddress) && !e.Has(adCommand)) return false;
    return FSelection.IsAddrModeSelected(e.AddrMode, e.Has(adAddrMode)) &&
           FSelection.IsAddressSelected(e.Address, e.Has(adAddress)) &&
           FSelection.IsCommandSelected(e.Command, e.Has(adCommand)) &&
           FSelection.IsRecvStatusSelected(e.RecvStatus, e.Has(adRecvStatus));
}

void TKVXTrafficLog::LogListAdd(TKVXLogData& entry, bool isActTraffic) {
    // Within an abstraction the filter is suspended: the start entry is tested before the flag is
    // set, the stop entry passes and clears the flag, and a dropped start leaves the whole
    // sequence filtered.
    if (FFilterOn && !FAbstractionFilterActive && !PassesFilter(entry)) {
        if (isActTraffic) FActState = acDropped;
        return;
    }
    if (entry.Has(adCycleAbstractionStop))
        FAbstractionFilterActive = false;
    else if (entry.Has(adCycleAbstractionStart))
        FAbstractionFilterActive = true;
    qint64 index = -1;
    const bool written = WriteTraffic(entry, &index);
    if (isActTraffic) {
        FActState = written ? acWritten : acDropped;
        FActIndex = index;
    }
    AutoScrollView();
    if (FThrottle.Control.Mode == dmAtOnce) emit RedrawRequested();
}

bool TKVXTrafficLog::WriteTraffic(const TKVXLogData& entry, qint64* index) {
    if (index) *index = -1;
    // An entry with LTime 0 is refused, which is why ReadClock never returns 0.
    if (entry.LTime == 0) return false;
    // The entry is written into a slot and then committed; a failure at either step is reported
    // and leaves the index at -1.
    uint8_t* slot = FTrafficFile.AppendSlot();
    if (!slot) {
        WriteFailure(FTrafficFile);
        return false;
    }
    entry.WriteTo(slot);
    if (FTrafficFile.CommitAppend() < 0) {
        WriteFailure(FTrafficFile);
        return false;
    }
    // After the commit, the new entry is the last one, at Count - 1.
    if (index) *index = FTrafficFile.Count - 1;
    FWrittenSinceTick = true;
    FSaveBytesPerTime += cKVXLogDataSize;
    FChanged = true;
    return true;
}

void TKVXTrafficLog::AutoScrollView() {
    if (FAutoScroll) {
        // Keeps the last page in view: 1000 entries and 40 page lines give start 960 and focus
        // 999.
        FTrafficFile.DisplayStart = qMax<qint64>(0, FTrafficFile.Count - FPageLines);
        FTrafficFile.ItemFocused = FTrafficFile.Count - 1;
    }
    FThrottle.EntryLogged();
}

void TKVXTrafficLog::WriteFailure(const TLogFile& file) {
    // Only the first failure of a streak is reported; WriteSuccess ends the streak.
    if (FWriteFailed) return;
    FWriteFailed = true;
    QString why = file.LastError();
    if (why.isEmpty()) why = QStringLiteral("The file could not be written.");
    emit LogWriteFailed(why);
}

void TKVXTrafficLog::WriteSuccess() {
    if (!FWriteFailed) return;
    FWriteFailed = false;
    emit LogWriteRecovered();
}

void TKVXTrafficLog::NeTypeAutoLearn() {
    if (!FTexts || FActTraffic.ElType != 0) return;
    uint8_t* table = FTexts->KVXElementTypes;
    // The table is read before it is written, so a type learned from this answer shows on the
    // address's next cycle, not on this entry.
    if (table[FActTraffic.Address] != 0) FActTraffic.ElType = table[FActTraffic.Address];
    if (FActTraffic.SendDataCount == 2 && FActTraffic.Command == cNEReadType && FActTraffic.RecvDataCount == 1)
        table[FActTraffic.Address] = FActTraffic.RecvData[0];
}

void TKVXTrafficLog::ClearElementTypes() {
    if (FTexts) FTexts->KVXElementTypesClear();
}

// ---- Timers -----------------------------------------------------------------------------------------

void TKVXTrafficLog::DisplayUpdateTimerTimer() { FThrottle.Tick(); }

void TKVXTrafficLog::FlushLogFiles() {
    // Gathered entries reach the file at least twice a second.
    // A block may also have been written (or lost) by a read of the list since the last period.
    FTrafficFile.Flush();
    FEdgesFile.Flush();
    // A rise in a file's error count since the last tick means a write failed in between; when
    // both files failed, the traffic file is named.
    const bool trafficFailed = FTrafficFile.WriteErrors() != FSeenTrafficErrors;
    const bool edgesFailed = FEdgesFile.WriteErrors() != FSeenEdgesErrors;
    FSeenTrafficErrors = FTrafficFile.WriteErrors();
    FSeenEdgesErrors = FEdgesFile.WriteErrors();
    if (trafficFailed || edgesFailed) {
        WriteFailure(trafficFailed ? FTrafficFile : FEdgesFile);
    } else if (FWrittenSinceTick) {
        WriteSuccess();
    }
    FWrittenSinceTick = false;
}

void TKVXTrafficLog::SaveBytesTimerTimer() {
    // Bytes per interval become kByte per hour: 5000 bytes over a 1000 ms interval give 5000 /
    // 1000 * 1000 * 3600 / 1000 = 18000.
    const double rate = double(FSaveBytesPerTime) / cSaveBytesInterval * 1000.0 * 3600.0 / 1000.0;
    FRateText = QString::number(rate, 'f', 0) + QStringLiteral(" kByte/h");
    FSaveBytesPerTime = 0;
    emit TitleChanged();
}

// ---- Logging modes ----------------------------------------------------------------------------------

uint8_t TKVXTrafficLog::TrafficModeByte() const {
    // Always gives 2, Triggered 3, and neither 0; both set would also give 3.
    return uint8_t((FOptions[loLogTraffic] ? 2 : 0) | (FOptions[loLogTriggeredTraffic] ? 3 : 0));
}

uint8_t TKVXTrafficLog::WaveformModeByte() const {
    return uint8_t((FOptions[loLogWaveForm] ? 2 : 0) | (FOptions[loLogTriggeredWaveform] ? 3 : 0));
}

void TKVXTrafficLog::SendMode(int dtype, uint8_t mode) {
    if (FSender) SendDebugCommand(*FSender, dtype, mode);
}

void TKVXTrafficLog::SendTrafficRequest() {
    // FSendSemaphore counts OptionClick calls; each request takes one, and only the request that
    // brings it to 0 sends. When checking an option unchecks its partner, the outer click raises
    // it to 1 and the nested one to 2; the nested request leaves 1, and the outer request reaches
    // 0 and sends. A request from a connection start finds 0 and sends.
    if (FSendSemaphore > 0) {
        --FSendSemaphore;
        if (FSendSemaphore > 0) return;
    }
    SendMode(DTPMNeLogMode, 0);
    SendMode(DTPMTrafficLogMode, TrafficModeByte());
}

void TKVXTrafficLog::SendWaveformRequest() {
    if (FSendSemaphore > 0) {
        --FSendSemaphore;
        if (FSendSemaphore > 0) return;
    }
    SendMode(DTPMWaveFromLogMode, WaveformModeByte());
}

void TKVXTrafficLog::OptionClick(TLogOption option, bool checked) {
    ++FSendSemaphore;
    FOptions[option] = checked;
    // Options are paired by their lowest bit, so option ^ 1 is the other member of its pair.
    const TLogOption partner = TLogOption(option ^ 1);
    // Within a pair, checking one unchecks the other (whose own click runs nested and sends nothing).
    if (checked && FOptions[partner]) OptionClick(partner, false);
    if (option == loLogTraffic && checked) {
        // Switching on continuous traffic logging drops any wait for an answer or for an
        // abstraction end.
        FWaitingForRecvData = false;
        FWaitingForAbstractionEnd = false;
    }
    emit OptionsChanged();
    if (option == loLogTraffic || option == loLogTriggeredTraffic)
        SendTrafficRequest();
    else
        SendWaveformRequest();
}

// ---- Filter -----------------------------------------------------------------------------------------

void TKVXTrafficLog::SetFilterOn(bool on) {
    // The filter can only be on while the selection has something active; otherwise a request
    // leaves it off.
    const bool v = on && FSelection.CheckSelectionActive();
    if (v == FFilterOn) return;
    FFilterOn = v;
    emit OptionsChanged();
}

void TKVXTrafficLog::SelectionChanged() {
    // Emptying the selection switches the filter off; OptionsChanged goes out on every change.
    if (!FSelection.CheckSelectionActive() && FFilterOn) {
        FFilterOn = false;
    }
    emit OptionsChanged();
}

// ---- Life cycle -------------------------------------------------------------------------------------

void TKVXTrafficLog::MenuMode(bool logging) {
    FMenuLogging = logging;
    emit TitleChanged();
}

QString TKVXTrafficLog::Title() const {
    QString t = QString::fromLatin1(cCaption);
    if (FMenuLogging) {
        // While logging, the title shows the rate from SaveBytesTimerTimer and whether waveforms
        // still attach; when viewing a file, it shows the file name.
        t += QStringLiteral("  (KVX Module -> temp.trf --- ") + FRateText;
        if (FEdgesStopped) t += QStringLiteral(" --- edges file full, waveforms no longer attached");
        t += QLatin1Char(')');
    } else if (!FTrafficFile.Name.isEmpty()) {
        t += QStringLiteral("  (") + FTrafficFile.Name;
        if (FEdgesMissing) t += QStringLiteral(" --- edges file missing or damaged, no waveforms");
        t += QLatin1Char(')');
    }
    return t;
}

void TKVXTrafficLog::CreateLogging() {
    FViewMode = vmStopped;
    MenuMode(true);
    FTrafficFile.Name = TrafficFileName();
    FEdgesFile.Name = EdgesFileName();
    // Both files are created anew, which discards the previous log; the edges limit is lifted
    // along with the fresh edges file.
    FTrafficFile.Create();
    FEdgesFile.Create();
    FEdgesStopped = false;
    FActState = acNone;
    FActIndex = -1;
    emit LogReset();
}

void TKVXTrafficLog::OpenLogFiles() {
    FTrafficFile.Open();
    FEdgesFile.Open();
}

void TKVXTrafficLog::StartLogging() {
    FEdgesMissing = false;
    // A send still waiting for its answer is kept as an entry of its own before the assembly starts
    // afresh.
    if (FViewMode == vmLogView && FTrafficFile.IsOpen()) WriteOpenSendCycle();
    FWaitingForRecvData = false;
    FWaitingForAbstractionEnd = false;
    FAbstractionFilterActive = false;
    ClearTraffic(FActTraffic);
    FActCycleNr = -1;
    FLastAddrMode = 255;
    FSendCyclePending = false;
    FActState = acNone;
    FActIndex = -1;
    MenuMode(true);
    if (FViewMode == vmLogView) {
        // When already logging, the files are only reopened, with the cycle state reset above.
        OpenLogFiles();
    } else {
        FTrafficFile.Close();
        FEdgesFile.Close();
        FTrafficFile.Name = TrafficFileName();
        FEdgesFile.Name = EdgesFileName();
        // An existing temp traffic file is reused and opened; only when it is missing are both
        // files created.
        if (!QFile::exists(FTrafficFile.Name)) {
            FTrafficFile.Create();
            FEdgesFile.Create();
        }
        OpenLogFiles();
        // A damaged traffic file would take no entries for the whole run: it is started afresh, with
        // its edges. An edges file that is missing or damaged is started afresh so that waveforms
        // still attach.
        if (!FTrafficFile.HeaderValid()) {
            FTrafficFile.Create();
            FTrafficFile.Open();
            FEdgesFile.Create();
            FEdgesFile.Open();
        } else if (!FEdgesFile.HeaderValid()) {
            FEdgesFile.Create();
            FEdgesFile.Open();
        }
        emit LogReset();
    }
    FViewMode = vmLogView;
}

void TKVXTrafficLog::ClearList() {
    CreateLogging();
    StartLogging();
    // A freshly cleared log has nothing to save.
    FChanged = false;
    emit RedrawRequested();
}

void TKVXTrafficLog::LoggingModeClick() {
    if (FViewMode != vmLogView) {
        StartLogging();
        emit RedrawRequested();
    }
}

void TKVXTrafficLog::StopLogging() {
    FTrafficFile.Close();
    FEdgesFile.Close();
    // The module's logs are switched off on a serial link and, as well, on a TCP link.
    if (FHub && (FHub->SerialPortOpen() || FHub->MainTcpPortConnected())) {
        SendMode(DTPMTrafficLogMode, 0);
        SendMode(DTPMWaveFromLogMode, 0);
        if (FHub->SerialPortOpen() && !FHub->NotUSBConnected()) {
            // Let the switch-off datagrams leave, but never wait long.
            QDeadlineTimer deadline(cStopWaitMs);
            // Events other than user input are processed in slices of up to 20 ms, until the hub's
            // queue is empty or cStopWaitMs has passed.
            while (FHub->QueuedBytes() > 0 && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        }
    }
    FViewMode = vmStopped;
}

// ---- Settings ---------------------------------------------------------------------------------------

void TKVXTrafficLog::ReadSettings(const TIniFileX& ini) {
    const QString s = QString::fromLatin1(cSection);
    FSelection.LoadSelection(ini, s);
    FOptions[loLogTraffic] = ini.ReadBool(s, QStringLiteral("LogTraffic"), false);
    FOptions[loLogTriggeredTraffic] = ini.ReadBool(s, QStringLiteral("LogTriggeredTraffic"), false);
    FOptions[loLogWaveForm] = ini.ReadBool(s, QStringLiteral("LogWaveform"), false);
    FOptions[loLogTriggeredWaveform] = ini.ReadBool(s, QStringLiteral("LogWaveFormTriggered"), false);
    // Each pair is exclusive; a file with both set keeps "Always".
    if (FOptions[loLogTraffic]) FOptions[loLogTriggeredTraffic] = false;
    if (FOptions[loLogWaveForm]) FOptions[loLogTriggeredWaveform] = false;
    FAutoScroll = ini.ReadBool(s, QStringLiteral("AutoScroll"), true);
    // A saved filter switch only takes effect when the loaded selection has something active.
    FFilterOn = ini.ReadBool(s, QStringLiteral("LogSelectedTrafficOnly"), false) && FSelection.CheckSelectionActive();
    emit OptionsChanged();
}

void TKVXTrafficLog::WriteSettings(TIniFileX& ini) const {
    const QString s = QString::fromLatin1(cSection);
    FSelection.SaveSelection(ini, s);
    ini.WriteBool(s, QStringLiteral("LogSelectedTrafficOnly"), FFilterOn);
    ini.WriteBool(s, QStringLiteral("LogTraffic"), FOptions[loLogTraffic]);
    ini.WriteBool(s, QStringLiteral("LogTriggeredTraffic"), FOptions[loLogTriggeredTraffic]);
    ini.WriteBool(s, QStringLiteral("AutoScroll"), FAutoScroll);
    ini.WriteBool(s, QStringLiteral("LogWaveform"), FOptions[loLogWaveForm]);
    ini.WriteBool(s, QStringLiteral("LogWaveFormTriggered"), FOptions[loLogTriggeredWaveform]);
}
