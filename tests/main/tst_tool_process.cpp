// The tool as a process: --simulate from a clean home folder reaches "OK", and SIGTERM ends it the
// orderly way (exit code 1, the ini file written). --help and --version end with 0. Two instances
// log side by side in one folder without touching each other's files; the logs of an instance that
// was killed are kept for the user at the next start. A missing text list is named on stderr.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

namespace {
QProcessEnvironment ToolEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_CACHE_HOME");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

QStringList TempFiles(const QString& folder, const QString& pattern) {
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
}

// The distinct "~tmp" base names of the bus traffic logs in folder.
QStringList LogBases(const QString& folder) {
    QStringList r;
    for (const QString& f : TempFiles(folder, "~tmp*.trf")) r << f.left(12);
    return r;
}
} // namespace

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

    void twoInstancesSideBySideAndAKilledOnesLogsKept() {
        QTemporaryDir home;
        QTemporaryDir settings; // both settings files in one folder: one folder of temporary files
        const QString temp = settings.filePath("Temp");
        auto start = [&](const QString& ini, QProcess& p) {
            QFile f(ini);
            if (f.open(QIODevice::WriteOnly)) f.write("[KVXDebugWin]\r\nAboutStartup=0\r\n");
            f.close();
            p.setProcessEnvironment(ToolEnvironment(home.path()));
            p.start(Tool(), {"--settings", ini, "--simulate", "--print-status"});
            return p.waitForStarted(10000);
        };
        QProcess a, b;
        QVERIFY(start(settings.filePath("a.ini"), a));
        QVERIFY(start(settings.filePath("b.ini"), b));
        QTRY_VERIFY_WITH_TIMEOUT(LogBases(temp).size() == 2, 30000);
        const QStringList bases = LogBases(temp);
        QCOMPARE(QFileInfo(temp).permissions() & 0x0077, QFileDevice::Permissions());
        // b ends the orderly way: only its own files go; a's log stays and keeps growing.
        ::kill(pid_t(b.processId()), SIGTERM);
        QVERIFY(b.waitForFinished(20000));
        QCOMPARE(b.exitCode(), 1);
        QCOMPARE(LogBases(temp).size(), 1);
        const QString left = LogBases(temp).constFirst();
        QVERIFY(bases.contains(left));
        // a dies: its log stays where it was.
        ::kill(pid_t(a.processId()), SIGKILL);
        QVERIFY(a.waitForFinished(20000));
        QVERIFY(QFileInfo::exists(temp + "/" + left + ".trf"));
        // The next start keeps the dead instance's logs for the user and says where they are.
        QProcess c;
        QVERIFY(start(settings.filePath("a.ini"), c));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += c.readAllStandardError()).contains(left.toLatin1() + ".trf"), 30000);
        QVERIFY(err.contains("Recovered"));
        QVERIFY(QFileInfo::exists(temp + "/Recovered/" + left + ".trf"));
        QVERIFY(!QFileInfo::exists(temp + "/" + left + ".trf"));
        ::kill(pid_t(c.processId()), SIGTERM);
        QVERIFY(c.waitForFinished(20000));
        QVERIFY(TempFiles(temp, "~tmp*").isEmpty());
        QVERIFY(QFileInfo::exists(temp + "/Recovered/" + left + ".trf")); // kept, told once
        QProcess d;
        QVERIFY(start(settings.filePath("a.ini"), d));
        QTRY_VERIFY_WITH_TIMEOUT(LogBases(temp).size() == 1, 30000);
        ::kill(pid_t(d.processId()), SIGTERM);
        QVERIFY(d.waitForFinished(20000));
        QVERIFY(!d.readAllStandardError().contains("Recovered"));
    }

    void missingTextListIsNamed() {
        QTemporaryDir home, data;
        const QString shipped = qEnvironmentVariable("KVX_DATA_DIR");
        QVERIFY(QFileInfo(shipped).isDir());
        QDirIterator it(shipped, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString rel = QDir(shipped).relativeFilePath(from);
            if (rel == "KVXCommands.msg") continue;
            QDir().mkpath(QFileInfo(data.filePath(rel)).absolutePath());
            QVERIFY(QFile::copy(from, data.filePath(rel)));
        }
        QVERIFY(QFileInfo::exists(shipped + "/KVXCommands.msg"));
        QProcessEnvironment env = ToolEnvironment(home.path());
        env.insert("KVX_DATA_DIR", data.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(Tool(), {"--simulate", "--print-status"});
        QVERIFY(p.waitForStarted(10000));
        QByteArray err, out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains(" OK |"), 30000);
        err += p.readAllStandardError();
        QVERIFY2(err.contains("File not found:\n" + data.filePath("KVXCommands.msg").toLocal8Bit()), err.constData());
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
    }
};

QTEST_GUILESS_MAIN(TstToolProcess)
#include "tst_tool_process.moc"
