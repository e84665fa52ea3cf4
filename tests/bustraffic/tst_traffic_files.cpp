// The bus traffic log's files, export and search: saving the temporary pair and loading a saved one
// (never losing the log, refusing foreign files), the RTF export of a selection, and the search over
// the raw records in both directions.

#include "traffic_export.h"
#include "traffic_log.h"
#include "traffic_log_search.h"
#include "traffic_test_util.h"

#include "../drivertraffic/rtf_text_reader.h"
#include "file_replace.h"
#include "kvx_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <unistd.h>

using namespace bttest;

namespace {

// Reads the whole file, or gives an empty array when it cannot be opened, so a missing file and an
// empty file compare the same in the checks below.
QByteArray FileBytes(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file's contents and is true only when the file opened and every byte was written;
// the tests use it to plant old, foreign or damaged files.
bool WriteBytes(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Turns a time of day into a fraction of a day of 86,400,000 ms, the form LTime holds; for example
// At(11, 30, 0) is 41,400,000 / 86,400,000 = 0.4791666.
double At(int h, int m, int s, int ms = 0) { return (((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms) / 86400000.0; }

// Builds one finished bus cycle on a cleared entry. SendDataCount is two more than the extension
// bytes, so {0xAA, 0xBB} gives 4. The expected and received counts both equal the answer's length,
// so the entry counts as answered in full. The send and receive data flags are added only when
// there are bytes, which leaves entries with no extension or no answer out of byte searches.
TKVXLogData Cycle(double t, int am, int addr, int cmd, std::initializer_list<int> ext, int status,
                  std::initializer_list<int> answer, int ts = tsNormalCycle) {
    TKVXLogData e = ClearedTraffic();
    e.LTime = t;
    e.TrafficStatus = int8_t(ts);
    e.AddrMode = uint8_t(am);
    e.Address = uint8_t(addr);
    e.Command = uint8_t(cmd);
    e.ElType = 0x26;
    int i = 0;
    for (int v : ext) e.Extension[i++] = uint8_t(v);
    e.SendDataCount = uint8_t(2 + ext.size());
    e.RecvStatus = int8_t(status);
    e.ExpectedRecvCount = uint8_t(answer.size());
    i = 0;
    for (int v : answer) e.RecvData[i++] = uint8_t(v);
    e.RecvDataCount = uint8_t(answer.size());
    e.SendPause = 7;
    e.ActiveData = AdBit(adTime) | AdBit(adAddrMode) | AdBit(adAddress) | AdBit(adElType) | AdBit(adCommand) |
                   AdBit(adRecvStatus) | AdBit(adExpectedRecvCount) | AdBit(adRecvCount) | AdBit(adSendPause);
    if (ext.size() > 0) e.Add(adSendData);
    if (answer.size() > 0) e.Add(adRecvData);
    return e;
}

// Builds an event entry: the event type goes into AddrMode and its bytes into Extension. Only
// time, address mode and send data are flagged active, so Address keeps the value ClearedTraffic
// gives it.
TKVXLogData EventEntry(double t, int type, std::initializer_list<int> bytes) {
    TKVXLogData e = ClearedTraffic();
    e.LTime = t;
    e.TrafficStatus = tsNormalCycle;
    e.AddrMode = uint8_t(type);
    int i = 0;
    for (int v : bytes) e.Extension[i++] = uint8_t(v);
    e.SendDataCount = uint8_t(bytes.size());
    e.ActiveData = AdBit(adTime) | AdBit(adAddrMode) | AdBit(adSendData);
    return e;
}

// The fixture log: normal, error, repeated, event, waveform and abstraction entries.
QList<TKVXLogData> FixtureEntries() {
    QList<TKVXLogData> l;
    l << Cycle(At(10, 0, 0, 1), amInterrogation, 3, 0x28, {}, 0, {0x55});                  // 0 normal
    l << Cycle(At(10, 0, 1), amCommandWithExtension, 4, 0x30, {0xAA, 0xBB}, -2, {}, tsNormalCycleError); // 1 error
    // A repeated send: its receive status and count flags are taken away and it is marked as still
    // waiting for data, so it carries no answer.
    TKVXLogData rep = Cycle(At(10, 0, 2), amInterrogation, 5, 0x28, {}, 1, {});
    rep.TrafficStatus = tsNormalSendRepetitive;
    rep.ActiveData &= ~(AdBit(adRecvStatus) | AdBit(adRecvCount));
    rep.Add(adWaitingForRecvData);
    l << rep;                                                                               // 2 repeated
    l << EventEntry(At(10, 0, 3), etKvxShort, {0x01, 0x02});                                // 3 event
    TKVXLogData wave = Cycle(At(10, 0, 4), amInterrogation, 3, 0x29, {}, 0, {0x11, 0x22});
    wave.Add(adEdges);
    // Points the waveform entry at the byte position just past the header, where WriteFixture
    // appends the single edges record.
    wave.PEdges = TrafficFileHeader;
    l << wave;                                                                              // 4 waveform
    TKVXLogData start = Cycle(At(10, 0, 5), amZeroInterrogation, 0, 0x00, {}, 0, {});
    start.TrafficStatus = tsAbstractionStart;
    start.Add(adCycleAbstractionStart);
    l << start;                                                                             // 5 abstraction start
    TKVXLogData inside = Cycle(At(10, 0, 6), amInterrogation, 6, 0x28, {0x10, 0x20, 0x30}, 0, {0x44});
    inside.TrafficStatus = tsAbstractionCycle;
    inside.Add(adCycleInAbstraction);
    l << inside;                                                                            // 6 inside
    // The stop entry starts from a cleared record and flags neither time nor address, only its
    // receive fields and the stop flag; its answer byte 0x99 (153) is what the "answer" search row
    // finds.
    TKVXLogData stop = ClearedTraffic();
    stop.LTime = At(10, 0, 7);
    stop.TrafficStatus = tsAbstractionStop;
    stop.RecvStatus = 0;
    stop.RecvDataCount = 1;
    stop.RecvData[0] = 0x99;
    stop.ActiveData = AdBit(adRecvStatus) | AdBit(adRecvCount) | AdBit(adRecvData) | AdBit(adCycleAbstractionStop);
    l << stop;                                                                              // 7 abstraction stop
    // The only entry whose counted answer byte is 0x00, and the only one after 11:00, so the
    // "answer 0" and "time hour" rows both land on it.
    TKVXLogData err = Cycle(At(11, 30, 0), amInterrogation, 7, 0x28, {}, -3, {0x00});
    err.Add(adRecvError);
    l << err;                                                                               // 8 receive error
    return l;
}

// Writes the entries in order as raw records into base.trf. Unless withEdges is false it also
// writes base.tre with one edges record of 4 edges, 3 of them valid; without it, loading reports
// missing waveforms.
void WriteFixture(const QString& base, const QList<TKVXLogData>& entries, bool withEdges = true) {
    TLogFile t(cKVXLogDataSize);
    t.Name = base + QStringLiteral(".trf");
    QVERIFY(t.Create());
    QVERIFY(t.Open());
    uint8_t rec[cKVXLogDataSize];
    for (const TKVXLogData& e : entries) {
        e.WriteTo(rec);
        QVERIFY(t.Append(rec) >= 0);
    }
    t.Close();
    if (!withEdges) return;
    TLogFile ed(cKVXLogEdgesSize);
    ed.Name = base + QStringLiteral(".tre");
    QVERIFY(ed.Create());
    QVERIFY(ed.Open());
    TKVXLogEdges edges;
    edges.TotalEdges = 4;
    edges.ValidEdges = 3;
    uint8_t er[cKVXLogEdgesSize];
    edges.WriteTo(er);
    QVERIFY(ed.Append(er) >= 0);
    ed.Close();
}

// The log's traffic file rendered through FileEntries, used to show that a failed save or load
// left the entries untouched.
QStringList Entries(TKVXTrafficLog& log) { return FileEntries(log.TrafficFile()); }

} // namespace

class TstTrafficFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Save and load
    void saveThenLoadKeepsEveryByte();
    void saveOverAPair();
    void saveFailureKeepsTheLog_data();
    void saveFailureKeepsTheLog();
    void refusedNames_data();
    void refusedNames();
    void loadForeignFiles_data();
    void loadForeignFiles();
    void replaceFilesRollsBack();

    // RTF
    void exportGolden();
    void exportRanges_data();
    void exportRanges();
    void exportJobWritesTheSameDocument();

    // Search
    void search_data();
    void search();
    void searchListWithoutItemReadsNothing();
    void searchStopsSilently();
    void searchEndsWhenTheLogIsCleared();
    void searchInSlicesAcrossBlocks();

private:
    QString Base(const QString& name) const { return FDir.filePath(name); }
    void LogFixture();

    // One temporary folder serves every test function and data row, so each builds its file names
    // with FRun to keep them apart.
    QTemporaryDir FDir;
    std::unique_ptr<TKVXTexts> FTexts;
    TKVXTrafficLog* FLog = nullptr;
    // Raised in init() before each test function and each data row, so every run gets its own
    // temporary log base ~tmpN.
    int FRun = 0;
};

void TstTrafficFiles::initTestCase() {
    QVERIFY(FDir.isValid());
    FTexts = std::make_unique<TKVXTexts>();
}

// A fresh log for each run, on a fixed clock value of 0.25 so the engine sees the same time on
// every run.
void TstTrafficFiles::init() {
    FLog = new TKVXTrafficLog(Base(QStringLiteral("~tmp%1").arg(++FRun)), FTexts.get());
    FLog->SetClock([] { return 0.25; });
}

// Deleting the log here also drops whatever the previous run left in it; the next init() builds a
// new one.
void TstTrafficFiles::cleanup() {
    delete FLog;
    FLog = nullptr;
}

// Logs a few cycles, an event and a waveform through the engine's own receivers.
void TstTrafficFiles::LogFixture() {
    // Three sends, each joined with the receive that shares its first number, one event and
    // waveforms for the first and third cycle. The receives join their sends instead of adding
    // rows, which gives 4 entries and 2 edges records.
    const QList<TDg> input{Send(1, 6, 0x26, 10, 2 | 1 << 3, {3, 0x28}), Recv(1, 0, 1, {0x55}), Edges(1, 6),
                           Event(etKvxShort, {1, 2}), Send(2, 5, 0x26, 0, 4 | 2 << 3, {4, 0x30, 0xAA, 0xBB}),
                           Recv(2, -2, 0, {}), Send(3, 6, 0x26, 10, 2 | 1 << 3, {3, 0x28}), Recv(3, 0, 1, {0x56}),
                           Edges(3, 4)};
    for (const TDg& d : input) {
        const TDebugDatagram dg = Datagram(d);
        // Each datagram goes to the receiver the engine uses for its type; any other type is
        // ignored.
        switch (d.Type) {
        case DTMPWaveFromLog: FLog->RecvEdges(dg); break;
        case DTMPTrafficSendLog: FLog->LogBusSendTraffic(dg); break;
        case DTMPTrafficRecvLog: FLog->LogBusRecvTraffic(dg); break;
        case DTMPTrafficEventLog: FLog->LogBusEvent(dg); break;
        default: break;
        }
    }
    // Flushed so that the files on disk and the counts checked below hold every logged entry.
    FLog->TrafficFile().Flush();
    FLog->EdgesFile().Flush();
    QCOMPARE(FLog->TrafficFile().Count, qint64(4));
    QCOMPARE(FLog->EdgesFile().Count, qint64(2));
    QVERIFY(FLog->Changed());
}

// ---- Save and load ----------------------------------------------------------------------------------

void TstTrafficFiles::saveThenLoadKeepsEveryByte() {
    LogFixture();
    const QByteArray traffic = FileBytes(FLog->TrafficFileName());
    const QByteArray edges = FileBytes(FLog->EdgesFileName());
    // A log file is its header followed by whole records: here header plus 4 × cKVXLogDataSize
    // bytes.
    QCOMPARE(traffic.size(), TrafficFileHeader + 4 * cKVXLogDataSize);
    const QString name = Base(QStringLiteral("demo.trf"));
    // Saving moves the temporary pair to the chosen name, so the saved files must match the
    // temporary bytes read just before.
    QVERIFY2(FLog->SaveKVXTraffic(name), qPrintable(FLog->LastFileError()));
    QCOMPARE(FileBytes(name), traffic);
    QCOMPARE(FileBytes(Base(QStringLiteral("demo.tre"))), edges);
    // After a save the log shows the saved file: file view, not changed and the logging menu off.
    QCOMPARE(FLog->ViewMode(), vmFileView);
    QVERIFY(!FLog->Changed());
    QVERIFY(!FLog->MenuLogging());
    QVERIFY(FLog->Title().contains(name));
    QCOMPARE(FLog->TrafficFile().Count, qint64(4));
    // Saved files are shown read-only: nothing arriving now is written into them.
    FLog->LogBusEvent(Datagram(Event(etKvxShort, {9})));
    QCOMPARE(FileBytes(name), traffic);
    QVERIFY(!QFile::exists(FLog->TrafficFileName())); // moved, not copied

    // "Logging &Mode" starts an empty log now.
    FLog->LoggingModeClick();
    QCOMPARE(FLog->ViewMode(), vmLogView);
    QCOMPARE(FLog->TrafficFile().Count, qint64(0));
    FLog->LogBusEvent(Datagram(Event(etKvxShort, {9})));
    FLog->TrafficFile().Flush();
    QCOMPARE(FLog->TrafficFile().Count, qint64(1));

    // Loading shows the saved pair; the waveform is found through the entry's edges position.
    QVERIFY2(FLog->LoadKVXTraffic(name), qPrintable(FLog->LastFileError()));
    QCOMPARE(FLog->ViewMode(), vmFileView);
    QVERIFY(FLog->Title().contains(name));
    QVERIFY(!FLog->EdgesMissing());
    QCOMPARE(FLog->TrafficFile().Count, qint64(4));
    TKVXLogData first;
    QVERIFY(ReadTraffic(FLog->TrafficFile(), 0, first));
    TKVXLogEdges e;
    QVERIFY(ReadEdges(FLog->EdgesFile(), first.PEdges, e));
    QCOMPARE(FileBytes(name), traffic);

    // After a load, "Logging &Mode" continues the temporary log.
    FLog->LoggingModeClick();
    QCOMPARE(FLog->ViewMode(), vmLogView);
    // The event logged before the load is still there, so loading hid the temporary log without
    // clearing it.
    QCOMPARE(FLog->TrafficFile().Count, qint64(1));
}

// An old pair with junk contents is overwritten, and a .trt file of the same base name is removed.
void TstTrafficFiles::saveOverAPair() {
    const QString name = Base(QStringLiteral("over.trf"));
    QVERIFY(WriteBytes(name, "old traffic"));
    QVERIFY(WriteBytes(Base(QStringLiteral("over.tre")), "old edges"));
    QVERIFY(WriteBytes(Base(QStringLiteral("over.trt")), "kept free"));
    LogFixture();
    const QByteArray traffic = FileBytes(FLog->TrafficFileName());
    QVERIFY2(FLog->SaveKVXTraffic(name), qPrintable(FLog->LastFileError()));
    QCOMPARE(FileBytes(name), traffic);
    // The edges target now holds a real edges file, which starts with the same header as the
    // traffic file.
    QCOMPARE(FileBytes(Base(QStringLiteral("over.tre"))).left(TrafficFileHeader), TrafficFileHeaderBytes());
    QVERIFY(!QFile::exists(Base(QStringLiteral("over.trt"))));
    // No temporary name is left beside the saved pair.
    const QStringList left = QDir(FDir.path()).entryList({QStringLiteral("over.*")}, QDir::Files);
    // Only the saved pair remains: the .trt file is gone and no intermediate file is left.
    QCOMPARE(left, (QStringList{"over.tre", "over.trf"}));
}

// Three ways the save must fail: the folder refuses new files, or one of the two targets is a
// folder.
void TstTrafficFiles::saveFailureKeepsTheLog_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only folder") << "readonly";
    QTest::newRow("edges target is a folder") << "edgesfolder";
    QTest::newRow("traffic target is a folder") << "trafficfolder";
}

void TstTrafficFiles::saveFailureKeepsTheLog() {
    QFETCH(QString, kind);
    // The folder's permissions do not stop root, so that row cannot fail as a non-root run does
    // and is skipped.
    if (kind == QLatin1String("readonly") && geteuid() == 0) QSKIP("root writes into read-only folders");
    const QString dir = Base(QStringLiteral("fail_") + kind);
    QVERIFY(QDir().mkpath(dir));
    const QString name = dir + QStringLiteral("/saved.trf");
    const QString edgesName = dir + QStringLiteral("/saved.tre");
    if (kind == QLatin1String("edgesfolder")) {
        QVERIFY(WriteBytes(name, "old pair"));
        QVERIFY(QDir().mkpath(edgesName + QStringLiteral("/inside")));
    } else if (kind == QLatin1String("trafficfolder")) {
        QVERIFY(QDir().mkpath(name));
        QVERIFY(WriteBytes(edgesName, "old edges"));
    } else {
        QVERIFY(WriteBytes(name, "old pair"));
        QVERIFY(WriteBytes(edgesName, "old edges"));
        // Read and execute only: existing files can still be read, but nothing in the folder can
        // be created, renamed or removed.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Old bytes are kept only where a target is a regular file; a folder target gives an empty
    // array and is not compared later.
    const QByteArray oldTraffic = QFileInfo(name).isFile() ? FileBytes(name) : QByteArray();
    const QByteArray oldEdges = QFileInfo(edgesName).isFile() ? FileBytes(edgesName) : QByteArray();
    LogFixture();
    const QStringList before = Entries(*FLog);

    QVERIFY(!FLog->SaveKVXTraffic(name));
    // Write access comes back right after the save, before any check can end the test early, so
    // the temporary folder can still be removed.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!FLog->LastFileError().isEmpty());
    // The old pair stays as it was.
    if (QFileInfo(name).isFile()) QCOMPARE(FileBytes(name), oldTraffic);
    if (QFileInfo(edgesName).isFile()) QCOMPARE(FileBytes(edgesName), oldEdges);
    // Logging goes on in the temporary files, which hold every entry; Changed stays set.
    QCOMPARE(FLog->ViewMode(), vmLogView);
    QVERIFY(FLog->MenuLogging());
    QVERIFY(FLog->Changed());
    QCOMPARE(Entries(*FLog), before);
    FLog->LogBusEvent(Datagram(Event(etKvxShort, {7})));
    FLog->TrafficFile().Flush();
    QCOMPARE(FLog->TrafficFile().Count, qint64(before.size() + 1));
    // The new event went into the temporary traffic file: header plus one record more than before.
    QCOMPARE(FileBytes(FLog->TrafficFileName()).size(), TrafficFileHeader + (before.size() + 1) * cKVXLogDataSize);
    // Nothing was left beside the targets.
    const QStringList left = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    // Intermediate names containing ".saving" or ".old" would show a save that stopped halfway
    // without cleaning up.
    for (const QString& f : left) QVERIFY2(!f.contains(QLatin1String(".saving")) && !f.contains(QLatin1String(".old")), qPrintable(f));
}

// The edges and .trt extensions are refused as save targets, upper case included, and an edges
// file is refused for loading.
void TstTrafficFiles::refusedNames_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("forLoad");
    QTest::newRow("save as .tre") << "x.tre" << false;
    QTest::newRow("save as .TRT") << "x.TRT" << false;
    QTest::newRow("load a .tre") << "x.tre" << true;
}

void TstTrafficFiles::refusedNames() {
    QFETCH(QString, file);
    QFETCH(bool, forLoad);
    LogFixture();
    const QString name = Base(file);
    if (forLoad) {
        // A real pair is written first, so x.tre exists and holds a valid edges file; the load is
        // refused by its name, not its contents.
        WriteFixture(Base(QStringLiteral("x")), FixtureEntries());
        QVERIFY(!FLog->LoadKVXTraffic(name));
    } else {
        QVERIFY(!FLog->SaveKVXTraffic(name));
        QVERIFY(!QFile::exists(name));
    }
    // Whatever is refused, the error names the file and the log stays in logging view with its 4
    // entries and still changed.
    QVERIFY(FLog->LastFileError().contains(name));
    QCOMPARE(FLog->ViewMode(), vmLogView);
    QCOMPARE(FLog->TrafficFile().Count, qint64(4));
    QVERIFY(FLog->Changed());
}

// Each row gives the traffic bytes, the edges bytes or "-" for no edges file, whether the load
// succeeds, the expected entry count and whether waveforms are reported missing.
void TstTrafficFiles::loadForeignFiles_data() {
    QTest::addColumn<QByteArray>("traffic");
    QTest::addColumn<QByteArray>("edges"); // "-": no edges file
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("edgesMissing");
    const QByteArray h = TrafficFileHeaderBytes();
    // One record with every byte the same, so every count and position field in it holds that
    // value as well.
    const QByteArray entry(cKVXLogDataSize, '\x5A');
    QTest::newRow("empty file") << QByteArray() << h << false << 0 << false;
    QTest::newRow("header only") << h << h << true << 0 << false;
    // Changing a single byte of the header is enough for the file to be refused.
    QTest::newRow("wrong header") << QByteArray(h).replace(5, 1, "X") + entry << h << false << 0 << false;
    QTest::newRow("driver traffic file") << QByteArray("\x17KVXCANTrafficFile V1.0\x00\x1A") + entry << h << false << 0
                                         << false;
    // A trailing part record of 10 bytes is not counted: the file loads with its one whole entry.
    QTest::newRow("cut last entry") << h + entry + entry.left(10) << h << true << 1 << false;
    QTest::newRow("no edges file") << h + entry << QByteArray("-") << true << 1 << true;
    // A missing or damaged edges file does not stop the load; the log only reports missing
    // waveforms.
    QTest::newRow("damaged edges file") << h + entry << QByteArray("garbage") << true << 1 << true;
    // An edges file with a valid header counts as present even though the entries' edges positions
    // point into arbitrary bytes.
    QTest::newRow("edges pointing anywhere") << h + entry + entry << h + QByteArray(100, '\x01') << true << 2 << false;
}

void TstTrafficFiles::loadForeignFiles() {
    QFETCH(QByteArray, traffic);
    QFETCH(QByteArray, edges);
    QFETCH(bool, loads);
    QFETCH(int, count);
    QFETCH(bool, edgesMissing);
    // FRun keeps each data row's files apart in the shared folder.
    const QString name = Base(QStringLiteral("foreign%1.trf").arg(FRun));
    QVERIFY(WriteBytes(name, traffic));
    if (edges != "-") QVERIFY(WriteBytes(Base(QStringLiteral("foreign%1.tre").arg(FRun)), edges));
    LogFixture();
    const QStringList before = Entries(*FLog);
    QCOMPARE(FLog->LoadKVXTraffic(name), loads);
    if (!loads) {
        // A refused load leaves the log as it was: same message form, logging view and the same
        // entries.
        QCOMPARE(FLog->LastFileError(), name + QStringLiteral(" is not a KVX traffic file."));
        QCOMPARE(FLog->ViewMode(), vmLogView);
        QCOMPARE(Entries(*FLog), before);
        return;
    }
    QCOMPARE(FLog->TrafficFile().Count, qint64(count));
    QCOMPARE(FLog->EdgesMissing(), edgesMissing);
    QCOMPARE(FLog->Title().contains(QLatin1String("no waveforms")), edgesMissing);
    // Every entry is read, searched and exported without reading past a field.
    for (qint64 i = 0; i < count; ++i) {
        TKVXLogData e;
        QVERIFY(ReadTraffic(FLog->TrafficFile(), i, e));
        TKVXLogEdges ed;
        ReadEdges(FLog->EdgesFile(), e.PEdges, ed);
    }
    // Every byte of the filler records is 0x5A, so this search must find the first entry whenever
    // there is one.
    TKVXLogSearchCriteria c;
    c.bAnswer = true;
    c.Answer = 0x5A;
    c.bExtension = true;
    c.Extension = 0x5A;
    const TKVXLogSearchResult r = TKVXLogSearch::Search(FLog->TrafficFile(), c, -1, sdForwards);
    QCOMPARE(r.Outcome, count > 0 ? soFound : soNotFound);
    if (count > 0) {
        FLog->TrafficFile().SelectionPos1 = 0;
        FLog->TrafficFile().SelectionPos2 = count - 1;
        QString plain;
        // An empty file name with a callback hands the plain text and the RTF to the callback
        // instead of writing a file.
        QVERIFY(FLog->Export().WriteDataTable(QString(), false, doRtf, [&plain](const QString& p, const QByteArray&) {
            plain = p;
            return true;
        }));
        QVERIFY(plain.contains(QLatin1String("KVX Traffic")));
    }
}

// The first pair is moved before the second fails, so the result must show it moved back: source
// and target as they were.
void TstTrafficFiles::replaceFilesRollsBack() {
    // The second source cannot be brought beside its target: the first goes back to its place.
    const QString src = Base(QStringLiteral("rb_src"));
    const QString dst = Base(QStringLiteral("rb_dst"));
    QVERIFY(QDir().mkpath(src));
    QVERIFY(QDir().mkpath(dst));
    QVERIFY(WriteBytes(src + QStringLiteral("/a"), "new a"));
    QVERIFY(WriteBytes(dst + QStringLiteral("/a"), "old a"));
    const TFileReplaceResult r = ReplaceFiles({{src + QStringLiteral("/a"), dst + QStringLiteral("/a")},
                                               {src + QStringLiteral("/missing"), dst + QStringLiteral("/b")}});
    QVERIFY(!r.Ok);
    QVERIFY(r.Error.contains(QLatin1String("missing")));
    QCOMPARE(FileBytes(src + QStringLiteral("/a")), QByteArray("new a"));
    QCOMPARE(FileBytes(dst + QStringLiteral("/a")), QByteArray("old a"));
    // The second case needs a folder that refuses the move, which root would not be refused, so it
    // runs only for other users.
    if (geteuid() != 0) {
        QVERIFY(WriteBytes(src + QStringLiteral("/b"), "new b"));
        const QString ro = Base(QStringLiteral("rb_ro"));
        QVERIFY(QDir().mkpath(ro));
        QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner);
        const TFileReplaceResult r2 = ReplaceFiles(
            {{src + QStringLiteral("/a"), dst + QStringLiteral("/a")}, {src + QStringLiteral("/b"), ro + QStringLiteral("/b")}});
        QFile::setPermissions(ro, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!r2.Ok);
        QCOMPARE(FileBytes(src + QStringLiteral("/a")), QByteArray("new a"));
        QCOMPARE(FileBytes(src + QStringLiteral("/b")), QByteArray("new b"));
        QCOMPARE(FileBytes(dst + QStringLiteral("/a")), QByteArray("old a"));
        // The read-only target held nothing back, and the first target folder holds only its old
        // file afterwards.
        QCOMPARE(QDir(dst).entryList(QDir::Files), QStringList{"a"});
    }
}

// ---- RTF --------------------------------------------------------------------------------------------

void TstTrafficFiles::exportGolden() {
    const QString base = Base(QStringLiteral("fixture"));
    WriteFixture(base, FixtureEntries());
    QVERIFY(FLog->LoadKVXTraffic(base + QStringLiteral(".trf")));
    TLogFile& f = FLog->TrafficFile();
    TKVXTrafficExport& exp = FLog->Export();
    // The export's font size starts at 5 points and is changed by the landscape export below.
    QCOMPARE(exp.opListFontSize, 5);
    f.SelectionPos1 = 8; // ends in any order
    f.SelectionPos2 = 0;
    QCOMPARE(exp.ExportDialogTitle(), QStringLiteral("Export as RTF  (8  lines)"));

    const QString golden = QFINDTESTDATA("golden");
    // Setting KVX_WRITE_GOLDEN rewrites each golden file from the current output before comparing,
    // so such a run always passes and only refreshes the files.
    const auto check = [&golden](const QString& file, const QByteArray& actual) {
        const QString path = golden + QLatin1Char('/') + file;
        if (qEnvironmentVariableIsSet("KVX_WRITE_GOLDEN")) WriteBytes(path, actual);
        QCOMPARE(actual, FileBytes(path));
    };
    // Portrait to a file, then landscape to the clipboard, then portrait again: 5, 8 and 8 points.
    const QString out = Base(QStringLiteral("export.rtf"));
    // RTF gives font sizes in half points, so the portrait export at 5 points must contain \fs10.
    QVERIFY2(exp.WriteDataTable(out, false), qPrintable(exp.LastError()));
    const QByteArray portrait = FileBytes(out);
    check(QStringLiteral("bus_export_portrait.rtf"), portrait);
    const TRtfReadResult read = RtfToText(portrait);
    QVERIFY(read.Balanced);
    QVERIFY(read.HasHeader);
    check(QStringLiteral("bus_export_portrait.txt"), read.Text.toUtf8());
    QVERIFY(portrait.contains("\\fs10"));

    QString plain;
    QByteArray rtf;
    // Exported through the callback in landscape; afterwards the font size is 8 points.
    QVERIFY(exp.WriteDataTable(QString(), true, doRtf, [&](const QString& p, const QByteArray& r) {
        plain = p;
        rtf = r;
        return true;
    }));
    QCOMPARE(exp.opListFontSize, 8);
    // The RTF handed to the callback ends with a NUL byte, which is cut off before it is compared
    // with the golden file.
    QVERIFY(rtf.endsWith('\0'));
    rtf.chop(1);
    check(QStringLiteral("bus_export_landscape.rtf"), rtf);
    check(QStringLiteral("bus_export_landscape.txt"), plain.toUtf8());
    QVERIFY(rtf.contains("\\lndscpsxn"));
    QVERIFY(RtfToText(rtf).Balanced);

    // A third portrait export keeps the 8 points set by the landscape one, so it contains \fs16 (8
    // × 2 half points) and no landscape section.
    QVERIFY(exp.WriteDataTable(out, false));
    const QByteArray again = FileBytes(out);
    QVERIFY(again.contains("\\fs16"));
    QVERIFY(!again.contains("\\lndscpsxn"));
}

// Each row sets the selection ends and the cursor, whether a file export may run, and how many
// rows the callback export gives, -1 when it must refuse with the hint.
void TstTrafficFiles::exportRanges_data() {
    QTest::addColumn<int>("pos1");
    QTest::addColumn<int>("pos2");
    QTest::addColumn<int>("focus");
    QTest::addColumn<bool>("file");     // the file export may run
    QTest::addColumn<int>("clipRows");  // rows of a clipboard export, -1 hint
    QTest::newRow("two entries") << 2 << 3 << 3 << true << 2;
    QTest::newRow("one entry") << 4 << 4 << 4 << false << 1;
    QTest::newRow("no selection, cursor") << -1 << -1 << 6 << false << 1;
    QTest::newRow("nothing") << -1 << -1 << -1 << false << -1;
    // A selection past the log is cut at the last entry: 5 to 8 gives 4 rows.
    QTest::newRow("beyond the log") << 5 << 50 << 5 << true << 4;
}

void TstTrafficFiles::exportRanges() {
    QFETCH(int, pos1);
    QFETCH(int, pos2);
    QFETCH(int, focus);
    QFETCH(bool, file);
    QFETCH(int, clipRows);
    const QString base = Base(QStringLiteral("ranges%1").arg(FRun));
    WriteFixture(base, FixtureEntries());
    QVERIFY(FLog->LoadKVXTraffic(base + QStringLiteral(".trf")));
    TLogFile& f = FLog->TrafficFile();
    f.SelectionPos1 = pos1;
    f.SelectionPos2 = pos2;
    f.ItemFocused = focus;
    TKVXTrafficExport& exp = FLog->Export();
    QCOMPARE(exp.FileSelectionValid(), file);
    const QString out = Base(QStringLiteral("ranges%1.rtf").arg(FRun));
    QCOMPARE(exp.WriteDataTable(out, false), file);
    if (!file) {
        // A refused file export reports exactly the hint text and creates no file.
        QCOMPARE(exp.LastError(), QString::fromLatin1(TKVXTrafficExport::cHint));
        QVERIFY(!QFile::exists(out));
    }
    QString plain;
    const bool ok = exp.WriteDataTable(QString(), false, doRtf, [&plain](const QString& p, const QByteArray&) {
        plain = p;
        return true;
    });
    QCOMPARE(ok, clipRows >= 0);
    if (clipRows >= 0) {
        // Title, empty line, header, the rows, empty line.
        const QStringList lines = plain.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2 + clipRows);
    }
}

