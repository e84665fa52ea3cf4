/*
 * Builds the driver packet window and passes its edits to the shared TDriverPacketService. The
 * packet combo box sends its text to the engine through SetFieldText, and the engine's
 * FieldTextChanged signal writes text back only when it differs, so an echo of the same text is
 * not set again. The Send and Poll check boxes and their second fields go to the engine as one
 * SetTimers call whenever any of them changes, and again at every showing. An event filter on the
 * combo's line edit swaps Qt's insert editing for overwrite editing done by the engine's static
 * helpers, which keeps the field at its fixed length. FormShow and hideEvent tell the engine
 * whether the window is visible.
 */
#include "win_can_test_packet.h"

#include "form_ini_storage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TWinCanTestPacket::TWinCanTestPacket(TWindowHost* host, TDriverPacketService& engine, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FEngine(engine) {
    SetHelpContext(cHelpContext);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    VPacket = new QComboBox(this);
    VPacket->setObjectName(QStringLiteral("VPacket"));
    VPacket->setEditable(true);
    // NoInsert stops Enter from adding the typed text to the list, so the list holds only the
    // engine's history, which SendClick copies in.
    VPacket->setInsertPolicy(QComboBox::NoInsert);
    // The limit matches the fixed length that the overwrite editing in eventFilter keeps.
    VPacket->lineEdit()->setMaxLength(DriverPacketFieldLength);
    VPacket->setEditText(QString::fromLatin1(DriverPacketFieldDefault));
    // The filter sits on the line edit because focus and key presses reach it rather than the
    // combo box.
    VPacket->lineEdit()->installEventFilter(this);
    ImgWarning = new QLabel(this);
    ImgWarning->setObjectName(QStringLiteral("ImgWarning"));
    ImgWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    ImgWarning->setToolTip(QStringLiteral("layer 3 driver is connected - don't send packets from here !"));
    // Stays hidden until the engine's DriverWarningChanged signal shows it.
    ImgWarning->setVisible(false);
    top->addWidget(VPacket, 1);
    top->addWidget(ImgWarning);
    lay->addLayout(top);

    auto* grid = new QGridLayout;
    auto* bSend = new QPushButton(QStringLiteral("Send"), this);
    bSend->setObjectName(QStringLiteral("BtnSend"));
    auto* bPoll = new QPushButton(QStringLiteral("Poll"), this);
    bPoll->setObjectName(QStringLiteral("BtnPoll"));
    CBSend = new QCheckBox(QStringLiteral("Send"), this);
    CBSend->setObjectName(QStringLiteral("CBSend"));
    VSendTimer = new QLineEdit(QStringLiteral("2"), this);
    VSendTimer->setObjectName(QStringLiteral("VSendTimer"));
    CBPoll = new QCheckBox(QStringLiteral("Poll"), this);
    CBPoll->setObjectName(QStringLiteral("CBPoll"));
    CBPoll->setChecked(true);
    VPollTimer = new QLineEdit(QStringLiteral("1"), this);
    VPollTimer->setObjectName(QStringLiteral("VPollTimer"));
    for (QLineEdit* e : {VSendTimer, VPollTimer}) {
        // Each field accepts 0 to 3600 with up to three decimals. The C locale makes the decimal
        // separator a dot, which matches Seconds, since it parses with QLocale::c() as well.
        auto* v = new QDoubleValidator(0.0, 3600.0, 3, e);
        v->setLocale(QLocale::c());
        e->setValidator(v);
    }
    CBAutopoll = new QCheckBox(QStringLiteral("Autopoll on Continue"), this);
    CBAutopoll->setObjectName(QStringLiteral("CBAutopoll"));
    CBAutopoll->setChecked(true);
    CBTrafficWindow = new QCheckBox(QStringLiteral("Traffic Window"), this);
    CBTrafficWindow->setObjectName(QStringLiteral("CBTrafficWindow"));
    auto* bClose = new QPushButton(QStringLiteral("Close"), this);
    bClose->setObjectName(QStringLiteral("BtnClose"));
    grid->addWidget(bSend, 0, 0);
    grid->addWidget(CBSend, 0, 1);
    grid->addWidget(VSendTimer, 0, 2);
    grid->addWidget(bPoll, 1, 0);
    grid->addWidget(CBPoll, 1, 1);
    grid->addWidget(VPollTimer, 1, 2);
    grid->addWidget(CBAutopoll, 2, 0, 1, 2);
    grid->addWidget(CBTrafficWindow, 3, 0, 1, 2);
    grid->addWidget(bClose, 3, 2);
    lay->addLayout(grid);

    connect(bSend, &QPushButton::clicked, this, &TWinCanTestPacket::SendClick);
    connect(bPoll, &QPushButton::clicked, this, &TWinCanTestPacket::PollClick);
    connect(bClose, &QPushButton::clicked, this, [this] { HideForm(); });
    for (QCheckBox* b : {CBSend, CBPoll}) connect(b, &QCheckBox::toggled, this, &TWinCanTestPacket::TimersChanged);
    for (QLineEdit* e : {VSendTimer, VPollTimer}) connect(e, &QLineEdit::textChanged, this, &TWinCanTestPacket::TimersChanged);
    connect(CBAutopoll, &QCheckBox::toggled, this, [this](bool on) { FEngine.AutopollOnContinue = on; });
    connect(CBTrafficWindow, &QCheckBox::toggled, this, [this](bool on) {
        // Only checking the box opens the traffic window, and only while this window is visible;
        // unchecking leaves an open traffic window alone. FormShow opens it later if the box is
        // still checked.
        if (on && isVisible() && ShowTrafficWindow) ShowTrafficWindow();
    });
    connect(&FEngine, &TDriverPacketService::DriverWarningChanged, ImgWarning, &QLabel::setVisible);
    connect(VPacket, &QComboBox::editTextChanged, this, [this](const QString& text) { FEngine.SetFieldText(text); });
    connect(&FEngine, &TDriverPacketService::FieldTextChanged, this, [this](const QString& text) {
        // The guard skips an identical text, so the text is not set again for the engine's own
        // change.
        if (VPacket->currentText() != text) VPacket->setEditText(text);
    });
    FormCreate();
    SetSaveFormToIni(true);
    // The packet list stays hidden: the window is narrow.
    setMinimumWidth(cWidth);
    FrameWidget()->resize(cWidth, FrameWidget()->height());
    // Sends the starting values: Send off with 2 s, Poll on with 1 s.
    TimersChanged();
}

