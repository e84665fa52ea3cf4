/*
 * Serves the virtual module over TCP. TSimTcpLink accepts sockets and wraps each in a
 * TSimTcpConnection, which attaches itself to the module as a port. Incoming bytes go to the
 * connection's receiver. Outgoing datagrams pass through SendDatagram, which reads the link's
 * stream mode through a pointer on every call, so a mode change on the link affects all live
 * connections at once. Output is written at once, gathered for one delayed write, or queued as
 * chunks that a timer writes one per tick. A connection reports its end through Finished, and the
 * link then detaches and deletes it.
 */
#include "sim_tcp_link.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {
// Length of the gathering window in coalesce mode. The window starts with the first datagram that
// arrives while no window runs.
constexpr int CoalesceWindowMs = 30;
// Interval of the chunk timer. Queued chunks leave one per tick, so the second half of a split
// datagram follows the first by about this many milliseconds.
constexpr int SplitGapMs = 15;
// Compared before each write with the bytes the socket has not yet sent.
constexpr qint64 MaxPendingOutput = 1024 * 1024; // a peer that does not read is dropped
} // namespace

// Compares the name case-sensitively. Any other name returns false and leaves *mode untouched.
bool SimStreamModeOf(const QString& name, TSimStreamMode* mode) {
    if (name == u"normal") *mode = smNormal;
    else if (name == u"coalesce") *mode = smCoalesce;
    else if (name == u"split") *mode = smSplit;
    else return false;
    return true;
}

// Inverse of SimStreamModeOf. Any value outside the three modes is named "normal".
QString SimStreamModeName(TSimStreamMode mode) {
    switch (mode) {
    case smCoalesce: return QStringLiteral("coalesce");
    case smSplit: return QStringLiteral("split");
    default: return QStringLiteral("normal");
    }
}

// The mode is held by pointer, not copied, so it must outlive the connection. The link passes its
// own member and is the connection's parent.
TSimTcpConnection::TSimTcpConnection(TSimModule& module, QTcpSocket* socket, int number, const TSimStreamMode* mode,
                                     QObject* parent)
    : QObject(parent), FModule(module), FSocket(socket), FName(QStringLiteral("tcp#%1").arg(number)), FMode(mode),
      FReceiver(module, this) {
    // Reparenting makes the socket die with the connection. FSocket is a QPointer, so the checks
    // below see null if the socket goes first.
    socket->setParent(this);
    // Sets TCP_NODELAY, so small writes are not held back to be merged with later ones.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Fires once per window. Only the next datagram after a flush starts it again.
    FCoalesceTimer.setSingleShot(true);
    connect(&FCoalesceTimer, &QTimer::timeout, this, &TSimTcpConnection::FlushCoalesced);
    FChunkTimer.setInterval(SplitGapMs);
    connect(&FChunkTimer, &QTimer::timeout, this, &TSimTcpConnection::WriteChunk);
    connect(socket, &QTcpSocket::readyRead, this, &TSimTcpConnection::OnReadyRead);
    // FFinished keeps Finished to a single emission, since OnReadyRead can also emit it.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (!FFinished) {
            FFinished = true;
            emit Finished(this);
        }
    });
    // From here the module may send through this connection. The destructor detaches it again.
    FModule.AttachPort(this);
}

TSimTcpConnection::~TSimTcpConnection() { FModule.DetachPort(this); }

void TSimTcpConnection::OnReadyRead() {
    if (!FSocket) return;
    const QByteArray bytes = FSocket->readAll();
    // A false result from Feed means the receiver rejected the stream. The connection is detached
    // first so that the module sends nothing more, then it is aborted.
    if (!FReceiver.Feed(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size())) {
        FModule.Note(QStringLiteral("stream out of step: connection dropped"), this);
        FModule.DetachPort(this);
        if (FSocket) FSocket->abort();
        // Skipped when the disconnected handler already reported the end.
        if (!FFinished) {
            FFinished = true;
            emit Finished(this);
        }
    }
}

