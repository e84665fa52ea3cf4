/*
 * Turns SIGINT and SIGTERM into the Requested Qt signal. OnSignal writes the signal number as one
 * byte into one end of a socket pair. A QSocketNotifier on the other end calls Read from the event
 * loop, which counts the signal and emits it.
 */
#include "termination_signals.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Both ends of the socket pair, shared by the handler and the owning instance; -1 while no
// instance owns them.
int gFds[2] = {-1, -1};

void OnSignal(int number) {
    const char c = char(number);
    // Only write is called here, because the handler runs inside whatever code was interrupted;
    // its result is discarded.
    if (gFds[0] >= 0) (void)!::write(gFds[0], &c, 1);
}
} // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
    if (gFds[0] >= 0) return; // another instance owns the handlers
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gFds) != 0) {
        // After a failed pair FNotifier stays null, so Installed reports false and the destructor
        // does nothing.
        gFds[0] = gFds[1] = -1;
        return;
    }
    FNotifier = new QSocketNotifier(gFds[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::Read);
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
    if (!FNotifier) return;
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    ::close(gFds[0]);
    ::close(gFds[1]);
    gFds[0] = gFds[1] = -1;
}

void TTerminationSignals::Read() {
    char c = 0;
    if (::read(gFds[1], &c, 1) != 1) return;
    ++FCount;
    emit Requested(int(static_cast<unsigned char>(c)));
}
