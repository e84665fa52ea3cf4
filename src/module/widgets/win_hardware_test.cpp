/*
 * Builds the hardware test window as a tab widget whose pages each come from their own builder
 * method; every lamp widget is recorded by lamp in FLamps, and the buttons, check boxes and
 * entries forward to THardwareTestEngine. The engine's Changed signal runs ShowState, which
 * redraws every recorded lamp from the engine's looks and refreshes the threshold answers and the
 * ERT boxes. FullStopQuestion opens a Yes/No box whose answer goes back to the engine. KvxByte and
 * ErtByte fold each group of switch check boxes into one byte at click time. With LockAnalogValues
 * checked, Dock asks the application through DockAnalogWindow to place the analog window beside
 * the frame on show, toggle, mouse press and engine tick; hiding withdraws it and answers an open
 * question with No.
 */
#include "win_hardware_test.h"

#include "message_box.h"
#include "um_edit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

// ---- Lamp ---------------------------------------------------------------------------------------

THwLampWidget::THwLampWidget(THwLamp lamp, QWidget* parent) : QWidget(parent), FLamp(lamp) {
    // The name carries the lamp's enum value, e.g. "Lamp3" for value 3, which tells the widgets
    // apart.
    setObjectName(QStringLiteral("Lamp%1").arg(int(lamp)));
    setToolTip(HwLampCaption(lamp));
    setAccessibleName(HwLampCaption(lamp));
    // Until the engine's first ShowState the lamp shows the look HwLampLook gives for its tag with
    // 0 as the second argument.
    FLook = HwLampLook(HwLampTag(lamp), 0);
}

void THwLampWidget::SetLook(const THwLampLook& look) {
    // ShowState sets the look of every lamp on each engine change, so an unchanged look is skipped
    // and causes no repaint.
    if (look == FLook) return;
    FLook = look;
    update();
}

QSize THwLampWidget::sizeHint() const {
    // The width is the 24 px lamp area, the caption and 8 px of margin, e.g. a 40 px caption gives
    // 72 px; the height is at least 22 px and grows with the font.
    return {24 + fontMetrics().horizontalAdvance(HwLampCaption(FLamp)) + 8, qMax(22, fontMetrics().height() + 6)};
}

void THwLampWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c;
    switch (FLook.Colour) {
    case hcRed: c = QColor(230, 30, 30); break;
    case hcYellow: c = QColor(240, 210, 20); break;
    case hcGreen: c = QColor(20, 200, 40); break;
    case hcBlue: c = QColor(40, 80, 240); break;
    case hcGrey: c = QColor(160, 160, 160); break;
    }
    // An unlit lamp shows its colour dark.
    if (!FLook.Lit) c = c.darker(FLook.Colour == hcGrey ? 130 : 300);
    // The circle is at most 18 px and keeps 2 px above and below: a 22 px high widget gives d = 18
    // and the circle at (2, 2, 18, 18).
    const int d = qMin(height() - 4, 18);
    const QRect r(2, (height() - d) / 2, d, d);
    // The gradient's centre is moved up and left by d/5 (3 px for d = 18), which gives a lit lamp
    // a highlight; an unlit lamp uses one colour at both stops and looks flat.
    QRadialGradient g(r.center() - QPoint(d / 5, d / 5), d);
    g.setColorAt(0, FLook.Lit ? c.lighter(160) : c);
    g.setColorAt(1, c);
    p.setBrush(g);
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(r);
    p.setPen(palette().color(QPalette::WindowText));
    // The caption starts 8 px right of the circle's diameter and is drawn in the palette's text
    // colour, so it follows the theme.
    p.drawText(QRect(d + 8, 0, width() - d - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, HwLampCaption(FLamp));
}

void THwLampWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release inside the widget emits, so pressing and dragging off the lamp
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Clicked(FLamp);
}

// ---- Window -------------------------------------------------------------------------------------

