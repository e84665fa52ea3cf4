// The module's side of a run: the switch sequence around the element search (stub start checks,
// stubs on and off, the loop test), the measurements that continue it, the short test and ground
// fault answers, and the run control (start, end of the search, automatic re-initialisation, stop).
// What the measured values mean beyond the search's own decisions is evaluated elsewhere; here they
// are stored in the entries.

#include "autodetect_engine.h"

#include "byte_io.h"
#include "com_hub.h"
#include "datagram_records.h"
#include "datagram_types.h"
#include "kvx_texts.h"

#include <cmath>

namespace {
// Start resets FAnalogInterval to this value. StartAnalogTimer stores every interval it is given,
// so after a wait of cAnalogTimerWait that longer interval is what StartMeasurement and the
// creeping-short timers use until the next Start.
constexpr int cAnalogTimerShort = 5;
constexpr int cAnalogTimerWait = 200;
// RecvHwTstRequest matches an answer's TestType against these numbers to pick its handling.
constexpr uint8_t cTestKvxShort = 3;
constexpr uint8_t cTestErtShort = 7;
constexpr uint8_t cTestPullUps = 13;
constexpr uint8_t cTestGroundFault = 18;
} // namespace

// Packs the test number and one data byte into a DTPMHwTstRequest debug datagram. The answer comes
// back through RecvHwTstRequest. Some callers pass only the test number, so the data byte has a
// default in the declaration.
void TAutodetectEngine::SendHwTest(uint8_t aTest, uint8_t aData) {
    FHub.SendDebugDatagram(MakeDatagram(DTPMHwTstRequest, {aTest, aData}));
}

void TAutodetectEngine::AuxOnAllowed(TModuleSwitchState aNext) {
    // The state is stored before the FET command goes out, so the sequence continues at aNext once
    // the command has been handled.
    ModuleSwitchState = aNext;
    const bool a1 = AUX1PowerAllowed(), a2 = AUX2PowerAllowed();
    // The FET command covers only the AUX lines whose check allows power: both lines, only stub 1
    // or only stub 2.
    if (a1 && a2) SendAuxFetCommand(AllStubs, true, cAuxOnDelay);
    else if (a1) SendAuxFetCommand(Stub1, true, cAuxOnDelay);
    else if (a2) SendAuxFetCommand(Stub2, true, cAuxOnDelay);
    else {
        // Neither line may be powered, so no command is sent and the sequence moves on at once.
        // The AUX DC query below is skipped as well.
        ModuleSwitchControl(aNext);
        return;
    }
    // An unset Aux12VChecked counts as passed. The DC values are asked for with the arguments 5
    // and then 4.
    if (!Aux12VChecked || Aux12VChecked()) {
        GetAuxDCFromInterface(5);
        GetAuxDCFromInterface(4);
    }
}

// With ground channels, AUX1 may be powered only when both stub start entries show absolute AUX1
// stub and ground voltages under cMaxAUXAtStubEndVoltageOK. Without them, every entry's signed
// siERTStub1 must stay at or below cMinAUXAfterElementVoltageShort, so a large negative reading
// does not block power.
bool TAutodetectEngine::AUX1PowerAllowed() const {
    const TElement& s1 = DetectedElements[cStub1ElementNr];
    const TElement& s2 = DetectedElements[cStub2ElementNr];
    // An unset HasGroundChannels callback counts as a module with ground channels.
    if (!HasGroundChannels || HasGroundChannels())
        return std::fabs(s1.siERTStub1) < cMaxAUXAtStubEndVoltageOK && std::fabs(s1.siERTGround1) < cMaxAUXAtStubEndVoltageOK &&
               std::fabs(s2.siERTStub1) < cMaxAUXAtStubEndVoltageOK && std::fabs(s2.siERTGround1) < cMaxAUXAtStubEndVoltageOK;
    for (const TElement& e : DetectedElements)
        if (e.siERTStub1 > cMinAUXAfterElementVoltageShort) return false;
    return true;
}

// This mirrors AUX1PowerAllowed, using the second-line fields siERTStub2 and siERTGround2.
bool TAutodetectEngine::AUX2PowerAllowed() const {
    const TElement& s1 = DetectedElements[cStub1ElementNr];
    const TElement& s2 = DetectedElements[cStub2ElementNr];
    if (!HasGroundChannels || HasGroundChannels())
        return std::fabs(s1.siERTStub2) < cMaxAUXAtStubEndVoltageOK && std::fabs(s1.siERTGround2) < cMaxAUXAtStubEndVoltageOK &&
               std::fabs(s2.siERTStub2) < cMaxAUXAtStubEndVoltageOK && std::fabs(s2.siERTGround2) < cMaxAUXAtStubEndVoltageOK;
    for (const TElement& e : DetectedElements)
        if (e.siERTStub2 > cMinAUXAfterElementVoltageShort) return false;
    return true;
}

// ---- Switch sequence ----

