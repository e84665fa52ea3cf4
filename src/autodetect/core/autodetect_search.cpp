// The element search: one step per element answer. It initialises the elements one at a time in the
// addressing modes classic, rotary switch, binary switch and neo-classic, reads what each one is,
// switches its line switch on so that the next one becomes reachable, follows ZelBox branches and
// T-tap trees, and hands over to the switch sequence at the end of a line (next stub, loop test).
//
// Every step sets its new state before it sends, so an answer that arrives while a step waits finds
// the state it belongs to.

#include "autodetect_engine.h"

#include "com_hub.h"
#include "datagram_records.h"
#include "datagram_types.h"
#include "kvx_texts.h"

#include <cmath>

namespace {
// ReadInReg(r) is the read-input command r places above cNEReadInReg0, wrapped into a byte with no
// range check. The search uses register 2 for the chip current, 3 for the subtype or APL version,
// 4 to 6 for the three serial number bytes and 7 for the second subtype.
constexpr uint8_t ReadInReg(int r) { return uint8_t(cNEReadInReg0 + r); }
// WriteOutReg(r) is the write-output command r places above cNEWriteOutReg0. Only registers 1 to 3
// are written here, by the three dummy FAP setup steps.
constexpr uint8_t WriteOutReg(int r) { return uint8_t(cNEWriteOutReg0 + r); }
} // namespace

// ---- Addressing ----

int TAutodetectEngine::NumberToRotarySwitch(int aDigit) {
    // The table maps a decimal digit to its switch code. Any digit outside 0 to 9 yields 0, the
    // same code as digit 0.
    static constexpr int codes[10] = {0, 14, 1, 12, 2, 9, 4, 3, 8, 7};
    return aDigit >= 0 && aDigit <= 9 ? codes[aDigit] : 0;
}

// The address is clamped to 0..999. The units code goes in the low nibble of lo, the tens code in
// the high nibble, and hi keeps two bits of the hundreds code. Example for 123: units 3 gives code
// 12, tens 2 gives code 1, so lo = 12 + 16 = 28. Hundreds 1 gives code 14, and 14 & 3 = 2 for hi.
TRotarySwitch TAutodetectEngine::AddressToRotarySwitch(int aAddress) {
    const int a = qBound(0, aAddress, 999);
    TRotarySwitch r{};
    r.lo = uint8_t(NumberToRotarySwitch(a % 10) + 16 * NumberToRotarySwitch(a / 10 % 10));
    r.hi = uint8_t(NumberToRotarySwitch(a / 100) & 3);
    return r;
}

// The range check comes before DetectedElements is indexed. A rejected address returns false,
// leaves AddressType unchanged and sends nothing.
bool TAutodetectEngine::InitializeNE(int aAddress, bool aFet, TAutodetectMode aMode) {
    if (aAddress < 0 || aAddress > 255) return false;
    TElement& e = DetectedElements[size_t(aAddress)];
    TAutodetectMode used = aMode;
    // Classic is only used up to address 127, so the address fits beside the 0x80 bit. Outside
    // topology detection, a classic request for an entry already tried as classic goes out as
    // neo-classic. A neo-classic request falls back to classic only below 128, outside topology
    // detection and when the entry was not tried as classic. Example: address 5 is first sent
    // classic; when it fails and is retried, AddressType is amClassic, so the retry is
    // neo-classic.
    if (aMode == amClassic)
        used = aAddress > 127 || (!bTopologyDetect && e.AddressType == amClassic) ? amNeoClassic : amClassic;
    else if (aMode == amNeoClassic)
        used = aAddress > 127 || bTopologyDetect || e.AddressType == amClassic ? amNeoClassic : amClassic;
    // The switch modes have no address 0, so in those modes it is rejected together with addresses
    // above iMaxAutodetectElements.
    const int lowest = used == amRotarySwitch || used == amBinarySwitch ? 1 : 0;
    if (used == amStopped || used == amMixed || aAddress < lowest || aAddress > iMaxAutodetectElements) return false;
    // AddressType is stored before sending so that InitNextElement, on a missing answer, can tell
    // which mode was tried.
    e.AddressType = used;
    const int delay = aFet ? cFetOnDelay : cNoDelay;
    switch (used) {
    case amClassic:
        // In classic mode the address itself is the command, with bit 7 set when the element's
        // switch is to stay open. Example: address 5 without its switch becomes 0x85.
        SendKvxCommand(aFet ? aAddress : (aAddress | 0x80), false, delay);
        break;
    case amNeoClassic:
        SendKvxCommand(aAddress, aFet ? cNEInitFetOn : cNEInitFetOff, false, delay);
        break;
    case amRotarySwitch: {
        // The two high switch bits are added to the init command and the low byte goes as data.
        // Rotary and binary initialisation ignore aFet and never wait.
        const TRotarySwitch r = AddressToRotarySwitch(GetDeviceAddressSetting(aAddress));
        SendKvxCommand(aAddress, uint8_t(cNEInitRotarySwitch + r.hi), r.lo, false, cNoDelay);
        break;
    }
    default:
        // Binary switch mode sends the address as the data byte of the binary init command.
        SendKvxCommand(aAddress, cNEInitBinarySwitch, uint8_t(aAddress), false, cNoDelay);
        break;
    }
    return true;
}

// Each pass steps AutodetectMode one place on in enum order, capped at amMixed, and restarts the
// scan at address 1. Modes whose option is off are skipped by continue. Classic switched off, or
// reaching any mode without a case, ends the run through FinishIt and returns false. Callers must
// then stop, because FinishIt has already moved on to the connector sequence.
bool TAutodetectEngine::SetNextBusType() {
    for (;;) {
        AutodetectMode = TAutodetectMode(qMin(int(AutodetectMode) + 1, int(amMixed)));
        iActAddress = 1;
        LastAutodetectMode = AutodetectMode;
        switch (AutodetectMode) {
        case amClassic:
            if (!Options.Classic) {
                FinishIt();
                return false;
            }
            iMaxAutodetectElements = cMaxAutodetectClassicElements;
            return true;
        case amRotarySwitch:
        case amBinarySwitch:
            if (!Options.TTap) continue;
            iMaxAutodetectElements = cMaxAutodetectKvxiElements;
            return true;
        case amNeoClassic:
            if (!Options.NeoClassic) continue;
            iMaxAutodetectElements = cMaxAutodetectKvxiElements;
            return true;
        default:
            FinishIt();
            return false;
        }
    }
}

// Moves iActAddress up to the next address that has a tree node, never beyond
// iMaxAutodetectElements. Example: with nodes at 2 and 7 and iActAddress at 2, the next call lands
// on 7. A later call runs to the maximum and returns false, leaving iActAddress there.
bool TAutodetectEngine::SetNextValidNeAddress() {
    while (iActAddress < iMaxAutodetectElements) {
        ++iActAddress;
        if (DetectedElements[size_t(iActAddress)].Node >= 0) return true;
    }
    return false;
}

// In re-initialisation the next address comes from the detecting order instead. Otherwise the
// lowest address without a node is taken. When every address has one, false is returned and
// iActAddress is left as it was.
bool TAutodetectEngine::SetNextFreeNeAddress() {
    if (WorkingMode == wmReInitialization) return SetNextReInitAddress();
    for (int a = 1; a <= iMaxAutodetectElements; ++a)
        if (DetectedElements[size_t(a)].Node < 0) {
            iActAddress = a;
            return true;
        }
    return false;
}

// Replays the first run: it picks the element whose iDetectingOrder is the next count
// (iElementCount + 1) and that sits on the current stub or on all stubs. If several qualify, the
// lowest address wins.
bool TAutodetectEngine::SetNextReInitAddress() {
    for (int a = 1; a <= iMaxAutodetectElements; ++a) {
        const TElement& e = DetectedElements[size_t(a)];
        if (e.iDetectingOrder == iElementCount + 1 && (e.Connectors == ActStub || e.Connectors == AllStubs)) {
            iActAddress = a;
            return true;
        }
    }
    return false;
}

