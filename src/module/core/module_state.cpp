/*
 * Keeps the module's status as its life-check packets report it: an overview of named items, each
 * with a text and a picture type, and a list model of the changes with their times.
 * RecvModuleStatus decodes a packet and compares each item with the previous packet. Changed items
 * that pass the monitor settings become list rows and may ask for a notification. A controller
 * life-check answer marks the hub for the next packet and reports the AUX relay and a low battery.
 * SetStatiUnknown runs at construction and on a link error, and makes the next packet list every
 * item.
 */
#include "module_state.h"

#include <QTime>

QString OpModeShortStr(int aOpMode) {
    // Only the bits under OpModeMask count. A value that no case names shows as two upper-case hex
    // digits, padded with 0 and followed by "h".
    switch (aOpMode & OpModeMask) {
    case OpModeFullStop: return QStringLiteral("Stopped");
    case OpModeNormal: return QStringLiteral("Normal");
    case OpModeEMCTest: return QStringLiteral("EMC Test");
    case OpModeBusTest: return QStringLiteral("Bus Test");
    case 15: return QStringLiteral("Factory Def.");
    default: return QStringLiteral("%1h").arg(QString::number(aOpMode & OpModeMask, 16).toUpper(), 2, QLatin1Char('0'));
    }
}

// ---- Change list ---------------------------------------------------------------------------------

QVariant TStateChangeList::data(const QModelIndex& index, int role) const {
    // Column 0 gives the caption and any other column the time; UserRole gives the entry's type.
    if (!index.isValid() || index.row() >= FEntries.size()) return {};
    const TStateChangeEntry& e = FEntries.at(index.row());
    if (role == Qt::DisplayRole) return index.column() == 0 ? e.Caption : e.Time;
    if (role == Qt::UserRole) return e.Type;
    return {};
}

QVariant TStateChangeList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("Status Description") : QStringLiteral("Time");
}

bool TStateChangeList::removeRows(int row, int count, const QModelIndex& parent) {
    // A range that reaches past the end is refused whole, not cut to fit.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > FEntries.size()) return false;
    beginRemoveRows({}, row, row + count - 1);
    FEntries.remove(row, count);
    endRemoveRows();
    return true;
}

void TStateChangeList::Append(const TStateChangeEntry& e) {
    beginInsertRows({}, int(FEntries.size()), int(FEntries.size()));
    FEntries.append(e);
    endInsertRows();
}

void TStateChangeList::SetTime(int row, const QString& time) {
    if (row < 0 || row >= FEntries.size()) return;
    FEntries[row].Time = time;
    emit dataChanged(index(row, 1), index(row, 1));
}

void TStateChangeList::Clear() {
    // An empty list sends no model reset.
    if (FEntries.isEmpty()) return;
    beginResetModel();
    FEntries.clear();
    endResetModel();
}

// ---- Keeper -------------------------------------------------------------------------------------

namespace {
QString NowText() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }
} // namespace

