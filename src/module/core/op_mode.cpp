/*
 * Keeps the mode buttons in step with the module's reported operating mode and sends mode
 * commands. A click or OpModeSet presses one button and sends the command byte; the next report,
 * from either registered packet, goes through ApplyReport, which marks the reported button bold
 * and releases it, then sends a requested warm start once.
 */
#include "op_mode.h"

#include "driver_packets.h"

#include <QPointer>

TModuleOpModeControl::TModuleOpModeControl(TCOM& hub, TDriverPacketService& packets, QObject* parent)
    : QObject(parent), FHub(hub), FPackets(packets) {}

void TModuleOpModeControl::Start() {
    if (FStarted) return;
    FStarted = true;
    // The registry cannot take back a single receiver: a guard ignores reports after the end.
    auto recv = [self = QPointer<TModuleOpModeControl>(this)](const TDebugDatagram& d) {
        if (self) self->RecvModuleOperatingMode(d);
    };
    // Both packets reach the same handler, which reads their first data byte as the mode byte.
    FHub.RegisterReceiver(DTMPModuleOperatingModeRespond, recv);
    FHub.RegisterReceiver(DTMPLifeCheck, recv);
}

void TModuleOpModeControl::CreateButtons() {
    // A second call keeps the table and with it the pressed and bold marks.
    if (FOpModes.Count > 0) return;
    static const struct {
        const char* Caption;
        int Mode;
        bool Immediate;
    } table[] = {
        {"Full Stop / Full Hardware Access (autostart)", OpModeFullStop, true},
        {"Normal Operating Mode (standby)", OpModeNormal, false},
        {"Normal Operating Mode (autostart)", OpModeNormal, true},
        {"EMC Test Mode (autostart)", OpModeEMCTest, true},
        {"KVX Bus Test Mode (autostart)", OpModeBusTest, true},
    };
    for (const auto& t : table) {
        TOpMode& m = FOpModes.Entries[size_t(FOpModes.Count++)];
        m.Caption = QString::fromLatin1(t.Caption);
        m.Mode = t.Mode;
        m.Immediate = t.Immediate;
        // A report that came before the buttons existed still marks its button; with
        // ActOperatingMode at -1 none is bold.
        m.Bold = ActOperatingMode == m.Mode && ActImmediate == m.Immediate;
    }
    emit Changed();
}

void TModuleOpModeControl::RequestMode() { SendDebugCommand(FHub, DTPMModuleOperatingModeRequest); }

bool TModuleOpModeControl::ButtonClick(int index, bool aReset) {
    if (index < 0 || index >= FOpModes.Count) return false;
    TOpMode& m = FOpModes.Entries[size_t(index)];
    if (m.ButtonDown) return false; // waits for its report
    // One exclusive group: every other button is released.
    for (int i = 0; i < FOpModes.Count; ++i) FOpModes.Entries[size_t(i)].ButtonDown = i == index;
    ResetModule = aReset;
    SendDebugCommand(FHub, DTPMModuleOperatingModeCommand, CommandByte(m.Mode, m.Immediate));
    emit Changed();
    return true;
}

void TModuleOpModeControl::OpModeSet(int aOpMode, bool aImmediate, bool aReset) {
    for (int i = 0; i < FOpModes.Count; ++i) {
        TOpMode& m = FOpModes.Entries[size_t(i)];
        // Unlike ButtonClick a pressed button does not block the command, and a mode without a
        // button leaves all buttons up while the command still goes out.
        m.ButtonDown = m.Mode == (aOpMode & OpModeMask) && m.Immediate == aImmediate;
    }
    ResetModule = aReset;
    SendDebugCommand(FHub, DTPMModuleOperatingModeCommand, CommandByte(aOpMode, aImmediate));
    emit Changed();
}

void TModuleOpModeControl::OpModeSetActive(int aOpMode) {
    DontSendPacket = true;
    // The warm start flag is held back so a display-only mode does not send or use up a pending
    // warm start; restored, it waits for the real report.
    const bool reset = ResetModule;
    ResetModule = false;
    ApplyReport(uint8_t(aOpMode));
    ResetModule = reset;
    DontSendPacket = false;
}

void TModuleOpModeControl::RecvModuleOperatingMode(const TDebugDatagram& d) {
    if (d.Size < 1) return; // a report without its mode byte
    DontSendPacket = true;
    ApplyReport(d.Data[0]);
    DontSendPacket = false;
}

void TModuleOpModeControl::ApplyReport(uint8_t modeByte) {
    ActOperatingMode = modeByte & OpModeMask;
    ActImmediate = (modeByte & OpModeStartImmediatelyMask) != 0;
    for (int i = 0; i < FOpModes.Count; ++i) {
        TOpMode& m = FOpModes.Entries[size_t(i)];
        m.Bold = m.Mode == ActOperatingMode && m.Immediate == ActImmediate;
        if (m.Bold) m.ButtonDown = false;
    }
    emit Changed();
    if (ResetModule) {
        // Cleared before sending, so one request gives one warm start.
        ResetModule = false;
        FPackets.SendWarmStart();
        emit WarmStartSent();
    }
}