// Searches upward from the current address for the next element in detecting order that shares the
// current entry's predecessor, meaning a sibling in the T-tap tree. On failure iActAddress is set
// to cLastKvxElementNr, so the caller's range check treats the scan as finished.
bool TAutodetectEngine::NextNotInitSibling() {
    const int previous = DetectedElements[size_t(qBound(0, iActAddress, 255))].byPreviousNe;
    for (int a = qMax(0, iActAddress); a <= iMaxAutodetectElements; ++a) {
        const TElement& e = DetectedElements[size_t(a)];
        if (e.iDetectingOrder == iElementCount + 1 && e.byPreviousNe == previous) {
            iActAddress = a;
            return true;
        }
    }
    iActAddress = cLastKvxElementNr;
    return false;
}

// Manual addressing: the switch settings 255 to 299 are tried on a spare entry once the scan of the
// valid addresses is through.
bool TAutodetectEngine::CheckInvalidAddresses() {
    // This applies only to the rotary switch search of a normal run with the invalid-address
    // option on. Every other case returns false, and the caller goes on as usual.
    if (!Options.SearchInvalidAddress || WorkingMode == wmReInitialization || AutodetectMode != amRotarySwitch) return false;
    // When the scan has reached the end and the entry at hand is not already in a manual scan, the
    // first spare entry is used: one with no type and no node. It gets FirstInvalidAddress as its
    // switch setting and is initialised. With no spare entry, FinishElement gets the nonzero
    // status 1.
    if (iActAddress >= iMaxAutodetectElements && iActAddress <= 255) {
        const TElement& cur = DetectedElements[size_t(iActAddress)];
        if (cur.ManualAddress == 0) {
            for (int i = 1; i <= cMaxAutodetectKvxiElements; ++i) {
                TElement& e = DetectedElements[size_t(i)];
                if (e.byNeType == 0 && e.Node < 0) {
                    e.ManualAddress = FirstInvalidAddress;
                    iActAddress = i;
                    AutodetectState = asInit;
                    InitializeNE(i, false, AutodetectMode);
                    return true;
                }
            }
            FinishElement(1);
            return true;
        }
    }
    // During a manual scan the entry's type shows whether an element answered. Any answer ends the
    // search with a poll. Otherwise the setting is counted up until maxManualAddress.
    if (iActAddress < 1 || iActAddress > 255) return false;
    TElement& e = DetectedElements[size_t(iActAddress)];
    if (e.ManualAddress == 0) return false;
    if (e.byNeType != 0) {
        StartNePoll(); // an element answered on an invalid switch address
        return true;
    }
    if (e.ManualAddress >= maxManualAddress) {
        e.ManualAddress = 0;
        // After clearing ManualAddress, false lets InitNextElement see an address at or above
        // iMaxAutodetectElements. It then moves on to the next mode.
        iActAddress = 256; // ends the scan of this mode
        return false;
    }
    // Each try re-initialises the same entry with the next setting. Example: FirstInvalidAddress,
    // then FirstInvalidAddress + 1, and so on until maxManualAddress, with one init per missing
    // answer.
    ++e.ManualAddress;
    AutodetectState = asInit;
    InitializeNE(iActAddress, false, AutodetectMode);
    return true;
}

// ---- Type time limit ----

void TAutodetectEngine::TimeoutRestart(int aTimeoutMs) {
    // The flag is cleared before the timer starts so that an earlier expiry is not counted against
    // this request. The time is scaled by FTimeLimitFactor, rounded and kept at 1 ms or more.
    // Example: 300 ms with factor 1.5 gives 450 ms.
    bNeTypeTimeout = false;
    FNeTypeTimeout.start(qMax(1, int(std::lround(aTimeoutMs * FTimeLimitFactor))));
}

void TAutodetectEngine::TimeoutReset() { FNeTypeTimeout.stop(); }

// The flag is set outside this code and consumed here, so each expiry is handled once. On the
// first expiry the element is switched to the low baud rate and the type limit restarts with
// cNeTypeTimeoutLow. Setting asSendReset first means the baud rate answer runs the reset, panel
// and type sequence. A second expiry at the low rate marks an application error and moves to the
// next element.
bool TAutodetectEngine::CheckNeTypeTimeout() {
    if (!bNeTypeTimeout) return false;
    bNeTypeTimeout = false;
    TElement& e = DetectedElements[size_t(qBound(0, iActAddress, 255))];
    if (e.bBaudrateLow) {
        e.bApplError = true;
        AddLog(iActAddress, TAutodetectTexts::LogMessages()[clmNeTypeTimeout]);
        InitNextElement(false, 0);
    } else {
        e.bBaudrateLow = true;
        AutodetectState = asSendReset;
        SendToActual(cNEBaudrate, cNEBaudrateLow, true, cNoDelay);
        TimeoutRestart(cNeTypeTimeoutLow);
    }
    // True tells DoAutodetectState that the answer at hand has been used up by the timeout
    // handling.
    return true;
}

// ---- Sending to the element at hand ----

void TAutodetectEngine::SendToActual(uint8_t aCommand, bool aExecute, int aDelay) { SendKvxCommand(iActAddress, aCommand, aExecute, aDelay); }

void TAutodetectEngine::SendToActual(uint8_t aCommand, uint8_t aData, bool aExecute, int aDelay) {
    SendKvxCommand(iActAddress, aCommand, aData, aExecute, aDelay);
}

// Addresses outside 0..255 are ignored, since they would index past DetectedElements. Switching
// off always uses the off delay.
void TAutodetectEngine::SendNeFetCommand(int aAddress, bool aFet) {
    if (aAddress < 0 || aAddress > 255) return;
    if (!aFet) {
        SendKvxCommand(aAddress, cNEFetOff, true, cFetOffDelay);
        return;
    }
    // Re-initialisation runs the creeping short measurement once before each switch-on, as long as
    // AnalogValuesTimerMode does not yet report it done.
    if (WorkingMode == wmReInitialization && AnalogValuesTimerMode != avCreepingShortDone) {
        // The current before the switch closes is measured first; the measurement switches it.
        StartMeasurement(avCreepingShort);
        return;
    }
    if (DetectedElements[size_t(aAddress)].Short == stKVXab) {
        SendKvxCommand(aAddress, false, cNoDelay); // a poll only: the switch must not close onto the short
        return;
    }
    // The plain switch-on waits cFetOnDelay. The answer is handled in whatever state the caller
    // set before calling, usually asFetOn.
    SendKvxCommand(aAddress, cNEFetOn, true, cFetOnDelay);
}

// These element types carry a serial number. When Options.SerialNo is on and no serial number has
// been read yet, FinishElement reads the APL version and then the serial number for them.
bool TAutodetectEngine::IsSerialType(int aNeType) const {
    switch (aNeType) {
    case 6: case 7: case 8: case 9: case 10: case 12: case 13: case 16: return true;
    default: return false;
    }
}

// The ZelBox is recognised by the type's display text. Without a text table the answer is always
// false, so no ZelBox handling happens.
bool TAutodetectEngine::TypeNameIs(int aNeType, const QString& name) const {
    return FTexts && FTexts->ElementTypStr(aNeType, 0, 0, 255) == name;
}

// ---- The state machine ----

