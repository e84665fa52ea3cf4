#include "com_hub.h"
#include "serial_access.h"

#include <QSerialPortInfo>
#include <QTcpSocket>
#include <cstring>

int SerialReceiveTimeout(int frameLength, int baud) {
    if (baud <= 0) return ProtocolRecvTimeoutInterval;
    // Ten bits on the line per byte: start bit, eight data bits, stop bit.
    const qint64 transferMs = (qint64(frameLength) * 10 * 1000 + baud - 1) / baud;
    return int(qMax<qint64>(ProtocolRecvTimeoutInterval, transferMs + ReceiveTimeoutMargin));
}

// ---- Settings -------------------------------------------------------------------------------------

void TComSettings::Load(const TSettingsStore& s) {
    const QString sec = QString::fromLatin1(Section);
    const TComSettings d;
    SerialIF = s.ReadBool(sec, QStringLiteral("CBSerialIF.Checked"), d.SerialIF);
    SwitchModuleBaud = s.ReadBool(sec, QStringLiteral("CBSwitchModuleBaud.Checked"), d.SwitchModuleBaud);
    LifeTest = s.ReadBool(sec, QStringLiteral("CBLifeTest.Checked"), d.LifeTest);
    LifeTestTenths = s.ReadInteger(sec, QStringLiteral("VLifeTest.Text"), d.LifeTestTenths, 1, 99);
    LifeCheckOpMode = s.ReadBool(sec, QStringLiteral("CBLifeCheckOpMode.Checked"), d.LifeCheckOpMode);
    ShowLifeTest = s.ReadBool(sec, QStringLiteral("CBShowLifeTest.Checked"), d.ShowLifeTest);
    AutoStart = s.ReadBool(sec, QStringLiteral("CBAutoStart.Checked"), d.AutoStart);
    TestLoop = s.ReadBool(sec, QStringLiteral("CBTestLoop.Checked"), d.TestLoop);
    Layer3Connect = s.ReadBool(sec, QStringLiteral("CBLayer3Connect.Checked"), d.Layer3Connect);
    ShowL3Packets = s.ReadBool(sec, QStringLiteral("CBShowL3Packets.Checked"), d.ShowL3Packets);
    Layer3AllowRemote = s.ReadBool(sec, QStringLiteral("CBLayer3AllowRemote.Checked"), d.Layer3AllowRemote);
    Layer3Port = s.ReadInteger(sec, QStringLiteral("VLayer3Port.Text"), d.Layer3Port, 0, 65535);
    const QString host = s.ReadString(sec, QStringLiteral("VMainTcpHost.Text"), d.MainTcpHost).trimmed();
    MainTcpHost = host.isEmpty() ? d.MainTcpHost : host;
    MainTcpPort = s.ReadInteger(sec, QStringLiteral("VMainTcpPort.Text"), d.MainTcpPort, 1, 65535);
    // "Test Loop:" and "Allow Connect:" exclude each other; a file with both keeps the connection off.
    if (TestLoop && Layer3Connect) Layer3Connect = false;
}

void TComSettings::Save(TSettingsStore& s) const {
    const QString sec = QString::fromLatin1(Section);
    s.WriteBool(sec, QStringLiteral("CBSerialIF.Checked"), SerialIF);
    s.WriteString(sec, QStringLiteral("VPort.Text"), Port);
    s.WriteString(sec, QStringLiteral("VBaudrate"), QString::number(BaudRates[qBound(0, BaudIndex, BaudRateCount - 1)]));
    s.WriteBool(sec, QStringLiteral("CBSwitchModuleBaud.Checked"), SwitchModuleBaud);
    s.WriteBool(sec, QStringLiteral("CBLifeTest.Checked"), LifeTest);
    s.WriteString(sec, QStringLiteral("VLifeTest.Text"), QStringLiteral("%1").arg(LifeTestTenths, 2, 10, QLatin1Char('0')));
    s.WriteBool(sec, QStringLiteral("CBLifeCheckOpMode.Checked"), LifeCheckOpMode);
    s.WriteBool(sec, QStringLiteral("CBShowLifeTest.Checked"), ShowLifeTest);
    s.WriteBool(sec, QStringLiteral("CBAutoStart.Checked"), AutoStart);
    s.WriteBool(sec, QStringLiteral("CBTestLoop.Checked"), TestLoop);
    s.WriteBool(sec, QStringLiteral("CBLayer3Connect.Checked"), Layer3Connect);
    s.WriteBool(sec, QStringLiteral("CBShowL3Packets.Checked"), ShowL3Packets);
    s.WriteBool(sec, QStringLiteral("CBLayer3AllowRemote.Checked"), Layer3AllowRemote);
    s.WriteInteger(sec, QStringLiteral("VLayer3Port.Text"), Layer3Port);
    s.WriteString(sec, QStringLiteral("VMainTcpHost.Text"), MainTcpHost);
    s.WriteString(sec, QStringLiteral("VMainTcpPort.Text"), QString::number(MainTcpPort));
}

