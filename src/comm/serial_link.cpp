#include "serial_link.h"
#include "serial_access.h"

int SerialReceiveTimeout(int frameLength, int baud) {
    if (baud <= 0) return ProtocolRecvTimeoutInterval;
    // Ten bits on the line per byte: start bit, eight data bits, stop bit.
    const qint64 transferMs = (qint64(frameLength) * 10 * 1000 + baud - 1) / baud;
    return int(qMax<qint64>(ProtocolRecvTimeoutInterval, transferMs + ReceiveTimeoutMargin));
}

TSerialLink::TSerialLink(QObject* parent) : QObject(parent) {
    FPort = new QSerialPort(this);
    FPort->setPortName(QStringLiteral("COM1"));
    FPort->setBaudRate(9600);
    FPort->setParity(QSerialPort::NoParity);
    FPort->setStopBits(QSerialPort::OneStop);
    FPort->setDataBits(QSerialPort::Data8);
    FPort->setFlowControl(QSerialPort::NoFlowControl);
    connect(FPort, &QSerialPort::readyRead, this, &TSerialLink::ReadyRead);
    connect(FPort, &QSerialPort::errorOccurred, this, &TSerialLink::PortError);
    FReceiveTimeout.setInterval(ProtocolRecvTimeoutInterval);
    FReceiveTimeout.setSingleShot(true);
    connect(&FReceiveTimeout, &QTimer::timeout, this, &TSerialLink::ReceiveTimeoutTick);
    FSendTimer.setInterval(SendTimerInterval);
    connect(&FSendTimer, &QTimer::timeout, this, &TSerialLink::SendTimerTick);
}

TSerialLink::~TSerialLink() {
    if (FPort->isOpen()) FPort->close();
}

void TSerialLink::Open(const QString& portName) {
    if (FPort->isOpen() || portName.isEmpty() || FHalted) return;
    FPort->setPortName(portName);
    if (!FPort->open(QIODevice::ReadWrite)) {
        // Not fatal (the life check and the discovery go on), but a port that exists and is refused
        // gets its reason told once; a missing one is the discovery's "Testunit not found".
        const TSerialDeviceFacts facts = ReadSerialDeviceFacts(portName);
        const QString note = facts.Exists ? SerialAccessMessage(facts) : QString();
        if (note != FAccessNote) {
            FAccessNote = note;
            if (!note.isEmpty()) emit AccessProblem(note);
        }
        return;
    }
    FAccessNote.clear();
    // DTR and RTS stay low; a port that refuses (a pseudo-terminal) is not a lost connection.
    FPort->setDataTerminalReady(false);
    FPort->setRequestToSend(false);
    FPort->clearError();
    FAssembler.Reset();
    FPending.clear();
    FPendingPos = 0;
}

void TSerialLink::Close() {
    if (FPort->isOpen()) FPort->close();
    FOutQueue.clear();
    FSendTimer.stop();
}

void TSerialLink::Halt() {
    FHalted = true;
    FSendTimer.stop();
    FReceiveTimeout.stop();
    if (FPort->isOpen()) FPort->close();
}

void TSerialLink::PortError(QSerialPort::SerialPortError error) {
    // Only a real loss of the device counts; settings a port refuses are no lost connection. A device
    // that hung up reports read errors without end: that is a loss too.
    const bool lost = error == QSerialPort::ResourceError || (error == QSerialPort::ReadError && FPort->isOpen()) ||
                      (error == QSerialPort::DeviceNotFoundError && FPort->isOpen());
    if (lost) emit DeviceLost();
}

// ---- Sending --------------------------------------------------------------------------------------

bool TSerialLink::Write(const TDebugMessage& message) {
    if (FHalted) return false;
    const int len = message.Datagram.Size;
    const char* bytes = reinterpret_cast<const char*>(&message);
    if (FSendTimer.isActive()) {
        if (FOutQueue.size() + len > DebugBufferDataSize) {
            // The queue is full: say so instead of losing the frame unnoticed.
            emit QueueOverflow(message.Datagram.DType);
            return false;
        }
        FOutQueue.append(bytes, len);
        return true;
    }
    if (FPort->write(bytes, len) != len) return false; // a failed write is ignored
    FSendTimer.start();
    return true;
}

void TSerialLink::ReleaseQueuedFrame() {
    if (FOutQueue.size() >= DebugMsgHeaderSize) {
        const int len = uint8_t(FOutQueue[1]) | (uint8_t(FOutQueue[2]) << 8);
        const int n = qMin<int>(len, int(FOutQueue.size()));
        FPort->write(FOutQueue.constData(), n);
        FOutQueue.remove(0, n);
    } else {
        FOutQueue.clear();
        FSendTimer.stop();
    }
}

void TSerialLink::SendTimerTick() {
    if (FHalted) return;
    ReleaseQueuedFrame();
}

// ---- Receiving ------------------------------------------------------------------------------------

void TSerialLink::ReadyRead() {
    if (FHalted) {
        FPort->readAll();
        return;
    }
    Receive(FPort->readAll());
}

void TSerialLink::Receive(const QByteArray& bytes) {
    if (FHalted) return;
    FPending.append(bytes);
    ProcessPending();
}

void TSerialLink::ProcessPending() {
    // Frames are taken from one shared queue, one at a time: a receiver that runs a nested event
    // loop continues with the bytes behind its own frame, so the order of frames is kept.
    ++FDepth;
    while ((FPendingPos < FPending.size() || FAssembler.Rescanning()) && !FHalted) {
        const auto* data = reinterpret_cast<const uint8_t*>(FPending.constData()) + FPendingPos;
        const TAssemblyStep step = FAssembler.Consume(data, FPending.size() - FPendingPos);
        FPendingPos += step.Consumed;
        if (FAssembler.SyncCount() != FLastSyncCount) {
            FLastSyncCount = FAssembler.SyncCount();
            FSyncClock.start();
            FTimeoutLength = 0;
            FReceiveTimeout.start(ProtocolRecvTimeoutInterval);
        }
        const int expected = FAssembler.ExpectedLength();
        if (expected > 0 && expected != FTimeoutLength) {
            // Once the length is known, a long frame at a low rate gets the time it needs.
            FTimeoutLength = expected;
            const qint64 left = SerialReceiveTimeout(expected, FPort->baudRate()) - FSyncClock.elapsed();
            FReceiveTimeout.start(int(qMax<qint64>(0, left)));
        }
        if (step.Kind == TAssemblyStep::akFrame) {
            emit PacketStatus(pkOK);
            ReleaseQueuedFrame(); // the module answered: the next frame may go at once
            emit FrameReceived(FAssembler.Frame().Msg.Datagram);
        } else if (step.Kind == TAssemblyStep::akError) {
            emit PacketStatus(step.Status);
        }
    }
    --FDepth;
    if (FDepth == 0) {
        FPending.clear();
        FPendingPos = 0;
    }
}

void TSerialLink::ReceiveTimeoutTick() {
    if (FHalted) return;
    FAssembler.Reset();
}
