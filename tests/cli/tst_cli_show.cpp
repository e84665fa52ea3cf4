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

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

using namespace kvxtest;

namespace {

void WriteBus(const QString& name, int entries) {
    TLogFile f(cKVXLogDataSize);
    f.Name = name;
    QVERIFY(f.Create() && f.Open());
    for (int i = 0; i < entries; ++i) {
        TKVXLogData e = ClearedTraffic();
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
        e.ActiveData = AdBit(adTime) | AdBit(adAddrMode) | AdBit(adAddress) | AdBit(adCommand) |
                       AdBit(adExpectedRecvCount) | AdBit(adRecvCount) | AdBit(adRecvData) | AdBit(adRecvStatus);
        uint8_t rec[cKVXLogDataSize];
        e.WriteTo(rec);
        QVERIFY(f.Append(rec) > 0);
    }
    f.Close();
}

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
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(68));
    QCOMPARE(f.write(QByteArray(4, '\0')), qint64(4));
}

void Cut(const QString& name, qint64 bytes) {
    QFile f(name);
    QVERIFY(f.resize(f.size() - bytes));
}

QByteArray Bytes(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstCliShow : public QObject {
    Q_OBJECT
    QTemporaryDir FHome;

private slots:
    void files_data();
    void files();
    void repeatedEntriesAsBuiltOnce_data();
    void repeatedEntriesAsBuiltOnce();
};

void TstCliShow::files_data() {
    QTest::addColumn<QString>("make");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("stderrText");
    QTest::newRow("bus") << "bus" << 0 << 4 << "";
    QTest::newRow("bus cut inside its last entry") << "bus-cut" << 1 << 3 << "damaged: the file ends inside entry 3";
    QTest::newRow("bus header cut short") << "bus-head" << 1 << 0 << "header";
    QTest::newRow("bus without entries") << "bus-empty" << 0 << 0 << "";
    QTest::newRow("bus with a foreign edges file") << "bus-badedges" << 0 << 4 << "edges file";
    QTest::newRow("driver") << "driver" << 0 << 5 << "";
    QTest::newRow("driver cut inside its last entry") << "driver-cut" << 1 << 4 << "damaged: the file ends inside entry 4";
    QTest::newRow("driver never closed") << "driver-open" << 0 << 5 << "";
    QTest::newRow("driver header cut short") << "driver-head" << 1 << 0 << "damaged";
    QTest::newRow("foreign") << "foreign" << 1 << 0 << "unknown marker";
    QTest::newRow("empty") << "empty" << 1 << 0 << "empty";
}

void TstCliShow::files() {
    QFETCH(QString, make);
    QFETCH(int, code);
    QFETCH(int, lines);
    QFETCH(QString, stderrText);
    QTemporaryDir dir;
    const QString name = dir.filePath(make.startsWith("driver") ? "log.trc" : "log.trf");
    if (make.startsWith("bus")) WriteBus(name, make == "bus-empty" ? 0 : 4);
    if (make == "bus-cut") Cut(name, 10);
    if (make == "bus-head") Cut(name, QFileInfo(name).size() - 12);
    if (make == "bus-badedges") {
        QFile e(dir.filePath("log.tre"));
        QVERIFY(e.open(QIODevice::WriteOnly));
        e.write("not an edges file");
    }
    if (make.startsWith("driver")) WriteDriver(name, 5);
    if (make == "driver-open") ForgetCount(name);
    if (make == "driver-cut") Cut(name, 5);
    if (make == "driver-head") Cut(name, QFileInfo(name).size() - 40);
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
        const bool header = format == "csv" && (lines > 0 || code == 0);
        QCOMPARE(r.Out.count('\n'), lines + (header ? 1 : 0));
        if (format == "json" && lines > 0) {
            const QList<QByteArray> l = r.Out.trimmed().split('\n');
            for (int i = 0; i < lines; ++i) {
                QJsonParseError err;
                const QJsonObject o = QJsonDocument::fromJson(l[i], &err).object();
                QVERIFY2(err.error == QJsonParseError::NoError, l[i].constData());
                QCOMPARE(o.value("index").toInt(), i);
                if (make.startsWith("bus")) {
                    QCOMPARE(o.value("address").toString(), QString::number(i + 1));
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
    QCOMPARE(QFileInfo(name).lastModified(), written);
}

// A log repeats the same cycles at other times: their lines equal those built for each entry anew.
void TstCliShow::repeatedEntriesAsBuiltOnce_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("text") << int(sfText);
    QTest::newRow("csv") << int(sfCsv);
    QTest::newRow("json") << int(sfJson);
}

void TstCliShow::repeatedEntriesAsBuiltOnce() {
    QFETCH(int, format);
    QTemporaryDir dir;
    const QString name = dir.filePath("repeat.trf");
    TLogFile f(cKVXLogDataSize);
    f.Name = name;
    QVERIFY(f.Create() && f.Open());
    QList<TKVXLogData> entries;
    for (int i = 0; i < 40; ++i) {
        TKVXLogData e = ClearedTraffic();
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
        uint8_t rec[cKVXLogDataSize];
        e.WriteTo(rec);
        QVERIFY(f.Append(rec) > 0);
        entries << e;
    }
    f.Close();

    auto render = [&](auto write) {
        QTemporaryFile file;
        if (!file.open()) return QByteArray();
        FILE* out = fdopen(dup(file.handle()), "w");
        {
            TLineOutput lines(out);
            TTrafficShow show(nullptr, nullptr, TShowFormat(format), lines);
            write(show);
        }
        std::fclose(out);
        file.seek(0);
        return file.readAll();
    };
    const QByteArray shown = render([&](TTrafficShow& show) { QVERIFY(show.Show(name, 0, 0).Error.isEmpty()); });
    const QByteArray built = render([&](TTrafficShow& show) {
        show.BusHeader();
        for (int i = 0; i < entries.size(); ++i) show.BusLine(i, entries[i], TKVXLogEdges());
    });
    QVERIFY(!built.isEmpty());
    QCOMPARE(shown, built);
}

QTEST_GUILESS_MAIN(TstCliShow)
#include "tst_cli_show.moc"
