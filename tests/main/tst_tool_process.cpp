// The tool as a process: --simulate from a clean home folder reaches "OK", and SIGTERM ends it the
// orderly way (exit code 1, the ini file written). --help and --version end with 0.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

class TstToolProcess : public QObject {
    Q_OBJECT
    QString Tool() const { return QCoreApplication::applicationDirPath() + "/../kvxtesttool"; }

private slots:
    void helpAndVersion_data() {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("help") << "--help" << 0 << "--simulate [SCENARIO]";
        QTest::newRow("version") << "--version" << 0 << "kvxtesttool ";
        QTest::newRow("unknown") << "--what" << 4 << "";
    }
    void helpAndVersion() {
        QFETCH(QString, arg);
        QFETCH(int, code);
        QFETCH(QString, text);
        QProcess p;
        p.start(Tool(), {arg});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), code);
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardOutput()).contains(text));
    }

    void simulateFromCleanHomeAndSigterm() {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.remove("XDG_DATA_HOME");
        env.remove("XDG_CONFIG_HOME");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(Tool(), {"--simulate", "--print-status"});
        QVERIFY(p.waitForStarted(10000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains(" OK |"), 30000);
        QVERIFY2(out.contains("KVXiHub"), out.constData());
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QFile ini(home.filePath(".local/share/Velmora/KVXTestTool/KVXTestTool.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY(text.contains("[KVXDebugWin]\r\n"));
        QVERIFY(text.contains("[COM]\r\n"));
        QVERIFY(!text.contains("VMainTcpPort")); // the command line's link is not written back
    }
};

QTEST_GUILESS_MAIN(TstToolProcess)
#include "tst_tool_process.moc"