void TAutodetectEngine::DoAutodetectState(int aAddress, int aCommand, int aRecvStatus, int aAnswer) {
    // A hook set in OnDoAutodetectState takes over the whole answer handling.
    if (OnDoAutodetectState) {
        OnDoAutodetectState(aAddress, aCommand, aRecvStatus, aAnswer);
        return;
    }
    // After a stop, only the signalling command group still handles answers.
    if (bStopped && AutodetectState != asExecuteCmdGroup) return;
    ActualizeDebug(QStringLiteral("DoAutodetectState START"));
    // S is the receive status, where 0 means a clean answer. A is the low byte of the answer.
    const int S = aRecvStatus;
    const int A = aAnswer & 0xFF;
    // Until the ZelBox short case has been handled, an answer from an element already known to
    // have a KVX short while its switch or branch switch is closing is treated as follows. The
    // short is drawn again, and any pending delayed command and execute delay are dropped, so
    // nothing more is sent onto the short.
    if (!bZelKVXAfterZELShortDone && aAddress >= 0 && aAddress <= 255) {
        const TElement& a = DetectedElements[size_t(aAddress)];
        if ((a.Short == stKVXab && (AutodetectState == asFetOn || AutodetectState == asFetOn1)) ||
            (a.ShortBranch == stKVXab && (AutodetectState == asZelFet1On || AutodetectState == asZelFet2On))) {
            AddShortCircuit(aAddress);
            SendCommand = TSendDelayCommand();
            iExecuteDelay = 0;
        }
    }
    // A short status, or any nonzero status during the two AUX plus/minus checks, ends the
    // handling here. In the stubs-off state and in AUX checks 3 and 6 it is not passed on to
    // ShortAnswer.
    if ((S & rsShort) || (S != 0 && (ModuleSwitchState == lsAUXCheck_SCPlusMinus1 || ModuleSwitchState == lsAUXCheck_SCPlusMinus2))) {
        if (ModuleSwitchState != lsStubsOff && ModuleSwitchState != lsAUXCheck3 && ModuleSwitchState != lsAUXCheck6) ShortAnswer();
        ActualizeDebug(QStringLiteral("DoAutodetectState END"));
        return;
    }
    // An element being initialised may have no node yet, so the selection is skipped in asInit and
    // in the command group.
    if (AutodetectState != asInit && AutodetectState != asExecuteCmdGroup)
        SelectNode(DetectedElements[size_t(qBound(0, iActAddress, 255))].Node);
    // A type timeout replaces the answer that arrived.
    if (CheckNeTypeTimeout()) return;
    // A pending execute delay is handled first: cNEExecute is sent and the state is left
    // unchanged. Its answer therefore comes back to the same state.
    if (iExecuteDelay > 0) {
        const int delay = iExecuteDelay;
        iExecuteDelay = 0;
        SendKvxCommand(iActAddress, cNEExecute, false, delay);
        return;
    }
    const int act = qBound(0, iActAddress, 255);
    TElement& E = DetectedElements[size_t(act)];
    // The log helper adds the receive error text for S, or the plain number when there is no text
    // table.
    const auto log = [&](int n) {
        AddLog(iActAddress, TAutodetectTexts::LogMessages()[n], FTexts ? FTexts->RecvErrorStr(S) : QString::number(S));
    };
    // A ZelBox AUX check is due when an error at the start of the bus was seen and the possible
    // ZelBox AUX error has not yet been treated.
    const auto zelBoxAuxCheckPending = [this] { return bZelBeginnOfBusErr && !bPossibleZelAUXErrTreated; };

    switch (AutodetectState) {
    case asInit:
        // An element is present only when the answer is clean and echoes the initialised address.
        // Address 0 never qualifies here.
        if (iActAddress >= 1 && S == 0 && A == iActAddress) {
            if (ReInit()) {
                E.bReInitialized = true;
                iLastReInitAddress = iActAddress;
            }
            ++iElementCount;
            emit ProgressPosition(iElementCount + 1);
            if (ActStub == Stub2) ++iElementCountConn2;
            SetStatusPanel(spNECount, TAutodetectTexts::StatusBar()[csbCount] + QString::number(iElementCount));
            bTopologyDetect = false;
            // When the entry one address below is a branch element whose child is still the
            // previous element, this element becomes its child.
            if (iBranchElement >= 1 && iActAddress >= 1) {
                TElement& before = DetectedElements[size_t(iActAddress - 1)];
                if (IsBranchElement(before.byNeType) && before.byChild == iPreviousNe) before.byChild = uint8_t(iActAddress);
            }
            // False from AddNewElement means the address already has a node. The duplicate is
            // flagged for TryNextConnector and the error bits, and the search goes on.
            if (AddNewElement(iActAddress)) {
                AutodetectState = asNeTypeGet;
                // The type request gets the high time limit. CheckNeTypeTimeout falls back to the
                // low baud rate if it runs out.
                TimeoutRestart(cNeTypeTimeoutHigh);
                SendToActual(cNEReadType);
            } else {
                bDoubleAdr = true;
                bDoubleAdrStub = ActStub;
                AutodetectionErrors |= uint16_t(1u << aeDuplicateAddress);
                InitNextElement(bTopologyDetect, S);
            }
        } else if (aAddress != 0 || S != 0 || A != aAddress) {
            InitNextElement(WorkingMode == wmReInitialization ? false : bTopologyDetect, S);
        } else if (iElementCount >= iMaxAutodetectElements) {
            // The poll of address 0 answered: no free address was left.
            if (AutodetectMode == amClassic) {
                bTooManyElemOnClassicBus = true;
                AutodetectionErrors |= uint16_t(1u << aeTooManyClassicElem);
                ShowMessage(MsgTooManyClassicElem);
            } else {
                bTooManyElemOnNeoClassicBus = true;
                AutodetectionErrors |= uint16_t(1u << aeTooManyNeoClassicElem);
                ShowMessage(MsgTooManyNeoClassicElem);
            }
            // In re-initialisation, stub 2 gets a node if it has none and the polling starts. A
            // normal run switches to re-initialisation and starts again.
            if (WorkingMode == wmReInitialization) {
                if (DetectedElements[cStub2ElementNr].Node < 0) AddNewElement(-2);
                StartNePoll();
            } else {
                WorkingMode = wmReInitialization;
                AutodetectionStart();
            }
        }
        break;

    case asFetOn:
        if (S != 0) {
            log(clmErrorFetOn);
            // Not picked again by SwitchOnNodeFets in this run: the scan behind it would repeat
            // without end.
            FFetOnFailed.insert(iActAddress);
            FinishElement(S);
            break;
        }
        // The first time the re-initialisation target's switch closes, the run goes back to
        // autodetection, and the message is shown once.
        if (WorkingMode == wmReInitialization && iActAddress == iReInitToAddress && !bReInitToAddressDone) {
            WorkingMode = wmAutoDetection;
            ShowMessage(MsgAutodetectionStarted);
            bReInitToAddressDone = true;
        }
        // The closed switch makes this element the parent node and the predecessor of the next
        // element.
        E.bFetOn = true;
        ActNode = E.Node;
        iPreviousNe = iActAddress;
        // The short test follows each switch-on. In autodetection its answer is awaited as a debug
        // datagram. In re-initialisation the asFetOn1 step runs at once by a direct call. The else
        // branch is reached only when the target has already been switched over.
        if (!(WorkingMode == wmReInitialization && iActAddress == iReInitToAddress)) {
            AutodetectState = asFetOn1;
            if (WorkingMode == wmAutoDetection) FHub.SendDebugDatagram(MakeDatagram(DTPMHwTstRequest, {3})); // short test
            else DoAutodetectState(iActAddress, 0, 0, 0);
        } else {
            AutodetectState = asInit;
            InitNextElement(false, S);
        }
        break;

    case asFetOn1:
        // The measurement depends on the case: autodetection without a possible ZelBox AUX error
        // measures the 4-wire short, re-initialisation measures the creeping short, and a pending
        // ZelBox AUX check measures the AUX short. Only when none applies does the search go on.
        if (WorkingMode == wmAutoDetection && !bPossibleZelAUXErr) StartMeasurement(av4WireShort);
        else if (WorkingMode == wmReInitialization) StartMeasurement(avCreepingShort);
        else if (zelBoxAuxCheckPending()) StartMeasurement(avZELKVXbAuxShort);
        else {
            // In the switch modes, 0 makes the next InitNextElement count up from address 1 again
            // behind the switch just closed.
            if (AutodetectMode == amRotarySwitch || AutodetectMode == amBinarySwitch) iActAddress = 0;
            AutodetectState = asInit;
            InitNextElement(false, S);
        }
        break;

    case asFetOff:
        break;

    case asZelFet1On:
        // While iBranchElement holds the ZelBox address, InitNextElement follows the branch logic
        // for the elements behind branch switch 1.
        E.bBranchFet1 = true;
        iPreviousNe = iActAddress;
        if (zelBoxAuxCheckPending()) StartMeasurement(avZELKVXbAuxShort);
        else {
            iBranchElement = iActAddress;
            InitNextElement(false, S);
        }
        break;

    case asZelFet2On:
        // A failed branch switch 2 is logged and the element is finished without following the
        // branch.
        if (S != 0) {
            // The branch switch failed: the element is finished and the search goes on.
            log(clmErrorFetOn);
            FinishElement(S);
            break;
        }
        E.bBranchFet2 = true;
        iPreviousNe = iActAddress;
        if (zelBoxAuxCheckPending()) StartMeasurement(avZELKVXbAuxShort);
        else InitNextElement(false, S);
        break;

    case asZelFet1Off:
        // In re-initialisation, the second side of the branch is checked for a creeping short. The
        // direct call runs the waiting state once, and it sends only after the measurement reports
        // done. A normal run switches branch 2 on instead.
        if (ReInit()) {
            AutodetectState = asCheckZELCreepingShortBeforeChildBefore;
            bCreepingShortZELBeforeDone = bCreepingShortZELAfterDone = false;
            bZELCheckSecondSide = true;
            StartMeasurement(avCreepingShortZELBeforeChildBefore);
            DoAutodetectState(iActAddress, 0, 0, 0);
        } else {
            AutodetectState = asZelFet2On;
            SendToActual(cNEBranchFet2On, true, cFetOnDelay);
        }
        break;

    case asNeTypeGet:
        // A failed type read is repeated. The type time limit is what bounds the repeats.
        if (S != 0) {
            SendToActual(cNEReadType);
            break;
        }
        // Re-initialisation keeps the stored type, except for branch elements, whose type is
        // always taken.
        if (!ReInit()) E.byNeType = uint8_t(A);
        if (IsBranchElement(A)) {
            E.byNeType = uint8_t(A);
            TimeoutReset();
            UpdateNodeText(iActAddress);
            if (TypeNameIs(A, QStringLiteral("ZelBox"))) {
                // The possible ZelBox AUX error is measured before the branch is entered. The
                // state stays asNeTypeGet.
                if (bPossibleZelAUXErr && !bPossibleZelAUXErrTreated) {
                    StartMeasurement(avZELKVXbAuxShort);
                    break;
                }
                if (!bPossibleZelAUXErrTreated) E.PossibleZELProblem = ZelSet(zelFound);
            }
            iBranchElement = iActAddress;
            // In a normal run branch switch 1 is closed next. In re-initialisation a branch with a
            // known short is skipped. Otherwise the creeping short checks run before branch switch
            // 1 is closed again.
            if (!ReInit()) {
                AutodetectState = asZelFet1On;
                SendToActual(cNEBranchFet1On, true, cFetOnDelay);
            } else if (E.ShortBranch != stNoShort) {
                InitNextElement(false, 0);
            } else {
                AutodetectState = asCheckZELCreepingShortBeforeChildBefore;
                bCreepingShortZELBeforeDone = bCreepingShortZELAfterDone = false;
                bZELCheckSecondSide = false;
                StartMeasurement(avCreepingShortZELBeforeChildBefore);
                DoAutodetectState(iActAddress, 0, 0, 0);
            }
        } else if (A == 255) {
            E.ChipCurrentState = ccsFull;
            AutodetectState = ReInit() ? asReInitDisplayElement : asSendReset;
            SendToActual(cNESetCurrent, cCM25xFullCurrent, true, cGetNeTypeDelay);
        } else {
            E.byNeType = uint8_t(A);
            TimeoutReset();
            UpdateNodeText(iActAddress);
            InitNextElement(false, S);
        }
        break;

    // The full-current sequence advances one step per answer: reset, panel version register 7 set
    // to 0x80, type request, type receive.
    case asSendReset:
        AutodetectState = asSetPanelVersion;
        SendToActual(cNEResetAppl, true, cNoDelay);
        break;

    case asSetPanelVersion:
        // bPanelVersionState makes FinishElement clear register 7 again, except for type 16.
        E.bPanelVersionState = true;
        AutodetectState = asCurrentFullNeTypeRequest;
        SendToActual(cNEWriteOutReg7, 0x80, true, cNoDelay);
        break;

    case asCurrentFullNeTypeRequest:
        AutodetectState = asCurrentFullNeTypeReceive;
        SendToActual(cNEReadType);
        break;

    case asCurrentFullNeTypeReceive:
        if (S != 0) {
            SendToActual(cNEReadType);
            break;
        }
        // The type is taken only while the stored type is still 255 and the element has a node.
        // byFullCurrNeType keeps it for the re-initialisation display.
        if (A != 255 && E.byNeType == 255 && E.Node >= 0) {
            TimeoutReset();
            E.byNeType = uint8_t(A);
            E.byFullCurrNeType = uint8_t(A);
            UpdateNodeText(iActAddress);
        }
        // Standard sensors read their chip current. A type still at 255 is asked again. Other
        // types take their current value from the configuration table.
        if (IsStandardSensor(E.byNeType)) {
            FZeroCurrentReadings = 0;
            AutodetectState = asCurrentGet;
            SendToActual(ReadInReg(2));
        } else if (E.byNeType == 255) {
            SendToActual(cNEReadType);
        } else {
            E.byKvxChipCurrentValue = ElementsConfiguration[E.byNeType].byKvxChipCurrentValue;
            FinishElement(S);
        }
        break;

    case asFinishElement:
        FinishElement(S);
        break;

    case asCurrentGet:
        if (S != 0) {
            log(clmErrorGetCurrent);
            FinishElement(S);
            break;
        }
        // Only the low 6 bits hold the current value. A nonzero value is accepted and the subtype
        // is read from register 3.
        E.byKvxChipCurrentValue = uint8_t(A & 0x3F);
        if (E.byKvxChipCurrentValue != 0) {
            // The zero-reading count restarts with every element that gives a value.
            FZeroCurrentReadings = 0;
            UpdateNodeText(iActAddress);
            AutodetectState = asSubTypeGet;
            SendToActual(ReadInReg(3));
        } else if (++FZeroCurrentReadings >= cMaxZeroCurrentReadings) {
            // A chip that keeps reading 0 would be asked without end: taken as a reading error.
            FZeroCurrentReadings = 0;
            log(clmErrorGetCurrent);
            FinishElement(S);
        } else {
            SendToActual(ReadInReg(2));
        }
        break;

    case asSubTypeGet:
        if (S != 0) {
            log(clmErrorGetNeType);
            FinishElement(S);
            break;
        }
        // For standard sensors with a text table, the chip current is refined from type, raw
        // current and subtype. The element's text is updated only when it has a node.
        E.bySubType = uint8_t(A);
        if (E.Node >= 0) {
            if (IsStandardSensor(E.byNeType) && FTexts)
                E.byKvxChipCurrentValue = FTexts->ElementCurrentKvxChipValue(E.byNeType, E.byKvxChipCurrentValue, E.bySubType, 255);
            UpdateNodeText(iActAddress);
        }
        FinishElement(S);
        break;

    case asGetAPLVersion:
        if (S != 0) {
            log(clmGetAPLVersion);
            E.iSerialNo = -1; // not available: FinishElement must not start the reading again
            FinishElement(S);
            break;
        }
        E.byAPLVersion = uint8_t(A);
        TimeoutReset();
        // Only APL version 3, or type 16, has a serial number. Every other element gets -1, which
        // keeps FinishElement, which checks for 0, from starting the reading again.
        if (A == 3 || E.byNeType == 16) {
            AutodetectState = asGetSerialNoLow;
            SendToActual(ReadInReg(4));
        } else {
            E.iSerialNo = -1;
            FinishElement(S);
        }
        break;

    case asGetSerialNoLow:
    case asGetSerialNoMid:
    case asGetSerialNoHigh: {
        // This relies on the three serial states lying next to each other in the enum.
        const int step = AutodetectState - asGetSerialNoLow; // 0 low, 1 mid, 2 high
        if (S != 0) {
            log(clmGetSerialLow + step);
            E.iSerialNo = -1;
            FinishElement(S);
            break;
        }
        TimeoutReset();
        // The low byte comes from register 4, then the mid byte from register 5 and the high byte
        // from register 6. Example: 0x34, 0x12 and 0x01 give 0x34 + 0x1200 + 0x10000 = 70196.
        if (step == 0) E.iSerialNo = A;
        else E.iSerialNo += A << (8 * step);
        if (step < 2) {
            AutodetectState = TAutodetectState(AutodetectState + 1);
            SendToActual(ReadInReg(5 + step));
            break;
        }
        // A serial number of 0 is stored as -1, so it is neither shown nor read again.
        if (E.iSerialNo == 0) E.iSerialNo = -1;
        UpdateNodeText(iActAddress);
        // With Differentiate9Kx on, three output registers are written before the second subtype
        // is read.
        if (Options.Differentiate9Kx) {
            AutodetectState = asDummyFapSetup1;
            SendToActual(WriteOutReg(1), 1, true, cNoDelay);
        } else {
            FinishElement(S);
        }
        break;
    }

    case asDummyFapSetup1:
    case asDummyFapSetup2:
    case asDummyFapSetup3:
        // Registers 1 and 2 are set to 1 without delay. Register 3 waits 500 ms before register 7
        // is read.
        if (S != 0) {
            log(clmErrorGetNeType);
            FinishElement(S);
        } else if (AutodetectState == asDummyFapSetup1) {
            AutodetectState = asDummyFapSetup2;
            SendToActual(WriteOutReg(2), 1, true, cNoDelay);
        } else if (AutodetectState == asDummyFapSetup2) {
            AutodetectState = asDummyFapSetup3;
            SendToActual(WriteOutReg(3), 1, true, 500);
        } else {
            AutodetectState = asSubType2Get;
            SendToActual(ReadInReg(7));
        }
        break;

    case asSubType2Get:
        if (S != 0) {
            log(clmErrorGetNeType);
            FinishElement(S);
            break;
        }
        // The second subtype is the high nibble of register 7.
        E.bySubType2 = uint8_t(A >> 4);
        UpdateNodeText(iActAddress);
        FinishElement(S);
        break;

    case asTestLoop:
        // No answer through stub 2 means no loop, and the search continues on stub 2.
        if (S != 0) {
            StartStub2();
        } else if (ReInit() || WorkingMode == wmReInitialization) {
            bool onStub2 = false;
            for (int a = 2; a <= 254 && !onStub2; ++a) onStub2 = DetectedElements[size_t(a)].Connectors == Stub2;
            if (onStub2) StartStub2();
            else if (DetectedElements[cStub2ElementNr].byPreviousNe != 255) LoopFound();
            else StartStub2();
        } else if (AutodetectMode == amClassic || AutodetectMode == amNeoClassic) {
            LoopFound();
        }
        break;

    case asAllNeFetsOff:
        // Each answer switches off the next valid element's switch. After the last one, address 0
        // is polled after the off delay to start the loop end search.
        E.bFetOn = false;
        if (SetNextValidNeAddress()) {
            SendToActual(cNEFetOff, true, cNoDelay);
        } else {
            iActAddress = 0;
            iLoopEndElement1 = iLoopEndElement2 = 0;
            AutodetectState = asSearchLoopEnd;
            SendKvxCommand(0, false, cFetOffDelay);
        }
        break;

    case asSearchLoopEnd:
        // An element that still answers with all switches open is reachable from the stub 2 side.
        // Up to two are kept as loop ends. The first poll of address 0 records nothing because
        // iActAddress is 0.
        if (S == 0 && iActAddress >= 1) {
            if (iLoopEndElement1 >= 1) iLoopEndElement2 = iActAddress;
            else iLoopEndElement1 = iActAddress;
        }
        if (SetNextValidNeAddress()) {
            // Two ends found stops the scan early with a loop. One end at the end of the scan is
            // also a loop.
            if (iLoopEndElement1 >= 1 && iLoopEndElement2 >= 1) LoopFound();
            else SendKvxCommand(iActAddress, false, cNoDelay);
        } else if (iLoopEndElement1 >= 1 || iLoopEndElement2 >= 1) {
            LoopFound();
        } else {
            // With no end found, stub 2 is started at address 0 in the same way as StartStub2.
            AddNewElement(-2);
            AutodetectState = asStart;
            iPreviousNe = cStub2ElementNr;
            iActAddress = 0;
            InitNextElement(bTopologyDetect, 0);
        }
        break;

    case asReInitDisplayElement:
        E.byNeType = E.byFullCurrNeType;
        UpdateNodeText(iActAddress);
        FinishElement(S);
        break;

    case asExecuteCmdGroup:
        break; // the signalling commands come with their own part

    case asCheckZELCreepingShortBeforeChildBefore:
        // The handler sends nothing until the measurement has set bCreepingShortZELBeforeDone. It
        // is then run again and closes the branch switch of the side under check.
        if (bCreepingShortZELBeforeDone) {
            AutodetectState = asCheckZELCreepingShortBeforeChildAfter;
            SendToActual(bZELCheckSecondSide ? cNEBranchFet2On : cNEBranchFet1On, true, cFetOnDelay);
        }
        break;

    case asCheckZELCreepingShortBeforeChildAfter:
        // The measurement after closing the switch runs next, and the direct call enters the
        // waiting state once.
        AutodetectState = asCheckZELCreepingShortBeforeChildAfterDone;
        StartMeasurement(avCreepingShortZELBeforeChildAfter);
        DoAutodetectState(iActAddress, 0, 0, 0);
        break;

    case asCheckZELCreepingShortBeforeChildAfterDone:
        // Once both checks are done, the branch switch state of the checked side is run directly,
        // as though its answer had arrived. The element is marked and the search continues behind
        // it.
        if (bCreepingShortZELAfterDone) {
            AutodetectState = bZELCheckSecondSide ? asZelFet2On : asZelFet1On;
            DoAutodetectState(iActAddress, 0, 0, 0);
        }
        break;

    default:
        break;
    }
    ActualizeDebug(QStringLiteral("DoAutodetectState END"));
}

