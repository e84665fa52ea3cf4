// The virtual module with its links in one object, as other tests and the tool's simulate mode use it.

#include "datagram_types.h"
#include "sim_server.h"
#include "sim_test_client.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Starts a server that holds the virtual module together with its TCP and pseudo-terminal links,
// all from one set of options, and checks that Start brings up everything or leaves nothing. Once
// stopped, or after a failed start, its accessors report a zero port and null module and links. A
// command given to its control reaches clients on both links at once.
class TstSimServer : public QObject {
    Q_OBJECT
private slots:
    void tcpAndTerminalWithoutLink();
    void failureLeavesNothingOpen_data();
    void failureLeavesNothingOpen();
};

void TstSimServer::tcpAndTerminalWithoutLink() {
    TSimServer server;
    TSimServerOptions options;
    // With Pty set and no link path given, the terminal is reached only by its device path under
    // /dev.
    options.Pty = true;
    QString error;
    QVERIFY2(server.Start(options, &error), qPrintable(error));
    QVERIFY(server.TcpPort() != 0);
    QVERIFY(server.PtyPath().startsWith(QStringLiteral("/dev/")));
    // One line per link: the TCP address first, then the terminal.
    const QStringList lines = server.LinkLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("TCP 127.0.0.1:%1").arg(server.TcpPort()));
    QVERIFY(lines[1].startsWith(QStringLiteral("PTY ") + server.PtyPath()));

    TSimTcpClient tcp;
    QVERIFY(tcp.Connect(server.TcpPort()));
    TSimPtyClient pty;
    QVERIFY(pty.Open(server.PtyPath(), 9600));
    // The status message must reach the TCP client and the terminal client alike.
    QCOMPARE(server.Control()->Execute(QStringLiteral("status 3 12")), QStringLiteral("status message 3/12 sent"));
    QVERIFY(tcp.WaitFor(DTMPCommonStatusMessage).has_value());
    QVERIFY(pty.WaitFor(DTMPCommonStatusMessage).has_value());
    server.Stop();
    QVERIFY(server.Module() == nullptr);
    QCOMPARE(server.TcpPort(), quint16(0));
}

void TstSimServer::failureLeavesNothingOpen_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("port in use") << "port";
    QTest::newRow("link directory missing") << "link";
    QTest::newRow("EEPROM file unreadable") << "eeprom";
}

void TstSimServer::failureLeavesNothingOpen() {
    QFETCH(QString, what);
    QTemporaryDir dir;
    TSimServer first;
    QString error;
    // A running server with default options supplies a port that is already taken.
    QVERIFY(first.Start(TSimServerOptions{}, &error));
    TSimServerOptions options;
    if (what == u"port") options.TcpPort = first.TcpPort();
    if (what == u"link") options.PtyLink = dir.filePath(QStringLiteral("missing/dir/pty"));
    if (what == u"eeprom") {
        options.EepromFile = dir.filePath(QStringLiteral("big.eep"));
        QFile f(options.EepromFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A 9000-byte file of zeros, which Start must refuse to load as the EEPROM.
        f.write(QByteArray(9000, '\0'));
    }
    TSimServer server;
    QVERIFY(!server.Start(options, &error));
    QVERIFY(!error.isEmpty());
    // After any of the failures, the module and both links are left null.
    QVERIFY(server.Module() == nullptr);
    QVERIFY(server.Tcp() == nullptr);
    QVERIFY(server.Pty() == nullptr);
}

QTEST_GUILESS_MAIN(TstSimServer)
#include "tst_sim_server.moc"
