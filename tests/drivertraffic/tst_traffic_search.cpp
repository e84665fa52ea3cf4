// The driver traffic search: the time field corrections and window, each criterion, each direction
// and start, block boundaries, the messages, and the search running in slices with stop.

#include "can_log_data.h"
#include "traffic_file.h"
#include "traffic_search.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int cEntries = 200000; // more than three blocks
// At 250 ms per entry, 12:00:00.000 is four hours after the start, which is entry 14400000 / 250 =
// 57600.
constexpr qint64 cStartMs = 8 * 3600000; // the log starts at 08:00:00.000, one entry every 250 ms

// Entries with address 250 exist only at these positions.
const QList<int> cMarked = {5, 70000, 130000, 199990};

// Entry i is at 08:00 + i × 250 ms, as a fraction of a day. Its type is i % 128, and every
// thousandth entry (i % 1000 == 999) also has bit 80h set. For example, entry 999 is 80h | 103.
// Address i % 200 never reaches 250, so only the marked entries carry it. Data bytes 0..2 hold the
// low 24 bits of i in little-endian order, and bytes 4 and 5 hold i % 7 and i % 11.
TCanLogData Entry(int i) {
    TCanLogData d;
    d.LTime = double(cStartMs + qint64(i) * 250) / 86400000.0;
    d.Source = uint8_t(i % 3);
    d.PacketType = uint8_t(i % 128);
    if (i % 1000 == 999) d.PacketType |= 0x80; // continue flag
    d.Address = cMarked.contains(i) ? 250 : uint8_t(i % 200);
    d.Data[0] = uint8_t(i);
    d.Data[1] = uint8_t(i >> 8);
    d.Data[2] = uint8_t(i >> 16);
    d.Data[3] = 0x33;
    d.Data[4] = uint8_t(i % 7);
    d.Data[5] = uint8_t(i % 11);
    return d;
}

// Maps a row's key to criteria, so data rows can name criteria as plain strings. The "any" branch
// checks nothing, so every entry matches. The "NoItem" keys check a field without setting its
// value.
TCanLogSearchCriteria Criteria(const QString& key) {
    TCanLogSearchCriteria c;
    auto time = [&c](const char* text) {
        c.bTime = true;
        c.Time = SearchTimeWindow(QString::fromLatin1(text));
    };
    if (key == QLatin1String("any")) {
    } else if (key == QLatin1String("addr250")) {
        c.bAddress = true;
        c.Address = 250;
    } else if (key == QLatin1String("addr251")) {
        c.bAddress = true;
        c.Address = 251;
    } else if (key == QLatin1String("time12")) {
        time("12:xx:xx");
    } else if (key == QLatin1String("time1230")) {
        time("12:3x:xx");
    } else if (key == QLatin1String("time123015")) {
        time("12:30:15");
    } else if (key == QLatin1String("source2type5")) {
        c.bSource = true;
        c.Source = 2;
        c.bType = true;
        c.Type = 5;
    } else if (key == QLatin1String("typeWithContinue")) {
        c.bType = true;
        c.Type = 0x80 | 103;
    } else if (key == QLatin1String("typeWithoutContinue")) {
        c.bType = true;
        c.Type = 103;
    } else if (key == QLatin1String("data012")) {
        for (int k : {0, 1, 2}) c.bData[k] = true;
        c.Data[0] = 0x10;
        c.Data[1] = 0x27;
        c.Data[2] = 0x01; // 75536 = 0x012710
    } else if (key == QLatin1String("data5")) {
        c.bData[5] = true;
        // The first entry at or below 100 with i % 11 == 10 and i % 7 == 6 is 76, and the next one
        // is 76 + 77 = 153.
        c.Data[5] = 10; // i % 11 == 10
        c.bData[4] = true;
        c.Data[4] = 6; // i % 7 == 6
    } else if (key == QLatin1String("uncheckedIgnored")) {
        c.Source = -1; // unchecked criteria are ignored whatever they hold
        c.Type = -1;
        c.Address = 251;
    } else if (key == QLatin1String("sourceNoItem")) {
        c.bSource = true;
    } else if (key == QLatin1String("typeNoItem")) {
        c.bType = true;
        c.bAddress = true;
        c.Address = 250;
    }
    return c;
}

} // namespace

// The declaration lets the criteria struct be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TCanLogSearchCriteria)

class TstTrafficSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void normalizeTime_data();
    void normalizeTime();
    void timeWindow_data();
    void timeWindow();
    void compareEntry_data();
    void compareEntry();
    void search_data();
    void search();
    void emptyLog();
    void runsInSlices();
    void stopEndsWithoutMessage();
    void noItemChosenSaysSo();
    void showFoundEntry();

