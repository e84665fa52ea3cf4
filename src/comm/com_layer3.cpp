// The layer-3 server socket: a driver program (playing the control panel on the module's driver
// interface) connects, sends driver interface datagrams (types 1000..1099) for the module, and gets
// the module's datagrams of that range back. Unanswered requests are repeated every 500 ms.

#include "com_hub.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <cstring>

void TCOM::SetLayer3Connect(bool on) {
    FSettings.Layer3Connect = on;
    if (on && FSettings.TestLoop) FSettings.TestLoop = false;
    UpdateDriverServer();
    emit SettingsChanged();
}

void TCOM::SetLayer3AllowRemote(bool on) {
    if (on == FSettings.Layer3AllowRemote) return;
    FSettings.Layer3AllowRemote = on;
    if (FDriverServer) {
        // Listen again on the new address.
        DropDriverClient();
        delete FDriverServer;
        FDriverServer = nullptr;
    }
    UpdateDriverServer();
    emit SettingsChanged();
}

quint16 TCOM::DriverServerPort() const {
    return (FDriverServer && FDriverServer->isListening()) ? FDriverServer->serverPort() : quint16(FSettings.Layer3Port);
}

void TCOM::UpdateDriverServer() {
    // The driver program reaches the module only through the serial link.
    const bool want = FSettings.Layer3Connect && FSettings.SerialIF && FStarted;
    if (want && !FDriverServer) {
        auto* server = new QTcpServer(this);
        // Only this computer may drive the module through the tool unless the user allows others.
        const QHostAddress addr = FSettings.Layer3AllowRemote ? QHostAddress(QHostAddress::Any)
                                                              : QHostAddress(QHostAddress::LocalHost);
        const quint16 port = quint16(FSettings.Layer3Port);
        if (!server->listen(addr, port)) {
            const QString reason = server->errorString();
            delete server;
            FDriverLamp = lsYellow;
            emit LampsChanged();
            // Said once per port; the listen is tried again every few seconds and at every change.
            if (!FDriverListenFailed || FDriverListenFailedPort != port) {
                FDriverListenFailed = true;
                FDriverListenFailedPort = port;
                emit UserError(QStringLiteral("Layer 3 Interface"),
                               QStringLiteral("The driver server port %1 could not be opened: %2").arg(port).arg(reason));
            }
            FDriverListenRetryTimer.start();
            return;
        }
        FDriverListenFailed = false;
        FDriverListenRetryTimer.stop();
        FDriverServer = server;
        connect(FDriverServer, &QTcpServer::newConnection, this, &TCOM::DriverServerNewConnection);
        FDriverLamp = lsDarkGreen;
        emit LampsChanged();
    } else if (!want) {
        FDriverListenFailed = false;
        FDriverListenRetryTimer.stop();
        if (!FDriverServer) return;
        DropDriverClient();
        FDriverServer->close();
        FDriverServer->deleteLater();
        FDriverServer = nullptr;
        FDriverLamp = lsDarkGreen;
        emit LampsChanged();
    }
}

void TCOM::SetDriverServerPort(quint16 port) {
    FSettings.Layer3Port = port;
    if (!FDriverServer) UpdateDriverServer(); // a port that could not be opened is given up at once
}

QHostAddress TCOM::DriverServerAddress() const {
    return DriverServerListening() ? FDriverServer->serverAddress() : QHostAddress();
}

bool TCOM::DriverServerListening() const { return FDriverServer && FDriverServer->isListening(); }

bool TCOM::DriverConnected() const {
    return FDriverClient && FDriverClient->state() == QAbstractSocket::ConnectedState;
}

