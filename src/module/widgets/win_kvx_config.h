#pragma once
// The window "KVX Module Configuration": edits a configuration text and downloads it into the module
// through the configuration download engine (TKvxConfigTransfer). It shows the engine's progress and
// boxes and forwards the user's commands; the download itself runs in the engine.
//
// Commands (window menu): "&New" Ctrl+N, "&Open" Ctrl+O, "&Save" Ctrl+S, "&Download" Ctrl+D, "&Stop"
// Alt+S, "&Help" F1. The keys act while the focus is in the window, before any main-menu key.

#include "config_transfer.h"
#include "kvx_debug_form.h"
#include "message_box.h"

#include <QPointer>
#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QStatusBar;
class TFileDialogState;

class TWinKvxConfig : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "WinKvxConfig";
    static constexpr const char* cCaption = "KVX Module Configuration";
    static constexpr int cMenuTag = 30;
    static constexpr int cHelpContext = 1400;
    static constexpr const char* cFilter = "KVX configuration files (*.cfg);;all files (*.*)";
    static constexpr const char* cChangedQuestion = "Configuration changed. Do you want to save it ?";
    static constexpr const char* cStopHint = "if transfer hangs up - stop it with this button";

    // The engine outlives the window (the application owns it).
    TWinKvxConfig(TWindowHost* host, TKvxConfigTransfer& engine, QWidget* parent = nullptr);
    ~TWinKvxConfig() override;

    TKvxConfigTransfer& Engine() { return FEngine; }

    // ---- Operations for other windows ----
    // Downloads a text (the editor's, without a call-back, for "&Download"); see the engine.
    bool ConfigDownloadStart(const QStringList& aList, TKvxConfigTransfer::TDownloadDone aOnDownloadDone = {});
    // Puts a text into the editor (the autodetection's proposal); it counts as changed.
    void SetConfigText(const QStringList& lines);
    QStringList ConfigText() const;
    bool Changed() const { return FChanged; }
    QString FileName() const { return FFileName; }

    // ---- Commands ----
    void NewConfig();
    void OpenConfig();
    void SaveConfig();
    void Download();
    void Stop();

    // The file dialogs; tests replace them. Returns the chosen name, empty when cancelled.
    std::function<QString(bool save)> ChooseFile;
    TMessageBox* LastMessageBox() const { return FMessageBox; }

    QPlainTextEdit* MConfig;
    QStatusBar* StatusBar;
    QLabel* VProgress;
    QLabel* VLine;
    QAction* MINew;
    QAction* MIOpen;
    QAction* MISave;
    QAction* MIDownload;
    QAction* MIStop;
    QAction* MIHelp;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    void ShowBox(const TConfigBox& box);
    void ShowMessage(const QString& text, const QString& title, unsigned flags, std::function<void()> b1 = {},
                     std::function<void()> b2 = {}, std::function<void()> b3 = {});
    // Runs action when the text may be discarded: at once, or after the question (Yes saves first).
    void WhenDiscardable(std::function<void()> action);
    bool DoSave();
    void LoadFile(const QString& name);
    void SetFileName(const QString& name);
    void UpdateLine();
    void ActiveChanged(bool active);
    QAction* ActionForKey(const QKeySequence& key) const;

    TKvxConfigTransfer& FEngine;
    TFileDialogState* FFileDialog;
    QPointer<TMessageBox> FMessageBox;
    QString FFileName;
    bool FChanged = false;
    bool FLoading = false;
};