void TAutodetectEngine::ModuleSwitchControl(TModuleSwitchState aSwitchState) {
    // Most cases set ModuleSwitchState to the following step before they send a command or start a
    // timer, so whatever handles the answer can resume from it. OnAnalogTimer does exactly that
    // for the creeping-short states by re-entering with ModuleSwitchState. The state is stored
    // even when the run is stopped.
    ModuleSwitchState = aSwitchState;
    if (bStopped) return;
    // When the hook is set, it replaces the whole built-in sequence.
    if (OnModuleSwitchControl) {
        OnModuleSwitchControl(aSwitchState);
        return;
    }
    const bool reinit = WorkingMode == wmReInitialization;
    switch (aSwitchState) {
    case lsStart:
        // Only a fresh run clears the KVX short mark and sends the KVX command for the current
        // address. A re-initialisation keeps both.
        if (!reinit) {
            bDelKVXShortCircuit = true;
            SendKvxCommand(iActAddress, false, cNoDelay);
        }
        SetMaxCurrent(6);
        // The ground fault query is skipped when the 12 V AUX check fails, on a re-initialisation,
        // or with early AUX on. In those cases all AUX FETs are switched off with the off delay
        // and the sequence goes on at lsStubsOff.
        if ((Aux12VChecked && !Aux12VChecked()) || ReInit() || Options.EarlyAuxOn) {
            ModuleSwitchState = lsStubsOff;
            SendAuxFetCommand(AllStubs, false, cAuxOffDelay);
        } else {
            SendAuxFetCommand(AllStubs, false, cNoDelay);
            bPreAUX12Check = true;
            SendAuxFetCommand(AllStubs, false, true, false, true, cNoDelay);
            // The query is sent three times. GroundFaultAnswer counts the answers and, because
            // bPreAUX12Check is set, continues at lsStubsOff after the third answer.
            // FGroundFaultStart times the gap between queries.
            iGroundFaultRecCounter = 0;
            bGroudFaultEndTest = false;
            ModuleSwitchState = lsGroundFaultCheck;
            FGroundFaultStart.start();
            SendHwTest(cTestGroundFault);
        }
        break;
    case lsStubsOff:
        // Outside a finished re-initialisation, the stub FETs are switched off and then the AUX
        // relay command follows without delay. After wmReInitializationDone this switching is
        // skipped and the AUX step runs at once.
        if (WorkingMode != wmReInitializationDone) {
            ModuleSwitchState = Options.EarlyAuxOn ? lsEarlyAuxOn : lsAuxOn;
            TSendDelayCommand relay;
            relay.iDelay = cNoDelay;
            relay.Packet = MakeDatagram(DTPCRelaisAuxVoltage, {0});
            SendStubFetCommand(AllStubs, false);
            SendCommandAndSetDelay(relay);
        } else {
            ModuleSwitchControl(Options.EarlyAuxOn ? lsEarlyAuxOn : lsAuxOn);
        }
        break;
    case lsAuxOn:
        emit ProgressPosition(1);
        // The pull-up test and the AUX checks run on every fresh run. On a re-initialisation they
        // run only while a target address up to iMaxAutodetectElements is still pending.
        // OnAutomaticStart sets the target to iMaxAutodetectElements + 1, so an automatic
        // re-initialisation goes straight to AuxOnAllowed.
        if (!reinit || (iReInitToAddress <= iMaxAutodetectElements && !bReInitToAddressDone)) {
            SendHwTest(cTestPullUps, 0);
            ModuleSwitchState = lsAUXCheck1;
            SendAuxFetCommand(AllStubs, false, cAuxOffDelay);
        } else {
            AuxOnAllowed(lsStubSwitch1On);
        }
        break;
    case lsEarlyAuxOn:
        // Early AUX on powers the allowed lines without the pull-up test and without the per-stub
        // AUX checks.
        AuxOnAllowed(lsStubSwitch1On);
        break;
    case lsAUXCheck1:
        ModuleSwitchState = lsAUXCheck1Step2;
        // The stub-1 AUX check switches the stub-1 FET on, waits cAnalogTimerWait, then measures
        // the stub-1 start entry and switches the FET off again.
        SendStubFetCommand(Stub1, true);
        break;
    case lsAUXCheck1Step2:
        // The mode test keeps a second entry into this state from restarting a wait that is
        // already running. OnAnalogTimer resets the mode to avNone when the wait ends.
        if (AnalogValuesTimerMode != avAUXCheck1Wait) StartAnalogTimer(avAUXCheck1Wait, cAnalogTimerWait);
        break;
    case lsAUXCheck2:
        iActAddress = cStub1ElementNr;
        ModuleSwitchState = lsAUXCheck3;
        // Measure4WireShort skips the reading when an AUX short error is already set or the entry
        // already has a short. It does not call this continuation when it stops the stub early.
        Measure4WireShort([this] {
            // Without a KVX a-b short the check moves on. With one, a KVX command to address 0 is
            // sent while ModuleSwitchState already holds lsAUXCheck3.
            if (DetectedElements[cStub1ElementNr].Short != stKVXab) ModuleSwitchControl(lsAUXCheck3);
            else SendKvxCommand(0, false, cFetOnDelay);
        });
        break;
    case lsAUXCheck3:
        ModuleSwitchState = lsAUXCheck4;
        SendStubFetCommand(Stub1, false);
        break;
    case lsAUXCheck4:
        ModuleSwitchState = lsAUXCheck4Step2;
        SendStubFetCommand(Stub2, true);
        break;
    case lsAUXCheck4Step2:
        if (AnalogValuesTimerMode != avAUXCheck2Wait) StartAnalogTimer(avAUXCheck2Wait, cAnalogTimerWait);
        break;
    case lsAUXCheck5:
        // This is the stub-2 copy of the check. Here the KVX command on an a-b short goes to
        // cStub2ElementNr.
        iActAddress = cStub2ElementNr;
        ModuleSwitchState = lsAUXCheck6;
        Measure4WireShort([this] {
            if (DetectedElements[cStub2ElementNr].Short != stKVXab) ModuleSwitchControl(lsAUXCheck6);
            else SendKvxCommand(cStub2ElementNr, false, cFetOnDelay);
        });
        break;
    case lsAUXCheck6:
        ModuleSwitchState = lsStubSwitch1On;
        SendStubFetCommand(Stub2, false);
        break;
    case lsStubSwitch1On:
        // On a re-initialisation, the ERT short test is asked for first. Fresh runs evaluate the
        // stub-1 start entry at once.
        if (ReInit()) {
            ModuleSwitchState = lsStubSwitch1OnStep2;
            SendHwTest(cTestErtShort); // the answer performs the next step
        } else {
            ModuleSwitchControl(lsStubSwitch1OnStep2);
        }
        break;
    case lsStubSwitch1OnStep2: {
        const TElement& s1 = DetectedElements[cStub1ElementNr];
        if (s1.Short != stNoShort) {
            // The short is recorded, and stub 2 is tried next, unless it was already treated. On a
            // fresh run it is also not recorded when Measure4WireShort marked it as a possible ZEL
            // AUX error. In both of those cases stub 1 is switched on anyway and the search
            // starts.
            if ((!bPossibleZelAUXErr && !bPossibleZelAUXErrTreated) || (reinit && !bPossibleZelAUXErrTreated)) {
                iActAddress = cStub1ElementNr;
                AddShortCircuit(cStub1ElementNr);
                TryNextConnector(lsStubSwitch2On);
            } else {
                ModuleSwitchState = lsReady;
                SendStubFetCommand(Stub1, true);
            }
        } else if (reinit && !bCreepingShortStub1BeforeDone) {
            ModuleSwitchState = lsStub1CurrentCheckBefore;
            StartAnalogTimer(avCreepingShortStub1Before, FAnalogInterval);
        } else {
            ModuleSwitchState = lsReady;
            SendStubFetCommand(Stub1, true);
        }
        break;
    }
    case lsStub1CurrentCheckBefore:
        // A re-entry without the flag set does nothing.
        if (bCreepingShortStub1BeforeDone) {
            ModuleSwitchState = lsStub1CurrentCheckBeforeDone;
            SendStubFetCommand(Stub1, true);
        }
        break;
    case lsStub1CurrentCheckBeforeDone:
        ModuleSwitchState = lsStub1CurrentCheckAfter;
        StartAnalogTimer(avCreepingShortStub1After, FAnalogInterval);
        break;
    case lsStub1CurrentCheckAfter:
        if (bCreepingShortStub1AfterDone) {
            ModuleSwitchState = lsReady;
            SendStubFetCommand(Stub1, true);
        }
        break;
    case lsLoopSwitch1:
        // The double-address entry is added at most once. bDoubleAdrHandled blocks a repeat here
        // and in StartNePoll.
        if (reinit && bDoubleAdr && !bDoubleAdrHandled && bDoubleAdrStub == ActStub) {
            AddNewElement(-5);
            bDoubleAdrHandled = true;
        }
        ModuleSwitchState = lsLoopSwitch2;
        // Each loop step sends one stub FET command with cLoopSwitchDelay and a different set of
        // flags. The answer leads on to the next step.
        SendStubFetCommand(Stub2, false, false, false, true, cLoopSwitchDelay);
        break;
    case lsLoopSwitch2:
        ModuleSwitchState = lsLoopSwitch3;
        SendStubFetCommand(Stub2, false, true, false, true, cLoopSwitchDelay);
        break;
    case lsLoopSwitch3:
        // A re-initialisation skips steps 4 to 6 and goes from step 3 straight to step 7.
        ModuleSwitchState = ReInit() ? lsLoopSwitch7 : lsLoopSwitch4;
        SendStubFetCommand(Stub2, true, true, true, true, cLoopSwitchDelay);
        break;
    case lsLoopSwitch4:
        ModuleSwitchState = lsLoopSwitch5;
        SendStubFetCommand(AllStubs, false, true, false, true, true, true, true, true, cLoopSwitchDelay);
        break;
    case lsLoopSwitch5:
        ModuleSwitchState = lsLoopSwitch6;
        SendStubFetCommand(AllStubs, false, false, false, true, true, true, true, true, cLoopSwitchDelay);
        break;
    case lsLoopSwitch6:
        ModuleSwitchState = lsLoopSwitch7;
        SendStubFetCommand(AllStubs, false, false, false, false, true, true, true, true, cLoopSwitchDelay);
        break;
    case lsLoopSwitch7:
        LoopSwitch7();
        break;
    case lsStubSwitch1Off:
        ModuleSwitchState = lsStubSwitch2On;
        SendStubFetCommand(Stub1, false);
        break;
    case lsStubSwitch2On:
        // Once ActStub is no longer Stub1, stub 2 has been handled and the run finishes. A fresh
        // run switches stub 2 on directly. A re-initialisation samples the creeping current around
        // it first.
        if (ActStub != Stub1) {
            FinishIt();
        } else if (!reinit) {
            ModuleSwitchState = lsStub2OnFinish;
            SendStubFetCommand(Stub2, true);
        } else {
            ModuleSwitchState = lsStub2CurrentCheckBefore;
            StartAnalogTimer(avCreepingShortStub2Before, FAnalogInterval);
        }
        break;
    case lsStub2CurrentCheckBefore:
        if (bCreepingShortStub2BeforeDone) {
            ModuleSwitchState = lsStub2CurrentCheckBeforeDone;
            SendStubFetCommand(Stub2, true, true, true, true, cFetOnDelay);
        }
        break;
    case lsStub2CurrentCheckBeforeDone:
        ModuleSwitchState = lsStub2CurrentCheckAfter;
        StartAnalogTimer(avCreepingShortStub2After, FAnalogInterval);
        break;
    case lsStub2CurrentCheckAfter:
        // Once the after-sample has arrived, the sequence goes straight to the finish step without
        // another command.
        if (bCreepingShortStub2AfterDone) ModuleSwitchControl(lsStub2OnFinish);
        break;
    case lsStub2OnFinish:
        ModuleSwitchState = lsReady;
        ActStub = Stub2;
        // The stub-2 start entry is added in both branches. On a re-initialisation with an
        // untreated bus-begin ZEL error, the run ends: asStopped is set after FinishIt, so it is
        // the state left behind. Otherwise the element search restarts at address 0, with
        // iPreviousNe pointing at the stub-2 start entry.
        if (ReInit() && bZelBeginnOfBusErr && !bPossibleZelAUXErrTreated) {
            AddNewElement(-2);
            emit ProgressPosition(0);
            FinishIt();
            AutodetectState = asStopped;
        } else {
            AddNewElement(-2);
            AutodetectState = asStart;
            iPreviousNe = cStub2ElementNr;
            iActAddress = 0;
            InitNextElement(bTopologyDetect, 0);
        }
        break;
    case lsLowVoltageCheck:
        // StartNePoll reaches this state through the avLowVoltage timer. After the scaled wait,
        // OnGroundFaultWait sends the final ground fault queries, and their third answer finishes
        // the run.
        FAnalogTimer.stop();
        FSendDelay.stop();
        AuxOnAllowed(lsGroundFaultCheck); // nothing more when neither AUX line may be powered
        ShowMessage(MsgCheckingGroundFault);
        ModuleSwitchState = lsGroundFaultCheck;
        FGroundFaultWait.start(Scaled(cGroundFaultDelay));
        break;
    default:
        break; // lsReady, lsGroundFaultCheck, the plus-to-minus marks: nothing
    }
}

