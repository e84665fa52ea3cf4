// The records and files of the bus traffic log: the 37-byte entry, the 310-byte edges record, the
// traffic file header, the edges datagram and the CSV export of one entry's edges.

#include "traffic_test_util.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace bttest;

// Holds one QTemporaryDir for the whole test object, so every data row of fileRules reuses and
// truncates the same rules.trf, and appendReadRoundTrip writes round.trf beside it; QTemporaryDir
// deletes the folder when the object is destroyed.
class TstTrafficRecords : public QObject {
    Q_OBJECT
private slots:
    void entryLayout();
    void edgesLayout();
    void headerBytes();
    void fileRules_data();
    void fileRules();
    void appendReadRoundTrip();
    void edgesDatagram_data();
    void edgesDatagram();
    void csvExport();
    void csvWithoutEdges();
    void floatFormats_data();
    void floatFormats();

private:
    QTemporaryDir FDir;
};

void TstTrafficRecords::entryLayout() {
    TKVXLogData e;
    e.ActiveData = 0x00010203;
    e.LTime = 0.5;
    e.TrafficStatus = tsNormalCycleError;
    e.AddrMode = 7;
    e.SendDataCount = 4;
    e.Address = 16;
    e.Command = 0x28;
    e.ElType = 0x26;
    for (int i = 0; i < 5; ++i) e.Extension[i] = uint8_t(0xA0 + i);
    e.RecvStatus = -2;
    e.ExpectedRecvCount = 3;
    e.RecvDataCount = 2;
    for (int i = 0; i < 5; ++i) e.RecvData[i] = uint8_t(0x50 + i);
    e.PEdges = 0x01020304;
    e.SendPause = 0xBEEF;
    uint8_t rec[cKVXLogDataSize];
    e.WriteTo(rec);
    // The golden bytes are all little-endian: ActiveData at 0..3, the double LTime at 4..11 (0.5
    // is 0x3FE0000000000000, stored reversed), six one-byte fields at 12..17, Extension at 18..22,
    // RecvStatus -2 as fe, the two counts, RecvData at 26..30, PEdges at 31..34 and SendPause at
    // 35..36. That adds up to 4+8+6+5+3+5+4+2 = 37 bytes.
    const QByteArray golden = QByteArray::fromHex("03020100"
                                                  "000000000000e03f"
                                                  "040704102826"
                                                  "a0a1a2a3a4"
                                                  "fe0302"
                                                  "5051525354"
                                                  "04030201"
                                                  "efbe");
    QCOMPARE(golden.size(), cKVXLogDataSize);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(rec), cKVXLogDataSize).toHex(), golden.toHex());
    QVERIFY(TKVXLogData::ReadFrom(rec, cKVXLogDataSize) == e);
    // A short record reads the missing fields as zero.
    const TKVXLogData shortRead = TKVXLogData::ReadFrom(rec, 13);
    QCOMPARE(shortRead.TrafficStatus, int8_t(tsNormalCycleError));
    QCOMPARE(shortRead.AddrMode, uint8_t(0));
    QCOMPARE(shortRead.SendPause, uint16_t(0));
}

void TstTrafficRecords::edgesLayout() {
    TKVXLogEdges e;
    e.RecvWin = 0.006f;
    e.TotalEdges = 120;
    e.ValidEdges = 7;
    e.Edges[0] = 0x1234;
    e.Edges[99] = 0xABCD;
    e.EdgesUnit = 2000000;
    e.EdgeStates[0] = 3;
    e.EdgeStates[99] = 19;
    uint8_t rec[cKVXLogEdgesSize];
    e.WriteTo(rec);
    const QByteArray b(reinterpret_cast<const char*>(rec), cKVXLogEdgesSize);
    // TotalEdges and ValidEdges are single bytes at 4 and 5 (120 is 0x78), right after the 4-byte
    // float RecvWin.
    QCOMPARE(b.mid(4, 2).toHex(), QByteArray("7807"));
    QCOMPARE(b.mid(6, 2).toHex(), QByteArray("3412"));
    // The 100 uint16 edge times fill offsets 6..205, so Edges[99] sits at 6 + 99*2 = 204.
    QCOMPARE(b.mid(204, 2).toHex(), QByteArray("cdab"));
    // EdgesUnit is a little-endian int32 at 206: 2000000 is 0x001E8480. The 100 EdgeStates bytes
    // follow at 210..309, which closes the 310-byte record.
    QCOMPARE(b.mid(206, 4).toHex(), QByteArray("80841e00"));
    QCOMPARE(uint8_t(b[210]), uint8_t(3));
    QCOMPARE(uint8_t(b[309]), uint8_t(19));
    QVERIFY(TKVXLogEdges::ReadFrom(rec, cKVXLogEdgesSize) == e);
}

