// Opens the input as a traffic file and as an edges file and reads every entry and edges record the
// way the list does; then loads it through the log (the input as traffic file and as its edges file),
// builds the rows, exports the first entries as RTF and searches it with every criterion.

#include "traffic_log.h"
#include "traffic_log_file.h"
#include "traffic_log_search.h"
#include "traffic_row_texts.h"
#include "strtools.h"
#include "traffic_row_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
QTemporaryDir* gDir = nullptr;
TKVXTrafficLog* gLog = nullptr;

void LoadPath(const QString& name, const uint8_t* data, size_t size) {
    const QString edgesName = TKVXTrafficLog::SiblingName(name, QStringLiteral(".tre"));
    {
        QFile f(edgesName);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    if (!gLog->LoadKVXTraffic(name)) return;
    TLogFile& traffic = gLog->TrafficFile();
    for (qint64 i = 0; i < traffic.Count && i < 200; ++i) {
        TKVXLogData e;
        ReadTraffic(traffic, i, e);
        TKVXLogEdges ed;
        ReadEdges(gLog->EdgesFile(), e.PEdges, ed);
        (void)BuildRowTexts(e, ed, nullptr, i % 2 == 0);
    }
    if (traffic.Count > 0) {
        traffic.SelectionPos1 = 0;
        traffic.SelectionPos2 = qMin<qint64>(traffic.Count - 1, 10);
        gLog->Export().WriteDataTable(QString(), size % 2 == 0, doRtf,
                                      [](const QString&, const QByteArray&) { return true; });
    }
    // Every criterion, its values taken from the input.
    const uint8_t v = size > 0 ? data[size - 1] : 0;
    TKVXLogSearchCriteria c;
    c.bTime = true;
    c.Time = SearchTimeWindow(NormalizeSearchTime(QString::fromLatin1(reinterpret_cast<const char*>(data),
                                                                      qsizetype(qMin<size_t>(size, 8)))));
    c.bAddrMode = c.HasAddrMode = true;
    c.AddrMode = v;
    c.bRecvStatus = c.HasRecvStatus = true;
    c.RecvStatus = int8_t(v);
    c.bAddress = c.bCommand = c.bExtension = c.bAnswer = true;
    c.Address = c.Command = c.Extension = c.Answer = v;
    (void)TKVXLogSearch::Search(traffic, c, -1, sdForwards);
    (void)TKVXLogSearch::Search(traffic, c, traffic.Count, sdBackwards);
    TKVXLogSearchCriteria one;
    one.bAnswer = true;
    one.Answer = v;
    (void)TKVXLogSearch::Search(traffic, one, traffic.Count / 2, sdBackwards);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // A memory-backed folder where there is one: every run writes its input as a file.
    gDir = QDir(QStringLiteral("/dev/shm")).exists() ? new QTemporaryDir(QStringLiteral("/dev/shm/kvxfuzz-XXXXXX"))
                                                     : new QTemporaryDir;
    gLog = new TKVXTrafficLog(gDir->filePath(QStringLiteral("~tmplog")), nullptr);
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
    traffic.Close();
    edges.Close();
    LoadPath(name, data, size);
    return 0;
}
