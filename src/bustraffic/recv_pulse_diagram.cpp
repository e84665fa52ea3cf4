/*
 * Builds and runs the bus traffic window: a vertical splitter with the traffic list above the
 * pulse diagram, a toolbox of logging options below, the menus, and one filter popup per selection
 * kind. The window owns a TKVXTrafficLog engine, and the list model and view read that engine's
 * traffic and edges files. Engine signals drive redraws, the diagram's edges, the title and the
 * option check marks. User clicks go back to the engine through OptionClick, SetFilterOn and
 * SetAutoScroll, and SyncOptions then copies the engine's state back onto the controls. File
 * dialogs, message boxes and RTF exports are each routed through one helper, so tests can replace
 * the dialogs and watch the boxes.
 */
#include "recv_pulse_diagram.h"

#include "com_hub.h"
#include "doc_clipboard.h"
#include "doc_export_job.h"
#include "export_progress.h"
#include "ini_file_x.h"
#include "kvx_texts.h"
#include "message_box.h"
#include "pulse_diagram.h"
#include "selection_popup.h"
#include "traffic_list_model.h"
#include "traffic_list_view.h"
#include "window_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QSlider>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
// The ini section for this window's settings, read in ReadSettings and used for the column widths
// in SaveColumns and LoadColumns.
const QString cSectionName = QString::fromLatin1(TKVXTrafficLog::cSection);

// Maps a filter kind to the list column whose header carries its popup. Any value outside the four
// handled kinds gives -1.
int ColumnOfKind(TSelectionKind kind) {
    switch (kind) {
    case skAddrMode: return lcAddrMode;
    case skAddress: return lcAddress;
    case skCommand: return lcCommand;
    case skRecvStatus: return lcRecvStatus;
    }
    return -1;
}
} // namespace

// Order matters here: the engine must exist before BuildControls, because the model and view take
// its files. ReadSettings must follow both builds, because it sets the toolbox action, the slider,
// the splitter and the popups. The signals are connected only after settings are read.
TRecvPulseDiagram::TRecvPulseDiagram(TWindowHost* host, TKVXTexts* texts, const QString& tempBase, TCOM* hub,
                                     QWidget* parent)
    : TKVXDebugForm(host, cSectionName, QString::fromLatin1(TKVXTrafficLog::cCaption), parent), FTexts(texts),
      FHub(hub) {
    SetHelpContext(cHelpContext);
    FEngine = new TKVXTrafficLog(tempBase, texts, this);
    // The engine asks the host for the current authority level each time it needs it, through this
    // lambda. Without a host no source is set.
    if (host) FEngine->SetAuthorityLevelSource([host] { return host->AuthorityLevel(); });
    // With no hub (tests), nothing is registered.
    if (hub) FEngine->RegisterWithHub(*hub);
    BuildControls();
    BuildMenus();
    ReadSettings();

    // Each redraw request from the engine also refreshes the page line count (see ShowLogEntrys).
    connect(FEngine, &TKVXTrafficLog::RedrawRequested, this, &TRecvPulseDiagram::ShowLogEntrys);
    // Connected before the lambda below: Qt calls directly connected slots in the order they were
    // connected. The model therefore takes the rewritten entry before LogDisplaySelectedEdges
    // reads its edges from the model.
    connect(FEngine, &TKVXTrafficLog::EntryRewritten, FModel, &TTrafficListModel::EntryRewritten);
    // The module sends a waveform after the answer it belongs to: the cursor entry may get its edges
    // after its page was drawn.
    connect(FEngine, &TKVXTrafficLog::EntryRewritten, this, [this](qint64 entry) {
        // Only a rewrite of the cursor entry changes what the diagram shows.
        if (entry == FEngine->TrafficFile().ItemFocused) LogDisplaySelectedEdges();
    });
    // The model is reset before the redraw, so the list does not draw rows that the reset log no
    // longer has.
    connect(FEngine, &TKVXTrafficLog::LogReset, this, [this] {
        FModel->Reset();
        ShowLogEntrys();
    });
    connect(FEngine, &TKVXTrafficLog::TitleChanged, this, &TRecvPulseDiagram::UpdateTitle);
    // The red label stays visible until the engine reports LogWriteRecovered.
    connect(FEngine, &TKVXTrafficLog::LogWriteFailed, this, [this](const QString& why) {
        LWriteError->setText(QStringLiteral("Log file not written: ") + why);
        LWriteError->show();
    });
    connect(FEngine, &TKVXTrafficLog::LogWriteRecovered, LWriteError, &QWidget::hide);
    connect(FEngine, &TKVXTrafficLog::OptionsChanged, this, &TRecvPulseDiagram::SyncOptions);
    // Each exception gets its own box, which deletes itself on close. Its parent is the main
    // widget when the host has one, otherwise this window.
    connect(FEngine, &TKVXTrafficLog::ExceptionMessage, this, [this](const QString& text) {
        auto* box = new TMessageBox(Host() ? Host()->MainWidget() : this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("ExceptionBox"));
        box->Show(text, QStringLiteral("Exception"), mbFlag(mbIconError) | mbFlag(mbOk));
    });
    // The engine learns how many lines a page holds before the first drawing.
    FEngine->SetPageLines(FList->PageLines());
    // Brings the check boxes, menu checks and header marks in line with the options the engine
    // read from the ini.
    SyncOptions();
    UpdateTitle();
    // Marks the window to be reopened at the next start if it is open at exit.
    SetTag(SaveWindowTag); // reopened at the next start when open at exit
    FormCreate();
    // Only when the form has a frame widget.
    if (FrameWidget()) FrameWidget()->move(0, 0);
}

