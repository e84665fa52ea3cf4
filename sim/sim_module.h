#pragma once
// The virtual bus master module: its state (operating mode, status, EEPROM, identification, analog
// channels, calibration points, line switches, controller of the hub) and the dispatcher that answers
// the tool's datagrams. Transports hand it complete datagrams and give it ports to answer on; it
// never reads or writes a device itself. Everything runs on the thread's event loop; the only timers
// are the simulated delays (reset silence, bus initialisation), all multiplied by the time scale.

#include "datagram_records.h"
#include "frame.h"
#include "sim_config_store.h"
#include "sim_dyn_data.h"
#include "sim_analog.h"
#include "sim_bus_test.h"
#include "sim_eeprom.h"
#include "sim_hwtest.h"
#include "sim_scenario.h"
#include "sim_trigger.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <random>

class TSimBus;
class TSimNeLog;
class TSimDriverTraffic;
class TSimBusTraffic;

enum TSimLinkKind : uint8_t { slkSerial, slkTcp };

// A place the module's datagrams go to: the pseudo-terminal, or one TCP connection.
class TSimPort {
public:
    virtual ~TSimPort() = default;
    // Sends a datagram whose Size holds the data count, framed for the port's link.
    virtual void SendDatagram(const TDebugDatagram& dg) = 0;
    // Sends bytes exactly as given (fault injection).
    virtual void SendRaw(const QByteArray& bytes) = 0;
    virtual TSimLinkKind LinkKind() const = 0;
    virtual QString PortName() const = 0;
};

// Malformed output for testing the tool's receiver.
enum TSimMalformKind : uint8_t {
    mfChecksum, // a status packet frame with a wrong checksum (serial)
    mfEndFlag,  // a status packet frame with a wrong end flag (serial)
    mfSizeLo,   // a length field below the minimum (serial: L = 7, TCP: size 3)
    mfSizeHi,   // a length field above the maximum (serial: L = 501, TCP: size 8194)
    mfGarbage,  // bytes without a sync byte, then a good status packet
};
bool SimMalformKindOf(const QString& name, TSimMalformKind* kind);

struct TSimSettings {
    double TimeScale = 1.0;      // multiplies every simulated delay (1.0 = real time)
    quint32 Seed = 1;            // seeds the noise and the garbage bytes
    bool BaudAgnostic = false;   // the pseudo-terminal answers at any port speed
    bool StrictFrames = true;    // drop serial frames with a wrong checksum or end flag
    int ResetSilenceMs = 2500;   // silence after a watchdog reset, before scaling
    int BusInitMs = 500;         // bus initialisation after a start, before scaling
    bool Flasher = false;        // code 18 enters the boot loader (silent until reset) instead of the query
    bool IgnoreBaudSwitch = false; // a module that does not follow DTPMBaudSwitch (older firmware)
};

// One line of the datagram trace.
struct TSimTraceEntry {
    enum TDirection : uint8_t { tdIn, tdOut, tdError, tdNote };
    qint64 TimeMs = 0; // since the module was created
    TDirection Direction = tdIn;
    QString Port;
    int DType = -1;
    QByteArray Data; // data bytes; empty for a password (masked)
    bool Masked = false;
    QString Text; // note or error text
    QString Format() const;
};

class TSimModule : public QObject {
    Q_OBJECT
public:
    TSimModule(const TSimScenario& scenario, const TSimSettings& settings, QObject* parent = nullptr);
    ~TSimModule() override;

    const TSimScenario& Scenario() const { return FScenario; }
    const TSimSettings& Settings() const { return FSettings; }
    void SetTimeScale(double scale);
    void SetBaudAgnostic(bool on) { FSettings.BaudAgnostic = on; }
    void SetStrictFrames(bool on) { FSettings.StrictFrames = on; }
    void SetIgnoreBaudSwitch(bool on) { FSettings.IgnoreBaudSwitch = on; }
    // Replaces the password that allows one write (a simulator setting, never traced).
    void SetPassword(const QByteArray& password) { FPassword = password.left(TPasswordPacket::MaxLength); }

