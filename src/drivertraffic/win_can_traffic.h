#pragma once
// The driver traffic log window "CAN Traffic": shows the log engine (TCanTrafficLog) as a drawn list
// with filter lists under the "Type" and "Addr" headers, the check boxes "Log Traffic", "Auto Scroll"
// and "Filter On", the notices of lost driver messages and of a log file that cannot be written, and
// the window menu (clear, logging mode, save, load, RTF export, find, default column widths).
//
// Other windows log driver packets through it: LogDriverPacketSent for a packet the tool sends to the
// module, LogModulePacketReceived for the module's answer, LogBusTraffic for a whole datagram.

#include "can_traffic_log.h"
#include "kvx_debug_form.h"
#include "message_box.h"

#include <QPointer>
#include <QProgressDialog>
#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class TCOM;
class TLogFilterPopup;
class TCanTrafficListView;
class TFileDialogState;


class TWinCanTraffic : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "WinCanTraffic";
    static constexpr int cMenuTag = 20;
    static constexpr const char* cSaveFilter = "all files (*.*);;CAN traffic files (*.trc)";
    static constexpr const char* cLoadFilter = "all files (*.*);;CAN traffic files (*.trc *.trf)";
    static constexpr const char* cExportFilter = "all files (*.*);;Rich Text Format (*.rtf)";
    static constexpr const char* cSaveQuestion = "CAN traffic has been logged. Would you like to save it ?";

    // hub may be null (no link); tempFileBase is the program's temporary file name without extension.
    // Description file warnings go to warning (a message box when not set).
    TWinCanTraffic(TWindowHost* host, TCOM* hub, const QString& tempFileBase, QWidget* parent = nullptr,
                   std::function<void(const QString&)> warning = {});
    ~TWinCanTraffic() override;

    TCanTrafficLog& Log() { return FLog; }

    // ---- Operations for other windows ----
    void LogBusTraffic(const TDebugDatagram& Datagram) { FLog.LogBusTraffic(Datagram); }
    void LogModuleCanMessages(const TDebugDatagram& Datagram) { FLog.LogModuleCanMessages(Datagram); }
    void LogDriverPacketSent(const TCanPacket& aPacket) { FLog.LogDriverPacketSent(aPacket); }
    void LogModulePacketReceived(const TCanPacket& aPacket) { FLog.LogModulePacketReceived(aPacket); }
    void SendTrafficRequest() { FLog.SendTrafficRequest(); }
    void SetTrafficRequestOnOff(bool aOnOff) { FLog.SetTrafficRequestOnOff(aOnOff); }
    bool LoggingActiv() const { return FLog.LoggingActiv(); }
    QString CanSourceStr(int aCanSource) const { return FLog.CanSourceStr(aCanSource); }
    QString CanTypeStr(int aCanType) const { return FLog.CanTypeStr(aCanType); }
    bool IsTypeSelected(int aCanType) const { return FLog.IsTypeSelected(aCanType); }
    bool IsAddressSelected(int aAddress) const { return FLog.IsAddressSelected(aAddress); }
    int LogPageLines() const { return FLog.LogPageLines(); }

    // The main window's menu item, checked while this window is visible.
    void SetMenuItem(QAction* item);
    QAction* MenuItem() const { return FMenuItem; }
    // The search window (it hands itself over when it is created).
    void SetSearchDialog(QWidget* searchWindow) { FSearchDialog = searchWindow; }
    QWidget* SearchDialog() const { return FSearchDialog; }

    void Redraw();
    // Shows the lost-packets notice when the hub's counter changed.
    void UpdateLostPackets();

    // ---- Menu commands ----
    void ClearList();
    void LoggingMode();
    void SaveToFile();
    void LoadFromFile();
    // Shows a saved driver traffic file (as Load does after its dialog); a file that cannot be read
    // is named in a box.
    bool LoadFile(const QString& name);
    void ExportRtfToFile();
    void ExportRtfToClipboard();
    void Find();
    void SetDefaultColumnsWidth();
    void OpenFilterList(int column);

    // The file dialogs; tests replace them. Returns the chosen name, empty when cancelled.
    enum TFileChoice { fcSave, fcLoad, fcExport };
    std::function<QString(TFileChoice, const QString& title)> ChooseFile;
    // The message box shown last (kept for the tests).
    TMessageBox* LastMessageBox() const { return FMessageBox; }
    // The export that is running (null when none) and its progress window.
    TDocExportJob* RunningExport() const { return FExport; }
    QProgressDialog* ExportProgress() const { return FExportProgress; }

    // Controls
    QCheckBox* CBLogTraffic;
    QCheckBox* CBAutoScroll;
    QCheckBox* CBFilterOn;
    QLabel* LLostPackets;
    QLabel* LWriteError;
    TCanTrafficListView* LogList;
    TLogFilterPopup* TypePopup;
    TLogFilterPopup* AddressPopup;
    QAction* MIClearList;
    QAction* MILoggingMode;
    QAction* MISaveToFile;
    QAction* MILoadFromFile;
    QAction* MIExportRTFFile;
    QAction* MIExportRTFClipboard;
    QAction* MIFind;
    QAction* MIDefaultColumns;

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;
    void SaveExtraToIni(TIniFileX& ini, const QString& section) override;
    void ReadExtraFromIni(TIniFileX& ini, const QString& section) override;

private:
    void BuildMenu();
    void ModeChanged();
    void FiltersChanged();
    void RestoreFiltersAndWidths(TIniFileX& ini, const QString& section);
    void ShowMessage(const QString& text, const QString& title, unsigned flags, std::function<void()> yes = {},
                     std::function<void()> no = {});
    QString DefaultChooseFile(TFileChoice kind, const QString& title);
    bool DoSave();
    void RunExport(const QString& fileName, TDocClipboardSink sink);
    void DoLoad();

    TCanTrafficLog FLog;
    TFileDialogState* FFileDialog;
    QPointer<QAction> FMenuItem;
    QPointer<QWidget> FSearchDialog;
    QPointer<TMessageBox> FMessageBox;
    QPointer<TDocExportJob> FExport;
    QPointer<QProgressDialog> FExportProgress;
    QString FBaseCaption;
};
