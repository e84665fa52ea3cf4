/*
 * Sends the engine's commands to the module and takes in its answers: switch commands, bus
 * telegrams, single step mode, the current limit and analog requests all go out through
 * SendCommandAndSetDelay, which can hold them for test stepping, and Transmit, which paces them
 * with the send delay timer and a one-slot waiting command. Answers reach the receivers that the
 * constructor registers with the hub; each receiver calls through a shared token that the
 * destructor clears. RecvNEAnswer drops every answer that is not from the current address and
 * hands the rest to DoAutodetectState. The log, the five status panels, the message, the result
 * tree and the debug rows are kept here and reported through signals.
 */
#include "autodetect_engine.h"

#include "analog_mailbox.h"
#include "byte_io.h"
#include "com_hub.h"
#include "datagram_records.h"
#include "datagram_types.h"
#include "debug_values.h"
#include "driver_packets.h"
#include "kvx_texts.h"
#include "strtools.h"
#include "switch_datagrams.h"
#include "text_helpers.h"

#include <cmath>

// Sets up the timers, clears the element table, fills one configuration entry for each of the 256
// element types and copies the five initial panel texts. Register comes last, so the receivers
// start only once that state exists.
TAutodetectEngine::TAutodetectEngine(TCOM& hub, const TKVXTexts* texts, TDriverPacketService* driverPackets,
                                     TAnalogMailbox* mailbox, TDebugValues* debug, QObject* parent)
    : QObject(parent), FHub(hub), FTexts(texts), FDriverPackets(driverPackets), FMailbox(mailbox), FDebug(debug) {
    FSendDelay.setSingleShot(true);
    connect(&FSendDelay, &QTimer::timeout, this, &TAutodetectEngine::OnSendDelayTimer);
    // The type time limit only marks its expiry; the next evaluated answer handles it.
    FNeTypeTimeout.setSingleShot(true);
    // The expiry only sets bNeTypeTimeout; this timer does not start any step of its own.
    connect(&FNeTypeTimeout, &QTimer::timeout, this, [this] { bNeTypeTimeout = true; });
    for (QTimer* t : {&FAnalogTimer, &FGroundFaultWait, &FAutomaticStartTimer}) t->setSingleShot(true);
    connect(&FAnalogTimer, &QTimer::timeout, this, &TAutodetectEngine::OnAnalogTimer);
    connect(&FGroundFaultWait, &QTimer::timeout, this, &TAutodetectEngine::OnGroundFaultWait);
    connect(&FAutomaticStartTimer, &QTimer::timeout, this, &TAutodetectEngine::OnAutomaticStart);
    ClearElements();
    for (int t = 0; t < 256; ++t) {
        // Without a texts object every type's chip current value is 0.
        ElementsConfiguration[size_t(t)].byKvxChipCurrentValue = FTexts ? FTexts->ElementCurrentKvxChipValue(t, 0, 0, 255) : 0;
        ElementsConfiguration[size_t(t)].bStandardDetector = IsStandardSensor(t);
    }
    // SetStatusPanel compares against these texts, so setting a panel to its initial text emits
    // nothing.
    FPanels = {TAutodetectTexts::StatusPanels()[0], TAutodetectTexts::StatusPanels()[1], TAutodetectTexts::StatusPanels()[2],
               TAutodetectTexts::StatusPanels()[3], TAutodetectTexts::StatusPanels()[4]};
    Register();
}

TAutodetectEngine::~TAutodetectEngine() {
    if (FAlive) *FAlive = nullptr; // the receivers stay registered but do nothing any more
}