TRecvPulseDiagram::~TRecvPulseDiagram() {
    // Logging ends while this window is still whole: the engine's stop may let events run, and what
    // it reports reaches this window and its children.
    FEngine->Shutdown();
}

// The list and the diagram share a splitter. Stretch factor 1 on the list gives it any extra
// height, and neither pane can be collapsed to zero.
void TRecvPulseDiagram::BuildControls() {
    FModel = new TTrafficListModel(FEngine->TrafficFile(), FEngine->EdgesFile(), FTexts, this);
    FList = new TTrafficListView(FModel, FEngine->TrafficFile(), this);
    FList->setObjectName(QStringLiteral("LogView"));
    FList->setMinimumHeight(LogViewMinHeight + ColHeight + 3);
    FDiagram = new TPulseDiagram(this);
    FDiagram->setObjectName(QStringLiteral("ImageArea"));
    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->addWidget(FList);
    FSplitter->addWidget(FDiagram);
    FSplitter->setChildrenCollapsible(false);
    FSplitter->setStretchFactor(0, 1);

    // The toolbox groups two boxes side by side: the waveform options with the scale slider, and
    // the traffic options.
    ToolBox = new QFrame(this);
    ToolBox->setObjectName(QStringLiteral("ToolBox"));
    auto* wave = new QGroupBox(QStringLiteral(" Wave Form "), ToolBox);
    CBLogWaveForm = new QCheckBox(QStringLiteral("Always"), wave);
    CBLogWaveForm->setObjectName(QStringLiteral("CBLogWaveForm"));
    CBLogTriggeredWaveform = new QCheckBox(QStringLiteral("Triggered only"), wave);
    CBLogTriggeredWaveform->setObjectName(QStringLiteral("CBLogTriggeredWaveform"));
    TBScale = new QSlider(Qt::Horizontal, wave);
    TBScale->setObjectName(QStringLiteral("TBScale"));
    // The slider gives 0..30 ms. SetScale turns 0 into 1, so the diagram spans 1..30 ms; 10
    // matches the diagram's own default.
    TBScale->setRange(0, 30);
    TBScale->setValue(10);
    TBScale->setToolTip(QStringLiteral("scale of oscillogram"));
    auto* wl = new QHBoxLayout(wave);
    wl->addWidget(CBLogWaveForm);
    wl->addWidget(CBLogTriggeredWaveform);
    wl->addWidget(new QLabel(QStringLiteral("Scale"), wave));
    wl->addWidget(TBScale, 1);
    auto* traffic = new QGroupBox(QStringLiteral(" KVX Traffic "), ToolBox);
    CBLogTraffic = new QCheckBox(QStringLiteral("Always"), traffic);
    CBLogTraffic->setObjectName(QStringLiteral("CBLogTraffic"));
    CBLogTriggeredTraffic = new QCheckBox(QStringLiteral("Triggered only"), traffic);
    CBLogTriggeredTraffic->setObjectName(QStringLiteral("CBLogTriggeredTraffic"));
    // This box is never put into a layout and stays hidden. Its state is still set by SyncOptions,
    // and the menu item drives the option.
    CBLogTriggeredTraffic->hide();
    CBLogSelectedTrafficOnly = new QCheckBox(QStringLiteral("Filter On"), traffic);
    CBLogSelectedTrafficOnly->setObjectName(QStringLiteral("CBLogSelectedTrafficOnly"));
    CBLogSelectedTrafficOnly->setToolTip(QStringLiteral("show selected entries only (click 'type' for selection)"));
    CBAutoScroll = new QCheckBox(QStringLiteral("Auto Scroll"), traffic);
    CBAutoScroll->setObjectName(QStringLiteral("CBAutoScroll"));
    CBAutoScroll->setToolTip(QStringLiteral("scroll KVX traffic list on incoming data"));
    auto* tl = new QHBoxLayout(traffic);
    tl->addWidget(CBLogTraffic);
    tl->addWidget(CBLogSelectedTrafficOnly);
    tl->addWidget(CBAutoScroll);
    auto* boxLayout = new QHBoxLayout(ToolBox);
    boxLayout->setContentsMargins(2, 2, 2, 2);
    boxLayout->addWidget(wave, 1);
    boxLayout->addWidget(traffic, 1);

    // Sits above the splitter and takes no space while it is hidden.
    LWriteError = new QLabel(this);
    LWriteError->setObjectName(QStringLiteral("LWriteError"));
    LWriteError->setStyleSheet(QStringLiteral("color: red;"));
    LWriteError->hide();

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(LWriteError);
    v->addWidget(FSplitter, 1);
    v->addWidget(ToolBox);

    // The filter selection lists under the headers.
    for (int k = 0; k < cSelectionKinds; ++k) {
        // One popup per kind, stored at the index of its kind value. Each popup edits the engine's
        // selection list of that kind, and its object name is the kind's key.
        auto* popup = new TSelectionPopup(FEngine->Selection().List(TSelectionKind(k)), this);
        popup->setObjectName(TTrafficSelection::KeyOf(TSelectionKind(k)));
        connect(popup, &TSelectionPopup::SelectionChanged, this, &TRecvPulseDiagram::SelectionChanged);
        FPopups[size_t(k)] = popup;
    }

    // QCheckBox::clicked fires only on user action, not on setChecked. SyncOptions can therefore
    // set the boxes without sending the option back to the engine.
    const auto option = [this](QCheckBox* cb, TLogOption o) {
        connect(cb, &QCheckBox::clicked, this, [this, o](bool on) { FEngine->OptionClick(o, on); });
    };
    option(CBLogTraffic, loLogTraffic);
    option(CBLogTriggeredTraffic, loLogTriggeredTraffic);
    option(CBLogWaveForm, loLogWaveForm);
    option(CBLogTriggeredWaveform, loLogTriggeredWaveform);
    connect(CBLogSelectedTrafficOnly, &QCheckBox::clicked, this, [this](bool on) { FEngine->SetFilterOn(on); });
    connect(CBAutoScroll, &QCheckBox::clicked, this, &TRecvPulseDiagram::SetAutoScroll);
    // valueChanged also fires on setValue, so the scale read in ReadSettings reaches the diagram
    // through this connection as well.
    connect(TBScale, &QSlider::valueChanged, this, [this](int v) { FDiagram->SetScale(v); });
    // After every page drawing the diagram follows the cursor entry.
    connect(FList, &TTrafficListView::PageDrawn, this, &TRecvPulseDiagram::LogDisplaySelectedEdges);
    // A click into the list closes any open filter popup.
    connect(FList, &TTrafficListView::ListClicked, this, &TRecvPulseDiagram::HideSelectionLists);
    // Resizing the list changes how many lines fit on a page, and the engine is told the new
    // count.
    connect(FList, &TTrafficListView::PageLinesChanged, this, [this](int lines) { FEngine->SetPageLines(lines); });
    connect(FList, &TTrafficListView::HeaderClicked, this, &TRecvPulseDiagram::HeaderClicked);
    connect(FList, &TTrafficListView::ContextMenuRequested, this, [this](const QPoint& pos) { PopupMenu->popup(pos); });
}

