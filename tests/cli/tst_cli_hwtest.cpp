// `kvx hwtest` as a process against the virtual module in this process: each test's lamps in text
// and JSON, a failing lamp's exit code, the reset test over the dropping link, a wrong test name.

#include "cli_test_util.h"
#include "sim_hwtest.h"
#include "sim_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace kvxtest;

// Each row runs kvx as a child process against a TSimServer started inside the test, and every run
// is given an environment built by KvxEnvironment from the path of the one temporary FHome kept
// for the whole class.
class TstCliHwTest : public QObject {
    Q_OBJECT
    QTemporaryDir FHome;

private slots:
    // Columns: the kvx arguments, a console command executed on the module's HwTest before kvx
    // starts (empty for none), the simulation time scale, the expected exit code, and the exact
    // stdout (empty means stdout is not compared).
    void hwtest_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("console"); // a console command for the module first
        QTest::addColumn<double>("timeScale");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stdoutText");
        QTest::newRow("memory") << QStringList{"hwtest", "memory"} << QString() << 0.05 << 0
                                << "RAM:            passed\nFlash:          passed\nEEPROM:         passed\n"
                                   "Result:         passed\n";
        // The lamps print in a fixed order with labels padded to one column width, and a single
        // failed lamp turns the Result line to failed and the exit code to 1.
        QTest::newRow("memory, EEPROM fails") << QStringList{"hwtest", "memory"} << "hwtest eeprom fail" << 0.05 << 1
                                              << "RAM:            passed\nFlash:          passed\n"
                                                 "EEPROM:         failed\nResult:         failed\n";
        QTest::newRow("inputs") << QStringList{"hwtest", "inputs"} << "hwtest pushbutton on" << 0.05 << 0
                                << "Push Button:    on\nResult:         passed\n";
        QTest::newRow("limit on A") << QStringList{"hwtest", "limit"} << "hwtest limit a on" << 0.05 << 1
                                    << "B wire:         clear\nB wire +:       clear\nA wire:         detected\n"
                                       "Result:         failed\n";
        QTest::newRow("ert") << QStringList{"hwtest", "ert"} << QString() << 0.05 << 0
                             << "Stub 1 Short:   clear\nStub 2 Short:   clear\nResult:         passed\n";
        // The reset row is the only one at time scale 1.0; all other rows run at 0.05.
        QTest::newRow("reset") << QStringList{"hwtest", "reset"} << QString() << 1.0 << 0
                               << "Reset:          passed\nResult:         passed\n";
        // This row's stdout is not compared as text; the JSON block further down checks the result
        // of the failed RAM lamp instead.
        QTest::newRow("memory json") << QStringList{"hwtest", "memory", "--json"} << "hwtest ram fail" << 0.05 << 1
                                     << QString();
        // A test name kvx does not know ends with exit code 4 before any lamp is printed.
        QTest::newRow("unknown test") << QStringList{"hwtest", "leds"} << QString() << 0.05 << 4 << QString();
    }
    void hwtest() {
        QFETCH(QStringList, args);
        QFETCH(QString, console);
        QFETCH(double, timeScale);
        QFETCH(int, code);
        QFETCH(QString, stdoutText);
        TSimServer sim;
        TSimServerOptions o;
        o.Settings.TimeScale = timeScale;
        QString error;
        QVERIFY2(sim.Start(o, &error), qPrintable(error));
        // The console command is split on single spaces, so "hwtest limit a on" reaches Execute as
        // four words, and it sets the lamp state before kvx connects.
        if (!console.isEmpty()) sim.Module()->HwTest().Execute(console.split(' '));
        args << "--tcp" << QStringLiteral("127.0.0.1:%1").arg(sim.TcpPort());
        const TKvxRun r = RunKvx(args, KvxEnvironment(FHome.path()));
        QVERIFY(r.Finished);
        QCOMPARE(r.Code, code);
        if (!stdoutText.isEmpty()) QCOMPARE(QString::fromLatin1(r.Out), stdoutText);
        // These expectations are written for the one JSON row: test "memory", ok false, three
        // lamps with RAM failed first and the second lamp not failed; another --json row would
        // need its own checks.
        if (args.contains("--json")) {
            const QJsonObject j = QJsonDocument::fromJson(r.Out).object();
            QCOMPARE(j.value("test").toString(), QStringLiteral("memory"));
            QCOMPARE(j.value("ok").toBool(), false);
            const QJsonArray lamps = j.value("lamps").toArray();
            QCOMPARE(lamps.size(), 3);
            QCOMPARE(lamps[0].toObject().value("lamp").toString(), QStringLiteral("RAM"));
            QCOMPARE(lamps[0].toObject().value("result").toString(), QStringLiteral("failed"));
            QCOMPARE(lamps[1].toObject().value("failed").toBool(), false);
        }
        // Exit code 4 must come with a usage message on stderr naming what hwtest expects.
        if (code == 4) QVERIFY(r.Err.contains("hwtest wants"));
    }
};

QTEST_MAIN(TstCliHwTest)
#include "tst_cli_hwtest.moc"
