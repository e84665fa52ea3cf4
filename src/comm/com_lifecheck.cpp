// The hub's side of the life check (the state machine is TLifeCheck): the link face it steps
// through, and the small supervision commands the hub sends for other windows.

#include "com_hub.h"

void TCOM::BeforeLifeCheckStep() {
    if (FSettings.SerialIF && FStarted && !FSerial->IsOpen()) OpenSerialPort(); // after a hang-up
}

void TCOM::SetPortRate(int index) {
    if (index < 0 || index >= BaudRateCount) return;
    FSerial->SetBaudRate(BaudRates[index]);
    FPortStatus.Baudrate = BaudRates[index];
}

bool TCOM::SendPassword() {
    if (FPassword.isEmpty()) return false;
    // TPasswordPacket: a length byte and ten 8-bit characters, unused bytes zero.
    const QByteArray chars = FPassword.toLatin1().left(10);
    TDebugDatagram d = MakeDatagram(DTPMPasswordEepromWrite, QByteArray(11, '\0'));
    d.Data[0] = uint8_t(chars.size());
    for (int i = 0; i < chars.size(); ++i) d.Data[1 + i] = uint8_t(chars[i]);
    // The write behind the password goes out only when the password itself was sent or queued.
    return SendDebugDatagram(d);
}

void TCOM::SendModuleCreepingCheckOff() { SendDebugCommand(*this, DTCanMessage, 23, 0, 8, 0, 0, 0); }

void TCOM::CanMessagePollEnable(bool aEnable) {
    if (aEnable) {
        ++FPollCount;
    } else if (FPollCount > 0) {
        --FPollCount;
    }
    if (FPollCount > 0 && !FNotUSBConnected && FCanMessagePollMs > 0) {
        if (!FCanMessagePollTimer.isActive()) FCanMessagePollTimer.start();
    } else {
        FCanMessagePollTimer.stop();
    }
}

void TCOM::SetCanMessagePollInterval(int ms) {
    FCanMessagePollMs = qMax(0, ms);
    if (FCanMessagePollMs > 0) FCanMessagePollTimer.setInterval(FCanMessagePollMs);
    // Takes effect at once: a poll that is wanted runs with an interval, stops without one.
    if (FPollCount > 0 && !FNotUSBConnected && FCanMessagePollMs > 0) {
        if (!FCanMessagePollTimer.isActive()) FCanMessagePollTimer.start();
    } else {
        FCanMessagePollTimer.stop();
    }
}
