/*
 * Presents the module's serial port as a pseudo-terminal. Open creates the pair, makes it raw at
 * the module's current rate, optionally points a symbolic link at the slave, and attaches itself
 * to the module as its port; Close releases all of it. Incoming bytes go from OnReadable into the
 * serial receiver, together with the tool's speed and a timestamp. Outgoing frames are shaped by
 * SendFrame into timed pieces for the active fault mode, then pass through PumpPieces, SendRaw's
 * bounded buffer and Flush. The write notifier re-runs Flush when the terminal would block.
 * FPieceTimer gates the piece queue, so pieces always leave in the order they were scheduled.
 */
#include "sim_pty_link.h"

#include "sim_pty_speed.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr qsizetype MaxOutBuffer = 64 * 1024; // nobody reads the terminal: older output is dropped

} // namespace

// Names compare case-sensitively; for an unknown name *mode is left untouched.
bool SimSerialModeOf(const QString& name, TSimSerialMode* mode) {
    for (TSimSerialMode m : {ssmNormal, ssmPieces, ssmStretch, ssmCoalesce, ssmNoise}) {
        if (SimSerialModeName(m) == name) {
            *mode = m;
            return true;
        }
    }
    return false;
}

QString SimSerialModeName(TSimSerialMode mode) {
    switch (mode) {
    case ssmNormal: return QStringLiteral("normal");
    case ssmPieces: return QStringLiteral("pieces");
    case ssmStretch: return QStringLiteral("stretch");
    case ssmCoalesce: return QStringLiteral("coalesce");
    case ssmNoise: return QStringLiteral("noise");
    }
    // Reached only for a value outside the enum.
    return QStringLiteral("normal");
}

TSimPtyLink::TSimPtyLink(TSimModule& module, QObject* parent)
    : QObject(parent), FModule(module), FReceiver(std::make_unique<TSimSerialReceiver>(module, this)) {
    FClock.start();
    FPieceTimer.setSingleShot(true);
    connect(&FPieceTimer, &QTimer::timeout, this, &TSimPtyLink::PumpPieces);
    FHoldTimer.setSingleShot(true);
    // In coalesce mode a frame with no partner leaves after 100 ms.
    FHoldTimer.setInterval(100);
    connect(&FHoldTimer, &QTimer::timeout, this, &TSimPtyLink::ReleaseHeldFrame);
}

TSimPtyLink::~TSimPtyLink() { Close(); }

bool TSimPtyLink::Open(const QString& linkPath, QString* error) {
    // Reopening first releases the previous terminal and its link.
    Close();
    char name[256] = {};
    int master = -1, slave = -1;
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        if (error) *error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        // Raw mode, so the binary frames pass without echo or byte translation.
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    // The terminal starts at the module's rate, whichever rate of the list that is.
    SimSetTerminalBaudExact(slave, FModule.CurrentBaud());
    // A non-blocking master lets the read and write loops stop at EAGAIN instead of stalling the
    // event loop.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    FDevicePath = QString::fromLocal8Bit(name);

    if (!linkPath.isEmpty()) {
        const QFileInfo info(linkPath);
        // isSymLink also catches a dangling link, for which exists() is false.
        if (info.exists() || info.isSymLink()) {
            if (!info.isSymLink()) {
                if (error) *error = QStringLiteral("%1 exists and is not a symbolic link; not replaced").arg(linkPath);
                ::close(master);
                ::close(slave);
                return false;
            }
            // The old link must go first, because symlink fails when the path exists.
            QFile::remove(linkPath);
        }
        if (::symlink(name, QFile::encodeName(linkPath).constData()) != 0) {
            if (error)
                *error = QStringLiteral("cannot create the link %1: %2").arg(linkPath, QString::fromLocal8Bit(strerror(errno)));
            ::close(master);
            ::close(slave);
            return false;
        }
        FLinkPath = linkPath;
    }
    FMaster = master;
    FSlave = slave;
    FReadNotifier = new QSocketNotifier(FMaster, QSocketNotifier::Read, this);
    connect(FReadNotifier, &QSocketNotifier::activated, this, &TSimPtyLink::OnReadable);
    FWriteNotifier = new QSocketNotifier(FMaster, QSocketNotifier::Write, this);
    // Flush enables this only while output remains, avoiding constant wake-ups on a writable
    // terminal.
    FWriteNotifier->setEnabled(false);
    connect(FWriteNotifier, &QSocketNotifier::activated, this, &TSimPtyLink::OnWritable);
    FModule.AttachPort(this);
    return true;
}

void TSimPtyLink::Close() {
    FModule.DetachPort(this);
    delete FReadNotifier;
    FReadNotifier = nullptr;
    delete FWriteNotifier;
    FWriteNotifier = nullptr;
    if (FMaster >= 0) ::close(FMaster);
    if (FSlave >= 0) ::close(FSlave);
    FMaster = FSlave = -1;
    if (!FLinkPath.isEmpty()) {
        // Remove the link only when it still points at our terminal.
        if (QFileInfo(FLinkPath).symLinkTarget() == FDevicePath) QFile::remove(FLinkPath);
        FLinkPath.clear();
    }
    // Pending output, pieces and the held frame are dropped, so nothing queued for the old
    // terminal reaches a new one.
    FOutBuffer.clear();
    FPieces.clear();
    FPieceTimer.stop();
    FHeldFrame.clear();
    FHoldTimer.stop();
}

bool TSimPtyLink::HangUp(QString* error) {
    const QString link = FLinkPath;
    Close();
    // Reset discards any partial frame from the old terminal. The link path survives Close, so
    // Open re-points it at the new device.
    FReceiver->Reset();
    return Open(link, error);
}

