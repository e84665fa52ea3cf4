// Feeds a sequence of traffic log datagrams into the log engine. Input: records of one selector byte
// (which receiver), one length byte and that many data bytes.

#include "datagram_types.h"
#include "traffic_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstring>

namespace {
QTemporaryDir* gDir = nullptr;
TKVXTrafficLog* gLog = nullptr;
int gRuns = 0;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    gDir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh log now and then so that the files stay small.
    if (!gLog || ++gRuns % 500 == 0) {
        delete gLog;
        gLog = new TKVXTrafficLog(gDir->filePath(QStringLiteral("~fuzz")), nullptr);
        gLog->SetAuthorityLevelSource([] { return alExpert; });
    }
    if (size > 0 && (data[0] & 0x80)) {
        gLog->Selection().List(skAddress).Items[data[0] & 0x7F].Checked = false;
        gLog->SelectionChanged();
        gLog->SetFilterOn(true);
    }
    size_t pos = 1;
    while (pos + 2 <= size) {
        const uint8_t sel = data[pos];
        const size_t len = std::min<size_t>(data[pos + 1], size - pos - 2);
        pos += 2;
        TDebugDatagram dg;
        std::memset(dg.Data, 0xA5, 64);
        dg.Size = uint16_t(len);
        std::memcpy(dg.Data, data + pos, len);
        pos += len;
        switch (sel % 7) {
        case 0: dg.DType = DTMPTrafficLog; gLog->LogBusTraffic(dg); break;
        case 1: dg.DType = DTMPWaveFromLog; gLog->RecvEdges(dg); break;
        case 2: dg.DType = DTMPTrafficSendLog; gLog->LogBusSendTraffic(dg); break;
        case 3: dg.DType = DTMPTrafficRecvLog; gLog->LogBusRecvTraffic(dg); break;
        case 4: dg.DType = DTMPTrafficAbstractStartLog; gLog->LogBusStartAbstraction(dg); break;
        case 5: dg.DType = DTMPTrafficAbstractStopLog; gLog->LogBusStopAbstraction(dg); break;
        case 6: dg.DType = DTMPTrafficEventLog; gLog->LogBusEvent(dg); break;
        }
    }
    gLog->SetFilterOn(false);
    return 0;
}