// ---- Creation -------------------------------------------------------------------------------------

TCOM::TCOM(QObject* parent) : QObject(parent) {
    FSerialPort = new QSerialPort(this);
    FSerialPort->setPortName(QStringLiteral("COM1"));
    FSerialPort->setBaudRate(9600);
    FSerialPort->setParity(QSerialPort::NoParity);
    FSerialPort->setStopBits(QSerialPort::OneStop);
    FSerialPort->setDataBits(QSerialPort::Data8);
    FSerialPort->setFlowControl(QSerialPort::NoFlowControl);
    connect(FSerialPort, &QSerialPort::readyRead, this, &TCOM::ComPort1RxChar);
    connect(FSerialPort, &QSerialPort::errorOccurred, this, &TCOM::ComPort1Error);

    FMainTcp = new QTcpSocket(this);
    connect(FMainTcp, &QTcpSocket::readyRead, this, &TCOM::MainTcpSocketRead);
    connect(FMainTcp, &QTcpSocket::connected, this, &TCOM::MainTcpConnected);
    connect(FMainTcp, &QTcpSocket::disconnected, this, &TCOM::MainTcpDisconnected);
    connect(FMainTcp, &QTcpSocket::errorOccurred, this, &TCOM::MainTcpError);
    FDriverAssembler.SetDriverFrames(true);

    FPortStatus.ComPort = FSerialPort->portName();
    FPortStatus.Baudrate = FSerialPort->baudRate();

    connect(&FLifeCheck, &TLifeCheck::BaudIndexChanged, this, &TCOM::BaudIndexChanged);
    connect(&FLifeCheck, &TLifeCheck::LifeTestChanged, this, &TCOM::LifeTestChanged);
    connect(&FLifeCheck, &TLifeCheck::SettingsChanged, this, &TCOM::SettingsChanged);
    FProtocolRecvTimeout.setInterval(ProtocolRecvTimeoutInterval);
    FProtocolRecvTimeout.setSingleShot(true);
    connect(&FProtocolRecvTimeout, &QTimer::timeout, this, &TCOM::ProtocolRecvTimeoutTick);
    FSendTimer.setInterval(SendTimerInterval);
    connect(&FSendTimer, &QTimer::timeout, this, &TCOM::SendTimerTick);
    FTcpRetryTimer.setInterval(TcpRetryInterval);
    connect(&FTcpRetryTimer, &QTimer::timeout, this, &TCOM::TcpRetryTick);
    FDriverListenRetryTimer.setInterval(DriverListenRetryInterval);
    connect(&FDriverListenRetryTimer, &QTimer::timeout, this, &TCOM::UpdateDriverServer);
    FMainTcpRetryTimer.setInterval(MainTcpRetryInterval);
    connect(&FMainTcpRetryTimer, &QTimer::timeout, this, &TCOM::MainTcpRetryTick);
    for (QTimer* t : {&FRxdLedTimer, &FTxdLedTimer}) {
        t->setInterval(LedFlashInterval);
        t->setSingleShot(true);
    }
    connect(&FRxdLedTimer, &QTimer::timeout, this, [this] {
        FRxdLamp = false;
        emit LampsChanged();
    });
    connect(&FTxdLedTimer, &QTimer::timeout, this, [this] {
        FTxdLamp = false;
        emit LampsChanged();
    });
    FCanMessagePollTimer.setInterval(CanMessagePollInterval);
    connect(&FCanMessagePollTimer, &QTimer::timeout, this, [this] {
        if (!FNotUSBConnected) SendDebugCommand(*this, DTCanMessage, dvpDataRequest);
    });
    FControllerLiveCheckTimer.setInterval(ControllerLiveCheckPauseInterval);
    connect(&FControllerLiveCheckTimer, &QTimer::timeout, this, [this] { FControllerLiveCheckPaused = false; });

    FPortLister = [] {
        QList<TSerialPortCandidate> out;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            TSerialPortCandidate c;
            c.PortName = info.portName();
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
    RegisterReceiver(DTAllData, tcLayer3PC, [this](const TDebugDatagram& d) { SendToKVXLayer3IPC(d); });
}

TCOM::~TCOM() {
    FLifeCheck.Stop();
    if (FSerialPort->isOpen()) FSerialPort->close();
    if (FMainTcp) FMainTcp->abort();
}

void TCOM::Start(const TSettingsStore* settings) {
    FStarted = true;
    if (settings) FSettings.Load(*settings);
    FSettings.BaudIndex = 5; // "115200" at every start
    FControllerLiveCheckPaused = false;
    FControllerLiveCheckTimer.start();
    FMainTcpRetryTimer.start();
    FLifeCheck.Start();
    if (FSettings.Port.isEmpty()) GetSiliconComm();
    if (FSettings.SerialIF) {
        OpenSerialPort();
        SwitchBaudrate(true);
        ApplyInterfaceSelection();
    } else {
        ApplyInterfaceSelection();
    }
    UpdateDriverServer();
    SetExpertMode(FExpertMode);
}

void TCOM::SaveSettings(TSettingsStore& store) const { FSettings.Save(store); }

// ---- Port discovery and selection -----------------------------------------------------------------

TPortDiscoveryResult TCOM::GetSiliconComm() {
    TPortDiscoveryResult r;
    for (const TSerialPortCandidate& c : FPortLister()) {
        if (c.PortName.isEmpty()) continue;
        const bool bridge = (c.HasVendorId && c.VendorId == 0x10C4) ||
                            c.Description.contains(QLatin1String("CP210"), Qt::CaseInsensitive);
        if (bridge) {
            r.Ports.append(c.PortName);
            r.Selected = c.PortName; // a later bridge replaces the selection
            r.TestUnitFound = true;
            continue;
        }
        if (FDontCheckUSB) continue; // while supervision is off no other port counts as available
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
        if (r.Ports.size() == 1) r.Selected = c.PortName;
    }
    FDiscoveryNotes = r.Notes;
    if (r.TestUnitFound) {
        FPortList = r.Ports;
        FDontCheckUSB = false;
        VPortChange(r.Selected);
    } else {
        if (!r.Selected.isEmpty()) {
            FSettings.Port = r.Selected;
            FSerialPort->setPortName(r.Selected);
        }
        if (!FDontCheckUSB) emit TestUnitNotFound();
    }
    return r;
}

void TCOM::VPortChange(const QString& portName) {
    emit StartButtonsEnabled(false);
    CloseSerialPort();
    FSettings.Port = portName;
    FSerialPort->setPortName(portName);
    FPortStatus.ComPort = portName;
    if (FStarted && FSettings.SerialIF) OpenSerialPort();
    FSerialAssembler.Reset();
    emit SettingsChanged();
}

bool TCOM::SerialPortOpen() const { return FSerialPort->isOpen(); }

void TCOM::OpenSerialPort() {
    if (FSerialPort->isOpen() || FSettings.Port.isEmpty() || FNotUSBConnected) return;
    FSerialPort->setPortName(FSettings.Port);
    if (!FSerialPort->open(QIODevice::ReadWrite)) {
        // Not fatal (the life check and the discovery go on), but a port that exists and is refused
        // gets its reason told once; a missing one is the discovery's "Testunit not found".
        const TSerialDeviceFacts facts = ReadSerialDeviceFacts(FSettings.Port);
        const QString note = facts.Exists ? SerialAccessMessage(facts) : QString();
        if (note != FSerialAccessNote) {
            FSerialAccessNote = note;
            if (!note.isEmpty()) emit SerialAccessProblem(note);
        }
        return;
    }
    FSerialAccessNote.clear();
    // DTR and RTS stay low; a port that refuses (a pseudo-terminal) is not a lost connection.
    FSerialPort->setDataTerminalReady(false);
    FSerialPort->setRequestToSend(false);
    FSerialPort->clearError();
    FSerialAssembler.Reset();
    FSerialPending.clear();
    FSerialPendingPos = 0;
}

void TCOM::CloseSerialPort() {
    if (FSerialPort->isOpen()) FSerialPort->close();
    FOutQueue.clear();
    FSendTimer.stop();
}

void TCOM::SetSerialInterface(bool serial) {
    FSettings.SerialIF = serial;
    ApplyInterfaceSelection();
    if (serial && FStarted) FLifeCheck.SelectSerial();
    emit SettingsChanged();
}

void TCOM::ApplyInterfaceSelection() {
    if (FSettings.SerialIF) {
        FMainTcp->abort();
        FTcpAssembler.Reset();
        FTcpStateLamp = lsDarkGreen;
        if (FStarted) {
            CloseSerialPort();
            OpenSerialPort();
        }
    } else {
        FTcpStateLamp = lsDarkGreen;
        CloseSerialPort();
        FMainTcp->abort();
        FTcpAssembler.Reset();
        if (FSettings.MainTcpPort <= 0) FSettings.MainTcpPort = DefaultMainTcpPort;
        if (FSettings.MainTcpHost.trimmed().isEmpty()) FSettings.MainTcpHost = QStringLiteral("localhost");
        FLifeCheck.SelectFixedRate();
        if (FStarted) {
            FLifeCheck.Start();
            // Connect at once; the retry timer reconnects every 3000 ms after a loss.
            if (!FNotUSBConnected) FMainTcp->connectToHost(FSettings.MainTcpHost, quint16(FSettings.MainTcpPort));
        }
    }
    UpdateDriverServer();
    emit LampsChanged();
}

void TCOM::SetMainTcpHost(const QString& host) {
    const bool wasActive = FMainTcp->state() != QAbstractSocket::UnconnectedState;
    FMainTcp->abort();
    FTcpAssembler.Reset();
    FSettings.MainTcpHost = host.trimmed().isEmpty() ? QStringLiteral("localhost") : host.trimmed();
    if (wasActive) FMainTcp->connectToHost(FSettings.MainTcpHost, quint16(FSettings.MainTcpPort));
}

void TCOM::SetMainTcpPort(int port) {
    const bool wasActive = FMainTcp->state() != QAbstractSocket::UnconnectedState;
    FMainTcp->abort();
    FTcpAssembler.Reset();
    FSettings.MainTcpPort = (port >= 1 && port <= 65535) ? port : DefaultMainTcpPort;
    if (wasActive) FMainTcp->connectToHost(FSettings.MainTcpHost, quint16(FSettings.MainTcpPort));
}

void TCOM::SetTestLoop(bool on) {
    FSettings.TestLoop = on;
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
    if (!FSettings.SerialIF && !FLinkForced) SetSerialInterface(true);
    if (FSettings.LifeTestTenths != 10) SetLifeTestTenths(10);
    if (!FSettings.SwitchModuleBaud) SetSwitchModuleBaud(true);
    emit SettingsChanged();
}

// ---- Status ---------------------------------------------------------------------------------------

void TCOM::ComStatusEvent(TComStatus aStatus) {
    if (FNotUSBConnected) return;
    FPortStatus.ComPort = FSerialPort->portName();
    FPortStatus.Baudrate = FSerialPort->baudRate();
    FPortStatus.ComStatus = aStatus;
    if (OnPortStatus) OnPortStatus(FPortStatus);
    emit PortStatusChanged(FPortStatus);
}

void TCOM::PacketStatusEvent(TPacketStatus aStatus) {
    if (FNotUSBConnected || aStatus == FPortStatus.PacketStatus) return;
    FPortStatus.ComPort = FSerialPort->portName();
    FPortStatus.Baudrate = FSerialPort->baudRate();
    FPortStatus.PacketStatus = aStatus;
    if (OnPortStatus) OnPortStatus(FPortStatus);
    emit PortStatusChanged(FPortStatus);
}

bool TCOM::PortStatusOk() const { return FPortStatus.ComStatus == psOK && !FNotUSBConnected; }

void TCOM::ComPort1Error(QSerialPort::SerialPortError error) {
    // Only a real loss of the device counts; settings a port refuses are no lost connection. A device
    // that hung up reports read errors without end: that is a loss too.
    const bool lost = error == QSerialPort::ResourceError || (error == QSerialPort::ReadError && FSerialPort->isOpen()) ||
                      (error == QSerialPort::DeviceNotFoundError && FSerialPort->isOpen());
    if (!lost) return;
    if (!FDontCheckUSB) {
        HandleConnectionLoss();
        return;
    }
    // Without supervision the error is not reported, but the port is closed so that it does not
    // keep signalling; the life check opens it again.
    CloseSerialPort();
}

void TCOM::HandleConnectionLoss() {
    if (FDontCheckUSB) return;
    SetLifeTest(false);
    FDontCheckUSB = true;
    FNotUSBConnected = true;
    FSendTimer.stop();
    FProtocolRecvTimeout.stop();
    FLifeCheck.Stop();
    FTcpRetryTimer.stop();
    FCanMessagePollTimer.stop();
    if (FSerialPort->isOpen()) FSerialPort->close();
    emit ConnectionLost();
}

// ---- Sending --------------------------------------------------------------------------------------

bool TCOM::SendDebugDatagram(const TDebugDatagram& datagram) {
    if (FNotUSBConnected || !FApplicationStarted) return false;
    if (IsBusTrafficLogType(datagram.DType)) FControllerLiveCheckPaused = true;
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
        const int used = len - 1;
        std::memcpy(static_cast<void*>(copy), &msg.Datagram, size_t(used));
        try {
            hook(*copy);
        } catch (...) {
        }
        ReleaseDispatchBuffer(copy, used);
    }
    bool sent = false;
    if (FSerialPort->isOpen()) sent = WriteToComPort(msg) || sent;
    if (FMainTcp->state() == QAbstractSocket::ConnectedState) sent = WriteToMainTcpPort(msg) || sent;
    if (FSettings.TestLoop && FRegistry.RxHook()) {
        DoTransceiveEvents(msg.Datagram, tcKVXModule);
        sent = true;
    }
    return sent;
}