// The export run as a job on the event loop must produce the same bytes as the export written in
// one call.
void TstTrafficFiles::exportJobWritesTheSameDocument() {
    const QString base = Base(QStringLiteral("job"));
    WriteFixture(base, FixtureEntries());
    QVERIFY(FLog->LoadKVXTraffic(base + QStringLiteral(".trf")));
    FLog->TrafficFile().SelectionPos1 = 0;
    FLog->TrafficFile().SelectionPos2 = 8;
    const QString once = Base(QStringLiteral("job_once.rtf"));
    const QString sliced = Base(QStringLiteral("job_sliced.rtf"));
    QVERIFY(FLog->Export().WriteDataTable(once, false));
    TDocExportJob* job = FLog->Export().StartDataTable(sliced, false, {}, this);
    QVERIFY(job);
    QSignalSpy done(job, &TDocExportJob::Finished);
    QVERIFY(done.wait(5000));
    // Finished carries the job's success as its first argument; the job is deleted here because
    // its parent, the test object, lives on.
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QCOMPARE(FileBytes(sliced), FileBytes(once));
    delete job;
}

// ---- Search -----------------------------------------------------------------------------------------

void TstTrafficFiles::search_data() {
    QTest::addColumn<QString>("criteria");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("found"); // -1 not found
    // Entries: 0 addr 3 cmd 28 answer 55; 1 addr 4 ext AA BB status -2; 2 repeated addr 5; 3 event 200
    // (address 0); 4 addr 3 cmd 29; 5 abstraction start zero interrogation; 6 addr 6 ext 10 20 30;
    // 7 abstraction stop answer 99; 8 addr 7 at 11:30:00 status -3.
    QTest::newRow("address from top") << "address=3" << -1 << int(sdForwards) << 0;
    QTest::newRow("address forwards from cursor") << "address=3" << 0 << int(sdForwards) << 4;
    QTest::newRow("address backwards from cursor") << "address=3" << 4 << int(sdBackwards) << 0;
    QTest::newRow("address 0 finds events") << "address=0" << -1 << int(sdForwards) << 3;
    QTest::newRow("command") << "command=29" << -1 << int(sdForwards) << 4;
    QTest::newRow("address mode") << "addrmode=200" << -1 << int(sdForwards) << 3;
    QTest::newRow("signed receive status") << "recvstatus=-3" << -1 << int(sdForwards) << 8;
    // 170 is 0xAA, the first extension byte of entry 1.
    QTest::newRow("extension needs three bytes") << "extension=170" << -1 << int(sdForwards) << 1;
    QTest::newRow("extension of the event") << "extension=1" << -1 << int(sdForwards) << -1;
    QTest::newRow("answer") << "answer=153" << -1 << int(sdForwards) << 7;
    QTest::newRow("answer 0 skips entries without answer bytes") << "answer=0" << -1 << int(sdForwards) << 8;
    QTest::newRow("time hour") << "time=11:xx:xx" << -1 << int(sdForwards) << 8;
    QTest::newRow("time second") << "time=10:00:03" << -1 << int(sdForwards) << 3;
    QTest::newRow("time minute window") << "time=10:01:xx" << 8 << int(sdBackwards) << -1;
    QTest::newRow("two criteria") << "address=3,command=28" << 0 << int(sdForwards) << -1;
    // A search that starts at the end in its direction has nothing left to examine and reports not
    // found.
    QTest::newRow("forwards from the last entry") << "address=7" << 8 << int(sdForwards) << -1;
    QTest::newRow("backwards from the first entry") << "address=3" << 0 << int(sdBackwards) << -1;
    // Empty criteria match any entry, so the search from 3 backwards stops on the next one, entry
    // 2.
    QTest::newRow("no criteria matches the next") << "" << 3 << int(sdBackwards) << 2;
}

