/*
 * Shows the module's dynamic data, held by a TKVXDynData engine, in two lists split vertically:
 * common data on top and per-element columns below, with two status panels underneath. Each
 * Changed signal from the engine runs ShowEngine. ShowEngine rebuilds the element columns only
 * when their captions change; otherwise it appends new rows and refreshes the text of existing
 * ones. Menu commands either act on the engine directly or first pick a file through Choose, which
 * remembers the name and folder in one of three TFileDialogState objects. A click on an element
 * column header shows a timed hint label, and a mouse move over the watched widgets hides it.
 * Questions and warnings use non-modal TMessageBox instances kept in QPointers.
 */
#include "win_dyn_data.h"

#include "doc_clipboard.h"
#include "form_ini_storage.h"
#include "message_box.h"
#include "window_host.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Background for rows 0, 2, 4 and so on, which shades every other row starting with the first.
const QColor cEvenRowColor(255, 255, 192);

// Each filter string has two entries split at ";;", and DefaultChooseFile preselects the second
// one.
const char* const cDataFilter = "all files (*.*);;KVX dynamic data files (*.dyn)";
const char* const cMsgFilter = "all files (*.*);;KVX debug message files (KVXDyn*.msg)";
const char* const cRtfFilter = "all files (*.*);;Rich Text Format (*.rtf)";

// Creates a flat single-selection list whose last column does not stretch, so the widths that
// ShowRows and ShowEngine set stay as they are.
QTreeWidget* NewList(const QString& name, QWidget* parent) {
    auto* l = new QTreeWidget(parent);
    l->setObjectName(name);
    l->setRootIsDecorated(false);
    l->setUniformRowHeights(true);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->header()->setStretchLastSection(false);
    l->setMouseTracking(true);
    return l;
}

// Brings a list to the engine's rows: the rows are only ever appended to or cleared as a whole.
void ShowRows(QTreeWidget* list, const QList<TDynColumn>& columns, const QList<TDynRow>& rows, bool rewrite) {
    // Clears the list when it has more items than the engine has rows, which means the engine was
    // cleared, or when rewrite is set. For example, 5 items and 3 rows give a clear, and then 3
    // items are created again.
    if (list->topLevelItemCount() > rows.size() || rewrite) list->clear();
    // Creates items only for new rows. Shading and alignment are set once per item and depend only
    // on its index, which holds because rows are only ever appended.
    for (int i = list->topLevelItemCount(); i < rows.size(); ++i) {
        auto* item = new QTreeWidgetItem(list);
        if (i % 2 == 0)
            for (int c = 0; c < columns.size(); ++c) item->setBackground(c, cEvenRowColor);
        for (int c = 0; c < columns.size(); ++c)
            if (columns[c].RightAligned) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Every row's text is set again because values in existing rows can change between updates.
    for (int i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        item->setText(0, rows[i].Caption);
        // Column 0 shows the caption, and column c shows Texts[c-1]; value() gives an empty string
        // when a row has fewer texts.
        for (int c = 1; c < columns.size(); ++c) item->setText(c, rows[i].Texts.value(c - 1));
    }
    // Columns are only ever widened to TabWidth, never narrowed, so a column the user widened
    // stays that way.
    for (int c = 0; c < columns.size(); ++c)
        if (list->header()->sectionSize(c) < columns[c].TabWidth) list->header()->resizeSection(c, columns[c].TabWidth);
}
} // namespace

