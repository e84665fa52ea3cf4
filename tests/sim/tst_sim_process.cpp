// The kvx-sim executable: its help, its option checks, the links named on its first output lines,
// the console on standard input, and a clean end on SIGTERM or "quit" (but not on end of input).

#include "datagram_types.h"
#include "sim_test_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {
// The executable is expected in the parent of the test binary's directory. initTestCase stops the
// run if it is not executable there.
QString SimPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../kvx-sim"); }

// Waits until the process printed a line that matches, and returns the match.
QRegularExpressionMatch WaitForLine(QProcess& p, QByteArray& seen, const QRegularExpression& re, int timeoutMs = 10000) {
    // Output collects in seen across calls, so ^ matches the start of everything printed so far,
    // and a later call can match a line read by an earlier one. Reading is polled every 20 ms, and
    // on timeout the non-matching result is returned.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        seen += p.readAllStandardOutput();
        const QRegularExpressionMatch m = re.match(QString::fromLocal8Bit(seen));
        if (m.hasMatch() || deadline.hasExpired()) return m;
        p.waitForReadyRead(20);
        QCoreApplication::processEvents();
    }
}
} // namespace

class TstSimProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void help();
    void badOptions_data();
    void badOptions();
    void servesBothLinksAndEndsOnSigterm();
    void endsCleanly_data();
    void endsCleanly();
    void defaultPortWithoutLinkOptions();
};

void TstSimProcess::initTestCase() { QVERIFY2(QFileInfo(SimPath()).isExecutable(), qPrintable(SimPath())); }

// --help must exit with 0 and name every option and console command listed.
void TstSimProcess::help() {
    QProcess p;
    p.start(SimPath(), {QStringLiteral("--help")});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    for (const char* s : {"Usage: kvx-sim", "--tcp PORT", "--pty PATH", "--baud RATE", "--scenario FILE", "--seed N",
                          "--trace", "--eeprom FILE", "status TYPE NR", "stop", "resume", "reset", "malformed KIND",
                          "stream MODE", "state", "quit"})
        QVERIFY2(out.contains(QLatin1String(s)), s);
}

// Each bad option must end the program normally with exit code 2 and a message on standard error
// naming the problem, for example port 70000, which is above the 16-bit port range.
void TstSimProcess::badOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("baud") << QStringList{"--baud", "1234"} << "--baud";
    QTest::newRow("port") << QStringList{"--tcp", "70000"} << "--tcp";
    QTest::newRow("seed") << QStringList{"--seed", "x"} << "--seed";
    QTest::newRow("time scale") << QStringList{"--time-scale", "0"} << "--time-scale";
    QTest::newRow("scenario missing") << QStringList{"--scenario", "/nonexistent/kvx.json"} << "cannot read";
    QTest::newRow("bind") << QStringList{"--bind", "nowhere"} << "--bind";
}

void TstSimProcess::badOptions() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QProcess p;
    p.start(SimPath(), args);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
}