bool TCOM::WriteToComPort(const TDebugMessage& aPacket) {
    if (FNotUSBConnected) return false;
    const int len = aPacket.Datagram.Size;
    const char* bytes = reinterpret_cast<const char*>(&aPacket);
    if (FSendTimer.isActive()) {
        if (FOutQueue.size() + len > DebugBufferDataSize) {
            // The queue is full: say so instead of losing the frame unnoticed.
            PacketStatusEvent(pkBufferOverflow);
            emit DatagramNotQueued(aPacket.Datagram.DType);
            return false;
        }
        FOutQueue.append(bytes, len);
        return true;
    }
    if (FSerialPort->write(bytes, len) != len) return false; // a failed write is ignored
    FSendTimer.start();
    return true;
}

void TCOM::ReleaseQueuedFrame() {
    if (FOutQueue.size() >= DebugMsgHeaderSize) {
        const int len = uint8_t(FOutQueue[1]) | (uint8_t(FOutQueue[2]) << 8);
        const int n = qMin<int>(len, int(FOutQueue.size()));
        FSerialPort->write(FOutQueue.constData(), n);
        FOutQueue.remove(0, n);
    } else {
        FOutQueue.clear();
        FSendTimer.stop();
    }
}

void TCOM::SendTimerTick() {
    if (FNotUSBConnected) return;
    ReleaseQueuedFrame();
}

