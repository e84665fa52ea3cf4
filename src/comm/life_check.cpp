/*
 * Runs the module life check as a state machine driven by one timer. Tick advances the try,
 * search, switch, life-test and fixed states, and RecvLifeCheck moves them on when the expected
 * answer arrives. Every request goes through SendLifeCheck, which records which datagram type
 * counts as the answer. After each transition, SetLifeTestTimer derives the timer's interval and
 * whether it runs from FStatus. While the link reports itself lost, neither Tick nor RecvLifeCheck
 * does anything.
 */
#include "life_check.h"

#include "datagram_types.h"

TLifeCheck::TLifeCheck(TLifeCheckLink& link, TDebugDatagramSender& sender, TLifeCheckSettings& settings, QObject* parent)
    : QObject(parent), FLink(link), FSender(sender), FSettings(settings) {
    // Until the first SendLifeCheck, the plain life-check answer is the one accepted.
    FExpectedPacket = DTMPLifeCheck;
    // Only the first tick waits this long: the steps then call SetLifeTestTimer, which sets the
    // interval for their state.
    FTimer.setInterval(LifeCheckStartInterval);
    connect(&FTimer, &QTimer::timeout, this, &TLifeCheck::Tick);
}

void TLifeCheck::SendLifeCheck() {
    if (FSettings.LifeCheckOpMode) {
        // The expected type follows the request actually sent, so RecvLifeCheck ignores the answer
        // to the other kind.
        FExpectedPacket = DTMPModuleOperatingModeRespond;
        SendDebugCommand(FSender, DTPMModuleOperatingModeRequest);
    } else {
        FExpectedPacket = DTMPLifeCheck;
        SendDebugCommand(FSender, DTPMLifeCheck);
    }
}

void TLifeCheck::SetLifeTestTimer() {
    int interval = 0;
    bool run = true;
    switch (FStatus) {
    case bsSwitching:
    // These states keep whatever interval SwitchBaudrate or RecvLifeCheck gave for the switch
    // step.
    case bsSendStatusUpdate: return;
    case bsTry:
    case bsTrying:
    case bsSearching:
    case bsFix: interval = SearchStepInterval; break;
    case bsSwitched:
    case bsLifeTesting:
    case bsLifeTested:
    case bsFixed:
        // Tenths of a second: 10 gives 1000 ms, and the accepted range 1..99 gives 100..9900 ms.
        interval = FSettings.LifeTestTenths * 100;
        run = FSettings.LifeTest;
        break;
    }
    // Only a different interval is set, so repeated calls on a running timer do not push back its
    // next tick.
    if (FTimer.interval() != interval) FTimer.setInterval(interval);
    // In the search states run stays true, so the search keeps stepping even with the life test
    // off.
    if (!run || FLink.LinkLost()) {
        FTimer.stop();
    } else if (!FTimer.isActive()) {
        FTimer.start();
    }
}

void TLifeCheck::SwitchBaudrate(bool TryOld) {
    // A TCP link has no baud rate to switch.
    if (!FSettings.SerialIF) return;
    if (FSettings.SwitchModuleBaud && TryOld) {
        FStatus = bsTry;
        // With -1, the first search step's increment starts at index 0 if trying the stored rate
        // fails.
        FSearchBaud = -1;
        return;
    }
    if (FSettings.SwitchModuleBaud) {
        // The module is told the new rate at the current one; the bsSwitching tick then moves the
        // port.
        SendDebugCommand(FSender, DTPMBaudSwitch, uint8_t(FSettings.BaudIndex));
        FStatus = bsSwitching;
    } else {
        FStatus = bsFix;
    }
    FTimer.setInterval(BaudSearchInterval);
    if (!FLink.LinkLost()) FTimer.start();
}

void TLifeCheck::SelectFixedRate() {
    FTimer.stop();
    FStatus = bsFix;
    SetLifeTestTimer();
    // SetLifeTestTimer has just restarted the timer at SearchStepInterval, unless the link is
    // lost; this shortens the first fixed step to BaudSearchInterval.
    FTimer.setInterval(BaudSearchInterval);
}

void TLifeCheck::SelectSerial() {
    SwitchBaudrate(true);
    // Coming from "TCP" the timer may stand still (no life test in the fixed state): the search
    // needs it running.
    if (FStatus == bsTry) SetLifeTestTimer();
}

void TLifeCheck::SetBaudIndex(int index) {
    // Indices outside the rate list are ignored; the signal is sent even when the index did not
    // change.
    if (index < 0 || index >= BaudRateCount) return;
    const bool changed = index != FSettings.BaudIndex;
    FSettings.BaudIndex = index;
    emit BaudIndexChanged(index);
    if (changed) SwitchBaudrate(false);
}

void TLifeCheck::SetSwitchModuleBaud(bool on) {
    if (on == FSettings.SwitchModuleBaud) return;
    FSettings.SwitchModuleBaud = on;
    if (!on) {
        FStatus = bsFix;
    } else if (FStatus != bsLifeTesting && FStatus != bsLifeTested) {
        FStatus = bsSearching;
    }
    SetLifeTestTimer();
    emit SettingsChanged();
}

