#pragma once
// The hub's serial link to the module: the port, the output queue that lets one frame go per send
// tick or per received frame, the serial frame assembly with its receive timeout, and the queue of
// received bytes that a receiver's nested event loop continues. It reports through signals; the hub
// decides what a lost device or a refused frame means.

#include "frame.h"
#include "frame_assembler.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

constexpr int SendTimerInterval = 200;
constexpr int ProtocolRecvTimeoutInterval = 1000;
constexpr int ReceiveTimeoutMargin = 500;

// How long after its sync byte a serial frame of frameLength bytes may take to arrive at the given
// rate: the usual 1000 ms, or its transfer time plus a margin when that is longer.
int SerialReceiveTimeout(int frameLength, int baud);

class TSerialLink : public QObject {
    Q_OBJECT
public:
    explicit TSerialLink(QObject* parent = nullptr);
    ~TSerialLink() override;

    QString PortName() const { return FPort->portName(); }
    void SetPortName(const QString& name) { FPort->setPortName(name); }
    int BaudRate() const { return FPort->baudRate(); }
    void SetBaudRate(int baud) { FPort->setBaudRate(baud); }
    bool IsOpen() const { return FPort->isOpen(); }
    // Opens the named port; a port that exists and is refused gets its reason told once (AccessProblem).
    void Open(const QString& portName);
    // Closes the port and drops the frames waiting to be sent.
    void Close();
    // The connection to the module is lost: the port closes and the link ignores everything from now on.
    void Halt();
    // Why the port could not be opened last time (empty while it opens).
    QString AccessNote() const { return FAccessNote; }

    // Writes a whole frame at once, or queues it while the send timer runs; false when the port
    // refused it or the queue is full (QueueOverflow).
    bool Write(const TDebugMessage& message);
    int QueuedBytes() const { return int(FOutQueue.size()); }
    void SetSendInterval(int ms) { FSendTimer.setInterval(ms); }

    // Drops a partly assembled frame; the hunt for a sync byte starts again.
    void ResetAssembly() { FAssembler.Reset(); }
    void SetCheckChecksum(bool check) { FAssembler.SetCheckChecksum(check); }
    // Feeds received bytes as the port's readyRead does (tests without a port use it too).
    void Receive(const QByteArray& bytes);

signals:
    // A complete frame; its Size field holds the frame length.
    void FrameReceived(const TDebugDatagram& frame);
    void PacketStatus(TPacketStatus status);
    // The device has gone (unplugged, hung up).
    void DeviceLost();
    void AccessProblem(const QString& text);
    // The queue was full: the frame of this type was not sent.
    void QueueOverflow(int DType);

private:
    void ReadyRead();
    void PortError(QSerialPort::SerialPortError error);
    void ProcessPending();
    void ReleaseQueuedFrame();
    void SendTimerTick();
    void ReceiveTimeoutTick();

    QSerialPort* FPort = nullptr;
    bool FHalted = false;
    QString FAccessNote;
    TSerialFrameAssembler FAssembler;
    QByteArray FPending;
    qsizetype FPendingPos = 0;
    int FDepth = 0;
    quint64 FLastSyncCount = 0;
    QElapsedTimer FSyncClock; // since the sync byte of the frame being assembled
    int FTimeoutLength = 0;    // frame length the receive timeout was last set for
    QByteArray FOutQueue;      // whole frames waiting for the port
    QTimer FSendTimer;
    QTimer FReceiveTimeout;
};
