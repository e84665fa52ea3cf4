// `kvx log` as a process against the virtual module in this process: a bus log of a number of
// entries holds what the bus traffic engine makes of the datagrams the module sent, and `kvx show`
// prints them; a driver log of a number of entries; SIGTERM, and SIGINT given twice, end a log with
// complete files under their names and the module's logs switched off.

#include "bus_traffic_generator.h"
#include "cli_test_util.h"
#include "datagram_types.h"
#include "kvx_texts.h"
#include "sim_driver_traffic.h"
#include "sim_server.h"
#include "traffic_file.h"
#include "can_log_data.h"
#include "traffic_log.h"
#include "traffic_log_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <csignal>
#include <cstring>

using namespace kvxtest;

namespace {

bool StartSim(TSimServer& sim, double timeScale) {
    TSimServerOptions o;
    o.Settings.TimeScale = timeScale;
    QString error;
    return sim.Start(o, &error);
}

QString Hex(const uint8_t* bytes, int count) {
    QStringList parts;
    for (int i = 0; i < count; ++i) parts << QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(' ');
}

// The bus traffic datagrams the module sent, in order, as the hub hands them to receivers.
QList<TDebugDatagram> SentTraffic(const TSimModule& module) {
    static const QList<int> types{DTMPTrafficLog,     DTMPWaveFromLog,           DTMPTrafficSendLog,
                                  DTMPTrafficRecvLog, DTMPTrafficAbstractStartLog, DTMPTrafficAbstractStopLog,
                                  DTMPTrafficEventLog};
    QList<TDebugDatagram> out;
    for (const TSimTraceEntry& e : module.TraceEntries()) {
        if (e.Direction != TSimTraceEntry::tdOut || !types.contains(e.DType)) continue;
        TDebugDatagram d;
        d.DType = uint16_t(e.DType);
        d.Size = uint16_t(e.Data.size());
        std::memcpy(d.Data, e.Data.constData(), size_t(e.Data.size()));
        out << d;
    }
    return out;
}

void Feed(TKVXTrafficLog& log, const TDebugDatagram& d) {
    switch (d.DType) {
    case DTMPTrafficLog: log.LogBusTraffic(d); break;
    case DTMPWaveFromLog: log.RecvEdges(d); break;
    case DTMPTrafficSendLog: log.LogBusSendTraffic(d); break;
    case DTMPTrafficRecvLog: log.LogBusRecvTraffic(d); break;
    case DTMPTrafficAbstractStartLog: log.LogBusStartAbstraction(d); break;
    case DTMPTrafficAbstractStopLog: log.LogBusStopAbstraction(d); break;
    case DTMPTrafficEventLog: log.LogBusEvent(d); break;
    }
}

// A bus traffic file pair as a traffic window would load it: valid header, whole entries only, and
// every waveform reference inside the edges file.
void CheckBusPair(const QString& trf, const QString& tre, qint64* count) {
    TLogFile t(cKVXLogDataSize), e(cKVXLogEdgesSize);
    t.Name = trf;
    e.Name = tre;
    QVERIFY(t.OpenReadOnly() && t.HeaderValid());
    QVERIFY(e.OpenReadOnly() && e.HeaderValid());
    QCOMPARE((t.Size - TrafficFileHeader) % cKVXLogDataSize, 0);
    QCOMPARE((e.Size - TrafficFileHeader) % cKVXLogEdgesSize, 0);
    for (qint64 i = 0; i < t.Count; ++i) {
        TKVXLogData d;
        QVERIFY(ReadTraffic(t, i, d));
        QVERIFY(d.LTime > 0);
        if (d.Has(adEdges)) {
            TKVXLogEdges edges;
            QVERIFY2(ReadEdges(e, d.PEdges, edges), qPrintable(QString::number(i)));
        }
    }
    *count = t.Count;
}

} // namespace

class TstCliLog : public QObject {
    Q_OBJECT
    QTemporaryDir FHome;

private slots:
    void busCountThenShow();
    void driverCount();
    void signalEndsLog_data();
    void signalEndsLog();
};