void TstTrafficRecords::headerBytes() {
    const QByteArray h = TrafficFileHeaderBytes();
    QCOMPARE(h.size(), TrafficFileHeader);
    QCOMPARE(uint8_t(h[0]), uint8_t(22));
    // The header is one leading byte, the 20-character text and two trailing bytes, 23 bytes in
    // all.
    QCOMPARE(h.mid(1, 20), QByteArray("KVXTrafficFile V1.01"));
    QCOMPARE(h.mid(21).toHex(), QByteArray("001a"));
}

void TstTrafficRecords::fileRules_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("entrySize");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("appendable");
    const QByteArray h = TrafficFileHeaderBytes();
    // Count is the number of whole entries after the header, rounded down. For "partial tail", 37
    // + 20 bytes give one entry, and for "edges records", 620 / 310 gives two.
    QTest::newRow("header only") << h << 37 << qint64(0) << true;
    QTest::newRow("two entries") << h + QByteArray(74, 'x') << 37 << qint64(2) << true;
    QTest::newRow("partial tail") << h + QByteArray(37 + 20, 'x') << 37 << qint64(1) << true;
    QTest::newRow("edges records") << h + QByteArray(620, 'x') << 310 << qint64(2) << true;
    QByteArray wrong = h;
    wrong[5] = 'X';
    // One changed header character is enough to reject the file. Count then stays 0 even though 74
    // entry bytes follow.
    QTest::newRow("wrong header") << wrong + QByteArray(74, 'x') << 37 << qint64(0) << false;
    QTest::newRow("too short") << h.left(10) << 37 << qint64(0) << false;
    // Open still succeeds on a short or empty file; only HeaderValid and Append report the
    // problem.
    QTest::newRow("empty file") << QByteArray() << 37 << qint64(0) << false;
}

void TstTrafficRecords::fileRules() {
    QFETCH(QByteArray, content);
    QFETCH(int, entrySize);
    QFETCH(qint64, count);
    QFETCH(bool, appendable);
    const QString name = FDir.filePath(QStringLiteral("rules.trf"));
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();

    TLogFile lf(entrySize);
    lf.Name = name;
    QVERIFY(lf.Open());
    QCOMPARE(lf.Count, count);
    QCOMPARE(lf.HeaderValid(), appendable);
    QByteArray rec(entrySize, 'r');
    // Append returns the file position of the new record. A file that fails the header check
    // refuses it with a negative value and leaves Count at 0.
    const qint64 pos = lf.Append(reinterpret_cast<const uint8_t*>(rec.constData()));
    QCOMPARE(pos >= 0, appendable);
    QCOMPARE(lf.Count, appendable ? count + 1 : 0);
    if (appendable) {
        // A new entry goes right behind the last whole one, so the file stays aligned.
        QCOMPARE(pos, TrafficFileHeader + count * entrySize);
        QByteArray back(entrySize, '\0');
        QVERIFY(lf.ReadEntry(count, reinterpret_cast<uint8_t*>(back.data())));
        QCOMPARE(back, rec);
    }
    // Reads outside the entries fail and yield zeros.
    QByteArray out(entrySize, 'z');
    // Index Count is one past the last entry. Even so, the output buffer is cleared, so stale 'z'
    // bytes never reach the caller.
    QVERIFY(!lf.ReadEntry(lf.Count, reinterpret_cast<uint8_t*>(out.data())));
    QCOMPARE(out, QByteArray(entrySize, '\0'));
    lf.Close();
}