// A short answer: the short is noted at the element last switched on (or at the stub start), and the
// search goes to stub 2 or re-initialises up to the element in front of the short.
void TAutodetectEngine::ShortAnswer() {
    // A short before any element on the stub belongs to the stub's own entry.
    if (ActStub == Stub1 && iElementCount == 0) iActAddress = cStub1ElementNr;
    if (ActStub == Stub2 && iElementCountConn2 == 0) iActAddress = cStub2ElementNr;
    TElement& E = DetectedElements[size_t(qBound(0, iActAddress, 255))];
    // The AUX checks set their own short types. A short while a branch switch closes goes to
    // ShortBranch. Anything else is a KVX short on the element.
    if (ModuleSwitchState == lsAUXCheck_SCPlusMinus1) E.Short = stAUX1PlusMinus;
    else if (ModuleSwitchState == lsAUXCheck_SCPlusMinus2) E.Short = stAUX2PlusMinus;
    else if (AutodetectState == asZelFet1On || AutodetectState == asZelFet2On) E.ShortBranch = stKVXab;
    else E.Short = stKVXab;
    AddShortCircuit(iActAddress);
    // A ZelBox that is its own child and in a branch is marked as treated, with the short before
    // the child. Every found ZelBox keeps the address of the short.
    if (E.PossibleZELProblem == ZelSet(zelFound)) {
        if (E.byChild == iActAddress && E.bInBranch) E.PossibleZELProblem |= ZelSet(zelKVXBeforeChild) | ZelSet(zelTreated);
        E.iAdrZelBoxShort = iActAddress;
    }
    // The pending delayed command and the execute delay are dropped, so nothing is sent onto the
    // short.
    SendCommand = TSendDelayCommand();
    iExecuteDelay = 0;
    // With no element found at all, stub 2 is tried. Otherwise re-initialisation runs up to the
    // element at the short.
    if (iElementCount < 1) {
        TryNextConnector(lsStubSwitch2On);
    } else {
        LastAutodetectMode = AutodetectMode;
        WorkingMode = wmReInitialization;
        iReInitToAddress = iActAddress;
        AutodetectionStart();
    }
}

