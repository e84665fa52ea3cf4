/*
 * Drives the port test: reads each pin's mode and level from the module, changes them on clicks,
 * and tracks whether the module's operating mode leaves the ports free. Start registers the
 * receivers and a communication start handler once. A pass walks the readable pins one at a time:
 * a mode request, whose answer sends the status request, whose answer moves to the next pin, until
 * PassDone. FReadingPort and UpdateRequestCommand tie an answer to the pending request; other
 * answers only update the pins.
 */
#include "port_test.h"

#include "datagram_records.h"
#include "op_mode.h"

#include <QPointer>

namespace {
// Its address is the key under which the handler is registered and later removed; the value is not
// read.
const char cCommStartCode = 0; // identifies the port test's communication start handler
}

TPortTestEngine::TPortTestEngine(TCOM& hub, TModuleOpModeControl* opMode, QObject* parent)
    : QObject(parent), FHub(hub), FOpMode(opMode) {}

TPortTestEngine::~TPortTestEngine() {
    // Only the communication start handler can be removed; the receivers stay registered and their
    // guards drop answers after destruction.
    if (FStarted) FHub.UnRegisterCommStartEvent(&cCommStartCode);
}

void TPortTestEngine::Start() {
    if (FStarted) return;
    FStarted = true;
    const QPointer<TPortTestEngine> self(this);
    FHub.RegisterReceiver(DTMPModuleOperatingModeRespond, [self](const TDebugDatagram& d) {
        if (self) self->RecvModuleOperatingMode(d);
    });
    FHub.RegisterReceiver(DTMPHwAccBitModeRespond, [self](const TDebugDatagram& d) {
        if (self) self->RecvHwAccBitMode(d);
    });
    FHub.RegisterReceiver(DTMPHwAccBitStatusRespond, [self](const TDebugDatagram& d) {
        if (self) self->RecvHwAccBitStatus(d);
    });
    // The byte-wise answers are taken and ignored.
    FHub.RegisterReceiver(DTMPHwAccByteModeRespond, [](const TDebugDatagram&) {});
    FHub.RegisterReceiver(DTMPHwAccByteStatusRespond, [](const TDebugDatagram&) {});
    FHub.RegisterCommStartEvent({&cCommStartCode, [self] {
                                     if (self) self->CommStart();
                                 }});
}

void TPortTestEngine::CommStart() {
    if (!FHub.Settings().LifeCheckOpMode) RequestOperatingMode();
}

void TPortTestEngine::RequestOperatingMode() { SendDebugCommand(FHub, DTPMModuleOperatingModeRequest); }

bool TPortTestEngine::LoadDescription(const QString& path) {
    // Clearing the pass state keeps an answer for the old pin set from continuing a pass;
    // FHasPinSet is set whether or not the file loaded.
    UpdatePinNr = -1;
    FReadingPort = -1;
    FLastRequestPending = false;
    const bool ok = FPorts.LoadFile(path);
    FHasPinSet = true;
    emit PinsChanged();
    return ok;
}

void TPortTestEngine::DiscardPinSet() {
    FPorts.Clear();
    FHasPinSet = false;
    UpdatePinNr = -1;
    FReadingPort = -1;
    FLastRequestPending = false;
    emit PinsChanged();
}

namespace {
// The next pin after the given one that has a port to read (0: none).
int NextReadable(const TIoPorts& ports, int after) {
    // NextPin gives 0 after the last pin, and pins without a port are skipped.
    for (int n = ports.NextPin(after); n > 0; n = ports.NextPin(n))
        if (ports.Port(n)->HasPort()) return n;
    return 0;
}
} // namespace

void TPortTestEngine::StartPortsUpdate() {
    FLastRequestPending = false;
    FReadingPort = -1;
    UpdatePinNr = NextReadable(FPorts, 0);
    // Without a readable pin the pass ends at once.
    if (UpdatePinNr == 0) {
        emit PassDone();
        return;
    }
    PortsRequestMode();
}

void TPortTestEngine::PortsRequestMode() {
    const TIoPort* p = FPorts.Port(UpdatePinNr);
    if (!p || !p->HasPort()) {
        // A pin that lost its port stops the pass.
        UpdatePinNr = 0;
        return;
    }
    FReadingPort = p->FPortNr;
    UpdateRequestCommand = DTPMHwAccBitModeRequest;
    SendDebugCommand(FHub, DTPMHwAccBitModeRequest, uint8_t(p->FPortNr));
}

void TPortTestEngine::PortsRequestStatus() {
    const TIoPort* p = FPorts.Port(UpdatePinNr);
    if (!p || !p->HasPort()) {
        UpdatePinNr = 0;
        return;
    }
    FReadingPort = p->FPortNr;
    UpdateRequestCommand = DTPMHwAccBitStatusRequest;
    SendDebugCommand(FHub, DTPMHwAccBitStatusRequest, uint8_t(p->FPortNr));
    // The pass moves on before the answer arrives; 0 marks this status request as the last, so its
    // answer emits PassDone.
    UpdatePinNr = NextReadable(FPorts, UpdatePinNr);
    FLastRequestPending = UpdatePinNr == 0;
}