TKVXDynDataWin::TKVXDynDataWin(TWindowHost* host, TCOM& hub, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FEngine(hub) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    lay->addWidget(FSplitter, 1);
    FCommonList = NewList(QStringLiteral("CommonDynList"), FSplitter);
    FCommonList->setHeaderLabels({QStringLiteral("Common Data Description"), QStringLiteral("Value")});
    FCommonList->header()->resizeSection(0, 180);
    FCommonList->header()->resizeSection(1, 47);
    FElementList = NewList(QStringLiteral("ElementDynList"), FSplitter);
    FElementList->setToolTip(QStringLiteral("click on column for more information"));
    FElementList->header()->setSectionsClickable(true);
    // A click on an element column header shows that column's hint; the common list has no hints.
    connect(FElementList->header(), &QHeaderView::sectionClicked, this, &TKVXDynDataWin::ShowColumnHint);

    FStatusBar = new QStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("StatusBar"));
    FStatusBar->setSizeGripEnabled(false);
    FStatusBar->setMouseTracking(true);
    // The two panels have minimum widths of 150 and 200. Panel 0 gets stretch 0 and panel 1 gets
    // stretch 1, so panel 1 takes the spare width.
    for (int i = 0; i < 2; ++i) {
        FPanels[i] = new QLabel(FStatusBar);
        FPanels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        FPanels[i]->setMinimumWidth(i == 0 ? 150 : 200);
        FStatusBar->addWidget(FPanels[i], i);
    }
    lay->addWidget(FStatusBar);

    FHint = new QLabel(this);
    FHint->setObjectName(QStringLiteral("HintWindow"));
    FHint->setWordWrap(true);
    FHint->setMaximumWidth(cHintMaxWidth);
    FHint->setFrameShape(QFrame::Box);
    FHint->setAutoFillBackground(true);
    FHint->setStyleSheet(QStringLiteral("background: #ffffe1; color: black;"));
    FHint->hide();
    // The hint hides itself after cHintShowMs unless a mouse move hides it sooner.
    FHintTimer.setSingleShot(true);
    FHintTimer.setInterval(cHintShowMs);
    connect(&FHintTimer, &QTimer::timeout, FHint, &QWidget::hide);
    // The hint goes when the mouse moves over the window, the common list or the status bar.
    setMouseTracking(true);
    // The common list's filter is on its viewport, because the viewport is the widget that
    // receives the list's mouse moves.
    for (QObject* o : {static_cast<QObject*>(this), static_cast<QObject*>(FCommonList->viewport()),
                       static_cast<QObject*>(FStatusBar)})
        o->installEventFilter(this);
    FCommonList->viewport()->setMouseTracking(true);

    // The interval is set here, but the timer runs only after SetAutoUpdate(true).
    FAutoUpdateTimer.setInterval(TKVXDynData::AutoUpdateMs);
    connect(&FAutoUpdateTimer, &QTimer::timeout, this, &TKVXDynDataWin::AutoUpdateTick);

    const QString folder = host ? host->DefaultDialogFolder() : QDir::homePath();
    FDataFileDialog = new TFileDialogState(QStringLiteral("DataFileDialog"), folder, this);
    FMsgFileDialog = new TFileDialogState(QStringLiteral("MsgFileDialog"), folder, this);
    FRtfDialog = new TFileDialogState(QStringLiteral("RtfFileDialog"), folder, this);

    // The engine measures text in the common list's font through this callback.
    FEngine.RegisterReceivers(hub);
    FEngine.SetTextWidth([this](const QString& s) { return FCommonList->fontMetrics().horizontalAdvance(s); });
    // Starts with the newest layout file. ReadExtraFromIni replaces it with a remembered one if a
    // name was stored.
    FEngine.SetMsgFileName(TKVXDynData::NewestLayoutFile());
    connect(&FEngine, &TKVXDynData::Changed, this, &TKVXDynDataWin::ShowEngine);
    connect(&FEngine, &TKVXDynData::Warning, this, &TKVXDynDataWin::ShowWarning);

    BuildMenu();
    SetTag(SaveWindowTag);
    SetHelpContext(cHelpContext);
    resize(520, 480);
    FormCreate();
}

TKVXDynDataWin::~TKVXDynDataWin() = default;

