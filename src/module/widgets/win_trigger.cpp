/*
 * Edits the trigger conditions of the module's traffic recorder: check boxes indexed by
 * TTriggerBox and number fields indexed by TTriggerField mirror the TTriggerControls held by
 * TTriggerEngine. A click copies every control into that model, lets the model apply its rules,
 * copies the result back and re-applies enabled and visible states; FUpdating keeps these copies
 * from starting another round. Set Trigger sends the model through the engine, a status from the
 * engine refreshes the controls, and a trigger shows the window, lights a red lamp for cLampMs and
 * can play a sound. Presses on the window or its group boxes ask the engine for a fresh status.
 */
#include "win_trigger.h"

#include "ini_file_x.h"
#include "um_edit.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Ties a box's enum value to its object name and caption; the box lambda stores the box in FBoxes
// at that enum index.
struct TBoxDesc {
    TTriggerBox Box;
    const char* Name;
    const char* Caption;
};

} // namespace

TTriggerWin::TTriggerWin(TWindowHost* host, TCOM& hub, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FEngine(hub) {
    SetHelpContext(cHelpContext);
    auto* lay = new QVBoxLayout(this);
    auto group = [this, lay](const char* name, const char* caption) {
        auto* g = new QGroupBox(QString::fromLatin1(caption), this);
        g->setObjectName(QString::fromLatin1(name));
        // Makes presses inside each group box reach eventFilter, which asks for a status.
        g->installEventFilter(this);
        lay->addWidget(g);
        return g;
    };
    // Every box gets a click handler that passes its own enum value to BoxClicked.
    auto box = [this](QWidget* parent, const TBoxDesc& d) {
        auto* b = new QCheckBox(QString::fromLatin1(d.Caption), parent);
        b->setObjectName(QString::fromLatin1(d.Name));
        FBoxes[size_t(d.Box)] = b;
        const TTriggerBox which = d.Box;
        connect(b, &QCheckBox::clicked, this, [this, which] { BoxClicked(which); });
        return b;
    };
    auto field = [this](QWidget* parent, TTriggerField f, const char* name, TumNumberEditKind kind) {
        auto* e = new TumNumberEdit(parent);
        e->setObjectName(QString::fromLatin1(name));
        e->SetKind(kind);
        // All five fields share the range 0..255; only the base differs.
        e->SetMaxValue(255);
        FFields[size_t(f)] = e;
        return e;
    };

    QGroupBox* gType = group("GBCommandType", " Command Type (Layer 2 only) ");
    auto* lt = new QVBoxLayout(gType);
    const TBoxDesc types[] = {
        {tbInitialisation, "CBInitialisation", "Initialisation"},
        {tbInterrogation, "CBInterrogation", "Interrogation"},
        {tbInterrogationDetached, "CBInterrogationDetached", "Interrogation Detached"},
        {tbInterrogationZero, "CBInterrogationZero", "Interrogation Zero"},
        {tbInterrogationLoopSwitchTest, "CBInterrogationLst", "Interrogation Loop Switch Test"},
        {tbInterrogationLoopElementCountTest, "CBInterrogationLent", "Interrogation Loop Element Count Test"},
        {tbCommandWithoutExtension, "CBCommandWoExtension", "Command without Extension"},
        {tbCommandWithExtension, "CBCommandWExtension", "Command with Extension"},
    };
    for (const TBoxDesc& d : types) lt->addWidget(box(gType, d));

    QGroupBox* gData = group("GBData", " Data ");
    auto* ld = new QGridLayout(gData);
    ld->addWidget(box(gData, {tbAddressRange, "CBAddress", "Address Range:"}), 0, 0);
    ld->addWidget(field(gData, tfAddress1, "VAddress1", neDec), 0, 1);
    ld->addWidget(field(gData, tfAddress2, "VAddress2", neDec), 0, 2);
    ld->addWidget(box(gData, {tbCommand, "CBCommand", "Command:"}), 1, 0);
    ld->addWidget(field(gData, tfCommand, "VCommand", neHex), 1, 1);
    ld->addWidget(box(gData, {tbExecute, "CBExecute", "Execute"}), 1, 2);
    ld->addWidget(box(gData, {tbExtensionData, "CBExtension", "Extension Data:"}), 2, 0);
    ld->addWidget(field(gData, tfExtension, "VExtension", neHex), 2, 1);
    ld->addWidget(box(gData, {tbReceiveData, "CBRecvData", "Receive Data:"}), 3, 0);
    ld->addWidget(field(gData, tfRecvData, "VRecvData", neHex), 3, 1);

    QGroupBox* gAnswer = group("GBAnswer", " Answer ");
    auto* la = new QHBoxLayout(gAnswer);
    la->addWidget(box(gAnswer, {tbNoAnswer, "CBNoAnswer", "no answer"}));
    la->addWidget(box(gAnswer, {tbWrongAnswer, "CBWrongAnswer", "wrong answer"}));
    la->addWidget(box(gAnswer, {tbIgnoredAnswer, "CBIgnoredAnswer", "ignored answer"}));

    QGroupBox* gFaults = group("GBFaults", " Faults ");
    auto* lf = new QHBoxLayout(gFaults);
    lf->addWidget(box(gFaults, {tbShortCircuit, "CBShortCircuit", "short circuit"}));
    lf->addWidget(box(gFaults, {tbHighCurrent, "CBHighCurrent", "high current"}));

    QGroupBox* gNotify = group("GBNotify", " Notify ");
    auto* ln = new QHBoxLayout(gNotify);
    ln->addWidget(box(gNotify, {tbNotifyDisplay, "CBNotifyDisplay", "Notify Display"}));
    ln->addWidget(box(gNotify, {tbSound, "CBSound", "Sound"}));
    LedTriggered = new QLabel(gNotify);
    LedTriggered->setObjectName(QStringLiteral("LedTriggered"));
    LedTriggered->setFixedSize(16, 16);
    ln->addWidget(LedTriggered);
    ln->addStretch();

    auto* buttons = new QHBoxLayout;
    auto* bSet = new QPushButton(QStringLiteral("&Set Trigger"), this);
    bSet->setObjectName(QStringLiteral("BtnSetTrigger"));
    auto* bClose = new QPushButton(QStringLiteral("&Close"), this);
    bClose->setObjectName(QStringLiteral("BtnClose"));
    buttons->addStretch();
    buttons->addWidget(bSet);
    buttons->addWidget(bClose);
    lay->addLayout(buttons);

    ScopeButtonKey(bSet);
    ScopeButtonKey(bClose);
    connect(bSet, &QPushButton::clicked, this, &TTriggerWin::SetTriggerClick);
    connect(bClose, &QPushButton::clicked, this, [this] { HideForm(); });
    // The range follows the first address: a single address, or a first above the last, moves the last.
    connect(FFields[tfAddress1], &QLineEdit::textChanged, this, [this](const QString& text) {
        // Skips the change while ToControls or this handler itself is writing the fields.
        if (FUpdating) return;
        TTriggerControls& c = FEngine.Controls();
        // The model's last address is first taken from its field, so Address1Changed works on what
        // the window shows.
        c.SetText(tfAddress2, FFields[tfAddress2]->text());
        c.Address1Changed(text);
        // The last address is written only when the model changed it, with FUpdating raised as in
        // ToControls.
        if (FFields[tfAddress2]->text() != c.Text(tfAddress2)) {
            FUpdating = true;
            FFields[tfAddress2]->setText(c.Text(tfAddress2));
            FUpdating = false;
        }
    });
    // Single shot: each trigger restarts the full cLampMs, and the timeout turns the lamp off.
    FLampTimer.setSingleShot(true);
    FLampTimer.setInterval(cLampMs);
    connect(&FLampTimer, &QTimer::timeout, this, [this] {
        FLampOn = false;
        LedTriggered->setStyleSheet(QString());
    });
    connect(&FEngine, &TTriggerEngine::StatusTaken, this, &TTriggerWin::ToControls);
    connect(&FEngine, &TTriggerEngine::Triggered, this, &TTriggerWin::Triggered);
    FEngine.Start();
    // Applies the model's enabled and visible rules before any status has arrived.
    ShowRules();
    FormCreate();
    SetSaveFormToIni(true);
}

TTriggerWin::~TTriggerWin() = default;

// Addresses go to the model as decimal text, command, extension and receive data as hexadecimal
// without a prefix; 171 becomes "ab".
void TTriggerWin::FromFields() {
    TTriggerControls& c = FEngine.Controls();
    for (int b = 0; b < tbCount; ++b) c.SetChecked(TTriggerBox(b), FBoxes[size_t(b)]->isChecked());
    c.SetText(tfAddress1, QString::number(FFields[tfAddress1]->Value()));
    c.SetText(tfAddress2, QString::number(FFields[tfAddress2]->Value()));
    for (TTriggerField f : {tfCommand, tfExtension, tfRecvData})
        c.SetText(f, QString::number(FFields[size_t(f)]->Value(), 16));
}

// FUpdating covers every write, so no handler runs while the model's state is copied in.
void TTriggerWin::ToControls() {
    FUpdating = true;
    const TTriggerControls& c = FEngine.Controls();
    for (int b = 0; b < tbCount; ++b) FBoxes[size_t(b)]->setChecked(c.Checked(TTriggerBox(b)));
    FFields[tfAddress1]->SetValue(c.Text(tfAddress1).toInt());
    // The model's first address is set to the text the edit now shows, so model and field read the
    // same.
    FEngine.Controls().SetText(tfAddress1, FFields[tfAddress1]->text());
    FFields[tfAddress2]->SetValue(c.Text(tfAddress2).toInt());
    for (TTriggerField f : {tfCommand, tfExtension, tfRecvData})
        FFields[size_t(f)]->SetValue(qint64(c.Text(f).toUInt(nullptr, 16)));
    FUpdating = false;
    ShowRules();
}

// The lamp shares the Sound box's visibility.
void TTriggerWin::ShowRules() {
    const TTriggerControls& c = FEngine.Controls();
    for (int f = 0; f < tfCount; ++f) FFields[size_t(f)]->setEnabled(c.Enabled(TTriggerField(f)));
    FBoxes[tbSound]->setVisible(c.SoundVisible());
    LedTriggered->setVisible(c.SoundVisible());
}

void TTriggerWin::BoxClicked(TTriggerBox box) {
    // A click that arrives while fields are being written, or while the model is inside its own
    // Click, is ignored.
    if (FUpdating || FEngine.Controls().Clicking()) return;
    // All controls are copied in first, so the model's rules see the window's full current state
    // and not only the clicked box.
    FromFields();
    FEngine.Controls().Click(box);
    ToControls();
}

void TTriggerWin::SetTriggerClick() {
    // The fields are read first, so the trigger sent is the one the window shows.
    FromFields();
    FEngine.SetTrigger();
}

void TTriggerWin::Triggered() {
    // The window is shown even if it was hidden.
    ShowForm();
    FLampOn = true;
    LedTriggered->setStyleSheet(QStringLiteral("background-color: red; border-radius: 8px;"));
    FLampTimer.start();
    // The sound plays only when the Sound box is visible and checked and the application has set a
    // player.
    if (FBoxes[tbSound]->isVisible() && FBoxes[tbSound]->isChecked() && PlaySystemSound)
        PlaySystemSound(QStringLiteral("SYSTEMASTERISK"));
}

void TTriggerWin::FormShow() {
    if (FMenuItem) FMenuItem->setChecked(true);
    FEngine.RequestStatus();
}

void TTriggerWin::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    if (FMenuItem) FMenuItem->setChecked(false);
}

// Any press on the window's own area asks the engine for the current trigger status.
void TTriggerWin::mousePressEvent(QMouseEvent* event) {
    TKVXDebugForm::mousePressEvent(event);
    FEngine.RequestStatus();
}

// Presses on group boxes ask for a status as well; every event still goes on to the base filter.
bool TTriggerWin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && qobject_cast<QGroupBox*>(watched)) FEngine.RequestStatus();
    return TKVXDebugForm::eventFilter(watched, event);
}

// The box is cleared on screen too, and false is stored under the box's object name.
void TTriggerWin::SaveExtraToIni(TIniFileX& ini, const QString& section) {
    // "Sound" is off at every start.
    FBoxes[tbSound]->setChecked(false);
    ini.WriteBool(section, FBoxes[tbSound]->objectName(), false);
}

// The QPointer reads null once the action is deleted, so the show and hide handlers skip it.
void TTriggerWin::SetMenuItem(QAction* item) {
    FMenuItem = item;
    if (item) item->setCheckable(true);
}