bool TCOM::WriteToMainTcpPort(const TDebugMessage& aPacket) {
    if (FSettings.SerialIF || FTcpStateLamp != lsGreen) return false;
    const int len = aPacket.Datagram.Size; // frame length L
    FMainTcp->write(TcpBytesOf(aPacket.Datagram.DType, aPacket.Datagram.Data, len - SerialFrameOverhead));
    FlashTxd();
    return true;
}

// ---- Serial input ---------------------------------------------------------------------------------

void TCOM::ComPort1RxChar() {
    if (FNotUSBConnected) {
        FSerialPort->readAll();
        return;
    }
    FSerialPending.append(FSerialPort->readAll());
    ProcessSerialPending();
}

void TCOM::ProcessSerialPending() {
    // Frames are taken from one shared queue, one at a time: a receiver that runs a nested event
    // loop continues with the bytes behind its own frame, so the order of frames is kept.
    ++FSerialDepth;
    while ((FSerialPendingPos < FSerialPending.size() || FSerialAssembler.Rescanning()) && !FNotUSBConnected) {
        const auto* data = reinterpret_cast<const uint8_t*>(FSerialPending.constData()) + FSerialPendingPos;
        const TAssemblyStep step = FSerialAssembler.Consume(data, FSerialPending.size() - FSerialPendingPos);
        FSerialPendingPos += step.Consumed;
        if (FSerialAssembler.SyncCount() != FLastSyncCount) {
            FLastSyncCount = FSerialAssembler.SyncCount();
            FSyncClock.start();
            FTimeoutLength = 0;
            FProtocolRecvTimeout.start(ProtocolRecvTimeoutInterval);
        }
        const int expected = FSerialAssembler.ExpectedLength();
        if (expected > 0 && expected != FTimeoutLength) {
            // Once the length is known, a long frame at a low rate gets the time it needs.
            FTimeoutLength = expected;
            const qint64 left = SerialReceiveTimeout(expected, FSerialPort->baudRate()) - FSyncClock.elapsed();
            FProtocolRecvTimeout.start(int(qMax<qint64>(0, left)));
        }
        if (step.Kind == TAssemblyStep::akFrame) {
            HandleSerialFrame(FSerialAssembler.Frame());
        } else if (step.Kind == TAssemblyStep::akError) {
            PacketStatusEvent(step.Status);
        }
    }
    --FSerialDepth;
    if (FSerialDepth == 0) {
        FSerialPending.clear();
        FSerialPendingPos = 0;
    }
}

