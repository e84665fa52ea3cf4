/*
 * Runs the single-step debug window: the user sends one data string to one bus address, triggers
 * init poll, exec or a current value, and sets the KVX and ERT line switches, all through
 * TSingleStepEngine. Switch check boxes are packed into bit masks on each click, and the engine's
 * status signals unpack masks back into the boxes. Answer and switch reports from the engine
 * become rows in a capped list. An optional repeat timer re-sends the data field while the window
 * is shown. Showing and hiding tell the engine its visibility and tick or untick the menu item.
 */
#include "win_single_step.h"

#include "form_ini_storage.h"
#include "ini_file_x.h"
#include "list_limits.h"
#include "window_host.h"
#include "switch_datagrams.h"
#include "um_edit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Creates a push button with a Latin-1 caption, where "&" marks the shortcut letter, and an object
// name.
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Same as Button for a check box, but the object name is a QString so callers can number it.
QCheckBox* Box(QWidget* parent, const QString& name, const char* caption) {
    auto* b = new QCheckBox(QString::fromLatin1(caption), parent);
    b->setObjectName(name);
    return b;
}

} // namespace

TSingleStep::TSingleStep(TWindowHost* host, TCOM& hub, const TKVXTexts* texts, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FEngine(hub, texts) {
    SetHelpContext(cHelpContext);
    auto* lay = new QVBoxLayout(this);

    auto* cmd = new QGridLayout;
    auto* la = new QLabel(QStringLiteral("Address:"), this);
    la->setObjectName(QStringLiteral("LAddress"));
    VAddress = new TumNumberEdit(this);
    VAddress->setObjectName(QStringLiteral("VAddress"));
    VAddress->SetKind(neDec);
    // Addresses are edited in decimal, 0..255; Address() reads this edit.
    VAddress->SetMaxValue(255);
    auto* ld = new QLabel(QStringLiteral("Data:"), this);
    ld->setObjectName(QStringLiteral("LData"));
    VData = new QComboBox(this);
    VData->setObjectName(QStringLiteral("VData"));
    VData->setEditable(true);
    // Enter adds nothing to the list: the history is rebuilt by SendClick through PutDataHistory.
    VData->setInsertPolicy(QComboBox::NoInsert);
    VData->lineEdit()->setMaxLength(SingleStepDataMaxLength);
    // "none" is the starting entry; DataEdited leaves it unformatted and SendClick sends it for an
    // empty field.
    VData->addItem(QStringLiteral("none"));
    auto* bSend = Button(this, "BtnSend", "&Send");
    auto* bInit = Button(this, "BtnInitPoll", "&InitPoll");
    auto* bExec = Button(this, "BtnExec", "&Exec");
    auto* bSet = Button(this, "BtnSet", "&Set");
    VCurrent = new TumNumberEdit(this);
    VCurrent->setObjectName(QStringLiteral("VCurrent"));
    VCurrent->SetKind(neHex);
    VCurrent->SetMaxValue(255);
    CBTimer = Box(this, QStringLiteral("CBTimer"), "Timer:");
    VTimer = new QLineEdit(this);
    VTimer->setObjectName(QStringLiteral("VTimer"));
    // One digit, a comma and one digit: tenths of a second for TimerSettingChanged, so the text
    // "10" shows as "1,0", one second.
    VTimer->setInputMask(QStringLiteral("9,9"));
    VTimer->setText(QStringLiteral("10"));
    cmd->addWidget(la, 0, 0);
    cmd->addWidget(VAddress, 0, 1);
    cmd->addWidget(ld, 0, 2);
    cmd->addWidget(VData, 0, 3);
    cmd->addWidget(bSend, 0, 4);
    cmd->addWidget(bInit, 1, 0);
    cmd->addWidget(bExec, 1, 1);
    cmd->addWidget(bSet, 1, 2);
    cmd->addWidget(VCurrent, 1, 3);
    cmd->addWidget(CBTimer, 2, 0);
    cmd->addWidget(VTimer, 2, 1);
    lay->addLayout(cmd);

    // The switch boxes: KVX per stub B pre, B main, A pre, A main; ERT main (B) and ground (A).
    auto* sw = new QHBoxLayout;
    const char* kvxCaptions[4] = {"B Pre Switch", "B Main Switch", "A Pre Switch", "A Main Switch"};
    for (int stub = 1; stub <= 2; ++stub) {
        auto* g = new QGroupBox(QStringLiteral(" KVX Switches Stub %1 ").arg(stub), this);
        g->setObjectName(QStringLiteral("GBKvxStub%1").arg(stub));
        auto* gl = new QVBoxLayout(g);
        for (int i = 0; i < 4; ++i) {
            // Stub 1 fills bits 0..3 and stub 2 bits 4..7, in caption order; for example stub 2 "A
            // Pre Switch" is bit 6.
            const int bit = (stub - 1) * 4 + i;
            QCheckBox* b = Box(g, QStringLiteral("CBKvx%1").arg(bit), kvxCaptions[i]);
            gl->addWidget(b);
            FKvxBoxes[size_t(bit)] = b;
            // A click does not toggle one bit: KvxBoxClicked re-reads all eight boxes into a fresh
            // mask.
            connect(b, &QCheckBox::clicked, this, [this] { KvxBoxClicked(); });
        }
        sw->addWidget(g);
    }
    for (int stub = 1; stub <= 2; ++stub) {
        auto* g = new QGroupBox(QStringLiteral(" ERT Switches Stub %1 ").arg(stub), this);
        g->setObjectName(QStringLiteral("GBErtStub%1").arg(stub));
        auto* gl = new QVBoxLayout(g);
        // Stub 1 gives main bit 0 and ground bit 1; stub 2 gives main bit 2 and ground bit 3.
        const int bitB = (stub - 1) * 2, bitA = bitB + 1;
        QCheckBox* main = Box(g, QStringLiteral("CBErt%1").arg(bitB), "Main Switch");
        QCheckBox* ground = Box(g, QStringLiteral("CBErt%1").arg(bitA), "Ground Switch");
        gl->addWidget(main);
        gl->addWidget(ground);
        FErtBoxes[size_t(bitB)] = main;
        FErtBoxes[size_t(bitA)] = ground;
        // The clicked box is captured so that a refused change can be undone on that box alone.
        for (QCheckBox* b : {main, ground}) connect(b, &QCheckBox::clicked, this, [this, b] { ErtBoxClicked(b); });
        sw->addWidget(g);
    }
    lay->addLayout(sw);

    LVAnswer = new QTreeWidget(this);
    LVAnswer->setObjectName(QStringLiteral("LVAnswer"));
    LVAnswer->setRootIsDecorated(false);
    LVAnswer->setUniformRowHeights(true);
    LVAnswer->setHeaderLabels({QStringLiteral("Addr."), QStringLiteral("Com."), QStringLiteral("Extension"),
                               QStringLiteral("Answer")});
    // Stretch factor 1 gives the answer list all spare height.
    lay->addWidget(LVAnswer, 1);
    auto* bottom = new QHBoxLayout;
    auto* bClear = Button(this, "BtnClearList", "&Clear List");
    auto* bRun = Button(this, "BtnRunNormal", "&Run Normal");
    bottom->addWidget(bClear);
    bottom->addStretch();
    bottom->addWidget(bRun);
    lay->addLayout(bottom);

    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{bSend, bInit, bExec, bSet, bClear, bRun})
        ScopeButtonKey(b);
    connect(bSend, &QPushButton::clicked, this, &TSingleStep::SendClick);
    connect(bInit, &QPushButton::clicked, this, &TSingleStep::InitPollClick);
    connect(bExec, &QPushButton::clicked, this, &TSingleStep::ExecClick);
    connect(bSet, &QPushButton::clicked, this, &TSingleStep::SetClick);
    // Clear List empties the view directly; the engine is not involved.
    connect(bClear, &QPushButton::clicked, LVAnswer, &QTreeWidget::clear);
    // Run Normal only hides the window; hideEvent then stops the timer and tells the engine it is
    // no longer visible.
    connect(bRun, &QPushButton::clicked, this, [this] { HideForm(); });
    connect(VData, &QComboBox::editTextChanged, this, &TSingleStep::DataEdited);
    connect(CBTimer, &QCheckBox::toggled, this, &TSingleStep::TimerSettingChanged);
    connect(VTimer, &QLineEdit::textChanged, this, &TSingleStep::TimerSettingChanged);
    // Each tick acts like a Send click, so repeated sends also update the data history.
    connect(&FTimer, &QTimer::timeout, this, &TSingleStep::SendClick);

    connect(&FEngine, &TSingleStepEngine::KvxSwitchStatus, this, &TSingleStep::ShowKvx);
    connect(&FEngine, &TSingleStepEngine::ErtSwitchStatus, this, &TSingleStep::ShowErt);
    // Answer rows fill all four columns; switch rows put "KVX Switches" under Addr. and the mask
    // text under Com.
    connect(&FEngine, &TSingleStepEngine::AnswerRowAdded, this,
            [this](const TSingleStepRow& r) { AddRow({r.Address, r.Command, r.Extension, r.Answer}); });
    connect(&FEngine, &TSingleStepEngine::SwitchRowAdded, this,
            [this](const QString& v) { AddRow({QStringLiteral("KVX Switches"), v}); });
    FEngine.OnLeft = [this] {
        // The ini file is written back when it is closed.
        if (Host()) {
            Host()->Ini().Open();
            Host()->Ini().Close();
        }
    };
    // Called once every child widget exists and carries its object name.
    FormCreate();
    SetSaveFormToIni(true);
}