void TAutodetectEngine::FinishElement(int aRecvStatus) {
    TElement& E = DetectedElements[size_t(qBound(0, iActAddress, 255))];
    if (ReInit()) TimeoutReset();
    // Each restore step sends one command and returns through asFinishElement to FinishElement, so
    // the steps run one per answer in this order: panel register 7 cleared, type-specific current,
    // serial number. Example: an element with full current and panel state needs two answers
    // before InitNextElement.
    if (E.bPanelVersionState && E.byNeType != 16) {
        E.bPanelVersionState = false;
        AutodetectState = asFinishElement;
        SendToActual(cNEWriteOutReg7, 0, true, cNoDelay);
    } else if (E.ChipCurrentState == ccsFull) {
        E.ChipCurrentState = ccsTypeSpecific;
        AutodetectState = asFinishElement;
        SendToActual(cNESetCurrent, E.byKvxChipCurrentValue, true, cNoDelay);
    } else if (Options.SerialNo && IsSerialType(E.byNeType) && E.iSerialNo == 0) {
        AutodetectState = asGetAPLVersion;
        SendToActual(ReadInReg(3));
    } else {
        InitNextElement(false, aRecvStatus);
    }
}

// ---- Next element ----

void TAutodetectEngine::InitNextElement(bool aTopologyDetect, int aRecvStatus) {
    // A hook set in OnInitNextElement replaces the whole next-element logic.
    if (OnInitNextElement) {
        OnInitNextElement(aTopologyDetect, aRecvStatus);
        return;
    }
    if (bStopped) return;
    const auto entry = [this]() -> TElement& { return DetectedElements[size_t(qBound(0, iActAddress, 255))]; };
    // Re-initialisation cleanup: the shorts found before are drawn again.
    if (WorkingMode == wmReInitialization && entry().Short != stNoShort && entry().Node >= 0) {
        TElement& E = entry();
        if (bPossibleZelAUXErrTreated) {
            const bool after = E.PossibleZELProblem & ZelSet(zelShortAfterChild);
            if ((after && FSelectedNode == E.Node && (AutodetectState == asFetOn || AutodetectState == asFetOn1)) ||
                (!after && iActAddress >= 1 && iActAddress <= iMaxAutodetectElements))
                AddShortCircuit(iActAddress);
        } else if ((E.bBranchFet1 || E.bBranchFet2) && E.byChild != iActAddress) {
            if (TypeNameIs(E.byNeType, QStringLiteral("ZelBox"))) E.PossibleZELProblem |= ZelSet(zelKVXAfterZEL);
            E.iAdrZelBoxShort = iActAddress;
        } else {
            AddShortCircuit(iActAddress);
        }
        if (ReInit() && E.ShortBranch != stNoShort) AddShortCircuit(iActAddress);
    }
    // Re-initialisation progress.
    if (WorkingMode == wmReInitialization) {
        int n1 = 0, n2 = 0;
        for (int a = 1; a <= iMaxAutodetectElements; ++a) {
            const TElement& e = DetectedElements[size_t(a)];
            if (e.bReInitialized) continue;
            const bool here = e.Connectors == ActStub || e.Connectors == AllStubs;
            if (here) ++n1;
            else if (!here && e.byNeType != 0) ++n2;
        }
        if (ActStub == Stub1) {
            // On stub 1, a short at the stub 2 entry with nothing left on stub 1 moves the work to
            // stub 2 and starts polling. A stub 1 without elements is switched off.
            if (DetectedElements[cStub2ElementNr].Short != stNoShort && n1 == 0 &&
                ((!bPossibleZelAUXErr && !bPossibleZelAUXErrTreated) || (ReInit() && !bPossibleZelAUXErrTreated))) {
                AddNewElement(-2);
                iActAddress = cStub2ElementNr;
                iBranchElement = 0;
                AddShortCircuit(cStub2ElementNr);
                ActStub = Stub2;
                StartNePoll();
                return;
            }
            if (iElementCount == 0 && n1 == 0) {
                TryNextConnector(lsStubSwitch1Off);
                return;
            }
        }
        // When nothing is left here but elements remain elsewhere, the search returns to the last
        // re-initialised address and switches stub 2 on.
        if (n1 == 0 && n2 >= 1) {
            iActAddress = iLastReInitAddress;
            TryNextConnector(lsStubSwitch2On);
            return;
        }
    }
    TElement& E = entry();
    if (AutodetectMode == amClassic || AutodetectMode == amNeoClassic) {
        // A nonzero status means no element answered at iActAddress.
        if (aRecvStatus != 0) {
            if (aTopologyDetect) {
                // A rejected init recurses with rsNoAnswer, which steps the mode again, until a
                // mode accepts the address or FinishIt ends the run.
                if (!SetNextBusType()) return;
                AutodetectState = asInit;
                if (!InitializeNE(iActAddress, false, AutodetectMode)) InitNextElement(aTopologyDetect, rsNoAnswer);
            } else if (iElementCount < iMaxAutodetectElements) {
                if (E.AddressType == amStopped || E.AddressType == amClassic) {
                    AutodetectState = asInit;
                    InitializeNE(iActAddress, false, AutodetectMode); // the second try goes out as neo-classic
                } else if (iBranchElement < 1) {
                    // Outside a branch, a missing element means the end of the stub, and the loop
                    // test starts.
                    TryNextConnector(lsLoopSwitch1); // end of the stub
                } else if (iActAddress != iBranchElement + 1 || DetectedElements[size_t(iBranchElement)].bBranchFet2) {
                    E.AddressType = amStopped;
                    iActAddress = iBranchElement;
                    iPreviousNe = iActAddress;
                    iBranchElement = 0;
                    AutodetectState = asFetOn;
                    SendNeFetCommand(iActAddress, true); // continue behind the ZelBox
                } else {
                    // Nothing behind the first branch switch: try the branch from its other end.
                    E.AddressType = amStopped;
                    iActAddress = iBranchElement;
                    AutodetectState = asZelFet1Off;
                    SendToActual(cNEBranchFet1Off, true, cBranchFetOffDelay);
                }
            } else {
                // Once the element count has reached the maximum, the stub is treated as ended.
                TryNextConnector(lsLoopSwitch1);
            }
        } else if (AutodetectState == asStart || E.bFetOn) {
            AutodetectState = asInit;
            if (SetNextFreeNeAddress()) {
                InitializeNE(iActAddress, false, AutodetectMode);
            } else {
                iActAddress = 0;
                SendKvxCommand(0, false, cNoDelay);
            }
        } else if (iBranchElement == 0 || iActAddress != iBranchElement) {
            AutodetectState = asFetOn;
            SendNeFetCommand(iActAddress, true);
        } else if (E.ShortBranch != stNoShort) {
            AutodetectState = asFetOn;
            SendNeFetCommand(iActAddress, true);
            iBranchElement = 0;
        } else if (!E.bBranchFet1) {
            AutodetectState = asZelFet1On;
            SendToActual(cNEBranchFet1On, true, cFetOnDelay);
        } else if (SetNextFreeNeAddress()) {
            AutodetectState = asInit;
            InitializeNE(iActAddress, false, AutodetectMode);
        } else {
            FinishIt();
        }
        return;
    }
    // Only the classic and the switch modes are handled. Any other mode does nothing.
    if (AutodetectMode != amRotarySwitch && AutodetectMode != amBinarySwitch) return;

    // Rotary and binary switch modes (T-tap trees).
    const bool reinitRun = WorkingMode == wmReInitialization;
    // In re-initialisation, a clean answer from an element not on the current stub ends the stub
    // at the last re-initialised address.
    if (ReInit() && aRecvStatus == 0 && !(E.Connectors == ActStub || E.Connectors == AllStubs) && iActAddress >= 1 &&
        iActAddress <= 254) {
        iActAddress = iLastReInitAddress;
        TryNextConnector(lsLoopSwitch1);
        return;
    }
    // In re-initialisation, an element first found in binary mode is retried in binary. Otherwise
    // the switches under its predecessor are closed to reach it.
    if (reinitRun && aRecvStatus == rsNoAnswer) {
        if (E.FoundAdrType == amBinarySwitch) {
            AutodetectMode = amBinarySwitch;
            InitNextElement(false, 0);
        } else {
            SwitchOnNodeFets(E.byPreviousNe);
        }
        return;
    }
    if (CheckInvalidAddresses()) return;
    // The switch scan goes on below the maximum address. In re-initialisation it stops at an
    // element that is already done, and then a sibling is looked for.
    bool goOn = iActAddress < iMaxAutodetectElements && !(reinitRun && entry().bReInitialized);
    if (!goOn && reinitRun) goOn = NextNotInitSibling();
    if (!goOn) {
        // A finished scan behaves by case: topology detection moves to the next bus type,
        // re-initialisation closes the next switches in rotary mode, and the rotary pass is
        // followed by a binary pass over all addresses. After the binary pass, the next tree level
        // is opened in rotary mode.
        if (aTopologyDetect) {
            if (!SetNextBusType()) return;
            AutodetectState = asInit;
            InitializeNE(iActAddress, false, AutodetectMode);
        } else if (ReInit()) {
            AutodetectMode = amRotarySwitch;
            SwitchOnNodeFets(iActAddress);
        } else if (AutodetectMode == amRotarySwitch) {
            AutodetectMode = amBinarySwitch;
            iActAddress = 0;
            InitNextElement(false, 0); // all addresses once more
        } else {
            AutodetectMode = amRotarySwitch;
            SwitchOnNodeFets(iActAddress);
        }
        return;
    }
    TAutodetectMode mode = AutodetectMode;
    if (reinitRun) {
        // When no element is left in detecting order, a target in range has its switch commanded
        // on and the run resumes autodetection with the next element. Without a target in range,
        // the loop test follows.
        if (!SetNextReInitAddress()) {
            if (iReInitToAddress <= iMaxAutodetectElements) {
                iActAddress = iReInitToAddress;
                AutodetectState = asFetOn;
                SendNeFetCommand(iReInitToAddress, true);
                WorkingMode = wmAutoDetection;
                ShowMessage(MsgAutodetectionStarted);
                AutodetectState = asInit;
                InitNextElement(aTopologyDetect, aRecvStatus);
            } else {
                TryNextConnector(lsLoopSwitch1);
            }
            return;
        }
        // A predecessor of 0 becomes 255, which lies outside 1..iMaxAutodetectElements, so no
        // switch is commanded for it.
        const int previous = entry().byPreviousNe == 0 ? 255 : entry().byPreviousNe;
        if (previous >= 1 && previous <= iMaxAutodetectElements && !DetectedElements[size_t(previous)].bFetOn) {
            iActAddress = previous;
            AutodetectState = asFetOn;
            SendNeFetCommand(previous, true);
        }
        // The element is initialised in the mode it was found in, or in the current mode if none
        // was recorded.
        mode = entry().FoundAdrType != amStopped ? entry().FoundAdrType : AutodetectMode;
    } else {
        // A normal run counts up. With TTapFreeAddressesOnly, addresses that already have a node
        // are skipped, but the count never passes the maximum. Example: nodes at 3 and 4 take the
        // scan from 2 straight to 5.
        ++iActAddress;
        if (Options.TTapFreeAddressesOnly)
            while (iActAddress < iMaxAutodetectElements && DetectedElements[size_t(iActAddress)].Node >= 0) ++iActAddress;
    }
    AutodetectState = asInit;
    InitializeNE(iActAddress, false, mode);
}