void TCOM::HandleSerialFrame(const TDebugBuffer& frame) {
    PacketStatusEvent(pkOK);
    ReleaseQueuedFrame();
    DoTransceiveEvents(frame.Msg.Datagram, tcKVXModule);
}

void TCOM::ProtocolRecvTimeoutTick() {
    if (FNotUSBConnected) return;
    FSerialAssembler.Reset();
}

// ---- Dispatch -------------------------------------------------------------------------------------

TDebugDatagram* TCOM::AcquireDispatchBuffer() {
    if (FDispatchDepth >= int(FDispatchBuffers.size())) {
        auto buf = std::make_unique<TDebugDatagram>();
        std::memset(static_cast<void*>(buf.get()), 0, sizeof(TDebugDatagram));
        FDispatchBuffers.push_back(std::move(buf));
    }
    return FDispatchBuffers[size_t(FDispatchDepth++)].get();
}

void TCOM::ReleaseDispatchBuffer(TDebugDatagram* buf, int bytesUsed) {
    std::memset(static_cast<void*>(buf), 0, size_t(bytesUsed)); // the next datagram sees zeros behind its data
    --FDispatchDepth;
}

void TCOM::DoTransceiveEvents(const TDebugDatagram& frame, TTCChannel Channel) {
    DispatchDatagram(frame, frame.Size, Channel);
}

