/*
 * Keeps one client socket to the module. Activate connects at once, RetryTick reconnects every
 * MainTcpRetryInterval while the link is active and not halted, and the socket signals set the
 * state lamp. FStateLamp also serves as the connection state that Write checks. Read feeds
 * received bytes to the stream assembler and emits each finished datagram. Single-shot timers turn
 * the Rxd and Txd lamps off LedFlashInterval after the last flash.
 */
#include "tcp_link.h"

#include <QTcpSocket>

TTcpLink::TTcpLink(QObject* parent) : QObject(parent) {
    FSocket = new QTcpSocket(this);
    connect(FSocket, &QTcpSocket::readyRead, this, &TTcpLink::Read);
    connect(FSocket, &QTcpSocket::connected, this, &TTcpLink::SocketConnectedTick);
    connect(FSocket, &QTcpSocket::disconnected, this, &TTcpLink::SocketDisconnected);
    connect(FSocket, &QTcpSocket::errorOccurred, this, &TTcpLink::SocketError);
    FRetryTimer.setInterval(MainTcpRetryInterval);
    connect(&FRetryTimer, &QTimer::timeout, this, &TTcpLink::RetryTick);
    // Single-shot, and restarted on every flash, so a lamp stays lit while traffic keeps coming
    // and goes dark one interval after it stops.
    for (QTimer* t : {&FRxdLedTimer, &FTxdLedTimer}) {
        t->setInterval(LedFlashInterval);
        t->setSingleShot(true);
    }
    connect(&FRxdLedTimer, &QTimer::timeout, this, [this] {
        FRxdLamp = false;
        emit LampsChanged();
    });
    connect(&FTxdLedTimer, &QTimer::timeout, this, [this] {
        FTxdLamp = false;
        emit LampsChanged();
    });
}

// Aborting drops the connection at once instead of waiting for pending data to be written.
TTcpLink::~TTcpLink() { FSocket->abort(); }

bool TTcpLink::SocketConnected() const { return FSocket->state() == QAbstractSocket::ConnectedState; }

void TTcpLink::SetTarget(const QString& host, int port) {
    // Any state other than unconnected counts, including a lookup or connect in progress, so a
    // pending attempt is redirected to the new target.
    const bool wasActive = FSocket->state() != QAbstractSocket::UnconnectedState;
    FSocket->abort();
    FAssembler.Reset();
    FHost = host;
    FPort = port;
    if (wasActive) FSocket->connectToHost(FHost, quint16(FPort));
}

void TTcpLink::Deactivate() {
    // With FActive false, RetryTick does nothing, so the connection stays down.
    FActive = false;
    FSocket->abort();
    FAssembler.Reset();
    FStateLamp = lsDarkGreen;
}

void TTcpLink::Activate(const QString& host, int port) {
    FStateLamp = lsDarkGreen;
    FSocket->abort();
    FAssembler.Reset();
    FHost = host;
    FPort = port;
    FActive = true;
    // Connect at once; the retry timer reconnects after a loss.
    if (!FHalted) FSocket->connectToHost(FHost, quint16(FPort));
}

void TTcpLink::RetryTick() {
    // Only an unconnected socket is started again; a connect already in progress is left to
    // finish.
    if (FHalted || !FActive) return;
    if (FSocket->state() == QAbstractSocket::UnconnectedState) FSocket->connectToHost(FHost, quint16(FPort));
}

void TTcpLink::SocketConnectedTick() {
    FStateLamp = lsGreen;
    // A new connection starts at a header, so bytes assembled from the old stream must not carry
    // over.
    FAssembler.Reset();
    emit Connected();
    emit LampsChanged();
}

void TTcpLink::SocketDisconnected() {
    FStateLamp = lsDarkGreen;
    FAssembler.Reset();
    // Any bytes still queued from the lost connection are dropped.
    FPending.clear();
    FPendingPos = 0;
    emit LampsChanged();
}

void TTcpLink::SocketError() {
    // An error while connected leaves the lamp green. Only a failed or lost connection shows
    // yellow, until the next connect or disconnect changes it.
    if (FSocket->state() != QAbstractSocket::ConnectedState) {
        FStateLamp = lsYellow;
        emit LampsChanged();
    }
}

void TTcpLink::FlashRxd() {
    FRxdLamp = true;
    FRxdLedTimer.start();
    emit LampsChanged();
}

void TTcpLink::FlashTxd() {
    FTxdLamp = true;
    FTxdLedTimer.start();
    emit LampsChanged();
}

bool TTcpLink::Write(const TDebugMessage& message) {
    // Sends only when the lamp is green, that is after SocketConnectedTick and before a disconnect
    // or stream error.
    if (!FActive || FStateLamp != lsGreen) return false;
    const int len = message.Datagram.Size; // frame length L
    // Size holds the serial frame length, so the data count is that length minus
    // SerialFrameOverhead.
    FSocket->write(TcpBytesOf(message.Datagram.DType, message.Datagram.Data, len - SerialFrameOverhead));
    FlashTxd();
    return true;
}

void TTcpLink::Read() {
    if (FHalted) {
        // Halted: bytes are read and discarded so that they do not stay in the socket buffer.
        FSocket->readAll();
        return;
    }
    FlashRxd();
    FPending.append(FSocket->readAll());
    // A DatagramReceived receiver may run a nested event loop that calls Read again. The inner
    // call appends its bytes to FPending and goes on from the shared FPendingPos, so the bytes are
    // consumed once and in order.
    ++FDepth;
    while (FPendingPos < FPending.size()) {
        const auto* data = reinterpret_cast<const uint8_t*>(FPending.constData()) + FPendingPos;
        const TAssemblyStep step = FAssembler.Consume(data, FPending.size() - FPendingPos);
        FPendingPos += step.Consumed;
        if (step.Kind == TAssemblyStep::akFrame) {
            emit DatagramReceived(FAssembler.Datagram());
        } else if (step.Kind == TAssemblyStep::akError) {
            // A byte stream cannot be resynchronised: drop the connection; the retry timer reconnects.
            emit StreamError(step.Status);
            // Clearing the buffer and position also ends the loop of every outer Read, because
            // FPendingPos < size is then false.
            FPending.clear();
            FPendingPos = 0;
            FAssembler.Reset();
            FSocket->abort();
            FStateLamp = lsDarkGreen;
            emit LampsChanged();
            break;
        }
    }
    --FDepth;
    // Only the outermost call empties the buffer; an inner one leaves it for the loop that is
    // still running.
    if (FDepth == 0) {
        FPending.clear();
        FPendingPos = 0;
    }
}
