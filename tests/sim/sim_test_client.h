#pragma once
// Clients of the virtual module for its tests: one over TCP (4-byte header, stream assembly) and one
// over the pseudo-terminal (serial frames, with the port speed set through the terminal settings).

#include "frame_assembler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <memory>
#include <optional>

// A received datagram: type and data bytes.
struct TRecvd {
    int DType = 0;
    QByteArray Data;
};

class TSimTestClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TSimTestClient() override = default;

    virtual bool Send(int dtype, const QByteArray& data = {}) = 0;
    virtual bool SendRaw(const QByteArray& bytes) = 0;

    QList<TRecvd> Received;
    QList<TPacketStatus> Errors; // framing faults seen by the client's assembler
    QList<int> ReadSizes;        // bytes of each read, for the stream tests

    // Waits until a datagram of the type arrived (any type for -1); takes the datagrams up to and
    // including it out of Received and returns it. nullopt on timeout.
    std::optional<TRecvd> WaitFor(int dtype, int timeoutMs = 5000);
    // The first datagram that arrives, whatever its type.
    std::optional<TRecvd> Next(int timeoutMs = 5000) { return WaitFor(-1, timeoutMs); }
    void Clear() {
        Received.clear();
        Errors.clear();
        ReadSizes.clear();
    }
};

class TSimTcpClient : public TSimTestClient {
    Q_OBJECT
public:
    explicit TSimTcpClient(QObject* parent = nullptr);
    bool Connect(quint16 port, int timeoutMs = 5000);
    bool Send(int dtype, const QByteArray& data = {}) override;
    bool SendRaw(const QByteArray& bytes) override;
    QTcpSocket& Socket() { return FSocket; }
    bool StreamFailed() const { return FAssembler.Failed(); }

private:
    void OnReadyRead();
    QTcpSocket FSocket;
    TTcpStreamAssembler FAssembler;
};

class TSimPtyClient : public TSimTestClient {
    Q_OBJECT
public:
    explicit TSimPtyClient(QObject* parent = nullptr);
    ~TSimPtyClient() override;
    // Opens the terminal raw at the given speed.
    bool Open(const QString& path, int baud);
    bool SetBaud(int baud);
    int Fd() const { return FFd; }
    bool Send(int dtype, const QByteArray& data = {}) override;
    bool SendRaw(const QByteArray& bytes) override;

private:
    void OnReadable();
    int FFd = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    TSerialFrameAssembler FAssembler;
};

// Bytes from a hex text such as "01 ff 20".
QByteArray Hex(const char* text);
// Whether data matches a pattern of hex bytes where "??" stands for any byte; the pattern may be
// shorter than the data (a prefix).
bool MatchesPattern(const QByteArray& data, const QString& pattern);
