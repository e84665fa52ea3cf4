// Decodes the input with `kvx show` as a bus traffic file with an edges file, or as a driver traffic
// file: the first byte chooses the header put in front (none, the bus file's, the driver file's) and
// the output format; the rest is the file. The edges file holds the same bytes behind its header.

#include "can_log_data.h"
#include "cli_output.h"
#include "traffic_file.h"
#include "traffic_log_file.h"
#include "traffic_show.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {
QTemporaryDir* gDir = nullptr;
FILE* gNull = nullptr;

void Write(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    gDir = QDir(QStringLiteral("/dev/shm")).exists() ? new QTemporaryDir(QStringLiteral("/dev/shm/kvxfuzz-XXXXXX"))
                                                     : new QTemporaryDir;
    gNull = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QByteArray file;
    switch (mode % 3) {
    case 1: file = TrafficFileHeaderBytes() + body; break;
    case 2: {
        TTrafficFileHeader h;
        h.TrafficFileMarker = CanTrafficFileMarker();
        h.RecordSize = cCanLogDataSize;
        h.Count = int32_t(body.size() / cCanLogDataSize);
        file = h.ToBytes() + body;
        break;
    }
    default: file = body; break;
    }
    const QString name = gDir->filePath(QStringLiteral("in.trf"));
    Write(name, file);
    Write(EdgesFileNameOf(name), TrafficFileHeaderBytes() + body);
    TLineOutput out(gNull);
    TTrafficShow show(nullptr, nullptr, TShowFormat((mode / 3) % 3), out);
    (void)show.Show(name, (mode & 0x80) ? 1 : 0, (mode & 0x40) ? 3 : 0);
    return 0;
}