// Captions come first, so each overview item already has its name when SetStatiUnknown fills in
// the values.
TModuleStateKeeper::TModuleStateKeeper(TCOM& hub, QObject* parent) : QObject(parent), FHub(hub) {
    InitStatusCaption();
    SetStatiUnknown();
    // BatteryLow fires one second after a low battery is seen.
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
    const TModuleStatusPacket p = TModuleStatusPacket::Read(d);
    const uint8_t mode = p.ModuleOperatingMode;
    // A 7-byte packet has no hardware type byte: the type then comes from the mode byte.
    const uint8_t hwByte = d.Size >= 8 ? p.HardwareType : 0;
    // With the valid bit set, the low seven bits name the type. Otherwise the mode's hardware bit
    // picks L or S.
    THardwareType hw = (hwByte & HardwareTypeValidMask) ? THardwareType(hwByte & 0x7F)
                                                        : ((mode & OpModeHwIdMask) ? HwKvxL : HwKvxS);
    // A controller answer received since the previous packet turns any type into KVXiHub.
    if (FIsKVXiHub) hw = HwKVXiHub;
    // The first packet always counts as a change, so HardwareTypeChanged is emitted at least once.
    const bool changed = hw != FHwType || !FHaveStatus;
    FHwType = hw;
    const int side = (mode & OpModeKvxLoopSideMask) >> OpModeKvxLoopSideShift;
    const bool sideChanged = side != FKvxLoopSide;
    FKvxLoopSide = side;
    // At most eight bytes are kept, the length of a packet that has the hardware type byte.
    FLastStatus = QByteArray(reinterpret_cast<const char*>(d.Data), qMin<int>(d.Size, 8));
    FHaveStatus = true;

    // Without a way to notify, a monitor of every change would be silent: turn both ways on.
    if (FMonitorAll && !FPopupWindow && !FPlaySound) {
        FPopupWindow = true;
        FPlaySound = true;
        emit OptionsChanged();
    }
    const TModuleStatusPacket& last = FLastStatusPacket;
    const bool all = FStatusUnknown;
    int first = -1;
    bool notify = false;
    // The lambda sets one overview item and lists it if it is monitored. first keeps the row of
    // the first new entry, and notify is set if any entry asks for a notification.
    auto item = [&](bool differs, const TValueStringList& list, int value, int p1, int p2, int overview) {
        if (!all && !differs) return;
        bool n = false;
        if (SetStatus(list, value, p1, p2, overview, &n)) {
            if (first < 0) first = FList.Count() - 1;
            notify = notify || n;
        }
    };
    item((mode & OpModeMask) != (last.ModuleOperatingMode & OpModeMask), FTexts.ModOpModeStrList(), mode & OpModeMask, -1, -1, oiOpMode);
    item(p.ModuleOperatingStatus != last.ModuleOperatingStatus, FTexts.ModOpStatusStrList(), p.ModuleOperatingStatus, -1, -1, oiOpStatus);
    item(p.KvxBusStatus != last.KvxBusStatus, FTexts.BusStatusStrList(), p.KvxBusStatus, -1, -1, oiKvxBus);
    item(p.ErtBusStatus != last.ErtBusStatus, FTexts.BusStatusStrList(), p.ErtBusStatus, -1, -1, oiErtBus);
    // The history item counts as changed when the event or either of its parameters differs.
    item(p.HistoryEvent != last.HistoryEvent || p.HistoryEventParam1 != last.HistoryEventParam1
             || p.HistoryEventParam2 != last.HistoryEventParam2,
         FTexts.HistoryEventsStrList(), p.HistoryEvent, p.HistoryEventParam1, p.HistoryEventParam2, oiHistory);
    // Each packet gets one time stamp, on its first row, and at most one notification, however
    // many items changed.
    if (first >= 0) FList.SetTime(first, NowText());
    if (first >= 0) DoNotify(notify);
    FLastStatusPacket = p;
    FStatusUnknown = false;

    if (changed) emit HardwareTypeChanged(int(hw));
    if (sideChanged) emit LoopSideChanged(side);
    emit StatusPacket(FLastStatus);
    // FIsKVXiHub is cleared and a controller life check is requested. Only an answer before the
    // next packet sets the flag again, so a hub that stops answering reports its own type from
    // then on.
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
    // The relay state is taken when apply is 1, or once after program start whatever apply says.
    // AuxRelayReported is emitted only when the state differs from FAux12V.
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
    // The flag lets the timer start only once for a low battery.
    if (d.Size > 1 && battery == 0 && !FBatteryWarningShowed) {
        FBatteryWarningShowed = true;
        FBatteryLowTimer.start();
    }
}

// ---- Change monitor -------------------------------------------------------------------------------

QString TModuleStateKeeper::LoadDescriptionFile(const QString& aFileName) {
    const QString warning = FTexts.LoadDescriptionFile(aFileName);
    // New texts may bring new captions, so every caption is read again.
    InitStatusCaption();
    return warning;
}

void TModuleStateKeeper::InitStatusCaption() {
    for (int i = 0; i < oiCount; ++i) {
        FOverview[i].Caption = FTexts.StatusCaption(i);
        emit OverviewChanged(i);
    }
}

