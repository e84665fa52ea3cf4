#pragma once
// Fixtures shared by the tests.

#include <QByteArray>
#include <QString>

namespace kvxtest {

// A pseudo-terminal pair: the master side stays with the test, the slave path is what a serial port
// opens. The master is non-blocking.
class TPtyPair {
public:
    TPtyPair();
    ~TPtyPair();
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    bool IsOpen() const { return FMaster >= 0; }
    int MasterFd() const { return FMaster; }
    QString SlavePath() const { return FSlavePath; }
    // Writes all bytes to the master side.
    bool Write(const QByteArray& bytes);
    // Reads what is waiting on the master side without blocking.
    QByteArray ReadAvailable();
    // Waits up to timeoutMs for at least minBytes to be readable, processing Qt events meanwhile.
    QByteArray ReadAtLeast(qsizetype minBytes, int timeoutMs);

private:
    int FMaster = -1;
    int FSlave = -1; // kept open so the terminal stays alive between opens of the port
    QString FSlavePath;
};

// Runs the event loop until at least ms milliseconds have passed on the monotonic clock. A stimulus
// delay for code that must see time pass (a frame's late rest, a clock that must move on), never a
// proof that something did not happen: that is counted, or awaited as a signal with a bound.
bool LetTimePass(int ms);

// The directory of the shipped data files beside the test executables.
QString DataDir();
// The source tree (for fixtures under tests/).
QString SourceDir();

} // namespace kvxtest
