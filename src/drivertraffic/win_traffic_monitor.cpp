/*
 * Builds the datagram monitor window around its own TDatagramMonitor engine, which the list view
 * reads directly to draw its rows. The constructor lays out the list over a bar of options and
 * lamps, then connects the engine's signals to list refreshes, lamp repaints and the red
 * write-error label. Showing the window unpauses the engine and registers its hooks. A hide that
 * the program itself causes stops file logging and returns the window to screen mode. While
 * logging to the file, the pop-up menu stays disabled, and the title names the file being written.
 */
#include "win_traffic_monitor.h"

#include "ini_file_x.h"
#include "window_host.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QVBoxLayout>

// ---- The window ----

TWinTrafficMonitor::TWinTrafficMonitor(TWindowHost* host, TCOM* hub, const TKVXTexts* texts, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(TDatagramMonitor::cCaption), parent),
      FMonitor(hub, texts) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(2);
    // The list is built on the engine itself, and the stretch factor 1 gives it all spare height
    // above the option bar.
    LogList = new TMonitorListView(FMonitor, this);
    lay->addWidget(LogList, 1);

    auto* bottom = new QHBoxLayout;
    CBShowDescriptions = new QCheckBox(QStringLiteral("Show Descriptions"), this);
    CBShowDescriptions->setObjectName(QStringLiteral("CBShowDescriptions"));
    CBShowDescriptions->setToolTip(QStringLiteral("show text for known values"));
    CBShowDescriptions->setChecked(true);
    CBAutoScroll = new QCheckBox(QStringLiteral("Auto Scroll"), this);
    CBAutoScroll->setObjectName(QStringLiteral("CBAutoScroll"));
    CBAutoScroll->setChecked(true);
    RBLogToScreen = new QRadioButton(QStringLiteral("log to Screen"), this);
    RBLogToScreen->setObjectName(QStringLiteral("RBLogToScreen"));
    RBLogToScreen->setChecked(true);
    RBLogToFile = new QRadioButton(QStringLiteral("log to File"), this);
    RBLogToFile->setObjectName(QStringLiteral("RBLogToFile"));
    // The group keeps the two radio buttons exclusive, so checking one in code (as SetScreenMode
    // does) unchecks the other.
    RGLogMode = new QButtonGroup(this);
    RGLogMode->setObjectName(QStringLiteral("RGLogMode"));
    RGLogMode->addButton(RBLogToScreen);
    RGLogMode->addButton(RBLogToFile);
    LWriteError = new QLabel(this);
    LWriteError->setObjectName(QStringLiteral("LWriteError"));
    LWriteError->setStyleSheet(QStringLiteral("color: red;"));
    LWriteError->hide();
    LTXD = new QLabel(QStringLiteral("TXD"), this);
    LTXD->setObjectName(QStringLiteral("LTXD"));
    LRXD = new QLabel(QStringLiteral("RXD"), this);
    LRXD->setObjectName(QStringLiteral("LRXD"));
    // A minimum width keeps both lamps the same size, and the filled background lets UpdateLamps'
    // style sheet colour show.
    for (QLabel* l : {LTXD, LRXD}) {
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(36);
        l->setAutoFillBackground(true);
    }
    bottom->addWidget(CBShowDescriptions);
    bottom->addWidget(CBAutoScroll);
    bottom->addSpacing(12);
    bottom->addWidget(RBLogToScreen);
    bottom->addWidget(RBLogToFile);
    bottom->addSpacing(12);
    bottom->addWidget(LWriteError);
    bottom->addStretch(1);
    bottom->addWidget(LTXD);
    bottom->addWidget(LRXD);
    lay->addLayout(bottom);
    resize(760, 420);

    // With a host, the file log is written next to the host's ini file when that file has a name.
    // The save dialog starts in the host's default folder.
    if (host) {
        const QString ini = host->Ini().FileName();
        if (!ini.isEmpty()) FMonitor.SetFileFolder(QFileInfo(ini).absolutePath());
        FDialogFolder = host->DefaultDialogFolder();
    }
    // The tooltip is set after SetFileFolder so it shows the path the file log will really use.
    RBLogToFile->setToolTip(FMonitor.FilePath());

    // Descriptions are drawn when rows are painted, so repainting the viewport is enough to apply
    // the change.
    connect(CBShowDescriptions, &QCheckBox::toggled, this, [this](bool on) {
        FMonitor.ShowDescriptions = on;
        LogList->viewport()->update();
    });
    // Only the user's choice opens or closes the file; a state restored from the ini file does not.
    connect(RBLogToScreen, &QRadioButton::clicked, this, &TWinTrafficMonitor::LogToScreen);
    connect(RBLogToFile, &QRadioButton::clicked, this, &TWinTrafficMonitor::LogToFile);
    connect(&FMonitor, &TDatagramMonitor::EntriesChanged, this, &TWinTrafficMonitor::EntriesChanged);
    // The source's row state is reset before ShowLogEntrys, so the view does not keep a display
    // start beyond the now empty list.
    connect(&FMonitor, &TDatagramMonitor::ListCleared, this, [this] {
        LogList->MonitorSource().Reset();
        LogList->ShowLogEntrys();
    });
    connect(&FMonitor, &TDatagramMonitor::DataGroupsChanged, LogList, &TMonitorListView::SyncDataColumns);
    connect(&FMonitor, &TDatagramMonitor::LampsChanged, this, &TWinTrafficMonitor::UpdateLamps);
    // The label stays visible until WriteRecovered hides it, or until a new LogToFile starts a
    // file.
    connect(&FMonitor, &TDatagramMonitor::WriteFailed, this, [this](const QString& why) {
        LWriteError->setText(QStringLiteral("File not written: ") + why);
        LWriteError->show();
    });
    connect(&FMonitor, &TDatagramMonitor::WriteRecovered, LWriteError, &QLabel::hide);
    connect(LogList, &TLogListView::ContextMenuRequested, this, &TWinTrafficMonitor::ShowPopup);

    BuildMenus();
    // Paints the lamps once at start, since LampsChanged only arrives when the engine's lamp state
    // changes.
    UpdateLamps();
    SetTag(SaveWindowTag); // reopened at the next start when open at exit
    FormCreate();
}

