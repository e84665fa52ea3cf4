#include "driver_server.h"

#include "datagram_types.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <cstring>

TDriverServer::TDriverServer(TDebugDatagramSender& sender, QObject* parent) : QObject(parent), FSender(sender) {
    FAssembler.SetDriverFrames(true);
    FRetryTimer.setInterval(TcpRetryInterval);
    connect(&FRetryTimer, &QTimer::timeout, this, &TDriverServer::RetryTick);
    FListenRetryTimer.setInterval(DriverListenRetryInterval);
    connect(&FListenRetryTimer, &QTimer::timeout, this, &TDriverServer::Update);
}

void TDriverServer::Configure(bool allowRemote, quint16 port) {
    FAllowRemote = allowRemote;
    FPort = port;
}

void TDriverServer::SetAllowRemote(bool allowRemote) {
    FAllowRemote = allowRemote;
    if (FServer) {
        // Listen again on the new address.
        DropClient();
        delete FServer;
        FServer = nullptr;
    }
    Update();
}

void TDriverServer::SetWanted(bool wanted) {
    FWanted = wanted;
    Update();
}

void TDriverServer::Halt() {
    FHalted = true;
    FRetryTimer.stop();
}

quint16 TDriverServer::Port() const { return Listening() ? FServer->serverPort() : FPort; }

bool TDriverServer::Listening() const { return FServer && FServer->isListening(); }

QHostAddress TDriverServer::Address() const { return Listening() ? FServer->serverAddress() : QHostAddress(); }

bool TDriverServer::ClientConnected() const { return FClient && FClient->state() == QAbstractSocket::ConnectedState; }

void TDriverServer::Update() {
    if (FWanted && !FServer) {
        auto* server = new QTcpServer(this);
        // Only this computer may drive the module through the tool unless the user allows others.
        const QHostAddress addr = FAllowRemote ? QHostAddress(QHostAddress::Any) : QHostAddress(QHostAddress::LocalHost);
        if (!server->listen(addr, FPort)) {
            const QString reason = server->errorString();
            delete server;
            FLamp = lsYellow;
            emit LampsChanged();
            // Said once per port; the listen is tried again every few seconds and at every change.
            if (!FListenFailed || FListenFailedPort != FPort) {
                FListenFailed = true;
                FListenFailedPort = FPort;
                emit ListenFailed(QStringLiteral("Layer 3 Interface"),
                                  QStringLiteral("The driver server port %1 could not be opened: %2").arg(FPort).arg(reason));
            }
            FListenRetryTimer.start();
            return;
        }
        FListenFailed = false;
        FListenRetryTimer.stop();
        FServer = server;
        connect(FServer, &QTcpServer::newConnection, this, &TDriverServer::NewConnection);
        FLamp = lsDarkGreen;
        emit LampsChanged();
    } else if (!FWanted) {
        FListenFailed = false;
        FListenRetryTimer.stop();
        if (!FServer) return;
        DropClient();
        FServer->close();
        FServer->deleteLater();
        FServer = nullptr;
        FLamp = lsDarkGreen;
        emit LampsChanged();
    }
}

void TDriverServer::NewConnection() {
    while (QTcpSocket* s = FServer->nextPendingConnection()) {
        if (FClient) {
            // The hub talks to the first driver program only.
            s->abort();
            s->deleteLater();
            continue;
        }
        FClient = s;
        FPending.clear();
        FAssembler.Reset();
        connect(s, &QTcpSocket::readyRead, this, &TDriverServer::ClientRead);
        connect(s, &QTcpSocket::disconnected, this, &TDriverServer::DropClient);
        connect(s, &QTcpSocket::errorOccurred, this, &TDriverServer::ClientError);
        FMessageLostCntr = 0;
        FLamp = lsBlue;
        emit LampsChanged();
        emit ClientConnectedChanged(true);
    }
}

void TDriverServer::DropClient() {
    if (!FClient) return;
    QTcpSocket* s = FClient;
    FClient = nullptr;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
    FPending.clear();
    FAssembler.Reset();
    // A request is not repeated for ever after its sender has gone.
    FRetryTimer.stop();
    FHaveMessageFromTcp = false;
    FLamp = lsDarkGreen;
    emit LampsChanged();
    emit ClientConnectedChanged(false);
}

void TDriverServer::ClientError() {
    if (!FClient) return;
    if (FClient->state() == QAbstractSocket::ConnectedState) {
        FLamp = lsYellow;
        emit LampsChanged();
    } else {
        DropClient();
    }
}

void TDriverServer::ClientRead() {
    if (!FClient) return;
    FLamp = lsRed;
    emit LampsChanged();
    FPending.append(FClient->readAll());
    // Frames are delimited by their length field, across reads and several per read. Their sync
    // byte, checksum and end flag are not checked, so existing driver programs keep working; a length
    // outside 8..500 cannot be resynchronised and drops the connection. The bytes are taken from the
    // front of the pending buffer, so a receiver's nested event loop continues behind its own frame.
    while (FClient && !FPending.isEmpty()) {
        const TAssemblyStep step = FAssembler.Consume(reinterpret_cast<const uint8_t*>(FPending.constData()), FPending.size());
        FPending.remove(0, step.Consumed);
        if (step.Kind == TAssemblyStep::akError) {
            DropClient();
            return;
        }
        if (step.Kind == TAssemblyStep::akFrame) HandleFrame(FAssembler.Frame());
    }
}

void TDriverServer::HandleFrame(const TDebugBuffer& frame) {
    const TDebugDatagram& in = frame.Msg.Datagram;
    const int len = in.Size;
    const int dtype = in.DType;
    if (!IsLayer3Type(dtype)) {
        // The link exists for driver packets only; anything else is refused and counted.
        ++FRefusedCntr;
        emit Refused();
        return;
    }
    TDebugDatagram& d = FMessageFromTcp;
    d.DType = uint16_t(dtype);
    d.Size = uint16_t(len - SerialFrameOverhead);
    std::memcpy(d.Data, in.Data, size_t(d.Size));
    FHaveMessageFromTcp = true;
    // To the windows, then to the module.
    emit DriverDatagram(d, len);
    FSender.SendDebugDatagram(d);
    FRetryTimer.start();
}

void TDriverServer::RetryTick() {
    if (FHalted || !FHaveMessageFromTcp || !ClientConnected()) {
        FRetryTimer.stop();
        return;
    }
    FSender.SendDebugDatagram(FMessageFromTcp);
    ++FMessageLostCntr;
}

void TDriverServer::Forward(const TDebugDatagram& datagram) {
    if (!ClientConnected() || !IsLayer3Type(datagram.DType)) return;
    FRetryTimer.stop();
    // Always a fresh checksum and end flag, whatever link the datagram came from.
    FClient->write(SerialFrameOf(datagram));
    FLamp = lsGreen;
    emit LampsChanged();
}
