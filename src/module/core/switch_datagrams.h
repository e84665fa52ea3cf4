#pragma once
// The module's switching datagrams, built in one place for every engine that switches: the KVX line
// switches (DTPMKVXSwitchSet, mask and states), the AUX (ERT) switches (DTPMERTSwitchSet), the AUX
// voltage relay of the controller (DTPCRelaisAuxVoltage) and single step mode (DTPMSingleStepMode).

#include "frame.h"

#include <cstdint>

// Line switches: a pre and a main switch on line a and on line b of each stub.
enum TKvxSwitches : uint8_t {
    KvxSwitchPre1B = 0x01,
    KvxSwitchMain1B = 0x02,
    KvxSwitchPre1A = 0x04,
    KvxSwitchMain1A = 0x08,
    KvxSwitchPre2B = 0x10,
    KvxSwitchMain2B = 0x20,
    KvxSwitchPre2A = 0x40,
    KvxSwitchMain2A = 0x80,
};
// AUX (ERT) switches.
enum TErtSwitches : uint8_t { ErtSwitch1B = 0x01, ErtSwitch1A = 0x02, ErtSwitch2B = 0x04, ErtSwitch2A = 0x08 };

// Stub numbers as the switching datagrams see them: 1, 2, or 3 for both (0: none).
uint8_t KvxStubMask(int stub); // 0Fh, F0h, FFh
uint8_t ErtStubMask(int stub); // 03h, 0Ch, 0Fh

TDebugDatagram KvxSwitchDatagram(uint8_t mask, uint8_t states);
TDebugDatagram ErtSwitchDatagram(uint8_t mask, uint8_t states);
// The controller's AUX relay: 10 x stub + on, stub 0 for both stubs (values 0, 1, 10, 11, 20, 21).
TDebugDatagram AuxRelayDatagram(int stub, bool on);
// Single step mode: [2, 0] enters it, [1, 0] leaves it.
TDebugDatagram SingleStepModeDatagram(bool on);
