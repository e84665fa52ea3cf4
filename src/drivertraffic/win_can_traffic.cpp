/*
 * Shows the CAN traffic log in a window: a list view over FLog, check boxes for logging, auto
 * scroll and filtering, type and address filter popups opened from the list header, and a window
 * menu for clearing, logging mode, saving, loading, RTF export and find. The constructor builds
 * the widgets, reads the description file and the saved filters and column widths, connects the
 * log's signals for redraw, mode, filters and write errors to the window, and starts a new empty
 * log in the stopped mode. Showing the window starts logging from the stopped mode; hiding it from
 * the program, not by minimising, stops logging. Files are chosen through ChooseFile when it is
 * set and through a file dialog otherwise, and messages go through one TMessageBox at a time.
 */
#include "win_can_traffic.h"

#include "log_filter_popup.h"
#include "can_traffic_list_view.h"
#include "doc_clipboard.h"
#include "export_progress.h"
#include "form_ini_storage.h"
#include "ini_file_x.h"
#include "message_box.h"
#include "window_host.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QVBoxLayout>

TWinCanTraffic::TWinCanTraffic(TWindowHost* host, TCOM* hub, const QString& tempFileBase, QWidget* parent,
                               std::function<void(const QString&)> warning)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(TCanTrafficLog::cCaption), parent) {
    // Kept so ModeChanged can build the title from it when the window title is empty.
    FBaseCaption = QString::fromLatin1(TCanTrafficLog::cCaption);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(2);
    auto* top = new QHBoxLayout;
    CBLogTraffic = new QCheckBox(QStringLiteral("Log Traffic"), this);
    CBLogTraffic->setObjectName(QStringLiteral("CBLogTraffic"));
    CBLogTraffic->setChecked(true);
    CBAutoScroll = new QCheckBox(QStringLiteral("Auto Scroll"), this);
    CBAutoScroll->setObjectName(QStringLiteral("CBAutoScroll"));
    CBAutoScroll->setChecked(true);
    CBFilterOn = new QCheckBox(QStringLiteral("Filter On"), this);
    CBFilterOn->setObjectName(QStringLiteral("CBFilterOn"));
    // Disabled until FiltersChanged finds that filtering is possible.
    CBFilterOn->setEnabled(false);
    LLostPackets = new QLabel(this);
    LLostPackets->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    // The lost-packets and write-error labels stay hidden until there is something to report.
    LLostPackets->hide();
    LWriteError = new QLabel(this);
    LWriteError->setStyleSheet(QStringLiteral("color: red;"));
    LWriteError->hide();
    top->addWidget(CBLogTraffic);
    top->addWidget(CBAutoScroll);
    top->addWidget(CBFilterOn);
    top->addSpacing(12);
    top->addWidget(LLostPackets);
    top->addWidget(LWriteError);
    top->addStretch(1);
    lay->addLayout(top);
    // The list reads its entries and view state from FLog directly.
    LogList = new TCanTrafficListView(&FLog, this);
    lay->addWidget(LogList, 1);
    TypePopup = new TLogFilterPopup(QStringLiteral("TypePopup"), this);
    AddressPopup = new TLogFilterPopup(QStringLiteral("AddressPopup"), this);
    FFileDialog = new TFileDialogState(QStringLiteral("FileDialog"), host ? host->DefaultDialogFolder() : QString(), this);
    resize(640, 420);

    // The description file and the filters.
    const TMsgReadResult r = FLog.ReadDescription();
    // Warnings from the description file go to the warning callback when one was given, and to a
    // message box otherwise.
    for (const QString& w : r.Warnings) {
        if (warning)
            warning(w);
        else
            ShowMessage(w, QStringLiteral("Warning"), mbFlag(mbIconWarning) | mbFlag(mbOk));
    }
    if (host) {
        TIniFileX& ini = host->Ini();
        // The ini file is open only around the read. The filters are restored before the popups
        // receive their items, so the popups start with the saved marks.
        ini.Open();
        RestoreFiltersAndWidths(ini, objectName());
        ini.Close();
    }
    TypePopup->SetItems(FLog.TypeFilterTexts(), FLog.TypeSelection());
    AddressPopup->SetItems(TCanTrafficLog::AddressFilterTexts(), FLog.AddressSelection());

    connect(TypePopup, &TLogFilterPopup::ItemToggled, this,
            [this](int i, bool on) { FLog.SetTypeChecked(i, on); });
    // Toggling all changes every item, so the marks are read back from the log; a single
    // ItemToggled changes only the log, since the popup already shows that mark.
    connect(TypePopup, &TLogFilterPopup::AllToggled, this, [this](bool on) {
        FLog.SetAllTypes(on);
        TypePopup->SetMarks(FLog.TypeSelection());
    });
    connect(AddressPopup, &TLogFilterPopup::ItemToggled, this,
            [this](int i, bool on) { FLog.SetAddressChecked(i, on); });
    connect(AddressPopup, &TLogFilterPopup::AllToggled, this, [this](bool on) {
        FLog.SetAllAddresses(on);
        AddressPopup->SetMarks(FLog.AddressSelection());
    });
    connect(LogList, &TCanTrafficListView::HeaderClicked, this, &TWinCanTraffic::OpenFilterList);
    // A click into the list closes both filter popups.
    connect(LogList, &TCanTrafficListView::ListClicked, this, [this] {
        TypePopup->hide();
        AddressPopup->hide();
    });
    connect(LogList, &TCanTrafficListView::Redrawn, this, &TWinCanTraffic::UpdateLostPackets);

    // The check box state goes to the log's LogTraffic flag and to SetTrafficRequestOnOff, and the
    // list is redrawn.
    connect(CBLogTraffic, &QCheckBox::toggled, this, [this](bool on) {
        FLog.LogTraffic = on;
        FLog.SetTrafficRequestOnOff(on);
        Redraw();
    });
    connect(CBAutoScroll, &QCheckBox::toggled, this, [this](bool on) { FLog.AutoScroll = on; });
    connect(CBFilterOn, &QCheckBox::toggled, this, [this](bool on) { FLog.SetFilterOn(on); });

    connect(&FLog, &TCanTrafficLog::Redraw, this, &TWinCanTraffic::Redraw);
    connect(&FLog, &TCanTrafficLog::ModeChanged, this, &TWinCanTraffic::ModeChanged);
    connect(&FLog, &TCanTrafficLog::FiltersChanged, this, &TWinCanTraffic::FiltersChanged);
    // The reason stays visible until the log reports that writing works again.
    connect(&FLog, &TCanTrafficLog::LogWriteFailed, this, [this](const QString& why) {
        LWriteError->setText(QStringLiteral("Log file not written: ") + why);
        LWriteError->show();
    });
    connect(&FLog, &TCanTrafficLog::LogWriteRecovered, this, [this] { LWriteError->hide(); });

    // The temp file base and the hub are given to the log before NewLogFile starts the new log.
    FLog.SetTempFileBase(tempFileBase);
    FLog.AttachHub(hub);
    FLog.NewLogFile(); // a new empty log, vmStopped
    // The display control is reset to its default state for the new log.
    FLog.DisplayControl = TLogDisplayControl();

    BuildMenu();
    // Brings the Filter On box, the header marks, the menu items and the title in line with the
    // log before FormCreate.
    FiltersChanged();
    ModeChanged();
    SetTag(SaveWindowTag); // reopened at the next start when open at exit
    SetHelpContext(1400);
    FormCreate();
}

