// The hub's side of the layer-3 driver server (the server itself is TDriverServer): the settings
// that decide whether it listens, and the module's answers handed to the driver program.

#include "com_hub.h"

void TCOM::UpdateDriverServer() {
    // The driver program reaches the module only through the serial link.
    FDriver->Configure(FSettings.Layer3AllowRemote, quint16(FSettings.Layer3Port));
    FDriver->SetWanted(FSettings.Layer3Connect && FSettings.SerialIF && FStarted);
}

void TCOM::SetLayer3Connect(bool on) {
    FSettings.Layer3Connect = on;
    if (on && FSettings.TestLoop) FSettings.TestLoop = false;
    UpdateDriverServer();
    emit SettingsChanged();
}

void TCOM::SetLayer3AllowRemote(bool on) {
    if (on == FSettings.Layer3AllowRemote) return;
    FSettings.Layer3AllowRemote = on;
    FDriver->SetAllowRemote(on);
    UpdateDriverServer();
    emit SettingsChanged();
}

void TCOM::SetDriverServerPort(quint16 port) {
    FSettings.Layer3Port = port;
    FDriver->Configure(FSettings.Layer3AllowRemote, port);
    if (!FDriver->Listening()) UpdateDriverServer(); // a port that could not be opened is given up at once
}

void TCOM::SendToKVXLayer3IPC(const TDebugDatagram& datagram) {
    if (!FSettings.SerialIF || !FSettings.Layer3Connect) return;
    FDriver->Forward(datagram);
}