TWinHardwareTest::TWinHardwareTest(TWindowHost* host, THardwareTestEngine& engine, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FEngine(engine) {
    // The pages are built first because each LampRow stores its widgets in FLamps, and the loop
    // below wires those entries.
    auto* lay = new QVBoxLayout(this);
    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("PCHardwareTest"));
    lay->addWidget(FPages);
    FPages->addTab(MemoryPage(), QStringLiteral("Memory"));
    FPages->addTab(OutputsPage(), QStringLiteral("Outputs"));
    FPages->addTab(InputsPage(), QStringLiteral("Inputs"));
    FPages->addTab(ResetPage(), QStringLiteral("Reset"));
    FPages->addTab(ErtPage(), QStringLiteral("ERT"));
    FPages->addTab(Layer1Page(), QStringLiteral("KVX Layer 1"));
    FPages->addTab(ShortPage(), QStringLiteral("KVX Short Circuit"));
    FPages->addTab(LimitPage(), QStringLiteral("KVX Limit Current"));
    FPages->addTab(SwitchesPage(), QStringLiteral("KVX Switches"));
    CBLockAnalog = new QCheckBox(QStringLiteral("LockAnalogValues"), this);
    CBLockAnalog->setObjectName(QStringLiteral("CBLockAnalogValues"));
    lay->addWidget(CBLockAnalog);
    // Toggling the lock docks at once; when it is switched off Dock returns without undocking, and
    // the analog window is withdrawn only when the window hides.
    connect(CBLockAnalog, &QCheckBox::toggled, this, [this] { Dock(); });

    // Lamps are wired by tag: the input test comes first, so a tag above cStandardInput always
    // reports InputClick; otherwise a tag above cStandardLed, or the middle lamp, reports
    // LedClick, and every other lamp stays without a connection.
    for (THwLampWidget* l : FLamps) {
        if (!l) continue;
        const int tag = HwLampTag(l->Lamp());
        if (tag > cStandardInput) connect(l, &THwLampWidget::Clicked, this, [this](THwLamp x) { FEngine.InputClick(x); });
        else if (tag > cStandardLed || l->Lamp() == hlMid)
            connect(l, &THwLampWidget::Clicked, this, [this](THwLamp x) { FEngine.LedClick(x); });
    }
    // Each engine change refreshes the whole window; each tick re-docks the analog window, which
    // Dock ignores while the lock is off or the window is hidden.
    connect(&FEngine, &THardwareTestEngine::Changed, this, &TWinHardwareTest::ShowState);
    connect(&FEngine, &THardwareTestEngine::FullStopQuestion, this, &TWinHardwareTest::AskFullStop);
    connect(&FEngine, &THardwareTestEngine::Tick, this, [this] { Dock(); });
    // FormCreate runs last, after all child widgets and connections exist.
    FormCreate();
}

void TWinHardwareTest::Start() { FEngine.Start(); }

// Each lamp goes into FLamps at its enum index; a lamp placed on two pages would keep only the
// last widget.
QWidget* TWinHardwareTest::LampRow(QWidget* parent, std::initializer_list<THwLamp> lamps) {
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    for (THwLamp lamp : lamps) {
        auto* w = new THwLampWidget(lamp, box);
        FLamps[size_t(lamp)] = w;
        l->addWidget(w);
    }
    return box;
}

QPushButton* TWinHardwareTest::Button(QWidget* parent, const QString& name, const QString& caption,
                                      void (THardwareTestEngine::*op)()) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // The button calls the engine through a pointer of its own, not through the window.
    connect(b, &QPushButton::clicked, this, [engine = &FEngine, op] { (engine->*op)(); });
    return b;
}

QPushButton* TWinHardwareTest::SetSwitchesButton(QWidget* parent, const QString& name) {
    auto* b = new QPushButton(QStringLiteral("Set Switches"), parent);
    b->setObjectName(name);
    b->setToolTip(QStringLiteral("sets all KVX switches to the value of page 'KVX Switches'"));
    // The byte is read from the boxes on the KVX Switches page when the button is clicked, so the
    // three Set Switches buttons on other pages all send that page's current state.
    connect(b, &QPushButton::clicked, this, [this] { FEngine.SetKvxSwitches(KvxByte()); });
    return b;
}

