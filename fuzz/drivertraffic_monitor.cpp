// Feeds arbitrary frames to the datagram monitor's hooks: each input is a sequence of records (flags,
// frame length as the hook sees it, type, data bytes). The flags choose the direction, pause, the
// descriptions and a switch to the text file and back. Every listed row must build its texts with at
// least the time, direction and type, the list must keep its bound, and the list is saved at the end.
#include "datagram_monitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>

namespace {
// A private folder for the text file and the saved list, removed when the run ends.
QString Folder() {
    static QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("kvx-fuzz-monitor-XXXXXX")));
    return dir.path();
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
    TDatagramMonitor m(nullptr, nullptr);
    m.SetFileFolder(Folder());
    m.Visible = true;
    static TDebugDatagram dg; // 8 KB: not on the stack
    size_t at = 0;
    int records = 0;
    while (at + 5 <= size && records < 5000) {
        const uint8_t flags = data[at];
        const uint16_t frameLen = uint16_t(data[at + 1] | (data[at + 2] << 8));
        const uint16_t dtype = uint16_t(data[at + 3] | (data[at + 4] << 8));
        at += 5;
        const size_t available = qMin<size_t>(size - at, size_t(DebugDataSize));
        const size_t n = qMin<size_t>(available, frameLen > SerialFrameOverhead ? frameLen - SerialFrameOverhead : 0);
        std::memset(&dg, 0, sizeof dg);
        dg.Size = frameLen; // may claim more than arrived; the bytes behind are zeros
        dg.DType = dtype;
        std::memcpy(dg.Data, data + at, n);
        at += n;
        m.bPaused = (flags & 0x02) != 0;
        m.ShowDescriptions = (flags & 0x04) != 0;
        if (flags & 0x08) {
            if (m.bLogFileCreated())
                m.StopFileLog();
            else
                m.StartFileLog();
        }
        (flags & 0x01) ? m.TXDEvent(dg) : m.RXDEvent(dg);
        ++records;
        if (m.Count() > TDatagramMonitor::ListLimit + 1) __builtin_trap();
    }
    for (int i = 0; i < m.Count(); ++i) {
        if (m.RowTexts(i).size() < 3) __builtin_trap();
        if (m.FileLine(m.Record(i), (i & 1) != 0).size() < 12) __builtin_trap();
        m.SaveLine(i);
    }
    m.StopFileLog();
    m.SaveList(QDir(Folder()).filePath(QStringLiteral("saved.txt")));
    return 0;
}
