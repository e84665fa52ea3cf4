// The traffic file: header layout, create/append/close/reopen with the view state, recovery of a file
// that was never closed or is truncated, rejected files, failed writes, save (move), focus and selection.

#include "can_log_data.h"
#include "traffic_file.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

TCanLogData Entry(int i) {
    TCanLogData d;
    // Builds record i so that every field can be predicted from i alone. LTime is (i % 86400) /
    // 86400, which always stays below 1.0. Source cycles through 0..2, and the data bytes are i+k
    // cut to 8 bits. For example, entry 500 has source 2, type 244, address 172 (3500 % 256) and
    // data 244..249.
    d.LTime = (i % 86400) / 86400.0;
    d.Source = uint8_t(i % 3);
    d.PacketType = uint8_t(i % 256);
    d.Address = uint8_t((i * 7) % 256);
    for (int k = 0; k < 6; ++k) d.Data[k] = uint8_t(i + k);
    return d;
}

// Builds an 80-byte header through TTrafficFileHeader with any marker, record size and count. The
// tests use it to forge files, including ones whose header disagrees with their body.
QByteArray Header(const QByteArray& marker, int recordSize, int count, int displayStart = 0, int focused = 0) {
    TTrafficFileHeader h;
    h.TrafficFileMarker = marker;
    h.RecordSize = recordSize;
    h.Count = count;
    h.DisplayStart = displayStart;
    h.ItemFocused = focused;
    return h.ToBytes();
}

