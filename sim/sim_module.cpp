/*
 * Plays a module on the debug link: datagrams arriving from attached ports pass through
 * HandleDatagram, which traces them, counts them and dispatches them by type to handlers. Handlers
 * answer on the port a request came from, or on every port, through Answer and Broadcast. The
 * operating mode byte in the emulated EEPROM drives the status machine: PowerOn restores the
 * power-on state and ApplyStoredMode picks standby, hardware access or bus initialisation, and a
 * single-shot timer later promotes bus initialisation to operation. Handlers share FStatus, the
 * one-shot password permission and FDroppingType, which HandleDatagram sets only while one request
 * is handled. A control interface lets the console and the timeline drop answers, inject packets,
 * reset the module or send broken frames.
 */
#include "sim_module.h"

#include "sim_control.h"

#include "baud_rates.h"
#include "byte_io.h"
#include "datagram_types.h"
#include "bus_traffic_generator.h"
#include "sim_bus.h"
#include "sim_nelog.h"
#include "sim_driver_traffic.h"

#include <QStringList>
#include <cmath>
#include <cstring>

namespace {

// When the trace reaches 20000 entries, TraceEntry removes the oldest tenth (2000) in one step, so
// memory stays bounded and the removal cost is spread over many appends.
constexpr int MaxTraceEntries = 20000;
// Valid analog channels are 0..63; a channel byte of 64 or more is refused by OnAnalog and
// OnCalibrate and gives 0 in AnalogInput and AnalogValue.
constexpr int AnalogChannels = 64;

// Lower-case hex with a space between bytes, e.g. the bytes 01h ABh give "01 ab".
QString HexOf(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

// Takes only Size bytes of the datagram, capped at DebugDataSize, so a Size field larger than the
// buffer never reads past Data.
QByteArray DataOf(const TDebugDatagram& dg) {
    return QByteArray(reinterpret_cast<const char*>(dg.Data), qMin<int>(dg.Size, DebugDataSize));
}

} // namespace

// The comparison is exact and case-sensitive; an unknown word returns false and leaves *kind as it
// was.
bool SimMalformKindOf(const QString& name, TSimMalformKind* kind) {
    static const struct {
        const char* Name;
        TSimMalformKind Kind;
    } names[] = {{"checksum", mfChecksum}, {"endflag", mfEndFlag}, {"short", mfSizeLo}, {"long", mfSizeHi},
                 {"garbage", mfGarbage}};
    for (const auto& n : names)
        if (name == QLatin1String(n.Name)) {
            *kind = n.Kind;
            return true;
        }
    return false;
}

// Time is whole seconds right-aligned in six places plus zero-padded milliseconds, e.g. TimeMs
// 5007 gives "     5.007" and 12345 gives "    12.345".
QString TSimTraceEntry::Format() const {
    const QString time = QStringLiteral("%1.%2").arg(TimeMs / 1000, 6).arg(TimeMs % 1000, 3, 10, QLatin1Char('0'));
    // Entries of any other direction, such as notes, are tagged "---".
    const char* dir = Direction == tdIn ? "IN " : Direction == tdOut ? "OUT" : Direction == tdError ? "ERR" : "---";
    QString line = QStringLiteral("%1 %2 %3").arg(time, QLatin1String(dir), Port.isEmpty() ? QStringLiteral("-") : Port);
    // Type, name and data appear only when the entry has a non-negative DType, which TraceEntry
    // sets from the datagram it was handed; an unknown type shows its number and "?".
    if (DType >= 0) {
        const char* name = DatagramTypeName(DType);
        line += QStringLiteral(" %1 %2").arg(DType).arg(name ? QLatin1String(name) : QLatin1String("?"));
        // Masked entries never carry their bytes, so a password can't reach a trace line.
        line += Masked ? QStringLiteral(" [password masked]") : QStringLiteral(" [%1]").arg(HexOf(Data));
    }
    if (!Text.isEmpty()) line += u' ' + Text;
    return line;
}

TSimModule::TSimModule(const TSimScenario& scenario, const TSimSettings& settings, QObject* parent)
    : QObject(parent), FScenario(scenario), FSettings(settings), FEeprom(scenario.EepromFill),
      FAnalog(FEeprom, settings.Seed, scenario.AnalogNoise), FPassword(scenario.Password.left(TPasswordPacket::MaxLength)), FRandom(settings.Seed) {
    FClock.start();
    // The hardware test part starts from the scenario's HwTest settings.
    FHwTest.Apply(FScenario.HwTest);
    FDriverTraffic = std::make_unique<TSimDriverTraffic>([this](const TDebugDatagram& d) { Broadcast(d); },
                                                         [this](int ms) { return Scaled(ms); }, this);
    FDriverTraffic->SetPanel(uint8_t(FScenario.CanAddress), TSimDriverTraffic::cPanelIntervalMs);
    // The driver traffic reads the status live from FStatus each time it builds a packet.
    FDriverTraffic->ModuleStatus = [this] { return uint8_t(FStatus); };
    FBusTraffic = std::make_unique<TSimBusTraffic>(FScenario.Bus, settings.Seed,
                                                   [this](const TDebugDatagram& d) { Broadcast(d); },
                                                   [this](int ms) { return Scaled(ms); }, this);
    // The generator and the module share the same trigger object, so a trigger programmed over the
    // link or reloaded at power-on is seen by both.
    FBusTraffic->Generator().SetTrigger(&FTrigger);
    // Scenario blocks are placed first; the identification and the mode byte placed below
    // overwrite any block that covers their addresses.
    for (const TSimEepromBlock& b : FScenario.Eeprom) FEeprom.Place(b.Address, b.Bytes);
    TModuleIdWriteDatagram id;
    id.CanAddress = FScenario.CanAddress;
    id.ProductionData = FScenario.ProductionData;
    id.PcbIdNumber = FScenario.PcbIdNumber;
    id.PcbRelease = FScenario.PcbRelease;
    id.ModuleIdNumber = FScenario.ModuleIdNumber;
    id.PartsListRelease = FScenario.PartsListRelease;
    TDebugDatagram dg;
    // The identification is serialised through the datagram writer, so the EEPROM holds it in the
    // same layout that Identification later parses back.
    id.Write(dg);
    FEeprom.Place(TSimEeprom::IdentificationAddress, DataOf(dg));
    // Only the mode bits of the scenario value are kept, and bit 7 is set when the scenario asks
    // for autostart.
    const uint8_t mode = uint8_t((FScenario.OperatingMode & OpModeMask) | (FScenario.AutoStart ? 0x80 : 0));
    FEeprom.Place(TSimEeprom::OperatingModeAddress, QByteArray(1, char(mode)));
    FAuxRelay[0] = FScenario.Aux12V;
    // The bus must exist before the element log, which keeps a reference to it, and before
    // PowerOn, which sets its switches and relays.
    FBus = std::make_unique<TSimBus>(FScenario.BusLayout);
    FBus->SetClock([this] { return FClock.elapsed(); }, [this](int ms) { return Scaled(ms); });
    TSimNeLog::THooks hooks;
    // The hooks let the element log query the module's live state and send through Broadcast
    // without holding a pointer to the module.
    hooks.Operating = [this] { return FStatus == msOperation; };
    hooks.LogMode = [this] { return int(FNeLogMode); };
    hooks.Scaled = [this](int ms) { return Scaled(ms); };
    hooks.Send = [this](const TDebugDatagram& dg) { Broadcast(dg); };
    FNeLog = std::make_unique<TSimNeLog>(*FBus, FConfigStore, hooks, FSettings.Seed, this);
    // For channels the bus model supplies, AnalogInput reads the bus, so a scenario value for such
    // a channel is never used; it is only reported here.
    for (auto it = FScenario.AnalogValues.cbegin(); it != FScenario.AnalogValues.cend(); ++it)
        if (TSimBus::IsModelChannel(it.key()))
            Note(QStringLiteral("scenario value of analog channel %1 ignored: the bus gives it").arg(it.key()));

    // When the reset silence ends, the module leaves reset and runs a full power-on, which
    // restores the power-on baud rate and applies the stored mode.
    FResetTimer.setSingleShot(true);
    connect(&FResetTimer, &QTimer::timeout, this, [this] {
        FInReset = false;
        PowerOn();
        Note(QStringLiteral("module back from reset at %1 baud").arg(FCurrentBaud));
        emit ResetFinished();
    });
    // If the status left bus initialisation before the timer fires (standby, single step,
    // configuration fault), the timeout does nothing.
    FBusInitTimer.setSingleShot(true);
    connect(&FBusInitTimer, &QTimer::timeout, this, [this] {
        if (FStatus == msBusInit) SetStatus(msOperation);
    });
    // The reported baseline is seeded with the starting state so that the first ReportStateChanges
    // queues no messages for state that never changed.
    const TModuleStatusPacket start = StatusPacket();
    FReportedState = {uint8_t(FStatus), start.KvxBusStatus, start.ErtBusStatus};
    FReportedHistory = {start.HistoryEvent, start.HistoryEventParam1, start.HistoryEventParam2};
    // PowerOn uses the bus, the element log and both traffic objects and reads the EEPROM, so it
    // has to come after all of them are set up.
    PowerOn();
    StartTimeline();
}

// Each timeline entry fires once, after its time scaled by the time scale in force at
// construction; the command is copied into the lambda and run through a fresh TSimControl, and its
// result text becomes a note.
void TSimModule::StartTimeline() {
    for (const TSimScenario::TTimelineEntry& e : FScenario.Timeline) {
        const QString command = e.Command;
        QTimer::singleShot(Scaled(e.AtMs), this, [this, command] {
            TSimControl control(*this, nullptr, nullptr);
            Note(QStringLiteral("timeline: %1: %2").arg(command, control.Execute(command)));
        });
    }
}

// Compares the current status triple and history triple with what was last reported and queues a
// driver packet for each that changed. The baseline is updated even when reporting is off.
void TSimModule::ReportStateChanges() {
    const TModuleStatusPacket p = StatusPacket();
    const std::array<uint8_t, 3> state = {uint8_t(FStatus), p.KvxBusStatus, p.ErtBusStatus};
    const std::array<uint8_t, 3> history = {p.HistoryEvent, p.HistoryEventParam1, p.HistoryEventParam2};
    if (FScenario.ReportStateChanges && state != FReportedState) {
        TCanPacket m;
        m.PacketType = TSimModule::dtModuleMessage;
        // Module message layout: status, KVX bus status, ERT bus status, then three zero bytes.
        m.Data = {state[0], state[1], state[2], 0, 0, 0};
        QueueDriverPacket(m);
    }
    if (FScenario.ReportStateChanges && history != FReportedHistory) {
        TCanPacket h;
        h.PacketType = TSimModule::dtHistoryEvent;
        // History packet layout: a leading 1, the event, its two parameters, then two zero bytes.
        h.Data = {1, history[0], history[1], history[2], 0, 0};
        QueueDriverPacket(h);
    }
    FReportedState = state;
    FReportedHistory = history;
}

void TSimModule::SetBusStatus(bool kvx, uint8_t value) {
    (kvx ? FScenario.KvxBusStatus : FScenario.ErtBusStatus) = value;
    ReportStateChanges();
}

void TSimModule::SetHistoryEvent(uint8_t event, uint8_t param1, uint8_t param2) {
    FScenario.HistoryEvent = event;
    FScenario.HistoryEventParam1 = param1;
    FScenario.HistoryEventParam2 = param2;
    ReportStateChanges();
}

void TSimModule::SetLoopSide(int side) {
    // Only the two low bits are kept, e.g. side 5 becomes 1, and the element log is pinned to that
    // side as well.
    FScenario.LoopSide = side & 3;
    FNeLog->PinSide(side & 3);
}

// Unpinning lets LoopSideReported follow the fed side again while the creeping test streams.
void TSimModule::SetLoopSideAuto() { FNeLog->PinSide(-1); }

void TSimModule::SetBatteryOk(bool ok) { FScenario.BatteryOk = ok; }

void TSimModule::SetAuxRelay12V(bool on) { FAuxRelay[0] = on; }

TSimModule::~TSimModule() = default;

// A zero or negative scale falls back to 1.0; the new scale applies to timers started afterwards,
// not to those already running.
void TSimModule::SetTimeScale(double scale) { FSettings.TimeScale = scale > 0 ? scale : 1.0; }

int TSimModule::Scaled(int ms) const {
    const double scale = FSettings.TimeScale > 0 ? FSettings.TimeScale : 1.0;
    return int(qBound(0.0, std::round(ms * scale), 3600000.0));
}

// After binding, a power-on runs so that the mode byte and trigger stored in the file take effect;
// if binding fails, the module is left as it was.
bool TSimModule::BindEepromFile(const QString& path, QString* error) {
    if (!FEeprom.BindFile(path, error)) return false;
    PowerOn();
    return true;
}

// Brings back the power-on state: power-on baud, no password permission, no boot loader, no single
// step, switches and relays open, all log modes off. It then reloads the stored trigger and
// applies the stored mode. The driver queue and the answer drops stay as they were.
void TSimModule::PowerOn() {
    FCurrentBaud = FScenario.PowerOnBaud;
    emit BaudChanged(FCurrentBaud);
    FPasswordArmed = false;
    FFlasherActive = false;
    FSingleStepMode = 0;
    // A mask of FFh with pattern 0 opens every KVX and ERT switch.
    FBus->SetKvxSwitches(0xFF, 0);
    FBus->SetErtSwitches(0xFF, 0);
    FBus->SetStubRelay(0, false);
    FBus->SetLineMeasureRelay(false);
    FCreepingSupervision = true;
    // The element log is updated after its mode is cleared so that it stops streaming.
    FTrafficLogMode = FWaveLogMode = FNeLogMode = FCanMode = 0;
    FNeLog->Update();
    FDriverTraffic->SetMode(0);
    FBusTraffic->SetTrafficMode(0);
    FBusTraffic->SetWaveMode(0);
    // The stored trigger (18 bytes FFh when none was stored).
    FTrigger.SetBytes(FEeprom.Read(TSimTrigger::EepromAddress, TTriggerDatagram::DataSize));
    // The stored mode decides whether the module comes up in standby, hardware access or bus
    // initialisation.
    ApplyStoredMode();
}

uint8_t TSimModule::KvxSwitches() const { return FBus->KvxSwitches(); }
uint8_t TSimModule::ErtSwitches() const { return FBus->ErtSwitches(); }

// The mode byte is read from the EEPROM every time, so a plain EEPROM write to that address
// changes the mode just as the mode command does.
uint8_t TSimModule::StoredModeByte() const { return FEeprom.At(TSimEeprom::OperatingModeAddress); }

// The stored mode takes effect: standby for a stopped module or one that waits for the KVX start,
// bus initialisation and then operation for a running one.
void TSimModule::ApplyStoredMode() {
    const uint8_t stored = StoredModeByte();
    const int mode = stored & OpModeMask;
    const bool autostart = (stored & OpModeStartImmediatelyMask) != 0;
    // Set before either branch so that UpdateBusTestRun, reached in both, sees the current mode.
    FBusTestActive = mode == OpModeBusTest;
    // Normal mode with autostart, EMC test and bus test start the bus at once; normal mode without
    // autostart waits in standby, and any mode value not named here also ends in standby.
    if (mode == OpModeNormal && autostart)
        StartBusInit();
    else if (mode == OpModeEMCTest || mode == OpModeBusTest)
        StartBusInit();
    else {
        // Stopping a pending bus-init timer keeps it from promoting the module to operation later.
        FBusInitTimer.stop();
        // A stopped module gives the hardware access free; the others wait for the KVX start.
        SetStatus(mode == OpModeFullStop ? msHwAccess : msStandby);
        UpdateBusTestRun();
    }
}

// Normal operation: the module switches its stubs on, brings every element to its home address and
// polls what it holds.
void TSimModule::StartBusInit() {
    // Starting the bus always leaves single step.
    FSingleStepMode = 0;
    FBus->NormalStart();
    // The generator polls the elements that the bus holds after its normal start.
    FBusTraffic->Generator().SetBus(FBus->Polled());
    SetStatus(msBusInit);
    UpdateBusTestRun();
    // The timer later moves the status on to operation, unless something else changed it first.
    FBusInitTimer.start(Scaled(FSettings.BusInitMs));
}

void TSimModule::SetStatus(TModuleStatus status) {
    // Setting the same status again does nothing: no element log update, no report and no signal.
    if (FStatus == status) return;
    FStatus = status;
    // Guarded because the element log is created late in the constructor.
    if (FNeLog) FNeLog->Update();
    ReportStateChanges();
    emit StatusChanged(status);
}

void TSimModule::AttachPort(TSimPort* port) {
    // Null pointers and ports already attached are ignored, so a port is sent each datagram once.
    if (port && !FPorts.contains(port)) FPorts.append(port);
}

void TSimModule::DetachPort(TSimPort* port) { FPorts.removeAll(port); }

void TSimModule::Log(const QString& text) {
    // Without a log sink the text is dropped; the trace entry written by Note still keeps it.
    if (FLogSink) FLogSink(text);
}

void TSimModule::Note(const QString& text, TSimPort* port) {
    TraceEntry(TSimTraceEntry::tdNote, port, nullptr, text);
    Log(text);
}

void TSimModule::TraceEntry(TSimTraceEntry::TDirection dir, TSimPort* port, const TDebugDatagram* dg,
                            const QString& text) {
    TSimTraceEntry e;
    // Time since the module was created, from the clock started in the constructor.
    e.TimeMs = FClock.elapsed();
    e.Direction = dir;
    e.Port = port ? port->PortName() : QString();
    e.Text = text;
    if (dg) {
        e.DType = dg->DType;
        // The password never appears in a trace or log line.
        if (dg->DType == DTPMPasswordEepromWrite || dg->DType == DTPMPasswordEepromWriteRespond)
            e.Masked = true;
        else
            e.Data = DataOf(*dg);
    }
    // E.g. at 20000 entries the oldest 2000 go, leaving 18000 before the new entry is added.
    if (FTrace.size() >= MaxTraceEntries) FTrace.remove(0, MaxTraceEntries / 10);
    FTrace.append(e);
    // The trace sink gets each formatted line at once, in addition to the kept trace.
    if (FTraceSink) FTraceSink(e.Format());
}

void TSimModule::NoteFramingError(TSimPort* from, TPacketStatus status) {
    const QString text = QStringLiteral("framing fault %1 dropped").arg(PacketStatusText(status));
    TraceEntry(TSimTraceEntry::tdError, from, nullptr, text);
    // A fault with no port is logged with "-" as the port name.
    Log(QStringLiteral("%1: %2").arg(from ? from->PortName() : QStringLiteral("-"), text));
}

// Order: silence ends everything; an answer made while its request type is being dropped is only
// traced; a null port means every port. The driver traffic is told only about answers actually
// sent.
void TSimModule::Answer(TSimPort* to, const TDebugDatagram& dg) {
    if (!Listening()) return;
    if (FDroppingType >= 0) {
        TraceEntry(TSimTraceEntry::tdNote, to, &dg, QStringLiteral("answer to %1 dropped").arg(FDroppingType));
        return;
    }
    if (!to) {
        // Broadcast writes its own trace entries, one per port.
        Broadcast(dg);
    } else {
        TraceEntry(TSimTraceEntry::tdOut, to, &dg);
        to->SendDatagram(dg);
    }
    FDriverTraffic->PacketSent(dg); // reported when it is a driver packet
}

void TSimModule::Broadcast(const TDebugDatagram& dg) {
    if (!Listening()) return;
    // Sending works on a copy because a port may detach while it sends, which would change the
    // live list.
    const QList<TSimPort*> ports = FPorts; // a port may detach while sending
    for (TSimPort* p : ports) {
        // A port that detached during the loop is skipped.
        if (!FPorts.contains(p)) continue;
        TraceEntry(TSimTraceEntry::tdOut, p, &dg);
        p->SendDatagram(dg);
    }
}

// ---- Dispatcher ----

void TSimModule::HandleDatagram(const TDebugDatagram& dg, TSimPort* from) {
    if (!Listening()) {
        ++FIgnored;
        TraceEntry(TSimTraceEntry::tdIn, from, &dg, QStringLiteral("(ignored: the module is silent)"));
        return;
    }
    TraceEntry(TSimTraceEntry::tdIn, from, &dg);
    // Every request that is listened to is counted, including types that turn out to be unhandled.
    FDynData.CountRequest();
    if (const auto drop = FDrops.find(dg.DType); drop != FDrops.end()) {
        FDroppingType = dg.DType;
        if (--drop.value() <= 0) FDrops.erase(drop);
    }
    HandleRequest(dg, from);
    // Clearing afterwards limits dropping to answers made during this request; Broadcast never
    // checks FDroppingType, so broadcasts are not dropped.
    FDroppingType = -1;
}

void TSimModule::HandleRequest(const TDebugDatagram& dg, TSimPort* from) {
    switch (dg.DType) {
    case DTPMLifeCheck: OnLifeCheck(from); break;
    case DTPMModuleOperatingModeRequest: OnOperatingModeRequest(from); break;
    case DTPMModuleOperatingModeCommand: OnOperatingModeCommand(dg); break;
    case DTPMBaudSwitch: OnBaudSwitch(dg); break;
    case DTPMPasswordEepromWrite: OnPassword(dg); break;
    case DTCanMessage:
        // The driver traffic sees every driver packet before the module handles it itself.
        FDriverTraffic->PacketReceived(dg);
        OnCanMessage(dg, from);
        break;
    case DTPMSwVersionGet:
    case DTMPSwDateGet:
    case DTPMSwTimeGet:
    case DTPMSwBuildTypeGet:
    // The five software identification requests share one handler, which chooses the answer type.
    case DTPMSwBuildNumberGet: OnSwId(dg.DType, from); break;
    case DTPMModuleHwIdRequest: OnHwIdRequest(from); break;
    case DTPMModuleHwIdSet: OnHwIdSet(dg); break;
    case DTPMEepromReadRequest: OnEepromRead(dg, from); break;
    case DTPMEepromWrite: OnEepromWrite(dg, from); break;
    case DTPMAnalogRequest: OnAnalog(dg, from, true); break;
    case DTPMAnalogIntRequest: OnAnalog(dg, from, false); break;
    case DTPMAnCalibrateCommand: OnCalibrate(dg); break;
    case DTPMHwTstRequest:
    case DTPMHwTstDataGet: OnHwTest(dg, from); break;
    case DTPMHwAccByteModeCommand:
    case DTPMHwAccByteModeRequest:
    case DTPMHwAccByteControlCommand:
    case DTPMHwAccByteStatusRequest:
    case DTPMHwAccBitModeCommand:
    case DTPMHwAccBitModeRequest:
    case DTPMHwAccBitControlCommand:
    case DTPMHwAccBitStatusRequest: OnPortAccess(dg, from); break;
    case DTPCSoftwareVersion:
    case DTPCGetValues:
    case DTPCGetADCValues:
    case DTPCRelaisLLM:
    case DTPCRelaisAuxVoltage:
    case DTPCLifeCheck: OnController(dg, from); break;
    case DTPMKVXSwitchSet:
    case DTPMERTSwitchSet: OnSwitchSet(dg, from); break;
    case DTPMSingleStepMode: OnSingleStep(dg, from); break;
    case DTPMSingleStepCommandLL: OnBusTelegram(dg, from); break;
    case DTPMTriggerSet:
    case DTPMTriggerStatusRequest:
    case DTPMTriggerWriteEEPROM: OnTrigger(dg, from); break;
    case DTPMBusTestCommonSet:
    case DTPMBusTestCommonGet:
    case DTPMBusTestCycleSet:
    case DTPMBusTestCycleGet: OnBusTest(dg, from); break;
    case DTPMTrafficLogMode:
    case DTPMWaveFromLogMode:
    case DTPMNeLogMode:
    case DTPMCanModeSet: OnLogMode(dg, from); break;
    case DTPMDynDataReset:
    case DTPMCommonDynRequest:
    case DTPMElementDynRequest: OnDynData(dg, from); break;
    // Unknown types get no answer, only a note with the name when one is known.
    default: {
        const char* name = DatagramTypeName(dg.DType);
        Note(QStringLiteral("request %1 %2 not handled, ignored").arg(dg.DType).arg(name ? name : "(unknown type)"),
             from);
        break;
    }
    }
}

// The loop side of the status packet: the fed side while the creeping test streams (unless pinned by
// the console), else the scenario's.
int TSimModule::LoopSideReported() const {
    // E.g. unpinned, element log mode 2 and fed side 2 report 2; a pinned side, another log mode
    // or a fed side of 0 report the scenario's side.
    if (FNeLog->PinnedSide() < 0 && FNeLogMode == 2 && FNeLog->FeedSide() > 0) return FNeLog->FeedSide();
    return FScenario.LoopSide;
}

TModuleStatusPacket TSimModule::StatusPacket() const {
    TModuleStatusPacket p;
    const uint8_t stored = StoredModeByte();
    // Mode bits and the autostart bit come from the EEPROM, and the reported loop side is added at
    // OpModeKvxLoopSideShift.
    p.ModuleOperatingMode = uint8_t((stored & OpModeMask) | (stored & OpModeStartImmediatelyMask) |
                                    ((LoopSideReported() & 3) << OpModeKvxLoopSideShift));
    // The old-style encoding is used only for hardware types up to HwKvxL: the type byte is 0, and
    // HwKvxL is marked by OpModeHwIdMask in the mode byte instead.
    const bool oldStyle = FScenario.OldStyleHardwareType && FScenario.HardwareType <= HwKvxL;
    if (oldStyle) {
        if (FScenario.HardwareType == HwKvxL) p.ModuleOperatingMode |= OpModeHwIdMask;
        p.HardwareType = 0;
    } else {
        // New style: the valid flag plus the low seven bits of the type, e.g. type 85h is sent
        // with 05h as its type bits.
        p.HardwareType = uint8_t(HardwareTypeValidMask | (FScenario.HardwareType & 0x7F));
    }
    p.ModuleOperatingStatus = FStatus;
    // The scenario's KVX bits are combined by OR with the bits the bus model raises, so neither
    // can clear the other.
    p.KvxBusStatus = uint8_t(FScenario.KvxBusStatus | FBus->BusStatusBits());
    p.ErtBusStatus = FScenario.ErtBusStatus;
    p.HistoryEvent = FScenario.HistoryEvent;
    p.HistoryEventParam1 = FScenario.HistoryEventParam1;
    p.HistoryEventParam2 = FScenario.HistoryEventParam2;
    return p;
}

void TSimModule::OnLifeCheck(TSimPort* from) {
    TDebugDatagram dg;
    StatusPacket().Write(dg);
    // Driver messages for a bus model change are queued here, before the answer goes out.
    ReportStateChanges(); // a short of the bus model shows here first
    // The packet was built before this call, so a latched trip appears in this answer once;
    // StatusRead then lets it clear for later reads.
    FBus->StatusRead(); // a trip shows in the status until it was read once
    Answer(from, dg);
}

void TSimModule::OnOperatingModeRequest(TSimPort* from) {
    TModuleOperatingModeDatagram m;
    m.DType = DTMPModuleOperatingModeRespond;
    // Answers with the same mode byte the status packet carries, loop side included.
    m.ModuleOperatingMode = StatusPacket().ModuleOperatingMode;
    TDebugDatagram dg;
    m.Write(dg);
    Answer(from, dg);
}

// The mode and its autostart bit are stored; with bit 7 the mode takes effect at once, otherwise at
// the next warm start. No direct answer: the next status packet carries the new mode.
void TSimModule::OnOperatingModeCommand(const TDebugDatagram& dg) {
    if (dg.Size < TModuleOperatingModeDatagram::DataSize) {
        Note(QStringLiteral("operating mode command without data ignored"));
        return;
    }
    const uint8_t cmd = TModuleOperatingModeDatagram::Read(dg).ModuleOperatingMode;
    // Only the mode and autostart bits are stored; any other bits of the command, such as a loop
    // side, are dropped.
    const uint8_t stored = uint8_t(cmd & (OpModeMask | OpModeStartImmediatelyMask));
    FEeprom.Write(TSimEeprom::OperatingModeAddress, QByteArray(1, char(stored)));
    // With bit 7 the stored mode applies now, which may start bus initialisation or move to
    // standby at once.
    if (cmd & OpModeStartImmediatelyMask) ApplyStoredMode();
}

void TSimModule::OnBaudSwitch(const TDebugDatagram& dg) {
    if (dg.Size < 1) {
        Note(QStringLiteral("baud switch without data ignored"));
        return;
    }
    const int index = dg.Data[0];
    // Indexes at or beyond BaudRateCount are refused and the rate stays; no answer is sent in any
    // case.
    if (index >= BaudRateCount) {
        Note(QStringLiteral("baud switch to index %1 ignored").arg(index));
        return;
    }
    // With this setting the module notes the request and keeps its current rate.
    if (FSettings.IgnoreBaudSwitch) {
        Note(QStringLiteral("baud switch ignored (the module does not switch)"));
        return;
    }
    FCurrentBaud = BaudRates[index];
    Note(QStringLiteral("baud rate now %1").arg(FCurrentBaud));
    // Ports following BaudChanged switch their speed; the virtual module switches as soon as the
    // request is handled.
    emit BaudChanged(FCurrentBaud);
}

// A correct password allows exactly the next EEPROM or identification write; a wrong one takes back
// an earlier permission.
void TSimModule::OnPassword(const TDebugDatagram& dg) {
    const TPasswordPacket p = TPasswordPacket::Read(dg);
    // Armed only for a packet with data, a non-empty module password and an exact match; every
    // other password packet clears any earlier permission.
    FPasswordArmed = dg.Size >= 1 && !FPassword.isEmpty() && p.Password == FPassword;
    Note(FPasswordArmed ? QStringLiteral("password accepted, next write allowed")
                        : QStringLiteral("password refused"));
}

bool TSimModule::TakePassword(const char* what) {
    const bool ok = FPasswordArmed;
    // The permission is used up whether the write then succeeds, is refused or is too short.
    FPasswordArmed = false;
    if (!ok) Note(QStringLiteral("%1 refused: no valid password before it").arg(QLatin1String(what)));
    return ok;
}

void TSimModule::OnCanMessage(const TDebugDatagram& dg, TSimPort* from) {
    if (dg.Size < 1) {
        Note(QStringLiteral("driver packet without data ignored"), from);
        return;
    }
    const TCanPacket p = TCanPacket::Read(dg);
    const uint8_t type = p.PacketType & CanPacketTypeMask;
    // A data request longer than a driver packet falls through to the checks below. On a poll with
    // an empty queue no answer is sent; with three packets queued, the first two answers carry the
    // continue flag and the last does not.
    if (type == dvpDataRequest && dg.Size <= TCanPacket::DataSize) {
        // Poll: hand out the next spontaneous packet, with the continue flag while more wait.
        if (FDriverQueue.isEmpty()) return;
        TCanPacket out = FDriverQueue.takeFirst();
        if (!FDriverQueue.isEmpty()) out.PacketType |= CanContinueFlag;
        out.DType = DTCanMessage;
        TDebugDatagram answer;
        out.Write(answer);
        Answer(from, answer);
        return;
    }
    if (type == dtModuleControl) {
        // Fewer than three data bytes means no control code; the code is the first packet data
        // byte.
        if (dg.Size < 3) {
            Note(QStringLiteral("module control without a code ignored"), from);
            return;
        }
        OnModuleControl(p.Data[0]);
        return;
    }
    if (type == dtKvxStart) {
        // A KVX start in any status but standby is refused without an answer.
        if (FStatus != msStandby) {
            Note(QStringLiteral("KVX start ignored: module not in standby"), from);
            return;
        }
        StartBusInit();
        // The acknowledgement is sent after bus initialisation has started.
        TCanPacket ack; // acknowledgement of the virtual module's own (dtAckModuleStart)
        ack.PacketType = dtAckModuleStart;
        TDebugDatagram answer;
        ack.Write(answer);
        Answer(from, answer);
        return;
    }
    if (TSimConfigStore::IsRequest(type)) {
        OnConfigPacket(p, from);
        return;
    }
    Note(QStringLiteral("driver packet type %1 not handled, ignored").arg(type), from);
}

// A configuration download packet: answered at once on the link it came from.
void TSimModule::OnConfigPacket(const TCanPacket& packet, TSimPort* from) {
    // The store decides notes, the end of a download and the answer; the module acts on those
    // results in this order.
    const TSimConfigStore::TResult r = FConfigStore.HandlePacket(packet);
    if (!r.Note.isEmpty()) Note(r.Note, from);
    // A good end clears the configuration fault, which applies the stored mode only if the status
    // was the fault; with autostart the bus is then started as well.
    if (r.GoodEnd) {
        if (!FEeprom.FileError().isEmpty()) Log(FEeprom.FileError());
        SetConfigFault(false);
        // With autostart the module runs the bus with the new configuration.
        if (StoredModeByte() & OpModeStartImmediatelyMask) StartBusInit();
    }
    // A bad end stops any pending bus-init timer and shows the fault status.
    if (r.BadEnd) SetConfigFault(true);
    if (r.Answer) {
        TCanPacket out = *r.Answer;
        out.DType = DTCanMessage;
        TDebugDatagram answer;
        out.Write(answer);
        Answer(from, answer);
    }
}

// Clearing acts only while the status is the configuration fault; from any other status it changes
// nothing.
void TSimModule::SetConfigFault(bool on) {
    if (on) {
        FBusInitTimer.stop();
        SetStatus(msConfigFault);
    } else if (FStatus == msConfigFault) {
        ApplyStoredMode();
    }
}

void TSimModule::OnModuleControl(int code) {
    // Only codes 0, 4 and 8 change state; the reset codes 1 to 3 and 5 to 7 are only noted. None
    // of them is answered.
    switch (code) {
    case 0: // warm start: the stored mode takes effect
        Note(QStringLiteral("warm start"));
        FPasswordArmed = false;
        FSingleStepMode = 0;
        // The stored mode is applied without a power-on, so baud, switches and log modes stay.
        ApplyStoredMode();
        break;
    case 1: Note(QStringLiteral("KVX reset loop")); break;
    case 2: Note(QStringLiteral("KVX reset stub 1")); break;
    case 3: Note(QStringLiteral("KVX reset stub 2")); break;
    case 4:
        Note(QStringLiteral("switch to standby"));
        FBusInitTimer.stop();
        SetStatus(msStandby);
        break;
    case 5: Note(QStringLiteral("ERT reset both stubs")); break;
    case 6: Note(QStringLiteral("ERT reset stub 1")); break;
    case 7: Note(QStringLiteral("ERT reset stub 2")); break;
    case 8:
        Note(QStringLiteral("creeping supervision off"));
        FCreepingSupervision = false;
        break;
    default: Note(QStringLiteral("module control %1 unknown, ignored").arg(code)); break;
    }
}

void TSimModule::OnSwId(int request, TSimPort* from) {
    TModuleSwIdRespondDatagram m;
    // All fields are filled every time, and the answer type alone decides which one the tool
    // reads.
    m.SwVersion = {FScenario.SwVersionNr, FScenario.SwVersionText};
    m.SwDate = FScenario.SwDate;
    m.SwTime = FScenario.SwTime;
    m.SwBuildType = {FScenario.SwBuildType, FScenario.SwBuildTypeText};
    m.SwBuildNumber = {FScenario.SwBuildNumber, FScenario.SwBuildNumberText};
    switch (request) {
    case DTPMSwVersionGet: m.DType = DTMPSwVersion; break;
    case DTMPSwDateGet: m.DType = DTPMSwDate; break;
    case DTPMSwTimeGet: m.DType = DTMPSwTime; break;
    case DTPMSwBuildTypeGet: m.DType = DTMPSwBuildType; break;
    // Build number is also the answer to any type that is routed here but not listed above.
    default: m.DType = DTMPSwBuildNumber; break;
    }
    TDebugDatagram dg;
    m.Write(dg);
    Answer(from, dg);
}

// The stored identification bytes are wrapped in a datagram so the same reader that parses the
// write command parses them; the hardware type always comes from the scenario, not the EEPROM.
TModuleHwIdRespondDatagram TSimModule::Identification() const {
    TDebugDatagram dg;
    dg.DType = DTPMModuleHwIdSet;
    dg.Size = TSimEeprom::IdentificationSize;
    const QByteArray stored = FEeprom.Read(TSimEeprom::IdentificationAddress, TSimEeprom::IdentificationSize);
    std::memcpy(dg.Data, stored.constData(), size_t(stored.size()));
    TModuleHwIdRespondDatagram id;
    static_cast<TModuleIdWriteDatagram&>(id) = TModuleIdWriteDatagram::Read(dg);
    id.HardwareType = uint8_t(FScenario.HardwareType);
    return id;
}

void TSimModule::OnHwIdRequest(TSimPort* from) {
    TDebugDatagram dg;
    Identification().Write(dg);
    Answer(from, dg);
}

// The write is not answered; it is stored only after a valid password.
void TSimModule::OnHwIdSet(const TDebugDatagram& dg) {
    // The permission is taken before the size check, so a too-short write also uses up a valid
    // password.
    if (!TakePassword("identification write")) return;
    if (dg.Size < TModuleIdWriteDatagram::DataSize) {
        Note(QStringLiteral("identification write of %1 bytes too short, ignored").arg(dg.Size));
        return;
    }
    // Only the first IdentificationSize bytes are stored, whatever the datagram carried.
    FEeprom.Write(TSimEeprom::IdentificationAddress, DataOf(dg).left(TSimEeprom::IdentificationSize));
    if (!FEeprom.FileError().isEmpty()) Log(FEeprom.FileError());
    Note(QStringLiteral("identification written"));
}

void TSimModule::OnEepromRead(const TDebugDatagram& dg, TSimPort* from) {
    if (dg.Size < TEepromReadRequestPacket::DataSize) {
        Note(QStringLiteral("EEPROM read request of %1 bytes too short, ignored").arg(dg.Size), from);
        return;
    }
    const TEepromReadRequestPacket req = TEepromReadRequestPacket::Read(dg);
    TEepromDataPacket out;
    out.DType = DTMPEepromData;
    out.Address = req.Address;
    // The count is capped at MaxData, and the image may return fewer bytes near its end.
    out.Data = FEeprom.Read(req.Address, qMin<int>(req.DataCount, TEepromDataPacket::MaxData));
    // E.g. a request for 20 bytes that starts 8 bytes before the end of the image answers 8 bytes
    // with a count of 8.
    out.DataCount = uint16_t(out.Data.size()); // reduced at the end of the image
    TDebugDatagram answer;
    out.Write(answer);
    Answer(from, answer);
}

// Every write is answered with the bytes as now stored, also a refused one (then unchanged).
void TSimModule::OnEepromWrite(const TDebugDatagram& dg, TSimPort* from) {
    // The password is taken first, so even a write too short to be handled uses it up.
    const bool allowed = TakePassword("EEPROM write");
    // A write without a full header gets no answer at all.
    if (dg.Size < TEepromDataPacket::HeaderSize) {
        Note(QStringLiteral("EEPROM write of %1 bytes too short, ignored").arg(dg.Size), from);
        return;
    }
    const TEepromDataPacket in = TEepromDataPacket::Read(dg);
    // A count that disagrees with the arrived bytes is only noted; the arrived bytes are what is
    // written and echoed.
    if (in.Data.size() < in.DataCount)
        Note(QStringLiteral("EEPROM write announces %1 bytes, %2 arrived").arg(in.DataCount).arg(in.Data.size()), from);
    if (allowed) {
        FEeprom.Write(in.Address, in.Data);
        if (!FEeprom.FileError().isEmpty()) Log(FEeprom.FileError());
    }
    TEepromDataPacket out;
    out.DType = DTMPEepromData;
    out.Address = in.Address;
    // The read-back covers the arrived byte count, so the answer shows the new bytes for an
    // allowed write and the old ones for a refused write.
    out.Data = FEeprom.Read(in.Address, int(in.Data.size()));
    out.DataCount = uint16_t(out.Data.size());
    TDebugDatagram answer;
    out.Write(answer);
    Answer(from, answer);
}

TUnit TSimModule::DefaultUnitOf(int channel) {
    // The listed channels are measured in amperes, degrees Celsius or rpm; every other channel,
    // also out of range, is treated as volts.
    switch (channel) {
    case 0:
    case 10:
    case 11:
    case 19:
    case 20:
    case 21:
    case 22:
    case 39:
    case 40:
    case 46:
    case 47: return adAmperes;
    case 23:
    case 24: return adCelsius;
    case 44: return adRpm;
    default: return adVoltage;
    }
}

double TSimModule::AnalogInput(int channel) {
    // Priority: an input pinned from the console, then the bus model's channel, then the scenario
    // value, then the channel's default.
    if (channel < 0 || channel >= AnalogChannels) return 0.0;
    if (FPinned.contains(channel)) return FPinned.value(channel);
    if (TSimBus::IsModelChannel(channel)) return FBus->Channel(channel);
    return FScenario.AnalogValues.value(channel, TSimAnalog::DefaultInput(channel));
}

float TSimModule::AnalogValue(int channel) {
    if (channel < 0 || channel >= AnalogChannels) return 0.0f;
    // The uncorrected reading from the analog model is then corrected through the stored
    // calibration points.
    const double raw = FAnalog.Uncorrected(channel, DefaultUnitOf(channel), AnalogInput(channel), true);
    return float(FAnalog.Corrected(channel, raw));
}

float TSimModule::CalibrationPoint(int channel, int point) const {
    float value = 0.0f;
    // A channel or point without a stored calibration reads 0.
    return FAnalog.Point(channel, point, nullptr, &value) ? value : 0.0f;
}

void TSimModule::OnAnalog(const TDebugDatagram& dg, TSimPort* from, bool asFloat) {
    // Requests without a channel byte or with a channel of 64 or more get no answer.
    if (dg.Size < 1 || dg.Data[0] >= AnalogChannels) {
        Note(QStringLiteral("analog request without a valid channel ignored"), from);
        return;
    }
    const int ch = dg.Data[0];
    TDebugDatagram answer;
    if (asFloat) {
        TRecvFloatDatagram r;
        r.Channel = uint8_t(ch);
        r.VUnit = DefaultUnitOf(ch);
        r.Value = AnalogValue(ch); // non-finite only from a pinned input
        r.Write(answer);
    } else {
        // The raw converter value is not corrected by the calibration.
        const double value = FAnalog.Uncorrected(ch, DefaultUnitOf(ch), AnalogInput(ch), true);
        // Raw converter value, 10 bits over the full scale of the channel's unit.
        double fullScale = 40.0;
        switch (DefaultUnitOf(ch)) {
        case adAmperes: fullScale = 1.0; break;
        case adCelsius: fullScale = 100.0; break;
        case adRpm: fullScale = 10000.0; break;
        default: break;
        }
        TRecvIntegerDatagram r;
        r.Channel = uint8_t(ch);
        // The absolute value is scaled to 0..1023 and clamped, e.g. 20 V gives 511.5, rounded to
        // 512; 50 V gives 1279, sent as 1023; a non-finite reading gives 1023.
        const double counts = std::isfinite(value) ? std::round(std::fabs(value) / fullScale * 1023.0) : 1023.0;
        r.Value = uint16_t(qBound(0.0, counts, 1023.0));
        r.Write(answer);
    }
    Answer(from, answer);
}

// Two calibration points per channel are stored in the EEPROM, each with the noise-free uncorrected
// reading of that moment; 805 is not sent (the tool registers no receiver).
void TSimModule::OnCalibrate(const TDebugDatagram& dg) {
    if (dg.Size < TCalibrationDatagram::DataSize) {
        Note(QStringLiteral("calibration command of %1 bytes too short, ignored").arg(dg.Size));
        return;
    }
    const TCalibrationDatagram c = TCalibrationDatagram::Read(dg);
    // Points other than 0 and 1, channels of 64 or more and non-finite targets are refused; no
    // answer is sent either way.
    if (c.Channel >= AnalogChannels || c.CPoint > 1 || !std::isfinite(c.Value)) {
        Note(QStringLiteral("calibration of channel %1 point %2 refused").arg(c.Channel).arg(c.CPoint));
        return;
    }
    // The point keeps the present input and the channel's unit together with the target value the
    // tool sent.
    FAnalog.StorePoint(c.Channel, c.CPoint, AnalogInput(c.Channel), DefaultUnitOf(c.Channel), c.Value);
    Note(QStringLiteral("channel %1 calibration point %2 = %3").arg(c.Channel).arg(c.CPoint).arg(c.Value));
}

void TSimModule::OnHwTest(const TDebugDatagram& dg, TSimPort* from) {
    if (dg.Size < 1) {
        Note(QStringLiteral("hardware test request without a code ignored"), from);
        return;
    }
    // Only test requests are offered to the hardware test part first; data-get requests and tests
    // it does not answer go through the switch below.
    if (dg.DType == DTPMHwTstRequest) {
        TDebugDatagram answer;
        if (FHwTest.HandleTest(dg, &answer)) {
            Answer(from, answer);
            return;
        }
    }
    const TModuleTestPacket req = TModuleTestPacket::Read(dg);
    TModuleTestPacket out;
    out.DType = DTMPHwTstDataRespond;
    out.TestType = req.TestType;
    switch (req.TestType) {
    case 10:
    case 11:
        if (dg.DType == DTPMHwTstRequest) {
            Note(QStringLiteral("%1 reset requested").arg(req.TestType == 10 ? "hardware" : "watchdog"), from);
            // With ResetDrops the module is silent for the reset time and then powers on;
            // otherwise it powers on at once. Neither case sends an answer.
            if (FHwTest.ResetDrops()) {
                Reset();
            } else {
                // The module restarts at once and keeps answering: the link never drops.
                Note(QStringLiteral("reset without going silent"), from);
                PowerOn();
            }
        } else {
            Note(QStringLiteral("hardware test data 11 not defined, ignored"), from);
        }
        return;
    case 18:
        // Entering the boot loader needs both the flasher setting and a request; FFlasherActive is
        // cleared again only by Reset and PowerOn. Otherwise test 18 reports the ground fault
        // detector.
        if (FSettings.Flasher && dg.DType == DTPMHwTstRequest) {
            Note(QStringLiteral("boot loader entered: silent until reset"), from);
            FFlasherActive = true;
            return;
        }
        out.ByteVal[0] = FBus->GroundFaultDetector(); // 2: a ground fault on a connected conductor
        break;
    case 3: // KVX short detector: 1 while a hard short is fed
        out.ByteVal[0] = FBus->ShortDetector();
        break;
    case 7: { // AUX 1 / AUX 2 plus-minus short
        const auto pm = FBus->AuxPlusMinus();
        out.ByteVal[0] = pm[0];
        out.ByteVal[1] = pm[1];
        break;
    }
    case 4: // short detection threshold, float amperes, echoed
    case 6: // current limiting threshold, float amperes, echoed
        // Only a full request with a finite positive value changes a threshold and the bus model;
        // a data-get or an invalid value just echoes the current threshold.
        if (dg.DType == DTPMHwTstRequest && dg.Size >= TModuleTestPacket::DataSize) {
            const float v = req.FloatVal();
            if (std::isfinite(v) && v > 0) {
                (req.TestType == 4 ? FShortThreshold : FLimitThreshold) = v;
                if (req.TestType == 4) FBus->SetShortThreshold(v);
                else FBus->SetCurrentLimit(v);
            }
        }
        out.SetFloatVal(req.TestType == 4 ? FShortThreshold : FLimitThreshold);
        break;
    case 8: // layer-1 settings: stored, not answered
        if (dg.DType == DTPMHwTstRequest) {
            // The layer-1 bytes are kept but not answered; asking for them as data gets only a
            // note.
            FLayer1Settings = req.ByteVal;
            return;
        }
        Note(QStringLiteral("hardware test data %1 not defined, ignored").arg(req.TestType), from);
        return;
    default:
        Note(QStringLiteral("hardware test %1 not defined, ignored").arg(req.TestType), from);
        return;
    }
    // Tests 3, 4, 6, 7 and 18 reach this point and are answered on the requesting port.
    TDebugDatagram answer;
    out.Write(answer);
    Answer(from, answer);
}

void TSimModule::OnPortAccess(const TDebugDatagram& dg, TSimPort* from) {
    TDebugDatagram answer;
    QString note;
    // Full stop is judged by the stored mode byte, not by the current status.
    const bool fullStop = (StoredModeByte() & OpModeMask) == OpModeFullStop;
    if (FHwTest.HandlePortRequest(dg, fullStop, &answer, &note)) Answer(from, answer);
    // The note is written whether or not an answer was sent.
    if (!note.isEmpty()) Note(note, from);
}

// The controller of the hub. Other types have none and stay silent.
void TSimModule::OnController(const TDebugDatagram& dg, TSimPort* from) {
    // Without a controller every controller request is ignored without an answer.
    if (!ControllerPresent()) {
        Note(QStringLiteral("controller request %1 ignored: no controller").arg(dg.DType), from);
        return;
    }
    TDebugDatagram answer;
    switch (dg.DType) {
    case DTPCLifeCheck: {
        // Data bytes 1..3 (counted from 0): battery, AUX relay (1 = 12 V), relay state valid.
        const uint8_t data[4] = {0, uint8_t(FScenario.BatteryOk ? 1 : 0), uint8_t(FAuxRelay[0] ? 1 : 0), 1};
        answer = MakeDatagram(DTCPLifeCheck, QByteArray(reinterpret_cast<const char*>(data), 4));
        break;
    }
    case DTPCSoftwareVersion: {
        TModuleSwIdRespondDatagram m;
        m.DType = DTCPSoftwareVersion;
        m.SwVersion = {FScenario.ControllerVersionNr, FScenario.ControllerVersionText};
        m.Write(answer);
        break;
    }
    case DTPCGetADCValues: {
        // A request without data gives -1, which is refused below.
        const int which = dg.Size >= 1 ? dg.Data[0] : -1;
        if (which != 4 && which != 5) {
            Note(QStringLiteral("controller analog value %1 not defined, ignored").arg(which), from);
            return;
        }
        // The answer type is the request type plus the selector, so the two selectors give two
        // answer types.
        answer.DType = uint16_t(DTPCGetADCValues + which); // 5 -> 3055 AUX 1, 4 -> 3054 AUX 2
        answer.Size = 4;
        const double supply = which == 5 ? FScenario.Aux1Supply : FScenario.Aux2Supply;
        // The AUX value comes from the bus model for AUX 1 or AUX 2 and the matching scenario
        // supply, written as a float at offset 0.
        TByteWriter(answer.Data, 4).F32(0, float(FBus->ControllerAux(which == 5 ? 1 : 2, supply)));
        break;
    }
    case DTPCRelaisAuxVoltage: {
        if (dg.Size < 1) return;
        // Outside single step 0/1 chooses the AUX supply (1 = 12 V) that the life check reports.
        // In single step 10 x stub + on switches the stubs' 12 V relays (stub 0: both) and keeps the
        // supply mode, so that an autodetection run never changes it.
        const int v = dg.Data[0];
        const int stub = v / 10;
        const bool on = (v % 10) != 0;
        if (stub > 2) {
            Note(QStringLiteral("AUX relay value %1 not defined, ignored").arg(v), from);
            return;
        }
        if (InSingleStep() || stub > 0) {
            FBus->SetStubRelay(stub, on);
            Note(QStringLiteral("12 V relay of stub %1 %2").arg(stub).arg(on ? "on" : "off"), from);
        } else {
            FAuxRelay[0] = on;
            Note(QStringLiteral("AUX supply %1").arg(on ? "12 V" : "28 V"), from);
        }
        return; // 3081 is not sent
    }
    case DTPCRelaisLLM:
        // The line measure relay follows the first data byte; no answer is sent.
        if (dg.Size >= 1) FBus->SetLineMeasureRelay(dg.Data[0] != 0);
        return; // 3071 is not sent
    case DTPCGetValues:
        // Only value set 1 is defined; any other set, or no data, is noted and not answered.
        if (dg.Size < 1 || dg.Data[0] != 1) {
            Note(QStringLiteral("controller values %1 not defined, ignored").arg(dg.Size < 1 ? -1 : dg.Data[0]), from);
            return;
        }
        // The controller values are built from the dynamic data at the current module time.
        answer = FDynData.ControllerValues(FClock.elapsed());
        break;
    default:
        Note(QStringLiteral("controller request %1 not handled, ignored").arg(dg.DType), from);
        return;
    }
    Answer(from, answer);
}

// Line switches: a mask and the pattern of the switches to close; the answer is the new state.
void TSimModule::OnSwitchSet(const TDebugDatagram& dg, TSimPort* from) {
    if (dg.Size < 2) {
        Note(QStringLiteral("switch command of %1 bytes too short, ignored").arg(dg.Size), from);
        return;
    }
    const uint8_t mask = dg.Data[0], pattern = dg.Data[1];
    // Mask 0 only asks for the state. A stub that closes onto a short opens again (the answer shows it).
    const uint8_t state = dg.DType == DTPMKVXSwitchSet ? FBus->SetKvxSwitches(mask, pattern) : FBus->SetErtSwitches(mask, pattern);
    const int answerType = dg.DType == DTPMKVXSwitchSet ? DTMPKVXSwitchStatus : DTMPERTSwitchStatus;
    // The answer is one byte: the switch state after the command.
    Answer(from, MakeDatagram(answerType, {state}));
}

// Single step: [2, 0] enters it (msAutodetect) keeping the switches; [1, 0] leaves it and restarts
// normal operation (the bus is initialised again); [0, 0] leaves it keeping the switches.
void TSimModule::OnSingleStep(const TDebugDatagram& dg, TSimPort* from) {
    if (dg.Size < 1) {
        Note(QStringLiteral("single step command without data ignored"), from);
        return;
    }
    const uint8_t mode = dg.Data[0];
    switch (mode) {
    case 2:
        // The status before single step is remembered only on the first entry, so a repeated [2]
        // keeps the original status.
        if (FSingleStepMode != 2) FStatusBeforeSingleStep = FStatus;
        FBusInitTimer.stop();
        FSingleStepMode = 2;
        SetStatus(msAutodetect);
        break;
    // Mode 1 restarts bus initialisation, which also clears the single step mode.
    case 1: StartBusInit(); break;
    case 0:
        if (FSingleStepMode == 2) {
            FSingleStepMode = 0;
            // Bus initialisation comes back as operation because its timer was stopped on entry
            // and would never promote it.
            SetStatus(FStatusBeforeSingleStep == msBusInit ? msOperation : FStatusBeforeSingleStep);
        }
        break;
    default:
        Note(QStringLiteral("single step mode %1 not defined, ignored").arg(mode), from);
        return;
    }
    // The answer echoes the mode byte for every defined mode, also when [0] was sent outside
    // single step.
    Answer(from, MakeDatagram(DTMPSingleStepStatus, {mode}));
}

// One bus telegram: byte 0 the count of telegram bytes, then the bytes. Every telegram gets exactly
// one answer: the bytes that were sent, the status, the count of received bytes and the bytes.
void TSimModule::OnBusTelegram(const TDebugDatagram& dg, TSimPort* from) {
    // The telegram length is the smaller of the count byte and the bytes that arrived, e.g. Size 4
    // with a count of 5 gives 3 bytes; Size 0 gives an empty telegram.
    const int arrived = qMax(0, int(dg.Size) - 1);
    const int n = dg.Size >= 1 ? qMin(int(dg.Data[0]), arrived) : 0;
    const QByteArray telegram(reinterpret_cast<const char*>(dg.Data + 1), n);
    uint8_t status = 0;
    const QByteArray received = FBus->Telegram(telegram, &status);
    QByteArray data;
    data.append(char(n));
    data.append(telegram);
    data.append(char(status));
    data.append(char(received.size()));
    data.append(received);
    // The answer goes out before the trigger check, so the triggered notice can only follow it.
    Answer(from, MakeDatagram(DTMPSingleStepRespondLL, data));
    TSimTriggerRecord record;
    // The address mode of a single-step telegram: initialisation for the address alone, else a
    // command without or with extension.
    record.AddrMode = n <= 1 ? 1 : n == 2 ? 4 : 5;
    record.Telegram = telegram;
    record.Status = status;
    record.Answer = received;
    TelegramExecuted(record);
}

void TSimModule::TelegramExecuted(const TSimTriggerRecord& record) {
    // The trigger is checked first so that the generator's cycle report can mark a hit.
    const bool hit = FTrigger.CheckTelegram(record);
    TBusTrafficGenerator& gen = FBusTraffic->Generator();
    const QList<TDebugDatagram> report = gen.TelegramCycle(record, hit);
    for (const TDebugDatagram& d : report) Broadcast(d);
    // The module sends the triggered notice itself only when the trigger asks for notice and the
    // generator is not logging; address and command are 0 when the telegram is too short.
    if (hit && FTrigger.Notify() && !gen.Logging()) {
        // Without the traffic log the cycle number is the generator's next one all the same.
        const uint8_t address = record.Telegram.size() >= 1 ? uint8_t(record.Telegram[0]) : 0;
        const uint8_t command = record.Telegram.size() >= 2 ? uint8_t(record.Telegram[1]) : 0;
        Broadcast(MakeDatagram(DTMPTriggered, {uint8_t(gen.CycleNumber() + 1), record.AddrMode, address, command}));
    }
}

// The trigger: 400 programs it at once, 401 answers 402, 403 stores it in the EEPROM.
void TSimModule::OnTrigger(const TDebugDatagram& dg, TSimPort* from) {
    switch (dg.DType) {
    case DTPMTriggerSet:
        if (dg.Size < TTriggerDatagram::DataSize) {
            Note(QStringLiteral("trigger of %1 bytes too short, ignored").arg(dg.Size), from);
            return;
        }
        // A trigger of full size is programmed at once but not stored; only the EEPROM write
        // command makes it survive a power-on.
        FTrigger.Set(TTriggerDatagram::Read(dg));
        break;
    case DTPMTriggerStatusRequest: {
        TTriggerDatagram t = FTrigger.Trigger();
        // The status answer is the programmed trigger with only its type changed.
        t.DType = DTMPTriggerStatus;
        TDebugDatagram out;
        t.Write(out);
        Answer(from, out);
        break;
    }
    default:
        // Stored at the address PowerOn reloads the trigger from.
        FEeprom.Write(TSimTrigger::EepromAddress, FTrigger.Bytes());
        Note(QStringLiteral("trigger stored"), from);
        break;
    }
}

// The bus test programme: stored in any mode without a password; every store is answered with what
// the EEPROM now holds.
void TSimModule::OnBusTest(const TDebugDatagram& dg, TSimPort* from) {
    auto answerCommon = [&] { Answer(from, MakeDatagram(DTMPBusTestCommonRespond, FBusTest.CommonBytes())); };
    auto answerCycle = [&](int n) { Answer(from, MakeDatagram(DTMPBusTestCycleRespond, FBusTest.CycleBytes(n))); };
    switch (dg.DType) {
    case DTPMBusTestCommonGet: answerCommon(); return;
    case DTPMBusTestCommonSet:
        // A common record shorter than its size is refused without an answer.
        if (dg.Size < TKvxBusTestCommon::Size) {
            Note(QStringLiteral("bus test common record of %1 bytes too short, ignored").arg(dg.Size), from);
            return;
        }
        // The store and the run refresh come before the answer, so the answer shows what is now
        // stored.
        FBusTest.StoreCommon(QByteArray(reinterpret_cast<const char*>(dg.Data), TKvxBusTestCommon::Size));
        UpdateBusTestRun();
        answerCommon();
        return;
    case DTPMBusTestCycleGet:
        // Cycle numbers run from 0 to maxCycleCount - 1; anything else, or no data, is refused.
        if (dg.Size < 1 || dg.Data[0] >= maxCycleCount) {
            Note(QStringLiteral("bus test cycle request without a cycle 0..%1, ignored").arg(maxCycleCount - 1), from);
            return;
        }
        answerCycle(dg.Data[0]);
        return;
    default:
        if (dg.Size < TKvxBusTestCycleDatagram::Size || dg.Data[0] >= maxCycleCount) {
            Note(QStringLiteral("bus test cycle record short or without a cycle 0..%1, ignored").arg(maxCycleCount - 1), from);
            return;
        }
        // The record is stored with its cycle number as its first byte.
        FBusTest.StoreCycle(dg.Data[0], QByteArray(reinterpret_cast<const char*>(dg.Data), TKvxBusTestCycleDatagram::Size));
        UpdateBusTestRun();
        answerCycle(dg.Data[0]);
        return;
    }
}

void TSimModule::UpdateBusTestRun() {
    const bool on = FBusTestActive;
    // Outside bus test mode the generator gets an empty run, so stored programmes take effect only
    // in that mode.
    FBusTraffic->Generator().SetBusTest(on, on ? FBusTest.Run() : TSimBusTestRun());
}

void TSimModule::OnLogMode(const TDebugDatagram& dg, TSimPort* from) {
    // A log mode command without data switches that log off (mode 0).
    const uint8_t mode = dg.Size >= 1 ? dg.Data[0] : 0;
    switch (dg.DType) {
    case DTPMTrafficLogMode:
        FTrafficLogMode = mode;
        FBusTraffic->SetTrafficMode(mode);
        break;
    case DTPMWaveFromLogMode:
        FWaveLogMode = mode;
        FBusTraffic->SetWaveMode(mode);
        break;
    case DTPMCanModeSet: // 1001 is not sent
        FCanMode = mode;
        FDriverTraffic->SetMode(mode);
        break;
    case DTPMNeLogMode:
        FNeLogMode = mode;
        // The element log is updated after its mode changes, and only this mode command is
        // answered.
        FNeLog->Update();
        Answer(from, MakeDatagram(DTMPNeLogMode, {mode}));
        break;
    default: break;
    }
}

// ---- Control interface ----

void TSimModule::DropAnswers(int dtype, int count) {
    if (count <= 0) return;
    // Counts add up: dropping 2 and then 3 answers of the same type drops the next 5.
    FDrops[dtype] += count;
    Note(QStringLiteral("the next %1 answers to %2 will be dropped").arg(FDrops[dtype]).arg(dtype));
}

void TSimModule::ClearDrops() {
    FDrops.clear();
    Note(QStringLiteral("no answers dropped"));
}

void TSimModule::InjectStatusMessage(uint8_t messageType, int32_t source, int32_t messageNr) {
    // While silent nothing is sent; otherwise the message goes to every port.
    if (!Listening()) {
        Note(QStringLiteral("status message not sent: the module is silent"));
        return;
    }
    TStatusMessageDatagram m{messageType, source, messageNr};
    TDebugDatagram dg;
    m.Write(dg);
    Broadcast(dg);
}

int TSimModule::SendBurst(int count, int maxLength, int dtype) {
    if (!Listening()) {
        Note(QStringLiteral("burst not sent: the module is silent"));
        return 0;
    }
    TDebugDatagram dg;
    dg.DType = uint16_t(dtype);
    // The length runs from 0 to maxLength over and over, e.g. 5 datagrams with maxLength 2 have
    // lengths 0, 1, 2, 0, 1; byte i of datagram k is k + i, truncated to 8 bits.
    for (int k = 0; k < count; ++k) {
        const int n = k % (maxLength + 1);
        dg.Size = uint16_t(n);
        for (int i = 0; i < n; ++i) dg.Data[i] = uint8_t(k + i);
        Broadcast(dg);
    }
    // The count asked for is returned even when no port is attached.
    return count;
}

void TSimModule::QueueDriverPacket(const TCanPacket& packet) {
    TCanPacket p = packet;
    p.DType = DTCanMessage;
    // Beyond DriverQueueLimit the oldest packets are dropped first.
    FDriverQueue.append(p);
    while (FDriverQueue.size() > DriverQueueLimit) FDriverQueue.removeFirst();
}

void TSimModule::SetAnswering(bool on) {
    FAnswering = on;
    Note(on ? QStringLiteral("answering resumed") : QStringLiteral("answering stopped"));
}

// Reset clears the boot loader, the password permission and any pending bus start, shows status
// unknown and signals the start; the reset timer ends the silence with a power-on.
void TSimModule::Reset() {
    Note(QStringLiteral("reset: silent for %1 ms").arg(Scaled(FSettings.ResetSilenceMs)));
    FInReset = true;
    FFlasherActive = false;
    FPasswordArmed = false;
    FBusInitTimer.stop();
    SetStatus(msUnknown);
    emit ResetStarted();
    FResetTimer.start(Scaled(FSettings.ResetSilenceMs));
}

void TSimModule::SendMalformed(TSimMalformKind kind) {
    TDebugDatagram status;
    StatusPacket().Write(status);
    // The current status packet framed for the serial link is the base for the serial faults.
    const QByteArray good = SerialFrameOf(status);
    // A copy of the port list is walked so a port may detach while sending.
    for (TSimPort* p : QList<TSimPort*>(FPorts)) {
        QByteArray bytes;
        const bool serial = p->LinkKind() == slkSerial;
        switch (kind) {
        case mfChecksum:
        case mfEndFlag:
            if (!serial) {
                Note(QStringLiteral("no checksum or end flag on TCP: nothing sent"), p);
                continue;
            }
            bytes = good;
            // For a checksum fault the byte three from the end is incremented; for an end flag
            // fault the last byte is set to 0.
            if (kind == mfChecksum)
                bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] + 1);
            else
                bytes[bytes.size() - 1] = 0;
            break;
        case mfSizeLo:
            // No further sync byte in the rest, so that the receiver's hunt goes on cleanly.
            bytes = serial ? QByteArray::fromHex("02070000000000") : QByteArray::fromHex("0300bd02");
            break;
        case mfSizeHi:
            bytes = serial ? QByteArray::fromHex("02f501") : QByteArray::fromHex("0220bd02");
            break;
        case mfGarbage: {
            std::uniform_int_distribution<int> byte(0, 255);
            for (int i = 0; i < 16; ++i) {
                int b = byte(FRandom);
                // A random sync byte is replaced so the garbage never starts a frame.
                if (b == SyncByte) b = 0x55;
                bytes.append(char(b));
            }
            // On serial a correct frame follows the garbage so the receiver can resynchronise on
            // it.
            if (serial) bytes += good; // TCP garbage breaks the stream by itself
            break;
        }
        }
        // The raw bytes are traced before sending because they are not a datagram.
        TraceEntry(TSimTraceEntry::tdOut, p, nullptr, QStringLiteral("malformed: %1").arg(HexOf(bytes)));
        p->SendRaw(bytes);
    }
}

