/*
 * The "Script" window over a TSequencerEngine: a two-column script list, a message log, a watch
 * list, and a toolbar and window menu whose actions call the engine. Engine signals drive the
 * view. Line signals rebuild or update script rows at once, while log messages and variable
 * changes are queued and coalesced into one deferred Refresh. Edits in the text column go back to
 * the engine through SetLineText, and the FUpdatingLines flag keeps the window's own row updates
 * from being sent back. Showing the window makes the engine active and hiding it makes it
 * inactive.
 */
#include "win_sequencer.h"

#include "form_ini_storage.h"
#include "ini_file_x.h"
#include "message_box.h"
#include "window_host.h"

#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The marker icons, drawn here: a green arrow for the current line, a red dot for a breakpoint.
QIcon MarkerIcon(int marker) {
    // The pixmap starts transparent, so ImgNone gives an empty icon of the same size.
    // ImgBreakActual draws both shapes, with the arrow painted after the dot so that it lies on
    // top.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (marker == ImgBreak || marker == ImgBreakActual) {
        p.setBrush(QColor(200, 0, 0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(2, 2, 12, 12));
    }
    if (marker == ImgActual || marker == ImgBreakActual) {
        p.setBrush(QColor(0, 160, 0));
        p.setPen(QColor(0, 90, 0));
        const QPointF arrow[] = {{3, 4}, {9, 4}, {9, 1}, {15, 8}, {9, 15}, {9, 12}, {3, 12}};
        p.drawPolygon(arrow, 7);
    }
    return QIcon(pm);
}

// The type icons of the watch list: a coloured square per type.
QIcon TypeIcon(int type) {
    // The array is indexed by type + 1, so vtDefault (-1) maps to gray at index 0 and vtConstant
    // (5) to index 6. qBound clamps any other value into 0..6.
    static const QColor colors[] = {Qt::gray, QColor(0, 120, 200), QColor(200, 120, 0), QColor(0, 150, 60),
                                    QColor(150, 0, 150), QColor(120, 120, 0), QColor(90, 90, 90)};
    QPixmap pm(12, 12);
    pm.fill(colors[qBound(0, type + 1, 6)]);
    return QIcon(pm);
}

// Only the text column of the script list is edited.
class TTextColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Column 0 holds the line number and the marker. Returning no editor keeps it read-only even
    // though every row carries the editable flag.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& index) const override {
        return index.column() == 1 ? QStyledItemDelegate::createEditor(parent, o, index) : nullptr;
    }
};

const QString cSeqFilter = QStringLiteral("KVX Sequence Files (*.seq);;All Files (*.*)");
const QString cLogFilter = QStringLiteral("Text Files (*.txt);;All Files (*.*)");

// The extension is appended only when the name has none: "run" becomes "run.seq", while "run.txt"
// stays as it is. An empty name from a cancelled dialog stays empty, so the callers skip saving.
QString WithExtension(const QString& file, const QString& ext) {
    if (file.isEmpty() || !QFileInfo(file).suffix().isEmpty()) return file;
    return file + QLatin1Char('.') + ext;
}

} // namespace