void TstTrafficFiles::search() {
    QFETCH(QString, criteria);
    QFETCH(int, start);
    QFETCH(int, direction);
    QFETCH(int, found);
    const QString base = Base(QStringLiteral("search%1").arg(FRun));
    WriteFixture(base, FixtureEntries());
    QVERIFY(FLog->LoadKVXTraffic(base + QStringLiteral(".trf")));
    TKVXLogSearchCriteria c;
    for (const QString& part : criteria.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0);
        const QString value = part.section(QLatin1Char('='), 1);
        if (key == QLatin1String("address")) { c.bAddress = true; c.Address = uint8_t(value.toInt()); }
        // Read as hex so that "29" means command 0x29, the command of entry 4.
        if (key == QLatin1String("command")) { c.bCommand = true; c.Command = uint8_t(value.toInt(nullptr, 16)); }
        // The address mode and receive status searches need both the flag and the "has" field; the
        // flag alone means no item was chosen.
        if (key == QLatin1String("addrmode")) { c.bAddrMode = c.HasAddrMode = true; c.AddrMode = value.toInt(); }
        if (key == QLatin1String("recvstatus")) { c.bRecvStatus = c.HasRecvStatus = true; c.RecvStatus = value.toInt(); }
        if (key == QLatin1String("extension")) { c.bExtension = true; c.Extension = uint8_t(value.toInt()); }
        if (key == QLatin1String("answer")) { c.bAnswer = true; c.Answer = uint8_t(value.toInt()); }
        if (key == QLatin1String("time")) { c.bTime = true; c.Time = SearchTimeWindow(value); }
    }
    // The direct search over the file gives the reference result the sliced search below must
    // equal.
    const TKVXLogSearchResult r = TKVXLogSearch::Search(FLog->TrafficFile(), c, start, TSearchDirection(direction));
    QCOMPARE(r.Outcome, found >= 0 ? soFound : soNotFound);
    if (found >= 0) {
        QCOMPARE(r.Entry, qint64(found));
        TKVXLogData e;
        QVERIFY(ReadTraffic(FLog->TrafficFile(), found, e));
        // The entry found must also pass CompareLogEntry with the same criteria.
        QVERIFY(CompareLogEntry(c, e));
    } else {
        QCOMPARE(r.Message, QStringLiteral("Search criteria not found."));
    }

    // The same search in slices on the event loop, through the log's cursor.
    TKVXLogSearch s(FLog);
    QSignalSpy done(&s, &TKVXLogSearch::Finished);
    FLog->TrafficFile().ItemFocused = start;
    // A start of -1 becomes the "from the top" flag; any other start comes through the log's
    // cursor set just above.
    QVERIFY(s.DoSearch(c, start < 0, TSearchDirection(direction)));
    QVERIFY(done.wait(5000));
    const auto result = done.at(0).at(0).value<TKVXLogSearchResult>();
    QCOMPARE(result.Entry, r.Entry);
    // A successful sliced search moves the log's cursor to the entry found.
    if (found >= 0) QCOMPARE(FLog->TrafficFile().ItemFocused, qint64(found));
}