// QVERIFY and QCOMPARE return only from this helper on failure. The failure is still recorded, but
// the calling test goes on.
void WriteRaw(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Returns an empty array when the file cannot be opened. A missing file then fails the byte
// comparisons instead of stopping the test.
QByteArray ReadRaw(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Concatenates n consecutive records starting at index first. For example, Records(990, 10) is 170
// bytes.
QByteArray Records(int first, int n) {
    QByteArray out;
    for (int i = first; i < first + n; ++i) out += Entry(i).ToBytes();
    return out;
}

} // namespace

class TstTrafficFile : public QObject {
    Q_OBJECT
private slots:
    void entryLayout();
    void headerLayout();
    void createAppendCloseReopen();
    void newReplacesExistingFile();
    void neverClosedOrTruncated_data();
    void neverClosedOrTruncated();
    void rejectedFiles_data();
    void rejectedFiles();
    void writeOnClosedFileReportedOnce();
    void failedWriteReportedAndRecovered();
    void saveMovesTheFile();
    void saveReplacesExistingFile();
    void saveUnderOwnName();
    void focusAndVisibility();
    void makeVisible_data();
    void makeVisible();
    void selection();

private:
    // One temporary folder is shared by every slot and data row. Helpers that reuse a name, such
    // as crash.trc, rely on WriteRaw truncating the file first.
    QTemporaryDir FDir;
    QString Path(const QString& n) const { return FDir.filePath(n); }
};

// A record is 17 bytes: an 8-byte little-endian double, then source, type and address, then six
// data bytes. Here source csDriver is written as 02 and address 17 as 11.
void TstTrafficFile::entryLayout() {
    TCanLogData d;
    d.LTime = 0.5;
    d.Source = csDriver;
    d.PacketType = 0x91;
    d.Address = 17;
    for (int k = 0; k < 6; ++k) d.Data[k] = uint8_t(0xA0 + k);
    const QByteArray b = d.ToBytes();
    QCOMPARE(b.size(), cCanLogDataSize);
    QCOMPARE(b.left(8), QByteArray::fromHex("000000000000e03f")); // 0.5, little-endian
    QCOMPARE(b.mid(8), QByteArray::fromHex("029111a0a1a2a3a4a5"));
    const TCanLogData back = TCanLogData::FromBytes(b);
    QCOMPARE(back.LTime, 0.5);
    QCOMPARE(back.PacketType, uint8_t(0x91));
    QCOMPARE(back.Data[5], uint8_t(0xA5));
    // a short record reads the missing bytes as zero
    QCOMPARE(TCanLogData::FromBytes(b.left(10)).Address, uint8_t(0));
}

// The header is one length byte, a 63-byte marker field padded with zeros, then four little-endian
// 32-bit values at offset 64. Those values are record size 17 (11h), count 1000 (3E8h), display
// start 980 (3D4h) and focused item 999 (3E7h). With the 22-byte marker, bytes 23..63 (41 bytes)
// are padding.
void TstTrafficFile::headerLayout() {
    const QByteArray marker = CanTrafficFileMarker();
    QCOMPARE(marker.size(), 22);
    const QByteArray h = Header(marker, 17, 1000, 980, 999);
    QCOMPARE(h.size(), cTrafficFileHeaderSize);
    QCOMPARE(uchar(h[0]), uchar(22));
    QCOMPARE(h.mid(1, 22), marker);
    QCOMPARE(h.mid(23, 41), QByteArray(41, '\0'));
    QCOMPARE(h.mid(64), QByteArray::fromHex("11000000" "e8030000" "d4030000" "e7030000"));
    const TTrafficFileHeader back = TTrafficFileHeader::FromBytes(h);
    QCOMPARE(back.TrafficFileMarker, marker);
    QCOMPARE(back.Count, 1000);
    QCOMPARE(back.ItemFocused, 999);
    // a marker longer than 63 characters is cut
    const QByteArray longer = Header(QByteArray(70, 'M'), 17, 0);
    // The length byte is capped at 63, the width of the marker field, so the marker is cut rather
    // than spilling into the count fields.
    QCOMPARE(uchar(longer[0]), uchar(63));
    QCOMPARE(TTrafficFileHeader::FromBytes(longer).TrafficFileMarker, QByteArray(63, 'M'));
}

// New writes only the header, so Size starts at 80 and each Write adds 17. SaveBytesPerTime counts
// the bytes written since New, 1000 × 17 here.
void TstTrafficFile::createAppendCloseReopen() {
    const QString name = Path(QStringLiteral("log.trc"));
    TTrafficFile f;
    QVERIFY(f.New(name, CanTrafficFileMarker(), cCanLogDataSize));
    QCOMPARE(f.Size, qint64(80));
    QCOMPARE(f.Count, 0);
    for (int i = 0; i < 1000; ++i) QVERIFY(f.Write(Entry(i).ToBytes()));
    QCOMPARE(f.Count, 1000);
    QCOMPARE(f.Size, qint64(80 + 1000 * 17));
    QCOMPARE(f.SaveBytesPerTime, qint64(1000 * 17));
    QVERIFY(f.Changed);
    f.ItemFocused = 999;
    f.DisplayStart = 980;
    // Closing writes the final count and the view state into the header, as the raw read below
    // shows.
    QVERIFY(f.Close());
    QVERIFY(!f.IsOpen());

    const QByteArray raw = ReadRaw(name);
    QCOMPARE(raw.size(), 80 + 1000 * 17);
    const TTrafficFileHeader h = TTrafficFileHeader::FromBytes(raw);
    QCOMPARE(h.Count, 1000);
    QCOMPARE(h.DisplayStart, 980);
    QCOMPARE(h.ItemFocused, 999);
    // Record n starts at byte 80 + n × 17, so record 500 is at offset 8580.
    QCOMPARE(raw.mid(80 + 500 * 17, 17), Entry(500).ToBytes());

    // the view state is kept in the header but not restored at open
    TTrafficFile g;
    QVERIFY(g.Open(name, CanTrafficFileMarker(), cCanLogDataSize));
    QCOMPARE(g.Count, 1000);
    QCOMPARE(g.DisplayStart, 0);
    QCOMPARE(g.ItemFocused, -1);
    QVERIFY(!g.Changed);
    QVERIFY(!g.CountRecovered());
    QByteArray rec;
    QVERIFY(g.Read(999, rec));
    QCOMPARE(rec, Entry(999).ToBytes());
    // Read refuses both an index equal to Count and a negative index.
    QVERIFY(!g.Read(1000, rec));
    QVERIFY(!g.Read(-1, rec));
    QByteArray block;
    // ReadBlock returns how many records it read and stops at the end of the file. Asking for 50
    // from 990 yields 10. Only the first 170 bytes are compared because the block may hold more
    // bytes than the records read.
    QCOMPARE(g.ReadBlock(990, 50, block), 10);
    QCOMPARE(block.left(170), Records(990, 10));
    // appending after reopening continues the records
    QVERIFY(g.Write(Entry(1000).ToBytes()));
    QCOMPARE(g.Count, 1001);
    QVERIFY(g.Changed);
}

// New truncates an existing file. The 5000 bytes of 'x' are gone, and the closed file equals a
// bare header with count 0. It also stores display start and focus as -1, unlike Open, which
// reports 0 and -1.
void TstTrafficFile::newReplacesExistingFile() {
    const QString name = Path(QStringLiteral("renew.trc"));
    WriteRaw(name, QByteArray(5000, 'x'));
    TTrafficFile f;
    QVERIFY(f.New(name, CanTrafficFileMarker(), cCanLogDataSize));
    QVERIFY(f.Close());
    QCOMPARE(ReadRaw(name), Header(CanTrafficFileMarker(), 17, 0, -1, -1));
    // New in a folder that does not exist fails and leaves the object closed.
    QVERIFY(!f.New(Path(QStringLiteral("no/such/folder.trc")), CanTrafficFileMarker(), 17));
    QVERIFY(!f.IsOpen());
}

// Each row writes a header count, then that many whole records, then extraBytes bytes of the next
// record. For example, the torn row has 7 × 17 + 8 = 127 body bytes. 127 / 17 gives 7 whole
// records, which is the count Open must find.
void TstTrafficFile::neverClosedOrTruncated_data() {
    QTest::addColumn<int>("headerCount");
    QTest::addColumn<int>("wholeRecords");
    QTest::addColumn<int>("extraBytes");
    QTest::newRow("never closed: header count 0") << 0 << 25 << 0;
    QTest::newRow("truncated inside a record") << 10 << 7 << 8;
    QTest::newRow("truncated to the header") << 10 << 0 << 0;
    QTest::newRow("negative header count") << -5 << 3 << 0;
    QTest::newRow("count matches") << 12 << 12 << 0;
}

// Open takes the record count from the file length, not from the header. CountRecovered is true
// exactly when the two disagree, so only the "count matches" row reports no recovery.
void TstTrafficFile::neverClosedOrTruncated() {
    QFETCH(int, headerCount);
    QFETCH(int, wholeRecords);
    QFETCH(int, extraBytes);
    const QString name = Path(QStringLiteral("crash.trc"));
    WriteRaw(name, Header(CanTrafficFileMarker(), 17, headerCount) + Records(0, wholeRecords) +
                       Entry(wholeRecords).ToBytes().left(extraBytes));
    TTrafficFile f;
    QVERIFY(f.Open(name, CanTrafficFileMarker(), cCanLogDataSize));
    QCOMPARE(f.Count, wholeRecords);
    QCOMPARE(f.CountRecovered(), headerCount != wholeRecords);
    if (wholeRecords > 0) {
        QByteArray rec;
        QVERIFY(f.Read(wholeRecords - 1, rec));
        QCOMPARE(rec, Entry(wholeRecords - 1).ToBytes());
    }
    // the next record replaces a torn one, so the records stay aligned
    QVERIFY(f.Write(Entry(500).ToBytes()));
    QVERIFY(f.Close());
    const QByteArray raw = ReadRaw(name);
    // The torn tail is overwritten rather than kept. For the torn row the size is 80 + 8 × 17 =
    // 216, not 80 + 7 × 17 + 8 + 17.
    QCOMPARE(raw.size(), 80 + (wholeRecords + 1) * 17);
    QCOMPARE(raw.mid(80 + wholeRecords * 17), Entry(500).ToBytes());
    QCOMPARE(TTrafficFileHeader::FromBytes(raw).Count, wholeRecords + 1);
}

// The marker must match in full, so a 20-character prefix is rejected. Any header shorter than 80
// bytes is rejected too. The record size must equal the owner's expected size: 16, 0, a negative
// size and 7FFFFFFFh are all rejected. The last row is a valid 17-byte file opened by an owner
// that expects 37.
void TstTrafficFile::rejectedFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expectedRecordSize");
    const QByteArray m = CanTrafficFileMarker();
    QTest::newRow("wrong marker") << Header("BusTrafficFile V1.00", 17, 2) + Records(0, 2) << 17;
    QTest::newRow("marker without its last characters") << Header(m.left(20), 17, 2) + Records(0, 2) << 17;
    QTest::newRow("empty file") << QByteArray() << 17;
    QTest::newRow("shorter than the header") << Header(m, 17, 0).left(79) << 17;
    QTest::newRow("record size 16") << Header(m, 16, 2) + Records(0, 2) << 17;
    QTest::newRow("record size 0") << Header(m, 0, 2) + Records(0, 2) << 17;
    QTest::newRow("negative record size") << Header(m, -17, 2) + Records(0, 2) << 17;
    QTest::newRow("huge record size") << Header(m, 0x7FFFFFFF, 2) + Records(0, 2) << 17;
    QTest::newRow("owner expects another size") << Header(m, 17, 2) + Records(0, 2) << 37;
}