// Closing the traffic file writes its count and view state into the header.
TWinCanTraffic::~TWinCanTraffic() { FLog.TrafficFile.Close(); }

void TWinCanTraffic::BuildMenu() {
    QMenu* m = CreateWindowMenu(cMenuTag);
    // Creates a menu action with its object name and shortcut, connects it to the slot and adds it
    // to this widget, so the shortcut works while the focus is in the window.
    auto add = [this, m](const char* name, const QString& text, const QKeySequence& key, void (TWinCanTraffic::*slot)()) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut); // only while the focus is in this window
        }
        connect(a, &QAction::triggered, this, slot);
        addAction(a); // the shortcuts work while the window has the focus
        return a;
    };
    MIClearList = add("MIClearList", QStringLiteral("&Clear List"), QKeySequence(Qt::CTRL | Qt::Key_X),
                      &TWinCanTraffic::ClearList);
    MILoggingMode = add("MILoggingMode", QStringLiteral("Logging &Mode"), QKeySequence(Qt::CTRL | Qt::Key_M),
                        &TWinCanTraffic::LoggingMode);
    // Its check mirrors whether the log is in vmLogView; ModeChanged and LoggingMode set it from
    // the mode.
    MILoggingMode->setCheckable(true);
    m->addSeparator();
    MISaveToFile = add("MISaveToFile", QStringLiteral("&Save to File"), QKeySequence(Qt::CTRL | Qt::Key_S),
                       &TWinCanTraffic::SaveToFile);
    MILoadFromFile = add("MILoadFromFile", QStringLiteral("&Load from File"), QKeySequence(Qt::CTRL | Qt::Key_L),
                         &TWinCanTraffic::LoadFromFile);
    m->addSeparator();
    MIExportRTFFile = add("MIExportRTFFile", QStringLiteral("Export RTF to File"), QKeySequence(),
                          &TWinCanTraffic::ExportRtfToFile);
    MIExportRTFClipboard = add("MIExportRTFClipboard", QStringLiteral("Export RTF to Clipboard"),
                               QKeySequence(Qt::CTRL | Qt::Key_C), &TWinCanTraffic::ExportRtfToClipboard);
    m->addSeparator();
    MIFind = add("MIFind", QStringLiteral("&Find"), QKeySequence(Qt::CTRL | Qt::Key_F), &TWinCanTraffic::Find);
    MIDefaultColumns = add("MIDefaultColumns", QStringLiteral("Set Default Columns' Width"), QKeySequence(),
                           &TWinCanTraffic::SetDefaultColumnsWidth);
}

