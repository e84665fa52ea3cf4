/*
 * TCOM's methods tie its three links, the life check and the receiver registry together. The
 * constructor routes each link's frames into DispatchDatagram and its errors into the packet
 * status. Start loads the settings, runs port discovery when no port is stored, and opens the
 * chosen link. Outgoing datagrams pass the AUX 12 V guard and the Tx hook, then go to whichever
 * links are open. Incoming ones are copied into a zeroed buffer for each nesting depth, then
 * handed to the Rx hook and the receivers. While FNotUSBConnected is set (by
 * HandleConnectionLoss), sending, dispatch, status reports and port opening all do nothing.
 */
#include "com_hub.h"
#include "serial_access.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <cstring>

// ---- Creation -------------------------------------------------------------------------------------

TCOM::TCOM(QObject* parent) : QObject(parent) {
    FSerial = new TSerialLink(this);
    // Serial frames carry the whole frame length in Size, which DoTransceiveEvents passes on as
    // frameLen.
    connect(FSerial, &TSerialLink::FrameReceived, this, [this](const TDebugDatagram& frame) {
        DoTransceiveEvents(frame, tcKVXModule);
    });
    connect(FSerial, &TSerialLink::PacketStatus, this, &TCOM::PacketStatusEvent);
    connect(FSerial, &TSerialLink::DeviceLost, this, &TCOM::SerialDeviceLost);
    connect(FSerial, &TSerialLink::AccessProblem, this, &TCOM::SerialAccessProblem);
    // A full send queue is reported twice: as a packet status, and with the refused datagram's
    // type.
    connect(FSerial, &TSerialLink::QueueOverflow, this, [this](int dtype) {
        PacketStatusEvent(pkBufferOverflow);
        emit DatagramNotQueued(dtype);
    });

    FTcp = new TTcpLink(this);
    // TCP datagrams carry the data count in Size, so the frame overhead is added back to give the
    // frame length that DispatchDatagram expects. Each datagram also reports pkOK, which is
    // emitted only when the status changes.
    connect(FTcp, &TTcpLink::DatagramReceived, this, [this](const TDebugDatagram& d) {
        PacketStatusEvent(pkOK);
        DispatchDatagram(d, d.Size + SerialFrameOverhead, tcKVXModule);
    });
    connect(FTcp, &TTcpLink::StreamError, this, &TCOM::PacketStatusEvent);
    connect(FTcp, &TTcpLink::Connected, this, [this] { FDriver->ResetMessageLostCntr(); });
    connect(FTcp, &TTcpLink::LampsChanged, this, &TCOM::LampsChanged);

    FDriver = new TDriverServer(*this, this);
    // Driver datagrams use tcLayer3PC, which DispatchDatagram keeps away from the Rx hook.
    connect(FDriver, &TDriverServer::DriverDatagram, this, [this](const TDebugDatagram& d, int frameLen) {
        DispatchDatagram(d, frameLen, tcLayer3PC);
    });
    connect(FDriver, &TDriverServer::Refused, this, &TCOM::SettingsChanged);
    connect(FDriver, &TDriverServer::ClientConnectedChanged, this, [this](bool connected) {
        if (connected) {
            emit OnKVXLayer3Connect();
        } else {
            emit OnKVXLayer3Disconnect();
        }
    });
    connect(FDriver, &TDriverServer::ListenFailed, this, &TCOM::UserError);
    connect(FDriver, &TDriverServer::LampsChanged, this, &TCOM::LampsChanged);

    FPortStatus.ComPort = FSerial->PortName();
    FPortStatus.Baudrate = FSerial->BaudRate();

    connect(&FLifeCheck, &TLifeCheck::BaudIndexChanged, this, &TCOM::BaudIndexChanged);
    connect(&FLifeCheck, &TLifeCheck::LifeTestChanged, this, &TCOM::LifeTestChanged);
    connect(&FLifeCheck, &TLifeCheck::SettingsChanged, this, &TCOM::SettingsChanged);
    // The poll timer is only configured here. Each timeout sends a DTCanMessage data request
    // unless the connection is lost.
    FCanMessagePollTimer.setInterval(CanMessagePollInterval);
    connect(&FCanMessagePollTimer, &QTimer::timeout, this, [this] {
        if (!FNotUSBConnected) SendDebugCommand(*this, DTCanMessage, dvpDataRequest);
    });
    FControllerLiveCheckTimer.setInterval(ControllerLiveCheckPauseInterval);
    // Sending a bus traffic log datagram sets the pause flag, and the next timeout clears it. Each
    // received bus traffic datagram restarts the timer, which pushes that timeout back by 2000 ms.
    connect(&FControllerLiveCheckTimer, &QTimer::timeout, this, [this] { FControllerLiveCheckPaused = false; });

    FPortLister = [] {
        QList<TSerialPortCandidate> out;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            TSerialPortCandidate c;
            c.PortName = info.portName();
            // Description and manufacturer are joined, so the "CP210" test in GetSiliconComm
            // matches text in either.
            c.Description = info.description() + QLatin1Char(' ') + info.manufacturer();
            c.HasVendorId = info.hasVendorIdentifier();
            c.VendorId = info.vendorIdentifier();
            out.append(c);
        }
        return out;
    };

    // The hub's own receivers come before any window's.
    RegisterReceiver(DTMPLifeCheck, [this](const TDebugDatagram& d) { FLifeCheck.RecvLifeCheck(d); });
    RegisterReceiver(DTMPModuleOperatingModeRespond, [this](const TDebugDatagram& d) { FLifeCheck.RecvLifeCheck(d); });
    // Layer-3 datagrams of type DTAllData are passed on to the driver program's socket.
    RegisterReceiver(DTAllData, tcLayer3PC, [this](const TDebugDatagram& d) { SendToKVXLayer3IPC(d); });
}

