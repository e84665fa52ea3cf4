#pragma once
// TCOM, the single communication hub. It owns the parts that talk to the bus master module (the
// serial link, the TCP link, the layer-3 driver server) and the life check, and keeps what they
// share: the settings, port discovery, the receiver registry and dispatch, the port and packet
// status and the AUX 12 V guard. It is an engine: it shows nothing itself and reports through
// signals and small interfaces, so that it runs in tests and on the command line without a window.

#include "com_settings.h"
#include "datagram_types.h"
#include "driver_server.h"
#include "frame.h"
#include "life_check.h"
#include "receiver_registry.h"
#include "serial_link.h"
#include "tcp_link.h"

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

struct TPortStatus {
    QString ComPort;
    int Baudrate = 9600;
    TComStatus ComStatus = psSearching;
    TPacketStatus PacketStatus = pkOK;
};

constexpr int CanMessagePollInterval = 1000;
constexpr int ControllerLiveCheckPauseInterval = 2000;

// A serial port as the hub's port discovery sees it.
struct TSerialPortCandidate {
    QString PortName;
    QString Description;
    quint16 VendorId = 0;
    bool HasVendorId = false;
};

struct TPortDiscoveryResult {
    QStringList Ports;
    QString Selected;
    bool TestUnitFound = false;
    // Ports that exist but could not be opened, each with why and how to fix it (permission, busy).
    QStringList Notes;
};

// What the hub needs to know of other windows for its AUX 12 V guard; set by the application.
struct TAux12VGuardInputs {
    std::function<bool()> Aux12VChecked;                // main window's "12 V AUX" item
    std::function<bool()> CreepingOpenInLLMeasureStep2; // diagnostic in cdsLLMeasureStep2
    std::function<bool()> PreAUX12Check;                // autodetection's bPreAUX12Check
};

// The hub owns the life check (life_check.h) and is the link it supervises.
class TCOM : public QObject, public TDebugDatagramSender, private TLifeCheckLink {
    Q_OBJECT
public:
    explicit TCOM(QObject* parent = nullptr);
    ~TCOM() override;

    // ---- Life cycle ------------------------------------------------------------------------------
    // Reads the settings, runs port discovery unless a port is forced, opens the chosen link and
    // starts the baud rate logic. The settings are written back by SaveSettings (the owner calls it
    // when the program ends).
    void Start(const TSettingsStore* settings = nullptr);
    void SaveSettings(TSettingsStore& store) const { FSettings.Save(store); }
    // Datagrams are dropped until the application's windows exist; engines without windows set it.
    void SetApplicationStarted(bool started) { FApplicationStarted = started; }
    bool ApplicationStarted() const { return FApplicationStarted; }
    const TComSettings& Settings() const { return FSettings; }

    // ---- Sending ---------------------------------------------------------------------------------
    bool SendDebugDatagram(const TDebugDatagram& datagram) override;
    bool WriteToComPort(const TDebugMessage& aPacket) { return !FNotUSBConnected && FSerial->Write(aPacket); }
    bool WriteToMainTcpPort(const TDebugMessage& aPacket) { return !FSettings.SerialIF && FTcp->Write(aPacket); }
    int QueuedBytes() const { return FSerial->QueuedBytes(); }
    // The send timer's interval (200 ms); a test that must see the release by a received frame alone
    // sets a long one.
    void SetSendInterval(int ms) { FSerial->SetSendInterval(ms); }

    // ---- Receiver registry -----------------------------------------------------------------------
    bool RegisterReceiver(int DType, TTransceiveEvent Transceiver);
    bool RegisterReceiver(int DType, TTCChannel Channel, TTransceiveEvent Transceiver);
    bool UnRegisterReceiver(int DType);
    void UnRegisterAllReceivers() { FRegistry.UnRegisterAllReceivers(); }
    bool RegisterCommStartEvent(TOnCommStart proc) { return FRegistry.RegisterCommStartEvent(std::move(proc)); }
    bool UnRegisterCommStartEvent(const void* code) { return FRegistry.UnRegisterCommStartEvent(code); }
    const TReceiverRegistry& Registry() const { return FRegistry; }
    // Entry of a datagram from a link: Size holds the frame length; receivers get the data count.
    void DoTransceiveEvents(const TDebugDatagram& frame, TTCChannel Channel) { DispatchDatagram(frame, frame.Size, Channel); }
    void DoCommStartEvents();