// The registry cannot give a single receiver back: each one holds a token that the destructor clears.
void TAutodetectEngine::Register() {
    // The token is a shared pointer to the engine pointer. Every receiver keeps its own copy, so a
    // receiver can still read the token after the engine is gone and find it null.
    FAlive = std::make_shared<TAutodetectEngine*>(this);
    // Each lambda captures the token and a member function pointer, not this, so after the
    // destructor clears the token the engine is never touched again.
    const auto reg = [this](int dtype, void (TAutodetectEngine::*method)(const TDebugDatagram&)) {
        auto alive = FAlive;
        FHub.RegisterReceiver(dtype, [alive, method](const TDebugDatagram& dg) {
            if (*alive) ((*alive)->*method)(dg);
        });
    };
    // Five receivers: element answers, CAN driver packets, hardware test answers and the two AUX
    // values.
    reg(DTMPSingleStepRespondLL, &TAutodetectEngine::RecvNEAnswer);
    reg(DTCanMessage, &TAutodetectEngine::RecvDriverPackets);
    reg(DTMPHwTstDataRespond, &TAutodetectEngine::RecvHwTstRequest);
    reg(DTCPGetAux1Value, &TAutodetectEngine::RecvAux1Value);
    reg(DTCPGetAux2Value, &TAutodetectEngine::RecvAux2Value);
}

// Activating only sets the flag. Deactivating stops a running run and then asks for single step
// off.
void TAutodetectEngine::SetActive(bool active) {
    if (FActive == active) return;
    FActive = active;
    if (active) return;
    // A run in progress is stopped first: otherwise single step would stay on with nothing driving the bus.
    if (Running()) StopIt(true);
    SetModuleSingleStepMode(false);
}

// The pacing delay times the time scale, rounded and kept within 0 to 3600000 ms. Example: 250 ms
// at scale 2.0 gives 500; a negative delay gives 0.
int TAutodetectEngine::Scaled(int ms) const { return int(qBound(0.0, std::round(ms * FTimeScale), 3600000.0)); }

// An index outside 0..255 is ignored. Otherwise the entry goes back to its defaults, with byChild
// set to its own index and zelNotFound as its only ZEL flag.
void TAutodetectEngine::ClearElement(int index) {
    if (index < 0 || index > 255) return;
    TElement e;
    e.byChild = uint8_t(index);
    e.PossibleZELProblem = ZelSet(zelNotFound);
    DetectedElements[size_t(index)] = e;
}

void TAutodetectEngine::ClearElements() {
    for (int i = 0; i < 256; ++i) ClearElement(i);
}

// ---- Sending ----

bool TAutodetectEngine::SendCommandAndSetDelay(const TSendDelayCommand& aCommand) {
    // The debug copy is taken before the stepping check, so a held command already shows in the
    // debug line.
    aDbgSendData = aCommand;
    ActualizeDebug(QStringLiteral("SendCommandAndSetDelay START"));
    emit ProgressStep();
    // FContinueAll stays true while stepping is off and after "Continue all", so commands then go
    // straight to Transmit.
    if (FTestStepping && !FContinueAll) {
        // Test stepping: the command waits until the user picks "Next Step" or "Continue all".
        FHeld.push_back(aCommand);
        // Fires only on the change from no held command to one.
        if (FHeld.size() == 1) emit SteppingWaitChanged(true);
        return true;
    }
    return Transmit(aCommand);
}

bool TAutodetectEngine::Transmit(const TSendDelayCommand& cmd) {
    // While the delay runs, the command takes the single slot, and OnSendDelayTimer sends it when
    // the delay ends.
    if (FSendDelay.isActive()) {
        SendCommand = cmd; // one slot: a command already waiting is replaced
        return true;
    }
    const bool sent = FHub.SendDebugDatagram(cmd.Packet);
    // An execute command starts no timer: its delay is only recorded, at least 10 ms (0 gives 10,
    // 50 gives 50), and the next command can go out at once. Any other command with a positive
    // delay starts the send delay timer.
    if (cmd.bExecute) iExecuteDelay = qMax(cmd.iDelay, 10);
    else if (cmd.iDelay > 0) FSendDelay.start(Scaled(cmd.iDelay));
    return sent;
}

