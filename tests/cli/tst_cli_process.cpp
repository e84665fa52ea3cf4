// kvx as a process: the exit codes of its command lines, and `kvx status` and `kvx ident` against the
// virtual module in this process, in text and JSON, over the link of the command line and over the
// stored link of an ini file that kvx must leave exactly as it was.

#include "cli_test_util.h"
#include "datagram_types.h"
#include "sim_server.h"
#include "traffic_log_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QtTest>

using namespace kvxtest;

// Runs kvx as a child process: command-line exit codes without a module, and status and ident
// against a TSimServer that each test starts in this process, with FHome's path passed to
// KvxEnvironment for every run.
class TstCliProcess : public QObject {
    Q_OBJECT
    QTemporaryDir FHome;

    // Listening on port 0 makes the system pick a free port; the server is destroyed on return, so
    // connecting to that port afterwards finds nothing listening, which the "nothing answers" rows
    // rely on.
    quint16 ClosedPort() {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort(); // closed again when s goes
    }

    // Starts the simulator with the given scenario at time scale 0.05; the error text is dropped
    // and only success is returned.
    static bool StartSim(TSimServer& sim, const TSimScenario& scenario) {
        TSimServerOptions o;
        o.Scenario = scenario;
        o.Settings.TimeScale = 0.05;
        QString error;
        return sim.Start(o, &error);
    }

private slots:
    void exitCodes_data();
    void exitCodes();
    void status_data();
    void status();
    void ident_data();
    void ident();
    void storedLinkIniUntouchedPasswordHidden();
    void statusOverSerialAfterBaudSearch();
};

// Columns: arguments with the placeholders %CLOSED%, %DIR%, %BUS% and %FOREIGN% filled in by
// exitCodes, whether KVX_DATA_DIR points at an empty folder, the exit code, and text that stderr
// and stdout must contain. The rows expect 4 for command-line errors, 0 for help, 2 when nothing
// answers, 3 for missing data documents and 1 for unreadable files or scenarios.
void TstCliProcess::exitCodes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("noData");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("stderrText");
    QTest::addColumn<QString>("stdoutText");
    const QStringList none;
    // An empty expected text matches any output, since every byte array contains the empty one.
    QTest::newRow("no command") << none << false << 4 << "no command" << "";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << false << 4 << "unknown command" << "";
    // A password on the command line is refused with exit code 4 and a pointer to
    // KVX_WRITE_PASSWORD, even together with --simulate.
    QTest::newRow("password on the command line")
        << QStringList{"status", "--simulate", "--password", "secret"} << false << 4 << "KVX_WRITE_PASSWORD" << "";
    QTest::newRow("password as --password=") << QStringList{"log", "bus", "--password=secret", "--out", "x"} << false
                                             << 4 << "KVX_WRITE_PASSWORD" << "";
    QTest::newRow("tcp without port") << QStringList{"status", "--tcp", "localhost"} << false << 4 << "HOST:PORT" << "";
    QTest::newRow("two links") << QStringList{"status", "--simulate", "--tcp", "127.0.0.1:1"} << false << 4
                               << "choose one" << "";
    QTest::newRow("log without --out") << QStringList{"log", "bus", "--simulate"} << false << 4 << "--out" << "";
    QTest::newRow("log of what") << QStringList{"log", "can", "--out", "x"} << false << 4 << "\"bus\" or \"driver\""
                                 << "";
    QTest::newRow("count of zero") << QStringList{"log", "bus", "--count", "0", "--out", "x"} << false << 4 << "--count"
                                   << "";
    QTest::newRow("waveforms of the driver log")
        << QStringList{"log", "driver", "--waveforms", "--out", "x"} << false << 4 << "--waveforms" << "";
    QTest::newRow("unknown format") << QStringList{"show", "x.trf", "--format", "xml"} << false << 4 << "--format"
                                    << "";
    QTest::newRow("show without file") << QStringList{"show"} << false << 4 << "traffic file" << "";
    QTest::newRow("help") << QStringList{"--help"} << false << 0 << "" << "Exit codes";
    QTest::newRow("help of log") << QStringList{"log", "--help"} << false << 0 << "" << "--waveforms";
    QTest::newRow("help command") << QStringList{"help", "show"} << false << 0 << "" << "--format";
    // --timeout 1 against the closed port keeps the wait short before kvx gives up with exit code
    // 2.
    QTest::newRow("nothing answers") << QStringList{"status", "--tcp", "127.0.0.1:%CLOSED%", "--timeout", "1"} << false
                                     << 2 << "did not answer" << "";
    QTest::newRow("nothing answers, json")
        << QStringList{"status", "--tcp", "127.0.0.1:%CLOSED%", "--timeout", "1", "--json"} << false << 2
        << "did not answer" << "\"answered\":false";
    QTest::newRow("log, nothing answers")
        << QStringList{"log", "bus", "--tcp", "127.0.0.1:%CLOSED%", "--timeout", "1", "--out", "%DIR%/n.trf"} << false
        << 2 << "did not answer" << "";
    // %BUS% is a traffic file holding only a header; with the data folder emptied, show stops with
    // 3 and names the missing XML document.
    QTest::newRow("xml documents missing") << QStringList{"show", "%BUS%"} << true << 3 << "KVXElTyp.xml" << "";
    QTest::newRow("log, xml documents missing")
        << QStringList{"log", "bus", "--simulate", "--out", "%DIR%/m.trf"} << true << 3 << "data file missing" << "";
    // The foreign file starts with a text line that does not carry the marker kvx expects, so show
    // refuses it with 1.
    QTest::newRow("foreign file") << QStringList{"show", "%FOREIGN%"} << false << 1 << "not a bus or driver traffic"
                                  << "";
    QTest::newRow("missing file") << QStringList{"show", "%DIR%/none.trf"} << false << 1 << "cannot be read" << "";
    // An output name ending in .tre would coincide with the edges file derived from it, so the bus
    // log refuses it with 1.
    QTest::newRow("output that is its own edges file")
        << QStringList{"log", "bus", "--simulate", "--out", "%DIR%/x.tre"} << false << 1 << "edges file" << "";
    QTest::newRow("unknown scenario") << QStringList{"status", "--simulate", "%DIR%/none.json"} << false << 1
                                      << "scenario" << "";
}

