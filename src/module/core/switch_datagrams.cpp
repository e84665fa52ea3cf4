/*
 * Each function here builds one switching datagram. The stub masks return 0 for any stub other
 * than 1, 2 or 3.
 */
#include "switch_datagrams.h"

#include "datagram_types.h"

uint8_t KvxStubMask(int stub) { return stub == 1 ? 0x0F : stub == 2 ? 0xF0 : stub == 3 ? 0xFF : 0x00; }

uint8_t ErtStubMask(int stub) { return stub == 1 ? 0x03 : stub == 2 ? 0x0C : stub == 3 ? 0x0F : 0x00; }

TDebugDatagram KvxSwitchDatagram(uint8_t mask, uint8_t states) { return MakeDatagram(DTPMKVXSwitchSet, {mask, states}); }

TDebugDatagram ErtSwitchDatagram(uint8_t mask, uint8_t states) { return MakeDatagram(DTPMERTSwitchSet, {mask, states}); }

TDebugDatagram AuxRelayDatagram(int stub, bool on) {
    // Any stub other than 1 or 2 becomes 0 (both stubs); stub 2 with on gives 21.
    const int s = stub == 1 ? 1 : stub == 2 ? 2 : 0;
    return MakeDatagram(DTPCRelaisAuxVoltage, {uint8_t(10 * s + (on ? 1 : 0))});
}

TDebugDatagram SingleStepModeDatagram(bool on) { return MakeDatagram(DTPMSingleStepMode, {uint8_t(on ? 2 : 1), uint8_t(0)}); }
