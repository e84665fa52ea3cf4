// Feeds arbitrary datagrams to the driver traffic log as its receivers get them: each input is a
// sequence of records (type selector, data size, data bytes). Every entry stored must read back with
// the source of its type, the first two data bytes as type and address, and six cell texts; filters
// are switched on the way, and the log is saved and loaded again at the end.
#include "can_traffic_log.h"
#include "datagram_types.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstring>

namespace {
QString Base() {
    static const QString name =
        QDir::temp().filePath(QStringLiteral("kvx-fuzz-drivertraffic-%1").arg(QCoreApplication::applicationPid()));
    return name;
}

QCoreApplication* App() {
    static int argc = 1;
    static char arg0[] = "fuzz";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    App();
    TCanTrafficLog log;
    log.CanMgsTypeStrList.Add(QStringLiteral("Data Request"), 1);
    log.CanMgsTypeStrList.Add(QStringLiteral("NE Command Not Possible"), 17);
    log.CanSourceStrList.Add(QStringLiteral("Module"), 1);
    log.SetTypeSelection({true, true});
    log.SetTempFileBase(Base());
    if (!log.StartLogging()) return 0;
    log.DisplayTimer().stop();

    static const int cTypes[4] = {DTCanMessage, DTMPCanLogMCData, DTMPCanLogCMData, DTPMCanModeSet};
    QList<TDebugDatagram> stored;
    size_t at = 0;
    while (at + 2 <= size && stored.size() < 2000) {
        const uint8_t selector = data[at];
        const size_t n = qMin<size_t>(data[at + 1], size - at - 2);
        at += 2;
        if (selector & 0x40) { // a filter change instead of a datagram
            log.SetAddressChecked(selector & 0x3F, (selector & 0x80) != 0);
            log.SetTypeChecked(selector & 1, (selector & 0x80) == 0);
            log.SetFilterOn(true);
            at += n;
            continue;
        }
        TDebugDatagram dg;
        dg.DType = uint16_t(cTypes[selector & 3]);
        dg.Size = uint16_t(n);
        std::memcpy(dg.Data, data + at, n);
        at += n;
        const int before = log.TrafficFile.Count;
        if (selector & 4)
            log.LogDriverCanMessages(dg);
        else
            log.LogBusTraffic(dg);
        if (log.TrafficFile.Count == before + 1) stored << dg;
        else if (log.TrafficFile.Count != before) __builtin_trap();
    }
    for (int i = 0; i < stored.size(); ++i) {
        TCanLogData e;
        if (!log.ReadEntry(i, e)) __builtin_trap();
        const TDebugDatagram& dg = stored[i];
        if (dg.Size >= 1 && e.PacketType != dg.Data[0]) __builtin_trap();
        if (dg.Size >= 2 && e.Address != dg.Data[1]) __builtin_trap();
        if (dg.Size < 1 && e.PacketType != 0) __builtin_trap();
        if (log.CellTexts(e).size() != cCanTrafficColumnCount) __builtin_trap();
        if (e.Source > csDriver) __builtin_trap();
    }
    const QString saved = Base() + QStringLiteral(".saved.trc");
    if (log.SaveToFile(saved)) {
        if (!log.LoadFromFile(saved) || log.TrafficFile.Count != stored.size()) __builtin_trap();
    }
    log.TrafficFile.Close();
    QFile::remove(saved);
    QFile::remove(log.TempLogFileName());
    return 0;
}
