#pragma once
// The four operations through which the script sequencer reaches the module. The tool and `kvx` hand
// in the autodetection engine (TAutodetectTransport); the tests hand in a recorder.

#include "autodetect_types.h"

#include <cstdint>

class TAutodetectEngine;

class TSequencerTransport {
public:
    virtual ~TSequencerTransport() = default;
    // Each returns false when the datagram could not go out.
    virtual bool SendCommandAndSetDelay(const TSendDelayCommand& command) = 0;
    // The eight KVX line switches of all stubs (bit 0 Pre1B ... bit 7 Main2A) and the delay.
    virtual bool SendStubFetCommand(uint8_t switches, int delay) = 0;
    // The four AUX switches of all stubs (bit 0 1B, 1 1A, 2 2B, 3 2A) and the delay.
    virtual bool SendAuxFetCommand(uint8_t switches, int delay) = 0;
    virtual bool SetModuleSingleStepMode(bool on) = 0;
    // A command waits in the transport's one slot behind a send delay; the next one would replace it.
    virtual bool CommandHeld() const = 0;
};

// The autodetection engine as transport; it stays inactive while the script uses it.
class TAutodetectTransport : public TSequencerTransport {
public:
    explicit TAutodetectTransport(TAutodetectEngine& engine) : FEngine(engine) {}
    bool SendCommandAndSetDelay(const TSendDelayCommand& command) override;
    bool SendStubFetCommand(uint8_t switches, int delay) override;
    bool SendAuxFetCommand(uint8_t switches, int delay) override;
    bool SetModuleSingleStepMode(bool on) override;
    bool CommandHeld() const override;

private:
    TAutodetectEngine& FEngine;
};