TWinSequencer::TWinSequencer(TWindowHost* host, TSequencerEngine* engine, QWidget* parent)
    : TKVXDebugForm(host, QStringLiteral("WinSequencer"), QStringLiteral("Script"), parent), FEngine(engine) {
    setObjectName(QStringLiteral("WinSequencer"));
    SetTag(SaveWindowTag);
    auto* root = new QVBoxLayout(this);
    FToolBar = new QToolBar(this);
    FToolBar->setObjectName(QStringLiteral("ToolBar"));
    root->addWidget(FToolBar);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("SplitterScript"));
    FScript = new QTreeWidget(split);
    FScript->setObjectName(QStringLiteral("LVScript"));
    FScript->setColumnCount(2);
    FScript->setHeaderLabels({QStringLiteral("Line"), QStringLiteral("Script")});
    FScript->setRootIsDecorated(false);
    FScript->setUniformRowHeights(true);
    FScript->setItemDelegate(new TTextColumnDelegate(FScript));
    // F2 is "Program Reset" here, never the edit key.
    FScript->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    // Return, Insert and Delete in the script list are caught by eventFilter before the tree
    // handles them.
    FScript->installEventFilter(this);
    auto* right = new QSplitter(Qt::Vertical, split);
    right->setObjectName(QStringLiteral("SplitterLog"));
    FLog = new QListWidget(right);
    FLog->setObjectName(QStringLiteral("LBMessages"));
    FLog->setUniformItemSizes(true);
    FWatch = new QTreeWidget(right);
    FWatch->setObjectName(QStringLiteral("LVWatch"));
    FWatch->setHeaderLabels({QStringLiteral("Variable"), QStringLiteral("Value")});
    FWatch->setRootIsDecorated(false);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    root->addWidget(split, 1);
    // Each dialog state remembers its last file. The load state's FileName is what "Reload Script"
    // reuses.
    FLoadDialog = new TFileDialogState(QStringLiteral("OpenSequence"), QDir::homePath(), this);
    FSaveDialog = new TFileDialogState(QStringLiteral("SaveSequence"), QDir::homePath(), this);
    FLogDialog = new TFileDialogState(QStringLiteral("SaveLog"), QDir::homePath(), this);
    BuildMenu();

    // Setting an icon or text in code also emits itemChanged. FUpdatingLines skips those, and the
    // column check ignores changes to column 0.
    connect(FScript, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (FUpdatingLines || column != 1) return;
        FEngine->SetLineText(FScript->indexOfTopLevelItem(item), item->text(1));
    });
    connect(FEngine, &TSequencerEngine::LinesChanged, this, &TWinSequencer::RebuildLines);
    connect(FEngine, &TSequencerEngine::LineChanged, this, &TWinSequencer::UpdateLine);
    // The view follows the current line only when the script is not in run mode, so a running
    // script does not scroll the list on every line.
    connect(FEngine, &TSequencerEngine::CurrentLineChanged, this, [this](int line) {
        if (FEngine->RunMode() != rmRun)
            if (QTreeWidgetItem* it = FScript->topLevelItem(line)) FScript->scrollToItem(it);
    });
    connect(FEngine, &TSequencerEngine::ActionsChanged, this, &TWinSequencer::RebuildActions);
    // Messages are collected in FPendingLog and added in one batch by Refresh, so a burst of
    // messages costs one list update.
    connect(FEngine, &TSequencerEngine::MessageAppended, this, [this](const QString& t) {
        FPendingLog << t;
        ScheduleRefresh();
    });
    // Clearing also drops the queued messages and marks the list for clearing. Refresh clears
    // first, so messages that arrive after the clear still appear.
    connect(FEngine, &TSequencerEngine::MessagesCleared, this, [this] {
        FPendingLog.clear();
        FLogCleared = true;
        ScheduleRefresh();
    });
    connect(FEngine, &TSequencerEngine::VariablesChanged, this, [this] {
        FWatchDirty = true;
        ScheduleRefresh();
    });
    // A line error is also traced into the message log before the box appears. ActionError only
    // shows the box.
    connect(FEngine, &TSequencerEngine::ErrorRaised, this, [this](const QString& e) {
        FEngine->TraceMessage(e);
        ShowError(e);
    });
    connect(FEngine, &TSequencerEngine::ActionError, this, &TWinSequencer::ShowError);
    // In the exclusive group, checking one action unchecks the other. setChecked does not emit
    // triggered, so this does not call back into the engine.
    connect(FEngine, &TSequencerEngine::SingleStepModeChanged, this, [this](bool on) {
        (on ? FSingleStepAction : FNormalAction)->setChecked(true);
    });
    // The rows and the watch list are filled from the engine's present state before FormCreate
    // runs.
    RebuildLines();
    FWatchDirty = true;
    Refresh();
    FormCreate();
}

QAction* TWinSequencer::AddAction(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& key,
                                  const QString& hint) {
    // Only actions with a hint also appear on the toolbar; the others stay in the menu only.
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
        FToolBar->addAction(a);
    }
    return a;
}

// Finds a menu action by its object name, such as "MIRun". Returns null while there is no window
// menu.
QAction* TWinSequencer::Item(const QString& name) const { return WindowMenu() ? WindowMenu()->findChild<QAction*>(name) : nullptr; }

