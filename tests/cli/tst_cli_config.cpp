// `kvx config download` as a process against the virtual module in this process over TCP: the first
// download is stored, a second one finds the configuration held, --force sends it again, and a
// faulty text names its line and sends nothing.

#include "cli_test_util.h"
#include "sim_config_store.h"
#include "sim_module.h"
#include "sim_server.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace kvxtest;

// One virtual module, started in initTestCase, serves every test. Its configuration store carries
// over from one test to the next, so faultyTextSendsNothing compares against whatever the earlier
// download left.
class TstCliConfig : public QObject {
    Q_OBJECT
    QTemporaryDir FHome;
    TSimServer FSim;

    // The example configuration is found relative to the test binary's folder, as the kvx program
    // is.
    QString Example() const { return QCoreApplication::applicationDirPath() + QStringLiteral("/../data/configurations/default.cfg"); }
    QStringList Link() const { return {"--tcp", QStringLiteral("127.0.0.1:%1").arg(FSim.TcpPort())}; }
    TKvxRun Run(const QStringList& args) { return RunKvx(args, KvxEnvironment(FHome.path())); }

private slots:
    void initTestCase() {
        TSimServerOptions o;
        o.Settings.TimeScale = 0.05;
        QString error;
        QVERIFY2(FSim.Start(o, &error), qPrintable(error));
        // Checking that the example exists here keeps a missing file from showing up later as a
        // download failure.
        QVERIFY(QFile::exists(Example()));
    }

    void downloadThenHeldThenForced() {
        TSimConfigStore& store = FSim.Module()->ConfigStore();
        // Erasing first guarantees that the first download has to store the configuration.
        store.Erase();
        QVERIFY(!store.HasConfiguration());

        TKvxRun r = Run(QStringList{"config", "download", Example()} + Link());
        QVERIFY(r.Finished);
        QVERIFY2(r.Code == 0, r.Err.constData());
        QVERIFY2(r.Out.contains("the module holds the configuration"), r.Out.constData());
        QVERIFY(store.HasConfiguration());
        const uint16_t crc = store.StoredCrc();
        // The output must contain the stored CRC as four uppercase, zero-padded hex digits; for
        // example, 0x0a3f reads "0A3F".
        QVERIFY2(r.Out.contains(QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper().toLatin1()), r.Out.constData());

        r = Run(QStringList{"config", "download", Example(), "--json"} + Link());
        QVERIFY2(r.Code == 0, r.Err.constData());
        QJsonObject j = QJsonDocument::fromJson(r.Out.trimmed()).object();
        QCOMPARE(j.value("ok").toBool(), true);
        QCOMPARE(j.value("alreadyHeld").toBool(), true);
        QCOMPARE(j.value("packetsSent").toInt(), 1); // only the CRC question

        r = Run(QStringList{"config", "download", Example(), "--force", "--json"} + Link());
        QVERIFY2(r.Code == 0, r.Err.constData());
        j = QJsonDocument::fromJson(r.Out.trimmed()).object();
        QCOMPARE(j.value("ok").toBool(), true);
        QCOMPARE(j.value("alreadyHeld").toBool(), false);
        // A forced download sends the whole configuration again, which is more than three packets,
        // and the same file leaves the same CRC.
        QVERIFY(j.value("packetsSent").toInt() > 3);
        QCOMPARE(store.StoredCrc(), crc);
    }

    void faultyTextSendsNothing() {
        QFile f(Example());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\n');
        // The first line of numbers in [NeConfig] gets a value that does not fit a byte.
        int changed = -1;
        bool inElements = false;
        // Each section header switches inElements, so only lines under [NeConfig] count. Empty
        // lines, "//" comments and lines not starting with a digit are skipped, and the loop stops
        // at the first match.
        for (int i = 0; i < lines.size() && changed < 0; ++i) {
            const QByteArray t = lines[i].trimmed();
            if (t.startsWith('[')) inElements = t.startsWith("[NeConfig]");
            else if (inElements && !t.isEmpty() && !t.startsWith("//") && t.at(0) >= '0' && t.at(0) <= '9') {
                // The prefix "1 300 " puts 300, which is above 255, at the start of that line.
                lines[i] = "1 300 " + t;
                changed = i;
            }
        }
        QVERIFY(changed >= 0);
        QTemporaryDir dir;
        QFile bad(dir.filePath("bad.cfg"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(lines.join('\n'));
        bad.close();

        // The stored CRC and line count are kept so the test can show the module's store is
        // unchanged after the refused download.
        const int before = FSim.Module()->ConfigStore().StoredModuleLines();
        const uint16_t crc = FSim.Module()->ConfigStore().StoredCrc();
        const TKvxRun r = Run(QStringList{"config", "download", bad.fileName()} + Link());
        QVERIFY(r.Finished);
        QCOMPARE(r.Code, 1);
        // lines is 0-based while the message counts from 1, hence changed + 1.
        QVERIFY2(r.Err.contains(QStringLiteral("line %1").arg(changed + 1).toLatin1()), r.Err.constData());
        QCOMPARE(FSim.Module()->ConfigStore().StoredCrc(), crc);
        QCOMPARE(FSim.Module()->ConfigStore().StoredModuleLines(), before);
    }

    // Usage errors exit with 4, while a file that cannot be read exits with 1. --simulate lets
    // these rows run without the TCP link.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("no verb") << QStringList{"config"} << 4 << "download";
        QTest::newRow("no file") << QStringList{"config", "download", "--simulate"} << 4 << "configuration file";
        QTest::newRow("missing file") << QStringList{"config", "download", "/nonexistent/x.cfg", "--simulate"} << 1
                                      << "cannot read";
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, text);
        const TKvxRun r = Run(args);
        QVERIFY(r.Finished);
        QCOMPARE(r.Code, code);
        QVERIFY2(r.Err.contains(text.toUtf8()), r.Err.constData());
    }
};

QTEST_GUILESS_MAIN(TstCliConfig)
#include "tst_cli_config.moc"