void TstCliProcess::exitCodes() {
    QFETCH(QStringList, args);
    QFETCH(bool, noData);
    QFETCH(int, code);
    QFETCH(QString, stderrText);
    QFETCH(QString, stdoutText);
    QTemporaryDir dir;
    // bus.trf is a valid traffic file with no entries, holding only TrafficFileHeaderBytes.
    QFile bus(dir.filePath("bus.trf"));
    QVERIFY(bus.open(QIODevice::WriteOnly));
    bus.write(TrafficFileHeaderBytes());
    bus.close();
    QFile foreign(dir.filePath("foreign.trf"));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write("KVXTrafficFile V9.99 is not our marker and this is not our file\r\n");
    foreign.close();
    const QString closed = QString::number(ClosedPort());
    for (QString& a : args) {
        a.replace("%CLOSED%", closed);
        a.replace("%DIR%", dir.path());
        a.replace("%BUS%", bus.fileName());
        a.replace("%FOREIGN%", foreign.fileName());
    }
    QProcessEnvironment env = KvxEnvironment(FHome.path());
    QTemporaryDir emptyData;
    // The empty folder is created for every row but is put into the environment only when noData
    // is set.
    if (noData) env.insert("KVX_DATA_DIR", emptyData.path());
    const TKvxRun r = RunKvx(args, env);
    QVERIFY(r.Finished);
    // On a mismatch the message shows the exit code and stderr together.
    QVERIFY2(r.Code == code, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(r.Code).arg(QString::fromLocal8Bit(r.Err))));
    QVERIFY2(r.Err.contains(stderrText.toUtf8()), r.Err.constData());
    QVERIFY2(r.Out.contains(stdoutText.toUtf8()), r.Out.constData());
    if (code != 0) {
        // One line on stderr says what failed (warnings of missing text lists may come first).
        QVERIFY(!r.Err.trimmed().isEmpty());
    }
    // A log that did not run leaves no files behind, hidden or not.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // The folder must hold exactly the two files written here: the log rows aimed at %DIR% (n.trf,
    // m.trf, x.tre) must leave nothing. The names come sorted, so bus.trf precedes foreign.trf.
    QCOMPARE(left, QStringList({"bus.trf", "foreign.trf"}));
}