// When the delay ends, the waiting command goes out first, then the switch sequence takes its next
// step; with the switches ready and the run at asStart, the search begins at address 0.
void TAutodetectEngine::OnSendDelayTimer() {
    FSendDelay.stop();
    // A DType of 0 marks the slot as empty.
    if (SendCommand.Packet.DType != 0) {
        const TSendDelayCommand waiting = SendCommand;
        // The slot is emptied before the resend, because the resend can start a new delay and let
        // a later command fill the slot again.
        SendCommand = TSendDelayCommand();
        // Resent through SendCommandAndSetDelay, so test stepping and the command's own delay
        // still apply.
        SendCommandAndSetDelay(waiting);
    }
    if (ModuleSwitchState != lsReady) {
        ModuleSwitchControl(ModuleSwitchState);
    } else if (AutodetectState == asStart) {
        iActAddress = 0;
        InitNextElement(bTopologyDetect, 0);
    }
}

// Turning stepping off also releases every held command.
void TAutodetectEngine::SetTestStepping(bool on) {
    FTestStepping = on;
    FContinueAll = !on;
    if (!on) ContinueAll();
}

// Releases only the oldest held command, which still goes through Transmit and so through the send
// delay slot.
void TAutodetectEngine::NextStep() {
    if (FHeld.empty()) return;
    const TSendDelayCommand cmd = FHeld.front();
    FHeld.pop_front();
    if (FHeld.empty()) emit SteppingWaitChanged(false);
    Transmit(cmd);
}

// Sends all held commands in order. Later commands are not held either, until
// SetTestStepping(true) is called again.
void TAutodetectEngine::ContinueAll() {
    FContinueAll = true;
    const bool waited = !FHeld.empty();
    while (!FHeld.empty()) {
        const TSendDelayCommand cmd = FHeld.front();
        FHeld.pop_front();
        Transmit(cmd);
    }
    // Fires only if at least one command was waiting.
    if (waited) emit SteppingWaitChanged(false);
}

// Line switches of a stub: all on or all off.
void TAutodetectEngine::SendStubFetCommand(TStubs aStub, bool aFet) {
    ActualizeDebug(QStringLiteral("SendStubFetCommand START"));
    if (!aFet) {
        SendStubFetCommand(aStub, false, false, false, false, cFetOffDelay);
        return;
    }
    // Stub 1 counts only when it is selected, no AUX ZEL error is suspected and its stub element
    // has a short recorded.
    const bool stub1Short = (aStub == Stub1 || aStub == AllStubs) && !bPossibleZelAUXErr &&
                            DetectedElements[cStub1ElementNr].Short != stNoShort;
    // Stub 2 also needs no begin-of-bus ZEL error, and the current element must not be marked
    // zelTreated.
    const bool stub2Short = (aStub == Stub2 || aStub == AllStubs) && !bZelBeginnOfBusErr &&
                            !(DetectedElements[size_t(qBound(0, iActAddress, 255))].PossibleZELProblem & ZelSet(zelTreated)) &&
                            DetectedElements[cStub2ElementNr].Short != stNoShort;
    if (stub1Short || stub2Short) {
        // A short at the stub start: the switches stay open and the sequence goes on at once.
        ModuleSwitchControl(ModuleSwitchState);
        return;
    }
    SendStubFetCommand(aStub, true, true, true, true, cFetOnDelay);
}

// Applies the same four switch states to every selected stub. Example: Stub2 with all four true
// sends the 1x switches off and the 2x switches on.
void TAutodetectEngine::SendStubFetCommand(TStubs aStub, bool aSwitchPreB, bool aSwitchMainB, bool aSwitchPreA, bool aSwitchMainA,
                                           int aDelay) {
    const bool one = aStub == Stub1 || aStub == AllStubs, two = aStub == Stub2 || aStub == AllStubs;
    SendStubFetCommand(aStub, one && aSwitchPreB, one && aSwitchMainB, one && aSwitchPreA, one && aSwitchMainA, two && aSwitchPreB,
                       two && aSwitchMainB, two && aSwitchPreA, two && aSwitchMainA, aDelay);
}