void TCOM::DispatchDatagram(const TDebugDatagram& frame, int frameLen, TTCChannel Channel) {
    if (FNotUSBConnected) return;
    const int n = qBound(0, frameLen - SerialFrameOverhead, DebugDataSize);
    // Receivers get a copy with zeros behind the data: they never see bytes that did not arrive, and
    // the copy stays valid while a receiver runs a nested event loop in which the next frame arrives.
    TDebugDatagram* copy = AcquireDispatchBuffer();
    const int used = DebugDataHeaderSize + n;
    std::memcpy(copy, &frame, size_t(used));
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
    FRegistry.UnRegisterAllReceivers();
    return true;
}

void TCOM::UnRegisterAllReceivers() { FRegistry.UnRegisterAllReceivers(); }

bool TCOM::RegisterCommStartEvent(TOnCommStart proc) { return FRegistry.RegisterCommStartEvent(std::move(proc)); }

bool TCOM::UnRegisterCommStartEvent(const void* code) { return FRegistry.UnRegisterCommStartEvent(code); }

void TCOM::DoCommStartEvents() {
    if (FNotUSBConnected || !FSettings.AutoStart) return;
    FRegistry.CallCommStarts();
}

// ---- Main TCP link --------------------------------------------------------------------------------

void TCOM::MainTcpRetryTick() {
    if (FNotUSBConnected || FSettings.SerialIF) return;
    if (FMainTcp->state() == QAbstractSocket::UnconnectedState)
        FMainTcp->connectToHost(FSettings.MainTcpHost, quint16(FSettings.MainTcpPort));
}

