#pragma once
// The port test: reads the direction and level of every pin of the description file from the module,
// one pin after the other, and while the module is stopped lets the user switch a pin's direction and
// drive an output's level (the bit-wise hardware access datagrams).

#include "com_hub.h"
#include "io_ports.h"

#include <QObject>

class TModuleOpModeControl;

class TPortTestEngine : public QObject {
    Q_OBJECT
public:
    TPortTestEngine(TCOM& hub, TModuleOpModeControl* opMode, QObject* parent = nullptr);
    ~TPortTestEngine() override;

    // Registers the receivers and the communication start handler, once.
    void Start();
    bool Started() const { return FStarted; }

    // Builds the pin set from a description file (true when it could be read).
    bool LoadDescription(const QString& path);
    TIoPorts& Ports() { return FPorts; }
    const TIoPorts& Ports() const { return FPorts; }
    bool HasPinSet() const { return FHasPinSet; }
    void DiscardPinSet();

    // A read pass from the first pin.
    void StartPortsUpdate();
    void PortsRequestMode();
    void PortsRequestStatus();
    int UpdatePinNr = -1;
    int UpdateRequestCommand = 0;
    bool Reading() const { return UpdatePinNr > 0 || FLastRequestPending; }

    // Operating mode.
    void RequestOperatingMode();
    int OperatingMode = 255;
    QString OperatingModeText() const;
    bool IoPortsEnabled() const { return FIoPortsEnabled; }
    void HwAccess(); // full stop, immediate, warm start
    void Normal();   // normal operation, not immediate, warm start

    // Pin actions (only while changes are allowed); true when something was sent.
    bool LevelClick(int pinNr);
    bool DirectionClick(int pinNr);
    // A click at a point of the chip drawing: the level or direction control under it.
    bool ClickAt(const QPoint& pos);

    void RecvModuleOperatingMode(const TDebugDatagram& dg);
    void RecvHwAccBitMode(const TDebugDatagram& dg);
    void RecvHwAccBitStatus(const TDebugDatagram& dg);
    void CommStart();

signals:
    void PinChanged(int pinNr);
    void PinsChanged(); // every pin (mode report, new set)
    void PassDone();

private:
    void ReadBack(int pinNr);
    TCOM& FHub;
    TModuleOpModeControl* FOpMode;
    TIoPorts FPorts;
    bool FHasPinSet = false;
    bool FStarted = false;
    bool FIoPortsEnabled = false;
    int FReadingPort = -1;           // the port whose answer advances the pass
    bool FLastRequestPending = false; // the pass's last status request is out
    QList<int> FReadBacks;            // pins to read again after a click, outside a pass
};
