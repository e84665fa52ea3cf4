/*
 * Tests raw traffic records against search criteria and walks a traffic file block by block,
 * forwards or backwards, from the entry the search steps away from. TMatcher turns the criteria
 * once into byte comparisons on the record layout: a little-endian double day fraction at offset
 * 0, source at 8, type at 9, address at 10 and data bytes from 11. StepBlock reads one block with
 * ReadBlock and either ends the search with a result or moves cur to the last entry it examined.
 * Search calls it in a loop until the end, while Start and SearchBlock call it once per slice and
 * keep the position and the count in FCurrent and FExamined between slices.
 */
#include "traffic_search.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

// The stored time is a fraction of a day; multiplying by this gives milliseconds of the day.
constexpr qint64 cDayMs = 86400000;
constexpr double cMsEpsilon = 1e-4;

// The criteria prepared for a fast test of a raw record.
struct TMatcher {
    // Set when a checked source or type lies outside 0..255, so no byte can equal it; Match still
    // runs the other tests but then returns false.
    bool Impossible = false;
    bool Time = false;
    double LowMs = 0, HighMs = double(cDayMs);
    bool Source = false, Type = false, Address = false;
    uint8_t SourceV = 0, TypeV = 0, AddressV = 0;
    int DataCount = 0;
    // Only the checked data bytes, packed to the front: with bData[2] and bData[5] checked,
    // DataIndex starts {2, 5}, DataV holds their values and DataCount is 2.
    int DataIndex[6] = {};
    uint8_t DataV[6] = {};

    explicit TMatcher(const TCanLogSearchCriteria& c) {
        if (c.bSource) {
            Source = true;
            if (c.Source < 0 || c.Source > 255) Impossible = true;
            SourceV = uint8_t(c.Source);
        }
        if (c.bType) {
            Type = true;
            if (c.Type < 0 || c.Type > 255) Impossible = true;
            TypeV = uint8_t(c.Type);
        }
        Address = c.bAddress;
        AddressV = c.Address;
        for (int k = 0; k < 6; ++k)
            if (c.bData[k]) {
                DataIndex[DataCount] = k;
                DataV[DataCount] = c.Data[k];
                ++DataCount;
            }
        Time = c.bTime;
        LowMs = double(c.Time.MinMs) - cMsEpsilon;
        // Both bounds move down by the epsilon, so the window is half-open in truncated
        // milliseconds: x < MaxMs - e holds exactly when floor(x + e) < MaxMs, which excludes
        // MaxMs itself.
        HighMs = double(c.Time.MaxMs) - cMsEpsilon;
    }

    // A record of at least cCanLogDataSize bytes.
    inline bool Match(const uint8_t* r) const {
        if (Source && r[8] != SourceV) return false;
        if (Type && r[9] != TypeV) return false;
        if (Address && r[10] != AddressV) return false;
        for (int i = 0; i < DataCount; ++i)
            if (r[11 + DataIndex[i]] != DataV[i]) return false;
        if (Time) {
            // The bits are read as a little-endian integer and copied into the double, so the
            // result does not depend on host byte order or on the record's alignment.
            const quint64 bits = qFromLittleEndian<quint64>(r);
            double t;
            std::memcpy(&t, &bits, 8);
            // Milliseconds of the day as the list shows them (truncated), compared without rounding:
            // floor(x + e) >= min  <=>  x >= min - e. The small e keeps a representation error just
            // below a millisecond from moving the entry into the previous one. A value that is not a
            // number fails both comparisons.
            const double x = t * double(cDayMs);
            if (!(x >= LowMs && x < HighMs)) return false;
        }
        return !Impossible;
    }
};

TCanLogSearchResult NotFound(qint64 examined) { return TSearchRun::NotFound<int>(examined); }

// One block of the search: steps from cur in the direction over up to one block of entries. Returns
// true when the search has ended (result set); otherwise cur is the last entry examined.
bool StepBlock(TTrafficFile& file, const TMatcher& m, int& cur, TSearchDirection dir, qint64& examined,
               QByteArray& buf, TCanLogSearchResult& result) {
    const int count = file.Count;
    const int rs = file.RecordSize;
    // A file with no entries, records too short for a CAN log entry or a closed file ends the
    // search as not found.
    if (count <= 0 || rs < cCanLogDataSize || !file.IsOpen()) {
        result = NotFound(examined);
        return true;
    }
    const bool fwd = dir == sdForwards;
    // The step is computed in 64 bits and then clamped to 0..count-1. From the top, cur = -1
    // forwards gives next = 0; at the last entry forwards, or at entry 0 backwards, next equals
    // cur and the search ends.
    const qint64 stepped = qint64(cur) + (fwd ? 1 : -1);
    const int next = int(qBound<qint64>(0, stepped, qint64(count) - 1));
    if (next == cur) { // the first or last entry was reached
        result = NotFound(examined);
        return true;
    }
    const int block = TCanLogSearch::BlockRecords(rs);
    // Backwards, the block ends at next and reaches back at most block - 1 entries, never below 0.
    // With block 4096: next 10000 gives first 5905 and n 4096; next 100 gives first 0 and n 101.
    // Forwards, n is cut to the entries left after next.
    const int first = fwd ? next : qMax(0, next - block + 1);
    const int n = fwd ? qMin(block, count - next) : next - first + 1;
    const int got = file.ReadBlock(first, n, buf); // entries that cannot be read do not match
    const uint8_t* base = reinterpret_cast<const uint8_t*>(buf.constData());
    if (fwd) {
        for (int i = 0; i < n; ++i) {
            ++examined;
            if (i < got && m.Match(base + qsizetype(i) * rs)) {
                result.Outcome = soFound;
                result.Entry = first + i;
                result.Examined = examined;
                return true;
            }
        }
        // The next call steps on from the last entry examined, so no entry is tested twice.
        cur = first + n - 1;
    } else {
        for (int i = n - 1; i >= 0; --i) {
            ++examined;
            if (i < got && m.Match(base + qsizetype(i) * rs)) {
                result.Outcome = soFound;
                result.Entry = first + i;
                result.Examined = examined;
                return true;
            }
        }
        cur = first;
    }
    // Ends the search once more entries were examined than the file holds.
    if (examined > count) {
        result = NotFound(examined);
        return true;
    }
    return false;
}

} // namespace