void TKVXDynDataWin::BuildMenu() {
    QMenu* root = CreateWindowMenu(cMenuTag);
    // When a shortcut is given, the action is also added to the window so the key works while
    // focus is anywhere in this window, not only from the menu.
    auto add = [this](QMenu* m, const char* name, const QString& text, const QKeySequence& key, void (TKVXDynDataWin::*slot)()) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        if (slot) connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = root->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MIDynFile"));
    file->menuAction()->setObjectName(QStringLiteral("MIDynFileMenu"));
    add(file, "MIDynClearList", QStringLiteral("&Clear List"), QKeySequence(Qt::CTRL | Qt::Key_X), &TKVXDynDataWin::ClearList);
    add(file, "MIDynLoadFromFile", QStringLiteral("&Load from File"), QKeySequence(Qt::CTRL | Qt::Key_L),
        &TKVXDynDataWin::LoadFromFile);
    add(file, "MIDynSaveToFile", QStringLiteral("&Save to File"), QKeySequence(Qt::CTRL | Qt::Key_S), &TKVXDynDataWin::SaveToFile);
    file->addSeparator();
    add(file, "MIDynExportRTFFile", QStringLiteral("Export &RTF to File"), {}, &TKVXDynDataWin::ExportRtfToFile);
    add(file, "MIDynExportRTFClipboard", QStringLiteral("Export RTF to Clip&board"), QKeySequence(Qt::CTRL | Qt::Key_C),
        &TKVXDynDataWin::ExportRtfToClipboard);
    QMenu* data = root->addMenu(QStringLiteral("Data"));
    data->setObjectName(QStringLiteral("MIDynDataMenuList"));
    data->menuAction()->setObjectName(QStringLiteral("MIDynDataMenu"));
    add(data, "MIDynRequest", QStringLiteral("Re&quest"), QKeySequence(Qt::CTRL | Qt::Key_Q), &TKVXDynDataWin::Request);
    add(data, "MIDynReset", QStringLiteral("&Reset"), QKeySequence(Qt::CTRL | Qt::Key_R), &TKVXDynDataWin::ResetData);
    // This item has no slot: it uses toggled instead, because SetAutoUpdate takes the new checked
    // state.
    MIAutoUpdate = add(data, "MIDynAutoUpdate", QStringLiteral("Auto Update"), {}, nullptr);
    MIAutoUpdate->setCheckable(true);
    connect(MIAutoUpdate, &QAction::toggled, this, &TKVXDynDataWin::SetAutoUpdate);
    add(root, "MIDynView", QStringLiteral("View"), {}, &TKVXDynDataWin::ChooseLayout);
    // F1 is the window's own help key (the base's); the item shows it.
    QAction* help = add(root, "MIDynHelp", QStringLiteral("&Help\tF1"), {}, nullptr);
    // Wired directly to the base form's FormHelp, because the add lambda accepts only slots of
    // this class.
    connect(help, &QAction::triggered, this, &TKVXDebugForm::FormHelp);
}

// The item comes from outside the window. It is made checkable and reflects visibility, and
// FormShow and hideEvent keep it up to date afterwards.
void TKVXDynDataWin::SetMenuItem(QAction* item) {
    FMenuItem = item;
    if (item) {
        item->setCheckable(true);
        item->setChecked(IsFormVisible());
    }
}

QString TKVXDynDataWin::PanelText(int panel) const {
    // Any panel number outside 0 and 1 gives an empty string.
    return panel >= 0 && panel < 2 ? FPanels[panel]->text() : QString();
}

// ---- Showing ----

void TKVXDynDataWin::FormShow() {
    if (FMenuItem) FMenuItem->setChecked(true);
    // Each showing asks the module for fresh data; the answer comes back through the engine's
    // Changed signal.
    FEngine.SendRequest();
}

void TKVXDynDataWin::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    if (event->spontaneous()) return; // the main window was minimised
    FHint->hide();
    if (FMenuItem) FMenuItem->setChecked(false);
}

void TKVXDynDataWin::ReadExtraFromIni(TIniFileX& ini, const QString& section) {
    (void)ini;
    (void)section;
    // The automatic update is off at every start.
    if (MIAutoUpdate) MIAutoUpdate->setChecked(false);
    // A layout file chosen earlier and kept in the dialog state replaces the newest one set in the
    // constructor.
    if (!FMsgFileDialog->FileName.isEmpty()) FEngine.SetMsgFileName(FMsgFileDialog->FileName);
}