// The name tables are indexed by the enum values, and values outside the tables show "?".
QString TSimModule::StateText() const {
    static const char* statusNames[] = {"msUnknown",    "msStandby",  "msBusInit",    "msOperation",
                                        "msAutodetect", "msHwAccess", "msConfigFault"};
    static const char* modeNames[] = {"OpModeFullStop", "OpModeNormal", "OpModeEMCTest", "OpModeBusTest"};
    const uint8_t stored = StoredModeByte();
    const int mode = stored & OpModeMask;
    // The identification is parsed from the EEPROM, so the text shows what is stored, not the
    // scenario values.
    const TModuleHwIdRespondDatagram id = Identification();
    QStringList l;
    l << QStringLiteral("scenario: %1").arg(FScenario.Name);
    l << QStringLiteral("hardware type: %1 (%2)").arg(FScenario.HardwareType).arg(HardwareTypeShortName(FScenario.HardwareType));
    l << QStringLiteral("answering: %1%2%3")
             .arg(FAnswering ? "yes" : "no (stopped)", FInReset ? ", in reset" : "", FFlasherActive ? ", boot loader" : "");
    l << QStringLiteral("baud rate: %1 (power-on %2)%3")
             .arg(FCurrentBaud)
             .arg(FScenario.PowerOnBaud)
             .arg(FSettings.BaudAgnostic ? ", any port speed accepted" : "");
    l << QStringLiteral("operating mode: %1 %2, autostart %3")
             .arg(mode)
             .arg(mode < 4 ? modeNames[mode] : "?")
             .arg(stored & OpModeStartImmediatelyMask ? "on" : "off");
    l << QStringLiteral("status: %1 %2").arg(int(FStatus)).arg(int(FStatus) < 7 ? statusNames[FStatus] : "?");
    l << QStringLiteral("identification: CAN %1, PCB %2 rel %3, module %4 rel %5")
             .arg(id.CanAddress)
             .arg(QString::fromLatin1(id.PcbIdNumber))
             .arg(id.PcbRelease)
             .arg(QString::fromLatin1(id.ModuleIdNumber))
             .arg(id.PartsListRelease);
    l << QStringLiteral("password: %1").arg(FPasswordArmed ? "accepted, one write allowed" : "no write allowed");
    l << QStringLiteral("switches: KVX %1, ERT %2, single step %3, creeping supervision %4")
             .arg(FBus->KvxSwitches(), 2, 16, QLatin1Char('0'))
             .arg(FBus->ErtSwitches(), 2, 16, QLatin1Char('0'))
             .arg(FSingleStepMode)
             .arg(FCreepingSupervision ? "on" : "off");
    if (ControllerPresent())
        l << QStringLiteral("controller: battery %1, AUX relay %2")
                 .arg(FScenario.BatteryOk ? "ok" : "low", FAuxRelay[0] ? "12 V" : "28 V");
    l << QStringLiteral("logging: traffic %1, waveform %2, element %3, driver %4")
             .arg(FTrafficLogMode)
             .arg(FWaveLogMode)
             .arg(FNeLogMode)
             .arg(FCanMode);
    l << QStringLiteral("queued driver packets: %1").arg(FDriverQueue.size());
    // One line per type still being dropped, with its remaining count.
    for (auto it = FDrops.cbegin(); it != FDrops.cend(); ++it)
        l << QStringLiteral("dropping the next %1 answers to %2").arg(it.value()).arg(it.key());
    l << FConfigStore.StateText();
    l << QStringLiteral("bus: %1 elements").arg(FScenario.Bus.size());
    for (const TSimBusElement& e : FScenario.Bus)
        l << QStringLiteral("  address %1 type %2 serial %3 current %4 mA")
                 .arg(e.Address)
                 .arg(e.Type)
                 .arg(e.SerialNumber)
                 .arg(e.CurrentMA);
    l << QStringLiteral("ports: %1").arg(FPorts.size());
    for (TSimPort* p : FPorts) l << QStringLiteral("  %1").arg(p->PortName());
    // The EEPROM file line appears only when a file is bound.
    if (!FEeprom.FilePath().isEmpty())
        l << QStringLiteral("EEPROM file: %1%2").arg(FEeprom.FilePath(), FEeprom.FileError().isEmpty() ? "" : " (write failed)");
    return l.join(u'\n');
}

