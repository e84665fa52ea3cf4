// The life check: finds out whether the module answers and at which baud rate, brings it to the
// selected rate, keeps asking periodically, and starts the comm-start procedures when it comes back.
// Also the small supervision commands the hub sends for other windows.

#include "com_hub.h"

void TCOM::SendLifeCheck() {
    if (FSettings.LifeCheckOpMode) {
        FExpectedLifeCheckPacket = DTMPModuleOperatingModeRespond;
        SendDebugCommand(*this, DTPMModuleOperatingModeRequest);
    } else {
        FExpectedLifeCheckPacket = DTMPLifeCheck;
        SendDebugCommand(*this, DTPMLifeCheck);
    }
}

void TCOM::SetLifeTestTimer() {
    int interval = 0;
    bool run = true;
    switch (FBaudSearchStatus) {
    case bsSwitching:
    case bsSendStatusUpdate: return;
    case bsTry:
    case bsTrying:
    case bsSearching:
    case bsFix: interval = SearchStepInterval; break;
    case bsSwitched:
    case bsLifeTesting:
    case bsLifeTested:
    case bsFixed:
        interval = FSettings.LifeTestTenths * 100;
        run = FSettings.LifeTest;
        break;
    }
    if (FLifeCheckTimer.interval() != interval) FLifeCheckTimer.setInterval(interval);
    if (!run || FNotUSBConnected) {
        FLifeCheckTimer.stop();
    } else if (!FLifeCheckTimer.isActive()) {
        FLifeCheckTimer.start();
    }
}

void TCOM::SwitchBaudrate(bool TryOld) {
    if (!FSettings.SerialIF) return;
    if (FSettings.SwitchModuleBaud && TryOld) {
        FBaudSearchStatus = bsTry;
        FSearchBaud = -1;
        return;
    }
    if (FSettings.SwitchModuleBaud) {
        SendDebugCommand(*this, DTPMBaudSwitch, uint8_t(FSettings.BaudIndex));
        FBaudSearchStatus = bsSwitching;
    } else {
        FBaudSearchStatus = bsFix;
    }
    FLifeCheckTimer.setInterval(BaudSearchInterval);
    if (!FNotUSBConnected) FLifeCheckTimer.start();
}

void TCOM::SetBaudIndex(int index) {
    if (index < 0 || index >= BaudRateCount) return;
    const bool changed = index != FSettings.BaudIndex;
    FSettings.BaudIndex = index;
    emit BaudIndexChanged(index);
    if (changed) SwitchBaudrate(false);
}

void TCOM::SetSwitchModuleBaud(bool on) {
    if (on == FSettings.SwitchModuleBaud) return;
    FSettings.SwitchModuleBaud = on;
    if (!on) {
        FBaudSearchStatus = bsFix;
    } else if (FBaudSearchStatus != bsLifeTesting && FBaudSearchStatus != bsLifeTested) {
        FBaudSearchStatus = bsSearching;
    }
    SetLifeTestTimer();
    emit SettingsChanged();
}

void TCOM::SetLifeTest(bool on) {
    const bool changed = on != FSettings.LifeTest;
    FSettings.LifeTest = on;
    if (on && changed && !FNotUSBConnected) SendDebugCommand(*this, DTPMLifeCheck);
    const bool wasActive = FLifeCheckTimer.isActive();
    SetLifeTestTimer();
    Q_UNUSED(wasActive);
    if (changed) emit LifeTestChanged(on);
}

void TCOM::SetLifeTestTenths(int tenths) {
    if (tenths < 1 || tenths > 99) return;
    const bool changed = tenths != FSettings.LifeTestTenths;
    FSettings.LifeTestTenths = tenths;
    if (FSettings.LifeTest && !FNotUSBConnected) SendDebugCommand(*this, DTPMLifeCheck);
    if (changed) SetLifeTestTimer();
    emit SettingsChanged();
}

void TCOM::SetPortRate(int index) {
    if (index < 0 || index >= BaudRateCount) return;
    FSerialPort->setBaudRate(BaudRates[index]);
    FPortStatus.Baudrate = BaudRates[index];
}

void TCOM::EnableStartButtons() { emit StartButtonsEnabled(true); }

