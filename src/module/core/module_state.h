#pragma once
// What the tool knows of the module from its status packets: the hardware type, the loop side and
// the operating mode, and whether a controller board answers (the KVXi hub), with the hub's AUX
// relay state and battery warning. The module state monitor window and the status bar read it.

#include "com_hub.h"
#include "datagram_records.h"

#include <QObject>
#include <QTimer>

// Short text of an operating mode byte for the status bar: "Stopped", "Normal", "EMC Test",
// "Bus Test", "Factory Def." (15), otherwise two hexadecimal digits and "h".
QString OpModeShortStr(int aOpMode);


class TModuleStateKeeper : public QObject {
    Q_OBJECT
public:
    // Registers its receivers for the status packet (701) and the controller life check answer (3091).
    explicit TModuleStateKeeper(TCOM& hub, QObject* parent = nullptr);

    THardwareType HardwareType() const { return FHwType; }
    int ActLoopSide() const { return FKvxLoopSide; }
    bool IsKVXiHub() const { return FIsKVXiHub; }
    bool HaveStatus() const { return FHaveStatus; }
    // The last status packet's data bytes (8), as received.
    const QByteArray& LastStatusData() const { return FLastStatus; }
    // Loop side text of the status bar: "", "1", "2" or "Err".
    QString LoopSideText() const;
    // Whether the main window's "12 V AUX" item is checked; the hub's relay report keeps it in step.
    void SetAux12VChecked(bool checked) {
        if (FAux12V == checked) return;
        FAux12V = checked;
        emit Aux12VCheckedChanged(checked);
    }
    bool Aux12VChecked() const { return FAux12V; }

    void RecvModuleStatus(const TDebugDatagram& d);
    void RecvControllerLifeCheck(const TDebugDatagram& d);

signals:
    void StatusPacket(const QByteArray& data);
    // The main window's "12 V AUX" item changed (true = 12 V).
    void Aux12VCheckedChanged(bool is12V);
    void HardwareTypeChanged(int type);
    // The hub reports its AUX relay: the "12 V AUX" item must follow (true = 12 V).
    void AuxRelayReported(bool is12V);
    // "KVXiHub Battery Low" is due (one second after the answer that reported it).
    void BatteryLow();

public:
    // The answer to the battery warning: OK lets it come again, Ignore silences it for this run.
    void BatteryWarningAnswered(bool ignore) { FBatteryWarningShowed = ignore; }

private:
    TCOM& FHub;
    THardwareType FHwType = HwKvxS;
    int FKvxLoopSide = 0;
    bool FIsKVXiHub = false;
    bool FHaveStatus = false;
    bool FProgramNewStart = true;
    bool FAux12V = true;
    bool FBatteryWarningShowed = false;
    QByteArray FLastStatus;
    QTimer FBatteryLowTimer;
};