void TKVXDynDataWin::ShowEngine() {
    QStringList captions;
    for (const TDynColumn& c : FEngine.ElementColumns) captions << c.Caption;
    // Compares the new captions with those last shown. With the same captions and column count,
    // the columns and rows are kept and ShowRows only appends rows and refreshes texts.
    const bool newColumns = captions != FElementCaptions || FElementList->columnCount() != captions.size();
    if (newColumns) {
        FElementCaptions = captions;
        // The old items are cleared because their cells belong to the previous column set.
        FElementList->clear();
        FElementList->setColumnCount(int(captions.size()));
        FElementList->setHeaderLabels(captions);
        QTreeWidgetItem* header = FElementList->headerItem();
        for (int c = 0; c < FEngine.ElementColumns.size(); ++c) {
            header->setTextAlignment(c, FEngine.ElementColumns[c].RightAligned ? Qt::AlignRight | Qt::AlignVCenter
                                                                                 : Qt::AlignLeft | Qt::AlignVCenter);
            FElementList->header()->resizeSection(c, FEngine.ElementColumns[c].TabWidth);
        }
    }
    ShowRows(FCommonList, FEngine.CommonColumns, FEngine.CommonRows, false);
    // After a column change, rewrite makes ShowRows build every row again for the new columns.
    ShowRows(FElementList, FEngine.ElementColumns, FEngine.ElementRows, newColumns);
    FPanels[0]->setText(FEngine.Panel0);
    FPanels[1]->setText(FEngine.Panel1);
}

// A missing layout file warns at every rebuild of the view (the automatic update rebuilds it every
// 10 s): one box at a time, never blocking.
void TKVXDynDataWin::ShowWarning(const QString& text) {
    // While a warning is still on screen, further warnings are dropped, so repeated rebuilds never
    // stack up boxes.
    if (FWarningBox && FWarningBox->isVisible()) return;
    // A box that was hidden but not yet deleted is disposed of before a new one is made; a closed
    // box deletes itself through WA_DeleteOnClose, which makes the QPointer null.
    if (FWarningBox) FWarningBox->deleteLater();
    QWidget* parent = Host() && Host()->MainWidget() ? Host()->MainWidget() : this;
    FWarningBox = new TMessageBox(parent);
    FWarningBox->setObjectName(QStringLiteral("DynDataWarningBox"));
    FWarningBox->setAttribute(Qt::WA_DeleteOnClose);
    FWarningBox->Show(text, QStringLiteral("Warning"), mbFlag(mbIconWarning) | mbFlag(mbOk));
}

void TKVXDynDataWin::ShowBox(const QString& text, TMessageBoxFlags flags, std::function<void()> ok) {
    // Any earlier question box is replaced, so at most one of them exists.
    if (FMessageBox) FMessageBox->deleteLater();
    QWidget* parent = Host() && Host()->MainWidget() ? Host()->MainWidget() : this;
    FMessageBox = new TMessageBox(parent);
    FMessageBox->setObjectName(QStringLiteral("DynDataMessageBox"));
    FMessageBox->setAttribute(Qt::WA_DeleteOnClose);
    FMessageBox->Show(text, QStringLiteral("Attention"), flags, std::move(ok));
}

// ---- Column hints ----

void TKVXDynDataWin::ShowColumnHint(int column) {
    // value() gives an empty hint for columns without one, and in that case the hint is hidden.
    const QString hint = FEngine.ColumnHints.value(column);
    if (hint.isEmpty()) {
        FHint->hide();
        return;
    }
    int left = 0;
    // Adds up the widths of the columns to the left. For example, widths 60 and 80 put column 2 at
    // 140 before the header's scroll offset is taken off.
    for (int c = 0; c < column; ++c) left += FElementList->header()->sectionSize(c);
    // At the column's left edge, 17 pixels below the list's client top.
    FHint->setText(hint);
    FHint->adjustSize();
    FHint->move(FElementList->mapTo(this, QPoint(left - FElementList->header()->offset(), cHintTop)));
    FHint->raise();
    FHint->show();
    // Restarts the hide timer, so each click gives the hint its full display time.
    FHintTimer.start();
}

bool TKVXDynDataWin::eventFilter(QObject* watched, QEvent* event) {
    // The event is not consumed; it still goes on to the base filter and its widget.
    if (event->type() == QEvent::MouseMove && FHint->isVisible()) FHint->hide();
    return TKVXDebugForm::eventFilter(watched, event);
}

// ---- Files ----