// The count limit is checked before the new row is added, and the list scrolls to the new row.
void TSingleStep::AddRow(const QStringList& texts) {
    MaxListItemCountReached(LVAnswer, SingleStepMaxRows);
    auto* item = new QTreeWidgetItem(LVAnswer, texts);
    LVAnswer->scrollToItem(item);
}

// The address edit's value, 0..255 by its maximum.
int TSingleStep::Address() const { return int(VAddress->Value()); }

void TSingleStep::SendClick() {
    // A click or tick reaching a hidden window sends nothing.
    if (!isVisible()) return;
    QString text = VData->currentText();
    if (text.isEmpty()) text = QStringLiteral("none");
    QString field;
    const QStringList items = [this] {
        QStringList l;
        for (int i = 0; i < VData->count(); ++i) l << VData->itemText(i);
        return l;
    }();
    // PutDataHistory gets every current item and the sent text, returns the new item list and
    // writes the text the field should show into field.
    const QStringList updated = TSingleStepEngine::PutDataHistory(items, text, &field);
    // Clearing and refilling the combo emits editTextChanged; the flag makes DataEdited ignore
    // those signals.
    FFormatting = true;
    VData->clear();
    VData->addItems(updated);
    VData->setEditText(field);
    FFormatting = false;
    // The engine gets the text as it was typed, or "none", not the text PutDataHistory put back in
    // the field.
    FEngine.Send(Address(), text);
}