// After a refused Open the object stays closed with Count 0, Read fails, and LastError carries a
// message. The file on disk is not touched.
void TstTrafficFile::rejectedFiles() {
    QFETCH(QByteArray, content);
    QFETCH(int, expectedRecordSize);
    const QString name = Path(QStringLiteral("bad.trc"));
    WriteRaw(name, content);
    TTrafficFile f;
    QVERIFY(!f.Open(name, CanTrafficFileMarker(), expectedRecordSize));
    QVERIFY(!f.IsOpen());
    QCOMPARE(f.Count, 0);
    QByteArray rec;
    QVERIFY(!f.Read(0, rec));
    QVERIFY(!f.LastError().isEmpty());
    // the rejected file is left as it was
    QCOMPARE(ReadRaw(name), content);
}

// Writing to a file that was never opened fails each time. WriteFailed is emitted only for the
// first failure, and WriteError stays set.
void TstTrafficFile::writeOnClosedFileReportedOnce() {
    TTrafficFile f;
    QSignalSpy failed(&f, &TTrafficFile::WriteFailed);
    QVERIFY(!f.Write(Entry(0).ToBytes()));
    QVERIFY(!f.Write(Entry(1).ToBytes()));
    QCOMPARE(failed.count(), 1);
    QVERIFY(f.WriteError());
    QCOMPARE(f.Count, 0);
}