private:
    // The folder and the 200000-entry file are built once in initTestCase and shared by every
    // test. showFoundEntry changes the file's view state.
    QTemporaryDir FDir;
    TTrafficFile FFile;
};

// The header is written with the correct count and all records in one buffer, then opened through
// TTrafficFile so that Open checks the layout. The reserve of 80 + 200000 × 17 bytes avoids
// growing the buffer repeatedly.
void TstTrafficSearch::initTestCase() {
    const QString name = FDir.filePath(QStringLiteral("search.trc"));
    TTrafficFileHeader h;
    h.TrafficFileMarker = CanTrafficFileMarker();
    h.RecordSize = cCanLogDataSize;
    h.Count = cEntries;
    QByteArray bytes = h.ToBytes();
    bytes.reserve(80 + cEntries * cCanLogDataSize);
    for (int i = 0; i < cEntries; ++i) bytes += Entry(i).ToBytes();
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    QVERIFY(FFile.Open(name, CanTrafficFileMarker(), cCanLogDataSize));
    QCOMPARE(FFile.Count, cEntries);
    QVERIFY(TCanLogSearch::BlockRecords(cCanLogDataSize) < 70000); // the marks lie in different blocks
}

// The rows show the corrections. A field above its maximum is clamped (25 to 23, 75 or 60 to 59).
// A field with only its first digit gets a 0 (3x to 30, then 7x to 70 to 59). Missing hours or
// minutes blank every later field, and any non-digit becomes x.
void TstTrafficSearch::normalizeTime_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("corrected");
    QTest::newRow("hours only") << "12:xx:xx" << "12:xx:xx";
    QTest::newRow("one minute digit gets a 0") << "12:3x:xx" << "12:30:xx";
    QTest::newRow("hours above 23") << "25:00:00" << "23:00:00";
    QTest::newRow("minutes of 60 or more") << "10:75:00" << "10:59:00";
    QTest::newRow("seconds of 60 or more") << "10:15:60" << "10:15:59";
    QTest::newRow("second digit of seconds, then above 59") << "12:30:7x" << "12:30:59";
    QTest::newRow("one hour digit") << "1x:xx:xx" << "10:xx:xx";
    QTest::newRow("no hours: nothing after") << "xx:30:00" << "xx:xx:xx";
    QTest::newRow("no minutes: seconds dropped") << "12:xx:30" << "12:xx:xx";
    QTest::newRow("letters become x") << "ab:cd:ef" << "xx:xx:xx";
    QTest::newRow("blanks become x") << "1 :  :  " << "10:xx:xx";
    QTest::newRow("first digit missing") << "x5:10:10" << "xx:xx:xx";
    QTest::newRow("empty") << "" << "xx:xx:xx";
    QTest::newRow("complete") << "23:59:59" << "23:59:59";
}

void TstTrafficSearch::normalizeTime() {
    QFETCH(QString, typed);
    QFETCH(QString, corrected);
    QCOMPARE(NormalizeSearchTime(typed), corrected);
    // Correcting an already corrected text must return it unchanged.
    QCOMPARE(NormalizeSearchTime(corrected), corrected); // stable
}

void TstTrafficSearch::timeWindow_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("minMs");
    QTest::addColumn<qint64>("maxMs");
    QTest::newRow("no hours: the whole day") << "xx:xx:xx" << qint64(0) << qint64(86400000);
    QTest::newRow("hours: a day from that hour") << "12:xx:xx" << qint64(43200000) << qint64(43200000 + 86400000);
    QTest::newRow("minutes: an hour from that minute") << "12:30:xx" << qint64(45000000) << qint64(48600000);
    QTest::newRow("seconds: a minute from that second") << "12:30:15" << qint64(45015000) << qint64(45075000);
}

void TstTrafficSearch::timeWindow() {
    QFETCH(QString, text);
    QFETCH(qint64, minMs);
    QFETCH(qint64, maxMs);
    const TSearchTimeWindow w = SearchTimeWindow(text);
    QCOMPARE(w.MinMs, minMs);
    QCOMPARE(w.MaxMs, maxMs);
    // TimeMin is the same start as a fraction of a day, the unit LTime uses.
    QCOMPARE(w.TimeMin(), double(minMs) / 86400000.0);
}

