/*
 * Builds and drives the autodetection window: a small bar gauge, the window with its result tree,
 * lists, log, status memos, gauges, switches and Options menu. The engine owns the search and
 * reports by signals; the window turns those into widget changes, and the widgets call back into
 * the engine. The result tree is mirrored through FTreeItems, whose index is the engine's node
 * number. On show, each option goes back to its default kept in the action's data, the authority
 * level then hides or forces options, and only then is the engine made active; hiding the window
 * deactivates it. Start copies the checked options into the engine's Options before the run
 * begins.
 */
#include "win_auto_detect.h"

#include "com_hub.h"
#include "window_host.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

// The minimum height leaves room for the bar and the value text beneath it.
TAutodetectGauge::TAutodetectGauge(const QString& unit, double maximum, QWidget* parent)
    : QWidget(parent), FUnit(unit), FMaximum(maximum) {
    setMinimumSize(50, 100);
}

// An unchanged value skips the repaint, so steady readings do not redraw.
void TAutodetectGauge::SetValue(double v) {
    if (v == FValue) return;
    FValue = v;
    update();
}

// The bar area stops 22 pixels above the bottom, where the value and unit are drawn. The filled
// height is the magnitude over the maximum, clamped to 0..1: 150 mA on a 300 mA gauge gives 0.5,
// half the bar. A value above the maximum fills the whole bar and turns it red; a maximum of zero
// or less leaves the bar empty.
void TAutodetectGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(4, 4, -4, -22);
    p.fillRect(r, palette().base());
    p.setPen(palette().text().color());
    p.drawRect(r);
    const double f = FMaximum > 0 ? qBound(0.0, std::abs(FValue) / FMaximum, 1.0) : 0.0;
    const int h = int(r.height() * f);
    p.fillRect(QRect(r.left() + 1, r.bottom() - h, r.width() - 1, h), FValue > FMaximum ? Qt::red : QColor(0, 128, 0));
    p.drawText(QRect(0, height() - 20, width(), 18), Qt::AlignCenter, QStringLiteral("%1 %2").arg(FValue, 0, 'f', 1).arg(FUnit));
}