void TstTrafficRecords::appendReadRoundTrip() {
    TLogFile lf(cKVXLogDataSize);
    lf.Name = FDir.filePath(QStringLiteral("round.trf"));
    // Create writes only the 23-byte header and leaves the file closed, so Open has to follow
    // before any Append.
    QVERIFY(lf.Create());
    QVERIFY(!lf.IsOpen());
    QCOMPARE(QFileInfo(lf.Name).size(), qint64(TrafficFileHeader));
    QVERIFY(lf.Open());
    for (int i = 0; i < 300; ++i) {
        TKVXLogData e = ClearedTraffic();
        e.LTime = (i + 1) / 1000.0;
        e.Address = uint8_t(i);
        uint8_t rec[cKVXLogDataSize];
        e.WriteTo(rec);
        QVERIFY(lf.Append(rec) >= 0);
    }
    // Interleaved reads and appends on the one handle.
    TKVXLogData e;
    QVERIFY(ReadTraffic(lf, 17, e));
    QCOMPARE(e.Address, uint8_t(17));
    QByteArray block;
    // Only entries 290..299 exist, so the request for 100 is cut to 10 and the block holds 10*37
    // bytes.
    QCOMPARE(lf.ReadBlock(290, 100, block), qint64(10));
    QCOMPARE(block.size(), 10 * cKVXLogDataSize);
    TKVXLogData more = ClearedTraffic();
    more.LTime = 0.9;
    more.Address = 77;
    uint8_t rec[cKVXLogDataSize];
    more.WriteTo(rec);
    // Appending after reads still lands at the end: 23 + 300*37 = 11123.
    QCOMPARE(lf.Append(rec), qint64(TrafficFileHeader + 300 * cKVXLogDataSize));
    QVERIFY(ReadTraffic(lf, 300, e));
    QCOMPARE(e.Address, uint8_t(77));
    lf.Close();
    QCOMPARE(QFileInfo(lf.Name).size(), qint64(TrafficFileHeader + 301 * cKVXLogDataSize));

    // Saved and loaded again: the same entries.
    TLogFile again(cKVXLogDataSize);
    again.Name = lf.Name;
    QVERIFY(again.OpenReadOnly());
    QCOMPARE(again.Count, qint64(301));
    QVERIFY(ReadTraffic(again, 299, e));
    // Address was set with uint8_t(i), so entry 299 holds 299 mod 256 = 43.
    QCOMPARE(e.Address, uint8_t(299 & 0xFF));
    QVERIFY(!ReadTraffic(again, 301, e));
    // A failed read still overwrites e, and its status comes back as tsNoCycle.
    QCOMPARE(e.TrafficStatus, int8_t(tsNoCycle));
}

void TstTrafficRecords::edgesDatagram_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("stored");
    // Each datagram carries cycle counter 9, a window of 1500 ticks in winUnit ticks per second,
    // and the edge tick rate. The edge times are 10, 20, 30 and so on, and the states cycle 0..3.
    const auto mk = [](int n, int winUnit = 250000, int edgeUnit = 2000000) {
        QList<uint16_t> t;
        QList<uint8_t> s;
        for (int i = 0; i < n; ++i) {
            t.append(uint16_t(10 * (i + 1)));
            s.append(uint8_t(i % 4)); // 0, 1 invalid; 2, 3 valid (bit 1 set)
        }
        return EdgesDatagramData(9, winUnit, 1500, edgeUnit, t, s);
    };
    QTest::newRow("three edges") << mk(3) << true << 3 << 3;
    QTest::newRow("no edges") << mk(0) << true << 0 << 0;
    QTest::newRow("exactly 100") << mk(100) << true << 100 << 100;
    // Only maxEdges edges are stored, but TotalEdges keeps the count from the datagram.
    QTest::newRow("120 keeps 100") << mk(120) << true << 120 << 100;
    // TotalEdges is one byte, so 300 saturates to 255 rather than wrapping to 44.
    QTest::newRow("300 counts 255") << mk(300) << true << 255 << 100;
    // The cut gives 13 header bytes, 20 bytes of times and only 5 of the 10 status bytes, so the
    // datagram is rejected.
    QTest::newRow("status bytes missing") << mk(10).left(13 + 20 + 5) << false << 0 << 0;
    QTest::newRow("header cut") << mk(3).left(12) << false << 0 << 0;
    QTest::newRow("window unit 0") << mk(3, 0) << false << 0 << 0;
    QTest::newRow("edges unit negative") << mk(3, 250000, -5) << false << 0 << 0;
    QByteArray big = mk(2);
    // Bytes 11 and 12 hold the edge count. 0xFFFF promises far more edge bytes than the two edges
    // provide.
    big[11] = char(0xFF);
    big[12] = char(0xFF); // NrEdges 65535 with two edges' bytes
    QTest::newRow("count beyond data") << big << false << 0 << 0;
}