TCOM::~TCOM() {
    FLifeCheck.Stop();
    // The parts go first and silently: nothing they do while closing reaches a half-destroyed hub.
    for (QObject* part : std::initializer_list<QObject*>{FDriver, FTcp, FSerial}) part->disconnect(this);
    delete FDriver;
    delete FTcp;
    delete FSerial;
}

void TCOM::Start(const TSettingsStore* settings) {
    FStarted = true;
    if (settings) FSettings.Load(*settings);
    // Index 5 is 115200 in BaudRates, whatever the stored settings said.
    FSettings.BaudIndex = 5; // "115200" at every start
    FControllerLiveCheckPaused = false;
    FControllerLiveCheckTimer.start();
    FTcp->SetTarget(FSettings.MainTcpHost, FSettings.MainTcpPort);
    // The retry starts whichever interface is chosen; with serial selected,
    // ApplyInterfaceSelection deactivates the TCP link again.
    FTcp->StartRetry();
    FLifeCheck.Start();
    if (FSettings.Port.isEmpty()) GetSiliconComm();
    if (FSettings.SerialIF) {
        OpenSerialPort();
        // With serial selected the port is opened before the baud logic runs.
        // ApplyInterfaceSelection then closes and reopens it, because FStarted is already true.
        SwitchBaudrate(true);
        ApplyInterfaceSelection();
    } else {
        ApplyInterfaceSelection();
    }
    UpdateDriverServer();
    // With expert mode off (the default), every start resets the expert options to their safe
    // values.
    SetExpertMode(FExpertMode);
}

// ---- Port discovery and selection -----------------------------------------------------------------