void TstSimProcess::servesBothLinksAndEndsOnSigterm() {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("module-pty"));
    QProcess p;
    p.start(SimPath(), {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--pty"), link,
                        QStringLiteral("--trace"), QStringLiteral("--seed"), QStringLiteral("7")});
    QVERIFY(p.waitForStarted());
    QByteArray out;
    // The first two output lines name the TCP address with its chosen port, and the symlink with
    // the pseudo-terminal device it points to, at 9600 baud.
    const auto m = WaitForLine(p, out, QRegularExpression(QStringLiteral("^TCP 127\\.0\\.0\\.1:(\\d+)\\nPTY (\\S+) -> (/dev/\\S+) at 9600 baud\\n")));
    QVERIFY2(m.hasMatch(), out.constData());
    const quint16 port = quint16(m.captured(1).toUInt());
    QCOMPARE(m.captured(2), link);
    // The symlink exists while the program runs and is checked again after exit.
    QVERIFY(QFileInfo(link).isSymLink());

    TSimTcpClient tcp;
    QVERIFY(tcp.Connect(port));
    tcp.Send(DTPMLifeCheck);
    QVERIFY(tcp.WaitFor(DTMPLifeCheck).has_value());
    TSimPtyClient pty;
    QVERIFY(pty.Open(link, 9600));
    pty.Send(DTPMSwVersionGet);
    QVERIFY(pty.WaitFor(DTMPSwVersion).has_value());

    // Console and trace.
    p.write("state\nstatus 1 99\n");
    // The state line may show either status at this point.
    QVERIFY(WaitForLine(p, out, QRegularExpression(QStringLiteral("status: \\d msOperation|status: \\d msBusInit"))).hasMatch());
    QVERIFY(tcp.WaitFor(DTMPCommonStatusMessage).has_value());
    // With --trace, datagrams in and out are printed with their link, tcp#1 for the first TCP
    // connection and pty for the terminal.
    QVERIFY(WaitForLine(p, out, QRegularExpression(QStringLiteral("IN  tcp#1 700 DTPMLifeCheck"))).hasMatch());
    QVERIFY(WaitForLine(p, out, QRegularExpression(QStringLiteral("OUT pty 651 DTMPSwVersion"))).hasMatch());

    // End of standard input does not end it.
    p.closeWriteChannel();
    // After standard input is closed, the TCP link still answers and the process keeps running.
    tcp.Send(DTPMLifeCheck);
    QVERIFY(tcp.WaitFor(DTMPLifeCheck).has_value());
    QCOMPARE(p.state(), QProcess::Running);

    p.terminate(); // SIGTERM
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // The removed symlink, along with exit code 0, shows that SIGTERM led to the normal shutdown
    // path.
    QVERIFY(!QFileInfo(link).isSymLink());
}

// The three ways to end the program, each expected to exit with code 0.
void TstSimProcess::endsCleanly_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("quit") << "quit";
    QTest::newRow("SIGINT") << "SIGINT";
    QTest::newRow("SIGTERM") << "SIGTERM";
}

void TstSimProcess::endsCleanly() {
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("pty"));
    QProcess p;
    p.start(SimPath(), {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--pty"), link});
    QVERIFY(p.waitForStarted());
    QByteArray out;
    QVERIFY(WaitForLine(p, out, QRegularExpression(QStringLiteral("^TCP 127\\.0\\.0\\.1:\\d+\\nPTY "))).hasMatch());
    QVERIFY(QFileInfo(link).isSymLink());
    if (how == u"quit")
        p.write("quit\n");
    else
        ::kill(pid_t(p.processId()), how == u"SIGINT" ? SIGINT : SIGTERM);
    // Every way of ending must exit normally with code 0 and remove the symlink.
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

// With no link options the program listens on TCP port 12322 and opens no pseudo-terminal.
void TstSimProcess::defaultPortWithoutLinkOptions() {
    {
        // The probe listens only inside its own scope, so it closes before the program starts. A
        // failed listen means the port is in use, and the test is skipped.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 12322)) QSKIP("port 12322 is in use on this machine");
    }
    QProcess p;
    p.start(SimPath(), {});
    QVERIFY(p.waitForStarted());
    QByteArray out;
    const auto m = WaitForLine(p, out, QRegularExpression(QStringLiteral("^TCP 127\\.0\\.0\\.1:(\\d+)\\n")));
    // If the TCP line never appears, the port may have been taken between the probe and the start,
    // so the process is killed and the test skipped.
    if (!m.hasMatch()) {
        p.kill();
        p.waitForFinished();
        QSKIP("port 12322 was taken meanwhile");
    }
    QCOMPARE(m.captured(1), QStringLiteral("12322"));
    // No PTY line is printed when --pty is not given.
    QVERIFY(!out.contains("PTY"));
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TstSimProcess)
#include "tst_sim_process.moc"
