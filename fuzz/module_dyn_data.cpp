// Loads arbitrary bytes as a ".dyn" file and shows them with a fixed layout. Whatever the bytes, the
// load ends with one of its two texts, never stores more than the slots hold, and every shown element
// row has one text per element column.

#include "dyn_data.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

namespace {
class TNoSender : public TDebugDatagramSender {
public:
    bool SendDebugDatagram(const TDebugDatagram&) override { return true; }
};

QString FixtureLayout() {
    static const QString path = [] {
        static QTemporaryDir dir; // private to this run
        const QString p = dir.filePath(QStringLiteral("layout.msg"));
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write("FormatVersion 2\r\n[DynCommonTypes]\r\n0 /BD Count\r\n1 /LD Cycles\r\n5 /WH Status|hint\r\n"
                    "9 /LT Time\r\n1000 /BY Far\r\n[DynElementTypes]\r\n0 /BD Address\r\n1 /BE Type|t\r\n"
                    "2 /LD Polls|p\r\n6 /WH Status|s\r\n8 /BB Bits\r\n9 /BS Text\r\n1020 /LD Far|f\r\n");
        return p;
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TNoSender sender;
    static TKVXDynData engine(sender);
    static const bool once = [] {
        engine.SetMsgFileName(FixtureLayout());
        return true;
    }();
    (void)once;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const bool ok = engine.LoadFromDevice(buffer);
    if (engine.Panel0 != (ok ? QStringLiteral("Loaded from file") : QStringLiteral("Error loading from file"))) abort();
    if (engine.StoredSlots() > TKVXDynData::SlotCount) abort();
    if (engine.ElementColumns.size() != 7) abort();
    for (const TDynRow& r : engine.ElementRows)
        if (r.Texts.size() != engine.ElementColumns.size() - 1) abort();
    return 0;
}