TPortDiscoveryResult TCOM::GetSiliconComm() {
    TPortDiscoveryResult r;
    for (const TSerialPortCandidate& c : FPortLister()) {
        if (c.PortName.isEmpty()) continue;
        // A port counts as the test unit's bridge by vendor id 0x10C4 or by "CP210" in its
        // description, in any case.
        const bool bridge = (c.HasVendorId && c.VendorId == 0x10C4) ||
                            c.Description.contains(QLatin1String("CP210"), Qt::CaseInsensitive);
        if (bridge) {
            r.Ports.append(c.PortName);
            // Example: bridges on COM3 and COM7 put both in Ports and leave COM7 selected.
            r.Selected = c.PortName; // a later bridge replaces the selection
            r.TestUnitFound = true;
            continue;
        }
        if (FDontCheckUSB) continue; // while supervision is off no other port counts as available
        // The probe opens and closes the port only to learn whether it is free to use.
        QSerialPort probe;
        probe.setPortName(c.PortName);
        if (!probe.open(QIODevice::ReadWrite)) {
            // Not selectable, but not hidden either: a port refused for its permissions or held by
            // another program is named with the way out.
            const TSerialDeviceFacts facts = ReadSerialDeviceFacts(c.PortName);
            if (facts.Exists) r.Notes.append(SerialAccessMessage(facts));
            continue;
        }
        probe.close();
        r.Ports.append(c.PortName);
        // A non-bridge port is selected only as the first port listed; a bridge seen before or
        // after replaces it.
        if (r.Ports.size() == 1) r.Selected = c.PortName;
    }
    FDiscoveryNotes = r.Notes;
    // Only a bridge updates the port list, turns supervision on and switches the port. Otherwise a
    // found port is just stored and not opened.
    if (r.TestUnitFound) {
        FPortList = r.Ports;
        FDontCheckUSB = false;
        VPortChange(r.Selected);
    } else {
        if (!r.Selected.isEmpty()) {
            FSettings.Port = r.Selected;
            FSerial->SetPortName(r.Selected);
        }
        if (!FDontCheckUSB) emit TestUnitNotFound();
    }
    return r;
}

void TCOM::VPortChange(const QString& portName) {
    // The start buttons stay off until the life check calls EnableStartButtons.
    emit StartButtonsEnabled(false);
    FSerial->Close();
    FSettings.Port = portName;
    FSerial->SetPortName(portName);
    FPortStatus.ComPort = portName;
    // Before Start, or with TCP chosen, the new name is only stored.
    if (FStarted && FSettings.SerialIF) OpenSerialPort();
    FSerial->ResetAssembly();
    emit SettingsChanged();
}

void TCOM::OpenSerialPort() {
    // After a connection loss the port is not opened again here.
    if (FNotUSBConnected) return;
    FSerial->Open(FSettings.Port);
}

void TCOM::SetSerialInterface(bool serial) {
    FSettings.SerialIF = serial;
    ApplyInterfaceSelection();
    if (serial && FStarted) FLifeCheck.SelectSerial();
    emit SettingsChanged();
}

void TCOM::ApplyInterfaceSelection() {
    if (FSettings.SerialIF) {
        FTcp->Deactivate();
        if (FStarted) {
            FSerial->Close();
            OpenSerialPort();
        }
    } else {
        FSerial->Close();
        // Missing TCP targets fall back to DefaultMainTcpPort and "localhost" before the link is
        // activated.
        if (FSettings.MainTcpPort <= 0) FSettings.MainTcpPort = DefaultMainTcpPort;
        if (FSettings.MainTcpHost.trimmed().isEmpty()) FSettings.MainTcpHost = QStringLiteral("localhost");
        FLifeCheck.SelectFixedRate();
        if (FStarted) {
            FLifeCheck.Start();
            FTcp->Activate(FSettings.MainTcpHost, FSettings.MainTcpPort); // connects at once; the retry timer reconnects every 3000 ms after a loss
        } else {
            FTcp->Deactivate();
        }
    }
    UpdateDriverServer();
    emit LampsChanged();
}

void TCOM::SetMainTcpHost(const QString& host) {
    // Example: "  " becomes "localhost"; " box " becomes "box".
    FSettings.MainTcpHost = host.trimmed().isEmpty() ? QStringLiteral("localhost") : host.trimmed();
    FTcp->SetTarget(FSettings.MainTcpHost, FSettings.MainTcpPort);
}

void TCOM::SetMainTcpPort(int port) {
    // Example: 0 or 70000 become DefaultMainTcpPort; 502 is kept.
    FSettings.MainTcpPort = (port >= 1 && port <= 65535) ? port : DefaultMainTcpPort;
    FTcp->SetTarget(FSettings.MainTcpHost, FSettings.MainTcpPort);
}

void TCOM::SetTestLoop(bool on) {
    FSettings.TestLoop = on;
    // The test loop and the layer-3 connection exclude each other: turning the loop on drops layer
    // 3.
    if (on && FSettings.Layer3Connect) SetLayer3Connect(false);
    emit SettingsChanged();
}