// The entry is at 12:00:00.000. The window for 11:xx:xx runs until 11:00 the next day, so it
// includes noon. 11:59:xx covers up to 12:59, but 11:58:59 ends at 11:59:59. The type compares all
// eight bits, so 11h does not match 91h.
void TstTrafficSearch::compareEntry_data() {
    QTest::addColumn<TCanLogSearchCriteria>("criteria");
    QTest::addColumn<bool>("matches");
    // the entry: 12:00:00.000, driver, type 0x91 (continue flag and 0x11), address 17, data 01..06
    TCanLogSearchCriteria c;
    QTest::newRow("nothing checked") << c << true;
    auto time = [](const char* t) {
        TCanLogSearchCriteria c;
        c.bTime = true;
        c.Time = SearchTimeWindow(QString::fromLatin1(t));
        return c;
    };
    QTest::newRow("time 12:xx:xx from 12:00:00.000 on") << time("12:xx:xx") << true;
    QTest::newRow("time 11:xx:xx reaches on through the day") << time("11:xx:xx") << true;
    QTest::newRow("time 13:xx:xx") << time("13:xx:xx") << false;
    QTest::newRow("time 11:59:xx: the hour from 11:59") << time("11:59:xx") << true;
    QTest::newRow("time 11:58:59: a minute from it") << time("11:58:59") << false;
    QTest::newRow("time 12:00:00") << time("12:00:00") << true;
    TCanLogSearchCriteria s;
    s.bSource = true;
    s.Source = csDriver;
    QTest::newRow("source driver") << s << true;
    s.Source = csModule;
    QTest::newRow("source module") << s << false;
    TCanLogSearchCriteria t;
    t.bType = true;
    t.Type = 0x91;
    QTest::newRow("type with its continue flag") << t << true;
    t.Type = 0x11;
    QTest::newRow("type without the continue flag") << t << false;
    TCanLogSearchCriteria a;
    a.bAddress = true;
    a.Address = 17;
    QTest::newRow("address 17") << a << true;
    a.Address = 18;
    QTest::newRow("address 18") << a << false;
    // Each data byte is tried alone, once equal to the entry's value and once off by one.
    for (int k = 0; k < 6; ++k) {
        TCanLogSearchCriteria d;
        d.bData[k] = true;
        d.Data[k] = uint8_t(k + 1);
        QTest::newRow(qPrintable(QStringLiteral("data %1 equal").arg(k + 1))) << d << true;
        d.Data[k] = uint8_t(k + 2);
        QTest::newRow(qPrintable(QStringLiteral("data %1 different").arg(k + 1))) << d << false;
    }
    TCanLogSearchCriteria u;
    u.Address = 99;
    u.Source = -1;
    QTest::newRow("unchecked criteria ignored") << u << true;
    TCanLogSearchCriteria n;
    n.bSource = true;
    QTest::newRow("checked source without a chosen item matches nothing") << n << false;
    TCanLogSearchCriteria all = time("12:00:00");
    all.bSource = true;
    all.Source = csDriver;
    all.bAddress = true;
    all.Address = 17;
    all.bData[5] = true;
    all.Data[5] = 6;
    QTest::newRow("all together") << all << true;
    all.Data[5] = 7;
    QTest::newRow("all but one") << all << false;
}

void TstTrafficSearch::compareEntry() {
    QFETCH(TCanLogSearchCriteria, criteria);
    QFETCH(bool, matches);
    TCanLogData e;
    e.LTime = 0.5;
    e.Source = csDriver;
    e.PacketType = 0x91;
    e.Address = 17;
    for (int k = 0; k < 6; ++k) e.Data[k] = uint8_t(k + 1);
    QCOMPARE(CompareLogEntry(criteria, e), matches);
}

