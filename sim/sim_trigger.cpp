/*
 * Decides whether one bus record matches the programmed traffic trigger and keeps the trigger's
 * state between cycles. Hits applies the rule alone: kind bits chosen by the address mode, result
 * bits derived from the receive status and bus event, then the address, command and byte filters.
 * CheckCycle adds a countdown, so a hit during a bus cycle silences the trigger for the next
 * cycles. Bytes and SetBytes convert the trigger to and from its data bytes through the datagram
 * record's Write and Read.
 */
#include "sim_trigger.h"

#include "text_helpers.h"

#include <cstring>

namespace {

// The kind bit of an address mode; -1 for a mode without one.
int KindBit(uint8_t addrMode) {
    // Modes 4 and 13 share one bit, and so do 5 and 14. Other modes, such as 2 or 9, have no bit,
    // so such a record never passes a kind filter.
    switch (addrMode) {
    case 1: return tmInitialisation;
    case 6: return tmInterrogation;
    case 7: return tmInterrogationDetached;
    case 8: return tmInterrogationRemoval;
    case 10: return tmInterrogationZero;
    case 11: return tmInterrogationZeroLst;
    case 12: return tmInterrogationZeroLent;
    case 4:
    case 13: return tmCommandWoExtension;
    case 5:
    case 14: return tmCommandWExtension;
    default: return -1;
    }
}

// Compares up to the count of the mode byte: observed bytes against programmed ones, as far as both
// exist.
bool Compare(uint8_t countMode, const QByteArray& observed, int observedFrom, const TKvxIoBuffer& programmed,
             int programmedFrom) {
    // The low bits give how many bytes to compare, and the others give how. A count of 0 compares
    // nothing and passes.
    const int count = countMode & cmByteCountMask;
    const int mode = countMode & cmModeMask;
    for (int i = 0; i < count; ++i) {
        const int o = observedFrom + i, p = programmedFrom + i;
        // Stops at the end of the observed bytes or past programmed index 5, so a short record
        // passes on the bytes it holds. With a count of 4 and 2 observed bytes, only 2 are
        // compared.
        if (o >= observed.size() || p > 5) break;
        const uint8_t a = uint8_t(observed[o]), b = programmed[p];
        // Every mode other than below-equal and greater-equal compares for equality.
        const bool ok = mode == cmModeBelowEqual ? a <= b : mode == cmModeGreaterEqual ? a >= b : a == b;
        if (!ok) return false;
    }
    return true;
}

} // namespace

TTriggerDatagram TSimTrigger::Unprogrammed() {
    TTriggerDatagram t;
    t.DType = DTMPTriggerStatus;
    t.Mode = TriggerUnprogrammed;
    // Every field other than the type and mode is filled with FFh.
    t.ExtensionCountMode = t.RecvDataCountMode = t.AddressFirst = t.AddressLast = 0xFF;
    t.SendData.Bytes.fill(0xFF);
    t.RecvData.Bytes.fill(0xFF);
    return t;
}

QByteArray TSimTrigger::Bytes() const {
    TDebugDatagram dg;
    FTrigger.Write(dg);
    // Returns only the data bytes; the datagram header that Write fills is dropped.
    return QByteArray(reinterpret_cast<const char*>(dg.Data), TTriggerDatagram::DataSize);
}

void TSimTrigger::SetBytes(const QByteArray& bytes) {
    TDebugDatagram dg;
    dg.DType = DTMPTriggerStatus;
    // Extra input bytes are ignored. Input shorter than the data size yields the unprogrammed
    // trigger, not a partial one.
    dg.Size = uint16_t(qMin(int(bytes.size()), TTriggerDatagram::DataSize));
    std::memcpy(dg.Data, bytes.constData(), dg.Size);
    Set(dg.Size < TTriggerDatagram::DataSize ? Unprogrammed() : TTriggerDatagram::Read(dg));
}

bool TSimTrigger::Hits(const TTriggerDatagram& t, const TSimTriggerRecord& r) {
    if (t.Mode == TriggerUnprogrammed) return false;
    // Kind bits 0..8.
    const uint32_t kindMask = 0x1FF;
    const uint32_t resultMask = TriggerBit(tmNoAnswer) | TriggerBit(tmWrongAnswer) | TriggerBit(tmIgnoredAnswer) |
                                TriggerBit(tmShortCircuit) | TriggerBit(tmHighCurrent);
    const uint32_t kinds = t.Mode & kindMask, results = t.Mode & resultMask;
    // With no kind and no result bits set, the trigger never hits, whatever its filters say.
    if (kinds == 0 && results == 0) return false;
    if (kinds != 0) {
        const int bit = KindBit(r.AddrMode);
        if (bit < 0 || !(kinds & TriggerBit(bit))) return false;
    }
    if (results != 0) {
        uint32_t seen = 0;
        if (r.Status & rsNoAnswer) seen |= TriggerBit(tmNoAnswer);
        if (r.Status & rsWrongCmdAnswer) seen |= TriggerBit(tmWrongAnswer);
        if (r.Status & rsIgnoredAnswer) seen |= TriggerBit(tmIgnoredAnswer);
        // Bus events 200 and 204 count even when the matching status bits are clear.
        if ((r.Status & rsShort) || r.Event == 200) seen |= TriggerBit(tmShortCircuit);
        if ((r.Status & rsLimitCurrent) || r.Event == 204) seen |= TriggerBit(tmHighCurrent);
        if (!(seen & results)) return false;
    }
    // -1 marks a missing byte, so an address, command or execute filter fails on a record too
    // short to hold that byte.
    const int address = r.Telegram.size() >= 1 ? uint8_t(r.Telegram[0]) : -1;
    const int command = r.Telegram.size() >= 2 ? uint8_t(r.Telegram[1]) : -1;
    if (t.Has(tmAddress) && (address < t.AddressFirst || address > t.AddressLast)) return false;
    if (t.Has(tmSendData) && command != t.SendData[1]) return false;
    if (t.Has(tmExecute) && command != 0) return false;
    // Extension bytes start at index 2 on both sides. Received bytes start at index 0 of the
    // answer but at index 1 of RecvData.
    if (!Compare(t.ExtensionCountMode, r.Telegram, 2, t.SendData, 2)) return false;
    if (!Compare(t.RecvDataCountMode, r.Answer, 0, t.RecvData, 1)) return false;
    return true;
}

bool TSimTrigger::CheckCycle(const TSimTriggerRecord& record) {
    // While rearming, cycles only count down and are not checked. With 100, the 101st cycle after
    // a hit is the first one checked again.
    if (FRearm > 0) {
        --FRearm;
        return false;
    }
    if (!Programmed() || !Hits(FTrigger, record)) return false;
    FRearm = RearmCycles;
    return true;
}
