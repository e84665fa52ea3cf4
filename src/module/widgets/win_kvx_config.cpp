/*
 * Edits a KVX configuration as plain text in a fixed-width editor and hands the lines to
 * TKvxConfigTransfer for download; the status bar shows the engine's progress text and the caret's
 * line. The engine drives the window through signals: ShowBox opens a message box and moves the
 * caret to a faulty line, and ActiveChanged makes the text read-only and disables New, Open and
 * Download while a transfer runs. FChanged marks unsaved edits, with FLoading keeping loads by
 * code from setting it, and New, Open and closing pass through WhenDiscardable, which offers to
 * save first. At most one message box exists at a time; ShowMessage replaces the previous one.
 */
#include "win_kvx_config.h"

#include "form_ini_storage.h"
#include "message_box.h"
#include "window_host.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStatusBar>
#include <QTextBlock>
#include <QVBoxLayout>

TWinKvxConfig::TWinKvxConfig(TWindowHost* host, TKvxConfigTransfer& engine, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FEngine(engine) {
    SetTag(SaveWindowTag);
    SetHelpContext(cHelpContext);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    MConfig = new QPlainTextEdit(this);
    MConfig->setObjectName(QStringLiteral("MConfig"));
    MConfig->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    MConfig->setLineWrapMode(QPlainTextEdit::NoWrap);
    MConfig->setTabChangesFocus(false); // tabs are part of the text
    lay->addWidget(MConfig, 1);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    VProgress = new QLabel(QStringLiteral("---"), StatusBar);
    VProgress->setObjectName(QStringLiteral("VProgress"));
    VProgress->setMinimumWidth(60);
    VLine = new QLabel(StatusBar);
    VLine->setObjectName(QStringLiteral("VLine"));
    StatusBar->addWidget(VProgress);
    StatusBar->addWidget(VLine, 1);
    lay->addWidget(StatusBar);
    // Without a host the dialog state starts with an empty folder.
    FFileDialog = new TFileDialogState(QStringLiteral("FileDialog"), host ? host->DefaultDialogFolder() : QString(), this);
    resize(520, 420);

    connect(MConfig, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText also emits textChanged, so loads by code set FLoading around it to keep the
        // text marked as unchanged.
        if (!FLoading) FChanged = true;
    });
    connect(MConfig, &QPlainTextEdit::cursorPositionChanged, this, &TWinKvxConfig::UpdateLine);
    // The filter lets the window's shortcuts take keys away from the editor, see eventFilter.
    MConfig->installEventFilter(this);
    connect(&FEngine, &TKvxConfigTransfer::ShowBox, this, &TWinKvxConfig::ShowBox);
    connect(&FEngine, &TKvxConfigTransfer::ProgressChanged, VProgress, &QLabel::setText);
    connect(&FEngine, &TKvxConfigTransfer::ActiveChanged, this, &TWinKvxConfig::ActiveChanged);

    BuildMenu();
    // The progress text and the active state are read once here, because the signals only report
    // later changes.
    VProgress->setText(FEngine.ProgressText());
    ActiveChanged(FEngine.Active());
    UpdateLine();
    FormCreate();
}

TWinKvxConfig::~TWinKvxConfig() {
    // The box may be parented to the main widget rather than to this window, so it would outlive
    // the window unless deleted here.
    if (FMessageBox) delete FMessageBox.data();
}

void TWinKvxConfig::BuildMenu() {
    QMenu* m = CreateWindowMenu(cMenuTag);
    auto add = [this, m](const char* name, const QString& text, const QKeySequence& key, void (TWinKvxConfig::*slot)()) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // A widget-with-children shortcut added to this window fires only while the focus is
            // inside it, so it does not clash with the main window's keys elsewhere.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    MINew = add("MINew", QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N), &TWinKvxConfig::NewConfig);
    MIOpen = add("MIOpen", QStringLiteral("&Open"), QKeySequence(Qt::CTRL | Qt::Key_O), &TWinKvxConfig::OpenConfig);
    MISave = add("MISave", QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S), &TWinKvxConfig::SaveConfig);
    m->addSeparator();
    MIDownload = add("MIDownload", QStringLiteral("&Download"), QKeySequence(Qt::CTRL | Qt::Key_D), &TWinKvxConfig::Download);
    MIStop = add("MIStop", QStringLiteral("&Stop"), QKeySequence(Qt::ALT | Qt::Key_S), &TWinKvxConfig::Stop);
    MIStop->setToolTip(QString::fromLatin1(cStopHint));
    MIStop->setStatusTip(QString::fromLatin1(cStopHint));
    m->setToolTipsVisible(true);
    m->addSeparator();
    // F1 is the window base's help key; the item shows it and does the same.
    MIHelp = add("MIHelp", QStringLiteral("&Help\tF1"), QKeySequence(), &TWinKvxConfig::FormHelp);
}

