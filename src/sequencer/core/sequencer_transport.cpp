/*
 * Adapts the autodetection engine to the sequencer's transport. Each operation forwards to the
 * engine, and the two FET commands spread the switch byte into single flags addressed to AllStubs.
 */
#include "sequencer_transport.h"

#include "autodetect_engine.h"

bool TAutodetectTransport::SendCommandAndSetDelay(const TSendDelayCommand& command) {
    return FEngine.SendCommandAndSetDelay(command);
}

bool TAutodetectTransport::SendStubFetCommand(uint8_t s, int delay) {
    // Bit b of the switch byte as a flag. For s = 0x81, bits 0 and 7 are set, so only the first
    // and the eighth switch arguments are true.
    const auto bit = [s](int b) { return (s >> b & 1) != 0; };
    return FEngine.SendStubFetCommand(AllStubs, bit(0), bit(1), bit(2), bit(3), bit(4), bit(5), bit(6), bit(7), delay);
}

bool TAutodetectTransport::SendAuxFetCommand(uint8_t s, int delay) {
    const auto bit = [s](int b) { return (s >> b & 1) != 0; };
    return FEngine.SendAuxFetCommand(AllStubs, bit(0), bit(1), bit(2), bit(3), delay);
}

bool TAutodetectTransport::SetModuleSingleStepMode(bool on) { return FEngine.SetModuleSingleStepMode(on); }

// A command counts as held only while the send delay runs and the engine's pending packet has a
// nonzero DType.
bool TAutodetectTransport::CommandHeld() const { return FEngine.SendDelayRunning() && FEngine.SendCommand.Packet.DType != 0; }