void TLifeCheck::SetLifeTest(bool on) {
    const bool changed = on != FSettings.LifeTest;
    FSettings.LifeTest = on;
    if (on && changed && !FLink.LinkLost()) SendDebugCommand(FSender, DTPMLifeCheck);
    SetLifeTestTimer();
    if (changed) emit LifeTestChanged(on);
}

void TLifeCheck::SetLifeTestTenths(int tenths) {
    // Values outside 1..99 are ignored and leave the settings as they are.
    if (tenths < 1 || tenths > 99) return;
    const bool changed = tenths != FSettings.LifeTestTenths;
    FSettings.LifeTestTenths = tenths;
    if (FSettings.LifeTest && !FLink.LinkLost()) SendDebugCommand(FSender, DTPMLifeCheck);
    if (changed) SetLifeTestTimer();
    emit SettingsChanged();
}

void TLifeCheck::Tick() {
    if (FLink.LinkLost()) return;
    // This runs before any state work, so the port is ready for the SetPortRate and send below.
    FLink.BeforeLifeCheckStep();
    switch (FStatus) {
    case bsTry:
        FLink.SetPortRate(FSettings.BaudIndex);
        SendLifeCheck();
        FStatus = bsTrying;
        SetLifeTestTimer();
        FLink.ReportComStatus(psSearching);
        break;
    case bsTrying:
    case bsSearching:
        // From -1 the first step uses index 0; past the last index it wraps to 0 and reports an
        // error once per full round.
        ++FSearchBaud;
        if (FSearchBaud >= BaudRateCount) {
            FSearchBaud = 0;
            FLink.ReportComStatus(psNOK);
        }
        FLink.SetPortRate(FSearchBaud);
        SendLifeCheck();
        FStatus = bsSearching;
        SetLifeTestTimer();
        break;
    case bsSwitching:
        FLink.SetPortRate(FSettings.BaudIndex);
        SendLifeCheck();
        FStatus = bsSwitched;
        SetLifeTestTimer();
        break;
    case bsSwitched:
        // The module did not confirm the new rate: go back to the rate at which it answered.
        FLink.ReportComStatus(psNOK);
        FLink.SetPortRate(FSearchBaud);
        // FSearchBaud is -1 when the switch came straight from bsTry; the stored index is then
        // kept.
        if (FSearchBaud >= 0 && FSearchBaud != FSettings.BaudIndex) {
            FSettings.BaudIndex = FSearchBaud;
            emit BaudIndexChanged(FSearchBaud);
        }
        SendLifeCheck();
        FStatus = bsLifeTesting;
        SetLifeTestTimer();
        break;
    case bsSendStatusUpdate: break;
    // A tick in bsLifeTesting means the last request got no answer: this reports an error, asks
    // again, and falls back to searching or to fixed polling.
    case bsLifeTesting:
        FLink.ReportComStatus(psNOK);
        SendLifeCheck();
        FStatus = FSettings.SwitchModuleBaud ? bsSearching : bsFixed;
        SetLifeTestTimer();
        break;
    case bsLifeTested:
        // The last request was answered, so the next one goes out and the state waits again.
        SendLifeCheck();
        FStatus = bsLifeTesting;
        SetLifeTestTimer();
        break;
    case bsFix:
        FLink.SetPortRate(FSettings.BaudIndex);
        FStatus = bsFixed;
        SendLifeCheck();
        SetLifeTestTimer();
        FLink.ReportComStatus(psFixed);
        break;
    // Reaching a tick while fixed means no answer came since the last request; an answer turns the
    // state into bsLifeTested.
    case bsFixed:
        FLink.ReportComStatus(psNOK);
        SendLifeCheck();
        SetLifeTestTimer();
        break;
    }
}

void TLifeCheck::RecvLifeCheck(const TDebugDatagram& datagram) {
    // Answers of another type, such as the plain life check while the operating-mode request is in
    // use, do not move the state.
    if (FLink.LinkLost() || datagram.DType != FExpectedPacket) return;
    switch (FStatus) {
    case bsTrying:
    case bsSwitched:
        FLink.ReportComStatus(psOK);
        SendLifeCheck();
        FStatus = bsLifeTesting;
        // The working rate is recorded, so a failed switch later falls back to it in bsSwitched.
        FSearchBaud = FSettings.BaudIndex;
        SetLifeTestTimer();
        FLink.ModuleFound();
        FLink.EnableStartButtons();
        break;
    case bsSearching:
        // The module answers at rate SearchBaud: tell it to switch to the selected rate.
        SendDebugCommand(FSender, DTPMBaudSwitch, uint8_t(FSettings.BaudIndex));
        FStatus = bsSwitching;
        // The switch step runs on the short interval, not on the search step's.
        FTimer.setInterval(BaudSearchInterval);
        FTimer.start();
        break;
    case bsLifeTesting:
    case bsLifeTested:
        // The timer is left running, so the next tick sends the next request from bsLifeTested.
        FLink.ReportComStatus(psOK);
        FStatus = bsLifeTested;
        FLink.EnableStartButtons();
        break;
    case bsFixed:
        FLink.ReportComStatus(psOK);
        FStatus = bsLifeTested;
        SetLifeTestTimer();
        FLink.ModuleFound();
        break;
    default: break;
    }
}