void TstTrafficFiles::searchListWithoutItemReadsNothing() {
    TKVXLogSearchCriteria c;
    // The address mode flag without HasAddrMode: the search ends before reading any entry and the
    // message names the Addr.Mode field.
    c.bAddrMode = true; // no item chosen
    const TKVXLogSearchResult r = TKVXLogSearch::Search(FLog->TrafficFile(), c, -1, sdForwards);
    QCOMPARE(r.Outcome, soNoItemChosen);
    QCOMPARE(r.Examined, qint64(0));
    QVERIFY(r.Message.contains(QLatin1String("Addr.Mode:")));
    // An empty log: not found.
    const TKVXLogSearchResult empty = TKVXLogSearch::Search(FLog->TrafficFile(), TKVXLogSearchCriteria(), -1, sdForwards);
    QCOMPARE(empty.Outcome, soNotFound);
}

void TstTrafficFiles::searchStopsSilently() {
    const QString base = Base(QStringLiteral("stop"));
    WriteFixture(base, FixtureEntries());
    QVERIFY(FLog->LoadKVXTraffic(base + QStringLiteral(".trf")));
    TKVXLogSearch s(FLog);
    QSignalSpy done(&s, &TKVXLogSearch::Finished);
    TKVXLogSearchCriteria c;
    c.bAddress = true;
    // Address 200 occurs in no fixture entry, so only Stop can end this search before the whole
    // log is read.
    c.Address = 200;
    QVERIFY(s.DoSearch(c, true, sdBackwards));
    // Stop comes before the event loop runs a slice; Finished then reports stopped with no message
    // to show.
    s.Stop();
    QVERIFY(done.wait(5000));
    const auto r = done.at(0).at(0).value<TKVXLogSearchResult>();
    QCOMPARE(r.Outcome, soStopped);
    QVERIFY(r.Message.isEmpty());
}