// Clears the engine's list and stops any file log before the engine member is destroyed.
TWinTrafficMonitor::~TWinTrafficMonitor() {
    FMonitor.ClearList();
    FMonitor.StopFileLog();
}

void TWinTrafficMonitor::BuildMenus() {
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    MIPopClearList = PopupMenu->addAction(QStringLiteral("Clear list"), this, &TWinTrafficMonitor::ClearList);
    MIPopClearList->setObjectName(QStringLiteral("MIPopClearList"));
    MIPopSaveToFile = PopupMenu->addAction(QStringLiteral("save to file"), this, &TWinTrafficMonitor::SaveToFile);
    MIPopSaveToFile->setObjectName(QStringLiteral("MIPopSaveToFile"));
    // This action has no slot of its own. Its toggled signal goes to SetPaused, so checking it in
    // code (as FormShow does) also reaches the engine.
    MIPopPaused = PopupMenu->addAction(QStringLiteral("paused"));
    MIPopPaused->setObjectName(QStringLiteral("MIPopPaused"));
    MIPopPaused->setCheckable(true);
    connect(MIPopPaused, &QAction::toggled, this, &TWinTrafficMonitor::SetPaused);

    QMenu* m = CreateWindowMenu(cMenuTag);
    // Each window-menu action is also added to the window, so its shortcut works without opening
    // the menu.
    auto add = [this, m](const char* name, const QString& text, const QKeySequence& key, void (TWinTrafficMonitor::*slot)()) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut); // only while the focus is in this window
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    MISaveToFile = add("MISaveToFile", QStringLiteral("&Save to File"), QKeySequence(Qt::CTRL | Qt::Key_S),
                       &TWinTrafficMonitor::SaveToFile);
    MIClearList = add("MIClearList", QStringLiteral("&Clear List"), QKeySequence(Qt::CTRL | Qt::Key_X),
                      &TWinTrafficMonitor::ClearList);
}

// A null item only forgets the previous one; that item is not unchecked.
void TWinTrafficMonitor::SetMenuItem(QAction* item) {
    FMenuItem = item;
    if (!item) return;
    item->setCheckable(true);
    item->setChecked(IsFormVisible());
    // Choosing the item while the window is shown leaves it shown: the mark follows the window.
    connect(item, &QAction::triggered, this, [this] {
        if (FMenuItem) FMenuItem->setChecked(IsFormVisible());
    });
}

// ---- Showing and hiding ----

void TWinTrafficMonitor::FormShow() {
    // Showing always resumes logging. Unchecking the pop-up mark also calls SetPaused(false)
    // through its toggled signal.
    FMonitor.bPaused = false;
    MIPopPaused->setChecked(false);
    // Whenever the window is shown without an open file it is in "log to Screen" (also when the
    // ini file restored "log to File").
    if (!FMonitor.bLogFileCreated()) SetScreenMode();
    // The engine is marked visible before its hooks are registered, and columns are synced to the
    // data groups before the rows are drawn.
    FMonitor.Visible = true;
    FMonitor.RegisterHooks();
    LogList->SyncDataColumns();
    LogList->ShowLogEntrys();
    if (FMenuItem) FMenuItem->setChecked(true);
}

void TWinTrafficMonitor::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    if (event->spontaneous()) return; // the main window was minimised
    // The window is really closing, so the file log ends and the next show starts in screen mode.
    FMonitor.Visible = false;
    FMonitor.StopFileLog();
    SetScreenMode();
    // Closes a pop-up that is still open, so it does not outlive the window.
    PopupMenu->hide();
    if (FMenuItem) FMenuItem->setChecked(false);
}