// Lays out the splitter with tree, part list, panel list and log on the left, the side column on
// the right, then progress bar and status bar below, and connects the engine's signals before
// FormCreate.
TWinAutoDetect::TWinAutoDetect(TWindowHost* host, TAutodetectEngine* engine, TCOM* hub, QWidget* parent)
    : TKVXDebugForm(host, QStringLiteral("WinAutoDetect"), QStringLiteral("KVX Autodetection"), parent), FEngine(engine), FHub(hub) {
    setObjectName(QStringLiteral("WinAutoDetect"));
    SetTag(SaveWindowTag);
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    root->addLayout(top, 1);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("SplitterConfiguration"));
    FTree = new QTreeWidget(split);
    FTree->setObjectName(QStringLiteral("TVResult"));
    FTree->setHeaderHidden(true);
    FPartList = new QListWidget(split);
    FPartList->setObjectName(QStringLiteral("LVPartList"));
    FPanelList = new QListWidget(split);
    FPanelList->setObjectName(QStringLiteral("LVPanels"));
    FLog = new QPlainTextEdit(split);
    FLog->setObjectName(QStringLiteral("MLog"));
    FLog->setReadOnly(true);
    top->addWidget(split, 1);

    auto* side = new QVBoxLayout;
    top->addLayout(side);
    FStatusGroup = new QGroupBox(QStringLiteral("Status"), this);
    FStatusGroup->setObjectName(QStringLiteral("GBStatus"));
    auto* sl = new QVBoxLayout(FStatusGroup);
    // One hidden, read-only memo per message, appended in order, so FMessages[i] belongs to
    // message i; ShowMessageMemo depends on that order.
    for (int m = 0; m < MsgCount; ++m) {
        auto* memo = new QPlainTextEdit(FStatusGroup);
        memo->setObjectName(AutodetectMessageName(TAutodetectMessage(m)));
        memo->setReadOnly(true);
        memo->setPlainText(AutodetectMessageLines(TAutodetectMessage(m)).join(u'\n'));
        memo->hide();
        sl->addWidget(memo);
        FMessages << memo;
    }
    side->addWidget(FStatusGroup);
    auto* gauges = new QHBoxLayout;
    FVoltGauge = new TAutodetectGauge(QStringLiteral("V"), 30.0, this);
    FVoltGauge->setObjectName(QStringLiteral("PBVoltage"));
    // The current gauge turns red above cMaxBusCurrentMA.
    FCurrentGauge = new TAutodetectGauge(QStringLiteral("mA"), cMaxBusCurrentMA, this);
    FCurrentGauge->setObjectName(QStringLiteral("PBCurrent"));
    gauges->addWidget(FVoltGauge);
    gauges->addWidget(FCurrentGauge);
    side->addLayout(gauges);
    FAuxLabel = new QLabel(this);
    FAuxLabel->setObjectName(QStringLiteral("LAuxVoltage"));
    side->addWidget(FAuxLabel);
    // Reads, for example, "limited address range (254)"; it starts hidden.
    FRangeLabel = new QLabel(QStringLiteral("limited address range (") + QString::number(cMaxAutodetectKvxiElements) + u')', this);
    FRangeLabel->setObjectName(QStringLiteral("LLimitedAddressRange"));
    FRangeLabel->hide();
    side->addWidget(FRangeLabel);
    FManualAddressing = new QCheckBox(QStringLiteral("Manual Addressing"), this);
    FManualAddressing->setObjectName(QStringLiteral("CBManualAddressing"));
    side->addWidget(FManualAddressing);
    FEarlyAux = new QCheckBox(QStringLiteral("Element QM700 early AUX on"), this);
    FEarlyAux->setObjectName(QStringLiteral("EarlyAuxOnCB"));
    side->addWidget(FEarlyAux);
    FStepping = new QGroupBox(QStringLiteral("only for Testing"), this);
    FStepping->setObjectName(QStringLiteral("RGTestStepping"));
    auto* stl = new QVBoxLayout(FStepping);
    FNextStep = new QRadioButton(QStringLiteral("Next Step"), FStepping);
    FNextStep->setObjectName(QStringLiteral("RBNextStep"));
    FContinueAll = new QRadioButton(QStringLiteral("Continue all"), FStepping);
    FContinueAll->setObjectName(QStringLiteral("RBContinueAll"));
    stl->addWidget(FNextStep);
    stl->addWidget(FContinueAll);
    FStepping->hide();
    side->addWidget(FStepping);
    FStart = new QPushButton(QStringLiteral("Start"), this);
    FStart->setObjectName(QStringLiteral("BStart"));
    FSave = new QPushButton(QStringLiteral("Save"), this);
    FSave->setObjectName(QStringLiteral("BSave"));
    FSave->setEnabled(false);
    side->addWidget(FStart);
    side->addWidget(FSave);
    side->addStretch();

    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("PBProgress"));
    root->addWidget(FProgress);
    FStatusBar = new QStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("StatusBar"));
    FStatusBar->setSizeGripEnabled(false);
    // One label per sp index 0 to 4; the status text panel gets stretch 1 and takes the spare
    // width.
    for (int i = 0; i < 5; ++i) {
        FPanels[size_t(i)] = new QLabel(FStatusBar);
        FPanels[size_t(i)]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        FStatusBar->addWidget(FPanels[size_t(i)], i == spStatusText ? 1 : 0);
    }
    root->addWidget(FStatusBar);

    BuildOptions();

    // The engine's reports.
    connect(FEngine, &TAutodetectEngine::LogAdded, FLog, &QPlainTextEdit::appendPlainText);
    // The panel number is used directly as the index into FPanels.
    connect(FEngine, &TAutodetectEngine::StatusPanelChanged, this,
            [this](int panel, const QString& text) { FPanels[size_t(panel)]->setText(text); });
    connect(FEngine, &TAutodetectEngine::MessageChanged, this, &TWinAutoDetect::ShowMessageMemo);
    // A step counts only while the bar's maximum is 0, the busy range set while a run is going;
    // ProgressPosition below acts only when the maximum is above 0.
    connect(FEngine, &TAutodetectEngine::ProgressStep, this, [this] {
        if (FProgress->maximum() == 0) FProgress->setValue(FProgress->value() + 1);
    });
    connect(FEngine, &TAutodetectEngine::SteppingWaitChanged, this, [this](bool waiting) {
        FStepping->setStyleSheet(waiting ? QStringLiteral("QGroupBox { background: red; }") : QStringLiteral("QGroupBox { background: silver; }"));
        if (waiting) {
            // The selection is cleared so that the user picks again.
            FNextStep->setAutoExclusive(false);
            FContinueAll->setAutoExclusive(false);
            FNextStep->setChecked(false);
            FContinueAll->setChecked(false);
            FNextStep->setAutoExclusive(true);
            FContinueAll->setAutoExclusive(true);
        }
    });
    connect(FNextStep, &QRadioButton::clicked, this, [this] { FEngine->NextStep(); });
    connect(FContinueAll, &QRadioButton::clicked, this, [this] { FEngine->ContinueAll(); });
    connect(FStart, &QPushButton::clicked, this, &TWinAutoDetect::StartOrStop);
    // The tree is the engine's; it is shown here as the engine builds it.
    connect(FEngine, &TAutodetectEngine::TreeCleared, this, [this] {
        FTree->clear();
        FTreeItems.clear();
    });
    connect(FEngine, &TAutodetectEngine::NodeAdded, this, &TWinAutoDetect::ShowEngineNode);
    // A node can be reported before its item exists or beyond the list, so the range and null
    // checks skip it.
    connect(FEngine, &TAutodetectEngine::NodeTextChanged, this, [this](int node) {
        if (node >= 0 && node < FTreeItems.size() && FTreeItems[node]) FTreeItems[node]->setText(0, FEngine->Nodes()[node].Text);
    });
    connect(FEngine, &TAutodetectEngine::NodeSelected, this, [this](int node) {
        if (node >= 0 && node < FTreeItems.size() && FTreeItems[node]) {
            FTree->setCurrentItem(FTreeItems[node]);
            FTree->scrollToItem(FTreeItems[node]);
        }
    });
    connect(FEngine, &TAutodetectEngine::TreeExpanded, FTree, &QTreeWidget::expandAll);
    connect(FEngine, &TAutodetectEngine::GaugesChanged, this, [this](double volt, double ma) {
        FVoltGauge->SetValue(volt);
        FCurrentGauge->SetValue(ma);
    });
    connect(FEngine, &TAutodetectEngine::ProgressPosition, this, [this](int position) {
        if (FProgress->maximum() > 0) FProgress->setValue(qMin(position, FProgress->maximum()));
    });
    connect(FEngine, &TAutodetectEngine::RunningChanged, this, [this](bool running) {
        FStart->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
        if (running) {
            // A range of 0 to 0 shows a busy indicator instead of a percentage.
            FProgress->setRange(0, 0); // marquee while the search runs
            FVoltGauge->SetValue(0);
            FCurrentGauge->SetValue(0);
        } else {
            FProgress->setRange(0, 100);
            FProgress->setValue(0);
        }
        FSave->setEnabled(!running);
        FManualAddressing->setEnabled(!running);
        FEarlyAux->setEnabled(!running);
        if (QAction* a = OptionAction(QStringLiteral("MIRotaryBinarySwitches"))) a->setEnabled(!running);
    });
    connect(FEarlyAux, &QCheckBox::toggled, this, [this](bool on) {
        // SwitchTo12V and Aux12VChecked are optional callbacks; each is called only if set.
        FEngine->bPreAUX12Check = on;
        if (on && SwitchTo12V) SwitchTo12V();
        AuxModeChanged();
    });
    // This checkbox and the T-TAP action drive each other; Qt emits toggled only on a real change,
    // so the pair does not loop.
    connect(FManualAddressing, &QCheckBox::toggled, this, [this](bool on) {
        if (QAction* a = OptionAction(QStringLiteral("MIRotaryBinarySwitches"))) a->setChecked(on);
    });
    // Without a hub, Start is enabled only above the normal level, as ApplyAuthority decides.
    if (FHub)
        connect(FHub, &TCOM::PortStatusChanged, this, [this] {
            if (IsFormVisible()) ApplyAuthority();
        });

    FormCreate();
}