void TWinSequencer::BuildMenu() {
    QMenu* menu = CreateWindowMenu(20);
    QMenu* file = menu->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("MIFile"));
    QMenu* run = menu->addMenu(QStringLiteral("&Run"));
    run->setObjectName(QStringLiteral("MIRun"));
    connect(AddAction(file, QStringLiteral("MIClearMessages"), QStringLiteral("&Clear Messages"), QKeySequence(Qt::CTRL | Qt::Key_X),
                      QStringLiteral("clear messages")),
            &QAction::triggered, FEngine, &TSequencerEngine::ClearMessages);
    connect(AddAction(file, QStringLiteral("MIReloadScript"), QStringLiteral("&Reload Script"), QKeySequence(Qt::CTRL | Qt::Key_R),
                      QStringLiteral("reload sequence")),
            &QAction::triggered, this, [this] {
                // If no script file has been chosen yet, this asks for one; otherwise it reloads
                // the last chosen name.
                if (FLoadDialog->FileName.isEmpty()) LoadDialog();
                else Load(FLoadDialog->FileName);
            });
    connect(AddAction(file, QStringLiteral("MILoadScript"), QStringLiteral("&Load Script"), QKeySequence(Qt::CTRL | Qt::Key_L), {}),
            &QAction::triggered, this, &TWinSequencer::LoadDialog);
    connect(AddAction(file, QStringLiteral("MISaveScript"), QStringLiteral("&Save Script"), {}, {}), &QAction::triggered, this,
            &TWinSequencer::SaveScriptDialog);
    connect(AddAction(file, QStringLiteral("MISaveLog"), QStringLiteral("Save Log Window"), QKeySequence(Qt::CTRL | Qt::Key_S), {}),
            &QAction::triggered, this, &TWinSequencer::SaveLogDialog);
    FToolBar->addSeparator();
    connect(AddAction(run, QStringLiteral("MIResetRun"), QStringLiteral("Reset && Run"), QKeySequence(Qt::Key_F10),
                      QStringLiteral("reset and run (F10)")),
            &QAction::triggered, FEngine, &TSequencerEngine::ResetAndRun);
    connect(AddAction(run, QStringLiteral("MIRun"), QStringLiteral("R&un"), QKeySequence(Qt::Key_F9), QStringLiteral("run (F9)")),
            &QAction::triggered, FEngine, &TSequencerEngine::Run);
    connect(AddAction(run, QStringLiteral("MIStep"), QStringLiteral("&Step"), QKeySequence(Qt::Key_F8), QStringLiteral("step (F8)")),
            &QAction::triggered, FEngine, &TSequencerEngine::Step);
    connect(AddAction(run, QStringLiteral("MIPause"), QStringLiteral("Program Pause"), QKeySequence(Qt::Key_F3),
                      QStringLiteral("sequence pause (F3)")),
            &QAction::triggered, FEngine, &TSequencerEngine::Pause);
    connect(AddAction(run, QStringLiteral("MIReset"), QStringLiteral("Program Reset"), QKeySequence(Qt::Key_F2),
                      QStringLiteral("stop / reset sequence (F2)")),
            &QAction::triggered, FEngine, &TSequencerEngine::ResetSequence);
    connect(AddAction(run, QStringLiteral("MIJumpToCursor"), QStringLiteral("Jump to &Cursor"), QKeySequence(Qt::Key_F4), {}),
            &QAction::triggered, this, [this] { FEngine->JumpToCursor(SelectedLine()); });
    connect(AddAction(run, QStringLiteral("MIToggleBreakpoint"), QStringLiteral("Toggle &Breakpoint"), QKeySequence(Qt::Key_F5),
                      QStringLiteral("toggle breakpoint (F5)")),
            &QAction::triggered, this, [this] {
                // Does nothing when no row is selected.
                if (SelectedLine() >= 0) FEngine->SetBreakPoint(SelectedLine(), bpToggle);
            });
    connect(AddAction(run, QStringLiteral("MIClearBreaks"), QStringLiteral("Clear &All Breaks"), {}, {}), &QAction::triggered,
            FEngine, &TSequencerEngine::ClearAllBreaks);
    QAction* help = menu->addAction(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("MIHelp"));
    connect(help, &QAction::triggered, this, &TKVXDebugForm::FormHelp);
    // The exclusive pair: single step or normal operation of the module.
    FToolBar->addSeparator();
    // A QActionGroup is exclusive by default, so exactly one of the pair is checked. "Normal"
    // starts checked.
    auto* pair = new QActionGroup(this);
    FSingleStepAction = FToolBar->addAction(QStringLiteral("Single Step"));
    FSingleStepAction->setObjectName(QStringLiteral("TBSingleStep"));
    FSingleStepAction->setToolTip(QStringLiteral("single step mode"));
    FNormalAction = FToolBar->addAction(QStringLiteral("Normal"));
    FNormalAction->setObjectName(QStringLiteral("TBNormalOperation"));
    FNormalAction->setToolTip(QStringLiteral("normal operation"));
    for (QAction* a : {FSingleStepAction, FNormalAction}) {
        a->setCheckable(true);
        pair->addAction(a);
    }
    FNormalAction->setChecked(true);
    // These fire only on user clicks. The engine's SingleStepModeChanged then sets the checked
    // state.
    connect(FSingleStepAction, &QAction::triggered, this, [this] { FEngine->SetModuleSingleStepMode(true); });
    connect(FNormalAction, &QAction::triggered, this, [this] { FEngine->SetModuleSingleStepMode(false); });
    // The expanding spacer pushes actions added after it, the user action buttons from
    // RebuildActions, to the right end of the toolbar.
    auto* spacer = new QWidget(FToolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    FActionSpacer = FToolBar->addWidget(spacer);
}