void TWinCanTraffic::SetMenuItem(QAction* item) {
    FMenuItem = item;
    if (item) {
        item->setCheckable(true);
        // Starts checked exactly when the form is visible; FormShow and hideEvent keep it in step
        // afterwards.
        item->setChecked(IsFormVisible());
    }
}

// ---- Showing and hiding ----

void TWinCanTraffic::FormShow() {
    TypePopup->hide();
    AddressPopup->hide();
    // A window shown again after the main window was restored keeps what it shows.
    if (FLog.ViewMode() == vmStopped) {
        // Only the stopped mode starts logging and requests traffic on show; a log or file view
        // keeps its content.
        FLog.StartLogging();
        FLog.SendTrafficRequest();
    }
    if (FMenuItem) FMenuItem->setChecked(true);
    Redraw();
}

void TWinCanTraffic::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    if (event->spontaneous()) return; // the main window was minimised
    TypePopup->hide();
    AddressPopup->hide();
    // Hiding from the program stops logging, closes both popups and hides the search dialog.
    FLog.StopLogging();
    if (FMenuItem) FMenuItem->setChecked(false);
    if (FSearchDialog) FSearchDialog->hide();
}

// ---- Display ----

void TWinCanTraffic::Redraw() { LogList->Redraw(); }

void TWinCanTraffic::UpdateLostPackets() {
    // Runs on every redraw of the list. It returns early when CheckLostPackets reports no change
    // and the label's visibility already matches whether there is text; otherwise the label takes
    // the text and is shown only when the text is not empty.
    if (!FLog.CheckLostPackets() && LLostPackets->isVisible() == !FLog.LostPacketsText().isEmpty()) return;
    const QString text = FLog.LostPacketsText();
    LLostPackets->setText(text);
    LLostPackets->setVisible(!text.isEmpty());
}

void TWinCanTraffic::ModeChanged() {
    const TViewMode mode = FLog.ViewMode();
    // The log builds the title from the current title, or from the base caption while the title is
    // still empty.
    setWindowTitle(FLog.Title(windowTitle().isEmpty() ? FBaseCaption : windowTitle()));
    MILoggingMode->setChecked(mode == vmLogView);
    // Clearing and saving are disabled in file view; ClearList and SaveToFile also check the mode
    // themselves.
    MIClearList->setEnabled(mode != vmFileView);
    MISaveToFile->setEnabled(mode != vmFileView);
    Redraw();
}

void TWinCanTraffic::FiltersChanged() {
    const bool possible = FLog.FilterPossible();
    // Unchecking fires toggled, which turns the log's filter off as well.
    if (!possible && CBFilterOn->isChecked()) CBFilterOn->setChecked(false);
    CBFilterOn->setEnabled(possible);
    const bool on = FLog.FilterOn();
    // A header is marked only while filtering is on and that column's filter does not let every
    // value through.
    LogList->MarkHeader(ccType, on && FLog.TypeFilterIncomplete());
    LogList->MarkHeader(ccAddr, on && FLog.AddressFilterIncomplete());
}

void TWinCanTraffic::OpenFilterList(int column) {
    // Type and address columns have a popup; the popup of the other column is hidden first.
    TLogFilterPopup* popup = column == ccType ? TypePopup : column == ccAddr ? AddressPopup : nullptr;
    TLogFilterPopup* other = popup == TypePopup ? AddressPopup : TypePopup;
    other->hide();
    if (!popup) {
        TypePopup->hide();
        return;
    }
    // The marks are taken from the log each time the popup opens.
    popup->SetMarks(column == ccType ? FLog.TypeSelection() : FLog.AddressSelection());
    popup->ShowBelow(LogList->Header(), column);
}