// The initial check state is also kept in the action's data as the default that FormShow restores.
QAction* TWinAutoDetect::AddOption(QMenu* menu, const QString& name, const QString& caption, bool checked) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(true);
    a->setChecked(checked);
    a->setData(checked); // the default
    return a;
}

void TWinAutoDetect::BuildOptions() {
    // The actions live in this window menu, so OptionAction finds them by object name as its
    // children.
    FOptions = CreateWindowMenu(9);
    FOptions->setTitle(QStringLiteral("&Options"));
    // The action group makes the two mode actions mutually exclusive.
    auto* modes = new QActionGroup(this);
    modes->addAction(AddOption(FOptions, QStringLiteral("MISingleStepMode"), QStringLiteral("S&ingle Step Mode"), true));
    modes->addAction(AddOption(FOptions, QStringLiteral("MIModuleLayer2Mode"), QStringLiteral("Module Layer &2 Mode"), false));
    FOptions->addSeparator();
    QAction* ttap = AddOption(FOptions, QStringLiteral("MIRotaryBinarySwitches"), QStringLiteral("T-TAP"), false);
    connect(ttap, &QAction::toggled, FManualAddressing, &QCheckBox::setChecked);
    AddOption(FOptions, QStringLiteral("MINeoClassic"), QStringLiteral("Neo Classic"), true);
    AddOption(FOptions, QStringLiteral("MIClassic"), QStringLiteral("Classic"), true);
    // Always hidden, so this option stays at its default, checked, for every run.
    AddOption(FOptions, QStringLiteral("MISearchLoop"), QStringLiteral("Search for Loop (else only stub 1)"), true)->setVisible(false);
    AddOption(FOptions, QStringLiteral("MITTapSearchFreeAddressesOnly"), QStringLiteral("T-Tap Search free Addresses only"), false);
    AddOption(FOptions, QStringLiteral("MISearchInvalidAddress"), QStringLiteral("Manual Addressing: Search invalid address"), true);
    AddOption(FOptions, QStringLiteral("MISerialNo"), QStringLiteral("Serial Number"), true);
    AddOption(FOptions, QStringLiteral("MIGroundFault"), QStringLiteral("Check Ground Fault"), true);
    AddOption(FOptions, QStringLiteral("MICreepingShort"), QStringLiteral("Creeping Short"), true);
    AddOption(FOptions, QStringLiteral("MIDifferentiate9Kx"), QStringLiteral("Differentiate 9Kx Sensor Series"), false);
    FOptions->addSeparator();
    QAction* stepping = AddOption(FOptions, QStringLiteral("MITestStepping"), QStringLiteral("Test Stepping"), false);
    // Turning stepping off also checks Continue all, so a run is not left waiting for a step.
    connect(stepping, &QAction::toggled, this, [this](bool on) {
        FStepping->setVisible(on);
        if (!on) FContinueAll->setChecked(true);
        FEngine->SetTestStepping(on);
    });
    AddOption(FOptions, QStringLiteral("MIPanelrestrictions"), QStringLiteral("Panelrestrictions"), false);
}

