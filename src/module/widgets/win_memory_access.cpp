/*
 * Presents the module's EEPROM as a hexadecimal dump and turns the user's input into calls on the
 * TEepromAccess engine that the window owns: reads and writes from the entry fields, and dump
 * files saved or written back. The engine answers through signals. RowsChanged feeds ShowRows,
 * which appends only rows not yet shown; StateChanged feeds ShowLock; Progress drives the bar;
 * Message opens an information box. A file transfer disables the entry groups and menus and shows
 * the progress row, and Esc, the Cancel button or hiding the window cancels it. Both write paths
 * pass a Yes/No warning box first, and each new box deletes the previous one.
 */
#include "win_memory_access.h"

#include "form_ini_storage.h"
#include "message_box.h"
#include "strtools.h"
#include "um_edit.h"
#include "window_host.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Shown before every write, whether the bytes come from the data field or from a file.
const char* const cWarning = "You are about to change EEPROM content.\rDo you really want to continue ?";
}

TWinMemoryAccess::TWinMemoryAccess(TWindowHost* host, TCOM& hub, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FEngine(hub) {
    // FFileDialog keeps the folder and file name between the save and open dialogs. The host's
    // default folder seeds it when there is a host; otherwise it starts empty.
    FFileDialog = new TFileDialogState(QStringLiteral("FileDialog"), host ? host->DefaultDialogFolder() : QString(), this);
    auto* lay = new QVBoxLayout(this);
    // Builds a hexadecimal field capped at EepromLastAddress; the read count uses the same cap.
    // The window filters the field's events so that focus picks the default button and Return
    // starts the matching action.
    auto number = [this](const char* name, quint32 value) {
        auto* e = new TumNumberEdit(this, neHex);
        e->setObjectName(QString::fromLatin1(name));
        e->SetMaxValue(EepromLastAddress);
        e->SetValue(value);
        e->installEventFilter(this);
        return e;
    };
    auto caption = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };

    GBRead = new QGroupBox(QStringLiteral(" EEPROM Read "), this);
    GBRead->setObjectName(QStringLiteral("GBEepromRead"));
    auto* readLay = new QGridLayout(GBRead);
    VReadAddress = number("VReadAddress", 0);
    // The first read covers 0x40 bytes, that is 64, from address 0.
    VReadCount = number("VReadCount", 0x40);
    BtnEepromRead = new QPushButton(QStringLiteral("Read"), GBRead);
    BtnEepromRead->setObjectName(QStringLiteral("BtnEepromRead"));
    BtnEepromRead->setToolTip(QStringLiteral("start reading data from EEPROM"));
    readLay->addWidget(caption("LReadAddress", QStringLiteral("Address (h):")), 0, 0);
    readLay->addWidget(VReadAddress, 0, 1);
    readLay->addWidget(caption("LReadCount", QStringLiteral("Count (h):")), 0, 2);
    readLay->addWidget(VReadCount, 0, 3);
    readLay->addWidget(BtnEepromRead, 0, 4);
    lay->addWidget(GBRead);

    GBWrite = new QGroupBox(QStringLiteral(" EEPROM Write "), this);
    GBWrite->setObjectName(QStringLiteral("GBEepromWrite"));
    auto* writeLay = new QGridLayout(GBWrite);
    VWriteAddress = number("VWriteAddress", 0);
    VWriteData = new QLineEdit(GBWrite);
    VWriteData->setObjectName(QStringLiteral("VWriteData"));
    VWriteData->setMaxLength(96);
    VWriteData->installEventFilter(this);
    // Reformats the typed text as a hex string. It sets the text only when formatting changed it.
    // The caret is clamped because the 96-character cut can leave the text shorter than the caret
    // position. textEdited fires only on user edits, so the setText here does not re-enter this
    // handler.
    connect(VWriteData, &QLineEdit::textEdited, this, [this](const QString& text) {
        int caret = VWriteData->cursorPosition();
        const QString formatted = FormatHexString(text, caret).left(96);
        if (formatted != text) VWriteData->setText(formatted);
        VWriteData->setCursorPosition(qMin(caret, int(formatted.size())));
    });
    BtnEepromWrite = new QPushButton(QStringLiteral("Write"), GBWrite);
    BtnEepromWrite->setObjectName(QStringLiteral("BtnEepromWrite"));
    BtnEepromWrite->setToolTip(QStringLiteral("start writing data to EEPROM"));
    writeLay->addWidget(caption("LWriteAddress", QStringLiteral("Address (h):")), 0, 0);
    writeLay->addWidget(VWriteAddress, 0, 1);
    writeLay->addWidget(caption("LWriteData", QStringLiteral("Data (h):")), 1, 0);
    writeLay->addWidget(VWriteData, 1, 1, 1, 3);
    writeLay->addWidget(BtnEepromWrite, 1, 4);
    lay->addWidget(GBWrite);
    // The write group starts hidden; ShowGroups shows it once the "EEPROM Write" item is checked.
    GBWrite->hide();

    auto* progressRow = new QHBoxLayout;
    PBTransfer = new QProgressBar(this);
    PBTransfer->setObjectName(QStringLiteral("PBTransfer"));
    BtnCancelTransfer = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancelTransfer->setObjectName(QStringLiteral("BtnCancelTransfer"));
    BtnCancelTransfer->setToolTip(QStringLiteral("stop the file transfer (Esc)"));
    progressRow->addWidget(PBTransfer, 1);
    progressRow->addWidget(BtnCancelTransfer);
    lay->addLayout(progressRow);

    LVDump = new QTreeWidget(this);
    LVDump->setObjectName(QStringLiteral("LVDump"));
    LVDump->setHeaderLabels({QStringLiteral("Addr."), QStringLiteral("Data")});
    LVDump->setRootIsDecorated(false);
    LVDump->setUniformRowHeights(true);
    LVDump->setFont(QFont(QStringLiteral("Monospace")));
    LVDump->header()->resizeSection(0, 60);
    lay->addWidget(LVDump, 1);

    connect(BtnEepromRead, &QPushButton::clicked, this, &TWinMemoryAccess::BtnEepromReadClick);
    connect(BtnEepromWrite, &QPushButton::clicked, this, &TWinMemoryAccess::BtnEepromWriteClick);
    connect(BtnCancelTransfer, &QPushButton::clicked, this, &TWinMemoryAccess::CancelTransfer);
    // Esc cancels only while the focus is somewhere inside this window, the same scope the menu
    // keys use.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setObjectName(QStringLiteral("EscCancel"));
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, &TWinMemoryAccess::CancelTransfer);

    connect(&FEngine, &TEepromAccess::RowsChanged, this, &TWinMemoryAccess::ShowRows);
    connect(&FEngine, &TEepromAccess::StateChanged, this, &TWinMemoryAccess::ShowLock);
    // Keeping the maximum at least 1 avoids a 0..0 range when the total is 0, which QProgressBar
    // would draw as a busy indicator.
    connect(&FEngine, &TEepromAccess::Progress, this, [this](int done, int total) {
        PBTransfer->setMaximum(qMax(1, total));
        PBTransfer->setValue(done);
    });
    connect(&FEngine, &TEepromAccess::Message, this, &TWinMemoryAccess::Tell);
    // The default chooser runs the real file dialog; tests assign their own function instead.
    ChooseFile = [this](bool save) { return DefaultChooseFile(save); };

    // BuildMenu runs before ShowLock so that the first lock state also reaches the two menus.
    BuildMenu();
    ShowLock();
    FormCreate();
}