void TWinCanTraffic::SetDefaultColumnsWidth() { LogList->SetDefaultColumnWidths(); }

// ---- Ini ----

void TWinCanTraffic::RestoreFiltersAndWidths(TIniFileX& ini, const QString& section) {
    // Every list starts fully checked, one entry per known type and 256 for addresses, before
    // ReadCheckList reads the saved marks from the section.
    QList<bool> types(FLog.TypeSelection().size(), true), addresses(256, true);
    ini.ReadCheckList(section, QStringLiteral("TypeSelection"), types);
    ini.ReadCheckList(section, QStringLiteral("AddressSelection"), addresses);
    FLog.SetTypeSelection(types);
    FLog.SetAddressSelection(addresses);
    for (int c = 0; c < cCanTrafficColumnCount; ++c) {
        const QString key = QString::fromLatin1(cCanTrafficColumns[c].Name);
        // Each width is read under the column's name, with its default width and the limits 8 and
        // 2000 passed to ReadInteger.
        LogList->SetColumnWidth(c, ini.ReadInteger(section, key, cCanTrafficColumns[c].DefaultWidth, 8, 2000));
    }
}

void TWinCanTraffic::SaveExtraToIni(TIniFileX& ini, const QString& section) {
    // Written under the same keys that RestoreFiltersAndWidths reads.
    ini.WriteCheckList(section, QStringLiteral("TypeSelection"), FLog.TypeSelection());
    ini.WriteCheckList(section, QStringLiteral("AddressSelection"), FLog.AddressSelection());
    for (int c = 0; c < cCanTrafficColumnCount; ++c)
        ini.WriteInteger(section, QString::fromLatin1(cCanTrafficColumns[c].Name), LogList->ColumnWidth(c));
}

void TWinCanTraffic::ReadExtraFromIni(TIniFileX& ini, const QString& section) {
    (void)ini;
    (void)section;
    // The check boxes were restored by the base: take their states over.
    FLog.LogTraffic = CBLogTraffic->isChecked();
    // After the log takes over the restored check box states, FiltersChanged and ModeChanged
    // update the header marks, menu and title.
    FLog.AutoScroll = CBAutoScroll->isChecked();
    FLog.SetFilterOn(CBFilterOn->isChecked());
    FiltersChanged();
    ModeChanged();
}

// ---- Messages and dialogs ----

void TWinCanTraffic::ShowMessage(const QString& text, const QString& title, unsigned flags, std::function<void()> yes,
                                 std::function<void()> no) {
    // Only one message box exists at a time: an earlier one is deleted later, and each box deletes
    // itself when closed. The box is parented to the host's main widget when there is one.
    if (FMessageBox) FMessageBox->deleteLater();
    QWidget* parent = Host() && Host()->MainWidget() ? Host()->MainWidget() : this;
    FMessageBox = new TMessageBox(parent);
    FMessageBox->setAttribute(Qt::WA_DeleteOnClose);
    FMessageBox->Show(text, title, flags, std::move(yes), std::move(no));
}