// When the host offers no window menu, a free menu owned by this window is used instead. The
// actions then still exist for the context menu, the shortcuts and tests.
void TRecvPulseDiagram::BuildMenus() {
    QMenu* root = CreateWindowMenu(9);
    if (!root) root = new QMenu(this);
    root->setTitle(QStringLiteral("KVX &Traffic"));
    // An empty key sequence leaves the action without a shortcut.
    const auto item = [this](QMenu* m, const QString& name, const QString& text, const QKeySequence& key = {}) {
        QAction* a = m->addAction(text);
        a->setObjectName(name);
        if (!key.isEmpty()) a->setShortcut(key);
        return a;
    };
    QMenu* file = root->addMenu(QStringLiteral("F&ile"));
    MIClearList = item(file, QStringLiteral("MIClearList"), QStringLiteral("&Clear List"), QKeySequence(QStringLiteral("Ctrl+X")));
    MIClearElementTypes = item(file, QStringLiteral("MIClearElementTypes"), QStringLiteral("Clear Element Types"));
    MILoggingMode = item(file, QStringLiteral("MILoggingMode"), QStringLiteral("Logging &Mode"), QKeySequence(QStringLiteral("Ctrl+M")));
    MILoggingMode->setCheckable(true);
    MILoad = item(file, QStringLiteral("MILoad"), QStringLiteral("&Load from File"), QKeySequence(QStringLiteral("Ctrl+L")));
    MISave = item(file, QStringLiteral("MISave"), QStringLiteral("&Save to File"), QKeySequence(QStringLiteral("Ctrl+S")));
    MIExportRtf = item(file, QStringLiteral("MIExportRtf"), QStringLiteral("Export RTF to File"));
    MIExportRtfClipboard = item(file, QStringLiteral("MIExportRtfClipboard"), QStringLiteral("Export RTF to Clipboard"),
                                QKeySequence(QStringLiteral("Ctrl+C")));
    MIExportRtfLandscape = item(file, QStringLiteral("MIExportRtfLandscape"), QStringLiteral("Export RTF Landscape to Clipboard"));
    MIExportCsv = item(file, QStringLiteral("MIExportCsv"), QStringLiteral("Export CSV (one entry)"));

    QMenu* options = root->addMenu(QStringLiteral("&Options"));
    MIShowToolbox = item(options, QStringLiteral("MIShowToolbox"), QStringLiteral("Show Toolbox"));
    MILogTraffic = item(options, QStringLiteral("MILogTraffic"), QStringLiteral("Log KVX Traffic Data"));
    MILogTriggeredTraffic = item(options, QStringLiteral("MILogTriggeredTraffic"), QStringLiteral("Log Triggered KVX Traffic Data only"));
    MIAutoScroll = item(options, QStringLiteral("MIAutoScroll"), QStringLiteral("Auto Scroll KVX Traffic Data"));
    MILogWaveform = item(options, QStringLiteral("MILogWaveform"), QStringLiteral("Log Receive Waveform"));
    MILogTriggeredWaveform = item(options, QStringLiteral("MILogTriggeredWaveform"), QStringLiteral("Log Triggered Receive Waveform Only"));
    MIShowCommands = item(options, QStringLiteral("MIShowCommands"), QStringLiteral("Show Command Texts"));
    MIDefaultColumns = item(options, QStringLiteral("MIDefaultColumns"), QStringLiteral("Set Default Columns' Width"));
    // The logging options are checkable so that triggered(bool) carries the new state. The
    // show-toolbox and show-commands defaults below are replaced by the ini values in
    // ReadSettings.
    for (QAction* a : {MIShowToolbox, MILogTraffic, MILogTriggeredTraffic, MIAutoScroll, MILogWaveform,
                       MILogTriggeredWaveform, MIShowCommands})
        a->setCheckable(true);
    MIShowToolbox->setChecked(true);
    MIShowCommands->setChecked(true);
    MIFind = item(root, QStringLiteral("MIFind"), QStringLiteral("&Find"), QKeySequence(QStringLiteral("Ctrl+F")));
    MIHelp = item(root, QStringLiteral("MIHelp"), QStringLiteral("Help"), QKeySequence(Qt::Key_F1));

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    // The context menu reuses the same QAction objects, so enabling or disabling one in
    // UpdateTitle affects both menus.
    for (QAction* a : {MIClearList, MILoad, MISave, MIExportRtf, MIExportRtfClipboard, MIExportRtfLandscape})
        PopupMenu->addAction(a);

    connect(MIClearList, &QAction::triggered, FEngine, &TKVXTrafficLog::ClearList);
    connect(MIClearElementTypes, &QAction::triggered, FEngine, &TKVXTrafficLog::ClearElementTypes);
    // Toggling the mode changes the title and which file items are enabled, so the title is
    // refreshed at once.
    connect(MILoggingMode, &QAction::triggered, this, [this] {
        FEngine->LoggingModeClick();
        UpdateTitle();
    });
    connect(MILoad, &QAction::triggered, this, &TRecvPulseDiagram::LoadClick);
    connect(MISave, &QAction::triggered, this, &TRecvPulseDiagram::SaveClick);
    connect(MIExportRtf, &QAction::triggered, this, &TRecvPulseDiagram::ExportRtfToFile);
    connect(MIExportRtfClipboard, &QAction::triggered, this, [this] { ExportRtfToClipboard(false); });
    connect(MIExportRtfLandscape, &QAction::triggered, this, [this] { ExportRtfToClipboard(true); });
    connect(MIFind, &QAction::triggered, this, &TRecvPulseDiagram::FindClick);
    connect(MIExportCsv, &QAction::triggered, this, &TRecvPulseDiagram::ExportCsvOneEntryClick);
    connect(MIShowToolbox, &QAction::triggered, this, &TRecvPulseDiagram::ShowToolBox);
    const auto option = [this](QAction* a, TLogOption o) {
        // For a checkable action, triggered(bool) passes the state after the toggle, which becomes
        // the option's new value.
        connect(a, &QAction::triggered, this, [this, o](bool on) { FEngine->OptionClick(o, on); });
    };
    option(MILogTraffic, loLogTraffic);
    option(MILogTriggeredTraffic, loLogTriggeredTraffic);
    option(MILogWaveform, loLogWaveForm);
    option(MILogTriggeredWaveform, loLogTriggeredWaveform);
    // Goes through SyncOptions so that the toolbox check box shows the same state as the menu.
    connect(MIAutoScroll, &QAction::triggered, this, [this](bool on) {
        FEngine->SetAutoScroll(on);
        SyncOptions();
    });
    // UpdateMenu reads MIShowCommands itself, so the action's bool argument is not needed.
    connect(MIShowCommands, &QAction::triggered, this, &TRecvPulseDiagram::UpdateMenu);
    connect(MIDefaultColumns, &QAction::triggered, this, [this] {
        FList->DefaultColumns();
        UpdateMenu();
    });
    connect(MIHelp, &QAction::triggered, this, &TKVXDebugForm::FormHelp);
}