bool TAutodetectEngine::SendStubFetCommand(TStubs aStub, bool aSwitchPre1B, bool aSwitchMain1B, bool aSwitchPre1A,
                                           bool aSwitchMain1A, bool aSwitchPre2B, bool aSwitchMain2B, bool aSwitchPre2A,
                                           bool aSwitchMain2A, int aDelay) {
    // One bit per switch, sent together with KvxStubMask(aStub).
    uint8_t states = 0;
    if (aSwitchPre1B) states |= KvxSwitchPre1B;
    if (aSwitchMain1B) states |= KvxSwitchMain1B;
    if (aSwitchPre1A) states |= KvxSwitchPre1A;
    if (aSwitchMain1A) states |= KvxSwitchMain1A;
    if (aSwitchPre2B) states |= KvxSwitchPre2B;
    if (aSwitchMain2B) states |= KvxSwitchMain2B;
    if (aSwitchPre2A) states |= KvxSwitchPre2A;
    if (aSwitchMain2A) states |= KvxSwitchMain2A;
    // A command waiting in the slot goes out 100 ms after the one before it.
    if (SendCommand.Packet.DType != 0) SendCommand.iDelay = 100;
    TSendDelayCommand c;
    c.iDelay = aDelay;
    c.Packet = KvxSwitchDatagram(KvxStubMask(aStub), states);
    return SendCommandAndSetDelay(c);
}

// An unset Aux12VChecked counts as 28 V.
void TAutodetectEngine::SendAuxFetCommand(TStubs aStub, bool aSwitch, int aDelay) {
    const uint8_t mask = ErtStubMask(aStub);
    const bool aux12 = Aux12VChecked && Aux12VChecked();
    TSendDelayCommand c;
    if (aSwitch && !aux12) {
        // 28 V: the AUX switches of the stub supply it.
        c.iDelay = aDelay;
        c.Packet = ErtSwitchDatagram(mask, mask);
        SendCommandAndSetDelay(c);
        return;
    }
    // Off, or 12 V: the AUX switches off at once, then the controller's relay carries the delay.
    c.Packet = ErtSwitchDatagram(mask, 0);
    SendCommandAndSetDelay(c);
    TSendDelayCommand r;
    r.iDelay = aDelay;
    r.Packet = AuxRelayDatagram(aStub == Stub1 ? 1 : aStub == Stub2 ? 2 : 0, aSwitch && aux12);
    SendCommandAndSetDelay(r);
}

bool TAutodetectEngine::SendAuxFetCommand(TStubs aStub, bool aSwitch1B, bool aSwitch1A, bool aSwitch2B, bool aSwitch2A, int aDelay) {
    uint8_t states = 0;
    if (aSwitch1B) states |= ErtSwitch1B;
    if (aSwitch1A) states |= ErtSwitch1A;
    if (aSwitch2B) states |= ErtSwitch2B;
    if (aSwitch2A) states |= ErtSwitch2A;
    const uint8_t mask = ErtStubMask(aStub);
    TSendDelayCommand c;
    c.iDelay = aDelay;
    // Bits of an unselected stub are cleared by the mask, so those switches go off.
    c.Packet = ErtSwitchDatagram(mask, uint8_t(states & mask));
    return SendCommandAndSetDelay(c);
}

// Single step off is refused, though reported as sent, while the run is not stopped. When it is
// allowed, the driver packet service is reset before the mode datagram. Single step on is always
// sent.
bool TAutodetectEngine::SetModuleSingleStepMode(bool aSingleStep) {
    if (!aSingleStep && AutodetectState != asStopped) return true; // the run keeps single step on
    if (!aSingleStep) {
        AutodetectState = asStopped;
        if (FDriverPackets) FDriverPackets->SendReset(0);
    }
    TSendDelayCommand c;
    c.Packet = SingleStepModeDatagram(aSingleStep);
    return SendCommandAndSetDelay(c);
}

