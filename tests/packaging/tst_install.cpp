// The installed programs outside the build folder: `cmake --install` into a temporary prefix, the
// programs started from another working folder without the build's data folder in the environment,
// and the Debian package's contents and dependencies.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TstInstall : public QObject {
    Q_OBJECT

    QTemporaryDir FPrefix;
    // FHome becomes HOME for the started programs, and FElsewhere is their working folder. Neither
    // is the build folder, so data can only be found through the install.
    QTemporaryDir FHome;
    QTemporaryDir FElsewhere;

    // Installed programs and data are addressed below the temporary prefix that initTestCase
    // installs into.
    QString Bin(const QString& program) const { return FPrefix.filePath(QStringLiteral("bin/") + program); }
    QString Data() const { return FPrefix.filePath(QStringLiteral("share/kvxtesttool/data")); }

    // The environment of a user who installed the package: no data folder given, a home of its own.
    QProcessEnvironment UserEnvironment() const {
        // Starts from the test's own environment and removes KVX_DATA_DIR and the XDG data and
        // config overrides, so no outside setting points at the data. The offscreen platform lets
        // the window program run without a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KVX_DATA_DIR"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("HOME"), FHome.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    struct TRun {
        // Code stays -1 when the process did not end in time or did not exit normally.
        int Code = -1;
        QByteArray Out, Err;
    };
    // Runs a program with the user environment in FElsewhere. On timeout it kills the process,
    // waits up to 5 s more, and returns Code -1 with Err "did not end". Otherwise it returns the
    // exit code for a normal exit, or -1 for a crash, along with all of stdout and stderr.
    TRun Run(const QString& program, const QStringList& args, int timeoutMs = 60000) const {
        QProcess p;
        p.setProcessEnvironment(UserEnvironment());
        p.setWorkingDirectory(FElsewhere.path());
        p.start(program, args);
        TRun r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            r.Err = "did not end";
            return r;
        }
        r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.Out = p.readAllStandardOutput();
        r.Err = p.readAllStandardError();
        return r;
    }

    // Moves the installed data folder aside for the scope, so a test can show it is what the program reads.
    struct TDataAside {
        QString From, To;
        // The constructor renames the folder to the same path plus ".aside". The destructor
        // renames it back at scope end, so later tests see the data again.
        TDataAside(const QString& from) : From(from), To(from + QStringLiteral(".aside")) { QDir().rename(From, To); }
        ~TDataAside() { QDir().rename(To, From); }
    };