void TWinMemoryAccess::BuildMenu() {
    QMenu* root = CreateWindowMenu(cMenuTag);
    // An action with a key is also added to the window itself, so the key works while the focus is
    // in any child; actions without a key live only in the menu.
    auto add = [this](QMenu* m, const char* name, const QString& text, const QKeySequence& key, auto slot) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut); // only while the focus is in this window
            addAction(a);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    MFile = root->addMenu(QStringLiteral("&File"));
    MFile->setObjectName(QStringLiteral("MIMemFile"));
    add(MFile, "MIClearDisplay", QStringLiteral("Clear Display"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { ClearDisplay(); });
    add(MFile, "MIWriteFileToEeprom", QStringLiteral("Write File to EEPROM"), QKeySequence(Qt::CTRL | Qt::Key_L),
        [this] { WriteFileToEeprom(); });
    add(MFile, "MISaveEepromToFile", QStringLiteral("Save EERPOM to File"), QKeySequence(Qt::CTRL | Qt::Key_S),
        [this] { SaveToFile(); });
    MMemory = root->addMenu(QStringLiteral("&Memory"));
    MMemory->setObjectName(QStringLiteral("MIMemMemory"));
    // The exclusive group keeps exactly one of Read and Write checked; both items call ShowGroups,
    // which shows the matching group box.
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    MIEepromRead = add(MMemory, "MIEepromRead", QStringLiteral("EEPROM Read"), QKeySequence(Qt::CTRL | Qt::Key_R),
                       [this] { ShowGroups(); });
    MIEepromWrite = add(MMemory, "MIEepromWrite", QStringLiteral("EEPROM Write"), QKeySequence(Qt::CTRL | Qt::Key_W),
                        [this] { ShowGroups(); });
    for (QAction* a : {MIEepromRead, MIEepromWrite}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    MIEepromRead->setChecked(true);
    add(root, "MIMemHelp", QStringLiteral("&Help"), QKeySequence(Qt::Key_F1), [this] { FormHelp(); });
}

void TWinMemoryAccess::ShowGroups() {
    GBRead->setVisible(MIEepromRead->isChecked());
    GBWrite->setVisible(MIEepromWrite->isChecked());
}

// Starts the engine and applies the group visibility. When the engine is already ready, it reads
// the range in the read fields at once, so the dump is filled on opening.
void TWinMemoryAccess::FormShow() {
    FEngine.Start();
    ShowGroups();
    if (FEngine.EepromState() == eeReady) BtnEepromReadClick();
}

void TWinMemoryAccess::hideEvent(QHideEvent* event) {
    // Closing the window ends a transfer: a dump being saved is not kept half written.
    if (FEngine.EepromState() != eeReady) FEngine.Cancel(QStringLiteral("The window was closed"));
    TKVXDebugForm::hideEvent(event);
}

bool TWinMemoryAccess::eventFilter(QObject* watched, QEvent* event) {
    // Only the three number fields and the data field install this filter. Read address and read
    // count therefore count as read fields here.
    if (event->type() == QEvent::FocusIn) {
        // Entering a read field makes the read button the default one, a write field the write button.
        const bool write = watched == VWriteAddress || watched == VWriteData;
        BtnEepromWrite->setDefault(write);
        BtnEepromRead->setDefault(!write);
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == VWriteAddress || watched == VWriteData) BtnEepromWriteClick();
            else BtnEepromReadClick();
            // Consuming Return keeps the key from also reaching the field or a default button.
            return true;
        }
    }
    return TKVXDebugForm::eventFilter(watched, event);
}

