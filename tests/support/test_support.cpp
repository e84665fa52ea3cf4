/*
 * Shared test fixtures: a raw, non-blocking pseudo-terminal pair whose master side the test writes
 * and reads while the code under test opens the slave path as a serial port, a delay that keeps Qt
 * events flowing, and the data and source directory lookups. Write and ReadAtLeast poll the master
 * with 1 ms sleeps and pump events between passes, so the port on the slave side can take bytes
 * and answer in the meantime.
 */
#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace kvxtest {

TPtyPair::TPtyPair() {
    char name[256] = {};
    int master = -1, slave = -1;
    // On failure both descriptors stay -1, so IsOpen() is false and the destructor closes nothing.
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        // Raw mode: no echo, line editing or character translation, so binary datagrams pass byte
        // for byte.
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    // Without O_NONBLOCK, ReadAvailable's read would block on an empty master instead of ending
    // with EAGAIN.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    FMaster = master;
    FSlave = slave;
    FSlavePath = QString::fromLocal8Bit(name);
}

TPtyPair::~TPtyPair() {
    if (FMaster >= 0) ::close(FMaster);
    if (FSlave >= 0) ::close(FSlave);
}

// Continues from the last short write. A zero result, EAGAIN or EINTR counts as no progress:
// events are pumped so the slave side can drain the terminal, and the write gives up after 5 s.
// Any other error fails at once.
bool TPtyPair::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    QDeadlineTimer deadline(5000);
    while (done < bytes.size()) {
        const ssize_t n = ::write(FMaster, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }
    return true;
}

QByteArray TPtyPair::ReadAvailable() {
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(FMaster, buf, sizeof buf);
        // Zero or -1 (EAGAIN on the non-blocking master, or a real error) both end the loop, so
        // the result may be empty.
        if (n <= 0) break;
        out.append(buf, n);
    }
    return out;
}

// Each pass takes everything waiting, so the result can exceed minBytes; at the deadline it
// returns what it has, possibly fewer.
QByteArray TPtyPair::ReadAtLeast(qsizetype minBytes, int timeoutMs) {
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    while (out.size() < minBytes && !deadline.hasExpired()) {
        out += ReadAvailable();
        if (out.size() >= minBytes) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return out;
}

bool LetTimePass(int ms) {
    QElapsedTimer clock;
    clock.start();
    // The bound is ms plus 10 s, so the wait normally ends through the clock rather than the
    // time-out.
    return QTest::qWaitFor([&] { return clock.elapsed() >= ms; }, ms + 10000);
}

QString DataDir() {
    const QByteArray env = qgetenv("KVX_DATA_DIR");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    // Without the variable, the data folder is taken as a sibling of the executable's folder.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../data");
}

QString SourceDir() {
    const QByteArray env = qgetenv("KVX_SOURCE_DIR");
    // No fallback: empty when KVX_SOURCE_DIR is unset.
    return QString::fromLocal8Bit(env);
}

} // namespace kvxtest