void TCOM::SetExpertMode(bool aMode) {
    FExpertMode = aMode;
    if (aMode) return;
    // Leaving expert mode puts the expert options back to their safe values.
    SetLayer3Connect(false);
    FSettings.ShowL3Packets = false;
    if (!FSettings.LifeTest) SetLifeTest(true);
    FSettings.LifeCheckOpMode = false;
    FSettings.ShowLifeTest = false;
    FSettings.AutoStart = false;
    FSettings.TestLoop = false;
    // TCP chosen on the command line survives leaving expert mode.
    if (!FSettings.SerialIF && !FLinkForced) SetSerialInterface(true);
    // Each setter runs only when its value differs, so its side effects happen only on a real
    // change.
    if (FSettings.LifeTestTenths != 10) SetLifeTestTenths(10);
    if (!FSettings.SwitchModuleBaud) SetSwitchModuleBaud(true);
    emit SettingsChanged();
}

// ---- Status ---------------------------------------------------------------------------------------

void TCOM::ComStatusEvent(TComStatus aStatus) {
    // Unlike packet status, the link status is reported every time, even when it is unchanged.
    if (FNotUSBConnected) return;
    FPortStatus.ComPort = FSerial->PortName();
    FPortStatus.Baudrate = FSerial->BaudRate();
    FPortStatus.ComStatus = aStatus;
    if (OnPortStatus) OnPortStatus(FPortStatus);
    emit PortStatusChanged(FPortStatus);
}

void TCOM::PacketStatusEvent(TPacketStatus aStatus) {
    // A repeated packet status is dropped, so listeners see only changes.
    if (FNotUSBConnected || aStatus == FPortStatus.PacketStatus) return;
    FPortStatus.ComPort = FSerial->PortName();
    FPortStatus.Baudrate = FSerial->BaudRate();
    FPortStatus.PacketStatus = aStatus;
    if (OnPortStatus) OnPortStatus(FPortStatus);
    emit PortStatusChanged(FPortStatus);
}

void TCOM::SerialDeviceLost() {
    if (!FDontCheckUSB) {
        HandleConnectionLoss();
        return;
    }
    // Without supervision the error is not reported, but the port is closed so that it does not
    // keep signalling; the life check opens it again.
    FSerial->Close();
}

void TCOM::HandleConnectionLoss() {
    // Runs once: a second loss is ignored until DontCheckUSB is cleared, by SetDontCheckUSB or by
    // discovery finding a bridge.
    if (FDontCheckUSB) return;
    SetLifeTest(false);
    FDontCheckUSB = true;
    FNotUSBConnected = true;
    FSerial->Halt();
    FTcp->Halt();
    FLifeCheck.Stop();
    FDriver->Halt();
    FCanMessagePollTimer.stop();
    emit ConnectionLost();
}

// ---- Sending --------------------------------------------------------------------------------------

bool TCOM::SendDebugDatagram(const TDebugDatagram& datagram) {
    // Nothing is sent before the windows exist or after the connection is lost.
    if (FNotUSBConnected || !FApplicationStarted) return false;
    if (IsBusTrafficLogType(datagram.DType)) FControllerLiveCheckPaused = true;
    // An ERT switch datagram with Data[1] above 0 is refused while "12 V AUX" is checked, unless
    // an exemption holds. A missing Aux12VChecked callback never refuses; a missing exemption
    // callback counts as false.
    if (datagram.DType == DTPMERTSwitchSet && datagram.Size >= 2 && datagram.Data[1] > 0 && FAuxGuard.Aux12VChecked &&
        FAuxGuard.Aux12VChecked() &&
        !(FAuxGuard.CreepingOpenInLLMeasureStep2 && FAuxGuard.CreepingOpenInLLMeasureStep2()) &&
        !(FAuxGuard.PreAUX12Check && FAuxGuard.PreAUX12Check())) {
        emit UserError(QString(), QStringLiteral("AUX 12V"));
        return false;
    }
    TDebugMessage msg;
    FrameDatagramInto(datagram, msg); // throws TDatagramRangeError for an oversized datagram
    const int len = msg.Datagram.Size;
    if (FRegistry.TxHook()) {
        // The hook gets an aligned copy of the frame behind its sync byte, like the receivers.
        const TTransceiveEvent hook = FRegistry.TxHook();
        TDebugDatagram* copy = AcquireDispatchBuffer();
        // The copy begins at the datagram, which follows the sync byte, so it is one byte shorter
        // than the frame.
        const int used = len - 1;
        std::memcpy(static_cast<void*>(copy), &msg.Datagram, size_t(used));
        // Exceptions from the hook are swallowed, so a failing hook never stops the send.
        try {
            hook(*copy);
        } catch (...) {
        }
        ReleaseDispatchBuffer(copy, used);
    }
    bool sent = false;
    // Both links are tried, and the result is true if either accepted the frame. The TCP write
    // only happens with TCP chosen.
    if (FSerial->IsOpen()) sent = WriteToComPort(msg) || sent;
    if (FTcp->SocketConnected()) sent = WriteToMainTcpPort(msg) || sent;
    if (FSettings.TestLoop && FRegistry.RxHook()) {
        // The framed datagram, whose Size is the frame length, is fed back as if the module had
        // sent it.
        DoTransceiveEvents(msg.Datagram, tcKVXModule);
        sent = true;
    }
    return sent;
}