// Queried from the slave's settings on each call, so a speed change by the tool shows at once.
int TSimPtyLink::ToolBaud() const { return FSlave < 0 ? 0 : SimTerminalBaud(FSlave); }

void TSimPtyLink::OnReadable() {
    uint8_t buf[4096];
    for (;;) {
        const ssize_t n = ::read(FMaster, buf, sizeof buf);
        if (n > 0) {
            // The speed in force when these bytes arrived decides whether the module understands them.
            FReceiver->Feed(buf, n, ToolBaud(), FClock.elapsed());
            // Feeding may close the link; reading then stops rather than using a closed
            // descriptor.
            if (FMaster < 0) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break; // EAGAIN: all read; EIO: nobody has the terminal open (cannot happen while FSlave is open)
    }
}

void TSimPtyLink::SendDatagram(const TDebugDatagram& dg) {
    // Too long for the receiving buffer, so the frame is reported and dropped instead of sent.
    if (dg.Size + SerialFrameOverhead > MaxInBufferSize) {
        FModule.Note(QStringLiteral("datagram %1 with %2 bytes too long for the serial link, not sent").arg(dg.DType).arg(dg.Size), this);
        return;
    }
    SendFrame(SerialFrameOf(dg));
}

// ---- Serial fault modes ---------------------------------------------------------------------------

void TSimPtyLink::SetSerialFaults(const TSimSerialFaults& faults) {
    // A held coalesce frame leaves under the old settings before they change.
    ReleaseHeldFrame();
    FFaults = faults;
    FFaults.Pieces = qBound(1, FFaults.Pieces, 64);
    FFaults.GapMs = qBound(0, FFaults.GapMs, 60000);
    FFaults.StretchMs = qBound(0, FFaults.StretchMs, 60000);
}

void TSimPtyLink::SendFrame(const QByteArray& frame) {
    ++FFramesSent;
    switch (FFaults.Mode) {
    case ssmNormal: Schedule(frame, 0); break;
    case ssmPieces: {
        // Capping the count at the frame size avoids empty pieces. A 10-byte frame in 3 pieces
        // splits at 3, 6 and 10, giving 3, 3 and 4 bytes, with GapMs before each piece after the
        // first.
        const qsizetype n = qMin<qsizetype>(FFaults.Pieces, frame.size());
        qsizetype from = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const qsizetype to = frame.size() * (i + 1) / n;
            Schedule(frame.mid(from, to - from), i == 0 ? 0 : FFaults.GapMs);
            from = to;
        }
        break;
    }
    case ssmStretch:
        // The head is the first 5 bytes; the rest follows after StretchMs.
        Schedule(frame.left(5), 0);
        Schedule(frame.mid(5), FFaults.StretchMs);
        break;
    case ssmCoalesce:
        // The first frame of a pair is held, and the second joins it in one write.
        if (FHeldFrame.isEmpty()) {
            FHeldFrame = frame;
            FHoldTimer.start();
        } else {
            FHoldTimer.stop();
            Schedule(FHeldFrame + frame, 0);
            FHeldFrame.clear();
        }
        break;
    case ssmNoise: {
        // The stray sync byte announces a frame that ends inside the real one, so that the receiver
        // sees a checksum fault over bytes that hold a good frame.
        const int bogus = qMin<int>(int(frame.size()) + 2, MaxInBufferSize);
        QByteArray noise("\x55\xAA", 2);
        noise.append(char(SyncByte));
        noise.append(char(bogus & 0xFF));
        noise.append(char(bogus >> 8));
        Schedule(noise + frame, 0);
        break;
    }
    }
}

void TSimPtyLink::ReleaseHeldFrame() {
    FHoldTimer.stop();
    if (FHeldFrame.isEmpty()) return;
    Schedule(FHeldFrame, 0);
    FHeldFrame.clear();
}

void TSimPtyLink::Schedule(const QByteArray& bytes, int delayMs) {
    FPieces.append({bytes, delayMs});
    PumpPieces();
}

void TSimPtyLink::PumpPieces() {
    while (!FPieceTimer.isActive() && !FPieces.isEmpty()) {
        TPiece& next = FPieces.first();
        // The delay is armed once and then zeroed, so the timeout writes this piece instead of
        // waiting again.
        if (next.DelayMs > 0) {
            FPieceTimer.start(next.DelayMs);
            next.DelayMs = 0;
            return;
        }
        // Copied before removal, since removeFirst invalidates the reference.
        const QByteArray bytes = next.Bytes;
        FPieces.removeFirst();
        SendRaw(bytes);
    }
}

void TSimPtyLink::SendRaw(const QByteArray& bytes) {
    // With no terminal, bytes are discarded.
    if (FMaster < 0) return;
    FOutBuffer += bytes;
    // Trims from the front, keeping the newest MaxOutBuffer bytes.
    if (FOutBuffer.size() > MaxOutBuffer) FOutBuffer.remove(0, FOutBuffer.size() - MaxOutBuffer);
    Flush();
}

void TSimPtyLink::Flush() {
    while (!FOutBuffer.isEmpty()) {
        const ssize_t n = ::write(FMaster, FOutBuffer.constData(), size_t(FOutBuffer.size()));
        if (n > 0) {
            FOutBuffer.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN or an error ends the loop; the write notifier resumes once the terminal drains.
        break;
    }
    if (FWriteNotifier) FWriteNotifier->setEnabled(!FOutBuffer.isEmpty());
}

void TSimPtyLink::OnWritable() { Flush(); }
