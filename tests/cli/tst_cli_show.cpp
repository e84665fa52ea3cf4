// `kvx show` of traffic files made here with the logs' own file classes: whole files, files cut short
// inside an entry or inside the header, foreign and empty files, and a driver file whose header was
// never brought up to date. A damaged file prints what could be read and ends with exit code 1; the
// file is never changed by being shown.

#include "can_log_data.h"
#include "cli_test_util.h"
#include "kvx_log_data.h"
#include "kvx_log_edges.h"
#include "traffic_file.h"
#include "traffic_log_file.h"
#include "traffic_show.h"
#include "kvx_texts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cstdio>
#include <random>
#include <unistd.h>

using namespace kvxtest;

namespace {

// Writes a bus traffic log with the given number of entries. Entry i has the time 10:00:00 + i s,
// address i+1 and answer bytes A0 i; for example, i=3 gives 10:00:03, address 4 and answer "A0
// 03", which files() checks in the JSON output.
void WriteBus(const QString& name, int entries) {
    TLogFile f(cKVXLogDataSize);
    f.Name = name;
    QVERIFY(f.Create() && f.Open());
    for (int i = 0; i < entries; ++i) {
        TKVXLogData e = ClearedTraffic();
        // LTime is a fraction of a day: (36000 + i) / 86400.
        e.LTime = (10 * 3600 + i) / 86400.0; // 10:00:00 + i s
        e.TrafficStatus = tsNormalCycle;
        e.AddrMode = amInterrogation;
        e.Address = uint8_t(i + 1);
        e.Command = 0x10;
        e.SendDataCount = 2;
        e.ExpectedRecvCount = 2;
        e.RecvDataCount = 2;
        e.RecvData[0] = 0xA0;
        e.RecvData[1] = uint8_t(i);
        // Only the fields flagged in ActiveData count as present in the entry.
        e.ActiveData = AdBit(adTime) | AdBit(adAddrMode) | AdBit(adAddress) | AdBit(adCommand) |
                       AdBit(adExpectedRecvCount) | AdBit(adRecvCount) | AdBit(adRecvData) | AdBit(adRecvStatus);
        // The buffer holds one record of cKVXLogDataSize bytes, the same record size the TLogFile
        // was created with.
        uint8_t rec[cKVXLogDataSize];
        e.WriteTo(rec);
        QVERIFY(f.Append(rec) > 0);
    }
    f.Close();
}

// Writes a driver log whose header carries the CAN marker. Even entries come from the driver and
// odd ones from the module, at 11:00:00 + i s, with Data[0] = i; for example, i=1 gives Module,
// 11:00:01 and data "01 00 00 00 00 00".
void WriteDriver(const QString& name, int entries) {
    TTrafficFile f;
    QVERIFY(f.New(name, CanTrafficFileMarker(), cCanLogDataSize));
    for (int i = 0; i < entries; ++i) {
        TCanLogData e;
        e.LTime = (11 * 3600 + i) / 86400.0;
        e.Source = i % 2 ? csModule : csDriver;
        e.PacketType = 127;
        e.Address = 1;
        e.Data[0] = uint8_t(i);
        QVERIFY(f.Write(e.ToBytes()));
    }
    f.Close();
}

// The header's count back to 0, as in a file whose log ended without closing it (a crash).
void ForgetCount(const QString& name) {
    // The file is opened ReadWrite so it is not truncated; the four bytes at offset 68 are
    // overwritten in place and the entries stay as they were.
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(68));
    QCOMPARE(f.write(QByteArray(4, '\0')), qint64(4));
}

// Removes the given number of bytes from the end of the file. Passing size - N, as the header
// cases do, keeps only the first N bytes.
void Cut(const QString& name, qint64 bytes) {
    QFile f(name);
    QVERIFY(f.resize(f.size() - bytes));
}