// Only resets the controls, title and pop-up menu. Callers that need the file closed call
// StopFileLog first.
void TWinTrafficMonitor::SetScreenMode() {
    RBLogToScreen->setChecked(true);
    setWindowTitle(QString::fromLatin1(TDatagramMonitor::cCaption));
    PopupMenu->setEnabled(true);
}

// ---- Display ----

void TWinTrafficMonitor::EntriesChanged(int removed, int) {
    TMonitorListSource& s = LogList->MonitorSource();
    if (removed > 0) s.RowsRemoved(removed);
    if (CBAutoScroll->isChecked()) s.SetDisplayStart(qMax<qint64>(0, FMonitor.Count() - LogList->PageLines()));
    LogList->ShowLogEntrys();
}

void TWinTrafficMonitor::UpdateLamps() {
    // The "lit" property records the lamp state apart from its colours: bright green when on, dark
    // green when off.
    auto paint = [](QLabel* l, bool on) {
        l->setStyleSheet(on ? QStringLiteral("background-color: #00e000; color: black;")
                            : QStringLiteral("background-color: #006000; color: #a0a0a0;"));
        l->setProperty("lit", on);
    };
    paint(LTXD, FMonitor.TxdLamp());
    paint(LRXD, FMonitor.RxdLamp());
}

void TWinTrafficMonitor::ShowPopup(const QPoint& globalPos) {
    // The menu is disabled while logging to the file, so right-clicking then shows nothing.
    if (!PopupMenu->isEnabled()) return;
    PopupMenu->popup(globalPos + QPoint(10, 10));
}

// ---- Commands ----

void TWinTrafficMonitor::ClearList() { FMonitor.ClearList(); }

void TWinTrafficMonitor::SetPaused(bool paused) {
    FMonitor.bPaused = paused;
    // Checks the mark only when it differs, so a call made from the action's own toggled signal
    // does not set it again.
    if (MIPopPaused->isChecked() != paused) MIPopPaused->setChecked(paused);
}

void TWinTrafficMonitor::LogToScreen() {
    FMonitor.StopFileLog();
    SetScreenMode();
}

void TWinTrafficMonitor::LogToFile() {
    // An already open file is kept; clicking "log to File" again does nothing.
    if (FMonitor.bLogFileCreated()) return;
    QString error;
    if (!FMonitor.StartFileLog(&error)) {
        // On failure the radio buttons go back to "log to Screen", and the box gives the path and
        // the engine's reason.
        SetScreenMode();
        ShowMessage(QStringLiteral("The file %1 cannot be created: %2").arg(FMonitor.FilePath(), error),
                    QStringLiteral("Error"), mbFlag(mbIconError) | mbFlag(mbOk));
        return;
    }
    LWriteError->hide();
    RBLogToFile->setChecked(true);
    setWindowTitle(QString::fromLatin1(TDatagramMonitor::cCaption) + QStringLiteral(" =>> ") +
                   QString::fromLatin1(TDatagramMonitor::cFileName));
    PopupMenu->setEnabled(false);
}

void TWinTrafficMonitor::SaveToFile() {
    // A test's ChooseFile is used instead of the dialog when it is set. An empty name means
    // cancelled, so nothing is saved.
    const QString name = ChooseFile ? ChooseFile() : DefaultChooseFile();
    if (name.isEmpty()) return;
    QString error;
    if (!FMonitor.SaveList(name, &error))
        ShowMessage(QStringLiteral("The list could not be saved to %1: %2").arg(name, error), QStringLiteral("Error"),
                    mbFlag(mbIconError) | mbFlag(mbOk));
}

QString TWinTrafficMonitor::DefaultChooseFile() {
    QFileDialog dlg(this, QStringLiteral("Save KVX Debug Traffic"), FDialogFolder);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Splitting on ";;" gives two filters, and value(1) preselects the second one, the .txt
    // filter. The default suffix adds ".txt" to a name typed without an extension.
    const QStringList filters = QString::fromLatin1(cSaveFilter).split(QStringLiteral(";;"));
    dlg.setNameFilters(filters);
    dlg.selectNameFilter(filters.value(1));
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    const QString f = dlg.selectedFiles().first();
    // The chosen file's folder becomes the start folder for the next save.
    FDialogFolder = QFileInfo(f).absolutePath();
    return f;
}

void TWinTrafficMonitor::ShowMessage(const QString& text, const QString& title, TMessageBoxFlags flags) {
    // Only one box is kept: the previous one is deleted later. WA_DeleteOnClose makes the QPointer
    // null once the user closes the box.
    if (FMessageBox) FMessageBox->deleteLater();
    // The box is parented to the main window when the host has one, otherwise to this window.
    QWidget* parent = Host() && Host()->MainWidget() ? Host()->MainWidget() : this;
    FMessageBox = new TMessageBox(parent);
    FMessageBox->setObjectName(QStringLiteral("MonitorMessageBox"));
    FMessageBox->setAttribute(Qt::WA_DeleteOnClose);
    FMessageBox->Show(text, title, flags);
}
