// kvx script run against the virtual module in the test process: an example script, a failing line,
// a missing answer, an expectation that differs, the time limit and SIGTERM in an endless loop; the
// module is back in normal operation after each.

#include "cli_test_util.h"
#include "datagram_types.h"
#include "sim_module.h"
#include "sim_server.h"

#include <QFile>
#include <QtTest>
#include <csignal>

using namespace kvxtest;

// Runs `kvx script run` as a separate process against a simulated module started fresh for each
// case, so no state carries over from one case to the next.
class TstCliScript : public QObject {
    Q_OBJECT
private slots:
    // FHome is handed to KvxEnvironment as the home directory for every kvx run in this class, so
    // its creation must succeed before any case runs.
    void initTestCase() { QVERIFY(FHome.isValid()); }
    void run_data();
    void run();
    void sigtermEndsEndlessLoop();

private:
    // There is one temporary home for all cases and rows, so anything kvx keeps there is shared
    // between them.
    QTemporaryDir FHome;
};

// In each row, an empty script means the shipped example file and "-" means a path that is never
// written; drop is a datagram type passed to DropAnswers, with 0 meaning none. out and err are
// substrings looked for in stdout and stderr, not whole outputs.
void TstCliScript::run_data() {
    QTest::addColumn<QByteArray>("script"); // empty: the shipped example
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("drop");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("example") << QByteArray() << QStringList{"--expect", "ERRORS=0", "--step-ms", "0"} << 0 << 0
                             << " Address 15 type C8h\n Errors: 0\n" << "";
    // The JSON expectation stops before the result object's closing brace, so the check passes
    // whatever follows "ended".
    QTest::newRow("json") << QByteArray("SET A 0FFH\r\nMESSAGEEXT \"A is\" A\r\n") << QStringList{"--json"} << 0 << 0
                          << "{\"line\":2,\"text\":\" A is FFh\"}\n{\"error\":\"\",\"result\":\"ended\"" << "";
    QTest::newRow("--set before the first line") << QByteArray("IF X = 0AH\r\nMESSAGE ten\r\nENDIF\r\n")
                                                 << QStringList{"--set", "X=10", "--expect", "X=0AH"} << 0 << 0 << "ten\n" << "";
    QTest::newRow("range error") << QByteArray("MESSAGE go\r\nSEND 5 300 0\r\n") << QStringList{} << 0 << 1 << "go\n"
                                 << "error: Line 2: value 300 out of range 0..255\n";
    QTest::newRow("expectation differs") << QByteArray("SET A 1\r\n") << QStringList{"--expect", "A=2"} << 0 << 1 << ""
                                         << "error: A is 1, expected 2\n";
    QTest::newRow("answer dropped") << QByteArray("SINGLESTEP\r\nSEND 1 1 0\r\nMESSAGE never\r\n")
                                    << QStringList{"--answer-timeout", "0.3"} << DTPMSingleStepCommandLL << 1 << ""
                                    << "error: Line 2: no answer within 0.3 s\n";
    // The endless loop can be stopped at any line, so the expected text ends at "line " and leaves
    // out the number.
    QTest::newRow("time limit") << QByteArray(":L\r\nGOTO L\r\n") << QStringList{"--timeout", "0.3"} << 0 << 1 << ""
                                << "error: Time limit of 0.3 s reached at line ";
    QTest::newRow("file missing") << QByteArray("-") << QStringList{} << 0 << 1 << "" << "error: Cannot load \"";
    // The exit code is 4 for a malformed option, and run() skips the module-status check for it.
    QTest::newRow("bad --set") << QByteArray("END\r\n") << QStringList{"--set", "X"} << 0 << 4 << "" << "--set wants NAME=VALUE";
}

// Starts the simulator, prepares the script file, runs kvx with the row's arguments after the file
// and the TCP port, and checks the exit code and output; a successful run must leave stderr empty.
void TstCliScript::run() {
    QFETCH(QByteArray, script);
    QFETCH(QStringList, args);
    QFETCH(int, drop);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    TSimServer sim;
    TSimServerOptions o;
    o.Settings.TimeScale = 0.05;
    QString error;
    QVERIFY2(sim.Start(o, &error), qPrintable(error));
    // This is set before kvx starts, so the module is already dropping answers when the script
    // sends its first datagram.
    if (drop) sim.Module()->DropAnswers(drop, 1);
    QTemporaryDir dir;
    QString file = dir.filePath("t.seq");
    // If KVX_SOURCE_DIR is unset, this becomes a path starting at /data, and the row then fails
    // because the file cannot be loaded.
    if (script.isEmpty()) file = QString::fromLocal8Bit(qgetenv("KVX_SOURCE_DIR")) + "/data/scripts/read-element-types.seq";
    else if (script == "-") file = dir.filePath("missing.seq");
    else {
        // The QFile goes out of scope at the end of this block, which closes it before kvx reads
        // it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(script);
    }
    const TKvxRun r = RunKvx(QStringList{"script", "run", file, "--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.TcpPort())} + args,
                             KvxEnvironment(FHome.path()));
    QVERIFY(r.Finished);
    QVERIFY2(r.Code == code, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(r.Code).arg(QString::fromUtf8(r.Err))));
    // contains() only checks for a substring, so extra text around the expected output does not
    // fail the row.
    QVERIFY2(r.Out.contains(out.toUtf8()), r.Out.constData());
    QVERIFY2(r.Err.contains(err.toUtf8()), r.Err.constData());
    if (code == 0) QVERIFY2(r.Err.isEmpty(), r.Err.constData());
    // Whatever the end, the module is in normal operation again.
    if (code != 4 && script != "-") QTRY_COMPARE(sim.Module()->ModuleStatus(), msOperation);
}

// The script puts the module into single step and then loops forever. Once the module reports
// msAutodetect, the test sends SIGTERM and expects a normal exit with code 1, a "Stopped at line"
// message, and the module back in msOperation.
void TstCliScript::sigtermEndsEndlessLoop() {
    TSimServer sim;
    TSimServerOptions o;
    o.Settings.TimeScale = 0.05;
    QString error;
    QVERIFY2(sim.Start(o, &error), qPrintable(error));
    QTemporaryDir dir;
    const QString file = dir.filePath("loop.seq");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("SINGLESTEP\r\n:L\r\nGOTO L\r\n");
    }
    QProcess p;
    p.setProcessEnvironment(KvxEnvironment(FHome.path()));
    p.start(KvxProgram(), {"script", "run", file, "--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.TcpPort())});
    QVERIFY(p.waitForStarted(10000));
    // The generous 20 s limit lets the script reach the point where the module changes status
    // before the signal is sent.
    QTRY_COMPARE_WITH_TIMEOUT(sim.Module()->ModuleStatus(), msAutodetect, 20000);
    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(WaitForEnd(p, 20000));
    // NormalExit shows that kvx handled SIGTERM itself and ended, rather than being killed by the
    // signal.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains("error: Stopped at line "), err.constData());
    QTRY_COMPARE(sim.Module()->ModuleStatus(), msOperation);
}

QTEST_GUILESS_MAIN(TstCliScript)
#include "tst_cli_script.moc"