void TWinMemoryAccess::BtnEepromReadClick() {
    // Field commands are ignored during a file transfer; ShowLock also disables the groups then.
    if (FEngine.FileTransfer()) return;
    FEngine.Read(int(VReadAddress->Value()), int(VReadCount->Value()));
}

void TWinMemoryAccess::BtnEepromWriteClick() {
    if (FEngine.FileTransfer()) return;
    QByteArray bytes;
    QString error;
    // On a parse error the engine's message is shown and nothing is written. Text that parses to
    // no bytes is dropped without a box.
    if (!TEepromAccess::ParseWriteField(VWriteData->text(), &bytes, &error)) {
        Tell(error);
        return;
    }
    if (bytes.isEmpty()) return;
    const int address = int(VWriteAddress->Value());
    // The address and bytes are captured when the box opens, so edits made while it is open do not
    // change what Yes writes.
    Ask(QString::fromLatin1(cWarning), [this, address, bytes] { FEngine.WriteData(address, bytes); });
}

void TWinMemoryAccess::SaveToFile() {
    // Saves the range given by the read fields, for example address 0 and count 0x40. It works
    // only while the engine is idle.
    if (FEngine.EepromState() != eeReady) return;
    const QString path = ChooseFile ? ChooseFile(true) : QString();
    if (path.isEmpty()) return;
    QString error;
    if (!FEngine.SaveToFile(path, int(VReadAddress->Value()), int(VReadCount->Value()), &error)) Tell(error);
}

void TWinMemoryAccess::WriteFileToEeprom() {
    if (FEngine.EepromState() != eeReady) return;
    const QString path = ChooseFile ? ChooseFile(false) : QString();
    if (path.isEmpty()) return;
    // The warning comes after the file is chosen; only Yes starts the write, and any error the
    // engine reports opens an information box.
    Ask(QString::fromLatin1(cWarning), [this, path] {
        QString error;
        if (!FEngine.WriteFile(path, &error)) Tell(error);
    });
}

