// Opens the input as a traffic file and as an edges file and reads every entry and edges record the
// way the list does.

#include "traffic_log_file.h"
#include "strtools.h"
#include "traffic_row_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
QTemporaryDir* gDir = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // A memory-backed folder where there is one: every run writes its input as a file.
    gDir = QDir(QStringLiteral("/dev/shm")).exists() ? new QTemporaryDir(QStringLiteral("/dev/shm/kvxfuzz-XXXXXX"))
                                                     : new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString name = gDir->filePath(QStringLiteral("in.trf"));
    {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TLogFile traffic(cKVXLogDataSize);
    traffic.Name = name;
    TLogFile edges(cKVXLogEdgesSize);
    edges.Name = name; // the same bytes read as an edges file
    if (!traffic.OpenReadOnly() || !edges.OpenReadOnly()) return 0;
    TTrafficRowSource rows(traffic, edges);
    for (qint64 i = 0; i < rows.Count() && i < 2000; ++i) {
        const TKVXLogData e = rows.Entry(i);
        const TKVXLogEdges ed = rows.Edges(e);
        (void)TimeStampStr(e.LTime);
        (void)EdgesCsv(ed);
    }
    (void)rows.Entry(rows.Count());
    (void)rows.Entry(-1);
    return 0;
}
