// A second start signals the first instance and ends; /ForceStart, the multiple-instances setting
// and a different settings file let instances run side by side.
#include "ini_file_x.h"
#include "single_instance.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstSingleInstance : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

    // Starts the probe and collects its output until "first" appears, the probe's sign that it
    // runs as the first instance. It gives up when 10 s pass with no new output.
    static bool StartFirst(QProcess& p, const QStringList& args) {
        p.start(QStringLiteral(KVX_SINGLE_INSTANCE_PROBE), args);
        if (!p.waitForStarted(10000)) return false;
        QByteArray out;
        while (!out.contains("first") && p.waitForReadyRead(10000)) out += p.readAllStandardOutput();
        return out.contains("first");
    }
    // Returns the probe's exit code, or -1 after killing it if it has not ended within 10 s.
    static int RunToEnd(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(KVX_SINGLE_INSTANCE_PROBE), args);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitCode();
    }

private slots:
    // A second start with the same settings file exits with code 3. The first instance then prints
    // "activated" and ends with code 0.
    void secondInstanceSignalsFirstAndEnds() {
        const QString ini = FDir.filePath("one.ini");
        QProcess first;
        QVERIFY(StartFirst(first, {ini}));
        QCOMPARE(RunToEnd({ini}), 3);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(first.readAllStandardOutput().contains("activated"));
        // The first one has ended: the next start runs again.
        QProcess again;
        QVERIFY(StartFirst(again, {ini}));
        again.kill();
        again.waitForFinished();
    }

    // Each of these starts becomes a first instance while the original is still running: the
    // forced start, a different settings file, and the same file once multiple instances are
    // allowed.
    void exceptionsRunSideBySide() {
        const QString ini = FDir.filePath("two.ini");
        QProcess first;
        QVERIFY(StartFirst(first, {ini}));

        QProcess forced;
        QVERIFY(StartFirst(forced, {ini, "/ForceStart"}));
        QProcess otherSettings;
        QVERIFY(StartFirst(otherSettings, {FDir.filePath("three.ini")}));

        TIniFileX settings(ini);
        // The setting goes into the same file the first instance uses, so the next start with that
        // file runs alongside it.
        SetMultipleInstancesEnable(settings, true);
        QProcess allowed;
        QVERIFY(StartFirst(allowed, {ini}));

        for (QProcess* p : {&first, &forced, &otherSettings, &allowed}) {
            p->kill();
            p->waitForFinished();
        }
    }

    void inProcessLockAndSignal() {
        const QString ini = FDir.filePath("four.ini");
        TSingleInstance a(ini), b(ini);
        // Objects for the same settings file share one server name, and only the first to try gets
        // the lock.
        QCOMPARE(a.ServerName(), b.ServerName());
        QVERIFY(a.TryBecomeFirst());
        QVERIFY(!b.TryBecomeFirst());
        QSignalSpy spy(&a, &TSingleInstance::ActivationRequested);
        // The second instance writes synchronously; the first one answers in the event loop.
        TIniFileX settings(ini);
        bool runs = true;
        // The call is queued so it runs inside the event loop that QTRY_COMPARE spins. Its false
        // result means the second object would end.
        QMetaObject::invokeMethod(this, [&] { runs = b.CheckMultipleInstances(settings, {"kvx"}); }, Qt::QueuedConnection);
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(!runs);
    }
};

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_app_single_instance.moc"