// Scenario numbers and the texts kvx must show for them: in these rows hardware 0, 1, 2 and 3 read
// KVX-S, KVX-L, TwGateway and KVXiHub, and mode 0, 1 and 3 read Stopped, Normal and Bus Test. Only
// the hub shows a hub name.
void TstCliProcess::status_data() {
    QTest::addColumn<int>("hardware");
    QTest::addColumn<int>("loopSide");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("hub");
    QTest::addColumn<QString>("hardwareText");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<QString>("loopText");
    QTest::newRow("hub, text") << 3 << 0 << 1 << false << "KVXiHub" << "KVXiHub" << "Normal" << "";
    QTest::newRow("hub, json") << 3 << 0 << 1 << true << "KVXiHub" << "KVXiHub" << "Normal" << "";
    QTest::newRow("KVX-L without controller, json") << 1 << 2 << 0 << true << "" << "KVX-L" << "Stopped" << "2";
    QTest::newRow("KVX-S on side 1, text") << 0 << 1 << 3 << false << "" << "KVX-S" << "Bus Test" << "1";
    // Loop side 3 is expected as "Err", while sides 1 and 2 print as their number and side 0 as
    // empty.
    QTest::newRow("gateway with a loop error, json") << 2 << 3 << 1 << true << "" << "TwGateway" << "Normal" << "Err";
}

void TstCliProcess::status() {
    QFETCH(int, hardware);
    QFETCH(int, loopSide);
    QFETCH(int, mode);
    QFETCH(bool, json);
    QFETCH(QString, hub);
    QFETCH(QString, hardwareText);
    QFETCH(QString, modeText);
    QFETCH(QString, loopText);
    // Only three fields of the default scenario change; everything else, such as the software
    // version, stays at its default.
    TSimScenario scenario = DefaultSimScenario();
    scenario.HardwareType = hardware;
    scenario.LoopSide = loopSide;
    scenario.OperatingMode = mode;
    TSimServer sim;
    QVERIFY(StartSim(sim, scenario));
    const QString link = QStringLiteral("127.0.0.1:%1").arg(sim.TcpPort());
    QStringList args{"status", "--tcp", link};
    if (json) args << "--json";
    const TKvxRun r = RunKvx(args, KvxEnvironment(FHome.path()));
    QVERIFY(r.Finished);
    QVERIFY2(r.Code == 0, r.Err.constData());
    if (json) {
        QJsonParseError err;
        const QJsonObject o = QJsonDocument::fromJson(r.Out, &err).object();
        QVERIFY2(err.error == QJsonParseError::NoError, r.Out.constData());
        // The JSON answer is a single object on exactly one line.
        QCOMPARE(r.Out.count('\n'), 1);
        QCOMPARE(o.value("link").toString(), link + " OK");
        QCOMPARE(o.value("interface").toString(), QString("tcp"));
        QCOMPARE(o.value("port").toInt(), int(sim.TcpPort()));
        QCOMPARE(o.value("answered").toBool(), true);
        QCOMPARE(o.value("hub").toString(), hub);
        QCOMPARE(o.value("hardwareType").toString(), hardwareText);
        QCOMPARE(o.value("operatingMode").toString(), modeText);
        QCOMPARE(o.value("loopSide").toString(), loopText);
    } else {
        const QStringList lines = QString::fromUtf8(r.Out).split('\n', Qt::SkipEmptyParts);
        // The status lines, then the identification (with the controller's version on a hub).
        QCOMPARE(lines.size(), 5 + 12 + (hub.isEmpty() ? 0 : 1));
        // Returns the text after the first line that starts with the label and a colon; an absent
        // label gives "(missing)", so the comparison fails with a readable value.
        auto value = [&](const QString& label) {
            for (const QString& l : lines)
                if (l.startsWith(label + ":")) return l.mid(label.size() + 1).trimmed();
            return QString("(missing)");
        };
        QCOMPARE(value("Link"), link + " OK");
        QCOMPARE(value("Hub"), hub.isEmpty() ? QString("none") : hub);
        QCOMPARE(value("Hardware type"), hardwareText);
        QCOMPARE(value("Operating mode"), modeText);
        // An empty loop side prints as "-" in text form.
        QCOMPARE(value("Loop side"), loopText.isEmpty() ? QString("-") : loopText);
        QCOMPARE(value("Software Version"), QString("3.2.7"));
        QCOMPARE(value("Build Number"), QString("4711"));
    }
}