// The loop test hands over to the element search on stub 2.
void TAutodetectEngine::LoopSwitch7() {
    // Stub 2 becomes active and the state returns to lsReady before any branch below, so each of
    // them starts its search from there.
    ActStub = Stub2;
    iActAddress = 0;
    ModuleSwitchState = lsReady;
    // On a re-initialisation, a stub-2 start entry that already connects all stubs means a loop is
    // known, and LoopFound takes over.
    if (ReInit() && DetectedElements[cStub2ElementNr].Connectors == AllStubs) {
        LoopFound();
        return;
    }
    if (AutodetectMode == amStopped) {
        // Nothing on stub 1 in any mode: stub 2 is searched from classic on (a re-initialisation in the
        // mode of the last run).
        if (WorkingMode == wmReInitialization && LastAutodetectMode != amStopped) {
            AutodetectMode = LastAutodetectMode;
            iActAddress = 1;
            iMaxAutodetectElements = AutodetectMode == amClassic ? cMaxAutodetectClassicElements : cMaxAutodetectKvxiElements;
        } else if (!SetNextBusType()) {
            return;
        }
        StartStub2();
        return;
    }
    // Nothing was found on stub 1 in a known mode, so the run finishes.
    if (iElementCount == 0) {
        FinishIt();
        return;
    }
    if (AutodetectMode == amClassic || AutodetectMode == amNeoClassic) {
        // Picks the lowest address up to cMaxAutodetectKvxiElements whose entry has a node and a
        // detecting order of 1, falling back to 1. For example, if address 7 is the first such
        // entry, its type is read with state asTestLoop. The loop stops at the first hit.
        int first = 0;
        for (int a = 1; a <= cMaxAutodetectKvxiElements && first == 0; ++a)
            if (DetectedElements[size_t(a)].Node >= 0 && DetectedElements[size_t(a)].iDetectingOrder == 1) first = a;
        if (first == 0) first = 1;
        iActAddress = first;
        AutodetectState = asTestLoop;
        SendKvxCommand(first, cNEReadType, false, cNoDelay);
    } else if (WorkingMode == wmReInitialization) {
        // A re-initialisation in the other modes starts the loop-end search from the byPreviousNe
        // of the stub-2 start entry, with both loop end markers cleared.
        iActAddress = DetectedElements[cStub2ElementNr].byPreviousNe;
        iLoopEndElement1 = iLoopEndElement2 = 0;
        AutodetectState = asSearchLoopEnd;
        SendKvxCommand(iActAddress, false, cNoDelay);
    } else {
        // iActAddress is reset to 0 before SetNextValidNeAddress is called. If that call returns
        // false, the run finishes instead of switching the element FETs off.
        iActAddress = 0;
        if (!SetNextValidNeAddress()) {
            FinishIt();
            return;
        }
        AutodetectState = asAllNeFetsOff;
        SendKvxCommand(iActAddress, cNEFetOff, true, cNoDelay);
    }
}