void TAutodetectEngine::SwitchOnNodeFets(int aAddress) {
    Q_UNUSED(aAddress);
    // This works only in the switch modes. Without a parent node, address 1's node is used. If
    // that is missing too, polling starts.
    if (AutodetectMode != amRotarySwitch && AutodetectMode != amBinarySwitch) return;
    if (ActNode < 0) {
        if (DetectedElements[1].Node < 0) {
            StartNePoll();
            return;
        }
        ActNode = DetectedElements[1].Node;
    }
    for (;;) {
        // The first element with a node, an open switch and no earlier switch-on failure is
        // switched on. In autodetection it must also be a child of ActNode.
        for (int a = 1; a <= iMaxAutodetectElements; ++a) {
            const TElement& e = DetectedElements[size_t(a)];
            if (e.Node < 0 || e.bFetOn || FFetOnFailed.contains(a)) continue;
            if (WorkingMode == wmAutoDetection && Nodes()[e.Node].Parent != ActNode) continue;
            iActAddress = a;
            AutodetectState = asFetOn;
            SendNeFetCommand(iActAddress, true);
            return;
        }
        // When no such element exists, the search moves one level up the tree. At the root, the
        // next connector is chosen: stub 2 after a short circuit error, the loop test otherwise.
        const int parent = ActNode >= 0 ? Nodes()[ActNode].Parent : -1;
        if (ActNode < 0 || parent < 0) {
            TryNextConnector(AutodetectionErrors & (1u << aeShortCircuit) ? lsStubSwitch2On : lsLoopSwitch1);
            return;
        }
        ActNode = parent;
    }
}