void TstCliLog::busCountThenShow() {
    TSimServer sim;
    QVERIFY(StartSim(sim, 0.05));
    QTemporaryDir dir;
    const QString out = dir.filePath("bench.trf");
    const int count = 60;
    const TKvxRun r = RunKvx({"log", "bus", "--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.TcpPort()), "--count",
                              QString::number(count), "--waveforms", "--out", out, "--json"},
                             KvxEnvironment(FHome.path()));
    QVERIFY(r.Finished);
    QVERIFY2(r.Code == 0, r.Err.constData());
    const QJsonObject summary = QJsonDocument::fromJson(r.Out).object();
    QCOMPARE(summary.value("entries").toInt(), count);
    QCOMPARE(summary.value("end").toString(), QString("count"));
    QCOMPARE(summary.value("edges").toString(), dir.filePath("bench.tre"));
    // The module's logs were switched off before kvx ended.
    QCOMPARE(int(sim.Module()->BusTraffic().Generator().TrafficMode()), 0);
    QCOMPARE(int(sim.Module()->BusTraffic().Generator().WaveMode()), 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"bench.tre", "bench.trf"}));
    qint64 written = 0;
    CheckBusPair(out, dir.filePath("bench.tre"), &written);
    QCOMPARE(written, qint64(count));

    // The same datagrams through the engine in this process give the same entries and waveforms.
    TKVXTexts texts;
    texts.LoadTextLists();
    QVERIFY(texts.ActivateDocuments());
    TKVXTrafficLog reference(dir.filePath("reference"), &texts);
    reference.SetOption(loLogTraffic, true);
    for (const TDebugDatagram& d : SentTraffic(*sim.Module())) Feed(reference, d);
    reference.TrafficFile().Flush();
    reference.EdgesFile().Flush();
    QVERIFY(reference.TrafficFile().Count >= count);
    TLogFile got(cKVXLogDataSize), gotEdges(cKVXLogEdgesSize);
    got.Name = out;
    gotEdges.Name = dir.filePath("bench.tre");
    QVERIFY(got.OpenReadOnly() && gotEdges.OpenReadOnly());
    int withEdges = 0;
    QList<TKVXLogData> expected;
    for (qint64 i = 0; i < count; ++i) {
        TKVXLogData a, b;
        QVERIFY(ReadTraffic(got, i, a));
        QVERIFY(ReadTraffic(reference.TrafficFile(), i, b));
        a.LTime = b.LTime = 1; // the times of two runs differ
        QVERIFY2(a == b, qPrintable(QStringLiteral("entry %1").arg(i)));
        if (a.Has(adEdges)) {
            TKVXLogEdges ea, eb;
            QVERIFY(ReadEdges(gotEdges, a.PEdges, ea));
            QVERIFY(ReadEdges(reference.EdgesFile(), b.PEdges, eb));
            QVERIFY(ea == eb);
            ++withEdges;
        }
        expected << b;
    }
    QVERIFY(withEdges > count / 2);

    // kvx show prints one JSON object per entry with the address and the answer bytes of the entry.
    const TKvxRun shown = RunKvx({"show", out, "--format", "json"}, KvxEnvironment(FHome.path()));
    QVERIFY2(shown.Code == 0, shown.Err.constData());
    const QList<QByteArray> lines = shown.Out.trimmed().split('\n');
    QCOMPARE(lines.size(), count);
    for (int i = 0; i < count; ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
        QCOMPARE(o.value("index").toInt(), i);
        const TKVXLogData& e = expected[i];
        QCOMPARE(o.value("address").toString(), e.Has(adAddress) && !e.IsEvent() ? QString::number(e.Address) : QString());
        const int answer = qMin<int>(e.RecvDataCount, KVXRecvDataSize);
        QCOMPARE(o.value("answer").toString(), e.Has(adRecvData) && !e.IsEvent() ? Hex(e.RecvData, answer) : QString());
        QCOMPARE(o.value("edges").toString().isEmpty(), !e.Has(adEdges));
    }
    // csv: a header line, then one line per entry; --from and --count choose a range.
    const TKvxRun csv = RunKvx({"show", out, "--format", "csv", "--from", "10", "--count", "5"}, KvxEnvironment(FHome.path()));
    QVERIFY2(csv.Code == 0, csv.Err.constData());
    const QList<QByteArray> rows = csv.Out.trimmed().split('\n');
    QCOMPARE(rows.size(), 6);
    QVERIFY(rows[0].startsWith("Time,Status,AddrMode / Event,Addr,"));
    const QJsonObject eleventh = QJsonDocument::fromJson(lines[10]).object();
    QVERIFY(rows[1].startsWith(eleventh.value("time").toString().toUtf8() + ','));
}