void TWinMemoryAccess::ClearDisplay() { FEngine.ClearRows(); }

void TWinMemoryAccess::CancelTransfer() { FEngine.Cancel(); }

// Updates the dump incrementally. With 4 rows shown and 6 in the engine, only rows 4 and 5 are
// appended. When the engine's list shrinks, for example to 0 after ClearRows, the tree is emptied
// and rebuilt from the first row.
void TWinMemoryAccess::ShowRows() {
    const QList<TEepromRow>& rows = FEngine.Rows();
    if (rows.size() < FShownRows) {
        LVDump->clear();
        FShownRows = 0;
    }
    QList<QTreeWidgetItem*> items;
    for (qsizetype i = FShownRows; i < rows.size(); ++i) {
        const TEepromRow& r = rows[i];
        auto* item = new QTreeWidgetItem({hex_w(uint16_t(r.Address)), hex_buf(r.Bytes, 3)});
        // Rows the engine flags as differing are painted red in both columns and carry a hint on
        // the data column.
        if (r.Differs) {
            for (int c = 0; c < 2; ++c) item->setForeground(c, QColor(Qt::red));
            item->setToolTip(1, QStringLiteral("the module stored other bytes than were written"));
        }
        items << item;
    }
    LVDump->addTopLevelItems(items);
    FShownRows = int(rows.size());
}

// FileTransfer, not EepromState, decides the lock. Single reads and writes leave the fields
// usable, and the progress row appears only for file transfers.
void TWinMemoryAccess::ShowLock() {
    const bool locked = FEngine.FileTransfer();
    GBRead->setEnabled(!locked);
    GBWrite->setEnabled(!locked);
    if (MFile) MFile->setEnabled(!locked);
    if (MMemory) MMemory->setEnabled(!locked);
    PBTransfer->setVisible(locked);
    BtnCancelTransfer->setVisible(locked);
}

// The box is parented to the host's main widget when one exists. It deletes itself on close, which
// nulls the FBox pointer. yes is handed to the box with the Yes and No buttons.
void TWinMemoryAccess::Ask(const QString& text, std::function<void()> yes) {
    if (FBox) FBox->deleteLater();
    QWidget* parent = Host() && Host()->MainWidget() ? Host()->MainWidget() : this;
    FBox = new TMessageBox(parent);
    FBox->setObjectName(QStringLiteral("MemoryAccessBox"));
    FBox->setAttribute(Qt::WA_DeleteOnClose);
    FBox->Show(text, QStringLiteral("Warning"), mbFlag(mbIconWarning) | mbFlag(mbYes) | mbFlag(mbNo), std::move(yes));
}

void TWinMemoryAccess::Tell(const QString& text) {
    if (FBox) FBox->deleteLater();
    QWidget* parent = Host() && Host()->MainWidget() ? Host()->MainWidget() : this;
    FBox = new TMessageBox(parent);
    FBox->setObjectName(QStringLiteral("MemoryAccessBox"));
    FBox->setAttribute(Qt::WA_DeleteOnClose);
    FBox->Show(text, QString::fromLatin1(cCaption), mbFlag(mbIconInformation) | mbFlag(mbOk));
}

// Starts from the last chosen file, or from the initial folder before any choice. Saving accepts
// new names and adds the eep suffix when none is typed; opening needs an existing file. Cancel
// returns an empty string.
QString TWinMemoryAccess::DefaultChooseFile(bool save) {
    const QString start = FFileDialog->FileName.isEmpty() ? FFileDialog->InitialDir : FFileDialog->FileName;
    QFileDialog dlg(this, save ? QStringLiteral("Save EERPOM to File") : QStringLiteral("Write File to EEPROM"), start);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("Text Files (*.eep)"), QStringLiteral("All Files (*.*)")});
    dlg.selectNameFilter(QStringLiteral("Text Files (*.eep)"));
    dlg.setDefaultSuffix(QStringLiteral("eep"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    const QString f = dlg.selectedFiles().first();
    // The other dialog then offers the same name and folder.
    FFileDialog->InitialDir = QFileInfo(f).absolutePath();
    FFileDialog->FileName = f;
    return f;
}