void TCOM::LifeCheckTimerTick() {
    if (FNotUSBConnected) return;
    if (FSettings.SerialIF && FStarted && !FSerialPort->isOpen()) OpenSerialPort(); // after a hang-up
    switch (FBaudSearchStatus) {
    case bsTry:
        SetPortRate(FSettings.BaudIndex);
        SendLifeCheck();
        FBaudSearchStatus = bsTrying;
        SetLifeTestTimer();
        ComStatusEvent(psSearching);
        break;
    case bsTrying:
    case bsSearching:
        ++FSearchBaud;
        if (FSearchBaud >= BaudRateCount) {
            FSearchBaud = 0;
            ComStatusEvent(psNOK);
        }
        SetPortRate(FSearchBaud);
        SendLifeCheck();
        FBaudSearchStatus = bsSearching;
        SetLifeTestTimer();
        break;
    case bsSwitching:
        SetPortRate(FSettings.BaudIndex);
        SendLifeCheck();
        FBaudSearchStatus = bsSwitched;
        SetLifeTestTimer();
        break;
    case bsSwitched:
        // The module did not confirm the new rate: go back to the rate at which it answered.
        ComStatusEvent(psNOK);
        SetPortRate(FSearchBaud);
        if (FSearchBaud >= 0 && FSearchBaud != FSettings.BaudIndex) {
            FSettings.BaudIndex = FSearchBaud;
            emit BaudIndexChanged(FSearchBaud);
        }
        SendLifeCheck();
        FBaudSearchStatus = bsLifeTesting;
        SetLifeTestTimer();
        break;
    case bsSendStatusUpdate: break;
    case bsLifeTesting:
        ComStatusEvent(psNOK);
        SendLifeCheck();
        FBaudSearchStatus = FSettings.SwitchModuleBaud ? bsSearching : bsFixed;
        SetLifeTestTimer();
        break;
    case bsLifeTested:
        SendLifeCheck();
        FBaudSearchStatus = bsLifeTesting;
        SetLifeTestTimer();
        break;
    case bsFix:
        SetPortRate(FSettings.BaudIndex);
        FBaudSearchStatus = bsFixed;
        SendLifeCheck();
        SetLifeTestTimer();
        ComStatusEvent(psFixed);
        break;
    case bsFixed:
        ComStatusEvent(psNOK);
        SendLifeCheck();
        SetLifeTestTimer();
        break;
    }
}

void TCOM::RecvLifeCheck(const TDebugDatagram& datagram) {
    if (FNotUSBConnected || datagram.DType != FExpectedLifeCheckPacket) return;
    switch (FBaudSearchStatus) {
    case bsTrying:
    case bsSwitched:
        ComStatusEvent(psOK);
        SendLifeCheck();
        FBaudSearchStatus = bsLifeTesting;
        FSearchBaud = FSettings.BaudIndex;
        SetLifeTestTimer();
        DoCommStartEvents();
        EnableStartButtons();
        break;
    case bsSearching:
        // The module answers at rate SearchBaud: tell it to switch to the selected rate.
        SendDebugCommand(*this, DTPMBaudSwitch, uint8_t(FSettings.BaudIndex));
        FBaudSearchStatus = bsSwitching;
        FLifeCheckTimer.setInterval(BaudSearchInterval);
        FLifeCheckTimer.start();
        break;
    case bsLifeTesting:
    case bsLifeTested:
        ComStatusEvent(psOK);
        FBaudSearchStatus = bsLifeTested;
        EnableStartButtons();
        break;
    case bsFixed:
        ComStatusEvent(psOK);
        FBaudSearchStatus = bsLifeTested;
        SetLifeTestTimer();
        DoCommStartEvents();
        break;
    default: break;
    }
}

bool TCOM::SendPassword() {
    if (Password.isEmpty()) return false;
    // TPasswordPacket: a length byte and ten 8-bit characters, unused bytes zero.
    const QByteArray chars = Password.toLatin1().left(10);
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
    if (FPollCount > 0 && !FNotUSBConnected) {
        if (!FCanMessagePollTimer.isActive()) FCanMessagePollTimer.start();
    } else {
        FCanMessagePollTimer.stop();
    }
}