    // Binds the EEPROM to a file (see TSimEeprom) and powers the module on again from its contents.
    bool BindEepromFile(const QString& path, QString* error);
    const TSimEeprom& Eeprom() const { return FEeprom; }
    // The configuration store in the EEPROM image and its faults.
    TSimConfigStore& ConfigStore() { return FConfigStore; }
    // Reports a configuration fault (msConfigFault) until a warm start, a reset or a good download;
    // off takes the stored mode again when the fault was reported.
    void SetConfigFault(bool on);

    // ---- Module state (console) ----
    // The bus status bytes of the status packet (the KVX one also shows the bus model's short).
    void SetBusStatus(bool kvx, uint8_t value);
    void SetHistoryEvent(uint8_t event, uint8_t param1, uint8_t param2);
    void SetLoopSide(int side);
    // The loop side follows the fed side of the creeping test again (console "loopside auto").
    void SetLoopSideAuto();
    // The creeping test's element log stream and its settings.
    TSimNeLog& NeLog() { return *FNeLog; }
    void SetBatteryOk(bool ok);
    void SetAuxRelay12V(bool on);
    // Whether the controller life check (and the other controller requests) are answered.
    void SetControllerPresent(bool on) { FScenario.ControllerPresent = on ? 1 : 0; }
    bool ControllerPresent() const { return FScenario.ControllerPresent < 0 ? IsHub() : FScenario.ControllerPresent != 0; }
    // Longest queue of spontaneous driver packets: older packets are dropped.
    static constexpr int DriverQueueLimit = 64;
    // Driver packet types of the state reports: module message [status, KVX bus, ERT bus] and
    // history event [1 = new, event, parameter 1, parameter 2].
    static constexpr uint8_t dtModuleMessage = 4;
    static constexpr uint8_t dtHistoryEvent = 7;

    // Ports: answers go to the port a request came from, spontaneous datagrams to every port.
    void AttachPort(TSimPort* port);
    void DetachPort(TSimPort* port);

    // Input: a complete datagram (Size = data count) that arrived at a port.
    void HandleDatagram(const TDebugDatagram& dg, TSimPort* from);
    // A framing fault seen by a receiver (kept in the trace).
    void NoteFramingError(TSimPort* from, TPacketStatus status);
    void Note(const QString& text, TSimPort* port = nullptr);
    // Whether input is taken at all: not while answering is stopped, during a reset or in the boot loader.
    bool Listening() const { return FAnswering && !FInReset && !FFlasherActive; }
    // Datagrams that arrived while the module did not listen.
    quint64 IgnoredDatagrams() const { return FIgnored; }

    // Serial rate of the module (baud), changed by DTPMBaudSwitch and back to the power-on rate at reset.
    int CurrentBaud() const { return FCurrentBaud; }

    // ---- Control interface ----
    void InjectStatusMessage(uint8_t messageType, int32_t source, int32_t messageNr);
    // Queues a spontaneous driver packet, handed out at the next poll.
    void QueueDriverPacket(const TCanPacket& packet);
    int QueuedDriverPackets() const { return int(FDriverQueue.size()); }
    void SetAnswering(bool on);
    bool Answering() const { return FAnswering; }
    // Watchdog reset: silent for the reset time, then powered on at the power-on rate.
    void Reset();
    bool InReset() const { return FInReset; }
    // Sends malformed output to every port.
    void SendMalformed(TSimMalformKind kind);
    // Sends count datagrams of type dtype back to back, their data lengths cycling 0..maxLength; the
    // data bytes count up from the datagram's number. Returns the number sent (0 while silent).
    int SendBurst(int count, int maxLength, int dtype);
    // Lost answers: the next count requests of a type are handled (their effects happen) but not
    // answered; the trace notes each dropped answer. ClearDrops cancels every pending drop.
    void DropAnswers(int dtype, int count);
    void ClearDrops();
    // Requests of a type still to be left unanswered.
    int PendingDrops(int dtype) const { return FDrops.value(dtype); }
    QString StateText() const;