// Without a host nothing is read, and the splitter sizing, scale, menu update and toolbox
// placement below are skipped as well. All reads happen between Open and Close.
void TRecvPulseDiagram::ReadSettings() {
    if (!Host()) return;
    TIniFileX& ini = Host()->Ini();
    ini.Open();
    FEngine->ReadSettings(ini);
    // The popups reload after the engine's settings, since their lists belong to the engine's
    // selection.
    for (auto* p : FPopups) p->Reload();
    // The diagram height is clamped to 0..4000 px, default 140.
    FImageHeight = ini.ReadInteger(cSectionName, QStringLiteral("ImageHeight"), cDefaultImageHeight, 0, 4000);
    MIShowToolbox->setChecked(ini.ReadBool(cSectionName, QStringLiteral("ShowToolbox"), true));
    MIShowCommands->setChecked(ini.ReadBool(cSectionName, QStringLiteral("ShowCommands"), true));
    // Clamped to the slider's 0..30 range.
    TBScale->setValue(ini.ReadInteger(cSectionName, QStringLiteral("Scale"), 10, 0, 30));
    const QString appDir = QCoreApplication::applicationDirPath();
    FActDirectory = ini.ReadString(cSectionName, QStringLiteral("ActDirectory"), appDir);
    FTextFileDirectory = ini.ReadString(cSectionName, QStringLiteral("TextFileDirectory"), appDir);
    LoadColumns(ini);
    ini.Close();
    // The list keeps at least LogViewMinHeight. Example: window height 400 and image height 140
    // give {260, 140}; height 150 gives {50, 140}.
    FSplitter->setSizes({qMax(LogViewMinHeight, height() - FImageHeight), FImageHeight});
    // Covers the case where the stored value equals the slider's current 10, when setValue emits
    // no valueChanged.
    FDiagram->SetScale(TBScale->value());
    UpdateMenu();
    ShowToolBox();
}