// The entry is turned into its record bytes so that a single entry is judged by the same Match as
// the records in a file.
bool CompareLogEntry(const TCanLogSearchCriteria& aCriteria, const TCanLogData& aEntry) {
    const QByteArray bytes = aEntry.ToBytes();
    return TMatcher(aCriteria).Match(reinterpret_cast<const uint8_t*>(bytes.constData()));
}

// Only a negative value, meaning no item chosen, is reported here; a value above 255 passes this
// check but makes TMatcher impossible.
QString SearchCriteriaProblem(const TCanLogSearchCriteria& aCriteria) {
    if (aCriteria.bSource && aCriteria.Source < 0)
        return QStringLiteral("Search criteria not found.\n\"Source:\" is checked, but no source is chosen.");
    if (aCriteria.bType && aCriteria.Type < 0)
        return QStringLiteral("Search criteria not found.\n\"Type:\" is checked, but no type is chosen.");
    return QString();
}

TCanLogSearch::TCanLogSearch(QObject* parent) : TSearchRun(parent) {
    // Registers the result type with Qt's meta-type system so Finished can carry it through queued
    // connections.
    qRegisterMetaType<TCanLogSearchResult>();
}

void TCanLogSearch::ShowFoundEntry(TTrafficFile& aFile, int aEntry, int aPageLines) {
    if (aEntry < 0 || aEntry >= aFile.Count) return;
    // A page is at least one line, so MakeVisible always gets a usable page size.
    aFile.DisplayStart = MakeVisible(aEntry, aFile.DisplayStart, qMax(1, aPageLines), aFile.Count);
    aFile.ItemFocused = aEntry;
}

int TCanLogSearch::BlockRecords(int aRecordSize) {
    // Blocks of about 1 MiB: a 24-byte record gives 1048576 / 24 = 43690 records per read. A
    // record larger than 1 MiB still gives one record per block.
    return aRecordSize > 0 ? qMax(1, (1 << 20) / aRecordSize) : 1;
}

TCanLogSearchResult TCanLogSearch::Search(TTrafficFile& aFile, const TCanLogSearchCriteria& aCriteria,
                                          int aStartEntry, TSearchDirection aDirection) {
    const QString problem = SearchCriteriaProblem(aCriteria);
    // Criteria that cannot match end at once with soNoItemChosen and 0 entries examined, without
    // reading the file.
    if (!problem.isEmpty()) return Ended<int>(soNoItemChosen, 0, problem);
    TCanLogSearchResult result;
    const TMatcher m(aCriteria);
    QByteArray buf;
    qint64 examined = 0;
    int cur = aStartEntry;
    // StepBlock moves cur and examined itself; the loop runs until it reports an end.
    while (!StepBlock(aFile, m, cur, aDirection, examined, buf, result)) {
    }
    return result;
}

bool TCanLogSearch::DoSearch(TTrafficFile* aFile, const TCanLogSearchCriteria& aCriteria, bool aTop,
                             int aFocusedEntry, TSearchDirection aDirection) {
    // Starting from -1 forwards makes the first step land on entry 0.
    if (aTop) return Start(aFile, aCriteria, -1, sdForwards);
    return Start(aFile, aCriteria, aFocusedEntry, aDirection);
}

bool TCanLogSearch::Start(TTrafficFile* aFile, const TCanLogSearchCriteria& aCriteria, int aStartEntry,
                          TSearchDirection aDirection) {
    if (IsRunning()) return false;
    FFile = aFile;
    FCriteria = aCriteria;
    // The start entry is only stepped away from; it is not examined itself.
    FCurrent = aStartEntry;
    return BeginRun(aDirection);
}

bool TCanLogSearch::SearchBlock() {
    TCanLogSearchResult result;
    // The matcher is built again from FCriteria in each slice. While StepBlock finds no end, this
    // returns false and the run continues; otherwise the run is ended before Finished is emitted.
    if (!StepBlock(*FFile, TMatcher(FCriteria), FCurrent, FDirection, FExamined, FBuffer, result)) return false;
    EndRun();
    emit Finished(result);
    return true;
}

void TCanLogSearch::ReportEnd(TSearchOutcome aOutcome, const QString& aMessage) {
    // Reports ends decided by the run itself rather than by StepBlock, with the number of entries
    // examined so far.
    emit Finished(Ended<int>(aOutcome, FExamined, aMessage));
}