void TstTrafficRecords::edgesDatagram() {
    QFETCH(QByteArray, data);
    QFETCH(bool, accepted);
    QFETCH(int, total);
    QFETCH(int, stored);
    TKVXLogEdges e;
    // The 42 is a marker: a rejected datagram must leave the record untouched.
    e.TotalEdges = 42; // left alone when rejected
    uint8_t cyc = 0;
    QCOMPARE(BuildEdgesRecord(Datagram({DTMPWaveFromLog, data}), e, &cyc), accepted);
    if (!accepted) {
        QCOMPARE(int(e.TotalEdges), 42);
        return;
    }
    QCOMPARE(int(cyc), 9);
    QCOMPARE(int(e.TotalEdges), total);
    QCOMPARE(e.StoredEdges(), stored);
    QCOMPARE(e.EdgesUnit, 2000000);
    // 1500 ticks at 250000 per second give a window of 0.006 s.
    QCOMPARE(e.RecvWin, float(1500.0 / 250000.0));
    int valid = 0;
    for (int i = 0; i < stored; ++i) {
        QCOMPARE(int(e.Edges[i]), 10 * (i + 1));
        QCOMPARE(int(e.EdgeStates[i]), i % 4);
        if (i % 4 >= 2) ++valid;
    }
    // Slots past the stored edges are zero, so nothing is left over from earlier data.
    for (int i = stored; i < maxEdges; ++i) QCOMPARE(int(e.Edges[i]), 0);
    // Only states with bit 1 set count as valid. For three edges, states 0, 1 and 2 give
    // ValidEdges 1.
    QCOMPARE(int(e.ValidEdges), valid);
}

void TstTrafficRecords::csvExport() {
    TKVXLogEdges e;
    e.RecvWin = 0.006f;
    e.TotalEdges = 2;
    e.ValidEdges = 1;
    e.EdgesUnit = 2000000;
    e.Edges[0] = 120;
    e.Edges[1] = 900;
    e.EdgeStates[0] = 3;  // start bit, high
    e.EdgeStates[1] = 18; // state 9, low
    // Every edge row is numbered one higher than its index and shows the time, state >> 1 and
    // state & 1. So 3 gives 1;1 and 18 gives 9;0. The extra "Edge 0" row comes first.
    const QByteArray expected = "RecvWin; 6.00000000000000E-0003\r\n"
                                "TotalEdges;2\r\n"
                                "ValidEdges;1\r\n"
                                "EdgesUnit;2000000\r\n"
                                "Edge 0;0;0;0;0\r\n"
                                "Edge 1;120;1;1\r\n"
                                "Edge 2;900;9;0\r\n";
    QCOMPARE(EdgesCsv(e), expected);
}

void TstTrafficRecords::csvWithoutEdges() {
    const QByteArray expected = "RecvWin; 0.00000000000000E+0000\r\n"
                                "TotalEdges;0\r\n"
                                "ValidEdges;0\r\n"
                                "EdgesUnit;0\r\n"
                                "Edge 0;0;0;0;0\r\n";
    // With a default record, only the header lines and the fixed "Edge 0" row remain.
    QCOMPARE(EdgesCsv(TKVXLogEdges()), expected);
}

void TstTrafficRecords::floatFormats_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("list");
    QTest::newRow("6 ms") << 0.006f << " 6.00000000000000E-0003" << "6.00E-03";
    QTest::newRow("1.5") << 1.5f << " 1.50000000000000E+0000" << "1.50E+00";
    QTest::newRow("negative") << -0.00025f << "-2.50000000000000E-0004" << "-2.50E-04";
}

void TstTrafficRecords::floatFormats() {
    QFETCH(float, value);
    QFETCH(QString, csv);
    QFETCH(QString, list);
    QCOMPARE(CsvFloatStr(value), csv);
    // The CSV form is always 23 characters: a sign or space, one digit, a point, 14 decimals, then
    // "E", a sign and four exponent digits. The list form keeps two decimals and a two-digit
    // exponent.
    QCOMPARE(CsvFloatStr(value).size(), 23);
    QCOMPARE(RecvWinListStr(value), list);
}

QTEST_GUILESS_MAIN(TstTrafficRecords)
#include "tst_traffic_records.moc"