// The diagram's current height is stored as ImageHeight, so the next ReadSettings restores where
// the splitter was.
void TRecvPulseDiagram::SaveExtraToIni(TIniFileX& ini, const QString& section) {
    FEngine->WriteSettings(ini);
    ini.WriteInteger(section, QStringLiteral("ImageHeight"), FDiagram->height());
    ini.WriteBool(section, QStringLiteral("ShowToolbox"), MIShowToolbox->isChecked());
    ini.WriteBool(section, QStringLiteral("ShowCommands"), MIShowCommands->isChecked());
    ini.WriteInteger(section, QStringLiteral("Scale"), TBScale->value());
    ini.WriteString(section, QStringLiteral("ActDirectory"), FActDirectory);
    ini.WriteString(section, QStringLiteral("TextFileDirectory"), FTextFileDirectory);
    SaveColumns(ini);
}

// Each column's width is stored under its Panel name.
void TRecvPulseDiagram::SaveColumns(TIniFileX& ini) const {
    for (int c = 0; c < cListColumnCount; ++c)
        ini.WriteInteger(cSectionName, QString::fromLatin1(ListColumnDef(c).Panel), FList->ColumnWidth(c));
}

// A missing key gives the column's default width; stored widths are clamped to 4..2000 px.
void TRecvPulseDiagram::LoadColumns(const TIniFileX& ini) {
    for (int c = 0; c < cListColumnCount; ++c) {
        const TListColumnDef& d = ListColumnDef(c);
        FList->SetColumnWidth(c, ini.ReadInteger(cSectionName, QString::fromLatin1(d.Panel), d.DefaultWidth, 4, 2000));
    }
}

// Also called at the end of ReadSettings, so the command column width set here overrides the width
// just loaded for it.
void TRecvPulseDiagram::UpdateMenu() {
    SyncOptions();
    const bool commands = MIShowCommands->isChecked();
    FModel->SetShowCommands(commands);
    // Command names need a wider column (80 px) than the bare command (35 px).
    FList->SetColumnWidth(lcCommand, commands ? 80 : 35);
    // Column widths may have changed, so visible popups are moved to stay under their headers.
    for (int k = 0; k < cSelectionKinds; ++k)
        if (FPopups[size_t(k)]->isVisible()) PlaceSelectionList(TSelectionKind(k), ColumnOfKind(TSelectionKind(k)));
    ShowLogEntrys();
}