void TstTrafficFile::failedWriteReportedAndRecovered() {
    // A real failing write: the process's file size limit stops the file from growing.
    const QString name = Path(QStringLiteral("full.trc"));
    TTrafficFile f;
    QVERIFY(f.New(name, CanTrafficFileMarker(), cCanLogDataSize));
    QSignalSpy failed(&f, &TTrafficFile::WriteFailed);
    QSignalSpy recovered(&f, &TTrafficFile::WriteRecovered);
    // When a write would pass RLIMIT_FSIZE, the process is sent SIGXFSZ, which ends it by default.
    // With the signal ignored, the write fails instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // 80 + 34 + 5 = 119 bytes. Header and two records (114 bytes) fit, but a third record would
    // need 131. At most 5 bytes of record 2 can reach the disk.
    limited.rlim_cur = 80 + 2 * 17 + 5; // room for two records and a few bytes
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool w0 = f.Write(Entry(0).ToBytes());
    const bool w1 = f.Write(Entry(1).ToBytes());
    const bool w2 = f.Write(Entry(2).ToBytes());
    const bool w3 = f.Write(Entry(3).ToBytes());
    // The old limit is restored before any check, because a failing QCOMPARE returns at once and
    // would otherwise leave the limit in place for later tests.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
    QVERIFY(w0 && w1);
    QVERIFY(!w2 && !w3);
    // Two failed writes in a row still give one WriteFailed signal.
    QCOMPARE(failed.count(), 1);
    QVERIFY(f.WriteError());
    QCOMPARE(f.Count, 2);
    // Once the limit is lifted, the next write succeeds and emits WriteRecovered once. Record 4
    // lands directly after record 1, so any partial bytes of record 2 are overwritten. The file is
    // 80 + 3 × 17 = 131 bytes.
    QVERIFY(f.Write(Entry(4).ToBytes()));
    QCOMPARE(recovered.count(), 1);
    QVERIFY(!f.WriteError());
    QVERIFY(f.Close());
    const QByteArray raw = ReadRaw(name);
    QCOMPARE(raw.size(), 80 + 3 * 17);
    QCOMPARE(raw.mid(80), Records(0, 2) + Entry(4).ToBytes());
}