// Returns null if the menu is not built or no action has that name; callers check for null.
QAction* TWinAutoDetect::OptionAction(const QString& name) const {
    return FOptions ? FOptions->findChild<QAction*>(name) : nullptr;
}

// The level decides what is seen; at the standard level the hidden options are forced.
void TWinAutoDetect::ApplyAuthority() {
    // Levels are compared by order, so each check also holds for every higher level.
    const TAuthorityLevel level = Host() ? Host()->AuthorityLevel() : alNormal;
    // At the normal level these options are hidden and checked, so every run there uses them.
    static const char* forcedOn[] = {"MINeoClassic", "MIClassic", "MISerialNo", "MIGroundFault", "MICreepingShort"};
    for (const char* n : forcedOn)
        if (QAction* a = OptionAction(QLatin1String(n))) {
            a->setVisible(level > alNormal);
            if (level == alNormal) a->setChecked(true);
        }
    if (QAction* a = OptionAction(QStringLiteral("MITTapSearchFreeAddressesOnly"))) {
        a->setVisible(level > alNormal);
        if (level == alNormal) a->setChecked(false);
    }
    for (const char* n : {"MISingleStepMode", "MIModuleLayer2Mode", "MITestStepping", "MIPanelrestrictions"})
        if (QAction* a = OptionAction(QLatin1String(n))) a->setVisible(level >= alDeveloper);
    if (QAction* item = NewItem()) item->setVisible(level > alNormal && IsFormVisible());
    FLog->setVisible(level >= alExpert);
    // Above the normal level Start is always enabled; at normal it needs a hub whose port status
    // is OK.
    FStart->setEnabled(level > alNormal || (FHub && FHub->PortStatusOk()));
}

