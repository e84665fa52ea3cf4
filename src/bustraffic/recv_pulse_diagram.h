#pragma once
// TRecvPulseDiagram, the "KVX Traffic" window: the bus traffic log with its list, the receive pulse
// diagram of the entry under the cursor, the toolbox with the logging options, and the menus. The
// log itself is the engine TKVXTrafficLog, which the window owns and shows; it keeps logging while
// the window is hidden. Settings live in the section "KVXTraffic".

#include "doc_export_job.h"
#include "kvx_debug_form.h"
#include "message_box.h"
#include "traffic_log.h"
#include "traffic_selection.h"

#include <QPointer>
#include <QProgressDialog>
#include <array>
#include <functional>

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QSlider;
class QSplitter;
class TCOM;
class TKVXTexts;
class TPulseDiagram;
class TSelectionPopup;
class TTrafficListModel;
class TTrafficListView;

class TRecvPulseDiagram : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr int cHelpContext = 1301;
    static constexpr int LogViewMinHeight = 50;
    static constexpr int cDefaultImageHeight = 140;

    // tempBase: the program's temporary folder and name without extension. hub may be null (tests):
    // then nothing is registered and datagrams go to the sender set on the engine.
    TRecvPulseDiagram(TWindowHost* host, TKVXTexts* texts, const QString& tempBase, TCOM* hub,
                      QWidget* parent = nullptr);
    ~TRecvPulseDiagram() override;

    TKVXTrafficLog& Engine() { return *FEngine; }
    TTrafficListView* ListView() const { return FList; }
    TTrafficListModel* Model() const { return FModel; }
    TPulseDiagram* Diagram() const { return FDiagram; }
    TSelectionPopup* SelectionPopup(TSelectionKind kind) const { return FPopups[kind]; }

    // The main window's item "&Log Bus Traffic", kept checked while the window is visible.
    void SetMenuItem(QAction* item) { FMenuItem = item; }

    // Redraws the list (ShowLogEntrys).
    void ShowLogEntrys();
    // The pulse diagram takes the edges of the cursor entry (none without a cursor); at every page
    // drawing and whenever the cursor entry is rewritten.
    void LogDisplaySelectedEdges();
    // Writes the CSV of the edges of the entry at the selection's first end (or the cursor).
    bool ExportCsvOneEntry(const QString& fileName);
    void ExportCsvOneEntryClick();
    void ShowToolBox();
    void UpdateMenu();
    void SaveColumns(TIniFileX& ini) const;
    void LoadColumns(const TIniFileX& ini);

    // ---- Files, exports and the search ----
    // The file dialogs (tests replace them): the chosen name, empty when cancelled.
    enum TFileChoice { fcSave, fcLoad, fcExport };
    std::function<QString(TFileChoice, const QString& title)> ChooseFile;
    // "&Save to File": the save dialog, then the save; false when nothing was saved.
    bool SaveClick();
    // "&Load from File": the save question while the log holds unsaved entries, then the open dialog.
    void LoadClick();
    // Shows a saved traffic file (as Load does after its dialog); a file that cannot be shown is
    // named in a box and the log stays as it was.
    bool LoadFile(const QString& name);
    void ExportRtfToFile();
    // "Export RTF to Clipboard" (portrait) and "Export RTF Landscape to Clipboard".
    void ExportRtfToClipboard(bool landscape);
    // "&Find" shows the search window.
    void FindClick();
    void SetSearchDialog(QWidget* searchWindow) { FSearchDialog = searchWindow; }
    QWidget* SearchDialog() const { return FSearchDialog; }
    // "Auto Scroll" (a search unchecks it).
    void SetAutoScroll(bool on);
    TDocExportJob* RunningExport() const { return FExport; }
    QProgressDialog* ExportProgress() const { return FExportProgress; }
    TMessageBox* LastMessageBox() const { return FMessageBox; }
    QString ActDirectory() const { return FActDirectory; }
    QString TextFileDirectory() const { return FTextFileDirectory; }

    // Controls (tests click them).
    QCheckBox* CBLogTraffic = nullptr;
    QCheckBox* CBLogTriggeredTraffic = nullptr; // not shown; set by the menu item
    QCheckBox* CBLogWaveForm = nullptr;
    QCheckBox* CBLogTriggeredWaveform = nullptr;
    QCheckBox* CBLogSelectedTrafficOnly = nullptr;
    QCheckBox* CBAutoScroll = nullptr;
    QSlider* TBScale = nullptr;
    QFrame* ToolBox = nullptr;
    QLabel* LWriteError = nullptr; // shown while the log files cannot be written
    QAction* MIClearList = nullptr;
    QAction* MIClearElementTypes = nullptr;
    QAction* MILoggingMode = nullptr;
    QAction* MILoad = nullptr;
    QAction* MISave = nullptr;
    QAction* MIExportRtf = nullptr;
    QAction* MIExportRtfClipboard = nullptr;
    QAction* MIExportRtfLandscape = nullptr;
    QAction* MIExportCsv = nullptr;
    QAction* MIShowToolbox = nullptr;
    QAction* MILogTraffic = nullptr;
    QAction* MILogTriggeredTraffic = nullptr;
    QAction* MIAutoScroll = nullptr;
    QAction* MILogWaveform = nullptr;
    QAction* MILogTriggeredWaveform = nullptr;
    QAction* MIShowCommands = nullptr;
    QAction* MIDefaultColumns = nullptr;
    QAction* MIFind = nullptr;
    QAction* MIHelp = nullptr;
    QMenu* PopupMenu = nullptr;

protected:
    void FormShow() override;
    void SaveExtraToIni(TIniFileX& ini, const QString& section) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void SyncOptions();
    void UpdateTitle();
    void HeaderClicked(int column);
    void HideSelectionLists();
    void PlaceSelectionList(TSelectionKind kind, int column);
    void SelectionChanged();
    void ReadSettings();
    void ShowMessage(const QString& text, const QString& title, unsigned flags, std::function<void()> yes = {},
                     std::function<void()> no = {});
    QString DefaultChooseFile(TFileChoice kind, const QString& title);
    QString Choose(TFileChoice kind, const QString& title);
    void DoLoad();
    void RunExport(const QString& fileName, bool landscape);

    TKVXTexts* FTexts;
    QPointer<TCOM> FHub;
    TKVXTrafficLog* FEngine;
    TTrafficListModel* FModel = nullptr;
    TTrafficListView* FList = nullptr;
    TPulseDiagram* FDiagram = nullptr;
    QSplitter* FSplitter = nullptr;
    std::array<TSelectionPopup*, cSelectionKinds> FPopups{};
    QPointer<QAction> FMenuItem;
    QString FActDirectory;
    QString FTextFileDirectory;
    int FImageHeight = cDefaultImageHeight;
    QPointer<QWidget> FSearchDialog;
    QPointer<TDocExportJob> FExport;
    QPointer<QProgressDialog> FExportProgress;
    QPointer<TMessageBox> FMessageBox;
};
