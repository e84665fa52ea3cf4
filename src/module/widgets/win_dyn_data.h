#pragma once
// TKVXDynDataWin, "KVX Dynamic Data": shows the module's common and element dynamic data in two
// lists under a splitter, the element sums, and offers saving, loading, the RTF export, the reset of
// the counters, the choice of the layout file and an automatic update. The reading, the rows and the
// files live in TKVXDynData.

#include "dyn_data.h"
#include "kvx_debug_form.h"
#include "message_box.h"

#include <QPointer>
#include <QTimer>
#include <functional>

class QLabel;
class QSplitter;
class QStatusBar;
class QTreeWidget;
class TFileDialogState;
class TMessageBox;

class TKVXDynDataWin : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "KVXDynDataWin";
    static constexpr const char* cCaption = "KVX Dynamic Data";
    static constexpr int cMenuTag = 50;
    static constexpr int cHelpContext = 1300;
    static constexpr int cHintMaxWidth = 100;
    static constexpr int cHintTop = 17;
    static constexpr int cHintShowMs = 5000;

    // The dialogs: data files (".dyn"), the layout file (".msg"), the RTF export.
    enum TFileKind { fkLoad, fkSave, fkLayout, fkRtf };

    TKVXDynDataWin(TWindowHost* host, TCOM& hub, QWidget* parent = nullptr);
    ~TKVXDynDataWin() override;

    TKVXDynData& Engine() { return FEngine; }
    // The connected module's hardware type (the module state's).
    void SetHardwareTypeSource(std::function<int()> source) { FEngine.SetHardwareTypeSource(std::move(source)); }
    // The main window's menu entry: checked while the window is shown.
    void SetMenuItem(QAction* item);
    // Chooses a file; empty for none. Tests replace the dialogs with it.
    std::function<QString(TFileKind kind)> ChooseFile;
    // Where the clipboard export goes; by default the system clipboard.
    TDocClipboardSink ClipboardSink;

    // The menu's actions.
    void ClearList();
    void LoadFromFile();
    void SaveToFile();
    void ExportRtfToFile();
    void ExportRtfToClipboard();
    void Request();
    void ResetData();
    void SetAutoUpdate(bool on);
    void ChooseLayout();
    // One tick of the automatic update: a reading while the window is visible.
    void AutoUpdateTick();

    QTimer& AutoUpdateTimer() { return FAutoUpdateTimer; }
    QTreeWidget* CommonDynList() const { return FCommonList; }
    QTreeWidget* ElementDynList() const { return FElementList; }
    QLabel* HintWindow() const { return FHint; }
    QString PanelText(int panel) const;
    TMessageBox* MessageBox() const { return FMessageBox; }
    TFileDialogState* MsgFileDialog() const { return FMsgFileDialog; }
    // Shows the hint of element column c below the element list's header (an empty hint hides it).
    void ShowColumnHint(int column);

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ReadExtraFromIni(TIniFileX& ini, const QString& section) override;

private:
    void BuildMenu();
    void ShowEngine();
    void ShowWarning(const QString& text);
    void ShowBox(const QString& text, TMessageBoxFlags flags, std::function<void()> ok);
    QString Choose(TFileKind kind);
    QString DefaultChooseFile(TFileKind kind);

    TKVXDynData FEngine;
    QPointer<QAction> FMenuItem;
    QSplitter* FSplitter;
    QTreeWidget* FCommonList;
    QTreeWidget* FElementList;
    QStatusBar* FStatusBar;
    QLabel* FPanels[2];
    QLabel* FHint;
    QTimer FHintTimer;
    QTimer FAutoUpdateTimer;
    QAction* MIAutoUpdate = nullptr;
    TFileDialogState* FDataFileDialog;
    TFileDialogState* FMsgFileDialog;
    TFileDialogState* FRtfDialog;
    QPointer<TMessageBox> FMessageBox;
    QPointer<TMessageBox> FWarningBox;
    QStringList FElementCaptions; // the element columns shown
};