// The order matters: defaults are restored from each action's data first, then ApplyAuthority
// forces its values over them, and the engine is made active only after every widget is reset.
void TWinAutoDetect::FormShow() {
    // At the top left of the window panel, maximised.
    if (QWidget* f = FrameWidget()) {
        f->move(1, 1);
        if (SubWindow()) SubWindow()->showMaximized();
    }
    FEngine->AuthorityLevel = Host() ? int(Host()->AuthorityLevel()) : 0;
    for (QAction* a : FOptions->actions())
        if (a->isCheckable()) a->setChecked(a->data().toBool());
    ApplyAuthority();
    FEarlyAux->setChecked(false);
    for (int i = 0; i < 5; ++i) FPanels[size_t(i)]->clear();
    if (QAction* a = OptionAction(QStringLiteral("MITestStepping"))) a->setChecked(false);
    FStepping->hide();
    FContinueAll->setChecked(true);
    FTree->clear();
    FTreeItems.clear();
    FPartList->clear();
    FPanelList->clear();
    FRangeLabel->hide();
    AuxModeChanged();
    FEngine->SetDebugRowNames();
    FEngine->SetActive(true);
}

// Pairs with FormShow, which makes the engine active.
void TWinAutoDetect::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    FEngine->SetActive(false);
}

void TWinAutoDetect::AuxModeChanged() {
    // Without an Aux12VChecked callback the label shows 12 V.
    const bool is12 = !Aux12VChecked || Aux12VChecked();
    FAuxLabel->setText(QStringLiteral("AUX Voltage = ") + (is12 ? QStringLiteral("12 V") : QStringLiteral("28 V")));
}

void TWinAutoDetect::ShowMessageMemo(int message) {
    for (int i = 0; i < FMessages.size(); ++i) FMessages[i]->setVisible(i == message);
}

// An option whose action is missing counts as unchecked.
void TWinAutoDetect::CopyOptions() {
    const auto on = [this](const char* name) {
        QAction* a = OptionAction(QLatin1String(name));
        return a && a->isChecked();
    };
    TAutodetectOptions& o = FEngine->Options;
    o.Classic = on("MIClassic");
    o.NeoClassic = on("MINeoClassic");
    o.TTap = on("MIRotaryBinarySwitches");
    o.SearchLoop = on("MISearchLoop");
    o.TTapFreeAddressesOnly = on("MITTapSearchFreeAddressesOnly");
    o.SearchInvalidAddress = on("MISearchInvalidAddress");
    o.SerialNo = on("MISerialNo");
    o.GroundFault = on("MIGroundFault");
    o.CreepingShort = on("MICreepingShort");
    o.Differentiate9Kx = on("MIDifferentiate9Kx");
    o.EarlyAuxOn = FEarlyAux->isChecked();
}

// "Start" starts a run; while one is active the button reads "Stop" and stops it.
void TWinAutoDetect::StartOrStop() {
    if (FEngine->Running() || FEngine->AutomaticStartPending()) {
        FEngine->StopIt(true);
        return;
    }
    if (OnStart) OnStart();
    CopyOptions();
    FEngine->ClearLog();
    FLog->clear();
    FEngine->Start();
}

// FTreeItems is padded with nulls up to the node's index: node 5 arriving while the list holds 3
// entries makes it 6 long. A node whose parent is -1 or has no item yet becomes a top-level item,
// and a parent that has an item is expanded.
void TWinAutoDetect::ShowEngineNode(int node) {
    const QList<TAutodetectNode>& nodes = FEngine->Nodes();
    if (node < 0 || node >= nodes.size()) return;
    while (FTreeItems.size() <= node) FTreeItems << nullptr;
    const int parent = nodes[node].Parent;
    QTreeWidgetItem* item = parent >= 0 && parent < FTreeItems.size() && FTreeItems[parent] ? new QTreeWidgetItem(FTreeItems[parent])
                                                                                             : new QTreeWidgetItem(FTree);
    item->setText(0, nodes[node].Text);
    FTreeItems[node] = item;
    if (parent >= 0 && FTreeItems[parent]) FTreeItems[parent]->setExpanded(true);
}