QAction* TWinKvxConfig::ActionForKey(const QKeySequence& key) const {
    // Only the five items with keys are searched; the help item has an empty shortcut and is
    // handled by the window base.
    for (QAction* a : {MINew, MIOpen, MISave, MIDownload, MIStop})
        if (a->shortcut() == key) return a;
    return nullptr;
}

// The window's keys win over main-menu keys while the focus is in the editor: the editor takes the
// key itself (ShortcutOverride) and the key press triggers the window's item.
bool TWinKvxConfig::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MConfig && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* k = static_cast<QKeyEvent*>(event);
        const QKeySequence key(k->keyCombination());
        if (QAction* a = ActionForKey(key)) {
            event->accept();
            if (event->type() == QEvent::KeyPress && a->isEnabled()) a->trigger();
            // For ShortcutOverride the accepted event is passed on with false, so Qt sends the key
            // on as a KeyPress instead of starting a shortcut; that KeyPress triggers the item and
            // is consumed. For example, Ctrl+D during a transfer is consumed but does nothing,
            // because the item is disabled.
            return event->type() == QEvent::KeyPress;
        }
    }
    // Key and mouse releases refresh the line indicator as well as cursorPositionChanged does.
    if (watched == MConfig && (event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonRelease))
        UpdateLine();
    return TKVXDebugForm::eventFilter(watched, event);
}

void TWinKvxConfig::UpdateLine() {
    // Block numbers start at 0 and wrapping is off, so block n is text line n + 1.
    VLine->setText(QStringLiteral("Line %1").arg(MConfig->textCursor().blockNumber() + 1));
}

void TWinKvxConfig::ActiveChanged(bool active) {
    // Save and Stop stay enabled during a transfer, so the text can still be saved and the
    // transfer ended.
    MConfig->setReadOnly(active);
    MIDownload->setEnabled(!active);
    MINew->setEnabled(!active);
    MIOpen->setEnabled(!active);
}

void TWinKvxConfig::ShowMessage(const QString& text, const QString& title, unsigned flags, std::function<void()> b1,
                                std::function<void()> b2, std::function<void()> b3) {
    // The old box is deleted later rather than at once, since this may run from inside one of its
    // own callbacks.
    if (FMessageBox) FMessageBox->deleteLater();
    QWidget* parent = Host() && Host()->MainWidget() ? Host()->MainWidget() : this;
    FMessageBox = new TMessageBox(parent);
    FMessageBox->setObjectName(QStringLiteral("ConfigMessageBox"));
    // A closed box deletes itself, and the QPointer then reads null, so the destructor and the
    // next call skip it.
    FMessageBox->setAttribute(Qt::WA_DeleteOnClose);
    FMessageBox->Show(text, title, flags, std::move(b1), std::move(b2), std::move(b3));
}

void TWinKvxConfig::ShowBox(const TConfigBox& box) {
    if (box.ErrorLine > 0) {
        // The caret goes to the faulty line.
        const QTextBlock block = MConfig->document()->findBlockByNumber(box.ErrorLine - 1);
        if (block.isValid()) {
            QTextCursor c(block);
            MConfig->setTextCursor(c);
            MConfig->ensureCursorVisible();
        }
    }
    // The callbacks hold a guarded pointer, so a box answered after the engine is gone does
    // nothing.
    QPointer<TKvxConfigTransfer> engine(&FEngine);
    auto end = [engine] {
        // An error or information box ends the transfer only if it is still running.
        if (engine && engine->Active()) engine->TransferProgressEnd();
    };
    switch (box.Kind) {
    case cbQuestion:
        // Yes downloads anyway; both other callbacks answer false.
        ShowMessage(box.Text, box.Caption, mbFlag(mbIconQuestion) | mbFlag(mbYes) | mbFlag(mbNo),
                    [engine] { if (engine) engine->DownloadAnyhow(true); },
                    [engine] { if (engine) engine->DownloadAnyhow(false); },
                    [engine] { if (engine) engine->DownloadAnyhow(false); });
        break;
    case cbError: ShowMessage(box.Text, box.Caption, mbFlag(mbIconError) | mbFlag(mbOk), end, end, end); break;
    case cbInformation: ShowMessage(box.Text, box.Caption, mbFlag(mbIconInformation) | mbFlag(mbOk), end, end, end); break;
    }
}

bool TWinKvxConfig::ConfigDownloadStart(const QStringList& aList, TKvxConfigTransfer::TDownloadDone aOnDownloadDone) {
    return FEngine.ConfigDownloadStart(aList, std::move(aOnDownloadDone));
}

// An empty editor gives one empty line, not an empty list.
QStringList TWinKvxConfig::ConfigText() const { return MConfig->toPlainText().split(QLatin1Char('\n')); }

void TWinKvxConfig::SetConfigText(const QStringList& lines) {
    MConfig->setPlainText(lines.join(QLatin1Char('\n')));
    FChanged = true;
}