// The expected entries follow from Entry(). For time12 the answer is 57600, and 12:30 adds 7200
// entries to give 64800. 12:30:15 adds 60 more to give 64860, and its window ends 240 entries
// later at 65099. Source 2 with type 5 first occurs at 5, then at 389 (389 % 3 == 2, 389 % 128 ==
// 5). From the top, the focus and direction are ignored.
void TstTrafficSearch::search_data() {
    QTest::addColumn<QString>("criteria");
    QTest::addColumn<bool>("top");
    QTest::addColumn<int>("focused");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("expected"); // -1: not found
    const int F = sdForwards, B = sdBackwards;
    QTest::newRow("top finds the first") << "addr250" << true << 130000 << F << 5;
    QTest::newRow("top goes forwards whatever the direction") << "addr250" << true << 130000 << B << 5;
    QTest::newRow("top with no criteria finds entry 0") << "any" << true << 500 << B << 0;
    QTest::newRow("cursor forwards skips the focused entry") << "addr250" << false << 5 << F << 70000;
    QTest::newRow("cursor forwards across blocks") << "addr250" << false << 70000 << F << 130000;
    QTest::newRow("cursor forwards to the last mark") << "addr250" << false << 130000 << F << 199990;
    QTest::newRow("cursor forwards past the last mark") << "addr250" << false << 199990 << F << -1;
    QTest::newRow("forwards from the last entry") << "any" << false << cEntries - 1 << F << -1;
    QTest::newRow("cursor backwards") << "addr250" << false << 199990 << B << 130000;
    QTest::newRow("cursor backwards across blocks") << "addr250" << false << 70000 << B << 5;
    QTest::newRow("backwards from the last entry") << "addr250" << false << cEntries - 1 << B << 199990;
    QTest::newRow("backwards past the first mark") << "addr250" << false << 5 << B << -1;
    QTest::newRow("backwards from entry 0") << "any" << false << 0 << B << -1;
    // With no focus, a backward search examines entry 0 itself, and a forward search starts at
    // entry 0 rather than after it.
    QTest::newRow("backwards without focus examines entry 0") << "any" << false << -1 << B << 0;
    QTest::newRow("forwards without focus starts at entry 0") << "any" << false << -1 << F << 0;
    QTest::newRow("no match") << "addr251" << true << 0 << F << -1;
    QTest::newRow("time from 12:00:00.000") << "time12" << true << 0 << F << 57600;
    QTest::newRow("time 12:3x:xx corrected to 12:30") << "time1230" << true << 0 << F << 64800;
    QTest::newRow("time to the second") << "time123015" << true << 0 << F << 64860;
    QTest::newRow("time window backwards: its last entry") << "time123015" << false << cEntries - 1 << B << 65099;
    QTest::newRow("source and type") << "source2type5" << true << 0 << F << 5;
    QTest::newRow("source and type from the cursor") << "source2type5" << false << 5 << F << 389;
    QTest::newRow("type with the continue flag") << "typeWithContinue" << true << 0 << F << 999;
    QTest::newRow("type without the continue flag") << "typeWithoutContinue" << false << 103 << F << 231;
    QTest::newRow("data 1 to 3") << "data012" << true << 0 << F << 75536;
    QTest::newRow("data 5 and 6 backwards") << "data5" << false << 100 << B << 76;
    QTest::newRow("unchecked criteria ignored") << "uncheckedIgnored" << true << 0 << F << 0;
}

// Each row is run twice: once by the blocking Search, and once by the sliced DoSearch on the event
// loop. Entry, Outcome and the Examined count must agree, so splitting into slices changes nothing
// about which entries are visited.
void TstTrafficSearch::search() {
    QFETCH(QString, criteria);
    QFETCH(bool, top);
    QFETCH(int, focused);
    QFETCH(int, direction);
    QFETCH(int, expected);
    const TCanLogSearchCriteria c = Criteria(criteria);
    // at once
    const TCanLogSearchResult r = top ? TCanLogSearch::Search(FFile, c, -1, sdForwards)
                                      : TCanLogSearch::Search(FFile, c, focused, TSearchDirection(direction));
    if (expected >= 0) {
        QCOMPARE(r.Outcome, soFound);
        QCOMPARE(r.Entry, expected);
        QVERIFY(r.Message.isEmpty());
        QVERIFY(CompareLogEntry(c, Entry(expected)));
    } else {
        QCOMPARE(r.Outcome, soNotFound);
        QCOMPARE(r.Message, QStringLiteral("Search criteria not found."));
        QCOMPARE(r.Title, QStringLiteral("Information"));
    }
    // in slices on the event loop, as the window runs it
    TCanLogSearch search;
    search.SliceMs = 0; // one block per slice
    QSignalSpy finished(&search, &TCanLogSearch::Finished);
    QVERIFY(search.DoSearch(&FFile, c, top, focused, TSearchDirection(direction)));
    QVERIFY(search.IsRunning());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    const auto async = finished.at(0).at(0).value<TCanLogSearchResult>();
    QCOMPARE(async.Outcome, r.Outcome);
    QCOMPARE(async.Entry, r.Entry);
    QCOMPARE(async.Examined, r.Examined);
    QVERIFY(!search.IsRunning());
}

// An empty log is searched from the top forwards and from focus 0 backwards. Both examine no
// entries.
void TstTrafficSearch::emptyLog() {
    TTrafficFile f;
    QVERIFY(f.New(FDir.filePath(QStringLiteral("empty.trc")), CanTrafficFileMarker(), cCanLogDataSize));
    for (bool top : {true, false}) {
        const TCanLogSearchResult r = TCanLogSearch::Search(f, Criteria(QStringLiteral("any")), top ? -1 : 0,
                                                            top ? sdForwards : sdBackwards);
        QCOMPARE(r.Outcome, soNotFound);
        QCOMPARE(r.Examined, qint64(0));
    }
    // a closed file finds nothing either
    f.Close();
    QCOMPARE(TCanLogSearch::Search(f, Criteria(QStringLiteral("any")), -1, sdForwards).Outcome, soNotFound);
}