    // ---- Status ----------------------------------------------------------------------------------
    const TPortStatus& PortStatus() const { return FPortStatus; }
    void ComStatusEvent(TComStatus aStatus);
    void PacketStatusEvent(TPacketStatus aStatus);
    bool PortStatusOk() const { return FPortStatus.ComStatus == psOK && !FNotUSBConnected; }
    bool MainTcpPortConnected() const { return FTcp->StateLamp() == lsGreen; }
    bool ControllerLiveCheckPaused() const { return FControllerLiveCheckPaused; }
    bool NotUSBConnected() const { return FNotUSBConnected; }
    bool DontCheckUSB() const { return FDontCheckUSB; }
    void SetDontCheckUSB(bool v) { FDontCheckUSB = v; }
    TLampState TcpStateLamp() const { return FTcp->StateLamp(); }
    bool TcpRxdLamp() const { return FTcp->RxdLamp(); }
    bool TcpTxdLamp() const { return FTcp->TxdLamp(); }
    bool SerialPortOpen() const { return FSerial->IsOpen(); }
    // Called with PortStatus whenever the link or packet status is reported.
    std::function<void(const TPortStatus&)> OnPortStatus;

    // ---- Links and settings ----------------------------------------------------------------------
    // Port discovery: the test unit's CP210x bridge is preferred; other ports count only while USB
    // supervision is on (DontCheckUSB clear). Emits TestUnitNotFound when supervision is on and no
    // bridge was found.
    TPortDiscoveryResult GetSiliconComm();
    // Replaces the port listing (tests, other platforms); by default QSerialPortInfo is used.
    void SetPortLister(std::function<QList<TSerialPortCandidate>()> lister) { FPortLister = std::move(lister); }
    QStringList PortList() const { return FPortList; }
    // Why the selected serial port could not be opened last time (empty while it opens).
    QString SerialAccessNote() const { return FSerial->AccessNote(); }
    // The notes of the last port discovery about ports that could not be opened.
    QStringList DiscoveryNotes() const { return FDiscoveryNotes; }
    void VPortChange(const QString& portName); // select a port: close, rename, open, reset assembly
    void SetSerialInterface(bool serial);       // "Serial" / "TCP"
    bool SerialInterface() const { return FSettings.SerialIF; }
    void SetMainTcpHost(const QString& host);
    void SetMainTcpPort(int port);
    void SetTestLoop(bool on);
    void SetExpertMode(bool aMode);
    // The link was chosen on the command line for this run: leaving expert mode keeps it.
    void SetLinkForced(bool forced) { FLinkForced = forced; }
    bool ExpertMode() const { return FExpertMode; }
    void SetAutoStart(bool on) { FSettings.AutoStart = on; }
    void SetShowLifeTest(bool on) { FSettings.ShowLifeTest = on; }
    void SetShowL3Packets(bool on) { FSettings.ShowL3Packets = on; }
    void SetAux12VGuard(TAux12VGuardInputs inputs) { FAuxGuard = std::move(inputs); }
    void SetCheckChecksum(bool check) { FSerial->SetCheckChecksum(check); }

    // ---- Write password --------------------------------------------------------------------------
    // The module's write password for EEPROM and identification writes. It is only ever sent to the
    // module: never logged, shown or stored.
    void SetPassword(const QString& password) { FPassword = password; }
    void ClearPassword() { FPassword.clear(); }
    bool HasPassword() const { return !FPassword.isEmpty(); }
    bool PasswordIs(const QString& password) const { return FPassword == password; }
    // Sends the password datagram; false when the password is empty or the datagram was neither sent
    // nor queued (the caller then does not send its write).
    bool SendPassword();

    // ---- Life check and supervision --------------------------------------------------------------
    TLifeCheck& LifeCheck() { return FLifeCheck; }
    const TLifeCheck& LifeCheck() const { return FLifeCheck; }
    void SendLifeCheck() { FLifeCheck.SendLifeCheck(); }
    void RecvLifeCheck(const TDebugDatagram& datagram) { FLifeCheck.RecvLifeCheck(datagram); }
    // One step of the life check, as its timer's tick does it (tests drive the table with it).
    void LifeCheckTimerTick() { FLifeCheck.Tick(); }
    void SetLifeTestTimer() { FLifeCheck.SetLifeTestTimer(); }
    void SwitchBaudrate(bool TryOld) { FLifeCheck.SwitchBaudrate(TryOld); }
    void SetBaudIndex(int index) { FLifeCheck.SetBaudIndex(index); } // the user picks another rate
    int BaudIndex() const { return FSettings.BaudIndex; }
    void SetSwitchModuleBaud(bool on) { FLifeCheck.SetSwitchModuleBaud(on); }
    void SetLifeTest(bool on) { FLifeCheck.SetLifeTest(on); }
    void SetLifeTestTenths(int tenths) { FLifeCheck.SetLifeTestTenths(tenths); }
    void SetLifeCheckOpMode(bool on) { FSettings.LifeCheckOpMode = on; }
    TBaudSearchStatus BaudSearchStatus() const { return FLifeCheck.Status(); }
    int SearchBaud() const { return FLifeCheck.SearchBaud(); }
    int ExpectedLifeCheckPacket() const { return FLifeCheck.ExpectedLifeCheckPacket(); }
    int LifeCheckInterval() const { return FLifeCheck.Interval(); }
    bool LifeCheckTimerActive() const { return FLifeCheck.TimerActive(); }
    void SendModuleCreepingCheckOff();
    void CanMessagePollEnable(bool aEnable);
    int CanMessagePollCount() const { return FPollCount; }
    // The driver interface poll's interval in ms; 0 keeps the poll stopped (a 0 ms timer would send
    // at every turn of the event loop).
    void SetCanMessagePollInterval(int ms);
    int CanMessagePollMs() const { return FCanMessagePollMs; }
    bool CanMessagePollActive() const { return FCanMessagePollTimer.isActive(); }