// ---- Dispatch -------------------------------------------------------------------------------------

TDebugDatagram* TCOM::AcquireDispatchBuffer() {
    // One more buffer is added each time dispatch nests deeper. Example: a receiver that runs an
    // event loop during which a frame arrives makes the inner dispatch use a second buffer.
    if (FDispatchDepth >= int(FDispatchBuffers.size())) {
        auto buf = std::make_unique<TDebugDatagram>();
        std::memset(static_cast<void*>(buf.get()), 0, sizeof(TDebugDatagram));
        FDispatchBuffers.push_back(std::move(buf));
    }
    return FDispatchBuffers[size_t(FDispatchDepth++)].get();
}

void TCOM::ReleaseDispatchBuffer(TDebugDatagram* buf, int bytesUsed) {
    // Only the bytes used are cleared; the rest of each buffer stays zero from its creation.
    std::memset(static_cast<void*>(buf), 0, size_t(bytesUsed)); // the next datagram sees zeros behind its data
    --FDispatchDepth;
}

void TCOM::DispatchDatagram(const TDebugDatagram& frame, int frameLen, TTCChannel Channel) {
    if (FNotUSBConnected) return;
    // n is the data count. Example: frameLen 20 with the 8-byte overhead gives 12; a frame shorter
    // than the overhead gives 0.
    const int n = qBound(0, frameLen - SerialFrameOverhead, DebugDataSize);
    // Receivers get a copy with zeros behind the data: they never see bytes that did not arrive, and
    // the copy stays valid while a receiver runs a nested event loop in which the next frame arrives.
    TDebugDatagram* copy = AcquireDispatchBuffer();
    const int used = DebugDataHeaderSize + n;
    std::memcpy(copy, &frame, size_t(used));
    // The hook sees the frame length, while the receivers see the data count set below.
    copy->Size = uint16_t(frameLen);
    if (Channel != tcLayer3PC && FRegistry.RxHook()) {
        const TTransceiveEvent hook = FRegistry.RxHook();
        try {
            hook(*copy);
        } catch (...) {
        }
        std::memcpy(copy, &frame, size_t(used)); // a hook must not change what the receivers see
        copy->Size = uint16_t(frameLen);
    }
    copy->Size = uint16_t(n);
    FRegistry.DoDataTransceiveEvents(*copy, Channel);
    if (IsBusTrafficLogType(copy->DType)) FControllerLiveCheckTimer.start();
    ReleaseDispatchBuffer(copy, used);
}

bool TCOM::RegisterReceiver(int DType, TTransceiveEvent Transceiver) {
    return FRegistry.RegisterReceiver(DType, tcKVXDebug, std::move(Transceiver));
}

bool TCOM::RegisterReceiver(int DType, TTCChannel Channel, TTransceiveEvent Transceiver) {
    return FRegistry.RegisterReceiver(DType, Channel, std::move(Transceiver));
}

bool TCOM::UnRegisterReceiver(int) {
    // Whatever type is passed, every receiver is removed.
    FRegistry.UnRegisterAllReceivers();
    return true;
}

void TCOM::DoCommStartEvents() {
    // Comm start events run only with AutoStart on and the connection present.
    if (FNotUSBConnected || !FSettings.AutoStart) return;
    FRegistry.CallCommStarts();
}