// Save moves the temporary file to the new name. The object stays open on the saved file with the
// same records, and Changed is cleared.
void TstTrafficFile::saveMovesTheFile() {
    const QString temp = Path(QStringLiteral("move.trc"));
    const QString saved = Path(QStringLiteral("saved.trc"));
    TTrafficFile f;
    QVERIFY(f.New(temp, CanTrafficFileMarker(), cCanLogDataSize));
    for (int i = 0; i < 30; ++i) QVERIFY(f.Write(Entry(i).ToBytes()));
    QVERIFY(f.Save(saved));
    QVERIFY(!QFile::exists(temp));
    QVERIFY(f.IsOpen());
    QCOMPARE(f.Name, saved);
    QCOMPARE(f.Count, 30);
    QVERIFY(!f.Changed);
    QByteArray rec;
    QVERIFY(f.Read(29, rec));
    QCOMPARE(rec, Entry(29).ToBytes());
    QVERIFY(f.Close());
    QCOMPARE(TTrafficFileHeader::FromBytes(ReadRaw(saved)).Count, 30);
}

// Save replaces a file that already exists at the target. Nothing of the old 10000 bytes remains.
void TstTrafficFile::saveReplacesExistingFile() {
    const QString temp = Path(QStringLiteral("repl.trc"));
    const QString saved = Path(QStringLiteral("existing.trc"));
    WriteRaw(saved, QByteArray(10000, 'z'));
    TTrafficFile f;
    QVERIFY(f.New(temp, CanTrafficFileMarker(), cCanLogDataSize));
    QVERIFY(f.Write(Entry(7).ToBytes()));
    QVERIFY(f.Save(saved));
    QCOMPARE(f.Count, 1);
    QVERIFY(f.Close());
    const QByteArray raw = ReadRaw(saved);
    QCOMPARE(raw.size(), 80 + 17);
    QCOMPARE(raw.mid(80), Entry(7).ToBytes());
}

// Saving under the file's own name keeps it open and leaves the three records intact.
void TstTrafficFile::saveUnderOwnName() {
    const QString name = Path(QStringLiteral("own.trc"));
    TTrafficFile f;
    QVERIFY(f.New(name, CanTrafficFileMarker(), cCanLogDataSize));
    for (int i = 0; i < 3; ++i) QVERIFY(f.Write(Entry(i).ToBytes()));
    QVERIFY(f.Save(name));
    QVERIFY(f.IsOpen());
    QCOMPARE(f.Count, 3);
    QVERIFY(f.Close());
    QCOMPARE(ReadRaw(name).size(), 80 + 3 * 17);
}

// JumpItemFocused on an empty log leaves the focus at -1. With 100 records and no focus, a step of
// 1 lands on entry 0.
void TstTrafficFile::focusAndVisibility() {
    const QString name = Path(QStringLiteral("focus.trc"));
    TTrafficFile f;
    QVERIFY(f.New(name, CanTrafficFileMarker(), cCanLogDataSize));
    f.JumpItemFocused(1);
    QCOMPARE(f.ItemFocused, -1); // nothing to focus
    for (int i = 0; i < 100; ++i) QVERIFY(f.Write(Entry(i).ToBytes()));
    f.DisplayStart = 0;
    f.JumpItemFocused(1);
    QCOMPARE(f.ItemFocused, 0);
    f.JumpItemFocused(30);
    QCOMPARE(f.ItemFocused, 30);
    f.MakeFocusedItemVisible();
    QCOMPARE(f.DisplayStart, 11); // 30 is the last of 20 lines from 11
    // Jumps are clamped to 0..Count-1, so +1000 stops at 99 and -1000 at 0.
    f.JumpItemFocused(1000);
    QCOMPARE(f.ItemFocused, 99);
    f.JumpItemFocused(-1000);
    QCOMPARE(f.ItemFocused, 0);
    f.MakeFocusedItemVisible();
    QCOMPARE(f.DisplayStart, 0);
}