void TSingleStep::InitPollClick() { FEngine.InitPoll(Address()); }
void TSingleStep::ExecClick() { FEngine.Exec(Address()); }
// The current value is at most 255 by its edit's maximum, so the cast to uint8_t keeps it whole.
void TSingleStep::SetClick() { FEngine.SetCurrent(Address(), uint8_t(VCurrent->Value())); }

// Each typed character passes through DataFieldChar; a null or control result is dropped, and
// drops before the caret move the caret back so it stays after the same kept character.
void TSingleStep::DataEdited(const QString& text) {
    if (FFormatting || text == QLatin1String("none")) return;
    QLineEdit* edit = VData->lineEdit();
    int caret = edit->cursorPosition();
    const int selection = edit->selectedText().size();
    // Typed lower-case letters become upper case; only hexadecimal digits stay.
    QString filtered;
    int dropped = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = TSingleStepEngine::DataFieldChar(text[i]);
        // For example, three characters with the caret at 3 and a null result for the second give
        // dropped 1 and caret 2.
        if (c.isNull() || (c.unicode() < 0x20)) {
            if (i < caret) ++dropped;
            continue;
        }
        filtered += c;
    }
    caret -= dropped;
    const QString formatted = TSingleStepEngine::FormatDataField(filtered, caret);
    // An unchanged text is left alone, so only a real change calls setText and emits again.
    if (formatted == text) return;
    // setText emits editTextChanged; the flag keeps that call from entering this method again.
    FFormatting = true;
    edit->setText(formatted);
    // A selection keeps its length and starts at the adjusted caret; otherwise only the caret is
    // placed.
    if (selection > 0) edit->setSelection(caret, selection);
    else edit->setCursorPosition(caret);
    FFormatting = false;
}