// Returns an empty array if the file cannot be opened.
QByteArray Bytes(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Runs `kvx show` against traffic files written with the log classes, and compares the show
// renderer with lines built one entry at a time.
class TstCliShow : public QObject {
    Q_OBJECT
    QTemporaryDir FHome;

private slots:
    void files_data();
    void files();
    void repeatedEntriesAsBuiltOnce_data();
    void repeatedEntriesAsBuiltOnce();
};

// In each row, make names how the file is built, code is the expected exit code, lines is the
// number of entry lines expected on stdout, and stderrText is a substring expected on stderr
// (empty matches anything).
void TstCliShow::files_data() {
    QTest::addColumn<QString>("make");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("stderrText");
    QTest::newRow("bus") << "bus" << 0 << 4 << "";
    // Cutting 10 bytes off the fourth entry leaves indexes 0 to 2 whole, and the error names entry
    // 3, the one that was cut.
    QTest::newRow("bus cut inside its last entry") << "bus-cut" << 1 << 3 << "damaged: the file ends inside entry 3";
    QTest::newRow("bus header cut short") << "bus-head" << 1 << 0 << "header";
    QTest::newRow("bus without entries") << "bus-empty" << 0 << 0 << "";
    // A damaged edges file next to the log only produces a message; all four entries are still
    // shown and the exit code stays 0.
    QTest::newRow("bus with a foreign edges file") << "bus-badedges" << 0 << 4 << "edges file";
    QTest::newRow("driver") << "driver" << 0 << 5 << "";
    QTest::newRow("driver cut inside its last entry") << "driver-cut" << 1 << 4 << "damaged: the file ends inside entry 4";
    // All five entries are still shown when the header's count is zero.
    QTest::newRow("driver never closed") << "driver-open" << 0 << 5 << "";
    QTest::newRow("driver header cut short") << "driver-head" << 1 << 0 << "damaged";
    QTest::newRow("foreign") << "foreign" << 1 << 0 << "unknown marker";
    QTest::newRow("empty") << "empty" << 1 << 0 << "empty";
}

// Builds the file for the row, records its bytes and modification time, and runs show in text,
// JSON and CSV. Each run must give the row's exit code, stderr text and line count; in JSON the
// fields of every entry are also checked against what WriteBus or WriteDriver put in.
void TstCliShow::files() {
    QFETCH(QString, make);
    QFETCH(int, code);
    QFETCH(int, lines);
    QFETCH(QString, stderrText);
    QTemporaryDir dir;
    // Driver files get .trc and bus files .trf; the edges file for a bus log is written next to it
    // as log.tre.
    const QString name = dir.filePath(make.startsWith("driver") ? "log.trc" : "log.trf");
    if (make.startsWith("bus")) WriteBus(name, make == "bus-empty" ? 0 : 4);
    if (make == "bus-cut") Cut(name, 10);
    // Only the first 12 bytes of the bus file remain.
    if (make == "bus-head") Cut(name, QFileInfo(name).size() - 12);
    if (make == "bus-badedges") {
        QFile e(dir.filePath("log.tre"));
        QVERIFY(e.open(QIODevice::WriteOnly));
        e.write("not an edges file");
    }
    if (make.startsWith("driver")) WriteDriver(name, 5);
    if (make == "driver-open") ForgetCount(name);
    if (make == "driver-cut") Cut(name, 5);
    // Only the first 40 bytes of the driver file remain.
    if (make == "driver-head") Cut(name, QFileInfo(name).size() - 40);
    // Opening WriteOnly creates the file; for "empty" nothing is written, so it has zero length.
    if (make == "foreign" || make == "empty") {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (make == "foreign") f.write(QByteArray(200, 'x'));
    }
    const QByteArray before = Bytes(name);
    const QDateTime written = QFileInfo(name).lastModified();

    for (const QString& format : {QStringLiteral("text"), QStringLiteral("json"), QStringLiteral("csv")}) {
        const TKvxRun r = RunKvx({"show", name, "--format", format}, KvxEnvironment(FHome.path()));
        QVERIFY(r.Finished);
        QVERIFY2(r.Code == code, qPrintable(format + ": " + QString::fromLocal8Bit(r.Err)));
        QVERIFY2(r.Err.contains(stderrText.toUtf8()), r.Err.constData());
        // CSV adds a header line when there are entries or the run succeeds. For example, bus
        // gives 4 + 1 = 5 newlines, bus-empty gives 1, and bus-head gives 0.
        const bool header = format == "csv" && (lines > 0 || code == 0);
        QCOMPARE(r.Out.count('\n'), lines + (header ? 1 : 0));
        if (format == "json" && lines > 0) {
            // trimmed() drops the final newline, so split() gives no trailing empty element.
            const QList<QByteArray> l = r.Out.trimmed().split('\n');
            for (int i = 0; i < lines; ++i) {
                QJsonParseError err;
                const QJsonObject o = QJsonDocument::fromJson(l[i], &err).object();
                QVERIFY2(err.error == QJsonParseError::NoError, l[i].constData());
                QCOMPARE(o.value("index").toInt(), i);
                if (make.startsWith("bus")) {
                    QCOMPARE(o.value("address").toString(), QString::number(i + 1));
                    // The answer is uppercased, while the driver data below is not; with i below
                    // 5, both use digits only.
                    QCOMPARE(o.value("answer").toString(), QStringLiteral("A0 %1").arg(i, 2, 16, QLatin1Char('0')).toUpper());
                    QCOMPARE(o.value("time").toString(), QStringLiteral("10:00:%1.000").arg(i, 2, 10, QLatin1Char('0')));
                } else {
                    QCOMPARE(o.value("source").toString(), QString(i % 2 ? "Module" : "Driver"));
                    QCOMPARE(o.value("time").toString(), QStringLiteral("11:00:%1.000").arg(i, 2, 10, QLatin1Char('0')));
                    QCOMPARE(o.value("data").toString(), QStringLiteral("%1 00 00 00 00 00").arg(i, 2, 16, QLatin1Char('0')));
                }
            }
        }
    }
    // Showing never changes the file.
    QCOMPARE(Bytes(name), before);
    // Even the modification time must stay the same, not just the contents.
    QCOMPARE(QFileInfo(name).lastModified(), written);
}

// A log repeats the same cycles at other times, and the bytes sent and received change more often than
// the rest: every line equals the one built for its entry anew, with and without the shipped texts
// (whose commands may show a mask in front of the extension).
void TstCliShow::repeatedEntriesAsBuiltOnce_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("withTexts");
    for (bool withTexts : {false, true}) {
        const char* t = withTexts ? "texts" : "numbers";
        QTest::addRow("text, %s", t) << int(sfText) << withTexts;
        QTest::addRow("csv, %s", t) << int(sfCsv) << withTexts;
        QTest::addRow("json, %s", t) << int(sfJson) << withTexts;
    }
}

