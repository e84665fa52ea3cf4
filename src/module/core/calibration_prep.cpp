/*
 * Builds lists of datagrams, each carrying the delay to wait before it, and joins the switching
 * steps into the calibration preparation without sending anything.
 */
#include "calibration_prep.h"

#include "datagram_types.h"
#include "switch_datagrams.h"

QList<TTimedDatagram> StubFetCommand(int stub, bool on) {
    const uint8_t mask = KvxStubMask(stub);
    // The same mask selects the switches and gives their new state, so switching off writes zero
    // for them.
    return {{0, KvxSwitchDatagram(mask, on ? mask : uint8_t(0))}};
}

QList<TTimedDatagram> AuxFetCommand(int stub, bool on, bool aux12V) {
    const uint8_t mask = ErtStubMask(stub);
    // Switching on in 28 V mode is one step; any other case is two steps, the AUX switches off and
    // then the relay.
    if (on && !aux12V) return {{0, ErtSwitchDatagram(mask, mask)}};
    return {{0, ErtSwitchDatagram(mask, 0)}, {0, AuxRelayDatagram(stub, on && aux12V)}};
}

QList<TTimedDatagram> CalibrationPrepSequence(int channel, bool aux12V) {
    QList<TTimedDatagram> s;
    s.append({0, SingleStepModeDatagram(true)});
    s.append({0, MakeDatagram(DTPMHwTstRequest, {4, 0x00, 0x00, 0x00, 0x40})}); // 4, then 2.0f
    const uint8_t b = (channel == 20 || channel == 21) ? 0 : 255;
    s.append({0, MakeDatagram(DTPMHwTstRequest, {8, b, 2, 0, 0})});
    s.append(StubFetCommand(3, true));
    QList<TTimedDatagram> aux = AuxFetCommand(3, true, aux12V);
    // The wait goes on the first AUX step so that it follows the line switches by 100 ms.
    aux.first().DelayMs = cPrepFetDelay;
    s.append(aux);
    s.append({cPrepFetDelay, MakeDatagram(DTPMSingleStepMode, {0, 0})});
    return s;
}
