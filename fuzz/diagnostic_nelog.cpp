// Feeds datagrams into the creeping-open diagnostic engine. Input: a state byte, an element count
// byte, then records of one selector byte (which receiver), one length byte and that many data bytes.
// After the records the evaluation and the chart model of both sides run.

#include "com_hub.h"
#include "creeping_evaluation.h"
#include "creeping_open_engine.h"
#include "datagram_types.h"

#include <QCoreApplication>
#include <cstring>

namespace {
TCOM* gHub = nullptr;
// One engine for every input: its receivers stay registered with the hub for the hub's lifetime.
TCreepingOpenEngine* gEngine = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    gHub = new TCOM;
    gEngine = new TCreepingOpenEngine(*gHub, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    TCreepingOpenEngine& engine = *gEngine;
    engine.SetActive(true);
    engine.ClearAll();
    engine.CreepingDiagState = TCreepingDiagState(data[0] % (cdsLoopFault + 1));
    engine.AutoDetectStatus = TAutoDetectStatus((data[0] >> 3) % (adsErrorInit + 1));
    engine.SetElementCount(data[1]);
    static const int types[] = {DTMPNeLogData, DTMPKVXSwitchStatus, DTMPSingleStepRespondLL, DTMPLifeCheck,
                                DTMPSingleStepStatus};
    size_t pos = 2;
    while (pos + 2 <= size) {
        const int type = types[data[pos] % 5];
        const size_t len = std::min<size_t>(data[pos + 1], size - pos - 2);
        TDebugDatagram dg{};
        dg.DType = uint16_t(type);
        dg.Size = uint16_t(std::min<size_t>(len, DebugDataSize));
        std::memcpy(dg.Data, data + pos + 2, dg.Size);
        pos += 2 + len;
        switch (type) {
        case DTMPNeLogData: engine.RecvNeLogData(dg); break;
        case DTMPKVXSwitchStatus: engine.RecvKVXSwitch(dg); break;
        case DTMPSingleStepRespondLL: engine.RecvNEAnswer(dg); break;
        case DTMPLifeCheck: engine.RecvModuleStatus(dg); break;
        default: engine.RecvSingleStepStatus(dg); break;
        }
    }
    engine.CheckBusLineResistance();
    TChartOptions o;
    o.Smoothed = (data[0] & 1) != 0;
    o.BetweenElements = (data[0] & 2) != 0;
    (void)BuildSideChart(engine.Calc(), 1, o);
    (void)BuildSideChart(engine.Calc(), 2, o);
    engine.Reset();
    engine.SetActive(false);
    return 0;
}