QWidget* TWinHardwareTest::MemoryPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSMemory"));
    auto* l = new QVBoxLayout(page);
    l->addWidget(LampRow(page, {hlRam, hlFlash, hlEeprom}));
    l->addWidget(Button(page, QStringLiteral("BtnMemoryTest"), QStringLiteral("Test"), &THardwareTestEngine::MemoryTest));
    l->addStretch();
    return page;
}

QWidget* TWinHardwareTest::OutputsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSOutputs"));
    auto* l = new QVBoxLayout(page);
    auto* hint = new QLabel(QStringLiteral("Click on a LED to switch it."), page);
    hint->setObjectName(QStringLiteral("LOutputsHint"));
    l->addWidget(hint);
    auto* row = new QHBoxLayout;
    row->addWidget(LampRow(page, {hlRed1, hlYellow1, hlGreen1}));
    row->addWidget(LampRow(page, {hlRed2, hlYellow2, hlGreen2}));
    row->addWidget(LampRow(page, {hlMid}));
    l->addLayout(row);
    l->addStretch();
    return page;
}

QWidget* TWinHardwareTest::InputsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSInputs"));
    auto* l = new QVBoxLayout(page);
    auto* hint = new QLabel(QStringLiteral("Click on an input to read it."), page);
    hint->setObjectName(QStringLiteral("LInputsHint"));
    l->addWidget(hint);
    l->addWidget(LampRow(page, {hlPushButton, hlTamper}));
    l->addStretch();
    return page;
}

QWidget* TWinHardwareTest::ResetPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSReset"));
    auto* l = new QVBoxLayout(page);
    l->addWidget(LampRow(page, {hlReset}));
    auto* hint = new QLabel(QStringLiteral("The test passes when the module's link drops and returns within 10 seconds."), page);
    hint->setObjectName(QStringLiteral("LResetHint"));
    hint->setWordWrap(true);
    l->addWidget(hint);
    auto* row = new QHBoxLayout;
    row->addWidget(Button(page, QStringLiteral("BtnHwReset"), QStringLiteral("HW Reset"), &THardwareTestEngine::HwReset));
    row->addWidget(Button(page, QStringLiteral("BtnWatchdog"), QStringLiteral("Watchdog"), &THardwareTestEngine::Watchdog));
    l->addLayout(row);
    l->addStretch();
    return page;
}

QWidget* TWinHardwareTest::ErtPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSErt"));
    auto* l = new QVBoxLayout(page);
    l->addWidget(LampRow(page, {hlErtStub1Short, hlErtStub2Short}));
    l->addWidget(Button(page, QStringLiteral("BtnErtTest"), QStringLiteral("Test"), &THardwareTestEngine::ErtTest));
    auto* grid = new QGridLayout;
    // Stub s, switch k goes to bit s*2 + k: stub 1 Main is bit 0 and stub 2 Ground is bit 3.
    for (int stub = 0; stub < 2; ++stub) {
        auto* g = new QGroupBox(QStringLiteral("Stub %1").arg(stub + 1), page);
        g->setObjectName(QStringLiteral("GBErtStub%1").arg(stub + 1));
        auto* gl = new QVBoxLayout(g);
        const char* captions[2] = {"Main Switch", "Ground Switch"};
        for (int k = 0; k < 2; ++k) {
            const int bit = stub * 2 + k;
            auto* cb = new QCheckBox(QString::fromLatin1(captions[k]), g);
            cb->setObjectName(QStringLiteral("CBErt%1").arg(bit));
            // Each click sends the whole ERT byte built from all four boxes, not only the changed
            // bit.
            connect(cb, &QCheckBox::clicked, this, [this] { FEngine.SetErtSwitches(ErtByte()); });
            CBErt[size_t(bit)] = cb;
            gl->addWidget(cb);
        }
        grid->addWidget(g, 0, stub);
    }
    l->addLayout(grid);
    l->addStretch();
    return page;
}