// ---- Measurements ----

void TAutodetectEngine::StartMeasurement(TAnalogValuesTimerMode aMode) {
    // The mode is stored even when the hook takes over, so later code that reads
    // AnalogValuesTimerMode sees it.
    if (OnStartMeasurement) {
        AnalogValuesTimerMode = aMode;
        OnStartMeasurement(aMode);
        return;
    }
    StartAnalogTimer(aMode, FAnalogInterval);
}

void TAutodetectEngine::StartAnalogTimer(TAnalogValuesTimerMode aMode, int aInterval) {
    // OnAnalogTimer dispatches on the stored mode. The interval is kept for later timers, and the
    // timer itself runs for the Scaled value.
    AnalogValuesTimerMode = aMode;
    FAnalogInterval = aInterval;
    FAnalogTimer.start(Scaled(aInterval));
}

void TAutodetectEngine::ReadChannels(QList<int> channels, std::function<void(const QMap<int, float>&)> then, QMap<int, float> got) {
    // Reads the channels one at a time. Each reply stores its value under the channel number and
    // continues with the rest of the list. The continuation gets the full map once, and only if no
    // reply arrives after the engine is stopped or destroyed.
    if (channels.isEmpty()) {
        then(got);
        return;
    }
    const int ch = channels.takeFirst();
    // On a module that reports no ground channels, channels 38 and 9 are stored as 0 without a
    // request. An unset HasGroundChannels leads to a real read.
    if ((ch == 38 || ch == 9) && HasGroundChannels && !HasGroundChannels()) {
        got[ch] = 0;
        ReadChannels(channels, std::move(then), got);
        return;
    }
    // QPointer lets the reply detect that the engine was deleted while the value request was
    // outstanding.
    QPointer<TAutodetectEngine> self(this);
    GetAnalogValue(ch, [self, ch, channels, then, got](float v) mutable {
        if (!self || self->bStopped) return;
        got[ch] = v;
        self->ReadChannels(channels, std::move(then), got);
    });
}

void TAutodetectEngine::Measure4WireShort(std::function<void()> then) {
    // The address is clamped to 0..255 for indexing. The clamped value is captured, so later
    // changes of iActAddress do not redirect the stored result.
    const int act = qBound(0, iActAddress, 255);
    if ((AutodetectionErrors & (1u << aeAUXShortCircuit)) || DetectedElements[size_t(act)].Short != stNoShort) {
        AfterAuxLineCheck(then);
        return;
    }
    const bool stub2 = ActStub == Stub2 || act == cStub2ElementNr;
    // Stub 2 is read on channels 2 and 18, and stub 1 on channels 1 and 17. Their difference du is
    // used below.
    const int u1 = stub2 ? 2 : 1, u2 = stub2 ? 18 : 17;
    ReadChannels({4, 5, 38, 9, u1, u2, 0}, [this, act, u1, u2, then](const QMap<int, float>& v) {
        TElement& E = DetectedElements[size_t(act)];
        E.siERTStub1 = v[4];
        E.siERTStub2 = v[5];
        E.siERTGround1 = v[38];
        E.siERTGround2 = v[9];
        const bool shortSet = AutodetectionErrors & (1u << aeShortCircuit);
        const double lim = cMinAUXAfterElementVoltageShort;
        // Later tests override earlier ones, so the last match wins: b-AUX1, then a-AUX1, then
        // b-AUX2, then a-AUX2, then KVX a-b. For example, siERTStub1 above the limit and
        // siERTStub2 below minus the limit gives stKVXaERT2. Positive readings count only while no
        // short circuit error is set.
        if ((E.siERTStub1 > lim || E.siERTGround1 > lim) && !shortSet) E.Short = stKVXbERT1;
        if (E.siERTStub1 < -lim || E.siERTGround1 < -lim) E.Short = stKVXaERT1;
        if ((E.siERTStub2 > lim || E.siERTGround2 > lim) && !shortSet) E.Short = stKVXbERT2;
        if (E.siERTStub2 < -lim || E.siERTGround2 < -lim) E.Short = stKVXaERT2;
        const double du = std::fabs(v[u1] - v[u2]);
        // An a-b short is only judged on the stub start entries, and only when the channels of
        // that entry's own stub were read. For example, readings of 11.2 and 8.1 give du 3.1,
        // which is below 5.
        if ((act == cStub1ElementNr && u1 == 1 && du < 5) || (act == cStub2ElementNr && u1 == 2 && du < 5)) E.Short = stKVXab;
        if (E.Short >= stKVXaERT1) {
            // Before any element is found, a line-a short on an untreated fresh run is marked as a
            // possible ZEL AUX and bus-begin error. It is recorded, and the measurement returns
            // without calling then or AfterAuxLineCheck. Any other short there moves the search to
            // stub 2.
            if (iElementCount == 0) {
                const bool lineA = E.Short == stKVXaERT1 || E.Short == stKVXaERT2;
                if (lineA && !ReInit() && !bPossibleZelAUXErrTreated) {
                    bPossibleZelAUXErr = bZelBeginnOfBusErr = true;
                    AddShortCircuit(act);
                    return;
                }
                AddShortCircuit(act);
                TryNextConnector(lsStubSwitch2On);
                return;
            }
            AddShortCircuit(act);
        } else if (E.bFetOn) {
            // Channel 0 is scaled by 1000 into the mA value shown. It is stored only during a
            // first autodetection, and it is shown in every mode.
            if (WorkingMode == wmAutoDetection) E.dActualCurrent = v[0] * 1000.0;
            ShowActCurrentAndVoltage(float(du), float(E.dActualCurrent));
        }
        AfterAuxLineCheck(then);
    });
}