namespace {
// A bus telegram: the count of bus bytes, the address, then the command and data bytes.
TDebugDatagram Telegram(int address, std::initializer_list<uint8_t> rest) {
    // The first byte counts the address and the data bytes. Example: address 5 with {0x10, 0x20}
    // gives 3, 5, 0x10, 0x20. Only the low 8 bits of the address are kept.
    QByteArray d;
    d.append(char(1 + rest.size()));
    d.append(char(uint8_t(address)));
    for (uint8_t b : rest) d.append(char(b));
    return MakeDatagram(DTPMSingleStepCommandLL, d);
}
} // namespace

void TAutodetectEngine::SendKvxCommand(int aAddress, bool aExecute, int aDelay) {
    SendCommandAndSetDelay({aExecute, aDelay, Telegram(aAddress, {})});
}

void TAutodetectEngine::SendKvxCommand(int aAddress, uint8_t aData0, bool aExecute, int aDelay) {
    SendCommandAndSetDelay({aExecute, aDelay, Telegram(aAddress, {aData0})});
}

void TAutodetectEngine::SendKvxCommand(int aAddress, uint8_t aData0, uint8_t aData1, bool aExecute, int aDelay) {
    SendCommandAndSetDelay({aExecute, aDelay, Telegram(aAddress, {aData0, aData1})});
}

// Three data bytes follow the rule of the other forms: count 4, all four bus bytes inside the datagram.
void TAutodetectEngine::SendKvxCommand(int aAddress, uint8_t aData0, uint8_t aData1, uint8_t aData2, bool aExecute, int aDelay) {
    SendCommandAndSetDelay({aExecute, aDelay, Telegram(aAddress, {aData0, aData1, aData2})});
}

// A five-byte request: the art byte, then the float current limit written over the four zeros at
// offset 1. It goes straight to the hub, with no pacing and no test stepping.
void TAutodetectEngine::SetMaxCurrent(uint8_t art) {
    TDebugDatagram d = MakeDatagram(DTPMHwTstRequest, {art, 0, 0, 0, 0});
    TByteWriter(d.Data, 5).F32(1, cAutodetectCurrentLimit);
    FHub.SendDebugDatagram(d);
}

void TAutodetectEngine::GetAnalogValue(int Channel, std::function<void(float)> then) { AnalogAttempt(Channel, 1, std::move(then)); }

// Without a mailbox nothing is asked, the continuation is never called and the run goes on. The
// time limit is 2000 ms times the factor, so a factor of 0.5 gives 1000 ms.
void TAutodetectEngine::AnalogAttempt(int channel, int attempt, std::function<void(float)> then) {
    if (!FMailbox) return;
    const int limit = int(std::round(cAnalogTimeLimitMs * FTimeLimitFactor));
    // The guard drops a late answer if the engine has been deleted in the meantime.
    QPointer<TAutodetectEngine> self(this);
    FMailbox->Request(channel, limit, [self, channel, attempt, then](bool ok, float value) {
        if (!self) return;
        if (ok) {
            if (then) then(value);
            return;
        }
        // A failed first attempt is repeated once. After a second failure the continuation is
        // never called; the run is stopped instead.
        if (attempt < 2) {
            self->AnalogAttempt(channel, attempt + 1, then);
            return;
        }
        self->AddLog(self->iActAddress, QStringLiteral("no answer to analog channel %1").arg(channel));
        self->ShowMessage(MsgModuleFault);
        self->StopIt();
    });
}

// Sent directly, with no pacing and no test stepping.
void TAutodetectEngine::GetAuxDCFromInterface(int iAux) { FHub.SendDebugDatagram(MakeDatagram(DTPCGetADCValues, {uint8_t(iAux)})); }

// ---- Receivers ----