// Returns def for text that does not parse or is negative: "1.5" gives 1.5, while "" or "-1" gives
// def.
double TWinCanTestPacket::Seconds(const QLineEdit* edit, double def) {
    bool ok = false;
    const double v = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    return ok && v >= 0 ? v : def;
}

void TWinCanTestPacket::TimersChanged() {
    // The fallbacks 2.0 and 1.0 are the same as the fields' starting texts.
    FEngine.SetTimers(CBSend->isChecked(), Seconds(VSendTimer, 2.0), CBPoll->isChecked(), Seconds(VPollTimer, 1.0));
}

void TWinCanTestPacket::SendClick() {
    // The text is saved first and set again after the list is rebuilt, because clear() empties the
    // edit text of an editable combo box.
    const QString text = VPacket->currentText();
    FEngine.SendField(text);
    const QStringList history = FEngine.History();
    // Blocks editTextChanged while the list is rebuilt, so the engine never gets the empty or
    // temporary text from clear() and addItems.
    const QSignalBlocker block(VPacket);
    VPacket->clear();
    VPacket->addItems(history);
    VPacket->setEditText(text);
}

void TWinCanTestPacket::PollClick() { FEngine.SendPoll(); }

void TWinCanTestPacket::FormShow() {
    // The history as the ini section restored it.
    QStringList items;
    // At this point the combo's items are the history that SaveExtraToIni stored and the ini
    // restore put back.
    for (int i = 0; i < VPacket->count(); ++i) items << VPacket->itemText(i);
    // The restored list is used only when the engine has no history yet, so a history built up by
    // sends earlier in the session is kept.
    if (FEngine.History().isEmpty()) FEngine.SetHistory(items);
    FEngine.AutopollOnContinue = CBAutopoll->isChecked();
    TimersChanged();
    FEngine.SetVisible(true);
    if (CBTrafficWindow->isChecked() && ShowTrafficWindow) ShowTrafficWindow();
}

void TWinCanTestPacket::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    FEngine.SetVisible(false);
}

bool TWinCanTestPacket::eventFilter(QObject* watched, QEvent* event) {
    QLineEdit* edit = VPacket->lineEdit();
    if (watched == edit && event->type() == QEvent::FocusIn) {
        // Removes the selection that focus leaves behind, since the filter edits only at the caret
        // and ignores any selection.
        edit->deselect();
    } else if (watched == edit && event->type() == QEvent::KeyPress) {
        // Overwrite mode: the field keeps its 23 characters.
        auto* key = static_cast<QKeyEvent*>(event);
        QString text = edit->text();
        // Text of any other length is replaced by the default first, so the helpers always work on
        // a full-length field.
        if (text.size() != DriverPacketFieldLength) text = QString::fromLatin1(DriverPacketFieldDefault);
        int caret = edit->cursorPosition();
        switch (key->key()) {
        case Qt::Key_Backspace: TDriverPacketService::Backspace(text, caret); break;
        case Qt::Key_Delete: TDriverPacketService::Delete(text, caret); break;
        case Qt::Key_Left: TDriverPacketService::MoveLeft(text, caret); break;
        case Qt::Key_Right: TDriverPacketService::MoveRight(text, caret); break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Up:
        case Qt::Key_Down:
        // These keys return false so that the combo box and the form still handle confirming,
        // focus moves, history stepping and Escape.
        case Qt::Key_Escape: return false;
        default:
            // Ctrl and Alt combinations pass through to the line edit, for example its copy
            // shortcut.
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
            // Only the first character of the key's text is typed over the character at the caret.
            if (!key->text().isEmpty()) TDriverPacketService::TypeChar(text, caret, key->text().at(0));
            break;
        }
        // The edited text and caret are written back and the event is consumed, so the line edit
        // never inserts the key itself.
        edit->setText(text);
        edit->setCursorPosition(caret);
        return true;
    }
    return TKVXDebugForm::eventFilter(watched, event);
}

// Stores the combo's items, the packet history, which FormShow hands to the engine when its
// history is empty.
void TWinCanTestPacket::SaveExtraToIni(TIniFileX& ini, const QString& section) { ::SaveComboBoxToIni(ini, section, VPacket); }
