/*
 * Implements the two test clients of the virtual module: one over a TCP socket and one over a
 * pseudo-terminal. Each feeds the bytes it reads through its own frame assembler and appends every
 * completed datagram, as type and data, to Received. Assembler faults go to Errors and the length
 * of each read to ReadSizes. Reading is driven by Qt signals (readyRead or the socket notifier),
 * so WaitFor and the connect and write loops pump the event loop while they poll. Hex and
 * MatchesPattern are free helpers for the tests' byte expectations.
 */
#include "sim_test_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// Scans Received oldest first, so the earliest match wins and everything before it is dropped with
// it. With types 301, 302, 301 queued, WaitFor(302) returns the 302 and leaves only the last 301.
std::optional<TRecvd> TSimTestClient::WaitFor(int dtype, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (qsizetype i = 0; i < Received.size(); ++i) {
            if (dtype < 0 || Received[i].DType == dtype) {
                const TRecvd r = Received[i];
                Received.remove(0, i + 1);
                return r;
            }
        }
        // The deadline is checked only after a scan, so a datagram already queued is returned even
        // with a timeout of zero.
        if (deadline.hasExpired()) return std::nullopt;
        // New bytes arrive only through readyRead or the notifier, which need the event loop; the
        // short sleep keeps the poll from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

TSimTcpClient::TSimTcpClient(QObject* parent) : TSimTestClient(parent) {
    connect(&FSocket, &QTcpSocket::readyRead, this, &TSimTcpClient::OnReadyRead);
}

bool TSimTcpClient::Connect(quint16 port, int timeoutMs) {
    FSocket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QDeadlineTimer deadline(timeoutMs);
    // connectToHost returns at once, so the state is polled with events pumped until it connects
    // or the deadline passes.
    while (FSocket.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    if (FSocket.state() != QAbstractSocket::ConnectedState) return false;
    // Turns off Nagle's delay so small request datagrams leave at once instead of being held back.
    FSocket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

bool TSimTcpClient::Send(int dtype, const QByteArray& data) { return SendRaw(TcpBytesOf(MakeDatagram(dtype, data))); }

bool TSimTcpClient::SendRaw(const QByteArray& bytes) {
    // A short write counts as failure; flush hands the buffered bytes to the socket without
    // waiting for the event loop.
    if (FSocket.write(bytes) != bytes.size()) return false;
    FSocket.flush();
    return true;
}

void TSimTcpClient::OnReadyRead() {
    const QByteArray bytes = FSocket.readAll();
    // One entry per readyRead, so the stream tests can see how the bytes were split on arrival.
    ReadSizes.append(int(bytes.size()));
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    qsizetype pos = 0;
    // A read may hold several datagrams or only part of one; the assembler keeps a partial frame
    // between calls, and a step that is neither frame nor error means it needs more bytes.
    while (pos < bytes.size()) {
        const TAssemblyStep step = FAssembler.Consume(p + pos, bytes.size() - pos);
        pos += step.Consumed;
        if (step.Kind == TAssemblyStep::akError) {
            // After a framing error the rest of this read is dropped.
            Errors.append(step.Status);
            return;
        }
        if (step.Kind != TAssemblyStep::akFrame) break;
        const TDebugDatagram& dg = FAssembler.Datagram();
        Received.append({dg.DType, QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size)});
    }
}

namespace {
// Maps the supported rates to termios constants; B0 marks any other rate, which SetBaud turns into
// failure.
speed_t SpeedOf(int baud) {
    switch (baud) {
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 115200: return B115200;
    default: return B0;
    }
}
} // namespace

TSimPtyClient::TSimPtyClient(QObject* parent) : TSimTestClient(parent) {}

TSimPtyClient::~TSimPtyClient() {
    // The notifier goes first, so it never watches a descriptor that is already closed.
    FNotifier.reset();
    if (FFd >= 0) ::close(FFd);
}

bool TSimPtyClient::Open(const QString& path, int baud) {
    // Non-blocking, so reads and writes never stall the event loop; O_NOCTTY keeps the terminal
    // from becoming the process's controlling terminal.
    FFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (FFd < 0) return false;
    termios tio{};
    if (tcgetattr(FFd, &tio) != 0) return false;
    // Raw mode: no line editing, echo or byte translation, so binary frames pass unchanged.
    cfmakeraw(&tio);
    if (tcsetattr(FFd, TCSANOW, &tio) != 0) return false;
    if (!SetBaud(baud)) return false;
    // The notifier is made only once the terminal is configured, so no byte is read at the wrong
    // settings.
    FNotifier = std::make_unique<QSocketNotifier>(FFd, QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TSimPtyClient::OnReadable);
    return true;
}

bool TSimPtyClient::SetBaud(int baud) {
    termios tio{};
    if (FFd < 0 || tcgetattr(FFd, &tio) != 0) return false;
    const speed_t s = SpeedOf(baud);
    if (s == B0) return false;
    cfsetispeed(&tio, s);
    cfsetospeed(&tio, s);
    return tcsetattr(FFd, TCSANOW, &tio) == 0;
}

bool TSimPtyClient::Send(int dtype, const QByteArray& data) { return SendRaw(SerialFrameOf(MakeDatagram(dtype, data))); }

bool TSimPtyClient::SendRaw(const QByteArray& bytes) {
    qsizetype done = 0;
    QDeadlineTimer deadline(5000);
    // Writes until every byte is out; on EAGAIN or EINTR it pumps events and tries again, giving
    // up after 5 seconds in all.
    while (done < bytes.size()) {
        const ssize_t n = ::write(FFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        else if (deadline.hasExpired()) return false;
        else QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void TSimPtyClient::OnReadable() {
    char buf[4096];
    for (;;) {
        // Reads until the descriptor is empty, so one notifier activation takes everything
        // available.
        const ssize_t n = ::read(FFd, buf, sizeof buf);
        if (n <= 0) break;
        ReadSizes.append(int(n));
        const auto* p = reinterpret_cast<const uint8_t*>(buf);
        qsizetype pos = 0;
        // The loop also runs with no new bytes while the assembler is rescanning, so it can work
        // through bytes it kept after an error; unlike the TCP client, an error does not end the
        // read.
        while (pos < n || FAssembler.Rescanning()) {
            const TAssemblyStep step = FAssembler.Consume(p + pos, n - pos);
            pos += step.Consumed;
            if (step.Kind == TAssemblyStep::akError) {
                Errors.append(step.Status);
                continue;
            }
            if (step.Kind != TAssemblyStep::akFrame) break;
            const TDebugDatagram& dg = FAssembler.Frame().Msg.Datagram;
            const int len = dg.Size;
            // A frame whose last data byte is not EndFlag counts as a data error and is dropped.
            if (FAssembler.Frame().Data[len - 1] != EndFlag) {
                Errors.append(pkDataError);
                continue;
            }
            // The stored data leaves out the SerialFrameOverhead bytes counted in the datagram's
            // Size.
            Received.append({dg.DType, QByteArray(reinterpret_cast<const char*>(dg.Data), len - SerialFrameOverhead)});
        }
    }
}

// Spaces are removed first, so "01 ff 20" and "01ff20" give the same three bytes.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

bool MatchesPattern(const QByteArray& data, const QString& pattern) {
    const QStringList parts = pattern.split(u' ', Qt::SkipEmptyParts);
    // A pattern longer than the data cannot match; a shorter one checks only the prefix.
    if (parts.size() > data.size()) return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i] == u"??") continue;
        bool ok = false;
        // A part that is not valid hex fails the match rather than being skipped.
        const int b = parts[i].toInt(&ok, 16);
        if (!ok || uint8_t(data[i]) != b) return false;
    }
    return true;
}