// A current row counts only if it is also selected. A current but deselected row gives -1, just
// like an empty list.
int TWinSequencer::SelectedLine() const {
    QTreeWidgetItem* it = FScript->currentItem();
    return it && it->isSelected() ? FScript->indexOfTopLevelItem(it) : -1;
}

void TWinSequencer::RebuildLines() {
    // Guards the itemChanged handler while rows are replaced wholesale.
    FUpdatingLines = true;
    FScript->clear();
    QList<QTreeWidgetItem*> items;
    const auto& lines = FEngine->Lines();
    for (int i = 0; i < lines.size(); ++i) {
        // Line numbers are shown 1-based. The row index equals the engine's line index.
        auto* it = new QTreeWidgetItem({QString::number(i + 1), lines[i].Text});
        it->setFlags(it->flags() | Qt::ItemIsEditable);
        it->setIcon(0, MarkerIcon(lines[i].Marker));
        it->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        items << it;
    }
    FScript->addTopLevelItems(items);
    FUpdatingLines = false;
}

void TWinSequencer::UpdateLine(int line) {
    QTreeWidgetItem* it = FScript->topLevelItem(line);
    // Both the row and the engine line must exist. A signal for a line beyond either is ignored.
    if (!it || line >= FEngine->Lines().size()) return;
    FUpdatingLines = true;
    it->setIcon(0, MarkerIcon(FEngine->Lines()[line].Marker));
    // The text is set only when it differs, which avoids a needless itemChanged and leaves an
    // unchanged row alone.
    if (it->text(1) != FEngine->Lines()[line].Text) it->setText(1, FEngine->Lines()[line].Text);
    FUpdatingLines = false;
}

void TWinSequencer::RebuildActions() {
    // Old buttons are deleted through deleteLater, so an action whose triggered signal is still
    // being handled is not destroyed under it.
    for (QAction* a : FUserButtons) {
        FToolBar->removeAction(a);
        a->deleteLater();
    }
    FUserButtons.clear();
    const QStringList names = FEngine->UserActions();
    for (int i = 0; i < names.size(); ++i) {
        // Buttons are captioned A1, A2, ... by position, and a click passes that index i to the
        // engine. The object name uses the "UserButton_" prefix and the action's name.
        auto* a = new QAction(QStringLiteral("A%1").arg(i + 1), FToolBar);
        a->setObjectName(QStringLiteral("UserButton_") + names[i]);
        a->setToolTip(names[i]);
        connect(a, &QAction::triggered, this, [this, i] { FEngine->MIUserActionClick(i); });
        FToolBar->addAction(a);
        FUserButtons << a;
    }
}

void TWinSequencer::ScheduleRefresh() {
    // At most one Refresh is queued. A zero-delay single shot runs it after the current event, so
    // any number of signals in one burst lead to one Refresh.
    if (FRefreshQueued) return;
    FRefreshQueued = true;
    QTimer::singleShot(0, this, &TWinSequencer::Refresh);
}