void TSimTcpConnection::SendDatagram(const TDebugDatagram& dg) {
    const QByteArray bytes = TcpBytesOf(dg);
    switch (*FMode) {
    case smCoalesce:
        FCoalesced += bytes;
        if (!FCoalesceTimer.isActive()) FCoalesceTimer.start(CoalesceWindowMs);
        break;
    case smSplit: {
        // Cuts at half, and at least one byte. A 5-byte datagram gives chunks of 2 and 3 bytes; a
        // 1-byte datagram gives 1 byte and an empty chunk, which SendRaw ignores.
        const qsizetype cut = qMax<qsizetype>(1, bytes.size() / 2);
        FChunks << bytes.left(cut) << bytes.mid(cut);
        // When no chunks are being paced, the first half goes out now and the timer sends the
        // second. Otherwise both halves queue behind earlier chunks.
        if (!FChunkTimer.isActive()) {
            WriteChunk();
            FChunkTimer.start();
        }
        break;
    }
    default:
        // Output held back under an earlier mode must leave first, so the coalesced block becomes
        // one chunk ahead of this datagram. A coalesce timer still running later flushes an empty
        // buffer, which SendRaw ignores.
        if (!FChunks.isEmpty() || !FCoalesced.isEmpty()) {
            FChunks << FCoalesced << bytes; // keep the order behind output still held back
            FCoalesced.clear();
            if (!FChunkTimer.isActive()) FChunkTimer.start();
        } else {
            SendRaw(bytes);
        }
        break;
    }
}

void TSimTcpConnection::SendRaw(const QByteArray& bytes) {
    // Output is dropped while the socket is not connected, and empty buffers are skipped.
    if (!FSocket || FSocket->state() != QAbstractSocket::ConnectedState || bytes.isEmpty()) return;
    // Checked before writing, so nothing more is queued once the backlog exceeds 1 MiB.
    if (FSocket->bytesToWrite() > MaxPendingOutput) {
        FModule.Note(QStringLiteral("peer does not read: connection dropped"), this);
        FSocket->abort();
        return;
    }
    FSocket->write(bytes);
    // Hands the bytes to the socket now instead of at the next event-loop turn.
    FSocket->flush();
    // Keeps the last 100 sizes: the oldest is removed before the 101st is appended.
    if (FWriteSizes.size() >= 100) FWriteSizes.removeFirst();
    FWriteSizes.append(int(bytes.size()));
}

void TSimTcpConnection::WriteChunk() {
    // The timer stops itself on an empty queue, and the next queued datagram restarts it.
    if (FChunks.isEmpty()) {
        FChunkTimer.stop();
        return;
    }
    SendRaw(FChunks.takeFirst());
}

void TSimTcpConnection::FlushCoalesced() {
    // Copies and clears first, so the buffer is empty even when SendRaw aborts the socket.
    const QByteArray bytes = FCoalesced;
    FCoalesced.clear();
    SendRaw(bytes);
}

TSimTcpLink::TSimTcpLink(TSimModule& module, QObject* parent)
    : QObject(parent), FModule(module), FServer(new QTcpServer(this)) {
    connect(FServer, &QTcpServer::newConnection, this, &TSimTcpLink::OnNewConnection);
}

TSimTcpLink::~TSimTcpLink() {
    // Detaches the connections before QObject deletes them as children.
    for (TSimTcpConnection* c : FConnections) FModule.DetachPort(c);
}

bool TSimTcpLink::Listen(const QHostAddress& address, quint16 port, QString* error) {
    if (!FServer->listen(address, port)) {
        if (error) *error = QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(FServer->errorString());
        return false;
    }
    return true;
}

quint16 TSimTcpLink::Port() const { return FServer->serverPort(); }

QHostAddress TSimTcpLink::Address() const { return FServer->serverAddress(); }

void TSimTcpLink::DropConnections() {
    // Iterates over a copy because removeAll changes FConnections. deleteLater defers destruction
    // to the event loop.
    for (TSimTcpConnection* c : QList<TSimTcpConnection*>(FConnections)) {
        FModule.DetachPort(c);
        FConnections.removeAll(c);
        c->deleteLater();
    }
}

void TSimTcpLink::OnNewConnection() {
    // Takes every pending socket, since one signal may stand for several. Numbers only grow, so
    // names are not reused while the link lives.
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        auto* c = new TSimTcpConnection(FModule, socket, FNextNumber++, &FMode, this);
        FConnections.append(c);
        FModule.Note(QStringLiteral("connection from %1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort()), c);
        // Finished may be emitted from the connection's own slots, so deletion is deferred to the
        // event loop.
        connect(c, &TSimTcpConnection::Finished, this, [this](TSimTcpConnection* done) {
            FModule.DetachPort(done);
            FConnections.removeAll(done);
            FModule.Note(QStringLiteral("connection closed"), done);
            done->deleteLater();
        });
    }
}
