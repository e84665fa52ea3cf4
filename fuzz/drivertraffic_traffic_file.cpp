// Opens arbitrary bytes as a driver traffic file: reads every record singly and in blocks, searches
// it in both directions, appends a record, closes it (the header is written back) and opens it again.
// The first eight bytes also go through the search's time field corrections.
#include "can_log_data.h"
#include "traffic_file.h"
#include "traffic_search.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>

namespace {
// Built once per process and named after the process id, so fuzzing processes that share the temp
// folder each get their own file.
QString FileName() {
    static const QString name =
        QDir::temp().filePath(QStringLiteral("kvx-fuzz-traffic-%1.trc").arg(QCoreApplication::applicationPid()));
    return name;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString time = NormalizeSearchTime(QString::fromLatin1(bytes.left(8)));
    // Whatever the first eight bytes hold, and however few of them there are, the normalized time
    // must come back eight characters long.
    if (time.size() != 8) __builtin_trap();

    {
        // The inner scope destroys f, closing the file, before the traffic file opens the same
        // path.
        QFile f(FileName());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(bytes);
    }
    TTrafficFile file;
    if (file.Open(FileName(), CanTrafficFileMarker(), cCanLogDataSize)) {
        if (file.Count < 0 || file.RecordSize != cCanLogDataSize) __builtin_trap();
        QByteArray rec;
        // Starting at -1 and ending at Count tries reads one step outside both ends; only reads
        // that succeed are checked.
        for (int i = -1; i <= file.Count && i < 600; ++i) {
            const bool ok = file.Read(i, rec);
            if (ok && rec.size() != cCanLogDataSize) __builtin_trap();
            if (ok) (void)TCanLogData::FromBytes(rec);
        }
        QByteArray block;
        if (file.ReadBlock(0, 1000, block) > file.Count) __builtin_trap();

        TCanLogSearchCriteria c;
        c.bTime = true;
        c.Time = SearchTimeWindow(time);
        // The address criterion only applies when the input has a ninth byte to supply it.
        c.bAddress = size > 8;
        c.Address = size > 8 ? data[8] : 0;
        // Forward starts one before the first record and backward one past the last.
        const TCanLogSearchResult fwd = TCanLogSearch::Search(file, c, -1, sdForwards);
        if (fwd.Outcome == soFound && (fwd.Entry < 0 || fwd.Entry >= file.Count)) __builtin_trap();
        const TCanLogSearchResult back = TCanLogSearch::Search(file, c, file.Count, sdBackwards);
        if (back.Examined > file.Count) __builtin_trap();

        // With an empty file this focuses -1.
        file.ItemFocused = file.Count - 1;
        file.MakeFocusedItemVisible();
        file.SetSelectionPos1(size > 9 ? data[9] : 0);
        file.MoveSelection(true);
        const int before = file.Count;
        TCanLogData d;
        d.Address = 7;
        // Write may refuse the record, so the expected count follows its result and must hold
        // after closing and reopening.
        const int expected = file.Write(d.ToBytes()) ? before + 1 : before;
        if (file.Count != expected) __builtin_trap();
        file.Close();
        if (!file.Open() || file.Count != expected) __builtin_trap();
        file.Close();
    }
    QFile::remove(FileName());
    return 0;
}
