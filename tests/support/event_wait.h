#pragma once
// Waiting for a condition in a test that drives a long exchange over a real link.

#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace kvxtest {

// Runs the event loop until done() holds or timeoutMs have passed; false on the time-out. Unlike
// QTest::qWaitFor it never sleeps between passes: the loop wakes on every socket or timer event, so
// a long exchange of requests and answers runs at the speed of the link.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check, limit;
    // The check runs every 2 ms; the loop sleeps in between until an event arrives.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(2);
    limit.start(timeoutMs);
    loop.exec();
    return done();
}

} // namespace kvxtest