// Copies the engine's state to each pair of check box and menu item. The action pointer is checked
// because the helper allows a missing menu item.
void TRecvPulseDiagram::SyncOptions() {
    const auto set = [](QCheckBox* cb, QAction* a, bool on) {
        cb->setChecked(on);
        if (a) a->setChecked(on);
    };
    set(CBLogTraffic, MILogTraffic, FEngine->Option(loLogTraffic));
    set(CBLogTriggeredTraffic, MILogTriggeredTraffic, FEngine->Option(loLogTriggeredTraffic));
    set(CBLogWaveForm, MILogWaveform, FEngine->Option(loLogWaveForm));
    set(CBLogTriggeredWaveform, MILogTriggeredWaveform, FEngine->Option(loLogTriggeredWaveform));
    set(CBAutoScroll, MIAutoScroll, FEngine->AutoScroll());
    // The filter box can be clicked only while some selection list is active, but its check mark
    // always follows FilterOn.
    const bool active = FEngine->Selection().CheckSelectionActive();
    CBLogSelectedTrafficOnly->setEnabled(active);
    CBLogSelectedTrafficOnly->setChecked(FEngine->FilterOn());
    // Headers of active lists are bold and red while the filter is on.
    for (int k = 0; k < cSelectionKinds; ++k) {
        const bool mark = FEngine->FilterOn() && FEngine->Selection().List(TSelectionKind(k)).Active();
        FList->MarkHeader(ColumnOfKind(TSelectionKind(k)), mark);
    }
}

// Clear and Save are enabled only while the engine reports MenuLogging. The logging-mode item is
// checked in vmLogView.
void TRecvPulseDiagram::UpdateTitle() {
    setWindowTitle(FEngine->Title());
    const bool logging = FEngine->MenuLogging();
    MIClearList->setEnabled(logging);
    MISave->setEnabled(logging);
    MILoggingMode->setChecked(FEngine->ViewMode() == vmLogView);
}

// Resizes the panes only when the splitter has both panes and one of them is under 20 px. The
// diagram then gets a third of the window height, less the toolbox when shown. Example: height 600
// and a 60 px toolbox give h = 180, and a 530 px splitter becomes {350, 180}.
void TRecvPulseDiagram::ShowToolBox() {
    const int total = FSplitter->height();
    QList<int> sizes = FSplitter->sizes();
    if (sizes.size() == 2 && total > 0 && (sizes[1] < 20 || total - sizes[1] < 20)) {
        const int h = (height() - (MIShowToolbox->isChecked() ? ToolBox->sizeHint().height() : 0)) / 3;
        FSplitter->setSizes({total - h, h});
    }
    ToolBox->setVisible(MIShowToolbox->isChecked());
}

// A redraw can change how many lines fit, so the engine gets the count again afterwards.
void TRecvPulseDiagram::ShowLogEntrys() {
    FList->ShowLogEntrys();
    FEngine->SetPageLines(FList->PageLines());
}

void TRecvPulseDiagram::LogDisplaySelectedEdges() {
    const TLogFile& f = FEngine->TrafficFile();
    const qint64 entry = f.ItemFocused;
    // With no cursor, or a cursor outside 0..Count-1, the diagram gets empty edges and shows only
    // its frame.
    FDiagram->SetEdges(entry >= 0 && entry < f.Count ? FModel->Edges(entry) : TKVXLogEdges());
}

void TRecvPulseDiagram::HideSelectionLists() {
    for (auto* p : FPopups) p->hide();
}

// Keeps the popup of kind aligned with the header section of column.
void TRecvPulseDiagram::PlaceSelectionList(TSelectionKind kind, int column) {
    FPopups[size_t(kind)]->FollowColumn(FList->Header(), column);
}

// Each header click toggles its own popup: visibility is read before all popups are hidden, so a
// second click only closes it. A column without a filter kind closes every popup and gives focus
// back to the list.
void TRecvPulseDiagram::HeaderClicked(int column) {
    for (int k = 0; k < cSelectionKinds; ++k) {
        if (ColumnOfKind(TSelectionKind(k)) != column) continue;
        TSelectionPopup* p = FPopups[size_t(k)];
        const bool show = !p->isVisible();
        HideSelectionLists();
        if (show) p->ShowBelow(FList->Header(), column);
        return;
    }
    HideSelectionLists();
    FList->setFocus();
}

// The active lists may have changed, so SyncOptions updates the filter box and the header marks.
void TRecvPulseDiagram::SelectionChanged() {
    FEngine->SelectionChanged();
    SyncOptions();
}