void TAutodetectEngine::RecvNEAnswer(const TDebugDatagram& dg) {
    // Inactive engines ignore answers. A set bDelKVXShortCircuit swallows exactly one answer.
    if (!FActive) return;
    if (bDelKVXShortCircuit) {
        bDelKVXShortCircuit = false;
        return;
    }
    // Layout: Data[0] = n bus bytes, Data[1..n] = address, command and so on, Data[n+1] = status,
    // Data[n+2] = count of answer bytes, Data[n+3] = first answer byte. Example: n = 2 with one
    // answer byte needs size 6.
    const int size = dg.Size;
    const int n = size >= 1 ? dg.Data[0] : -1;
    if (n < 0 || size < n + 2) {
        // Without its status byte the answer says nothing.
        AddLog(iActAddress, QStringLiteral("element answer of %1 bytes dropped").arg(size));
        return;
    }
    // A telegram too short for the address or command reads it as 0.
    const int address = n >= 1 ? dg.Data[1] : 0;
    const int command = n >= 2 ? dg.Data[2] : 0;
    const int status = dg.Data[n + 1];
    const int count = size >= n + 3 ? dg.Data[n + 2] : 0;
    int answer = count > 0 && size >= n + 4 ? dg.Data[n + 3] : 0; // only what arrived
    // During initialisation each accepted answer first updates the panels with the com address and
    // the address text for the current mode.
    if (AutodetectState == asInit) {
        SetStatusPanel(spComAddress, TAutodetectTexts::StatusBar()[csbComAddress] + QString::number(iActAddress));
        switch (AutodetectMode) {
        case amClassic: SetStatusPanel(spActAddress, TAutodetectTexts::StatusBar()[csbClassic] + GetLoopAddressStr(iActAddress)); break;
        case amRotarySwitch:
            SetStatusPanel(spActAddress, TAutodetectTexts::StatusBar()[csbRotary] + QString::number(GetDeviceAddressSetting(iActAddress)));
            break;
        case amBinarySwitch:
            SetStatusPanel(spActAddress, TAutodetectTexts::StatusBar()[csbBinary] + QString::number(GetDeviceAddressSetting(iActAddress)));
            break;
        case amNeoClassic: SetStatusPanel(spActAddress, TAutodetectTexts::StatusBar()[csbKVXi] + GetLoopAddressStr(iActAddress)); break;
        default: break;
        }
    }
    const TElement& e = DetectedElements[size_t(qBound(0, iActAddress, 255))];
    // For a classic element only the low 7 bits of the address are compared, so 0x85 matches
    // address 5; during initialisation the answer byte is masked to 7 bits too. Other modes need
    // an exact match. Answers from any other address are dropped without a log line.
    if (e.AddressType == amClassic) {
        if ((address & 0x7F) != iActAddress) return;
        if (AutodetectState == asInit) answer &= 0x7F;
    } else if (address != iActAddress) {
        return;
    }
    ActualizeDebug(QStringLiteral("RecvNEAnswer START"));
    DoAutodetectState(address, command, status, answer);
    // These copies are set after DoAutodetectState, so debug lines written during this answer
    // still show the previous one.
    byDbgReceiveType = DTMPSingleStepRespondLL;
    byDbgReceiveData = uint16_t(answer);
}

void TAutodetectEngine::RecvDriverPackets(const TDebugDatagram& dg) {
    if (FActive && OnDriverPacket) OnDriverPacket(dg);
}


// Answers shorter than a float are ignored. The first four bytes are read as a float, stored for
// Aux1Value and emitted.
void TAutodetectEngine::RecvAux1Value(const TDebugDatagram& dg) {
    if (dg.Size < 4) return;
    FAux[0] = TByteReader(dg.Data, dg.Size).F32(0);
    emit Aux1ValueReceived(FAux[0]);
}

void TAutodetectEngine::RecvAux2Value(const TDebugDatagram& dg) {
    if (dg.Size < 4) return;
    FAux[1] = TByteReader(dg.Data, dg.Size).F32(0);
    emit Aux2ValueReceived(FAux[1]);
}

// ---- Hooks ----



// ---- Log and status ----

