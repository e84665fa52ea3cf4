// Saved traffic logs named on the tool's command line (a double click on a file in the desktop's file
// manager) open in their log windows: a bus traffic file written by kvx in the KVX traffic log,
// read-only and without the virtual module's running log taking its place; a file that is not what
// its extension says is named in a box.

#include "app_options.h"
#include "box_util.h"
#include "ini_file_x.h"
#include "kvx_application.h"
#include "main_window.h"
#include "message_box.h"
#include "recv_pulse_diagram.h"
#include "traffic_log.h"
#include "win_can_traffic.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TstMainOpenFiles : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

    std::unique_ptr<TKvxApplication> Start(const QStringList& files) {
        const QString ini = FDir.filePath("tool.ini");
        TIniFileX f(ini);
        f.Open();
        f.WriteBool("KVXDebugWin", "AboutStartup", false);
        f.Close();
        const TKvxOptions o = TKvxOptions::Parse(QStringList{"kvxtesttool", "--settings", ini, "--simulate"} + files);
        if (!o.Error.isEmpty()) return nullptr;
        auto app = std::make_unique<TKvxApplication>(o);
        if (!app->StartUp()) return nullptr;
        return app;
    }
    // Closes every open message box before the main window, then destroys the application and
    // leaves the pointer empty.
    static void End(std::unique_ptr<TKvxApplication>& app) {
        kvxtest::CloseBoxes();
        app->MainWin()->close();
        app.reset();
    }

private slots:
    // Each row gives the arguments after the program name, the files Parse should list, and the
    // expected start of the error, where empty means no error.
    void filesOnTheCommandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QStringList{} << QStringList{} << "";
        QTest::newRow("two files") << QStringList{"a.trf", "/tmp/b.TRC"} << QStringList{"a.trf", "/tmp/b.TRC"} << "";
        QTest::newRow("switches stay switches") << QStringList{"/ForceStart", "x.trf"} << QStringList{"x.trf"} << "";
        // A name that follows "--simulate" is still listed among the files.
        QTest::newRow("a log after --simulate is no scenario")
            << QStringList{"--simulate", "a.trf"} << QStringList{"a.trf"} << "";
        // With an unknown option, Files is expected to stay empty and the error to begin with the
        // option's name.
        QTest::newRow("unknown option") << QStringList{"--what", "x.trf"} << QStringList{} << "unknown option --what";
    }
    void filesOnTheCommandLine() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, files);
        QFETCH(QString, error);
        const TKvxOptions o = TKvxOptions::Parse(QStringList{"kvxtesttool"} + args);
        QCOMPARE(o.Files, files);
        // An empty expected error demands an empty Error; otherwise only its beginning must match,
        // and the actual text is printed if it does not.
        QVERIFY2(error.isEmpty() ? o.Error.isEmpty() : o.Error.startsWith(error), qPrintable(o.Error));
    }

    void busTrafficFileOpensInItsLog() {
        const QString name = FDir.filePath("bench.trf");
        QProcess kvx;
        // Runs kvx from the folder above the test binary to write five simulated bus records into
        // bench.trf, so the tool opens a real file written by kvx.
        kvx.start(QCoreApplication::applicationDirPath() + "/../kvx",
                  {"log", "bus", "--simulate", "--count", "5", "--out", name});
        QVERIFY(kvx.waitForFinished(60000));
        // On a nonzero exit, kvx's error output becomes the failure message.
        QVERIFY2(kvx.exitCode() == 0, kvx.readAllStandardError().constData());

        auto app = Start({name});
        QVERIFY(app);
        TRecvPulseDiagram* log = app->BusTraffic();
        QVERIFY(log->IsFormVisible());
        QCOMPARE(log->Engine().ViewMode(), vmFileView); // shown, not logging over it
        QVERIFY2(log->windowTitle().contains("bench.trf"), qPrintable(log->windowTitle()));
        // No box may be open, so the file must have been read without complaint.
        QVERIFY(kvxtest::OpenBoxes().isEmpty());
        End(app);
    }

    void driverFileThatIsNoneIsNamed() {
        const QString name = FDir.filePath("foreign.trc");
        {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The .trc extension sends the file to the CAN traffic window, but its content is not
            // a traffic file, so that window is expected to show a box naming the file.
            f.write("not a traffic file at all");
        }
        auto app = Start({name});
        QVERIFY(app);
        QVERIFY(app->CanTraffic()->IsFormVisible());
        TMessageBox* box = app->CanTraffic()->LastMessageBox();
        QVERIFY(box);
        QVERIFY(box->Text().startsWith("The file cannot be read as a CAN traffic file:"));
        QVERIFY(box->Text().contains(name));
        End(app);
    }
};

QTEST_MAIN(TstMainOpenFiles)
#include "tst_main_open_files.moc"
