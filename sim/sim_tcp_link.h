#pragma once
// The virtual module's TCP link: a server speaking the 4-byte-header datagrams, assembling its input
// as a stream. Every connection is a port of the module. For testing the tool's receiver the output
// can be coalesced (several datagrams in one write) or split (one datagram over several writes).

#include "sim_module.h"
#include "sim_receivers.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QTcpServer;
class QTcpSocket;

enum TSimStreamMode : uint8_t {
    smNormal,   // each datagram in its own write
    smCoalesce, // datagrams of a short window go out in one write
    smSplit,    // each datagram goes out in two writes a few milliseconds apart
};
bool SimStreamModeOf(const QString& name, TSimStreamMode* mode);
QString SimStreamModeName(TSimStreamMode mode);

class TSimTcpConnection : public QObject, public TSimPort {
    Q_OBJECT
public:
    TSimTcpConnection(TSimModule& module, QTcpSocket* socket, int number, const TSimStreamMode* mode,
                      QObject* parent);
    ~TSimTcpConnection() override;

    void SendDatagram(const TDebugDatagram& dg) override;
    void SendRaw(const QByteArray& bytes) override;
    TSimLinkKind LinkKind() const override { return slkTcp; }
    QString PortName() const override { return FName; }
    // Sizes of the latest writes to the socket (at most 100), for the stream tests.
    const QList<int>& WriteSizes() const { return FWriteSizes; }

signals:
    void Finished(TSimTcpConnection* self);

private:
    void OnReadyRead();
    void WriteChunk();
    void FlushCoalesced();

    TSimModule& FModule;
    QPointer<QTcpSocket> FSocket;
    QString FName;
    const TSimStreamMode* FMode;
    TSimTcpReceiver FReceiver;
    QByteArray FCoalesced;
    QList<QByteArray> FChunks;
    QTimer FCoalesceTimer;
    QTimer FChunkTimer;
    QList<int> FWriteSizes;
    bool FFinished = false;
};

class TSimTcpLink : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 12322;

    explicit TSimTcpLink(TSimModule& module, QObject* parent = nullptr);
    ~TSimTcpLink() override;

    // Listens on the address and port (0 = any free port).
    bool Listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 Port() const;
    QHostAddress Address() const;
    int ConnectionCount() const { return int(FConnections.size()); }
    const QList<TSimTcpConnection*>& Connections() const { return FConnections; }
    void SetStreamMode(TSimStreamMode mode) { FMode = mode; }
    TSimStreamMode StreamMode() const { return FMode; }
    // Drops every connection (the tool reconnects).
    void DropConnections();

private:
    void OnNewConnection();

    TSimModule& FModule;
    QTcpServer* FServer;
    QList<TSimTcpConnection*> FConnections;
    TSimStreamMode FMode = smNormal;
    int FNextNumber = 1;
};