void TAutodetectEngine::AfterAuxLineCheck(const std::function<void()>& then) {
    // A given continuation replaces the default step. Without one, the search continues only when
    // at least one element exists, and rotary and binary switch modes restart at address 0. With
    // no elements, nothing happens.
    if (then) {
        then();
        return;
    }
    if (iElementCount >= 1) {
        if (AutodetectMode == amRotarySwitch || AutodetectMode == amBinarySwitch) iActAddress = 0;
        AutodetectState = asInit;
        InitNextElement(false, 0);
    }
}

void TAutodetectEngine::ShowActCurrentAndVoltage(float siVolt, float siMA) {
    SetStatusPanel(spActCurrText, QStringLiteral("act. current: %1 mA").arg(std::lround(siMA)));
    // The gauge shows the voltage to one decimal and the current in whole mA. For example, 12.34 V
    // becomes 12.3.
    emit GaugesChanged(std::round(siVolt * 10) / 10.0, std::round(siMA));
    // The limit is also checked against the running maximum, so once the maximum is over the
    // limit, every later reading raises the message again.
    if (siMA > cMaxBusCurrentMA || dCurrAfterFETOnSum > cMaxBusCurrentMA) {
        ShowMessage(MsgMaxCurReached);
        dCurrAfterFETOnSum = qMax(dCurrAfterFETOnSum, double(siMA));
        AutodetectionErrors = uint16_t(1u << aeMaxCurrent);
    }
}

void TAutodetectEngine::OnAnalogTimer() {
    // The timer is stopped first, so each start gives exactly one dispatch.
    FAnalogTimer.stop();
    if (bStopped) return;
    const int act = qBound(0, iActAddress, 255);
    TElement& E = DetectedElements[size_t(act)];
    QPointer<TAutodetectEngine> self(this);
    switch (AnalogValuesTimerMode) {
    case av4WireShort:
        // With no continuation, the reading ends in AfterAuxLineCheck's default step.
        Measure4WireShort({});
        break;
    case avCreepingShort:
        // The first pass with the FET off stores the current before FET on, marks the mode done
        // and switches the element FET on. A pass with the FET on stores the after-value, raises
        // the running maximum and continues the search. These callbacks use self without a check
        // because ReadChannels calls them only from its guarded reply.
        if (E.bFetOn) {
            ReadChannels({0}, [self, act](const QMap<int, float>& v) {
                TElement& e = self->DetectedElements[size_t(act)];
                e.dActualCurrent = v[0] * 1000.0;
                e.dCurrAfterFETOn = e.dActualCurrent;
                self->dCurrAfterFETOnSum = qMax(self->dCurrAfterFETOnSum, e.dCurrAfterFETOn);
                self->ShowActCurrentAndVoltage(0, float(e.dActualCurrent));
                self->AfterAuxLineCheck({});
            });
        } else {
            ReadChannels({0}, [self, act](const QMap<int, float>& v) {
                self->DetectedElements[size_t(act)].dCurrBeforeFETOn = v[0] * 1000.0;
                self->AnalogValuesTimerMode = avCreepingShortDone;
                self->SendNeFetCommand(act, true);
            });
        }
        break;
    case avCreepingShortStub1Before:
    case avCreepingShortStub1After:
    case avCreepingShortStub2Before:
    case avCreepingShortStub2After: {
        // The mode is captured now because AnalogValuesTimerMode may change before the reply
        // arrives. The reply sets the matching value and done flag, then re-enters the waiting
        // current-check state.
        const TAnalogValuesTimerMode mode = AnalogValuesTimerMode;
        ReadChannels({0}, [self, mode](const QMap<int, float>& v) {
            const bool stub1 = mode == avCreepingShortStub1Before || mode == avCreepingShortStub1After;
            const bool before = mode == avCreepingShortStub1Before || mode == avCreepingShortStub2Before;
            TElement& s = self->DetectedElements[stub1 ? cStub1ElementNr : cStub2ElementNr];
            s.dActualCurrent = v[0] * 1000.0;
            (before ? s.dCurrBeforeFETOn : s.dCurrAfterFETOn) = s.dActualCurrent;
            if (stub1) (before ? self->bCreepingShortStub1BeforeDone : self->bCreepingShortStub1AfterDone) = true;
            else (before ? self->bCreepingShortStub2BeforeDone : self->bCreepingShortStub2AfterDone) = true;
            self->ModuleSwitchControl(self->ModuleSwitchState);
        });
        break;
    }
    case avCreepingShortZELBeforeChildBefore:
    case avCreepingShortZELBeforeChildAfter: {
        // Stores the branch current before or after the branch FET goes on, sets the matching flag
        // and hands control back to DoAutodetectState.
        const bool before = AnalogValuesTimerMode == avCreepingShortZELBeforeChildBefore;
        ReadChannels({0}, [self, act, before](const QMap<int, float>& v) {
            TElement& e = self->DetectedElements[size_t(act)];
            e.dActualCurrent = v[0] * 1000.0;
            (before ? e.dBranchCurrBeforeFETOn : e.dBranchCurrAfterFETOn) = e.dActualCurrent;
            (before ? self->bCreepingShortZELBeforeDone : self->bCreepingShortZELAfterDone) = true;
            self->DoAutodetectState(self->iActAddress, 0, 0, 0);
        });
        break;
    }
    case avAUXCheck1Wait:
        // The mode is cleared so the Step2 guard lets a later wait start again.
        AnalogValuesTimerMode = avNone;
        ModuleSwitchControl(lsAUXCheck2);
        break;
    case avAUXCheck2Wait:
        AnalogValuesTimerMode = avNone;
        ModuleSwitchControl(lsAUXCheck5);
        break;
    case avLowVoltage:
        ModuleSwitchControl(lsLowVoltageCheck);
        break;
    case avZELKVXbAuxShort:
        ReadChannels({4, 5, 38, 9}, [self, act](const QMap<int, float>& v) { self->ZelAuxShortMeasured(act, v); });
        break;
    default:
        break;
    }
}