// With the comma removed, the digits count tenths: "2,5" gives 25 and a 2500 ms interval.
void TSingleStep::TimerSettingChanged() {
    // "1,0" is one second; a text that does not read falls back to "10".
    QString digits = VTimer->text();
    digits.remove(QLatin1Char(','));
    bool ok = false;
    int tenths = digits.trimmed().toInt(&ok);
    if (!ok) tenths = 10;
    // Stopped first, so every change restarts the interval from its full length.
    FTimer.stop();
    // A value of 0, as from "0,0", leaves the timer stopped even when the box is checked.
    if (CBTimer->isChecked() && tenths > 0) FTimer.start(tenths * 100);
}

// Bit i is set for each checked box i; boxes 0 and 5 checked give 0x21.
void TSingleStep::KvxBoxClicked() {
    uint8_t bits = 0;
    for (size_t i = 0; i < FKvxBoxes.size(); ++i)
        if (FKvxBoxes[i]->isChecked()) bits |= uint8_t(1u << i);
    FEngine.SendKvxSwitches(bits);
}

// The mask already holds the clicked box's new state, because clicked is emitted after the check
// state changes.
void TSingleStep::ErtBoxClicked(QCheckBox* box) {
    uint8_t bits = 0;
    for (size_t i = 0; i < FErtBoxes.size(); ++i)
        if (FErtBoxes[i]->isChecked()) bits |= uint8_t(1u << i);
    // Refused (the AUX 12 V guard): the box shows the switch as it still is.
    if (!FEngine.DontSendSwitches && !FEngine.SendErtSwitches(bits)) {
        // The box's signals are blocked while its old state is put back.
        const QSignalBlocker block(box);
        box->setChecked(!box->isChecked());
    }
}

// setChecked emits toggled but not clicked, so showing a reported mask sends no switch command
// back.
void TSingleStep::ShowKvx(uint8_t bits) {
    for (size_t i = 0; i < FKvxBoxes.size(); ++i) FKvxBoxes[i]->setChecked((bits >> i) & 1);
}

void TSingleStep::ShowErt(uint8_t bits) {
    for (size_t i = 0; i < FErtBoxes.size(); ++i) FErtBoxes[i]->setChecked((bits >> i) & 1);
}

// The timer was stopped on hide; calling TimerSettingChanged restarts it from the current
// settings.
void TSingleStep::FormShow() {
    if (FMenuItem) FMenuItem->setChecked(true);
    FEngine.SetVisible(true);
    TimerSettingChanged();
}

void TSingleStep::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    // No timer tick can send while the window is hidden.
    FTimer.stop();
    if (FMenuItem) FMenuItem->setChecked(false);
    FEngine.SetVisible(false);
}

// Stores the data combo, and with it the send history, in the form's ini section.
void TSingleStep::SaveExtraToIni(TIniFileX& ini, const QString& section) { ::SaveComboBoxToIni(ini, section, VData); }

// The QPointer reads null once the action is deleted, so the show and hide handlers skip it.
void TSingleStep::SetMenuItem(QAction* item) {
    FMenuItem = item;
    if (item) item->setCheckable(true);
}