void TPortTestEngine::RecvHwAccBitMode(const TDebugDatagram& dg) {
    if (dg.Size < THwAccessModeDatagram::DataSize) return;
    const THwAccessModeDatagram m = THwAccessModeDatagram::Read(dg);
    for (int n : FPorts.PinNumbers()) {
        TIoPort* p = FPorts.Port(n);
        if (p->FPortNr != m.PortNr) continue;
        // Any mode other than ioOutput counts as input, and only outputs take level clicks; every
        // pin on the answered port is updated.
        p->FMode = m.PortMode == ioOutput ? ioOutput : ioInput;
        p->FControlEnabled = p->FMode == ioOutput;
        emit PinChanged(n);
    }
    // Pins 3 and 5 readable: mode(3), status(3) with UpdatePinNr 5, mode(5), status(5) with
    // UpdatePinNr 0 and the last request pending, then PassDone.
    if (m.PortNr == FReadingPort && UpdateRequestCommand == DTPMHwAccBitModeRequest && UpdatePinNr > 0)
        PortsRequestStatus();
}

void TPortTestEngine::RecvHwAccBitStatus(const TDebugDatagram& dg) {
    if (dg.Size < THwAccessControlDatagram::DataSize) return;
    const THwAccessControlDatagram c = THwAccessControlDatagram::Read(dg);
    for (int n : FPorts.PinNumbers()) {
        TIoPort* p = FPorts.Port(n);
        if (p->FPortNr != c.PortNr) continue;
        p->FState = c.PortData ? 1 : 0;
        emit PinChanged(n);
    }
    if (c.PortNr != FReadingPort || UpdateRequestCommand != DTPMHwAccBitStatusRequest) return;
    if (UpdatePinNr > 0) {
        PortsRequestMode();
    } else if (FLastRequestPending) {
        FLastRequestPending = false;
        FReadingPort = -1;
        emit PassDone();
    }
}

QString TPortTestEngine::OperatingModeText() const {
    switch (OperatingMode & 0x0F) {
    case 1: return QStringLiteral("Running");
    case 2: return QStringLiteral("EMC Test");
    case 3: return QStringLiteral("T-Tap Test");
    default: return QStringLiteral("Stopped");
    }
}

void TPortTestEngine::RecvModuleOperatingMode(const TDebugDatagram& dg) {
    if (dg.Size < TModuleOperatingModeDatagram::DataSize) return;
    const int mode = TModuleOperatingModeDatagram::Read(dg).ModuleOperatingMode & 0x0F;
    const int before = OperatingMode;
    OperatingMode = mode;
    // Modes 1, 2 and 3 (Running, EMC Test, T-Tap Test) lock the ports; any other low nibble frees
    // them.
    FIoPortsEnabled = mode != 1 && mode != 2 && mode != 3;
    if (mode != before) emit PinsChanged();
}

void TPortTestEngine::HwAccess() {
    // Full stop at once, then a warm start after the report; Normal below waits in standby, also
    // with a warm start.
    if (FOpMode) FOpMode->OpModeSet(OpModeFullStop, true, true);
}

void TPortTestEngine::Normal() {
    if (FOpMode) FOpMode->OpModeSet(OpModeNormal, false, true);
}

void TPortTestEngine::ReadBack(int pinNr) {
    const TIoPort* p = FPorts.Port(pinNr);
    if (!p || !p->HasPort()) return;
    // Both answers update the pin through the receivers, so the window shows what the module
    // really took.
    SendDebugCommand(FHub, DTPMHwAccBitModeRequest, uint8_t(p->FPortNr));
    SendDebugCommand(FHub, DTPMHwAccBitStatusRequest, uint8_t(p->FPortNr));
}

bool TPortTestEngine::LevelClick(int pinNr) {
    TIoPort* p = FPorts.Port(pinNr);
    if (!FIoPortsEnabled || !p || !p->HasPort() || !p->FControlEnabled) return false;
    // The level toggles locally in any object state, but the command goes out only in osOperating.
    p->FControl = p->FControl ? 0 : 1;
    if (p->FObjectState == osOperating)
        SendDebugCommand(FHub, DTPMHwAccBitControlCommand, uint8_t(p->FPortNr), uint8_t(p->FControl));
    emit PinChanged(pinNr);
    ReadBack(pinNr);
    return true;
}

bool TPortTestEngine::DirectionClick(int pinNr) {
    TIoPort* p = FPorts.Port(pinNr);
    if (!FIoPortsEnabled || !p || !p->HasPort() || !p->FModeEnabled) return false;
    p->FMode = p->FMode == ioOutput ? ioInput : ioOutput;
    p->FControlEnabled = p->FMode == ioOutput;
    SendDebugCommand(FHub, DTPMHwAccBitModeCommand, uint8_t(p->FPortNr), uint8_t(p->FMode));
    emit PinChanged(pinNr);
    ReadBack(pinNr);
    return true;
}

bool TPortTestEngine::ClickAt(const QPoint& pos) {
    for (int n : FPorts.PinNumbers()) {
        // The level area is tested before the direction area, and the first pin hit takes the
        // click.
        if (FPorts.LevelRect(n).contains(pos)) return LevelClick(n);
        if (FPorts.DirectionRect(n).contains(pos)) return DirectionClick(n);
    }
    return false;
}