// Takes the first end of the selection when there is one, else the cursor. An entry out of range
// still writes the CSV of empty edges. Returns false if the file cannot be opened or fewer bytes
// are written than the text holds.
bool TRecvPulseDiagram::ExportCsvOneEntry(const QString& fileName) {
    TLogFile& f = FEngine->TrafficFile();
    const qint64 entry = f.SelectionPos1 >= 0 ? f.SelectionPos1 : f.ItemFocused;
    TKVXLogEdges edges;
    if (entry >= 0 && entry < f.Count) edges = FModel->Edges(entry);
    QFile out(fileName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray text = EdgesCsv(edges);
    return out.write(text) == text.size();
}

// The chosen folder is remembered even if the write then fails.
void TRecvPulseDiagram::ExportCsvOneEntryClick() {
    QFileDialog dlg(this, QStringLiteral("Export CSV (one entry)"), FTextFileDirectory,
                    QStringLiteral("all files (*.*);;CSV (with seperators) (*.csv)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("csv"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    const QString name = dlg.selectedFiles().constFirst();
    FTextFileDirectory = QFileInfo(name).absolutePath();
    if (!ExportCsvOneEntry(name)) {
        auto* box = new TMessageBox(this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->Show(QStringLiteral("Cannot write:\r") + name, QStringLiteral("Error"), mbFlag(mbIconError) | mbFlag(mbOk));
    }
}

// The baud warning appears at each show while the serial port runs below 115000. Its Yes callback
// holds the hub through a QPointer, so a hub deleted while the box is open is not touched.
void TRecvPulseDiagram::FormShow() {
    if (FirstShow() && FrameWidget()) FrameWidget()->move(0, 0);
    if (FHub && FHub->SerialInterface() && FHub->PortStatus().Baudrate < 115000) {
        auto* box = new TMessageBox(this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("BaudrateBox"));
        QPointer<TCOM> hub = FHub;
        box->Show(QStringLiteral("KVX traffic should be done with COM port\rbaudrate set to 115200.\r\rWould you like to "
                                 "change it now ?\r"),
                  QStringLiteral("Attention"), mbFlag(mbIconWarning) | mbFlag(mbYes) | mbFlag(mbNo), [hub] {
                      if (hub) hub->SetBaudIndex(BaudRateIndexOf(115200));
                  });
    }
    // Every show starts logging and asks the module again for traffic and waveform data.
    FEngine->StartLogging();
    FEngine->SendTrafficRequest();
    FEngine->SendWaveformRequest();
    if (FMenuItem) FMenuItem->setChecked(true);
    SyncOptions();
    UpdateTitle();
    ShowLogEntrys();
}

// Hiding does not stop the engine. It only unchecks the main menu item and closes the popups and
// the search window.
void TRecvPulseDiagram::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    if (FMenuItem) FMenuItem->setChecked(false);
    HideSelectionLists();
    if (FSearchDialog) FSearchDialog->hide();
}

void TRecvPulseDiagram::SetAutoScroll(bool on) {
    FEngine->SetAutoScroll(on);
    SyncOptions();
}

// ---- Files, exports and the search ----

namespace {
// Split on ";;" in DefaultChooseFile: index 0 is "all files", index 1 the specific type.
const char* const cTrafficFilter = "all files (*.*);;KVX traffic files (*.trf)";
const char* const cExportFilter = "all files (*.*);;Rich Text Format (*.rtf)";
} // namespace

// Only one box is tracked: a box still open is scheduled for deletion and replaced, so
// LastMessageBox always returns the newest. The yes and no callbacks are passed to the box.
void TRecvPulseDiagram::ShowMessage(const QString& text, const QString& title, unsigned flags,
                                    std::function<void()> yes, std::function<void()> no) {
    if (FMessageBox) FMessageBox->deleteLater();
    QWidget* parent = Host() && Host()->MainWidget() ? Host()->MainWidget() : this;
    FMessageBox = new TMessageBox(parent);
    FMessageBox->setObjectName(QStringLiteral("TrafficMessageBox"));
    FMessageBox->setAttribute(Qt::WA_DeleteOnClose);
    FMessageBox->Show(text, title, flags, std::move(yes), std::move(no));
}

// Save and export dialogs accept new names; load accepts only existing files. Exports start in the
// text-file folder, traffic files in FActDirectory. The default suffix is added when the user
// types none.
QString TRecvPulseDiagram::DefaultChooseFile(TFileChoice kind, const QString& title) {
    const bool save = kind != fcLoad;
    QFileDialog dlg(this, title, kind == fcExport ? FTextFileDirectory : FActDirectory);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters =
        QString::fromLatin1(kind == fcExport ? cExportFilter : cTrafficFilter).split(QStringLiteral(";;"));
    dlg.setNameFilters(filters);
    // The open dialog starts on "KVX traffic files".
    dlg.selectNameFilter(kind == fcLoad ? filters.value(1) : filters.value(0));
    dlg.setDefaultSuffix(kind == fcExport ? QStringLiteral("rtf") : QStringLiteral("trf"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().constFirst();
}

// Tests replace the dialog by setting ChooseFile; otherwise the real dialog runs.
QString TRecvPulseDiagram::Choose(TFileChoice kind, const QString& title) {
    return ChooseFile ? ChooseFile(kind, title) : DefaultChooseFile(kind, title);
}

// Returns false without a dialog when the engine is not in a state that allows saving, and when
// the name is refused by FileNameProblem before any write.
bool TRecvPulseDiagram::SaveClick() {
    if (!FEngine->MenuLogging()) return false;
    const QString name = Choose(fcSave, QStringLiteral("Save KVX Traffic"));
    if (name.isEmpty()) return false;
    const QString problem = TKVXTrafficLog::FileNameProblem(name, false);
    if (!problem.isEmpty()) {
        ShowMessage(problem, QStringLiteral("Error"), mbFlag(mbIconError) | mbFlag(mbOk));
        return false;
    }
    // Moving a large log to another file system copies it: that may take a while.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = FEngine->SaveKVXTraffic(name);
    // Restored before any box opens, so the box does not show the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        ShowMessage(QStringLiteral("The KVX traffic could not be saved:\r") + FEngine->LastFileError(),
                    QStringLiteral("Error"), mbFlag(mbIconError) | mbFlag(mbOk));
        // The title and list are refreshed after a failed save too.
        UpdateTitle();
        ShowLogEntrys();
        return false;
    }
    // The folder is remembered only after a successful save.
    FActDirectory = QFileInfo(name).absolutePath();
    UpdateTitle();
    ShowLogEntrys();
    return true;
}

// A cancelled dialog loads nothing.
void TRecvPulseDiagram::DoLoad() {
    const QString name = Choose(fcLoad, QStringLiteral("Load KVX Traffic"));
    if (!name.isEmpty()) LoadFile(name);
}

// On failure the engine's error text is shown and FActDirectory stays unchanged.
bool TRecvPulseDiagram::LoadFile(const QString& name) {
    if (!FEngine->LoadKVXTraffic(name)) {
        ShowMessage(FEngine->LastFileError(), QStringLiteral("Warning"), mbFlag(mbIconWarning) | mbFlag(mbOk));
        return false;
    }
    FActDirectory = QFileInfo(name).absolutePath();
    UpdateTitle();
    ShowLogEntrys();
    return true;
}

// With unsaved entries the answer comes later through a callback, so this returns at once. The
// QPointer guards against the window being deleted while the box is open. No loads without saving.
void TRecvPulseDiagram::LoadClick() {
    if (FEngine->Changed()) {
        QPointer<TRecvPulseDiagram> self(this);
        ShowMessage(QString::fromLatin1(TKVXTrafficLog::cSaveQuestion), QStringLiteral("Attention"),
                    mbFlag(mbIconWarning) | mbFlag(mbYes) | mbFlag(mbNo),
                    [self] {
                        // A load never goes on after a save that did not happen.
                        if (self && self->SaveClick()) self->DoLoad();
                    },
                    [self] {
                        if (self) self->DoLoad();
                    });
        return;
    }
    DoLoad();
}

// An empty file name selects the clipboard sink; a file export passes a default-constructed sink.
// The QPointer FExport becomes null when the job object is destroyed, which is what lets the next
// export start.
void TRecvPulseDiagram::RunExport(const QString& fileName, bool landscape) {
    TKVXTrafficExport& exp = FEngine->Export();
    exp.SetShowCommands(MIShowCommands->isChecked());
    TDocExportJob* job =
        exp.StartDataTable(fileName, landscape, fileName.isEmpty() ? DocClipboardSink() : TDocClipboardSink(), this);
    if (!job) {
        ShowMessage(exp.LastError(), QStringLiteral("Error"), mbFlag(mbIconError) | mbFlag(mbOk));
        return;
    }
    FExport = job;
    // Errors reported during the running export come back through ShowMessage.
    FExportProgress = ShowExportProgress(job, exp.ExportDialogTitle(), this, [this](const QString& error) {
        ShowMessage(error, QStringLiteral("Error"), mbFlag(mbIconError) | mbFlag(mbOk));
    });
}

void TRecvPulseDiagram::ExportRtfToFile() {
    TKVXTrafficExport& exp = FEngine->Export();
    // Without a valid selection only the hint is shown, even while another export runs.
    if (!exp.FileSelectionValid()) {
        ShowMessage(QString::fromLatin1(TKVXTrafficExport::cHint), QStringLiteral("Hint"),
                    mbFlag(mbIconInformation) | mbFlag(mbOk));
        return;
    }
    // A running export blocks a new one silently, before any dialog opens.
    if (FExport) return; // one export at a time
    const QString name = Choose(fcExport, exp.ExportDialogTitle());
    if (name.isEmpty()) return;
    // The folder is remembered before the export runs, whatever its outcome.
    FTextFileDirectory = QFileInfo(name).absolutePath();
    RunExport(name, false);
}

void TRecvPulseDiagram::ExportRtfToClipboard(bool landscape) {
    qint64 first = 0, last = 0;
    // Only the success of ExportRange decides here: false brings up the same hint as the file
    // export.
    if (!FEngine->Export().ExportRange(false, first, last)) {
        ShowMessage(QString::fromLatin1(TKVXTrafficExport::cHint), QStringLiteral("Hint"),
                    mbFlag(mbIconInformation) | mbFlag(mbOk));
        return;
    }
    if (FExport) return;
    RunExport(QString(), landscape);
}

// Does nothing until SetSearchDialog was called or after that window is deleted. A debug form is
// opened through ShowForm, any other widget with show.
void TRecvPulseDiagram::FindClick() {
    if (!FSearchDialog) return;
    if (auto* form = qobject_cast<TKVXDebugForm*>(FSearchDialog.data()))
        form->ShowForm();
    else
        FSearchDialog->show();
}