// Writes 40 fixed entries and 3000 random ones to a bus log. It renders the file once through Show
// and once by calling BusHeader and then BusLine for each entry, with empty edges. The two outputs
// must match line for line, and the first difference is reported with its index.
void TstCliShow::repeatedEntriesAsBuiltOnce() {
    QFETCH(int, format);
    QFETCH(bool, withTexts);
    TKVXTexts texts;
    if (withTexts) {
        // The texts are only used when withTexts is set; otherwise show gets nullptr.
        QVERIFY(texts.LoadTextLists());
        QVERIFY(texts.ActivateDocuments());
    }
    QTemporaryDir dir;
    const QString name = dir.filePath("repeat.trf");
    TLogFile f(cKVXLogDataSize);
    f.Name = name;
    QVERIFY(f.Create() && f.Open());
    QList<TKVXLogData> entries;
    // Every fifth entry (i=4, 9, …) has the error status, every seventh (i=6, 13, …) uses AddrMode
    // 205, addresses cycle 1 to 3, and Extension[0] alternates between 0 and 1.
    for (int i = 0; i < 40; ++i) {
        TKVXLogData e = ClearedTraffic();
        // These entries are 17 ms apart, starting at 08:00.
        e.LTime = (8 * 3600 + i * 0.017) / 86400.0;
        e.TrafficStatus = int8_t(i % 5 == 4 ? tsNormalCycleError : tsNormalCycle);
        e.AddrMode = uint8_t(i % 7 == 6 ? 205 : amInterrogation);
        e.Address = uint8_t(1 + i % 3);
        e.SendDataCount = 2;
        e.Extension[0] = uint8_t(i % 2);
        e.RecvDataCount = 2;
        e.RecvData[0] = uint8_t(0x30 + i % 3);
        e.ActiveData = AdBit(adTime) | AdBit(adAddrMode) | AdBit(adAddress) | AdBit(adRecvCount) | AdBit(adRecvData) |
                       AdBit(adSendData);
        if (i == 13) e.ActiveData &= ~AdBit(adTime); // no time: the column stays empty
        entries << e;
    }
    // Then cycles of a few shapes (events, interrogations, commands of every element type, counts
    // beyond the buffers), whose sent and received bytes and now and then other fields vary.
    std::mt19937 rng(7);
    static const uint8_t types[] = {0x00, 0x11, 0x20, 0x21, 0x30, 0x41, 0x50, 0x52, 0x80, 0xFF};
    static const uint8_t commands[] = {0x00, 0x10, 0x30, 0x31, 0x47, 0x8F, 0xC3, 0xFF};
    for (int i = 0; i < 3000; ++i) {
        TKVXLogData e = ClearedTraffic();
        e.LTime = (9 * 3600 + i * 0.003) / 86400.0;
        // Shapes 0 and 1 set only AddrMode 200 or 205 and a send count of 0 to 7; shapes 2 to 11
        // fill the element fields with address 1 + shape.
        const int shape = int(rng() % 12);
        e.ActiveData = AdBit(adTime) | AdBit(adAddrMode);
        e.TrafficStatus = int8_t(shape % 4 == 3 ? tsNormalCycleError : tsNormalCycle);
        if (shape < 2) {
            e.AddrMode = uint8_t(200 + shape * 5);
            e.SendDataCount = uint8_t(rng() % 8);
            e.ActiveData |= AdBit(adSendData);
        } else {
            e.AddrMode = shape < 7 ? amInterrogation : amCommandWithExtension;
            e.Address = uint8_t(1 + shape);
            // For example, shape 4 with rng() % 2 = 1 gives index (12 + 1) % 10 = 3, which is type
            // 0x21.
            e.ElType = types[(shape * 3 + rng() % 2) % std::size(types)];
            e.Command = commands[(shape + rng() % 2) % std::size(commands)];
            // Shapes divisible by 3 send 9 bytes, and shapes 4 and 9 report 8 received bytes.
            e.SendDataCount = uint8_t(shape % 3 == 0 ? 9 : shape % 3 + 2);
            e.ExpectedRecvCount = uint8_t(shape % 4);
            e.RecvDataCount = uint8_t(shape % 5 == 4 ? 8 : shape % 4);
            e.RecvStatus = int8_t(shape % 4 == 3 ? -2 : 0);
            e.SendPause = uint16_t(2 + shape % 3);
            e.ActiveData |= AdBit(adAddress) | AdBit(adElType) | AdBit(adCommand) | AdBit(adExpectedRecvCount) |
                            AdBit(adRecvCount) | AdBit(adRecvData) | AdBit(adRecvStatus) | AdBit(adSendPause);
            if (shape % 2) e.ActiveData |= AdBit(adSendData);
        }
        // All bytes of Extension and RecvData are random, including those beyond the counts.
        for (auto& b : e.Extension) b = uint8_t(rng());
        for (auto& b : e.RecvData) b = uint8_t(rng());
        // XOR switches one of the flags 1 to 16 on or off in about one entry in 20.
        if (rng() % 20 == 0) e.ActiveData ^= AdBit(TActiveDataElement(1 + rng() % 16)); // now and then another field
        entries << e;
    }
    // Entries are appended in list order, so index i in the file is entries[i].
    for (const TKVXLogData& e : entries) {
        uint8_t rec[cKVXLogDataSize];
        e.WriteTo(rec);
        QVERIFY(f.Append(rec) > 0);
    }
    f.Close();

    const TKVXTexts* shownTexts = withTexts ? &texts : nullptr;
    // Output is written through a FILE* on a dup of the temporary file's descriptor, so fclose
    // does not close QTemporaryFile's own handle. The inner block ends TLineOutput and
    // TTrafficShow before the stream is closed, and the file is then read back from the start.
    auto render = [&](auto write) {
        QTemporaryFile file;
        // An empty result here would make the non-empty check on built fail.
        if (!file.open()) return QByteArray();
        FILE* out = fdopen(dup(file.handle()), "w");
        {
            TLineOutput lines(out);
            TTrafficShow show(shownTexts, nullptr, TShowFormat(format), lines);
            write(show);
        }
        std::fclose(out);
        file.seek(0);
        return file.readAll();
    };
    // Show is called with 0, 0 for its two numeric arguments and must return an empty Error.
    const QByteArray shown = render([&](TTrafficShow& show) { QVERIFY(show.Show(name, 0, 0).Error.isEmpty()); });
    const QByteArray built = render([&](TTrafficShow& show) {
        show.BusHeader();
        for (int i = 0; i < entries.size(); ++i) show.BusLine(i, entries[i], TKVXLogEdges());
    });
    QVERIFY(!built.isEmpty());
    const QList<QByteArray> shownLines = shown.split('\n'), builtLines = built.split('\n');
    // Checking the line counts first means the loop below never indexes past either list.
    QCOMPARE(shownLines.size(), builtLines.size());
    for (int i = 0; i < shownLines.size(); ++i)
        QVERIFY2(shownLines[i] == builtLines[i], qPrintable(QStringLiteral("line %1:\n%2\n%3")
                                                               .arg(i)
                                                               .arg(QString::fromUtf8(shownLines[i]))
                                                               .arg(QString::fromUtf8(builtLines[i]))));
}

QTEST_GUILESS_MAIN(TstCliShow)
#include "tst_cli_show.moc"