void TWinKvxConfig::Download() {
    // A second Download during a transfer is ignored.
    if (FEngine.Active()) return;
    ConfigDownloadStart(ConfigText());
}

void TWinKvxConfig::Stop() { FEngine.TransferProgressEnd(); }

void TWinKvxConfig::WhenDiscardable(std::function<void()> action) {
    // Without unsaved changes the action runs at once and no box is shown.
    if (!FChanged) {
        action();
        return;
    }
    ShowMessage(QString::fromLatin1(cChangedQuestion), QStringLiteral("Attention"),
                mbFlag(mbIconQuestion) | mbFlag(mbYes) | mbFlag(mbNo) | mbFlag(mbCancel),
                [this, action] {
                    // The action runs only after a successful save; a cancelled dialog or a write
                    // error keeps the text and skips it.
                    if (DoSave()) action();
                },
                [this, action] {
                    // No drops the changes: the flag is cleared before the action, so closing does
                    // not ask again.
                    FChanged = false;
                    action();
                },
                {});
}

void TWinKvxConfig::NewConfig() {
    if (FEngine.Active()) return;
    WhenDiscardable([this] {
        // Clearing under FLoading and then resetting FChanged leaves an empty, unmodified text.
        FLoading = true;
        MConfig->clear();
        FLoading = false;
        FChanged = false;
    });
}

void TWinKvxConfig::OpenConfig() {
    if (FEngine.Active()) return;
    WhenDiscardable([this] {
        // ChooseFile is called with false for opening; DoSave calls it with true for saving.
        const QString name = ChooseFile ? ChooseFile(false)
                                        : FFileDialog->GetOpenFileName(this, QStringLiteral("Open"), QString::fromLatin1(cFilter));
        if (!name.isEmpty()) LoadFile(name);
    });
}

void TWinKvxConfig::LoadFile(const QString& name) {
    QFile f(name);
    // On a read error the message names the file and the reason, and the current text stays as it
    // was.
    if (!f.open(QIODevice::ReadOnly)) {
        ShowMessage(QStringLiteral("The configuration file cannot be read:\r\n") + name + QStringLiteral("\r\n") + f.errorString(),
                    QStringLiteral("Error"), mbFlag(mbIconError) | mbFlag(mbOk));
        return;
    }
    FLoading = true;
    // ConfigLinesOfBytes turns the file's bytes into lines, and they are joined with '\n' so
    // ConfigText splits them back the same way.
    MConfig->setPlainText(ConfigLinesOfBytes(f.readAll()).join(QLatin1Char('\n')));
    FLoading = false;
    FChanged = false;
    SetFileName(name);
}

void TWinKvxConfig::SaveConfig() { DoSave(); }

bool TWinKvxConfig::DoSave() {
    QString name;
    if (ChooseFile) {
        name = ChooseFile(true);
    } else {
        // The save dialog adds "cfg" and asks before it overwrites a file.
        QFileDialog dlg(this, QStringLiteral("Save"), FFileName.isEmpty() ? FFileDialog->InitialDir : FFileName);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        const QStringList filters = QString::fromLatin1(cFilter).split(QStringLiteral(";;"));
        dlg.setNameFilters(filters);
        dlg.selectNameFilter(filters.first());
        dlg.setDefaultSuffix(QStringLiteral("cfg"));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) name = dlg.selectedFiles().first();
    }
    if (name.isEmpty()) return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file as it was.
    QSaveFile f(name);
    bool ok = f.open(QIODevice::WriteOnly);
    // write returns -1 on failure; a commit failure is caught here as well.
    if (ok) ok = f.write(ConfigBytesOfLines(ConfigText())) >= 0 && f.commit();
    if (!ok) {
        ShowMessage(QStringLiteral("The configuration could not be saved:\r\n") + name + QStringLiteral("\r\n") + f.errorString(),
                    QStringLiteral("Error"), mbFlag(mbIconError) | mbFlag(mbOk));
        return false;
    }
    FChanged = false;
    SetFileName(name);
    return true;
}

void TWinKvxConfig::SetFileName(const QString& name) {
    FFileName = name;
    FFileDialog->FileName = name;
    // The next file dialog opens in the folder of the last file opened or saved.
    FFileDialog->InitialDir = QFileInfo(name).absolutePath();
    setWindowTitle(QString::fromLatin1(cCaption) + QStringLiteral("  (") + name + QStringLiteral(")"));
}

void TWinKvxConfig::closeEvent(QCloseEvent* event) {
    if (!FChanged) {
        TKVXDebugForm::closeEvent(event);
        return;
    }
    // Hidden only when the text may be discarded; Cancel keeps the window open.
    event->ignore();
    // With unsaved changes the form is hidden through HideForm only after the question is answered
    // with a successful save or with No.
    WhenDiscardable([this] { HideForm(); });
}