// The identification as its window reads it, the chain cut short by a lost answer, and the hub's
// controller version only on a hub. A lost answer is known only when the time-out ends the wait, so
// the time-out of those rows leaves the controller's answer ample time, also on a slow build.
void TstCliProcess::ident_data() {
    // drop names a request type whose answer the module withholds once, and an empty controller
    // means no controller version is expected.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("hardware");
    QTest::addColumn<int>("drop");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("moduleId");
    QTest::addColumn<QString>("controller");
    QTest::newRow("ident, hub") << QStringList{"ident"} << 3 << 0 << 0 << "3.2.7" << "14:05:33" << "6.203.493.768"
                                << "1.4.0";
    QTest::newRow("ident, KVX-S, json") << QStringList{"ident", "--json"} << 0 << 0 << 0 << "3.2.7" << "14:05:33"
                                        << "6.203.493.768" << "";
    // A lost time answer also leaves the module id unread. ident then exits 1, while status with
    // the same loss still exits 0; both keep the controller version.
    QTest::newRow("ident, time lost") << QStringList{"ident", "--timeout", "5"} << 3 << DTPMSwTimeGet << 1 << "3.2.7"
                                      << "??:??:??" << "???" << "1.4.0";
    QTest::newRow("status, time lost, json") << QStringList{"status", "--timeout", "5", "--json"} << 3 << DTPMSwTimeGet
                                             << 0 << "3.2.7" << "??:??:??" << "???" << "1.4.0";
}

void TstCliProcess::ident() {
    QFETCH(QStringList, args);
    QFETCH(int, hardware);
    QFETCH(int, drop);
    QFETCH(int, code);
    QFETCH(QString, version);
    QFETCH(QString, time);
    QFETCH(QString, moduleId);
    QFETCH(QString, controller);
    TSimScenario scenario = DefaultSimScenario();
    scenario.HardwareType = hardware;
    TSimServer sim;
    QVERIFY(StartSim(sim, scenario));
    // Only the first answer of the dropped type is withheld, so later requests of that type are
    // answered.
    if (drop) sim.Module()->DropAnswers(drop, 1);
    args << "--tcp" << QStringLiteral("127.0.0.1:%1").arg(sim.TcpPort());
    const TKvxRun r = RunKvx(args, KvxEnvironment(FHome.path()));
    QVERIFY(r.Finished);
    QVERIFY2(r.Code == code, r.Err.constData());
    // A failed ident must say on stderr that the identification is incomplete.
    if (code != 0) QVERIFY2(r.Err.contains("identification"), r.Err.constData());
    QMap<QString, QString> shown;
    if (args.contains("--json")) {
        QJsonParseError err;
        const QJsonObject o = QJsonDocument::fromJson(r.Out, &err).object();
        QVERIFY2(err.error == QJsonParseError::NoError, r.Out.constData());
        const QJsonObject id = o.value("identification").toObject();
        // complete is true only for the rows where nothing was dropped.
        QCOMPARE(id.value("complete").toBool(), drop == 0);
        shown["Software Version"] = id.value("softwareVersion").toString();
        shown["Software Time"] = id.value("softwareTime").toString();
        shown["Module Id Number"] = id.value("moduleIdNumber").toString();
        // controllerVersion appears only on a hub; otherwise the key stays absent and shown.value
        // returns an empty string, which matches the empty controller of the KVX-S row.
        if (id.contains("controllerVersion")) shown["KVXiHub Version"] = id.value("controllerVersion").toString();
    } else {
        // Each line is split at its first colon, so "Software Time: 14:05:33" gives the key
        // "Software Time" and the value "14:05:33".
        for (const QString& l : QString::fromUtf8(r.Out).split('\n', Qt::SkipEmptyParts)) {
            const qsizetype colon = l.indexOf(':');
            shown[l.left(colon)] = l.mid(colon + 1).trimmed();
        }
        // ident prints the link and the identification, not the status.
        QVERIFY(shown.contains("Link"));
        // ident must print no status lines, and Operating mode stands for them.
        QVERIFY(!shown.contains("Operating mode"));
    }
    QCOMPARE(shown.value("Software Version"), version);
    QCOMPARE(shown.value("Software Time"), time);
    QCOMPARE(shown.value("Module Id Number"), moduleId);
    QCOMPARE(shown.value("KVXiHub Version"), controller);
}

