#include "module_state.h"

QString OpModeShortStr(int aOpMode) {
    switch (aOpMode & OpModeMask) {
    case OpModeFullStop: return QStringLiteral("Stopped");
    case OpModeNormal: return QStringLiteral("Normal");
    case OpModeEMCTest: return QStringLiteral("EMC Test");
    case OpModeBusTest: return QStringLiteral("Bus Test");
    case 15: return QStringLiteral("Factory Def.");
    default: return QStringLiteral("%1h").arg(QString::number(aOpMode & OpModeMask, 16).toUpper(), 2, QLatin1Char('0'));
    }
}

TModuleStateKeeper::TModuleStateKeeper(TCOM& hub, QObject* parent) : QObject(parent), FHub(hub) {
    FBatteryLowTimer.setInterval(1000);
    FBatteryLowTimer.setSingleShot(true);
    connect(&FBatteryLowTimer, &QTimer::timeout, this, &TModuleStateKeeper::BatteryLow);
    FHub.RegisterReceiver(DTMPLifeCheck, [this](const TDebugDatagram& d) { RecvModuleStatus(d); });
    FHub.RegisterReceiver(DTCPLifeCheck, [this](const TDebugDatagram& d) { RecvControllerLifeCheck(d); });
}

QString TModuleStateKeeper::LoopSideText() const {
    switch (FKvxLoopSide) {
    case 1: return QStringLiteral("1");
    case 2: return QStringLiteral("2");
    case 3: return QStringLiteral("Err");
    default: return QString();
    }
}

void TModuleStateKeeper::RecvModuleStatus(const TDebugDatagram& d) {
    if (d.Size < 7) return; // too short to be a status packet
    const uint8_t mode = d.Data[0];
    const uint8_t hwByte = d.Size >= 8 ? d.Data[7] : 0;
    THardwareType hw = (hwByte & 0x80) ? THardwareType(hwByte & 0x7F)
                                       : ((mode & OpModeHwIdMask) ? HwKvxL : HwKvxS);
    if (FIsKVXiHub) hw = HwKVXiHub;
    const bool changed = hw != FHwType || !FHaveStatus;
    FHwType = hw;
    FKvxLoopSide = (mode & OpModeKvxLoopSideMask) >> 5;
    FLastStatus = QByteArray(reinterpret_cast<const char*>(d.Data), qMin<int>(d.Size, 8));
    FHaveStatus = true;
    if (changed) emit HardwareTypeChanged(int(hw));
    emit StatusPacket(FLastStatus);
    if (!FHub.ControllerLiveCheckPaused()) {
        FIsKVXiHub = false;
        if (hw == HwKvxL || hw == HwKVXiHub) SendDebugCommand(FHub, DTPCLifeCheck);
    }
}

void TModuleStateKeeper::RecvControllerLifeCheck(const TDebugDatagram& d) {
    FIsKVXiHub = true;
    // Data bytes 1 to 3: battery (0 = low), AUX relay (1 = 12 V), 1 = apply the relay state.
    const uint8_t battery = d.Size > 1 ? d.Data[1] : 1;
    const uint8_t relay = d.Size > 2 ? d.Data[2] : 0;
    const uint8_t apply = d.Size > 3 ? d.Data[3] : 0;
    if (d.Size > 2 && (apply == 1 || FProgramNewStart)) {
        if (relay == 0 && FAux12V) {
            FAux12V = false;
            emit AuxRelayReported(false);
        } else if (relay == 1 && !FAux12V) {
            FAux12V = true;
            emit AuxRelayReported(true);
        }
        FProgramNewStart = false;
    }
    if (d.Size > 1 && battery == 0 && !FBatteryWarningShowed) {
        FBatteryWarningShowed = true;
        FBatteryLowTimer.start();
    }
}
