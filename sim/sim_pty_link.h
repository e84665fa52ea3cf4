#pragma once
// The virtual module's serial link: a pseudo-terminal whose other side the tool opens as its serial
// port, reachable under a stable symbolic link. The module reads the tool's port speed from the
// terminal settings whenever bytes arrive and only understands them at its own current rate.

#include "sim_module.h"
#include "sim_receivers.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <memory>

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

    void SendDatagram(const TDebugDatagram& dg) override;
    void SendRaw(const QByteArray& bytes) override;
    TSimLinkKind LinkKind() const override { return slkSerial; }
    QString PortName() const override { return QStringLiteral("pty"); }

private:
    void OnReadable();
    void OnWritable();
    void Flush();

    TSimModule& FModule;
    std::unique_ptr<TSimSerialReceiver> FReceiver;
    int FMaster = -1;
    int FSlave = -1; // kept open so the terminal lives while the tool opens and closes its side
    QString FLinkPath;
    QString FDevicePath;
    QSocketNotifier* FReadNotifier = nullptr;
    QSocketNotifier* FWriteNotifier = nullptr;
    QByteArray FOutBuffer;
    QElapsedTimer FClock;
};