void TAutodetectEngine::AddLog(int aAddress, const QString& aLogString, const QString& aParam1, const QString& aParam2) {
    // Only the first %1 and the first %2 are replaced. Example: "x %1 %1" with "A" gives "x A %1".
    QString text = aLogString;
    int i = text.indexOf(QLatin1String("%1"));
    if (i >= 0) text.replace(i, 2, aParam1);
    i = text.indexOf(QLatin1String("%2"));
    if (i >= 0) text.replace(i, 2, aParam2);
    QString line;
    // The line shows aAddress, but the loop address comes from iActAddress. One "too many errors"
    // line is added when the log reaches cMaxLogLines; after that, further lines are dropped.
    if (FLog.size() < cMaxLogLines)
        line = dezstr(aAddress, 3) + QStringLiteral("  (") + GetLoopAddressStr(iActAddress) + QStringLiteral("):  ") + text;
    else if (FLog.size() == cMaxLogLines)
        line = TAutodetectTexts::LogMessages()[clmTooMuchErrors];
    else
        return;
    FLog << line;
    emit LogAdded(line);
}

void TAutodetectEngine::SetStatusPanel(int i, const QString& text) {
    // An index outside 0..4, or unchanged text, emits nothing.
    if (i < 0 || i >= 5 || FPanels[size_t(i)] == text) return;
    FPanels[size_t(i)] = text;
    emit StatusPanelChanged(i, text);
}

void TAutodetectEngine::ShowMessage(TAutodetectMessage m) {
    FMessage = m;
    emit MessageChanged(m);
}

void TAutodetectEngine::HideMessages() {
    FMessage = -1;
    emit MessageChanged(-1);
}

// ---- Helpers ----

QString TAutodetectEngine::GetLoopAddressStr(int aAddress) const {
    // Walks entries 1..aAddress. An entry in a branch counts up the sub number; any other entry
    // counts up the loop number and resets the sub number. Example: 1 and 2 on the loop, 3 and 4
    // in a branch: address 4 gives "2.2". An address of 0 or below reads entry 1 only.
    if (aAddress > 255) return {};
    int loop = 0, sub = 0;
    for (int i = 1; i <= qMax(1, aAddress); ++i) {
        if (DetectedElements[size_t(i)].bInBranch) {
            ++sub;
        } else {
            ++loop;
            sub = 0;
        }
    }
    // The loop number goes through GetDeviceAddressSetting, so a manual address replaces it.
    QString s = QString::number(GetDeviceAddressSetting(loop));
    if (sub > 0) s += u'.' + QString::number(sub);
    return s;
}

// A nonzero manual address wins; an address outside 0..255 is returned unchanged.
int TAutodetectEngine::GetDeviceAddressSetting(int aAddress) const {
    if (aAddress >= 0 && aAddress <= 255 && DetectedElements[size_t(aAddress)].ManualAddress != 0)
        return DetectedElements[size_t(aAddress)].ManualAddress;
    return aAddress;
}

QString TAutodetectEngine::AutoDetectModeStr(TAutodetectMode mode) {
    switch (mode) {
    case amClassic: return QStringLiteral("classic");
    case amRotarySwitch:
    case amBinarySwitch: return QStringLiteral("T-Tap");
    case amNeoClassic: return QStringLiteral("KVXi");
    default: return QStringLiteral("??");
    }
}

// True only in re-initialisation mode and while the current entry's byNeType is not 255.
bool TAutodetectEngine::ReInit() const {
    return WorkingMode == wmReInitialization && DetectedElements[size_t(qBound(0, iActAddress, 255))].byNeType != 255;
}

// ---- Result tree ----

int TAutodetectEngine::AddNode(int parent, const QString& text, int address) {
    // A parent outside the list makes the node a root. The id is the list index, and it stays
    // valid because nodes are removed only all together by ClearTree.
    TAutodetectNode n;
    n.Parent = parent >= 0 && parent < FNodes.size() ? parent : -1;
    n.Text = text;
    n.Address = address;
    FNodes << n;
    const int id = int(FNodes.size()) - 1;
    if (n.Parent >= 0) FNodes[n.Parent].Children << id;
    emit NodeAdded(id);
    return id;
}