    // ---- State for tests and the console ----
    uint8_t StoredModeByte() const;
    TModuleStatus ModuleStatus() const { return FStatus; }
    TModuleStatusPacket StatusPacket() const;
    int LoopSideReported() const;
    TModuleHwIdRespondDatagram Identification() const;
    // What an analog answer carries: the channel's input (pinned, bus model, scenario or default)
    // through the front end (error, noise, calibration correction; see TSimAnalog).
    float AnalogValue(int channel);
    // The input of a channel, as a reference source or the bus sets it.
    double AnalogInput(int channel);
    static TUnit DefaultUnitOf(int channel);
    // The value sent with a stored calibration point, 0 when none is stored.
    float CalibrationPoint(int channel, int point) const;
    TSimAnalog& Analog() { return FAnalog; }
    bool PasswordArmed() const { return FPasswordArmed; }
    bool Aux12V() const { return FAuxRelay[0]; }
    uint8_t KvxSwitches() const;
    uint8_t ErtSwitches() const;
    // The built-in hardware tests and the port bits.
    TSimHwTest& HwTest() { return FHwTest; }
    // The simulated bus behind the module.
    TSimBus& Bus() { return *FBus; }
    // Pins an analog channel's input to a value (the bus model and the scenario no longer give it);
    // NaN and infinity only come this way.
    void PinAnalog(int channel, double value) { FPinned.insert(channel, value); }
    void UnpinAnalog(int channel) { FPinned.remove(channel); }
    bool InSingleStep() const { return FSingleStepMode == 2; }
    bool CreepingSupervision() const { return FCreepingSupervision; }
    // The report of the driver traffic (DTPMCanModeSet 3).
    TSimDriverTraffic& DriverTraffic() { return *FDriverTraffic; }
    TSimBusTraffic& BusTraffic() { return *FBusTraffic; }
    // The bus traffic trigger (400..404).
    TSimTrigger& Trigger() { return FTrigger; }
    // The dynamic data counters (500, 501, 503, 3030).
    TSimDynData& DynData() { return FDynData; }
    // The bus test programme in the EEPROM (2100..2105), run in OpModeBusTest.
    TSimBusTest& BusTest() { return FBusTest; }

    // ---- Trace ----
    const QList<TSimTraceEntry>& TraceEntries() const { return FTrace; }
    void ClearTrace() { FTrace.clear(); }
    // Called with each trace line while set (the executable prints them with --trace).
    void SetTraceSink(std::function<void(const QString&)> sink) { FTraceSink = std::move(sink); }
    // Called with each log line (unknown requests, refused writes, framing faults).
    void SetLogSink(std::function<void(const QString&)> sink) { FLogSink = std::move(sink); }

signals:
    void ResetStarted();
    void ResetFinished();
    void BaudChanged(int baud);
    void StatusChanged(int status);

private:
    void PowerOn();
    void ApplyStoredMode();
    void SetStatus(TModuleStatus status);
    void StartBusInit();
    // Queues the driver packets of state changes since the last report (scenario "ReportStateChanges").
    void ReportStateChanges();
    void StartTimeline();
    void Answer(TSimPort* to, const TDebugDatagram& dg);
    void Broadcast(const TDebugDatagram& dg);
    void TraceEntry(TSimTraceEntry::TDirection dir, TSimPort* port, const TDebugDatagram* dg, const QString& text = {});
    void Log(const QString& text);
    int Scaled(int ms) const;
    bool IsHub() const { return FScenario.HardwareType == HwKVXiHub; }

