#pragma once
// The hub's TCP link to the module: a client connection with the 4-byte-header stream, reconnected
// every few seconds while the TCP interface is selected, and the lamps the COM dialog shows for it.

#include "frame.h"
#include "frame_assembler.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

// State of a lamp of the dialog; the colours of the TCP and layer-3 lamps.
enum TLampState : uint8_t {
    lsDarkGreen = 0, // idle or disconnected
    lsGreen = 1,     // connected / data forwarded
    lsYellow = 2,    // socket error
    lsBlue = 3,      // a driver program connected
    lsRed = 4,       // data received from the driver program
};

constexpr int MainTcpRetryInterval = 3000;
constexpr int LedFlashInterval = 200;
constexpr int DefaultMainTcpPort = 12322;

class TTcpLink : public QObject {
    Q_OBJECT
public:
    explicit TTcpLink(QObject* parent = nullptr);
    ~TTcpLink() override;

    // Where to connect; a connection in progress or up is made again to the new target.
    void SetTarget(const QString& host, int port);
    // The TCP interface is selected: connect to host:port at once, and again after every loss.
    void Activate(const QString& host, int port);
    // Another interface is selected: the connection is dropped and stays down.
    void Deactivate();
    // Starts the reconnect timer (the hub's start).
    void StartRetry() { FRetryTimer.start(); }
    // The connection to the module is lost for good: nothing is connected or read any more.
    void Halt() { FHalted = true; }

    bool SocketConnected() const;
    // Sends the datagram of a serial frame in the 4-byte-header form; false unless connected.
    bool Write(const TDebugMessage& message);

    TLampState StateLamp() const { return FStateLamp; }
    bool RxdLamp() const { return FRxdLamp; }
    bool TxdLamp() const { return FTxdLamp; }

signals:
    // A complete datagram; its Size field holds the data count.
    void DatagramReceived(const TDebugDatagram& datagram);
    // A framing fault: the connection was dropped.
    void StreamError(TPacketStatus status);
    void Connected();
    void LampsChanged();

private:
    void Read();
    void RetryTick();
    void SocketConnectedTick();
    void SocketDisconnected();
    void SocketError();
    void FlashRxd();
    void FlashTxd();
    void Drop();

    QTcpSocket* FSocket = nullptr;
    QString FHost = QStringLiteral("localhost");
    int FPort = DefaultMainTcpPort;
    bool FActive = false;
    bool FHalted = false;
    TTcpStreamAssembler FAssembler;
    QByteArray FPending;
    qsizetype FPendingPos = 0;
    int FDepth = 0;
    QTimer FRetryTimer;
    QTimer FRxdLedTimer;
    QTimer FTxdLedTimer;
    TLampState FStateLamp = lsDarkGreen;
    bool FRxdLamp = false;
    bool FTxdLamp = false;
};