void TAutodetectEngine::SetNodeText(int node, const QString& text) {
    if (node < 0 || node >= FNodes.size() || FNodes[node].Text == text) return;
    FNodes[node].Text = text;
    emit NodeTextChanged(node);
}

void TAutodetectEngine::SelectNode(int node) {
    if (node < 0 || node >= FNodes.size()) return;
    FSelectedNode = node;
    emit NodeSelected(node);
}

// Every element's Node link is reset too, so no element points at a removed node.
void TAutodetectEngine::ClearTree() {
    FNodes.clear();
    emit TreeCleared();
    FSelectedNode = -1;
    ActNode = -1;
    for (TElement& e : DetectedElements) e.Node = -1;
}

// ---- Debug reporting ----

QStringList TAutodetectEngine::DebugValueNames() {
    // Row i+1 of the debug window gets name i here and the value of mode i from SetDebugValue.
    return {QStringLiteral("ModuleSwitchState"), QStringLiteral("AutodetectMode"), QStringLiteral("AutodetectState"),
            QStringLiteral("WorkingMode"),       QStringLiteral("ActAdress"),      QStringLiteral("AutodetectionErrors"),
            QStringLiteral("Element"),           QStringLiteral("Element Short"),  QStringLiteral("DType"),
            QStringLiteral("SendData"),          QStringLiteral("ReceivedData")};
}

void TAutodetectEngine::SetDebugValue(int iValueMode) {
    if (!FDebug) return;
    const TElement& e = DetectedElements[size_t(qBound(0, iActAddress, 255))];
    QString v;
    switch (iValueMode) {
    case ModuleSwitchStateDbg: v = ModuleSwitchStateName(ModuleSwitchState); break;
    case AutodetectModeDbg: v = AutodetectModeName(AutodetectMode); break;
    case AutodetectStateDbg: v = AutodetectStateName(AutodetectState); break;
    case WorkingModeDbg: v = WorkingModeName(WorkingMode); break;
    case ActAddressDbg: v = QString::number(iActAddress); break;
    case AutodetectionErrorsDbg: v = AutodetectionErrorsText(AutodetectionErrors); break;
    case ElementDBG: v = QString::number(e.byNeType); break;
    case ShortDbg: v = ShortTypeName(e.Short); break;
    case DTypeDbg: v = QString::number(aDbgSendData.Packet.DType); break;
    // At most the first 8 bytes of the last sent datagram, in hex.
    case SendDataDbg: v = hex_buf(aDbgSendData.Packet.Data, qMin<int>(aDbgSendData.Packet.Size, 8), 1).trimmed(); break;
    case ReceiveDataDbg: v = QStringLiteral("%1 %2").arg(byDbgReceiveType).arg(byDbgReceiveData); break;
    default: return;
    }
    // The debug window's rows start at 1.
    FDebug->SetValue(iValueMode + 1, v);
}

void TAutodetectEngine::ActualizeDebug(const QString& sFunction) {
    // Needs a debug object that is enabled, and a DebugVisible hook that is set and returns true.
    if (!FDebug || !FDebug->Enabled || !(DebugVisible && DebugVisible())) return;
    for (int i = 0; i < cDebugValueCount; ++i) SetDebugValue(i);
    FDebug->WriteOutputLine(sFunction, cDebugValueCount);
}

void TAutodetectEngine::SetDebugRowNames() {
    if (!FDebug) return;
    const QStringList names = DebugValueNames();
    for (int i = 0; i < names.size(); ++i) FDebug->SetLabel(i + 1, names[i]);
}

void TAutodetectEngine::InitDebug() {
    if (!FDebug) return;
    SetDebugRowNames();
    FDebug->StartDebug();
    // The header lists the time, the function, then the values in DebugValueNames order.
    FDebug->SetHeaderLine(1, QStringLiteral("Time;Function;ModuleSwitchState;AutodetectMode;AutodetectState;") +
                                 QStringLiteral("WorkingMode;ActAdress;AutodetectionErrors;Element;") +
                                 QStringLiteral("Element Short;DType;SendData;ReceivedData"));
}
