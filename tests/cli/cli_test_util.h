#pragma once
// Running the kvx program from a test: the test's own event loop keeps running meanwhile, so a
// virtual module inside the test process answers it.

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace kvxtest {

struct TKvxRun {
    int Code = -1;
    bool Finished = false;
    QByteArray Out, Err;
};

inline QString KvxProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../kvx"); }

// An environment with its own home folder, so that no per-user ini file of the machine is read.
inline QProcessEnvironment KvxEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("KVX_WRITE_PASSWORD"));
    return env;
}

// Waits until the process ends (bounded), processing events.
inline bool WaitForEnd(QProcess& p, int timeoutMs) {
    if (p.state() == QProcess::NotRunning) return true;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return p.state() == QProcess::NotRunning;
}

inline TKvxRun RunKvx(const QStringList& args, const QProcessEnvironment& env, int timeoutMs = 30000) {
    TKvxRun r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(KvxProgram(), args);
    if (!p.waitForStarted(10000)) return r;
    r.Finished = WaitForEnd(p, timeoutMs);
    if (!r.Finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

} // namespace kvxtest