void TstTrafficFiles::searchEndsWhenTheLogIsCleared() {
    const QString base = Base(QStringLiteral("cleared"));
    WriteFixture(base, FixtureEntries());
    QVERIFY(FLog->LoadKVXTraffic(base + QStringLiteral(".trf")));
    TKVXLogSearch s(FLog);
    QSignalSpy done(&s, &TKVXLogSearch::Finished);
    TKVXLogSearchCriteria c;
    c.bAddress = true;
    c.Address = 3;
    QVERIFY(s.DoSearch(c, true, sdForwards));
    // Clearing the log under a running search ends it as stopped and leaves the cursor at -1.
    FLog->ClearList(); // before the first slice ran
    QVERIFY(done.wait(5000));
    QCOMPARE(done.at(0).at(0).value<TKVXLogSearchResult>().Outcome, soStopped);
    QCOMPARE(FLog->TrafficFile().ItemFocused, qint64(-1));
}

void TstTrafficFiles::searchInSlicesAcrossBlocks() {
    // More entries than one block holds, the match in the last block: found from both ends.
    const qint64 n = TKVXLogSearch::BlockEntries() * 2 + 100;
    QList<TKVXLogData> entries;
    // Entries are 1e-9 of a day apart, about 0.0864 ms, so times keep rising.
    for (qint64 i = 0; i < n; ++i) entries << Cycle(At(9, 0, 0) + i * 1e-9, amInterrogation, 1, 0x28, {}, 0, {1});
    entries[n - 10].Address = 42;
    entries[10].Address = 43;
    const QString base = Base(QStringLiteral("blocks"));
    // No edges file is written, so the loaded log reports missing waveforms.
    WriteFixture(base, entries, false);
    QVERIFY(FLog->LoadKVXTraffic(base + QStringLiteral(".trf")));
    QVERIFY(FLog->EdgesMissing());
    TKVXLogSearch s(FLog);
    s.SliceMs = 0; // one block per slice
    QSignalSpy done(&s, &TKVXLogSearch::Finished);
    TKVXLogSearchCriteria c;
    c.bAddress = true;
    c.Address = 42;
    QVERIFY(s.DoSearch(c, true, sdBackwards));
    QVERIFY(done.wait(5000));
    QCOMPARE(done.at(0).at(0).value<TKVXLogSearchResult>().Entry, n - 10);
    c.Address = 43;
    // The second search starts from the cursor on the last entry and must walk back across every
    // block to entry 10.
    FLog->TrafficFile().ItemFocused = n - 1;
    QVERIFY(s.DoSearch(c, false, sdBackwards));
    QVERIFY(done.wait(5000));
    // The second Finished signal holds the second search's result; the cursor moves to it and the
    // view's first shown entry is at or before it.
    QCOMPARE(done.at(1).at(0).value<TKVXLogSearchResult>().Entry, qint64(10));
    QCOMPARE(FLog->TrafficFile().ItemFocused, qint64(10));
    QVERIFY(FLog->TrafficFile().DisplayStart <= 10);
}

// The tests use no widgets; QSignalSpy::wait still runs the event loop for the sliced searches and
// export jobs.
QTEST_GUILESS_MAIN(TstTrafficFiles)
#include "tst_traffic_files.moc"