void TModuleStateKeeper::SetOverview(int item, const QString& value, int type) {
    FOverview[item].Value = value;
    FOverview[item].Type = type;
    emit OverviewChanged(item);
}

void TModuleStateKeeper::SetStatiUnknown() {
    for (int i = 0; i < oiCount; ++i) SetOverview(i, QStringLiteral("unknown"), imInfoQuestion);
    TModuleStatusPacket p;
    p.ModuleOperatingMode = 254;
    p.ModuleOperatingStatus = p.KvxBusStatus = p.ErtBusStatus = 255;
    p.HistoryEvent = p.HistoryEventParam1 = p.HistoryEventParam2 = p.HardwareType = 255;
    FLastStatusPacket = p;
    // 255 and 254 are values a module may report: the flag makes the next packet list every item.
    FStatusUnknown = true;
}

int TModuleStateKeeper::AppendEntry(const QString& caption, int type, bool notify) {
    // Above the limit, the oldest half goes first. With ListLimit 100 and 101 rows, rows 0 to 49
    // are dropped, leaving 51 before the append.
    if (FList.Count() > ListLimit) FList.removeRows(0, ListLimit / 2);
    FList.Append({caption, type, QString(), notify});
    // The row is read after any removal, so SetTime gets the right row.
    return FList.Count() - 1;
}

bool TModuleStateKeeper::SetStatus(const TValueStringList& aList, int aValue, int aParam1, int aParam2, int aItem,
                                   bool* aNotify) {
    const TStatusText t = FTexts.GetModuleStatusStr(aList, aValue, aParam1, aParam2);
    // The overview is updated even when the monitor settings keep the change out of the list.
    SetOverview(aItem, t.Text, t.Type);
    if (aNotify) *aNotify = false;
    if (!TestMonitor(t.Type)) return false;
    const bool notify = TestNotify(t.Type);
    AppendEntry(FOverview[aItem].Caption + QLatin1Char(' ') + t.Text, t.Type, notify);
    if (aNotify) *aNotify = notify;
    return true;
}

bool TModuleStateKeeper::TestMonitor(int aType) const {
    // Without monitor-all, the class flags decide which changes get listed, and each listed change
    // notifies. With monitor-all, every change is listed and the same flags decide which ones
    // notify.
    if (FMonitorAll) return true;
    switch (StatusClassOf(aType)) {
    case scInformation: return FNotifyOnInformation;
    case scAttention: return FNotifyOnAttention;
    case scFault: return FNotifyOnFault;
    case scNone: return true;
    }
    return true;
}

bool TModuleStateKeeper::TestNotify(int aType) const {
    if (!FMonitorAll) return true;
    switch (StatusClassOf(aType)) {
    case scInformation: return FNotifyOnInformation;
    case scAttention: return FNotifyOnAttention;
    case scFault: return FNotifyOnFault;
    case scNone: return true;
    }
    return true;
}

void TModuleStateKeeper::DoNotify(bool aNotify) {
    if (aNotify) emit NotifyRequested(FPopupWindow, FPlaySound);
}

void TModuleStateKeeper::SetComPortState(TMonitorComStatus aOkStatus) {
    // An error shows as attention, OK as OK, and any other state as a question.
    const int type = aOkStatus == cstError ? imAttention : aOkStatus == cstOk ? imInfoOK : imInfoQuestion;
    if (aOkStatus == FLastComStatus) return;
    // A lost link makes every item unknown, so the next packet lists them all.
    if (aOkStatus == cstError) SetStatiUnknown();
    // Only the link item's type changes; its value text stays as it is.
    FOverview[oiLink].Type = type;
    emit OverviewChanged(oiLink);
    if (TestMonitor(type)) {
        const int row = AppendEntry(FOverview[oiLink].Caption, type, TestNotify(type));
        FList.SetTime(row, NowText());
        // The change out of the initial state is listed but does not notify.
        if (FLastComStatus != cstInit) DoNotify(TestNotify(type));
    }
    FLastComStatus = aOkStatus;
}