// The columns are focused entry, current display start, page lines, entry count, and the display
// start expected back. For the row below the page: 50 - 20 + 1 = 31, so entry 50 becomes the last
// line. Negative values count from the end, so -1 becomes 99 with display 99 - 19 = 80, and
// display -10 becomes 90. Display 105 is taken back to 5.
void TstTrafficFile::makeVisible_data() {
    QTest::addColumn<int>("ptr");
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("expected");
    QTest::newRow("already visible") << 15 << 10 << 20 << 100 << 10;
    QTest::newRow("below the page") << 50 << 10 << 20 << 100 << 31;
    QTest::newRow("above the page") << 5 << 10 << 20 << 100 << 5;
    QTest::newRow("negative entry counts from the end") << -1 << 0 << 20 << 100 << 80;
    QTest::newRow("negative display counts from the end") << 95 << -10 << 20 << 100 << 90;
    QTest::newRow("display beyond the end is reduced") << 110 << 105 << 20 << 100 << 5;
}

void TstTrafficFile::makeVisible() {
    QFETCH(int, ptr);
    QFETCH(int, display);
    QFETCH(int, page);
    QFETCH(int, limit);
    QFETCH(int, expected);
    QCOMPARE(MakeVisible(ptr, display, page, limit), expected);
}

// The two selection bounds are kept ordered. Setting Pos1 to 7, then Pos2 to 3, gives 3..7. With
// only one bound set, nothing counts as selected.
void TstTrafficFile::selection() {
    TTrafficFile f;
    QVERIFY(!f.ItemSelected(0));
    f.SetSelectionPos1(7);
    QVERIFY(!f.ItemSelected(7)); // one bound only
    f.SetSelectionPos2(3);
    QCOMPARE(f.SelectionPos1, 3);
    QCOMPARE(f.SelectionPos2, 7);
    QVERIFY(f.ItemSelected(3) && f.ItemSelected(5) && f.ItemSelected(7));
    QVERIFY(!f.ItemSelected(2) && !f.ItemSelected(8));
    // Pos2 is still 7, so a first bound of 9 is swapped to give 7..9.
    f.SetSelectionPos1(9);
    QCOMPARE(f.SelectionPos1, 7);
    QCOMPARE(f.SelectionPos2, 9);

    // Moving the focus: without Shift the selection collapses to the focus; with Shift it runs from the
    // anchor to the focus, also when the focus passes the anchor.
    f.ItemFocused = 10;
    f.MoveSelection(false);
    QCOMPARE(f.SelectionPos1, 10);
    QCOMPARE(f.SelectionPos2, 10);
    f.ItemFocused = 14;
    f.MoveSelection(true);
    QCOMPARE(f.SelectionPos1, 10);
    QCOMPARE(f.SelectionPos2, 14);
    f.ItemFocused = 6;
    f.MoveSelection(true);
    QCOMPARE(f.SelectionPos1, 6);
    QCOMPARE(f.SelectionPos2, 10);
    f.ItemFocused = 4;
    f.MoveSelection(true);
    QCOMPARE(f.SelectionPos1, 4);
    QCOMPARE(f.SelectionPos2, 10);
    f.ItemFocused = 12;
    f.MoveSelection(false);
    QCOMPARE(f.SelectionPos1, 12);
    QCOMPARE(f.SelectionPos2, 12);
    // no focus: the first bound is not negative, nothing is selected
    f.ItemFocused = -1;
    // Without a focus, the first bound is held at 0 rather than -1, and nothing is selected.
    f.MoveSelection(false);
    QCOMPARE(f.SelectionPos1, 0);
    QVERIFY(!f.ItemSelected(0));
}

QTEST_GUILESS_MAIN(TstTrafficFile)
#include "tst_traffic_file.moc"
