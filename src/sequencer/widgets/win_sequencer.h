#pragma once
// The "Script" window: shows the sequencer engine (script list with markers and line numbers, message
// log, watch list, user action buttons) and forwards the user's actions to it. The log and the watch
// list are brought up to date once per turn of the event loop, however many changes came.

#include "kvx_debug_form.h"
#include "sequencer_engine.h"

#include <QPointer>

class QAction;
class QActionGroup;
class QListWidget;
class QToolBar;
class QTreeWidget;
class TFileDialogState;
class TMessageBox;

class TWinSequencer : public TKVXDebugForm {
    Q_OBJECT
public:
    TWinSequencer(TWindowHost* host, TSequencerEngine* engine, QWidget* parent = nullptr);

    TSequencerEngine& Engine() { return *FEngine; }
    QAction* Item(const QString& name) const;
    // Loads a script (the question comes first when the script was changed).
    void Load(const QString& fileName);
    // The selected script line, -1 without a selection.
    int SelectedLine() const;

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void SaveExtraToIni(TIniFileX& ini, const QString& section) override;
    void ReadExtraFromIni(TIniFileX& ini, const QString& section) override;

private:
    QAction* AddAction(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& key, const QString& hint);
    void BuildMenu();
    void RebuildLines();
    void UpdateLine(int line);
    void RebuildActions();
    void ScheduleRefresh();
    void Refresh();
    void ShowError(const QString& text);
    void LoadDialog();
    void SaveScriptDialog();
    void SaveLogDialog();

    TSequencerEngine* FEngine;
    QToolBar* FToolBar;
    QTreeWidget* FScript;
    QListWidget* FLog;
    QTreeWidget* FWatch;
    QAction* FSingleStepAction = nullptr;
    QAction* FNormalAction = nullptr;
    QAction* FActionSpacer = nullptr;
    QList<QAction*> FUserButtons;
    TFileDialogState* FLoadDialog;
    TFileDialogState* FSaveDialog;
    TFileDialogState* FLogDialog;
    QPointer<TMessageBox> FBox;
    QStringList FPendingLog;
    bool FLogCleared = false;
    bool FWatchDirty = false;
    bool FRefreshQueued = false;
    bool FUpdatingLines = false;
};
