/*
 * Finds the next traffic entry that matches the checked criteria by reading blocks of raw records,
 * about 1 MiB each, and testing every record with TMatcher at fixed byte offsets, without building
 * TKVXLogData. StepBlock is the shared step: it moves one entry away from the cursor, reads one
 * block forwards or backwards, and either reports a hit or leaves the cursor on the last entry
 * examined. Search repeats it until the end in one call. SearchBlock does one step per call and
 * keeps the cursor, the count examined and the buffer in members between calls. A hit moves the
 * log's cursor and scroll position through ShowFoundEntry.
 */
#include "traffic_log_search.h"

#include "traffic_log.h"
#include "traffic_log_file.h"

#include <QtEndian>
#include <cstring>

namespace {

constexpr double cDayMs = 86400000.0;
constexpr double cMsEpsilon = 1e-4;

// Offsets in the 37-byte record.
constexpr int oLTime = 4, oAddrMode = 13, oSendDataCount = 14, oAddress = 15, oCommand = 16, oExtension = 18,
              oRecvStatus = 23, oRecvDataCount = 25, oRecvData = 26;

// The criteria prepared for a fast test of a raw record.
struct TMatcher {
    bool Impossible = false;
    TKVXLogSearchCriteria C;
    double LowMs = 0, HighMs = cDayMs;

    explicit TMatcher(const TKVXLogSearchCriteria& c) : C(c) {
        // A checked list without a chosen item, or a value no record byte can hold (for instance
        // AddrMode 300), makes every test fail at once.
        Impossible = (c.bAddrMode && (!c.HasAddrMode || c.AddrMode < 0 || c.AddrMode > 255)) ||
                     (c.bRecvStatus && (!c.HasRecvStatus || c.RecvStatus < -128 || c.RecvStatus > 127));
        // Both bounds are lowered by cMsEpsilon, so an entry passes when Min - 1e-4 <= ms < Max -
        // 1e-4; with Min 1000, a time of 999.99995 ms passes.
        LowMs = double(c.Time.MinMs) - cMsEpsilon;
        HighMs = double(c.Time.MaxMs) - cMsEpsilon;
    }

    inline bool Match(const uint8_t* r) const {
        if (Impossible) return false;
        if (C.bAddress && r[oAddress] != C.Address) return false;
        if (C.bCommand && r[oCommand] != C.Command) return false;
        if (C.bAddrMode && r[oAddrMode] != uint8_t(C.AddrMode)) return false;
        if (C.bRecvStatus && int8_t(r[oRecvStatus]) != C.RecvStatus) return false;
        // The extension follows address and command in the send data, so fewer than 3 sent bytes
        // leave no extension to compare.
        if (C.bExtension && (r[oSendDataCount] < 3 || r[oExtension] != C.Extension)) return false;
        // Only the first received byte is compared, and only when at least one answer byte was
        // logged.
        if (C.bAnswer && (r[oRecvDataCount] == 0 || r[oRecvData] != C.Answer)) return false;
        if (C.bTime) {
            // The time is stored as a little-endian double fraction of a day at offset 4; 0.5
            // gives 43,200,000 ms.
            const quint64 bits = qFromLittleEndian<quint64>(r + oLTime);
            double t;
            std::memcpy(&t, &bits, 8);
            // Milliseconds of the day as the list shows them (truncated); a value that is not a
            // number fails both comparisons.
            const double x = t * cDayMs;
            if (!(x >= LowMs && x < HighMs)) return false;
        }
        return true;
    }
};

TKVXLogSearchResult NotFound(qint64 examined) { return TSearchRun::NotFound<qint64>(examined); }

// One block of the search: steps from cur in the direction over up to one block of entries. True
// when the search has ended (result set); otherwise cur is the last entry examined.
bool StepBlock(TLogFile& file, const TMatcher& m, qint64& cur, TSearchDirection dir, qint64& examined,
               QByteArray& buf, TKVXLogSearchResult& result) {
    const qint64 count = file.Count;
    if (count <= 0 || file.EntrySize != cKVXLogDataSize || !file.IsOpen()) {
        result = NotFound(examined);
        return true;
    }
    const bool fwd = dir == sdForwards;
    // Each step starts one entry away from cur, clamped to the log: -1 forwards lands on entry 0.
    // When clamping keeps it at cur, the search already sits on an end.
    const qint64 next = qBound<qint64>(0, cur + (fwd ? 1 : -1), count - 1);
    if (next == cur) { // an end of the log was reached
        result = NotFound(examined);
        return true;
    }
    const qint64 block = TKVXLogSearch::BlockEntries();
    // Backwards the block ends at next: next 100 with 28339-entry blocks reads entries 0 to 100 (n
    // = 101), scanned from 100 down.
    const qint64 first = fwd ? next : qMax<qint64>(0, next - block + 1);
    const qint64 n = fwd ? qMin(block, count - next) : next - first + 1;
    const qint64 got = file.ReadBlock(first, n, buf); // entries that cannot be read do not match
    const auto* base = reinterpret_cast<const uint8_t*>(buf.constData());
    if (fwd) {
        for (qint64 i = 0; i < n; ++i) {
            // Entries beyond those actually read count as examined but never match.
            if (i < got && m.Match(base + i * cKVXLogDataSize)) {
                result.Outcome = soFound;
                result.Entry = first + i;
                result.Examined = examined + i + 1;
                return true;
            }
        }
        cur = first + n - 1;
    } else {
        for (qint64 i = n - 1; i >= 0; --i) {
            if (i < got && m.Match(base + i * cKVXLogDataSize)) {
                result.Outcome = soFound;
                result.Entry = first + i;
                // Examined counts entries in scan order: backwards, index n - 1 is looked at
                // first, so index i is the (n - i)th of this block.
                result.Examined = examined + (n - i);
                return true;
            }
        }
        cur = first;
    }
    examined += n;
    // Ends the search once more entries were examined than the log holds.
    if (examined > count) {
        result = NotFound(examined);
        return true;
    }
    return false;
}

} // namespace