QWidget* TWinHardwareTest::Layer1Page() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSLayer1"));
    auto* l = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    auto* g1 = new QGroupBox(QStringLiteral("KVX send signal"), page);
    g1->setObjectName(QStringLiteral("GBSendSignal"));
    auto* l1 = new QVBoxLayout(g1);
    RBHighLevel = new QRadioButton(QStringLiteral("KVX High Level"), g1);
    RBHighLevel->setObjectName(QStringLiteral("RBHighLevel"));
    RBLowLevel = new QRadioButton(QStringLiteral("KVX Low Level"), g1);
    RBLowLevel->setObjectName(QStringLiteral("RBLowLevel"));
    // The two radio buttons share one group box, so Qt's auto-exclusivity keeps exactly one
    // checked; the defaults are Low Level here and High Voltage below.
    RBLowLevel->setChecked(true);
    l1->addWidget(RBHighLevel);
    l1->addWidget(RBLowLevel);
    auto* g2 = new QGroupBox(QStringLiteral("KVX power"), page);
    g2->setObjectName(QStringLiteral("GBPower"));
    auto* l2 = new QVBoxLayout(g2);
    RBHighVoltage = new QRadioButton(QStringLiteral("High Voltage"), g2);
    RBHighVoltage->setObjectName(QStringLiteral("RBHighVoltage"));
    RBHighVoltage->setChecked(true);
    RBMediumVoltage = new QRadioButton(QStringLiteral("Medium Voltage"), g2);
    RBMediumVoltage->setObjectName(QStringLiteral("RBMediumVoltage"));
    RBLowVoltage = new QRadioButton(QStringLiteral("Low Voltage"), g2);
    RBLowVoltage->setObjectName(QStringLiteral("RBLowVoltage"));
    l2->addWidget(RBHighVoltage);
    l2->addWidget(RBMediumVoltage);
    l2->addWidget(RBLowVoltage);
    row->addWidget(g1);
    row->addWidget(g2);
    l->addLayout(row);
    auto* bypassRow = new QHBoxLayout;
    auto* lb = new QLabel(QStringLiteral("Bypass (hex):"), page);
    lb->setObjectName(QStringLiteral("LBypass"));
    VBypass = new TumNumberEdit(page, neHex);
    VBypass->setObjectName(QStringLiteral("VBypass"));
    // The bypass is edited in hex and limited to 255, so it fits one byte.
    VBypass->SetMaxValue(255);
    VBypass->SetValue(cBypassDefault);
    bypassRow->addWidget(lb);
    bypassRow->addWidget(VBypass);
    l->addLayout(bypassRow);
    auto* buttons = new QHBoxLayout;
    auto* set = new QPushButton(QStringLiteral("Set Layer 1"), page);
    set->setObjectName(QStringLiteral("BtnSetLayer1"));
    connect(set, &QPushButton::clicked, this, [this] {
        // Power is coded 2 for high, 1 for medium and 0 for low voltage; the level flag is true
        // only for High Level.
        const int power = RBHighVoltage->isChecked() ? 2 : RBMediumVoltage->isChecked() ? 1 : 0;
        FEngine.SetLayer1(int(VBypass->Value()), power, RBHighLevel->isChecked());
    });
    buttons->addWidget(set);
    buttons->addWidget(SetSwitchesButton(page, QStringLiteral("BtnSetSwitchesLayer1")));
    l->addLayout(buttons);
    l->addStretch();
    return page;
}

