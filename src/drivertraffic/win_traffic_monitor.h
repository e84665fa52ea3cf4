#pragma once
// The datagram monitor window "KVXTrafficMonitor": shows the monitor engine (TDatagramMonitor) as a
// drawn list of the visible rows, with the options "Show Descriptions", "Auto Scroll", "log to
// Screen" / "log to File", the lamps "TXD" and "RXD", a pop-up menu on the list ("Clear list", "save
// to file", "paused") and the window menu (save, clear). New entries reach the list once per
// event-loop turn.

#include "datagram_monitor.h"
#include "kvx_debug_form.h"
#include "log_list_view.h"
#include "message_box.h"

#include <QPointer>
#include <functional>

class QAction;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QMenu;
class QRadioButton;

// The list's rows and view state over the monitor's ring: the first row shown and the cursor; the
// selection is the cursor row.
class TMonitorListSource : public TLogListSource {
public:
    explicit TMonitorListSource(const TDatagramMonitor& monitor) : FMonitor(monitor) {}
    qint64 Count() const override { return FMonitor.Count(); }
    qint64 DisplayStart() const override { return FStart; }
    void SetDisplayStart(qint64 row) override { FStart = qMax<qint64>(0, row); }
    qint64 ItemFocused() const override { return FFocus; }
    void SetItemFocused(qint64 row) override { FFocus = row; }
    void JumpItemFocused(qint64 delta) override;
    void MoveSelection(qint64, bool) override {}
    bool ItemSelected(qint64 row) const override { return row == FFocus; }
    // The oldest rows were removed: what is shown moves up with them.
    void RowsRemoved(qint64 removed);
    void Reset() { FStart = 0, FFocus = -1; }

private:
    const TDatagramMonitor& FMonitor;
    qint64 FStart = 0;
    qint64 FFocus = -1;
};

class TMonitorListView : public TLogListView {
    Q_OBJECT
public:
    static constexpr int cDataColumnWidth = 344;

    explicit TMonitorListView(const TDatagramMonitor& monitor, QWidget* parent = nullptr);
    TMonitorListSource& MonitorSource() const { return static_cast<TMonitorListSource&>(Source()); }
    // Adds data columns until the list has as many as the monitor's data groups.
    void SyncDataColumns();
    // The rows painted last (the tests count that only the visible page is built).
    int RowsBuilt() const { return FRowsBuilt; }

protected:
    void PaintRow(QPainter& p, qint64 entry, const TRowPaint& row) override;

private:
    const TDatagramMonitor& FMonitor;
    int FRowsBuilt = 0;
};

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