void TstCliProcess::storedLinkIniUntouchedPasswordHidden() {
    TSimServer sim;
    QVERIFY(StartSim(sim, DefaultSimScenario()));
    QTemporaryDir dir;
    const QString iniName = dir.filePath("stored.ini");
    // The stored link is a TCP link to the simulator, since the serial interface is unchecked;
    // lines end in CR LF so the byte comparison afterwards catches any rewrite.
    const QByteArray ini = QStringLiteral("[COM]\r\nCBSerialIF.Checked=0\r\nVMainTcpHost.Text=127.0.0.1\r\n"
                                          "VMainTcpPort.Text=%1\r\n[KVXDebugWin]\r\nLanguage=English\r\n")
                               .arg(sim.TcpPort())
                               .toLatin1();
    QFile f(iniName);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    // The modification time is taken now so that a rewrite with identical content is still
    // noticed.
    const QDateTime written = QFileInfo(iniName).lastModified();
    QProcessEnvironment env = KvxEnvironment(FHome.path());
    // The password is set in the environment only to prove it never shows in the output; status
    // asks for no write.
    env.insert("KVX_WRITE_PASSWORD", "Geheim-4711");
    const TKvxRun r = RunKvx({"status", "--settings", iniName, "--json"}, env);
    QVERIFY(r.Finished);
    QVERIFY2(r.Code == 0, r.Err.constData());
    QVERIFY2(r.Out.contains(QStringLiteral("127.0.0.1:%1 OK").arg(sim.TcpPort()).toUtf8()), r.Out.constData());
    QVERIFY(!r.Out.contains("Geheim") && !r.Err.contains("Geheim"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), ini);
    QCOMPARE(QFileInfo(iniName).lastModified(), written);
    // No backup or lock file may be left beside the ini.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"stored.ini"});
    // The module received no password: nothing asked for a write.
    for (const TSimTraceEntry& e : sim.Module()->TraceEntries()) QVERIFY(e.DType != DTPMPasswordEepromWrite);
}

// Over the pseudo-terminal the module answers only at its own rate (9600 after power-on): the hub
// searches it and switches the module to 115200, as in the window.
void TstCliProcess::statusOverSerialAfterBaudSearch() {
    QTemporaryDir dir;
    TSimServer sim;
    TSimServerOptions o;
    // No TCP listener: the module is reached only through the pseudo-terminal created at PtyLink,
    // whose path PtyPath returns.
    o.Tcp = false;
    o.PtyLink = dir.filePath("module");
    o.Settings.TimeScale = 0.05;
    QString error;
    QVERIFY2(sim.Start(o, &error), qPrintable(error));
    // The module starts at 9600, so kvx must find that rate before it can switch.
    QCOMPARE(sim.Module()->CurrentBaud(), 9600);
    const TKvxRun r = RunKvx({"status", "--serial", sim.PtyPath(), "--json"}, KvxEnvironment(FHome.path()));
    QVERIFY(r.Finished);
    QVERIFY2(r.Code == 0, r.Err.constData());
    const QJsonObject j = QJsonDocument::fromJson(r.Out).object();
    QCOMPARE(j.value("interface").toString(), QString("serial"));
    // Both the reported baud rate and the module's own rate are 115200 afterwards, so the switch
    // reached the module.
    QCOMPARE(j.value("baudrate").toInt(), 115200);
    QVERIFY2(j.value("link").toString().endsWith(" 115200 OK"), r.Out.constData());
    QCOMPARE(j.value("hardwareType").toString(), QString("KVXiHub"));
    QCOMPARE(sim.Module()->CurrentBaud(), 115200);
}

QTEST_GUILESS_MAIN(TstCliProcess)
#include "tst_cli_process.moc"