QWidget* TWinHardwareTest::ShortPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSShortCircuit"));
    auto* l = new QVBoxLayout(page);
    l->addWidget(LampRow(page, {hlShortB, hlShortBPlus, hlShortA}));
    auto* row = new QHBoxLayout;
    auto* lb = new QLabel(QStringLiteral("Threshold (mA):"), page);
    lb->setObjectName(QStringLiteral("LShortThreshold"));
    VShortThreshold = new TumNumberEdit(page, neDec);
    VShortThreshold->setObjectName(QStringLiteral("VShortThreshold"));
    VShortThreshold->SetMaxValue(cShortThresholdMax);
    VShortThreshold->SetValue(cShortThresholdDefault);
    VShortAnswer = new QLineEdit(page);
    VShortAnswer->setObjectName(QStringLiteral("VShortAnswer"));
    VShortAnswer->setReadOnly(true);
    row->addWidget(lb);
    row->addWidget(VShortThreshold);
    row->addWidget(VShortAnswer);
    l->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button(page, QStringLiteral("BtnShortTest"), QStringLiteral("Test"), &THardwareTestEngine::ShortTest));
    auto* set = new QPushButton(QStringLiteral("Set Threshold"), page);
    set->setObjectName(QStringLiteral("BtnShortThreshold"));
    // The threshold is sent only when the button is clicked; the read-only field beside it shows
    // the engine's ShortThresholdText.
    connect(set, &QPushButton::clicked, this, [this] { FEngine.SetShortThreshold(int(VShortThreshold->Value())); });
    buttons->addWidget(set);
    buttons->addWidget(SetSwitchesButton(page, QStringLiteral("BtnSetSwitchesShort")));
    l->addLayout(buttons);
    l->addStretch();
    return page;
}

QWidget* TWinHardwareTest::LimitPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSLimitCurrent"));
    auto* l = new QVBoxLayout(page);
    l->addWidget(LampRow(page, {hlLimitB, hlLimitBPlus, hlLimitA}));
    auto* row = new QHBoxLayout;
    auto* lb = new QLabel(QStringLiteral("Threshold (mA):"), page);
    lb->setObjectName(QStringLiteral("LLimitThreshold"));
    VLimitThreshold = new TumNumberEdit(page, neDec);
    VLimitThreshold->setObjectName(QStringLiteral("VLimitThreshold"));
    VLimitThreshold->SetMaxValue(cLimitThresholdMax);
    VLimitThreshold->SetValue(cLimitThresholdDefault);
    VLimitAnswer = new QLineEdit(page);
    VLimitAnswer->setObjectName(QStringLiteral("VLimitAnswer"));
    VLimitAnswer->setReadOnly(true);
    row->addWidget(lb);
    row->addWidget(VLimitThreshold);
    row->addWidget(VLimitAnswer);
    l->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button(page, QStringLiteral("BtnLimitTest"), QStringLiteral("Test"), &THardwareTestEngine::LimitTest));
    auto* set = new QPushButton(QStringLiteral("Set Threshold"), page);
    set->setObjectName(QStringLiteral("BtnLimitThreshold"));
    // Same as the short-circuit page: the typed value is sent on click, and VLimitAnswer shows the
    // engine's own text after the next change.
    connect(set, &QPushButton::clicked, this, [this] { FEngine.SetLimitThreshold(int(VLimitThreshold->Value())); });
    buttons->addWidget(set);
    buttons->addWidget(SetSwitchesButton(page, QStringLiteral("BtnSetSwitchesLimit")));
    l->addLayout(buttons);
    l->addStretch();
    return page;
}

QWidget* TWinHardwareTest::SwitchesPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSKvxSwitches"));
    auto* grid = new QGridLayout(page);
    // Bit order of the switch byte: per stub B pre, B main, A pre, A main.
    const char* captions[4] = {"B Pre Switch", "B Main Switch", "A Pre Switch", "A Main Switch"};
    for (int stub = 0; stub < 2; ++stub) {
        auto* g = new QGroupBox(QStringLiteral("Stub %1").arg(stub + 1), page);
        g->setObjectName(QStringLiteral("GBKvxStub%1").arg(stub + 1));
        auto* gl = new QVBoxLayout(g);
        for (int k = 0; k < 4; ++k) {
            // Stub s, switch k goes to bit s*4 + k, so stub 2's A Main Switch is bit 7 and the
            // eight boxes fill one byte.
            const int bit = stub * 4 + k;
            auto* cb = new QCheckBox(QString::fromLatin1(captions[k]), g);
            cb->setObjectName(QStringLiteral("CBKvx%1").arg(bit));
            connect(cb, &QCheckBox::clicked, this, [this] { FEngine.SetKvxSwitches(KvxByte()); });
            CBKvx[size_t(bit)] = cb;
            gl->addWidget(cb);
        }
        grid->addWidget(g, 0, stub);
    }
    // The stretch row below the group boxes keeps them at the top of the page.
    grid->setRowStretch(1, 1);
    return page;
}