private slots:
    // Installs the build folder into FPrefix with cmake --install, allowing up to 5 minutes. Its
    // stderr becomes the failure message.
    void initTestCase() {
        QVERIFY(FPrefix.isValid() && FHome.isValid() && FElsewhere.isValid());
        QProcess install;
        install.start(QStringLiteral("cmake"), {"--install", KVX_BUILD_DIR, "--prefix", FPrefix.path()});
        QVERIFY(install.waitForFinished(300000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    }

    void installedTree() {
        // Files every build installs. The window program, its desktop entry, MIME type and icons
        // are added only when built with the GUI.
        QStringList files = {"bin/kvx", "bin/kvx-sim", "share/kvxtesttool/data/KVXDebug.xml",
                             "share/kvxtesttool/data/KVXCommands.msg", "share/kvxtesttool/data/scenarios/default.json",
                             "share/doc/kvxtesttool/copyright"};
        if (KVX_WITH_GUI)
            files << "bin/kvxtesttool" << "share/applications/kvxtesttool.desktop" << "share/mime/packages/kvxtesttool.xml"
                  << "share/icons/hicolor/scalable/apps/kvxtesttool.svg"
                  << "share/icons/hicolor/48x48/apps/kvxtesttool.png"
                  << "share/icons/hicolor/256x256/apps/kvxtesttool.png";
        // Manual pages exist where help2man wrote them (not in the sanitizer build).
        const QDir man(QStringLiteral(KVX_BUILD_DIR "/man"));
        // Every gzipped manual page present in the build's man folder must be installed. A
        // packaged build must at least have written kvx.1.gz.
        for (const QString& page : man.entryList({"*.1.gz"}, QDir::Files)) files << "share/man/man1/" + page;
        if (KVX_WITH_PACKAGE) QVERIFY2(man.exists("kvx.1.gz"), "no manual page of kvx was written");
        for (const QString& f : files) QVERIFY2(QFileInfo::exists(FPrefix.filePath(f)), qPrintable(f));
        // Nothing of the tests or benchmarks is installed.
        QCOMPARE(QDir(FPrefix.filePath("bin")).entryList(QDir::Files).size(), KVX_WITH_GUI ? 3 : 2);
    }

    void kvxFindsItsDataFromAnotherFolder() {
        // kvx must run from another folder with the simulated module and print JSON that contains
        // a "hub" key.
        const TRun status = Run(Bin("kvx"), {"status", "--simulate", "--json"});
        QVERIFY2(status.Code == 0, status.Err.constData());
        QVERIFY2(status.Out.contains("\"hub\""), status.Out.constData());

        // Logging the bus decodes with the text lists: they come from the installed data folder.
        const TRun log = Run(Bin("kvx"), {"log", "bus", "--simulate", "--count", "5", "--out", "bench.trf"});
        QVERIFY2(log.Code == 0, log.Err.constData());
        QVERIFY(QFileInfo::exists(FElsewhere.filePath("bench.trf")));
        {
            // With the installed data moved aside, the same log command ends with code 3 instead
            // of 0. This shows the text lists were read from the installed data folder.
            TDataAside aside(Data());
            const TRun without = Run(Bin("kvx"), {"log", "bus", "--simulate", "--count", "5", "--out", "x.trf"});
            QCOMPARE(without.Code, 3);
        }
    }

    void toolFindsItsDataFromAnotherFolder() {
        if (!KVX_WITH_GUI) QSKIP("built without the window program");
        // --version must print the program name and the project version, and nothing else once
        // trimmed.
        const TRun version = Run(Bin("kvxtesttool"), {"--version"});
        QCOMPARE(version.Code, 0);
        QCOMPARE(version.Out.trimmed(), QByteArray("kvxtesttool " KVX_PROJECT_VERSION));

        QProcess p;
        p.setProcessEnvironment(UserEnvironment());
        p.setWorkingDirectory(FElsewhere.path());
        // The output is gathered across QTRY retries until a status line containing " OK |"
        // appears, within 60 s. The tool is then ended with SIGTERM.
        p.start(Bin("kvxtesttool"), {"--simulate", "--print-status"});
        QVERIFY(p.waitForStarted(10000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains(" OK |"), 60000);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(30000));
        const QByteArray err = p.readAllStandardError();
        // stderr must not report a missing file, which would mean some data was not found outside
        // the build folder.
        QVERIFY2(!err.contains("File not found"), err.constData());
    }

    void simVersion() {
        const TRun r = Run(Bin("kvx-sim"), {"--version"});
        QCOMPARE(r.Code, 0);
        QCOMPARE(r.Out.trimmed(), QByteArray("kvx-sim " KVX_PROJECT_VERSION));
    }

    // The package as CPack builds it: its files and the dependencies computed from the libraries.
    void debianPackage() {
        // Skipped for a build without packaging. The next check also skips when cpack, dpkg-deb or
        // dpkg-shlibdeps is not on the PATH.
        if (!KVX_WITH_PACKAGE) QSKIP("the sanitizer build is not packaged");
        const QString cpack = QStandardPaths::findExecutable("cpack");
        const QString dpkgDeb = QStandardPaths::findExecutable("dpkg-deb");
        if (cpack.isEmpty() || dpkgDeb.isEmpty() || QStandardPaths::findExecutable("dpkg-shlibdeps").isEmpty())
            QSKIP("the packaging tools are not installed");
        QTemporaryDir out;
        QProcess pack;
        pack.setWorkingDirectory(out.path());
        // Builds the DEB from the build's CPack config into a temporary folder, allowing up to 9
        // minutes. Output and errors become the failure message.
        pack.start(cpack, {"-G", "DEB", "--config", KVX_BUILD_DIR "/CPackConfig.cmake", "-B", out.path()});
        QVERIFY(pack.waitForFinished(540000));
        QVERIFY2(pack.exitCode() == 0, (pack.readAllStandardOutput() + pack.readAllStandardError()).constData());
        // Exactly one package file must match the name pattern with this project version.
        const QStringList debs = QDir(out.path()).entryList({"kvxtesttool_" KVX_PROJECT_VERSION "_*.deb"}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());

        QProcess list;
        // dpkg-deb lists paths with a leading "./". The expected files must appear, and no path
        // may contain "/tests/".
        list.start(dpkgDeb, {"--contents", deb});
        QVERIFY(list.waitForFinished(60000));
        const QByteArray contents = list.readAllStandardOutput();
        QStringList expected = {"./usr/bin/kvx", "./usr/bin/kvx-sim", "./usr/share/kvxtesttool/data/KVXDebug.xml",
                                "./usr/share/man/man1/kvx.1.gz", "./usr/share/doc/kvxtesttool/copyright"};
        if (KVX_WITH_GUI) expected << "./usr/bin/kvxtesttool" << "./usr/share/applications/kvxtesttool.desktop";
        for (const QString& f : expected) QVERIFY2(contents.contains(f.toUtf8()), qPrintable(f));
        QVERIFY(!contents.contains("/tests/"));

        QProcess field;
        // The Depends field computed from the libraries must name Qt 6 core and serial port, plus
        // widgets when the GUI is built.
        field.start(dpkgDeb, {"--field", deb, "Package", "Version", "Depends"});
        QVERIFY(field.waitForFinished(60000));
        const QByteArray fields = field.readAllStandardOutput();
        QVERIFY2(fields.contains("Package: kvxtesttool"), fields.constData());
        QVERIFY2(fields.contains("Version: " KVX_PROJECT_VERSION), fields.constData());
        QVERIFY2(fields.contains("libqt6core6"), fields.constData());
        QVERIFY2(fields.contains("libqt6serialport6"), fields.constData());
        if (KVX_WITH_GUI) QVERIFY2(fields.contains("libqt6widgets6"), fields.constData());
    }
};

QTEST_GUILESS_MAIN(TstInstall)
#include "tst_install.moc"