void TCOM::DriverServerNewConnection() {
    while (QTcpSocket* s = FDriverServer->nextPendingConnection()) {
        if (FDriverClient) {
            // The hub talks to the first driver program only.
            s->abort();
            s->deleteLater();
            continue;
        }
        FDriverClient = s;
        FDriverPending.clear();
        FDriverAssembler.Reset();
        connect(s, &QTcpSocket::readyRead, this, &TCOM::DriverClientRead);
        connect(s, &QTcpSocket::disconnected, this, &TCOM::DriverClientDisconnected);
        connect(s, &QTcpSocket::errorOccurred, this, &TCOM::DriverClientError);
        FTcpMessageLostCntr = 0;
        FDriverLamp = lsBlue;
        emit LampsChanged();
        emit OnKVXLayer3Connect();
    }
}

void TCOM::DropDriverClient() {
    if (!FDriverClient) return;
    QTcpSocket* s = FDriverClient;
    FDriverClient = nullptr;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
    FDriverPending.clear();
    FDriverAssembler.Reset();
    // A request is not repeated for ever after its sender has gone.
    FTcpRetryTimer.stop();
    FHaveMessageFromTcp = false;
    FDriverLamp = lsDarkGreen;
    emit LampsChanged();
    emit OnKVXLayer3Disconnect();
}

void TCOM::DriverClientDisconnected() { DropDriverClient(); }

void TCOM::DriverClientError() {
    if (!FDriverClient) return;
    if (FDriverClient->state() == QAbstractSocket::ConnectedState) {
        FDriverLamp = lsYellow;
        emit LampsChanged();
    } else {
        DropDriverClient();
    }
}

void TCOM::DriverClientRead() {
    if (!FDriverClient) return;
    FDriverLamp = lsRed;
    emit LampsChanged();
    FDriverPending.append(FDriverClient->readAll());
    // Frames are delimited by their length field, across reads and several per read. Their sync
    // byte, checksum and end flag are not checked, so existing driver programs keep working; a length
    // outside 8..500 cannot be resynchronised and drops the connection. The bytes are taken from the
    // front of the pending buffer, so a receiver's nested event loop continues behind its own frame.
    while (FDriverClient && !FDriverPending.isEmpty()) {
        const TAssemblyStep step =
            FDriverAssembler.Consume(reinterpret_cast<const uint8_t*>(FDriverPending.constData()), FDriverPending.size());
        FDriverPending.remove(0, step.Consumed);
        if (step.Kind == TAssemblyStep::akError) {
            DropDriverClient();
            return;
        }
        if (step.Kind == TAssemblyStep::akFrame) HandleDriverFrame(FDriverAssembler.Frame());
    }
}

void TCOM::HandleDriverFrame(const TDebugBuffer& frame) {
    const TDebugDatagram& in = frame.Msg.Datagram;
    const int len = in.Size;
    const int dtype = in.DType;
    if (!IsLayer3Type(dtype)) {
        // The link exists for driver packets only; anything else is refused and counted.
        ++FLayer3RefusedCntr;
        emit SettingsChanged();
        return;
    }
    TDebugDatagram& d = FMessageFromTcp;
    d.DType = uint16_t(dtype);
    d.Size = uint16_t(len - SerialFrameOverhead);
    std::memcpy(d.Data, in.Data, size_t(d.Size));
    FHaveMessageFromTcp = true;
    // To the windows (channel tcLayer3PC), then to the module.
    DispatchDatagram(d, len, tcLayer3PC);
    SendDebugDatagram(d);
    FTcpRetryTimer.start();
}

void TCOM::TcpRetryTick() {
    if (FNotUSBConnected || !FHaveMessageFromTcp || !DriverConnected()) {
        FTcpRetryTimer.stop();
        return;
    }
    SendDebugDatagram(FMessageFromTcp);
    ++FTcpMessageLostCntr;
}

void TCOM::SendToKVXLayer3IPC(const TDebugDatagram& datagram) {
    if (!FSettings.SerialIF || !FSettings.Layer3Connect || !DriverConnected()) return;
    if (!IsLayer3Type(datagram.DType)) return;
    FTcpRetryTimer.stop();
    // Always a fresh checksum and end flag, whatever link the datagram came from.
    FDriverClient->write(SerialFrameOf(datagram));
    FDriverLamp = lsGreen;
    emit LampsChanged();
}