// Dynamic data: 500 starts the counters again (no answer), 501 [version] gives the common data,
// 503 [version, n] the data of the n-th element on the bus.
void TSimModule::OnDynData(const TDebugDatagram& dg, TSimPort* from) {
    const qint64 now = FClock.elapsed();
    // A reset starts the counters at the current time and is not answered.
    if (dg.DType == DTPMDynDataReset) {
        FDynData.Reset(now);
        Note(QStringLiteral("dynamic data reset"), from);
        return;
    }
    // A request without data asks for version 0.
    const int version = dg.Size >= 1 ? dg.Data[0] : 0;
    const QList<TSimTruthEntry> elements = FBus->Truth();
    TDebugDatagram answer;
    if (dg.DType == DTPMCommonDynRequest) {
        answer = FDynData.CommonData(version, now, elements, FBus->KvxSwitches());
    } else {
        // An element request needs the version and the element index; a shorter one is refused.
        if (dg.Size < 2) {
            Note(QStringLiteral("element dynamic data request of %1 bytes too short, ignored").arg(dg.Size), from);
            return;
        }
        answer = FDynData.ElementData(version, dg.Data[1], now, elements);
    }
    // Whether the oversize rule applies depends on whether the request came over TCP; a request
    // without a port counts as not TCP.
    FDynData.ApplyOversize(answer, from && from->LinkKind() == slkTcp);
    Answer(from, answer);
}