void TstCliLog::driverCount() {
    TSimServer sim;
    QVERIFY(StartSim(sim, 0.02));
    QTemporaryDir dir;
    const QString out = dir.filePath("driver.trc");
    const TKvxRun r = RunKvx({"log", "driver", "--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.TcpPort()), "--count",
                              "6", "--out", out},
                             KvxEnvironment(FHome.path()));
    QVERIFY(r.Finished);
    QVERIFY2(r.Code == 0, r.Err.constData());
    QCOMPARE(r.Out.trimmed(), (out + ": 6 entries").toUtf8());
    QVERIFY(!sim.Module()->DriverTraffic().Reporting());
    TTrafficFile f;
    QVERIFY(f.OpenReadOnly(out, CanTrafficFileMarker(), cCanLogDataSize));
    QCOMPARE(f.Count, 6);
    QVERIFY(!f.CountRecovered()); // closed properly: the header holds the count
    f.Close();
    const TKvxRun csv = RunKvx({"show", out, "--format", "csv"}, KvxEnvironment(FHome.path()));
    QVERIFY2(csv.Code == 0, csv.Err.constData());
    const QList<QByteArray> rows = csv.Out.trimmed().split('\n');
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows[0], QByteArray("Time,C,Source,Type,Addr,Data"));
    // The simulated panel polls, the module answers: driver and module alternate.
    for (int i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> cells = rows[i].split(',');
        QCOMPARE(cells.size(), 6);
        QCOMPARE(cells[2], QByteArray(i % 2 ? "Driver" : "Module"));
        QCOMPARE(cells[3], QByteArray("7Fh Polling Request"));
    }
}

void TstCliLog::signalEndsLog_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("bus, SIGTERM") << "bus" << QList<int>{SIGTERM};
    QTest::newRow("bus, SIGINT twice") << "bus" << QList<int>{SIGINT, SIGINT};
    QTest::newRow("driver, SIGTERM") << "driver" << QList<int>{SIGTERM};
}

void TstCliLog::signalEndsLog() {
    QFETCH(QString, kind);
    QFETCH(QList<int>, sent);
    TSimServer sim;
    QVERIFY(StartSim(sim, 0.02));
    QTemporaryDir dir;
    const bool bus = kind == "bus";
    const QString out = dir.filePath(bus ? "long.trf" : "long.trc");
    QProcess p;
    p.setProcessEnvironment(KvxEnvironment(FHome.path()));
    QStringList args{"log", kind, "--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.TcpPort()), "--out", out};
    if (bus) args << "--waveforms";
    p.start(KvxProgram(), args);
    QVERIFY(p.waitForStarted(10000));
    // Logging runs once the module reports; a few reports later the signal comes.
    if (bus)
        QTRY_VERIFY_WITH_TIMEOUT(sim.Module()->BusTraffic().DatagramsSent() > 30, 20000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(sim.Module()->DriverTraffic().ReportsSent() > 4, 20000);
    for (int s : sent) ::kill(pid_t(p.processId()), s);
    QVERIFY(WaitForEnd(p, 20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    // The module got the switch-off before kvx ended.
    if (bus) {
        QCOMPARE(int(sim.Module()->BusTraffic().Generator().TrafficMode()), 0);
        QCOMPARE(int(sim.Module()->BusTraffic().Generator().WaveMode()), 0);
    } else {
        QVERIFY(!sim.Module()->DriverTraffic().Reporting());
    }
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files, bus ? QStringList({"long.tre", "long.trf"}) : QStringList({"long.trc"}));
    qint64 count = 0;
    if (bus) {
        CheckBusPair(out, dir.filePath("long.tre"), &count);
    } else {
        TTrafficFile f;
        QVERIFY(f.OpenReadOnly(out, CanTrafficFileMarker(), cCanLogDataSize));
        QVERIFY(!f.CountRecovered());
        QCOMPARE((f.Size - cTrafficFileHeaderSize) % cCanLogDataSize, 0);
        count = f.Count;
    }
    QVERIFY(count > 0);
    const QByteArray summary = p.readAllStandardOutput();
    QCOMPARE(summary.trimmed(), (out + QStringLiteral(": %1 entries").arg(count)).toUtf8());
    const TKvxRun shown = RunKvx({"show", out}, KvxEnvironment(FHome.path()));
    QVERIFY2(shown.Code == 0, shown.Err.constData());
    QCOMPARE(shown.Out.count('\n'), count);
}

QTEST_GUILESS_MAIN(TstCliLog)
#include "tst_cli_log.moc"