bool CompareLogEntry(const TKVXLogSearchCriteria& criteria, const TKVXLogData& entry) {
    uint8_t rec[cKVXLogDataSize];
    // The entry is written out as a raw record so the same byte-offset tests apply as for records
    // read from the file.
    entry.WriteTo(rec);
    return TMatcher(criteria).Match(rec);
}

QString SearchCriteriaProblem(const TKVXLogSearchCriteria& c) {
    // Only the two unchosen lists are reported; out-of-range values pass here and simply match
    // nothing in TMatcher.
    if (c.bAddrMode && !c.HasAddrMode)
        return QStringLiteral("Search criteria not found.\n\"Addr.Mode:\" is checked, but no address mode is chosen.");
    if (c.bRecvStatus && !c.HasRecvStatus)
        return QStringLiteral("Search criteria not found.\n\"Recv.State:\" is checked, but no receive state is chosen.");
    return QString();
}

TKVXLogSearch::TKVXLogSearch(TKVXTrafficLog* log, QObject* parent) : TSearchRun(parent), FLog(log) {
    // The registration lets TKVXLogSearchResult be carried by queued signal connections.
    qRegisterMetaType<TKVXLogSearchResult>();
    // Another log under the search ends it.
    if (log) connect(log, &TKVXTrafficLog::LogReset, this, &TKVXLogSearch::Stop);
}

// About 1 MiB of records per read: 1048576 / 37 = 28339 entries.
qint64 TKVXLogSearch::BlockEntries() { return (1 << 20) / cKVXLogDataSize; }

void TKVXLogSearch::ShowFoundEntry(TLogFile& file, qint64 entry, int pageLines) {
    if (entry < 0 || entry >= file.Count) return;
    const qint64 page = qMax(1, pageLines);
    // The page scrolls only when the entry is off screen, and then centres it within the log:
    // Count 1000, page 20, entry 500 gives DisplayStart 490; entry 995 gives min(985, 980) = 980.
    if (entry < file.DisplayStart || entry >= file.DisplayStart + page)
        file.DisplayStart = qMax<qint64>(0, qMin(entry - page / 2, file.Count - page));
    file.ItemFocused = entry;
    file.SelectionPos1 = file.SelectionPos2 = entry;
}

TKVXLogSearchResult TKVXLogSearch::Search(TLogFile& file, const TKVXLogSearchCriteria& criteria, qint64 startEntry,
                                          TSearchDirection direction) {
    const QString problem = SearchCriteriaProblem(criteria);
    // Criteria that cannot match end the search before any entry is read, with 0 examined.
    if (!problem.isEmpty()) return Ended<qint64>(soNoItemChosen, 0, problem);
    TKVXLogSearchResult result;
    const TMatcher m(criteria);
    QByteArray buf;
    qint64 examined = 0;
    qint64 cur = startEntry;
    while (!StepBlock(file, m, cur, direction, examined, buf, result)) {
    }
    return result;
}

bool TKVXLogSearch::DoSearch(const TKVXLogSearchCriteria& criteria, bool fromTop, TSearchDirection direction) {
    // Starting before entry 0 makes the first step land on entry 0 itself.
    if (fromTop) return Start(criteria, -1, sdForwards);
    // From the cursor the focused entry itself is skipped, since each step starts one entry away;
    // without a log the start is -1.
    const qint64 focus = FLog ? FLog->TrafficFile().ItemFocused : -1;
    return Start(criteria, focus, direction);
}

bool TKVXLogSearch::Start(const TKVXLogSearchCriteria& criteria, qint64 startEntry, TSearchDirection direction) {
    // Only one run at a time; criteria and start are stored because SearchBlock continues from
    // them on every call.
    if (IsRunning()) return false;
    FCriteria = criteria;
    FCurrent = startEntry;
    return BeginRun(direction);
}

bool TKVXLogSearch::SearchBlock() {
    TKVXLogSearchResult result;
    // A fresh TMatcher is built from FCriteria on each call; false means not done yet, and
    // FCurrent, FExamined and FBuffer carry the state to the next call.
    if (!StepBlock(FLog->TrafficFile(), TMatcher(FCriteria), FCurrent, FDirection, FExamined, FBuffer, result))
        return false;
    if (result.Outcome == soFound) ShowFoundEntry(FLog->TrafficFile(), result.Entry, FLog->PageLines());
    EndRun();
    emit Finished(result);
    return true;
}

void TKVXLogSearch::ReportEnd(TSearchOutcome outcome, const QString& message) {
    // Ends reported through the base class carry the number of entries examined so far.
    emit Finished(Ended<qint64>(outcome, FExamined, message));
}