QString TKVXDynDataWin::DefaultChooseFile(TFileKind kind) {
    // fkLayout uses the message-file state, fkRtf uses the RTF state, and the load and save kinds
    // share the data-file state; Choose uses the same mapping.
    TFileDialogState* state = kind == fkLayout ? FMsgFileDialog : kind == fkRtf ? FRtfDialog : FDataFileDialog;
    // Saving and RTF export let the user name a new file, while loading data or a layout needs an
    // existing file.
    const bool save = kind == fkSave || kind == fkRtf;
    const char* filter = kind == fkLayout ? cMsgFilter : kind == fkRtf ? cRtfFilter : cDataFilter;
    QFileDialog dlg(this, kind == fkLayout ? QStringLiteral("View") : QString::fromLatin1(cCaption), state->InitialDir);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = QString::fromLatin1(filter).split(QStringLiteral(";;"));
    dlg.setNameFilters(filters);
    dlg.selectNameFilter(filters.value(1));
    dlg.setDefaultSuffix(kind == fkLayout ? QStringLiteral("msg") : kind == fkRtf ? QStringLiteral("rtf") : QStringLiteral("dyn"));
    // A cancelled dialog or one with no selection gives an empty name, and every caller treats
    // that as doing nothing.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().constFirst();
}

QString TKVXDynDataWin::Choose(TFileKind kind) {
    // When the ChooseFile hook is set, it replaces the file dialog.
    const QString name = ChooseFile ? ChooseFile(kind) : DefaultChooseFile(kind);
    if (name.isEmpty()) return name;
    TFileDialogState* state = kind == fkLayout ? FMsgFileDialog : kind == fkRtf ? FRtfDialog : FDataFileDialog;
    // Remembers the chosen name and its folder, so the next dialog of that kind opens there.
    state->FileName = name;
    state->InitialDir = QFileInfo(name).absolutePath();
    return name;
}

void TKVXDynDataWin::ClearList() { FEngine.ClearList(); }

void TKVXDynDataWin::LoadFromFile() {
    const QString name = Choose(fkLoad);
    if (!name.isEmpty()) FEngine.LoadFromFile(name);
}

void TKVXDynDataWin::SaveToFile() {
    const QString name = Choose(fkSave);
    if (!name.isEmpty()) FEngine.SaveToFile(name);
}

void TKVXDynDataWin::ExportRtfToFile() {
    const QString name = Choose(fkRtf);
    if (!name.isEmpty()) FEngine.ExportRtf(name);
}

// Uses ClipboardSink when one is set, otherwise the default document clipboard sink; the empty
// name means no file is written.
void TKVXDynDataWin::ExportRtfToClipboard() { FEngine.ExportRtf(QString(), ClipboardSink ? ClipboardSink : DocClipboardSink()); }

// ---- Data ----

void TKVXDynDataWin::Request() { FEngine.SendRequest(); }

void TKVXDynDataWin::ResetData() {
    // The box is non-modal, so the window may be gone before OK is pressed; the QPointer lets the
    // callback check for that.
    QPointer<TKVXDynDataWin> self(this);
    ShowBox(QStringLiteral("The dynamic KVX data will be reset.\r\rAre you sure?"),
            mbFlag(mbOk) | mbFlag(mbCancel) | mbFlag(mbIconWarning) | mbFlag(mbDefButton2), [self] {
                if (self) self->FEngine.ResetData();
            });
}

void TKVXDynDataWin::SetAutoUpdate(bool on) {
    // Keeps the menu check in step when the call does not come from the menu; the guard avoids
    // setting a state it already has.
    if (MIAutoUpdate && MIAutoUpdate->isChecked() != on) MIAutoUpdate->setChecked(on);
    if (on)
        FAutoUpdateTimer.start();
    else
        FAutoUpdateTimer.stop();
}

void TKVXDynDataWin::AutoUpdateTick() {
    // The timer keeps running while the window is hidden, but requests are sent only while it is
    // visible.
    if (IsFormVisible()) FEngine.SendRequest();
}

void TKVXDynDataWin::ChooseLayout() {
    const QString name = Choose(fkLayout);
    if (name.isEmpty()) return;
    // A compatible layout needs nothing more; otherwise the user is asked whether to request new
    // data.
    if (FEngine.ChooseLayout(name)) return;
    QPointer<TKVXDynDataWin> self(this);
    ShowBox(QStringLiteral("The new format is not compatible to the stored dynamic KVX data.\r\rNew data will be "
                           "requested from the KVX module."),
            mbFlag(mbOk) | mbFlag(mbCancel) | mbFlag(mbIconWarning) | mbFlag(mbDefButton2), [self] {
                if (self) self->FEngine.SendRequest();
            });
}