    void HandleRequest(const TDebugDatagram& dg, TSimPort* from);
    // Handlers, one per request group.
    void OnLifeCheck(TSimPort* from);
    void OnOperatingModeRequest(TSimPort* from);
    void OnOperatingModeCommand(const TDebugDatagram& dg);
    void OnBaudSwitch(const TDebugDatagram& dg);
    void OnPassword(const TDebugDatagram& dg);
    void OnCanMessage(const TDebugDatagram& dg, TSimPort* from);
    void OnModuleControl(int code);
    void OnConfigPacket(const TCanPacket& packet, TSimPort* from);
    void OnSwId(int request, TSimPort* from);
    void OnHwIdRequest(TSimPort* from);
    void OnHwIdSet(const TDebugDatagram& dg);
    void OnEepromRead(const TDebugDatagram& dg, TSimPort* from);
    void OnEepromWrite(const TDebugDatagram& dg, TSimPort* from);
    void OnAnalog(const TDebugDatagram& dg, TSimPort* from, bool asFloat);
    void OnCalibrate(const TDebugDatagram& dg);
    void OnHwTest(const TDebugDatagram& dg, TSimPort* from);
    void OnPortAccess(const TDebugDatagram& dg, TSimPort* from);
    void OnController(const TDebugDatagram& dg, TSimPort* from);
    void OnSwitchSet(const TDebugDatagram& dg, TSimPort* from);
    void OnSingleStep(const TDebugDatagram& dg, TSimPort* from);
    void OnBusTelegram(const TDebugDatagram& dg, TSimPort* from);
    void OnLogMode(const TDebugDatagram& dg, TSimPort* from);
    void OnTrigger(const TDebugDatagram& dg, TSimPort* from);
    void OnDynData(const TDebugDatagram& dg, TSimPort* from);
    void OnBusTest(const TDebugDatagram& dg, TSimPort* from);
    // The traffic generator runs the stored programme exactly while the mode is OpModeBusTest.
    void UpdateBusTestRun();
    // Every single-step telegram the module carried out: the trigger check and the traffic report.
    void TelegramExecuted(const TSimTriggerRecord& record);
    bool TakePassword(const char* what);

    TSimScenario FScenario;
    TSimSettings FSettings;
    TSimEeprom FEeprom;
    TSimConfigStore FConfigStore{FEeprom};
    TSimBusTest FBusTest{FEeprom};
    bool FBusTestActive = false; // the mode in effect is OpModeBusTest
    TSimAnalog FAnalog;
    TSimHwTest FHwTest;
    QByteArray FPassword;
    QList<TSimPort*> FPorts;
    QElapsedTimer FClock;
    std::mt19937 FRandom;

    int FCurrentBaud = 9600;
    bool FAnswering = true;
    bool FInReset = false;
    bool FFlasherActive = false;
    bool FPasswordArmed = false;
    quint64 FIgnored = 0;
    TModuleStatus FStatus = msUnknown;
    TModuleStatus FStatusBeforeSingleStep = msUnknown;
    uint8_t FSingleStepMode = 0;
    bool FCreepingSupervision = true;
    std::unique_ptr<TSimBus> FBus;
    std::unique_ptr<TSimNeLog> FNeLog;
    QMap<int, double> FPinned;  // analog channels pinned by the console
    std::array<bool, 1> FAuxRelay = {true}; // the AUX supply mode: 12 V (the stubs' relays are the bus's)
    uint8_t FTrafficLogMode = 0;
    uint8_t FWaveLogMode = 0;
    uint8_t FNeLogMode = 0;
    uint8_t FCanMode = 0;
    std::unique_ptr<TSimDriverTraffic> FDriverTraffic;
    std::unique_ptr<TSimBusTraffic> FBusTraffic; // the bus traffic log
    TSimTrigger FTrigger;
    float FShortThreshold = 2.0f;
    float FLimitThreshold = 0.3f;
    std::array<uint8_t, 4> FLayer1Settings = {};
    QList<TCanPacket> FDriverQueue;
    // The state the driver interface last reported: status, KVX and ERT bus; history event.
    std::array<uint8_t, 3> FReportedState = {0, 0, 0};
    std::array<uint8_t, 3> FReportedHistory = {0, 0, 0};
    QHash<int, int> FDrops;      // type -> requests still to be left unanswered
    int FDroppingType = -1;      // the request being handled has its answer dropped
    TSimDynData FDynData{FSettings.Seed};

    QTimer FResetTimer;
    QTimer FBusInitTimer;

    QList<TSimTraceEntry> FTrace;
    std::function<void(const QString&)> FTraceSink;
    std::function<void(const QString&)> FLogSink;
};

// Driver packet types the module takes from the tool: the module controls (code in the first packet
// data byte) and the KVX start. The numbers are the tool's; the names are the virtual module's own.
constexpr uint8_t dtModuleControl = 23;
constexpr uint8_t dtKvxStart = 110;
// The acknowledgement of a KVX start: name and number are the virtual module's own, not part of the
// tool's catalogue.
constexpr uint8_t dtAckModuleStart = 111;