QString TWinCanTraffic::DefaultChooseFile(TFileChoice kind, const QString& title) {
    QFileDialog dlg(this, title, FFileDialog->InitialDir);
    const bool save = kind != fcLoad;
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The filter text is chosen by the kind of file and split at ";;"; the second filter in the
    // list is selected.
    const QString filter = QString::fromLatin1(kind == fcSave ? cSaveFilter : kind == fcLoad ? cLoadFilter : cExportFilter);
    const QStringList filters = filter.split(QStringLiteral(";;"));
    dlg.setNameFilters(filters);
    dlg.selectNameFilter(filters.value(1));
    // Exports get the rtf suffix, saved and loaded logs get trc when no suffix is typed.
    dlg.setDefaultSuffix(kind == fcExport ? QStringLiteral("rtf") : QStringLiteral("trc"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    const QString f = dlg.selectedFiles().first();
    // The folder and name are remembered for the next dialog.
    FFileDialog->InitialDir = QFileInfo(f).absolutePath();
    FFileDialog->FileName = f;
    return f;
}

// ---- Menu commands ----

void TWinCanTraffic::ClearList() {
    // Does nothing in file view, matching the disabled menu item.
    if (FLog.ViewMode() == vmFileView) return;
    FLog.ClearList();
    Redraw();
}

void TWinCanTraffic::LoggingMode() {
    // Only switches into log view. Triggering the checkable item toggles its check, so the check
    // is set again from the actual mode.
    if (FLog.ViewMode() != vmLogView) FLog.StartLogging();
    MILoggingMode->setChecked(FLog.ViewMode() == vmLogView);
}

bool TWinCanTraffic::DoSave() {
    // An assigned ChooseFile replaces the file dialog.
    const QString name = ChooseFile ? ChooseFile(fcSave, QStringLiteral("Save CAN Traffic"))
                                    : DefaultChooseFile(fcSave, QStringLiteral("Save CAN Traffic"));
    if (name.isEmpty()) return false;
    // Returns false on a cancelled choice or a failed save; a failure shows the log's last error.
    if (!FLog.SaveToFile(name)) {
        ShowMessage(FLog.LastError(), QStringLiteral("Error"), mbFlag(mbIconError) | mbFlag(mbOk));
        return false;
    }
    return true;
}

void TWinCanTraffic::SaveToFile() {
    // Saving is possible only in log view.
    if (FLog.ViewMode() != vmLogView) return;
    DoSave();
}

void TWinCanTraffic::DoLoad() {
    const QString name = ChooseFile ? ChooseFile(fcLoad, QStringLiteral("Load CAN Traffic"))
                                    : DefaultChooseFile(fcLoad, QStringLiteral("Load CAN Traffic"));
    // A cancelled choice loads nothing.
    if (!name.isEmpty()) LoadFile(name);
}

bool TWinCanTraffic::LoadFile(const QString& name) {
    if (FLog.LoadFromFile(name)) return true;
    // The message gives the file name and the log's last error, separated by carriage returns.
    ShowMessage(QStringLiteral("The file cannot be read as a CAN traffic file:\r") + name + QStringLiteral("\r") +
                    FLog.LastError(),
                QStringLiteral("Warning"), mbFlag(mbIconWarning) | mbFlag(mbOk));
    return false;
}

void TWinCanTraffic::LoadFromFile() {
    // When entries were logged since the last save, the user is asked first: Yes saves and then
    // loads, No loads without saving; the answer arrives through these callbacks.
    if (FLog.ViewMode() == vmLogView && FLog.LoggedSinceSave()) {
        ShowMessage(QString::fromLatin1(cSaveQuestion), QStringLiteral("Attention"),
                    mbFlag(mbIconQuestion) | mbFlag(mbYes) | mbFlag(mbNo),
                    [this] {
                        DoSave();
                        DoLoad();
                    },
                    [this] { DoLoad(); });
        return;
    }
    DoLoad();
}

void TWinCanTraffic::ExportRtfToFile() {
    // Without a valid selection to export, a hint is shown instead.
    if (!FLog.ExportSelectionValid()) {
        ShowMessage(QString::fromLatin1(TCanTrafficLog::cExportHint), QStringLiteral("Hint"),
                    mbFlag(mbIconInformation) | mbFlag(mbOk));
        return;
    }
    if (FExport) return; // one export at a time
    const QString title = FLog.ExportDialogTitle();
    const QString name = ChooseFile ? ChooseFile(fcExport, title) : DefaultChooseFile(fcExport, title);
    if (name.isEmpty()) return;
    // An empty sink makes the export write to the chosen file.
    RunExport(name, {});
}

void TWinCanTraffic::RunExport(const QString& fileName, TDocClipboardSink sink) {
    // A null job means the export could not start and the log's last error is shown. Otherwise
    // FExport holds the running job, which blocks further exports, and the progress dialog reports
    // errors in a message box.
    TDocExportJob* job = FLog.StartExportRtf(fileName, std::move(sink), this);
    if (!job) {
        ShowMessage(FLog.LastError(), QStringLiteral("Error"), mbFlag(mbIconError) | mbFlag(mbOk));
        return;
    }
    FExport = job;
    FExportProgress = ShowExportProgress(job, FLog.ExportDialogTitle(), this, [this](const QString& error) {
        ShowMessage(error, QStringLiteral("Error"), mbFlag(mbIconError) | mbFlag(mbOk));
    });
}

void TWinCanTraffic::ExportRtfToClipboard() {
    if (!FLog.ExportSelectionValid()) {
        ShowMessage(QString::fromLatin1(TCanTrafficLog::cExportHint), QStringLiteral("Hint"),
                    mbFlag(mbIconInformation) | mbFlag(mbOk));
        return;
    }
    if (FExport) return;
    // No file name, but a clipboard sink, so the RTF goes to the clipboard.
    RunExport(QString(), DocClipboardSink());
}

void TWinCanTraffic::Find() {
    if (!FSearchDialog) return;
    // A search dialog that is a debug form is shown through ShowForm; any other dialog widget is
    // simply shown.
    if (auto* form = qobject_cast<TKVXDebugForm*>(FSearchDialog.data()))
        form->ShowForm();
    else
        FSearchDialog->show();
}