void TAutodetectEngine::ZelAuxShortMeasured(int act, const QMap<int, float>& v) {
    // Only readings above the positive limit count here. An AUX2 finding overrides an AUX1
    // finding.
    TElement& E = DetectedElements[size_t(act)];
    E.siERTStub1 = v[4];
    E.siERTStub2 = v[5];
    E.siERTGround1 = v[38];
    E.siERTGround2 = v[9];
    bool found = false;
    if (E.siERTStub1 > cMinAUXAfterElementVoltageShort || E.siERTGround1 > cMinAUXAfterElementVoltageShort) {
        E.Short = stKVXbERT1;
        found = true;
    }
    if (E.siERTStub2 > cMinAUXAfterElementVoltageShort || E.siERTGround2 > cMinAUXAfterElementVoltageShort) {
        E.Short = stKVXbERT2;
        found = true;
    }
    // Any finding marks the possible error as treated. The entry is marked for a problem after its
    // child while iActAddress is below byChild. A short is added only for a powered entry or a
    // ZelBox, with the error flagged and the address in range.
    if (found) {
        bPossibleZelAUXErrTreated = true;
        if (iActAddress < E.byChild) E.PossibleZELProblem |= ZelSet(zelShortAfterChild);
        if ((E.bFetOn || TypeNameIs(E.byNeType, QStringLiteral("ZelBox"))) && bPossibleZelAUXErr && iActAddress >= 1 &&
            iActAddress <= iMaxAutodetectElements)
            AddShortCircuit(iActAddress);
    }
    // Without a flagged or treated possible error, the search does not continue from here.
    // Otherwise the next step depends on the state: branch FET 1 is switched on after a type read,
    // and in every other case the next element is started.
    if (!bPossibleZelAUXErr && !bPossibleZelAUXErrTreated) return;
    switch (AutodetectState) {
    case asZelFet1On:
        iBranchElement = iActAddress;
        InitNextElement(false, 0);
        break;
    case asZelFet2On:
        InitNextElement(false, 0);
        break;
    case asNeTypeGet:
        iBranchElement = iActAddress;
        AutodetectState = asZelFet1On;
        SendKvxCommand(iActAddress, cNEBranchFet1On, true, cFetOnDelay);
        break;
    default:
        AutodetectState = asInit;
        InitNextElement(false, 0);
        break;
    }
}

// ---- Hardware test answers and the ground fault queries ----

void TAutodetectEngine::RecvHwTstRequest(const TDebugDatagram& dg) {
    // Answers are ignored while the engine is inactive. The hook replaces the built-in handling.
    if (!FActive) return;
    if (OnHwTstRequest) {
        OnHwTstRequest(dg);
        return;
    }
    const TModuleTestPacket p = TModuleTestPacket::Read(dg);
    switch (p.TestType) {
    case cTestKvxShort:
        // A nonzero first byte reports a KVX short at the current address.
        DoAutodetectState(iActAddress, 0, p.ByteVal[0] != 0 ? rsShort : 0, 0);
        break;
    case cTestErtShort:
        // A nonzero first or second byte marks which plus-to-minus check failed and passes that
        // byte on as a short. With no short, a pending lsStubSwitch1OnStep2 is re-entered so that
        // its evaluation runs.
        if (p.ByteVal[0] != 0) {
            ModuleSwitchState = lsAUXCheck_SCPlusMinus1;
            DoAutodetectState(iActAddress, 0, rsShort, p.ByteVal[0]);
        } else if (p.ByteVal[1] != 0) {
            ModuleSwitchState = lsAUXCheck_SCPlusMinus2;
            DoAutodetectState(iActAddress, 0, rsShort, p.ByteVal[1]);
        } else if (ModuleSwitchState == lsStubSwitch1OnStep2) {
            ModuleSwitchControl(lsStubSwitch1OnStep2);
        }
        break;
    case cTestGroundFault:
        GroundFaultAnswer(p.ByteVal[0]);
        break;
    default:
        break;
    }
}

void TAutodetectEngine::GroundFaultAnswer(int aValue) {
    // Late answers, after a stop or outside lsGroundFaultCheck, are dropped.
    if (bStopped || ModuleSwitchState != lsGroundFaultCheck) return;
    // Value 2 records the ground fault only once, since the bit check prevents a second node. If
    // the 12 V AUX check passes or is unset, the run stops. Otherwise the queries continue.
    if (aValue == 2 && !(AutodetectionErrors & (1u << aeGroundFault))) {
        AutodetectionErrors |= uint16_t(1u << aeGroundFault);
        AddNode(-1, QStringLiteral(" Ground Fault"));
        ShowMessage(MsgGroundFault);
        if (!Aux12VChecked || Aux12VChecked()) {
            StopIt(false);
            return;
        }
    }
    // The queries are at least 500 ms apart: the next one waits for the rest of that time.
    const int wait = qMax(0, Scaled(cGroundFaultDelay) - int(FGroundFaultStart.elapsed()));
    QPointer<TAutodetectEngine> self(this);
    QTimer::singleShot(wait, this, [self] {
        if (!self || self->bStopped) return;
        // The counter counts answers, so three queries are made in all. After the third answer,
        // the end test finishes the run, and the start sequence goes on at lsStubsOff.
        ++self->iGroundFaultRecCounter;
        if (self->iGroundFaultRecCounter < 3) {
            self->FGroundFaultStart.start();
            self->SendHwTest(cTestGroundFault);
            return;
        }
        if (self->bPreAUX12Check && !self->bGroudFaultEndTest) self->ModuleSwitchControl(lsStubsOff);
        else if (self->bGroudFaultEndTest) self->FinishIt();
    });
}