// ---- Stubs, loop, end ----

void TAutodetectEngine::TryNextConnector(TModuleSwitchState aSwitchState) {
    // Connector changes happen only from stub 1. On stub 2, or in autodetection after an address
    // range fault, polling starts instead.
    if (ActStub != Stub1 || (WorkingMode != wmReInitialization && (AutodetectionErrors & (1u << aeAddressRangeFault)))) {
        StartNePoll();
        return;
    }
    // The duplicate node is added once per run for the stub where the duplicate was found.
    if (bDoubleAdr && !bDoubleAdrHandled && bDoubleAdrStub == ActStub) {
        AddNewElement(-5);
        bDoubleAdrHandled = true;
    }
    if (iBranchElement >= 1) {
        TElement& b = DetectedElements[size_t(iBranchElement)];
        // A ZelBox with a recorded short problem has the short drawn at the stored address. A
        // short found while the switch closed ends the ZelBox case and puts the run back in
        // autodetection.
        if (b.PossibleZELProblem & (ZelSet(zelKVXAfterZEL) | ZelSet(zelKVXBeforeChild) | ZelSet(zelShortAfterChild))) {
            iActAddress = iBranchElement;
            iBranchElement = 0;
            AddShortCircuit(b.iAdrZelBoxShort);
            if (!bZelKVXAfterZELShortDone && AutodetectState == asFetOn1) {
                WorkingMode = wmAutoDetection;
                bZelKVXAfterZELShortDone = true;
            }
        }
    }
    iBranchElement = 0;
    ModuleSwitchControl(aSwitchState);
    const TShortType s = DetectedElements[cStub1ElementNr].Short;
    // In re-initialisation, an ERT or AUX short at the stub 1 entry adds stub 2 and starts
    // polling.
    if (WorkingMode == wmReInitialization && (s == stKVXbERT1 || s == stKVXbERT2 || s == stAUX1PlusMinus || s == stAUX2PlusMinus)) {
        AddNewElement(-2);
        StartNePoll();
    }
}

void TAutodetectEngine::StartStub2() {
    // asStart makes InitNextElement in the classic modes initialise the next free address, with
    // the stub 2 entry as predecessor.
    AddNewElement(-2);
    AutodetectState = asStart;
    iPreviousNe = cStub2ElementNr;
    InitNextElement(bTopologyDetect, 0);
}

void TAutodetectEngine::LoopFound() {
    if (WorkingMode == wmReInitialization) bLoopFound = true;
    // In the switch modes the stub 2 node hangs at the loop ends (-4). In the classic modes it
    // hangs beside ActNode (-3). Every connected element is then on all stubs.
    AddNewElement(AutodetectMode == amRotarySwitch || AutodetectMode == amBinarySwitch ? -4 : -3);
    for (TElement& e : DetectedElements)
        if (e.Connectors != NoStub) e.Connectors = AllStubs;
    StartNePoll();
}

void TAutodetectEngine::Finished() {
    TimeoutReset();
    if (ActStub == Stub1) {
        // After stub 1 the mode is stopped, unless the current element has a ZelBox short before
        // its child. The loop test follows. After stub 2 the run stops.
        if (!(DetectedElements[size_t(qBound(0, iActAddress, 255))].PossibleZELProblem & ZelSet(zelKVXBeforeChild)))
            AutodetectMode = amStopped;
        TryNextConnector(lsLoopSwitch1);
    } else {
        iActAddress = 0;
        StopIt();
    }
}

void TAutodetectEngine::FinishIt() {
    ShowMessage(MsgAutodetectionFinished);
    TimeFinished = QDateTime::currentDateTime();
    // The hook gets to act before Finished changes the connector or stops the run.
    if (OnFinishIt) OnFinishIt(); // parts list, panels and error summary
    Finished();
}

// ---- Tree ----

