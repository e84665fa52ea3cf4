#pragma once
// The datagram monitor window "KVXTrafficMonitor": shows the monitor engine (TDatagramMonitor) as a
// drawn list of the visible rows, with the options "Show Descriptions", "Auto Scroll", "log to
// Screen" / "log to File", the lamps "TXD" and "RXD", a pop-up menu on the list ("Clear list", "save
// to file", "paused") and the window menu (save, clear). New entries reach the list once per
// event-loop turn.

#include "datagram_monitor.h"
#include "kvx_debug_form.h"
#include "monitor_list_view.h"
#include "message_box.h"

#include <QPointer>
#include <functional>

class QAction;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QMenu;
class QRadioButton;

class TWinTrafficMonitor : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "WinTrafficMonitor";
    static constexpr int cMenuTag = 5;
    static constexpr const char* cSaveFilter = "All Files (*.*);;KVX Debug Traffic Files (*.txt)";

    // hub and texts may be null (no link, no type texts).
    TWinTrafficMonitor(TWindowHost* host, TCOM* hub, const TKVXTexts* texts, QWidget* parent = nullptr);
    ~TWinTrafficMonitor() override;

    TDatagramMonitor& Engine() { return FMonitor; }
    // The main window's item "Display Module &Interface": its mark follows the window's visibility.
    void SetMenuItem(QAction* item);

    // ---- Commands ----
    void ClearList();
    void SaveToFile();
    void SetPaused(bool paused);
    void LogToScreen();
    void LogToFile();
    // The pop-up menu of the list, 10 pixels right of and below the point.
    void ShowPopup(const QPoint& globalPos);

    // The save dialog; tests replace it. Returns the chosen name, empty when cancelled.
    std::function<QString()> ChooseFile;
    TMessageBox* LastMessageBox() const { return FMessageBox; }

    // Controls
    QCheckBox* CBShowDescriptions;
    QCheckBox* CBAutoScroll;
    QRadioButton* RBLogToScreen;
    QRadioButton* RBLogToFile;
    QButtonGroup* RGLogMode;
    QLabel* LTXD;
    QLabel* LRXD;
    QLabel* LWriteError;
    TMonitorListView* LogList;
    QMenu* PopupMenu;
    QAction* MIPopClearList;
    QAction* MIPopSaveToFile;
    QAction* MIPopPaused;
    QAction* MIClearList;
    QAction* MISaveToFile;

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildMenus();
    void EntriesChanged(int removed, int added);
    void UpdateLamps();
    void SetScreenMode();
    void ShowMessage(const QString& text, const QString& title, TMessageBoxFlags flags);
    QString DefaultChooseFile();

    TDatagramMonitor FMonitor;
    QPointer<QAction> FMenuItem;
    QPointer<TMessageBox> FMessageBox;
    QString FDialogFolder;
};
