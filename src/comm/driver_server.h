#pragma once
// The layer-3 server socket: a driver program (playing the control panel on the module's driver
// interface) connects, sends driver interface datagrams (types 1000..1099) for the module, and gets
// the module's datagrams of that range back. Unanswered requests are repeated every 500 ms. The hub
// says when the server is wanted, sends the driver's datagrams on and hands it the module's answers.

#include "frame.h"
#include "frame_assembler.h"
#include "tcp_link.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

class QTcpServer;
class QTcpSocket;

constexpr int TcpRetryInterval = 500;
constexpr int DriverListenRetryInterval = 3000; // a driver server port that could not be opened
constexpr int DefaultDriverServerPort = 12321;

class TDriverServer : public QObject {
    Q_OBJECT
public:
    // Requests of the driver program go to the module through sender.
    explicit TDriverServer(TDebugDatagramSender& sender, QObject* parent = nullptr);

    // Where to listen, taking effect at the next listen: only this computer unless allowRemote,
    // on the given port (0 picks a free one).
    void Configure(bool allowRemote, quint16 port);
    // Listens again at once on the new address.
    void SetAllowRemote(bool allowRemote);
    // Listens while wanted, retrying a port that could not be opened; closes when not.
    void SetWanted(bool wanted);
    // The connection to the module is lost: requests are no longer repeated.
    void Halt();

    quint16 Port() const;
    bool Listening() const;
    QHostAddress Address() const;
    bool ClientConnected() const;
    // Hands a module datagram of the driver interface range to the driver program.
    void Forward(const TDebugDatagram& datagram);

    int MessageLostCntr() const { return FMessageLostCntr; }
    void ResetMessageLostCntr() { FMessageLostCntr = 0; }
    int RefusedCntr() const { return FRefusedCntr; }
    TLampState Lamp() const { return FLamp; }
    bool RetryActive() const { return FRetryTimer.isActive(); }

signals:
    // A datagram of the driver program, before it goes to the module; frameLen is its frame length.
    void DriverDatagram(const TDebugDatagram& datagram, int frameLen);
    void Refused(); // a datagram outside the driver interface range was refused
    void ClientConnectedChanged(bool connected);
    void ListenFailed(const QString& caption, const QString& text);
    void LampsChanged();

private:
    void Update();
    void NewConnection();
    void ClientRead();
    void ClientError();
    void RetryTick();
    void HandleFrame(const TDebugBuffer& frame);
    void DropClient();

    TDebugDatagramSender& FSender;
    bool FWanted = false;
    bool FAllowRemote = false;
    quint16 FPort = DefaultDriverServerPort;
    bool FHalted = false;
    QTcpServer* FServer = nullptr;
    QTcpSocket* FClient = nullptr;
    QByteArray FPending;
    TSerialFrameAssembler FAssembler;
    TDebugDatagram FMessageFromTcp;
    bool FHaveMessageFromTcp = false;
    QTimer FRetryTimer;
    QTimer FListenRetryTimer;
    bool FListenFailed = false;
    quint16 FListenFailedPort = 0;
    int FMessageLostCntr = 0;
    int FRefusedCntr = 0;
    TLampState FLamp = lsDarkGreen;
};