void TWinSequencer::Refresh() {
    // The flag is reset first, so a signal arriving after this point queues a new Refresh.
    FRefreshQueued = false;
    if (FLogCleared) {
        FLog->clear();
        FLogCleared = false;
    }
    if (!FPendingLog.isEmpty()) {
        FLog->addItems(FPendingLog);
        FPendingLog.clear();
        FLog->scrollToBottom();
    }
    if (FWatchDirty) {
        FWatchDirty = false;
        const auto& vars = FEngine->Variables();
        while (FWatch->topLevelItemCount() > vars.size()) delete FWatch->takeTopLevelItem(FWatch->topLevelItemCount() - 1);
        for (int i = 0; i < vars.size(); ++i) {
            QTreeWidgetItem* it = FWatch->topLevelItem(i);
            if (!it) it = new QTreeWidgetItem(FWatch);
            // The type is stored in UserRole so it can be compared without looking at the icon.
            // Name, icon and type are rewritten only when the name or type differs.
            if (it->text(0) != vars[i].Name || it->data(0, Qt::UserRole).toInt() != vars[i].Type) {
                it->setText(0, vars[i].Name);
                it->setIcon(0, TypeIcon(vars[i].Type));
                it->setData(0, Qt::UserRole, vars[i].Type);
            }
            if (it->text(1) != vars[i].Text) it->setText(1, vars[i].Text);
        }
    }
}

void TWinSequencer::ShowError(const QString& text) {
    // One message box is created on first use and reused for every later error.
    if (!FBox) {
        FBox = new TMessageBox(this);
        FBox->setObjectName(QStringLiteral("SequencerErrorBox"));
    }
    FBox->Show(text, QStringLiteral("Error"), mbFlag(mbOk) | mbFlag(mbIconError));
}

void TWinSequencer::Load(const QString& fileName) {
    const auto load = [this, fileName] {
        QString error;
        // A box appears only when loading failed and the engine gave an error text.
        if (!FEngine->LoadSequence(fileName, &error) && !error.isEmpty()) ShowError(error);
    };
    // An unchanged script loads at once. A changed one first asks Yes/No, and load is handed to
    // the box as its callback.
    if (!FEngine->Changed()) {
        load();
        return;
    }
    if (!FBox) FBox = new TMessageBox(this);
    FBox->Show(QStringLiteral("The script was changed. Load \"%1\" all the same?").arg(fileName), QStringLiteral("Script"),
               mbFlag(mbYes) | mbFlag(mbNo) | mbFlag(mbIconQuestion), load);
}

void TWinSequencer::LoadDialog() {
    const QString f = FLoadDialog->GetOpenFileName(this, QStringLiteral("Load Script"), cSeqFilter);
    if (!f.isEmpty()) Load(f);
}

void TWinSequencer::SaveScriptDialog() {
    // An empty name from a cancelled dialog skips saving; otherwise a missing ".seq" is added.
    const QString f = WithExtension(FSaveDialog->GetSaveFileName(this, QStringLiteral("Save Script"), cSeqFilter), QStringLiteral("seq"));
    QString error;
    if (!f.isEmpty() && !FEngine->SaveSequence(f, &error)) ShowError(error);
}

void TWinSequencer::SaveLogDialog() {
    const QString f = WithExtension(FLogDialog->GetSaveFileName(this, QStringLiteral("Save Log Window"), cLogFilter), QStringLiteral("txt"));
    QString error;
    if (!f.isEmpty() && !FEngine->SaveLog(f, &error)) ShowError(error);
}

bool TWinSequencer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FScript && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        // Return always appends a "__" line at the end and makes it current, whatever row is
        // selected.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            FEngine->AppendLine();
            FScript->setCurrentItem(FScript->topLevelItem(FScript->topLevelItemCount() - 1));
            return true;
        }
        if (k->key() == Qt::Key_Insert) {
            // Inserts above the selected row, or above row 0 when none is selected. Like Delete,
            // the key is consumed even when the engine refuses because it is not stopped.
            FEngine->SeqInsertLine(qMax(0, SelectedLine()));
            return true;
        }
        if (k->key() == Qt::Key_Delete && SelectedLine() >= 0) {
            FEngine->DeleteLine(SelectedLine());
            return true;
        }
    }
    return TKVXDebugForm::eventFilter(watched, event);
}

// Makes the engine active so its receivers act. hideEvent reverses this, which destroys the user
// timers and pauses a running script.
void TWinSequencer::FormShow() { FEngine->SetActive(true); }

void TWinSequencer::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    FEngine->SetActive(false);
}

void TWinSequencer::SaveExtraToIni(TIniFileX& ini, const QString& section) {
    // Only the width of the watch list's name column is kept in the ini file. ReadExtraFromIni
    // restores it from the same key.
    ini.WriteInteger(section, QStringLiteral("VarNameColWidth"), FWatch->columnWidth(0));
}

void TWinSequencer::ReadExtraFromIni(TIniFileX& ini, const QString& section) {
    FWatch->setColumnWidth(0, ini.ReadInteger(section, QStringLiteral("VarNameColWidth"), 120, 10, 2000));
}
