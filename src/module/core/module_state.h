#pragma once
// What the tool knows of the module from its status packets: the hardware type, the loop side and
// the operating mode, and whether a controller board answers (the KVXi hub), with the hub's AUX
// relay state and battery warning. It also records every change of the module's state and of the
// link in a change list with an overview of the latest values; the module state monitor window
// shows them, the status bar and the other windows read the hardware type and loop side.

#include "com_hub.h"
#include "datagram_records.h"
#include "module_state_texts.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QTimer>

// Short text of an operating mode byte for the status bar: "Stopped", "Normal", "EMC Test",
// "Bus Test", "Factory Def." (15), otherwise two hexadecimal digits and "h".
QString OpModeShortStr(int aOpMode);


// The link state between PC and module, as the main window reports it.
enum TMonitorComStatus { cstInit = 0, cstError = 1, cstOk = 2 };

// The monitor's link state for the hub's port status: searching is the start state, a fault an
// error, a working or fixed-rate link OK.
inline TMonitorComStatus MonitorComStatusOf(TComStatus aStatus) {
    switch (aStatus) {
    case psNOK: return cstError;
    case psOK:
    case psFixed: return cstOk;
    default: return cstInit;
    }
}

// One entry of the change list.
struct TStateChangeEntry {
    QString Caption;
    int Type = imInfo;
    QString Time; // "HH:mm:ss" on the first entry of a status packet, else empty
    bool Notify = false;
};

// The change list as a two-column table ("Status Description", "Time"); Qt::UserRole of a row gives
// the entry's type. Rows are only appended and trimmed from the front.
class TStateChangeList : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(FEntries.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

    const TStateChangeEntry& At(int row) const { return FEntries.at(row); }
    int Count() const { return int(FEntries.size()); }
    void Append(const TStateChangeEntry& e);
    void SetTime(int row, const QString& time);
    void Clear();

private:
    QList<TStateChangeEntry> FEntries;
};

class TModuleStateKeeper : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool MonitorAll READ MonitorAll WRITE SetMonitorAll NOTIFY OptionsChanged)
    Q_PROPERTY(bool NotifyOnFault READ NotifyOnFault WRITE SetNotifyOnFault NOTIFY OptionsChanged)
    Q_PROPERTY(bool NotifyOnAttention READ NotifyOnAttention WRITE SetNotifyOnAttention NOTIFY OptionsChanged)
    Q_PROPERTY(bool NotifyOnInformation READ NotifyOnInformation WRITE SetNotifyOnInformation NOTIFY OptionsChanged)
    Q_PROPERTY(bool PopupWindow READ PopupWindow WRITE SetPopupWindow NOTIFY OptionsChanged)
    Q_PROPERTY(bool PlaySound READ PlaySound WRITE SetPlaySound NOTIFY OptionsChanged)
public:
    // Longest change list: a longer one loses its oldest half before the next entry.
    static constexpr int ListLimit = 200;
    // The overview items, in list order of "[ModuleStatusNames]".
    enum TOverviewItem { oiOpMode, oiOpStatus, oiKvxBus, oiErtBus, oiHistory, oiLink, oiCount };
    struct TOverview {
        QString Caption;
        QString Value;
        int Type = imInfoQuestion;
    };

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

    // The description texts. LoadDescriptionFile reads them and captions the overview; it returns the
    // file's warning or an empty text.
    const TModuleStateTexts& Texts() const { return FTexts; }
    QString LoadDescriptionFile(const QString& aFileName);
    void InitStatusCaption();

    TStateChangeList& ChangeList() { return FList; }
    const TOverview& Overview(int aItem) const { return FOverview[aItem]; }
    // The last status packet as compared (all 255 and mode 254 after a reset), and whether every item
    // of the next packet counts as changed whatever its value.
    const TModuleStatusPacket& LastStatus() const { return FLastStatusPacket; }
    bool StatusUnknown() const { return FStatusUnknown; }
    TMonitorComStatus LastComStatus() const { return FLastComStatus; }

    // The link state from the main window.
    void SetComPortState(TMonitorComStatus aOkStatus);
    // Every overview value becomes "unknown"; the next packet lists all five items.
    void SetStatiUnknown();
    // Sets one overview item from a list's text and lists it when the options say so. Returns whether
    // an entry was added; *aNotify tells whether it asks for a notification.
    bool SetStatus(const TValueStringList& aList, int aValue, int aParam1, int aParam2, int aItem, bool* aNotify = nullptr);
    bool TestMonitor(int aType) const;
    bool TestNotify(int aType) const;
    // Asks for a notification (NotifyRequested) when aNotify is set.
    void DoNotify(bool aNotify);

    bool MonitorAll() const { return FMonitorAll; }
    bool NotifyOnFault() const { return FNotifyOnFault; }
    bool NotifyOnAttention() const { return FNotifyOnAttention; }
    bool NotifyOnInformation() const { return FNotifyOnInformation; }
    bool PopupWindow() const { return FPopupWindow; }
    bool PlaySound() const { return FPlaySound; }
    void SetMonitorAll(bool on) { SetOption(FMonitorAll, on); }
    void SetNotifyOnFault(bool on) { SetOption(FNotifyOnFault, on); }
    void SetNotifyOnAttention(bool on) { SetOption(FNotifyOnAttention, on); }
    void SetNotifyOnInformation(bool on) { SetOption(FNotifyOnInformation, on); }
    void SetPopupWindow(bool on) { SetOption(FPopupWindow, on); }
    void SetPlaySound(bool on) { SetOption(FPlaySound, on); }

signals:
    // A change asks for attention: show the monitor, bring it to the front (aPopup), play
    // "SYSTEMASTERISK" (aSound).
    void NotifyRequested(bool aPopup, bool aSound);
    void OverviewChanged(int aItem);
    void OptionsChanged();
    void LoopSideChanged(int side);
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
    void SetOption(bool& option, bool on) {
        if (option == on) return;
        option = on;
        emit OptionsChanged();
    }
    int AppendEntry(const QString& caption, int type, bool notify);
    void SetOverview(int item, const QString& value, int type);

    TCOM& FHub;
    TModuleStateTexts FTexts;
    TStateChangeList FList;
    TOverview FOverview[oiCount];
    TModuleStatusPacket FLastStatusPacket;
    bool FStatusUnknown = true;
    TMonitorComStatus FLastComStatus = cstInit;
    bool FMonitorAll = true;
    bool FNotifyOnFault = false;
    bool FNotifyOnAttention = false;
    bool FNotifyOnInformation = false;
    bool FPopupWindow = true;
    bool FPlaySound = true;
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