void TAutodetectEngine::OnGroundFaultWait() {
    FGroundFaultWait.stop();
    // An end test with any error already set finishes the run without querying. Otherwise a new
    // round of three queries starts.
    bGroudFaultEndTest = true;
    if (AutodetectionErrors != 0) {
        FinishIt();
        return;
    }
    iGroundFaultRecCounter = 0;
    ModuleSwitchState = lsGroundFaultCheck;
    FGroundFaultStart.start();
    SendHwTest(cTestGroundFault);
}

// ---- Shorts ----

void TAutodetectEngine::AddShortCircuit(int aBehindAddress) {
    // The drawn short belongs to the entry at iActAddress. aBehindAddress only selects the
    // topology and is passed on to the hook. bShortDrawed keeps each entry from being drawn twice.
    TElement& E = DetectedElements[size_t(qBound(0, iActAddress, 255))];
    if (E.bShortDrawed) return;
    // During the FET-on states the entry is marked as powered, except for a KVX a-b short on a
    // re-initialisation.
    if ((AutodetectState == asFetOn || AutodetectState == asFetOn1) && !(ReInit() && E.Short == stKVXab)) E.bFetOn = true;
    AutodetectionErrors |= uint16_t(1u << aeShortCircuit);
    const TNETopologyType topology = NETopologyType(aBehindAddress);
    QString text = TAutodetectTexts::LogMessages()[clmShortCircuitKVXab];
    if (E.Short >= stKVXaERT1) {
        const bool stubStart = iActAddress == cStub1ElementNr || iActAddress == cStub2ElementNr;
        const bool reinit = WorkingMode == wmReInitialization;
        static const char* forms[] = {"", "", " KVX-a <=> AUX1", " KVX-b <=> AUX1", " KVX-a <=> AUX2", " KVX-b <=> AUX2",
                                      " AUX1+ <=> AUX1-", " AUX2+ <=> AUX2-"};
        // The text comes from a table indexed by the Short value and is added to the short circuit
        // message.
        QString form = QLatin1String(forms[E.Short]);
        if (stubStart && !reinit && E.Short >= stKVXaERT1 && E.Short <= stKVXbERT2) {
            const bool aux1 = E.Short == stKVXaERT1 || E.Short == stKVXbERT1;
            const bool lineB = E.Short == stKVXbERT1 || E.Short == stKVXbERT2;
            // At a stub start on a fresh run, the generic KVX text is used. The only exception is
            // stKVXbERT1 at the stub-1 start during autodetection, which keeps the specific KVX-b
            // text.
            const bool generic = !lineB || iActAddress == cStub2ElementNr || !aux1 || WorkingMode != wmAutoDetection;
            if (generic) form = aux1 ? QStringLiteral(" KVX <=> AUX1") : QStringLiteral(" KVX <=> AUX2");
        }
        text = TAutodetectTexts::LogMessages()[clmShortCircuit] + form;
        AutodetectionErrors |= uint16_t(1u << aeAUXShortCircuit);
    }
    // T-tap topologies hang the message under the entry's node and expand the tree. All others add
    // it at the top level.
    const int node = topology == ttTTap || topology == ttTTapSwitch ? AddNode(E.Node, text, -1) : AddNode(-1, text, -1);
    if (topology == ttTTap || topology == ttTTapSwitch) emit TreeExpanded();
    SelectNode(node);
    E.bShortDrawed = true;
    if (OnAddShortCircuit) OnAddShortCircuit(aBehindAddress);
}

// ---- Run control ----

void TAutodetectEngine::ClearDetectedElements() {
    // A fresh run wipes all entries. A re-initialisation keeps each entry's addresses, types and
    // measured values, and resets only the run flags, the node link, signalling and the address
    // type.
    if (WorkingMode != wmReInitialization) {
        ClearElements();
        return;
    }
    for (TElement& e : DetectedElements) {
        e.bReInitialized = e.bFetOn = e.bBranchFet1 = e.bBranchFet2 = e.bInBranch = false;
        e.Node = -1;
        e.bDoSignaling = false;
        e.mSignaling = signOff;
        e.bShortDrawed = e.bBaudrateLow = e.bApplError = false;
        e.AddressType = amStopped;
    }
}

void TAutodetectEngine::Start() {
    // Every per-run flag, counter and error is reset here, because a user start always begins a
    // fresh autodetection.
    bDelKVXShortCircuit = bStopped = bZelKVXAfterZELShortDone = false;
    dCurrAfterFETOnSum = 0;
    bPreAUX12Check = false;
    iGroundFaultRecCounter = 0;
    iLastSignalingPosition = 0;
    bGroudFaultEndTest = false;
    AutodetectionErrors = 0;
    bReInitToAddressDone = false;
    bPossibleZelAUXErr = bZelBeginnOfBusErr = bPossibleZelAUXErrTreated = false;
    bCreepingShortStub1BeforeDone = bCreepingShortStub1AfterDone = false;
    bCreepingShortStub2BeforeDone = bCreepingShortStub2AfterDone = false;
    bCreepingShortZELBeforeDone = bCreepingShortZELAfterDone = false;
    bDoubleAdr = bDoubleAdrHandled = bLoopFound = false;
    WorkingMode = wmAutoDetection;
    FAutomaticStart = astNone;
    FAnalogInterval = cAnalogTimerShort;
    emit RunningChanged(true);
    AutodetectionStart();
}

