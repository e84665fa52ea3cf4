#pragma once
// The virtual module's serial link: a pseudo-terminal whose other side the tool opens as its serial
// port, reachable under a stable symbolic link. The module reads the tool's port speed from the
// terminal settings whenever bytes arrive and only understands them at its own current rate.

#include "sim_module.h"
#include "sim_receivers.h"

#include <QElapsedTimer>
#include <QObject>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

// How the module's frames leave over the pseudo-terminal (serial faults for the tool's receiver).
enum TSimSerialMode : uint8_t {
    ssmNormal,   // each frame in one write
    ssmPieces,   // each frame split into several writes with gaps between them
    ssmStretch,  // the head of each frame, then the rest after a delay (longer than a receive timeout)
    ssmCoalesce, // two frames in one write (a lone frame follows after a short wait)
    ssmNoise,    // line noise with a stray sync byte before each frame, announcing a plausible length
};
bool SimSerialModeOf(const QString& name, TSimSerialMode* mode);
QString SimSerialModeName(TSimSerialMode mode);

// Parameters of the serial modes.
struct TSimSerialFaults {
    TSimSerialMode Mode = ssmNormal;
    int Pieces = 3;       // ssmPieces: writes per frame
    int GapMs = 50;       // ssmPieces: pause between the writes
    int StretchMs = 1500; // ssmStretch: pause between the head (5 bytes) and the rest
};

class TSimPtyLink : public QObject, public TSimPort {
    Q_OBJECT
public:
    explicit TSimPtyLink(TSimModule& module, QObject* parent = nullptr);
    ~TSimPtyLink() override;

    // Opens the pseudo-terminal and, when linkPath is not empty, points a symbolic link there at it.
    // An existing symbolic link at linkPath is replaced; any other file there is left alone (error).
    bool Open(const QString& linkPath, QString* error);
    void Close();
    // Pulls the plug: the terminal goes away (whoever has it open gets a hang-up and read errors,
    // as a serial port does when its USB device vanishes) and a new one is put behind the same link.
    bool HangUp(QString* error);
    bool IsOpen() const { return FMaster >= 0; }
    QString LinkPath() const { return FLinkPath; }
    QString DevicePath() const { return FDevicePath; }
    // The tool's current port speed in baud (0 when unknown).
    int ToolBaud() const;
    const TSimSerialReceiver& Receiver() const { return *FReceiver; }
    void SetSerialFaults(const TSimSerialFaults& faults);
    const TSimSerialFaults& SerialFaults() const { return FFaults; }
    // Frames handed to the terminal since the link was created (all modes).
    quint64 FramesSent() const { return FFramesSent; }
    // Bytes of the fault modes still waiting for their moment.
    bool OutputPending() const { return !FPieces.isEmpty() || !FHeldFrame.isEmpty(); }

    void SendDatagram(const TDebugDatagram& dg) override;
    void SendRaw(const QByteArray& bytes) override;
    TSimLinkKind LinkKind() const override { return slkSerial; }
    QString PortName() const override { return QStringLiteral("pty"); }

private:
    void OnReadable();
    void OnWritable();
    void Flush();
    void SendFrame(const QByteArray& frame);
    void Schedule(const QByteArray& bytes, int delayMs);
    void PumpPieces();
    void ReleaseHeldFrame();

    TSimModule& FModule;
    std::unique_ptr<TSimSerialReceiver> FReceiver;
    int FMaster = -1;
    int FSlave = -1; // kept open so the terminal lives while the tool opens and closes its side
    QString FLinkPath;
    QString FDevicePath;
    QSocketNotifier* FReadNotifier = nullptr;
    QSocketNotifier* FWriteNotifier = nullptr;
    QByteArray FOutBuffer;
    struct TPiece {
        QByteArray Bytes;
        int DelayMs = 0; // pause before the piece is written
    };
    TSimSerialFaults FFaults;
    QList<TPiece> FPieces;  // frames of the fault modes, in order, waiting for their moment
    QTimer FPieceTimer;
    QByteArray FHeldFrame;  // ssmCoalesce: the first frame of a pair
    QTimer FHoldTimer;
    quint64 FFramesSent = 0;
    QElapsedTimer FClock;
};