// Every entry of CBKvx is dereferenced, so SwitchesPage must have run, as the constructor ensures.
uint8_t TWinHardwareTest::KvxByte() const {
    uint8_t b = 0;
    for (size_t i = 0; i < CBKvx.size(); ++i)
        if (CBKvx[i]->isChecked()) b = uint8_t(b | (1u << i));
    return b;
}

uint8_t TWinHardwareTest::ErtByte() const {
    uint8_t b = 0;
    for (size_t i = 0; i < CBErt.size(); ++i)
        if (CBErt[i]->isChecked()) b = uint8_t(b | (1u << i));
    return b;
}

void TWinHardwareTest::ShowState() {
    for (THwLampWidget* l : FLamps)
        if (l) l->SetLook(FEngine.LampLook(l->Lamp()));
    VShortAnswer->setText(FEngine.ShortThresholdText());
    VLimitAnswer->setText(FEngine.LimitThresholdText());
    // A switch byte the hub refused: the boxes show what the module was told.
    for (size_t i = 0; i < CBErt.size(); ++i) CBErt[i]->setChecked((FEngine.ErtSwitches() >> i) & 1);
}

void TWinHardwareTest::AskFullStop() {
    // The box is created once and reused for later questions; the QPointer clears itself if the
    // box is destroyed, and the next question then builds a new one.
    if (!FBox) {
        FBox = new TMessageBox(this);
        FBox->setObjectName(QStringLiteral("HwTestFullStopBox"));
        // Closed without a button: taken as No, so that the next test asks again.
        connect(FBox, &QDialog::finished, this, [this] {
            // The open-question test keeps the engine from getting a second answer after Yes or No
            // has already been handled.
            if (FEngine.FullStopQuestionOpen()) FEngine.FullStopAnswer(false);
        });
    }
    // Yes answers true and No answers false through the engine's FullStopAnswer.
    FBox->Show(THardwareTestEngine::FullStopQuestionText(), QStringLiteral("HW Test - Warning"),
               mbFlag(mbIconWarning) | mbFlag(mbYes) | mbFlag(mbNo), [this] { FEngine.FullStopAnswer(true); },
               [this] { FEngine.FullStopAnswer(false); });
}

void TWinHardwareTest::FormShow() {
    // The engine is told first that the window is visible; then the lamps are filled from its
    // current state before the analog window is docked.
    FEngine.SetShown(true);
    ShowState();
    Dock();
}

void TWinHardwareTest::hideEvent(QHideEvent* event) {
    // The base class's hide handling runs before the engine learns the window is gone.
    TKVXDebugForm::hideEvent(event);
    FEngine.SetShown(false);
    // A question nobody can answer any more counts as No.
    if (FBox && FBox->isVisible()) FBox->hide();
    // Testing FullStopQuestionOpen first means the engine gets No only while a question is still
    // waiting.
    if (FEngine.FullStopQuestionOpen()) FEngine.FullStopAnswer(false);
    // The analog window is withdrawn only if the lock put it there, that is while the box is
    // checked and the callback is set.
    if (CBLockAnalog->isChecked() && DockAnalogWindow) DockAnalogWindow(FrameWidget(), false);
}

void TWinHardwareTest::mousePressEvent(QMouseEvent* event) {
    TKVXDebugForm::mousePressEvent(event);
    // A press anywhere on the window runs Dock again, placing the analog window beside the current
    // frame.
    Dock();
}

void TWinHardwareTest::Dock() {
    // Dock does nothing while the lock is off, no callback is set, or the window is hidden, so
    // engine ticks in the background have no effect.
    if (!CBLockAnalog->isChecked() || !DockAnalogWindow || !isVisible()) return;
    DockAnalogWindow(FrameWidget(), true);
}