    // ---- Layer-3 server socket for a driver program -----------------------------------------------
    void SetLayer3Connect(bool on);
    void SetLayer3AllowRemote(bool on);
    // The server's port (default 12321); 0 picks a free port (tests). Takes effect at the next listen.
    void SetDriverServerPort(quint16 port);
    quint16 DriverServerPort() const { return FDriver->Port(); }
    bool DriverServerListening() const { return FDriver->Listening(); }
    QHostAddress DriverServerAddress() const { return FDriver->Address(); }
    bool DriverConnected() const { return FDriver->ClientConnected(); }
    void SendToKVXLayer3IPC(const TDebugDatagram& datagram);
    int TcpMessageLostCntr() const { return FDriver->MessageLostCntr(); }
    int Layer3RefusedCntr() const { return FDriver->RefusedCntr(); }
    TLampState DriverLamp() const { return FDriver->Lamp(); }
    bool TcpRetryActive() const { return FDriver->RetryActive(); }

    // Called when the test unit's USB connection is lost (the serial device vanished).
    void HandleConnectionLoss();

signals:
    void PortStatusChanged(const TPortStatus& status);
    void TestUnitNotFound();
    // The selected serial port exists but cannot be opened: the user may not open it, or another
    // program holds it. The text says which and how to fix it; emitted once per cause.
    void SerialAccessProblem(const QString& text);
    void ConnectionLost();              // "Test Unit USB connection lost!…"
    void StartButtonsEnabled(bool enabled);
    void UserError(const QString& caption, const QString& text);
    void LampsChanged();
    void BaudIndexChanged(int index);
    void LifeTestChanged(bool on);
    void SettingsChanged();
    void OnKVXLayer3Connect();
    void OnKVXLayer3Disconnect();
    // A datagram could not be queued for the serial link (queue full).
    void DatagramNotQueued(int DType);

private:
    void SerialDeviceLost();
    // The life check's face of the link.
    bool LinkLost() const override { return FNotUSBConnected; }
    void BeforeLifeCheckStep() override;
    void SetPortRate(int index) override;
    void ReportComStatus(TComStatus status) override { ComStatusEvent(status); }
    void ModuleFound() override { DoCommStartEvents(); }
    void EnableStartButtons() override { emit StartButtonsEnabled(true); }
    void ApplyInterfaceSelection();
    void OpenSerialPort();
    void UpdateDriverServer();
    // Hands a datagram to the hooks and receivers; only its type and data are read, frameLen gives
    // the frame length (data count + 8) that the hooks see.
    void DispatchDatagram(const TDebugDatagram& datagram, int frameLen, TTCChannel Channel);
    TDebugDatagram* AcquireDispatchBuffer();
    void ReleaseDispatchBuffer(TDebugDatagram* buf, int bytesUsed);

    TComSettings FSettings;
    TPortStatus FPortStatus;
    TReceiverRegistry FRegistry;
    QString FPassword;
    bool FApplicationStarted = false;
    bool FExpertMode = false;
    bool FLinkForced = false;
    bool FNotUSBConnected = false;
    bool FDontCheckUSB = true;
    bool FControllerLiveCheckPaused = false;
    bool FStarted = false;
    TAux12VGuardInputs FAuxGuard;
    std::function<QList<TSerialPortCandidate>()> FPortLister;
    QStringList FPortList;
    QStringList FDiscoveryNotes;

    TSerialLink* FSerial = nullptr;
    TTcpLink* FTcp = nullptr;
    TDriverServer* FDriver = nullptr;

    // Dispatch copies, one per nesting depth, zero behind the data.
    std::vector<std::unique_ptr<TDebugDatagram>> FDispatchBuffers;
    int FDispatchDepth = 0;

    TLifeCheck FLifeCheck{*this, *this, FSettings};
    QTimer FCanMessagePollTimer;
    int FPollCount = 0;
    int FCanMessagePollMs = CanMessagePollInterval;
    QTimer FControllerLiveCheckTimer;
};