// A zero-interval timer counts passes of the event loop. At least three ticks during a search over
// more than three blocks show that the search returns to the loop between slices.
void TstTrafficSearch::runsInSlices() {
    // Other events run between the slices of a long search.
    TCanLogSearch search;
    search.SliceMs = 0;
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(0);
    QSignalSpy finished(&search, &TCanLogSearch::Finished);
    QVERIFY(search.DoSearch(&FFile, Criteria(QStringLiteral("addr251")), true, 0, sdForwards));
    // A second DoSearch while one is running is refused.
    QVERIFY(!search.DoSearch(&FFile, Criteria(QStringLiteral("addr251")), true, 0, sdForwards)); // busy
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QVERIFY(ticks >= 3);
    const auto r = finished.at(0).at(0).value<TCanLogSearchResult>();
    QCOMPARE(r.Outcome, soNotFound);
    // Address 251 never occurs, so every one of the 200000 entries is examined.
    QCOMPARE(r.Examined, qint64(cEntries));
}

void TstTrafficSearch::stopEndsWithoutMessage() {
    TCanLogSearch search;
    search.SliceMs = 0;
    QSignalSpy finished(&search, &TCanLogSearch::Finished);
    QVERIFY(search.DoSearch(&FFile, Criteria(QStringLiteral("addr251")), true, 0, sdForwards));
    // the stop arrives after the first slice, as a click on the stop button would
    QTimer::singleShot(0, &search, &TCanLogSearch::Stop);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    const auto r = finished.at(0).at(0).value<TCanLogSearchResult>();
    QCOMPARE(r.Outcome, soStopped);
    QVERIFY(r.Message.isEmpty());
    QVERIFY(r.Examined < cEntries);
}

// A checked field with no chosen value ends the search before any entry is read. The message
// starts with the not-found text and names the field's label. SearchCriteriaProblem gives the same
// text, and the sliced search reports the same outcome.
void TstTrafficSearch::noItemChosenSaysSo() {
    for (const QString& key : {QStringLiteral("sourceNoItem"), QStringLiteral("typeNoItem")}) {
        const TCanLogSearchCriteria c = Criteria(key);
        const TCanLogSearchResult r = TCanLogSearch::Search(FFile, c, -1, sdForwards);
        QCOMPARE(r.Outcome, soNoItemChosen);
        QCOMPARE(r.Examined, qint64(0));
        QVERIFY(r.Message.startsWith(QStringLiteral("Search criteria not found.")));
        QVERIFY(r.Message.contains(key == QLatin1String("sourceNoItem") ? QStringLiteral("\"Source:\"")
                                                                        : QStringLiteral("\"Type:\"")));
        QCOMPARE(SearchCriteriaProblem(c), r.Message);
        TCanLogSearch search;
        QSignalSpy finished(&search, &TCanLogSearch::Finished);
        QVERIFY(search.DoSearch(&FFile, c, true, 0, sdForwards));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<TCanLogSearchResult>().Outcome, soNoItemChosen);
    }
}

void TstTrafficSearch::showFoundEntry() {
    FFile.DisplayStart = 0;
    FFile.ItemFocused = 3;
    // Entry 70000 lies below the page, so it becomes the last of 25 lines: display 69976. Entry
    // 69990 is already within 69976..70000, so the view stays. Entry 5 lies above the page, so the
    // display starts at it.
    TCanLogSearch::ShowFoundEntry(FFile, 70000, 25);
    QCOMPARE(FFile.ItemFocused, 70000);
    QCOMPARE(FFile.DisplayStart, 70000 - 25 + 1); // the last line of the page
    TCanLogSearch::ShowFoundEntry(FFile, 69990, 25);
    QCOMPARE(FFile.DisplayStart, 70000 - 25 + 1); // already on the page: the view stays
    TCanLogSearch::ShowFoundEntry(FFile, 5, 25);
    QCOMPARE(FFile.DisplayStart, 5);
    TCanLogSearch::ShowFoundEntry(FFile, cEntries, 25); // not an entry: nothing changes
    QCOMPARE(FFile.ItemFocused, 5);
}

QTEST_GUILESS_MAIN(TstTrafficSearch)
#include "tst_traffic_search.moc"