void TCOM::MainTcpConnected() {
    FTcpStateLamp = lsGreen;
    FTcpMessageLostCntr = 0;
    FTcpAssembler.Reset();
    emit LampsChanged();
}

void TCOM::MainTcpDisconnected() {
    FTcpStateLamp = lsDarkGreen;
    FTcpAssembler.Reset();
    FTcpPending.clear();
    FTcpPendingPos = 0;
    emit LampsChanged();
}

void TCOM::MainTcpError() {
    if (FMainTcp->state() != QAbstractSocket::ConnectedState) {
        FTcpStateLamp = lsYellow;
        emit LampsChanged();
    }
}

void TCOM::FlashRxd() {
    FRxdLamp = true;
    FRxdLedTimer.start();
    emit LampsChanged();
}

void TCOM::FlashTxd() {
    FTxdLamp = true;
    FTxdLedTimer.start();
    emit LampsChanged();
}

void TCOM::MainTcpSocketRead() {
    if (FNotUSBConnected) {
        FMainTcp->readAll();
        return;
    }
    FlashRxd();
    FTcpPending.append(FMainTcp->readAll());
    ++FTcpDepth;
    while (FTcpPendingPos < FTcpPending.size()) {
        const auto* data = reinterpret_cast<const uint8_t*>(FTcpPending.constData()) + FTcpPendingPos;
        const TAssemblyStep step = FTcpAssembler.Consume(data, FTcpPending.size() - FTcpPendingPos);
        FTcpPendingPos += step.Consumed;
        if (step.Kind == TAssemblyStep::akFrame) {
            PacketStatusEvent(pkOK);
            const TDebugDatagram& d = FTcpAssembler.Datagram();
            DispatchDatagram(d, d.Size + SerialFrameOverhead, tcKVXModule);
        } else if (step.Kind == TAssemblyStep::akError) {
            // A byte stream cannot be resynchronised: drop the connection; the retry timer reconnects.
            PacketStatusEvent(step.Status);
            FTcpPending.clear();
            FTcpPendingPos = 0;
            FTcpAssembler.Reset();
            FMainTcp->abort();
            FTcpStateLamp = lsDarkGreen;
            emit LampsChanged();
            break;
        }
    }
    --FTcpDepth;
    if (FTcpDepth == 0) {
        FTcpPending.clear();
        FTcpPendingPos = 0;
    }
}