TNETopologyType TAutodetectEngine::NETopologyType(int aAddress) {
    TElement& e = DetectedElements[size_t(qBound(0, aAddress, 255))];
    // The in-branch flag is recalculated outside the command group: an element is in a branch
    // while a branch element is active and it is not a branch element itself.
    if (AutodetectState != asExecuteCmdGroup) e.bInBranch = !(IsBranchElement(e.byNeType) || iBranchElement < 1);
    switch (AutodetectMode) {
    case amClassic:
    case amNeoClassic:
    case amMixed:
        return e.bInBranch ? ttInBranch : IsBranchElement(e.byNeType) ? ttBranch : ttClassic;
    case amRotarySwitch:
    case amBinarySwitch:
        // In the switch modes the first element of a node is the switch element.
        return bFirstElementInNode ? ttTTapSwitch : ttTTap;
    default:
        return ttNone;
    }
}

QString TAutodetectEngine::ElementNodeText(int aAddress) const {
    const TElement& e = DetectedElements[size_t(qBound(0, aAddress, 255))];
    QString t = GetLoopAddressStr(aAddress) + QStringLiteral("  ") + AutoDetectModeStr(e.AddressType);
    // Without a text table the type is shown as two uppercase hex digits.
    t += QStringLiteral("  ") + (FTexts ? FTexts->ElementTypStr(e.byNeType, e.byKvxChipCurrentValue, e.bySubType, e.bySubType2)
                                        : QStringLiteral("%1").arg(e.byNeType, 2, 16, QLatin1Char('0')).toUpper());
    // Serial numbers up to six digits get one leading zero. Example: 70196 is shown as S/N:070196.
    if (e.iSerialNo > 0)
        t += QStringLiteral("  S/N:") + (e.iSerialNo <= 999999 ? QStringLiteral("0") : QString()) + QString::number(e.iSerialNo);
    // An element found on a manual switch setting gets the address range fault text.
    if (e.ManualAddress > 0) t += QStringLiteral("  ") + TAutodetectTexts::ErrorLines()[msgAddressRangeFault];
    return t;
}

void TAutodetectEngine::UpdateNodeText(int aAddress) {
    // Only addresses 1 to 254 are shown. The stub entries are left as they are.
    if (aAddress < 1 || aAddress > 254) return;
    SetNodeText(DetectedElements[size_t(aAddress)].Node, ElementNodeText(aAddress));
}

bool TAutodetectEngine::AddNewElement(int aAddress) {
    if (bStopped) return false;
    const bool reinit = WorkingMode == wmReInitialization;
    const QString kvx = TAutodetectTexts::LogMessages()[clmConnector];
    const auto parentOf = [this](int node) { return node >= 0 && node < Nodes().size() ? Nodes()[node].Parent : -1; };
    const QString duplicateLine = TAutodetectTexts::ErrorLines()[msgDuplicateAddress];
    // An address that already has a node is a duplicate and always returns false. In autodetection
    // it is logged, marked and added as a duplicate node under ActNode, and its place is kept for
    // the re-initialisation (-5).
    if (aAddress > 0 && aAddress <= 255 && DetectedElements[size_t(aAddress)].Node >= 0) {
        TElement& e = DetectedElements[size_t(aAddress)];
        if (!reinit) {
            AddLog(iActAddress, TAutodetectTexts::LogMessages()[clmDoubleAddress], AutoDetectModeStr(e.AddressType), QString::number(aAddress));
            e.bDoubleAddress = true;
            iDoubleLastAdr = iPreviousNe;
            iDoubleAdrPos = iActAddress;
            AddNode(ActNode, QString::number(iActAddress) + u' ' + duplicateLine, iActAddress);
        }
        return false;
    }
    switch (aAddress) {
    case -5:
        // In re-initialisation the duplicate node goes back under the node of the element that was
        // in front of it.
        if (reinit)
            AddNode(DetectedElements[size_t(qBound(0, iDoubleLastAdr, 255))].Node, QString::number(iDoubleAdrPos) + u' ' + duplicateLine,
                    iDoubleAdrPos);
        return true;
    case -4:
    case -3: {
        int node;
        if (aAddress == -4) {
            // With two loop ends, if end 2's predecessor is end 1, ActNode becomes end 2's node
            // and end 1 the predecessor. Otherwise ActNode becomes end 1's node and end 2 the
            // predecessor. Stub 2 then hangs under ActNode's parent.
            if (iLoopEndElement1 >= 1 && iLoopEndElement2 >= 1) {
                const TElement& e1 = DetectedElements[size_t(iLoopEndElement1)];
                const bool firstIsPredecessor = DetectedElements[size_t(iLoopEndElement2)].byPreviousNe == iLoopEndElement1;
                ActNode = firstIsPredecessor ? DetectedElements[size_t(iLoopEndElement2)].Node : e1.Node;
                iPreviousNe = firstIsPredecessor ? iLoopEndElement1 : iLoopEndElement2;
                node = AddNode(parentOf(ActNode), kvx + QStringLiteral(" 2"), cStub2ElementNr);
            } else {
                // With one loop end, stub 2 hangs directly under that end.
                const int end = iLoopEndElement1 >= 1 ? iLoopEndElement1 : iLoopEndElement2;
                node = AddNode(DetectedElements[size_t(qBound(0, end, 255))].Node, kvx + QStringLiteral(" 2"), cStub2ElementNr);
                iPreviousNe = end;
            }
        } else {
            node = AddNode(parentOf(ActNode), kvx + QStringLiteral(" 2"), cStub2ElementNr);
        }
        TElement& s2 = DetectedElements[cStub2ElementNr];
        s2.byPreviousNe = uint8_t(iPreviousNe);
        s2.Connectors = Stub2;
        s2.Node = node;
        emit TreeExpanded();
        return true;
    }
    case -2: {
        // In re-initialisation, or while SaveActNodeForReInit is negative, ActNode is taken from
        // it. Otherwise the current ActNode is stored there. A negative ActNode puts stub 2 at the
        // top level.
        if (reinit || SaveActNodeForReInit < 0) ActNode = SaveActNodeForReInit;
        else SaveActNodeForReInit = ActNode;
        AddNode(-1, QString()); // separator
        const int node = AddNode(parentOf(ActNode), kvx + QStringLiteral(" 2"), cStub2ElementNr);
        TElement& s2 = DetectedElements[cStub2ElementNr];
        s2.byPreviousNe = cStub2ElementNr;
        s2.Connectors = Stub2;
        s2.Node = node;
        return true;
    }
    case -1: {
        // The stub 1 entry is a top-level node and becomes the parent for the first elements.
        TElement& s1 = DetectedElements[cStub1ElementNr];
        s1.Connectors = Stub1;
        s1.Node = AddNode(-1, kvx + QStringLiteral(" 1"), cStub1ElementNr);
        ActNode = s1.Node;
        return true;
    }
    default:
        break;
    }
    if (aAddress < 1 || aAddress > 254) return false;
    TElement& e = DetectedElements[size_t(aAddress)];
    const QString text = GetLoopAddressStr(aAddress) + QStringLiteral("  ") + AutoDetectModeStr(e.AddressType);
    int parent = -1;
    // T-tap elements hang under ActNode. In re-initialisation a T-tap switch element hangs under
    // its recorded predecessor. Classic, branch and in-branch elements are top-level nodes.
    switch (NETopologyType(aAddress)) {
    case ttTTap:
        parent = ActNode;
        break;
    case ttTTapSwitch:
        parent = reinit && e.byPreviousNe != 0 ? DetectedElements[e.byPreviousNe].Node : ActNode;
        break;
    default:
        parent = -1; // classic, branch and in-branch elements: top level, in order
        break;
    }
    e.Node = AddNode(parent, text, aAddress);
    e.Connectors = ActStub;
    // The predecessor is taken only in the first run, so re-initialisation keeps the tree found
    // before.
    if (!reinit) e.byPreviousNe = uint8_t(iPreviousNe);
    SelectNode(DetectedElements[size_t(qBound(0, iActAddress, 255))].Node);
    // asInit counts the element before this call, so the first element gets order 1.
    // SetNextReInitAddress and NextNotInitSibling look for iElementCount + 1. An unhandled
    // duplicate takes one off the order.
    e.iDetectingOrder = iElementCount - (bDoubleAdr && !bDoubleAdrHandled ? 1 : 0);
    if (e.ManualAddress > 0) AutodetectionErrors |= uint16_t(1u << aeAddressRangeFault);
    // FoundAdrType keeps the mode of the first find, which re-initialisation uses to address the
    // element again.
    if (!reinit) e.FoundAdrType = e.AddressType;
    return true;
}