void TAutodetectEngine::AutodetectionStart() {
    if (OnAutodetectionStart) {
        OnAutodetectionStart();
        return;
    }
    // This is shared by Start and OnAutomaticStart. It stops all timers, rebuilds the tree and the
    // start entry, and then runs the switch sequence from lsStart.
    const bool reinit = WorkingMode == wmReInitialization;
    bStopped = false;
    FFetOnFailed.clear();
    FSendDelay.stop();
    FAnalogTimer.stop();
    FGroundFaultWait.stop();
    ClearTree();
    ClearDetectedElements();
    AddNewElement(-1);
    bDoubleAdrHandled = false;
    HideMessages();
    bTopologyDetect = true;
    AutodetectState = asStart;
    ActStub = Stub1;
    bFirstElementInNode = true;
    iElementCount = iElementCountConn2 = iBranchElement = iPreviousNe = 0;
    SendCommand = TSendDelayCommand();
    iExecuteDelay = 0;
    bTooManyElemOnClassicBus = bTooManyElemOnNeoClassicBus = false;
    // A re-initialisation keeps the previous errors except unidentified elements. For example, a
    // run with only aeTooManyClassicElem set shows MsgTooManyClassicElem below.
    if (reinit) AutodetectionErrors &= uint16_t(~(1u << aeUnidentifiedElements));
    else AutodetectionErrors = 0;
    bNeTypeTimeout = false;
    TimeoutReset();
    if (reinit) {
        AutodetectMode = LastAutodetectMode;
        iLastReInitAddress = -1;
        iMaxAutodetectElements = AutodetectMode == amClassic ? cMaxAutodetectClassicElements : cMaxAutodetectKvxiElements;
    } else {
        SaveActNodeForReInit = -1;
        AutodetectMode = amStopped;
        // When no bus type can be set, the run ends here, before single-step mode is set or any
        // switching starts.
        if (!SetNextBusType()) return;
    }
    SetModuleSingleStepMode(true);
    FHub.SendModuleCreepingCheckOff();
    if (!reinit) ShowMessage(MsgAutodetectionStarted);
    else if (AutodetectionErrors == (1u << aeTooManyClassicElem)) ShowMessage(MsgTooManyClassicElem);
    else if (AutodetectionErrors == (1u << aeTooManyNeoClassicElem)) ShowMessage(MsgTooManyNeoClassicElem);
    else if (iReInitToAddress > iMaxAutodetectElements) ShowMessage(MsgReInitStarted);
    else ShowMessage(MsgReInitAfterShortCut);
    SetStatusPanel(spActAddress, QString());
    SetStatusPanel(spComAddress, QString());
    SetStatusPanel(spActCurrText, QString());
    SetStatusPanel(spNECount, TAutodetectTexts::StatusBar()[csbCount]);
    // Only a fresh run sets the start time, so a re-initialisation is timed from the original
    // start.
    if (!reinit) TimeStarted = QDateTime::currentDateTime();
    ModuleSwitchControl(lsStart);
}

void TAutodetectEngine::StartNePoll() {
    // The timeout is reset before the hook, so it is reset even when the hook takes over.
    TimeoutReset();
    if (OnStartNePoll) {
        OnStartNePoll();
        return;
    }
    emit ProgressPosition(0);
    if (WorkingMode == wmReInitialization) {
        // The creeping short evaluation comes with the result views.
        if (bDoubleAdr && !bDoubleAdrHandled) {
            AddNewElement(-5);
            bDoubleAdrHandled = true;
        }
        ShowMessage(MsgReInitFinished);
        WorkingMode = wmReInitializationDone;
    } else if (WorkingMode != wmReInitializationDone) {
        bool applError = false;
        for (int a = 1; a <= iMaxAutodetectElements; ++a) applError |= DetectedElements[size_t(a)].bApplError;
        // An application error while an AUX line may be powered, or the creeping short option,
        // schedules an automatic re-initialisation. Without the option, the working mode also
        // becomes a done mode: ReInitializationDone for a classic or neoclassic loop, and
        // AutoDetectionDone otherwise.
        if ((AUX1PowerAllowed() || AUX2PowerAllowed()) && applError) FAutomaticStart = astReInit;
        if (Options.CreepingShort) FAutomaticStart = astReInit;
        else
            WorkingMode = (AutodetectMode == amClassic || AutodetectMode == amNeoClassic) && DetectedElements[cStub2ElementNr].Connectors == AllStubs
                              ? wmReInitializationDone
                              : wmAutoDetectionDone;
    }
    if (FAutomaticStart == astNone) {
        // The ground fault test runs only after a finished re-initialisation with no errors.
        // Otherwise the run stops.
        if (Options.GroundFault && WorkingMode == wmReInitializationDone && AutodetectionErrors == 0) StartAnalogTimer(avLowVoltage, FAnalogInterval);
        else StopIt(false);
    } else {
        FAutomaticStartTimer.start(Scaled(1000));
    }
}

void TAutodetectEngine::OnAutomaticStart() {
    FAutomaticStartTimer.stop();
    // The re-initialisation targets address iMaxAutodetectElements + 1, so it covers every address
    // and skips the AUX checks in lsAuxOn.
    if (FAutomaticStart == astReInit) {
        FAutomaticStart = astNone;
        AutodetectMode = LastAutodetectMode;
        WorkingMode = wmReInitialization;
        iReInitToAddress = iMaxAutodetectElements + 1;
        AutodetectionStart();
    }
    FAutomaticStart = astNone;
}

void TAutodetectEngine::StopIt(bool bByUser) {
    // ReInit() is read before anything is reset, so the stop message reflects the run as it was.
    const bool reinitEntry = ReInit();
    // bStopped makes pending ReadChannels replies and ground fault single-shots drop their work.
    bStopped = true;
    FSendDelay.stop();
    FAnalogTimer.stop();
    FGroundFaultWait.stop();
    FAutomaticStartTimer.stop();
    SendCommand = TSendDelayCommand();
    emit ProgressPosition(0);
    TimeoutReset();
    iActAddress = 0;
    AutodetectState = asStopped;
    ModuleSwitchState = lsReady;
    // Only a stop by the user shows a message.
    if (bByUser) ShowMessage(reinitEntry || WorkingMode == wmReInitialization ? MsgReInitStopped : MsgAutodetectionStopped);
    bL2AutodetectStarted = false;
    TimeFinished = QDateTime::currentDateTime();
    emit RunningChanged(false);
    if (OnStopIt) OnStopIt();
}
