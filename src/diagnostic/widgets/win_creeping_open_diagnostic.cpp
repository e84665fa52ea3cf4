/*
 * Builds the creeping-open diagnostic window around a TCreepingOpenEngine and keeps it in step
 * with that engine. The constructor creates four tabs, three group boxes holding one hidden memo
 * per status message, progress and line length fields, buttons and status panels, then routes the
 * engine's signals to the Show* methods, which read engine state and refill widgets. The
 * preference fields write into the engine's Prefs and Calc and into the local Cable, and the
 * coupled cable fields use bChanging so they don't call each other back. FormShow resets and
 * activates the engine on every show, hideEvent deactivates it, and a 200 ms timer drives the
 * blinking indicators.
 */
#include "win_creeping_open_diagnostic.h"

#include "cables.h"
#include "com_hub.h"
#include "debug_values.h"
#include "window_host.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QValueAxis>
#include <QVBoxLayout>
#include <cmath>

using enum TCreepingMsg;

namespace {

// A small round LED picture of our own.
QPixmap LedPixmap(const QColor& c) {
    // Draws a 14 × 14 transparent pixmap holding an antialiased 12 px circle filled in c with a
    // darker outline; it serves the state LED and the warning icons.
    QPixmap p(14, 14);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(c);
    g.setPen(c.darker(160));
    g.drawEllipse(1, 1, 12, 12);
    return p;
}

// mcRed and any unknown value fall through to plain red.
QColor MsgColour(TCreepingMsgColour c) {
    switch (c) {
    case mcGreen: return QColor(0, 128, 0);
    case mcOlive: return QColor(128, 128, 0);
    default: return QColor(Qt::red);
    }
}

QIcon WarningIcon(int level) {
    // Level 2 or higher is red, and any lower level is amber.
    return QIcon(LedPixmap(level >= 2 ? QColor(Qt::red) : QColor(255, 200, 0)));
}

const char* cPrefSection = "Preferences";

} // namespace

// engine is dereferenced at once and must be non-null. hub may be null, in which case no port
// signal is connected and FormShow disables the start buttons.
TWinCreepingOpenDiagnostic::TWinCreepingOpenDiagnostic(TWindowHost* host, TCreepingOpenEngine* engine, TCOM* hub,
                                                       QWidget* parent)
    : TKVXDebugForm(host, QStringLiteral("WinCreepingOpenDiagnostic"), QStringLiteral("Creeping Open Diagnostic"), parent),
      FEngine(engine), FHub(hub) {
    (void)cPrefSection;
    setObjectName(QStringLiteral("WinCreepingOpenDiagnostic"));
    setWindowTitle(QStringLiteral("Creeping Open Diagnostic"));
    SetTag(SaveWindowTag);
    SetHelpContext(cHelpContext);
    setMinimumSize(850, 540);
    // Evaluation stays off until FormShow turns it on together with the first tab.
    FEngine->SetEvaluationEnabled(false);

    // CreateWindowMenu may return null; then no File menu is built and FSave and FLoad are not
    // created, which StartButtonsEnabled checks for FSave.
    QMenu* menu = CreateWindowMenu(50);
    if (menu) {
        QMenu* file = menu->addMenu(QStringLiteral("&File"));
        file->setObjectName(QStringLiteral("MIFile"));
        FSave = file->addAction(QStringLiteral("Save"));
        FSave->setObjectName(QStringLiteral("MISave"));
        FSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        FSave->setEnabled(false);
        FLoad = file->addAction(QStringLiteral("Load"));
        FLoad->setObjectName(QStringLiteral("MILoad"));
        FLoad->setEnabled(false);
        QAction* def = file->addAction(QStringLiteral("Set Default Options"));
        def->setObjectName(QStringLiteral("MISetDefaultOptions"));
        connect(def, &QAction::triggered, this, &TWinCreepingOpenDiagnostic::LoadDefaults);
        QAction* help = menu->addAction(QStringLiteral(" ? "));
        help->setObjectName(QStringLiteral("MIHelp"));
        connect(help, &QAction::triggered, this, &TKVXDebugForm::FormHelp);
    }

    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    root->addLayout(top, 1);
    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("PageControl"));
    FPages->addTab(BuildResistancePage(), QStringLiteral("Resistance List"));
    FPages->addTab(BuildScopePage(), QStringLiteral("Scope"));
    FPages->addTab(BuildRotaryPage(), QStringLiteral("Rotary Check"));
    FPages->addTab(BuildPreferencesPage(), QStringLiteral("Preferences"));
    top->addWidget(FPages, 1);

    auto* side = new QVBoxLayout;
    top->addLayout(side);
    // The group boxes are stored by message group minus one, so a message's Group 1..3 picks
    // FGroups[0..2].
    const char* groupNames[] = {"GBStatus", "GBElements", "GBKvxStatus"};
    const char* groupCaptions[] = {" Status ", " Elements ", " KVX Status "};
    for (int g = 0; g < 3; ++g) {
        FGroups[size_t(g)] = new QGroupBox(QString::fromLatin1(groupCaptions[g]), this);
        FGroups[size_t(g)]->setObjectName(QString::fromLatin1(groupNames[g]));
        FGroups[size_t(g)]->setMinimumWidth(260);
        new QVBoxLayout(FGroups[size_t(g)]);
        side->addWidget(FGroups[size_t(g)], 1);
    }
    // Every message gets its own hidden read-only memo in its group, indexed by message value;
    // ShowMessages only toggles visibility, so the texts are set once here.
    for (int m = 0; m < cCreepingMsgCount; ++m) {
        const TCreepingMsgInfo& info = CreepingMsgInfo(TCreepingMsg(m));
        auto* memo = new QPlainTextEdit(FGroups[size_t(info.Group - 1)]);
        memo->setObjectName(QString::fromLatin1(info.Name));
        memo->setReadOnly(true);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        memo->setPlainText(info.Lines.join(u'\n'));
        QPalette pal = memo->palette();
        pal.setColor(QPalette::Text, MsgColour(info.Colour));
        memo->setPalette(pal);
        QFont f = memo->font();
        f.setBold(info.Bold);
        memo->setFont(f);
        memo->hide();
        FGroups[size_t(info.Group - 1)]->layout()->addWidget(memo);
        FMemos[size_t(m)] = memo;
    }
    FHourGlass = new QLabel(this);
    FHourGlass->setObjectName(QStringLiteral("ImgHourGlass"));
    FHourGlass->hide();
    side->addWidget(FHourGlass);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("ProgressBar"));
    FProgress->hide();
    side->addWidget(FProgress);
    auto* lineRow = new QHBoxLayout;
    FLineLengthCaption = new QLabel(QStringLiteral("calc. line a length (m) :"), this);
    FLineLengthCaption->setObjectName(QStringLiteral("LLineLengthCaption"));
    FLineLength = new QLabel(this);
    FLineLength->setObjectName(QStringLiteral("LLineLength"));
    lineRow->addWidget(FLineLengthCaption);
    lineRow->addWidget(FLineLength);
    FLineLengthCaption->hide();
    FLineLength->hide();
    side->addLayout(lineRow);
    FConfigList = new QPlainTextEdit(this);
    FConfigList->setObjectName(QStringLiteral("ConfigList"));
    FConfigList->setReadOnly(true);
    FConfigList->hide();
    side->addWidget(FConfigList);
    auto* buttons = new QHBoxLayout;
    FStart = new QPushButton(QStringLiteral("Start"), this);
    FStart->setObjectName(QStringLiteral("BStart"));
    FStart->setEnabled(false);
    FSaveButton = new QPushButton(QStringLiteral("Save"), this);
    FSaveButton->setObjectName(QStringLiteral("BSave"));
    FSaveButton->setEnabled(false);
    FLoadButton = new QPushButton(QStringLiteral("Load"), this);
    FLoadButton->setObjectName(QStringLiteral("BLoad"));
    FLoadButton->setEnabled(false);
    buttons->addWidget(FStart);
    buttons->addWidget(FSaveButton);
    buttons->addWidget(FLoadButton);
    side->addLayout(buttons);

    FStatusBar = new QStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("StatusBar"));
    FStatusBar->setSizeGripEnabled(false);
    // Panel 0 shows the element count, panel 1 the state LED and panel 2 the engine status text;
    // panel 2 alone takes the spare width.
    for (int i = 0; i < 5; ++i) {
        FPanels[size_t(i)] = new QLabel(FStatusBar);
        FPanels[size_t(i)]->setObjectName(QStringLiteral("Panel%1").arg(i));
        FStatusBar->addWidget(FPanels[size_t(i)], i == 2 ? 1 : 0);
    }
    root->addWidget(FStatusBar);

    // Only a start from idle passes the trace flag and calls OnStart, but the click is forwarded
    // to the engine in every state.
    connect(FStart, &QPushButton::clicked, this, [this] {
        if (!FEngine->Running()) {
            FEngine->SetTraceOnStart(DebugVisible && DebugVisible());
            if (OnStart) OnStart();
        }
        FEngine->StartBtnClick();
    });
    connect(FEngine, &TCreepingOpenEngine::MessagesChanged, this, &TWinCreepingOpenDiagnostic::ShowMessages);
    connect(FEngine, &TCreepingOpenEngine::ElementsChanged, this, &TWinCreepingOpenDiagnostic::ShowElements);
    connect(FEngine, &TCreepingOpenEngine::ResultsChanged, this, &TWinCreepingOpenDiagnostic::ShowResults);
    connect(FEngine, &TCreepingOpenEngine::HistoryChanged, this, &TWinCreepingOpenDiagnostic::ShowHistory);
    connect(FEngine, &TCreepingOpenEngine::ProgressChanged, this, &TWinCreepingOpenDiagnostic::ShowProgress);
    connect(FEngine, &TCreepingOpenEngine::StateChanged, this, &TWinCreepingOpenDiagnostic::ShowPanels);
    connect(FEngine, &TCreepingOpenEngine::FirstPageRequested, this, [this] { FPages->setCurrentIndex(0); });
    // Here the reset buttons follow ResetEnabled alone, while ShowResults also requires the engine
    // to be running.
    connect(FEngine, &TCreepingOpenEngine::StartCaptionChanged, this, [this] {
        FStart->setText(FEngine->StartCaption());
        for (QPushButton* b : FResetButtons) b->setEnabled(FEngine->ResetEnabled());
    });
    connect(FEngine, &TCreepingOpenEngine::LineLengthChanged, this, [this] {
        const TLineLength l = FEngine->LineLength();
        // The text appears only after a measurement; red marks an out-of-range length, and
        // otherwise the window's normal text colour is restored.
        FLineLength->setText(FEngine->LineLengthMeasured() ? l.Text : QString());
        QPalette pal = FLineLength->palette();
        pal.setColor(QPalette::WindowText, l.Red ? QColor(Qt::red) : palette().color(QPalette::WindowText));
        FLineLength->setPalette(pal);
    });
    connect(FPages, &QTabWidget::currentChanged, this, [this](int index) {
        // Evaluation runs only while the Resistance List tab (index 0) is current, and entering
        // the Scope tab (index 1) redraws the charts at once.
        FEngine->SetEvaluationEnabled(index == 0);
        if (index == 1) UpdateCharts();
    });
    auto* hourGlassTimer = new QTimer(this);
    hourGlassTimer->setObjectName(QStringLiteral("HourGlassTimer"));
    // Each 200 ms tick advances FBlink, cycles the hourglass between one and three glyphs while it
    // is visible, and redraws the panels so the LED blinks.
    hourGlassTimer->start(200);
    connect(hourGlassTimer, &QTimer::timeout, this, [this] {
        ++FBlink;
        if (FHourGlass->isVisible()) FHourGlass->setText(QStringLiteral("\u231B").repeated(1 + FBlink % 3));
        ShowPanels();
    });
    // Without a hub there is no port status signal, and the start buttons keep the state FormShow
    // gave them.
    if (FHub) connect(FHub, &TCOM::PortStatusChanged, this, [this] { StartButtonsEnabled(FHub->PortStatusOk()); });

    // The engine's preferences at construction time become the defaults that LoadDefaults and the
    // Load default button restore.
    FDefaults = FEngine->Prefs;
    LoadDefaults();
    // FCreating is cleared only after LoadDefaults, so MaxCableChanged ignores the field values
    // written while the window is built.
    FCreating = false;
    FormCreate();
}

// ---- Pages ---------------------------------------------------------------------------------------

QWidget* TWinCreepingOpenDiagnostic::BuildResistancePage() {
    // The element list and the resistance list share a horizontal splitter, and the reset button
    // calls the engine's Reset directly and starts disabled.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSResistanceList"));
    auto* l = new QVBoxLayout(page);
    auto* split = new QSplitter(Qt::Horizontal, page);
    auto* elGroup = new QGroupBox(QStringLiteral("Detected KVX Bus"), split);
    elGroup->setObjectName(QStringLiteral("GBDetectedBus"));
    auto* gl = new QVBoxLayout(elGroup);
    FElements = new QTreeWidget(elGroup);
    FElements->setObjectName(QStringLiteral("LVElements"));
    FElements->setRootIsDecorated(false);
    FElements->setHeaderLabels({QStringLiteral("Element"), QStringLiteral("Type"), QStringLiteral("Switch")});
    gl->addWidget(FElements);
    FResistance = new QTreeWidget(split);
    FResistance->setObjectName(QStringLiteral("LVResistance"));
    FResistance->setRootIsDecorated(false);
    FResistance->setHeaderLabels({QStringLiteral("Between\nElements"), QStringLiteral("Resistance (Ohm)\n~ Actual"),
                                  QStringLiteral("Resistance (Ohm)\n~ Average"), QStringLiteral("Resistance (Ohm)\n~ Maximum"),
                                  QStringLiteral("Cable (m)\n~ Length line b")});
    l->addWidget(split, 1);
    FResetButtons[0] = new QPushButton(QStringLiteral("Reset max/min"), page);
    FResetButtons[0]->setObjectName(QStringLiteral("BResetList"));
    FResetButtons[0]->setEnabled(false);
    l->addWidget(FResetButtons[0], 0, Qt::AlignLeft);
    connect(FResetButtons[0], &QPushButton::clicked, FEngine, &TCreepingOpenEngine::Reset);
    return page;
}

QWidget* TWinCreepingOpenDiagnostic::BuildScopePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSScope"));
    auto* l = new QVBoxLayout(page);
    auto* opts = new QHBoxLayout;
    FBetween = new QRadioButton(QStringLiteral("between Elements"), page);
    FBetween->setObjectName(QStringLiteral("RBBetweenElements"));
    FKvxBus = new QRadioButton(QStringLiteral("KVX-Bus"), page);
    FKvxBus->setObjectName(QStringLiteral("RBKvxBus"));
    FKvxBus->setChecked(true);
    FRAverage = new QCheckBox(QStringLiteral("R-Average"), page);
    FRAverage->setObjectName(QStringLiteral("CBRAverage"));
    FRAverage->setChecked(true);
    FRMaximum = new QCheckBox(QStringLiteral("R-Maximum"), page);
    FRMaximum->setObjectName(QStringLiteral("CBRMaximum"));
    FRMaximum->setChecked(true);
    FRMinimum = new QCheckBox(QStringLiteral("R-Minimum"), page);
    FRMinimum->setObjectName(QStringLiteral("CBRMinimum"));
    FRMinimum->setChecked(true);
    FSmoothed = new QCheckBox(QStringLiteral("smoothed View"), page);
    FSmoothed->setObjectName(QStringLiteral("CBSmoothed"));
    for (QWidget* w : std::initializer_list<QWidget*>{FBetween, FKvxBus, FRAverage, FRMaximum, FRMinimum, FSmoothed})
        opts->addWidget(w);
    opts->addStretch(1);
    FResetButtons[1] = new QPushButton(QStringLiteral("Reset max/min"), page);
    FResetButtons[1]->setObjectName(QStringLiteral("BResetScope"));
    FResetButtons[1]->setEnabled(false);
    opts->addWidget(FResetButtons[1]);
    connect(FResetButtons[1], &QPushButton::clicked, FEngine, &TCreepingOpenEngine::Reset);
    l->addLayout(opts);
    for (int s = 1; s <= 2; ++s) {
        // There is one chart per loop side (1 and 2). The rubber band lets the user zoom, which
        // the y-axis handler set up in UpdateCharts detects.
        auto* chart = new QChart;
        chart->setObjectName(QStringLiteral("Chart%1").arg(s));
        auto* view = new QChartView(chart, page);
        view->setObjectName(QStringLiteral("ChartView%1").arg(s));
        view->setRubberBand(QChartView::RectangleRubberBand);
        auto* zoom = new QPushButton(QStringLiteral("Zoom-Reset"), page);
        zoom->setObjectName(QStringLiteral("BZoomReset%1").arg(s));
        zoom->hide();
        // The zoomed flag is cleared before redrawing so that UpdateCharts sets the model's y
        // range again.
        connect(zoom, &QPushButton::clicked, this, [this, chart, zoom] {
            chart->zoomReset();
            chart->setProperty("zoomed", false);
            zoom->hide();
            UpdateCharts();
        });
        connect(chart, &QChart::plotAreaChanged, this, [] {});
        l->addWidget(view, 1);
        l->addWidget(zoom, 0, Qt::AlignRight);
        (s == 1 ? FChart1 : FChart2) = chart;
        (s == 1 ? FView1 : FView2) = view;
        FZoomReset[size_t(s - 1)] = zoom;
    }
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{FBetween, FKvxBus, FRAverage, FRMaximum, FRMinimum, FSmoothed})
        connect(b, &QAbstractButton::toggled, this, [this] {
            FRMinimum->setVisible(!FBetween->isChecked());
            FSmoothed->setVisible(!FBetween->isChecked());
            UpdateCharts();
        });
    // These three boxes are the ones SetExpertMode enables.
    FLegendBoxes = {FRAverage, FRMaximum, FRMinimum};
    return page;
}

QWidget* TWinCreepingOpenDiagnostic::BuildRotaryPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSRotaryCheck"));
    auto* l = new QVBoxLayout(page);
    auto* g = new QGroupBox(QStringLiteral(" Rotary Check Options "), page);
    g->setObjectName(QStringLiteral("GBRotaryCheckOptions"));
    auto* gl = new QHBoxLayout(g);
    FRotaryCheck = new QCheckBox(QStringLiteral("Do permanent rotary check:"), g);
    FRotaryCheck->setObjectName(QStringLiteral("CBRotaryCheck"));
    FRotaryCheck->setChecked(true);
    gl->addWidget(FRotaryCheck);
    l->addWidget(g);
    FHistory = new QTreeWidget(page);
    FHistory->setObjectName(QStringLiteral("LVHistory"));
    FHistory->setRootIsDecorated(false);
    FHistory->setHeaderLabels({QStringLiteral("Date/Time"), QStringLiteral("Element"), QStringLiteral("Old address"),
                               QStringLiteral("New address")});
    l->addWidget(FHistory, 1);
    return page;
}

QWidget* TWinCreepingOpenDiagnostic::BuildPreferencesPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TSPreferences"));
    auto* l = new QVBoxLayout(page);
    auto* cable = new QGroupBox(QStringLiteral(" Cable "), page);
    cable->setObjectName(QStringLiteral("GBCable"));
    auto* cf = new QFormLayout(cable);
    // Creates a line edit and its label (object name "L" plus the field name), adds both to the
    // form, and records expert-only edits for SetExpertMode.
    const auto field = [this](QFormLayout* f, const char* name, const char* caption, bool expert) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setObjectName(QStringLiteral("L") + QString::fromLatin1(name));
        f->addRow(label, e);
        if (expert) FExpertFields << e;
        // Enter: an empty field becomes "0", then the focus moves on.
        connect(e, &QLineEdit::returnPressed, this, [this, e] {
            if (e->text().isEmpty()) e->setText(QStringLiteral("0"));
            focusNextChild();
        });
        return e;
    };
    QLineEdit* d = field(cf, "VDiameter", "Diameter (mm):", false);
    QLineEdit* cs = field(cf, "VCrossSection", "Cross Section (mm\u00b2):", false);
    QLineEdit* awg = field(cf, "VAWG", "AWG:", false);
    QLineEdit* cu = field(cf, "VSpecResistanceCu", "Specific Resistance Copper:", true);
    QLineEdit* rmax = field(cf, "VResistanceBetweenElementsMax", "Max. Resistance between 2 Elements (Ohm):", false);
    QLineEdit* cmax = field(cf, "VCableBetweenElementsMax", "Max. Cable between 2 Elements (m):", false);
    // Validators limit typing to 0..100 Ω, 0..99999 m, 1..15 mA and a divisor of 0..100, but
    // intermediate text such as an empty field still reaches textChanged.
    rmax->setValidator(new QIntValidator(0, 100, rmax));
    cmax->setValidator(new QIntValidator(0, 99999, cmax));
    l->addWidget(cable);
    auto* meas = new QGroupBox(QStringLiteral(" Measurement "), page);
    meas->setObjectName(QStringLiteral("GBMeasurement"));
    auto* mf = new QFormLayout(meas);
    QLineEdit* cur = field(mf, "VNeSendCurrent", "Element Send Current (mA):", true);
    cur->setValidator(new QIntValidator(1, 15, cur));
    QLineEdit* minv = field(mf, "VMinVolt", "Min. Voltage (V):", true);
    l->addWidget(meas);
    FFilterGroup = new QGroupBox(QStringLiteral(" Filter "), page);
    FFilterGroup->setObjectName(QStringLiteral("GBFilter"));
    auto* ff = new QFormLayout(FFilterGroup);
    QLineEdit* div = field(ff, "VAverageDivisor", "Average Divisor:", true);
    div->setValidator(new QIntValidator(0, 100, div));
    // The Filter and General groups start hidden, and SetExpertMode shows the filter group for
    // experts.
    FFilterGroup->hide();
    l->addWidget(FFilterGroup);
    FGeneralGroup = new QGroupBox(QStringLiteral(" General "), page);
    FGeneralGroup->setObjectName(QStringLiteral("GBGeneral"));
    auto* gf = new QHBoxLayout(FGeneralGroup);
    FStopOnFault = new QCheckBox(QStringLiteral("Stop on KVX fault:"), FGeneralGroup);
    FStopOnFault->setObjectName(QStringLiteral("CBStopOnKvxFault"));
    gf->addWidget(FStopOnFault);
    FGeneralGroup->hide();
    l->addWidget(FGeneralGroup);
    auto* def = new QPushButton(QStringLiteral("Load default"), page);
    def->setObjectName(QStringLiteral("BLoadDefault"));
    l->addWidget(def, 0, Qt::AlignLeft);
    l->addStretch(1);
    connect(def, &QPushButton::clicked, this, &TWinCreepingOpenDiagnostic::LoadDefaults);

    // Diameter, cross section and AWG each recompute the other two, and max resistance and max
    // cable recompute each other.
    connect(d, &QLineEdit::textChanged, this, &TWinCreepingOpenDiagnostic::DiameterChanged);
    connect(cs, &QLineEdit::textChanged, this, &TWinCreepingOpenDiagnostic::CrossSectionChanged);
    connect(awg, &QLineEdit::textChanged, this, &TWinCreepingOpenDiagnostic::AwgChanged);
    connect(cu, &QLineEdit::textChanged, this, &TWinCreepingOpenDiagnostic::CopperUpdate);
    connect(rmax, &QLineEdit::textChanged, this, &TWinCreepingOpenDiagnostic::MaxResistanceChanged);
    connect(cmax, &QLineEdit::textChanged, this, &TWinCreepingOpenDiagnostic::MaxCableChanged);
    connect(cur, &QLineEdit::textChanged, this, [this, cur] {
        // Text that does not parse sends 0 mA to the engine.
        const int ma = StrToInt(cur->text(), 0);
        FEngine->SetSendCurrentMa(ma);
    });
    // The minimum voltage falls back to 15 V when the text does not parse.
    connect(minv, &QLineEdit::textChanged, this, [this, minv] { FEngine->dVMinVoltage = StrToFloat(minv->text(), 15); });
    connect(div, &QLineEdit::textChanged, this, [this, div] {
        // Empty text keeps the default of 10. A typed value below 1 is rewritten to "1", which
        // runs this handler again with 1. The result is bounded to 1..100 and stored in both Calc
        // and Prefs.
        int v = StrToInt(div->text(), 10);
        if (v < 1 && !div->text().isEmpty()) {
            v = 1;
            div->setText(QStringLiteral("1"));
        }
        FEngine->Calc().Divisor = qBound(1, v, 100);
        FEngine->Prefs.FilterAverageDivisor = FEngine->Calc().Divisor;
    });
    connect(FStopOnFault, &QCheckBox::toggled, this, [this](bool on) { FEngine->Prefs.StopOnKvxFault = on; });
    for (QLineEdit* e : {d, cs}) {
        // Leaving the diameter or cross-section field with a value of 0 or less returns focus
        // there and opens a non-modal warning that deletes itself when closed.
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            if (StrToFloat(e->text(), 0) > 0) return;
            e->setFocus();
            auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), QStringLiteral("Value must be higher than 0"),
                                        QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("ValueBox"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        });
    }
    return page;
}

// Looks up a field by object name and returns null if none matches; callers dereference the
// result, so names must match those set in BuildPreferencesPage.
QLineEdit* TWinCreepingOpenDiagnostic::Field(const QString& name) const { return findChild<QLineEdit*>(name); }

// ---- Preference coupling -------------------------------------------------------------------------

void TWinCreepingOpenDiagnostic::LoadDefaults() {
    // While bChanging is set, the coupled cable handlers return early, so the fields can be filled
    // without recomputing each other. The send current, voltage and divisor handlers don't test it
    // and apply each value as it is written.
    bChanging = true;
    Field(QStringLiteral("VDiameter"))->setText(FloatStr(FDefaults.Diameter));
    Field(QStringLiteral("VSpecResistanceCu"))->setText(QLocale().toString(SpecResistanceCuDefault, 'f', 4));
    Field(QStringLiteral("VResistanceBetweenElementsMax"))->setText(QString::number(FDefaults.MaxResistance));
    Field(QStringLiteral("VNeSendCurrent"))->setText(QString::number(FDefaults.ElementSendCurrent));
    Field(QStringLiteral("VMinVolt"))->setText(QString::number(FDefaults.MinVoltage));
    Field(QStringLiteral("VAverageDivisor"))->setText(QString::number(FDefaults.FilterAverageDivisor));
    FStopOnFault->setChecked(FDefaults.StopOnKvxFault);
    bChanging = false;
    // After the engine takes the defaults, these two calls derive cross section, AWG, copper
    // values and max cable length from the restored diameter and resistance.
    FEngine->ApplyPrefs(FDefaults);
    DiameterChanged();
    MaxResistanceChanged();
}

void TWinCreepingOpenDiagnostic::DiameterChanged() {
    if (bChanging) return;
    const double d = StrToFloat(Field(QStringLiteral("VDiameter"))->text(), 1e-9);
    // Unparsable or non-positive text becomes 1e-9, so Cable.Diameter stays positive.
    Cable.Diameter = d > 0 ? d : 1e-9;
    FEngine->Prefs.Diameter = Cable.Diameter;
    // bChanging stops the textChanged signals of the fields written next from calling
    // CrossSectionChanged and AwgChanged back.
    bChanging = true;
    Field(QStringLiteral("VCrossSection"))->setText(FloatStr(DiameterToCrossSection(Cable.Diameter)));
    Field(QStringLiteral("VAWG"))->setText(DiameterToAwg(Cable.Diameter));
    bChanging = false;
    CopperUpdate();
}

void TWinCreepingOpenDiagnostic::CrossSectionChanged() {
    if (bChanging) return;
    const double a = StrToFloat(Field(QStringLiteral("VCrossSection"))->text(), 1e-9);
    // The diameter is derived from the typed cross section; unlike DiameterChanged, no positive
    // floor is applied.
    Cable.Diameter = CrossSectionToDiameter(a);
    FEngine->Prefs.Diameter = Cable.Diameter;
    bChanging = true;
    Field(QStringLiteral("VDiameter"))->setText(FloatStr(Cable.Diameter));
    Field(QStringLiteral("VAWG"))->setText(DiameterToAwg(Cable.Diameter));
    bChanging = false;
    CopperUpdate();
}

void TWinCreepingOpenDiagnostic::AwgChanged() {
    if (bChanging) return;
    bool ok = false;
    const int n = Field(QStringLiteral("VAWG"))->text().trimmed().toInt(&ok);
    // Text that is not a whole number leaves the diameter and the other fields unchanged.
    if (!ok) return;
    Cable.Diameter = AwgToDiameter(n);
    FEngine->Prefs.Diameter = Cable.Diameter;
    bChanging = true;
    Field(QStringLiteral("VDiameter"))->setText(FloatStr(Cable.Diameter));
    Field(QStringLiteral("VCrossSection"))->setText(FloatStr(DiameterToCrossSection(Cable.Diameter)));
    bChanging = false;
    CopperUpdate();
}

void TWinCreepingOpenDiagnostic::CopperUpdate() {
    if (bChanging) return;
    // The copper value is stored first, then the resistance per metre is recomputed from the
    // current diameter.
    const double cu = StrToFloat(Field(QStringLiteral("VSpecResistanceCu"))->text(), 1e-9);
    SpecResistanceCu = cu;
    Cable.ResistancePerMeter = CableResistancePerMeter(Cable.Diameter);
}

void TWinCreepingOpenDiagnostic::MaxResistanceChanged() {
    if (bChanging) return;
    const int r = StrToInt(Field(QStringLiteral("VResistanceBetweenElementsMax"))->text(), 0);
    FEngine->Prefs.MaxResistance = r;
    bChanging = true;
    // The max cable is shown rounded to whole hundreds of metres, so a computed 437 m shows as
    // 400.
    Field(QStringLiteral("VCableBetweenElementsMax"))
        ->setText(QString::number(std::lround(CableLength(r, Cable.Diameter) / 100.0) * 100));
    bChanging = false;
}

void TWinCreepingOpenDiagnostic::MaxCableChanged() {
    // The handler is ignored while another handler writes the field or while the window is still
    // being built.
    if (bChanging || FCreating) return;
    const int m = StrToInt(Field(QStringLiteral("VCableBetweenElementsMax"))->text(), 0);
    // One wire, as the other direction: 400 m of 0,8 mm give 14 Ω.
    const long r = std::lround(m * WireResistancePerMeter(Cable.Diameter));
    FEngine->Prefs.MaxResistance = int(r);
    bChanging = true;
    // The resistance is rounded to whole ohms before it is stored and shown.
    Field(QStringLiteral("VResistanceBetweenElementsMax"))->setText(QString::number(r));
    bChanging = false;
}

// ---- Showing the engine --------------------------------------------------------------------------

void TWinCreepingOpenDiagnostic::StartButtonsEnabled(bool enabled) {
    // FStartEnabled keeps the last port state, and the Load button is left unchanged here.
    FStartEnabled = enabled;
    FStart->setEnabled(enabled);
    FSaveButton->setEnabled(enabled);
    if (FSave) FSave->setEnabled(false); // saving comes with the measurement files
}

void TWinCreepingOpenDiagnostic::SetExpertMode(bool expert) {
    // Expert-only fields, the filter group, the configuration list and the chart legends are
    // enabled or shown only with expert rights.
    for (QWidget* w : FExpertFields) w->setEnabled(expert);
    FFilterGroup->setVisible(expert);
    FConfigList->setVisible(expert);
    for (QCheckBox* b : FLegendBoxes) b->setEnabled(expert || b == FRAverage || b == FRMaximum || b == FRMinimum);
    for (QChart* c : {FChart1, FChart2}) c->legend()->setVisible(expert);
}

void TWinCreepingOpenDiagnostic::FormShow() {
    // Inside a frame, the window moves to the corner and its sub-window is maximised.
    if (QWidget* f = FrameWidget()) {
        f->move(1, 1);
        if (SubWindow()) SubWindow()->showMaximized();
    }
    // On every show, the buttons follow the port and expert mode follows the host's authority
    // level. The engine then gets the debug view and is activated, cleared and set to evaluate on
    // the first tab.
    StartButtonsEnabled(FHub ? FHub->PortStatusOk() : false);
    SetExpertMode(Host() && Host()->AuthorityLevel() >= alExpert);
    FEngine->SetDebugValues(DebugValues);
    FEngine->SetActive(true);
    FEngine->ClearAll();
    FPages->setCurrentIndex(0);
    FEngine->SetEvaluationEnabled(true);
    // Debug rows 1..6 are labelled in the order listed.
    if (DebugValues) {
        const char* names[] = {"CreepingDiagState", "AutoDetectStatus", "VElementCount", "ModuleStatus", "SendData",
                               "ReceivedData"};
        for (int i = 0; i < 6; ++i) DebugValues->SetLabel(i + 1, QString::fromLatin1(names[i]));
    }
    // Recomputes the derived cable fields from the current diameter and resistance, then shows the
    // messages and panels of the cleared engine.
    DiameterChanged();
    MaxResistanceChanged();
    ShowMessages();
    ShowPanels();
    FStart->setFocus();
}

void TWinCreepingOpenDiagnostic::hideEvent(QHideEvent* event) {
    // The engine is deactivated whenever the window is hidden, before the base class handles the
    // event.
    FEngine->SetActive(false);
    TKVXDebugForm::hideEvent(event);
}

void TWinCreepingOpenDiagnostic::ShowMessages() {
    // Memos are indexed by message value, as built in the constructor.
    for (int m = 0; m < cCreepingMsgCount; ++m) FMemos[size_t(m)]->setVisible(FEngine->MessageShown(TCreepingMsg(m)));
    FHourGlass->setVisible(FEngine->HourGlassVisible());
    FPanels[2]->setText(FEngine->StatusText());
}

void TWinCreepingOpenDiagnostic::ShowElements() {
    const auto& el = FEngine->Elements();
    while (FElements->topLevelItemCount() > el.size()) delete FElements->takeTopLevelItem(FElements->topLevelItemCount() - 1);
    // Items are reused in place, surplus rows are deleted from the end, and only newly created
    // rows are scrolled into view.
    for (int i = 0; i < el.size(); ++i) {
        QTreeWidgetItem* it = FElements->topLevelItem(i);
        if (!it) {
            it = new QTreeWidgetItem(FElements);
            FElements->scrollToItem(it);
        }
        // The address is zero-padded to three digits, so 7 gives "007"; a set Image flag shows the
        // amber icon.
        it->setText(0, QStringLiteral("%1").arg(el[i].Address, 3, 10, QLatin1Char('0')));
        it->setText(1, el[i].TypeText);
        it->setText(2, el[i].SwitchText);
        it->setIcon(0, el[i].Image ? WarningIcon(1) : QIcon());
    }
    FConfigList->setPlainText(FEngine->ConfigList().join(u'\n'));
    ShowPanels();
}

void TWinCreepingOpenDiagnostic::ShowResults() {
    const auto& rows = FEngine->ResistanceList().Rows();
    while (FResistance->topLevelItemCount() > rows.size()) delete FResistance->takeTopLevelItem(FResistance->topLevelItemCount() - 1);
    // Same reuse scheme as ShowElements, but without scrolling.
    for (int i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* it = FResistance->topLevelItem(i);
        if (!it) it = new QTreeWidgetItem(FResistance);
        const TResistanceRow& r = rows[i];
        it->setText(0, r.Caption);
        it->setText(1, r.Actual);
        it->setText(2, r.Average);
        it->setText(3, r.Maximum);
        it->setText(4, r.Length);
        // Image 0 shows no icon, 2 or more shows red, and other values show amber.
        it->setIcon(0, r.Image ? WarningIcon(r.Image) : QIcon());
    }
    // Reset needs both a reset-enabled engine and a running measurement, and the charts are
    // redrawn only while the Scope tab is current.
    for (QPushButton* b : FResetButtons) b->setEnabled(FEngine->ResetEnabled() && FEngine->Running());
    if (FPages->currentIndex() == 1) UpdateCharts();
}

void TWinCreepingOpenDiagnostic::ShowHistory() {
    const auto& h = FEngine->History();
    // An empty history clears the list. Otherwise surplus rows are removed from the top and only
    // rows beyond the current count are added, so rows already shown are not rewritten.
    if (h.isEmpty()) FHistory->clear();
    while (FHistory->topLevelItemCount() > h.size()) delete FHistory->takeTopLevelItem(0);
    for (int i = FHistory->topLevelItemCount(); i < h.size(); ++i) {
        auto* it = new QTreeWidgetItem(FHistory);
        it->setText(0, h[i].Time);
        it->setText(1, h[i].Element);
        it->setText(2, h[i].OldAddress);
        it->setText(3, h[i].NewAddress);
        // The comment text is kept as item data on column 0, not shown in a column.
        it->setData(0, Qt::UserRole, h[i].Comment);
    }
}

void TWinCreepingOpenDiagnostic::ShowProgress() {
    FProgress->setVisible(FEngine->ProgressVisible());
    // A maximum of at least 1 keeps the bar out of Qt's busy mode, which a 0..0 range would show.
    FProgress->setRange(0, qMax(1, FEngine->ProgressMax()));
    FProgress->setValue(FEngine->ProgressPos());
}

void TWinCreepingOpenDiagnostic::ShowPanels() {
    // QLabel renders the <b> tags as rich text.
    FPanels[0]->setText(QStringLiteral(" Element Count:  <b>%1</b>").arg(FEngine->VElementCount()));
    const TCreepingDiagState s = FEngine->CreepingDiagState;
    if (s == cdsStopped) {
        FPanels[1]->clear();
        return;
    }
    QColor c(Qt::gray);
    int period = 0;
    // Start-up states up to cdsStartet blink green slowly, a running loop blinks green fast, and
    // valid results blink red slowly. Other states, such as cdsLoopFault, show steady grey.
    if (s >= cdsStart && s <= cdsStartet) {
        c = QColor(Qt::green);
        period = 2;
    } else if (s == cdsLoopRunning) {
        c = QColor(Qt::green);
        period = 1;
    } else if (s == cdsResultsValid) {
        c = QColor(Qt::red);
        period = 2;
    }
    // With period p, the LED is dark for p ticks out of 2p: period 2 and FBlink 6 give 6 % 4 = 2 ≥
    // 2, so dark, while FBlink 5 gives 1, so bright.
    const bool second = period > 0 && (FBlink % (2 * period)) >= period;
    FPanels[1]->setPixmap(LedPixmap(second ? c.darker(250) : c));
}

void TWinCreepingOpenDiagnostic::UpdateCharts() {
    // Options are read from the scope controls on each call, and both sides are rebuilt from
    // scratch from BuildSideChart's model.
    TChartOptions o;
    o.BetweenElements = FBetween->isChecked();
    o.Average = FRAverage->isChecked();
    o.Maximum = FRMaximum->isChecked();
    o.Minimum = FRMinimum->isChecked();
    o.Smoothed = FSmoothed->isChecked();
    static const QColor colours[] = {Qt::blue, Qt::red, Qt::green, Qt::blue, Qt::red, Qt::green, QColor(255, 0, 255)};
    for (int side = 1; side <= 2; ++side) {
        QChart* chart = side == 1 ? FChart1 : FChart2;
        const TSideChart model = BuildSideChart(FEngine->Calc(), side, o);
        // The zoom flag is read before the axes are replaced, so a zoomed chart's new y axis is
        // not reset to 0..YMax.
        const bool zoomed = chart->property("zoomed").toBool();
        chart->removeAllSeries();
        // Old axes are detached and deleted before new ones are added, so each redraw leaves one x
        // axis and one y axis.
        for (QAbstractAxis* a : chart->axes()) {
            chart->removeAxis(a);
            delete a;
        }
        chart->setTitle(model.Title);
        auto* x = new QCategoryAxis;
        x->setObjectName(QStringLiteral("AxisX"));
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        const auto& first = model.Series[0];
        // The x axis is labelled from the first series' point labels at positions 0..n-1, and its
        // range is at least 0..1, so one point or none still gives a usable axis.
        for (int i = 0; i < first.size(); ++i) x->append(first[i].Label, i);
        x->setRange(0, qMax(1, int(first.size()) - 1));
        auto* y = new QValueAxis;
        y->setObjectName(QStringLiteral("AxisY"));
        y->setTitleText(QStringLiteral("\u03A9"));
        if (!zoomed) y->setRange(0, model.YMax);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        for (int k = 0; k < csSeriesCount; ++k) {
            if (!model.Visible[size_t(k)]) continue;
            // Series up to csMaxResistance are drawn as steps, the rest as straight lines between
            // points.
            const bool stairs = k <= csMaxResistance;
            // A left-out value is a gap: each run of values is its own line of the same name.
            QLineSeries* line = nullptr;
            bool firstRun = true;
            const auto& pts = model.Series[size_t(k)];
            for (int i = 0; i < pts.size(); ++i) {
                if (!pts[i].Value) {
                    line = nullptr;
                    continue;
                }
                if (!line) {
                    line = new QLineSeries;
                    line->setName(model.Names[size_t(k)]);
                    QPen pen(colours[k]);
                    // The average series is drawn 2 px wide, the others 1 px.
                    pen.setWidth(k == csAverageResistance ? 2 : 1);
                    line->setPen(pen);
                    chart->addSeries(line);
                    line->attachAxis(x);
                    line->attachAxis(y);
                    // Only the first run keeps its legend marker, so a series split by gaps still
                    // shows one legend entry.
                    if (!firstRun)
                        for (QLegendMarker* m : chart->legend()->markers(line)) m->setVisible(false);
                    firstRun = false;
                }
                // For step series, a point at the new x with the previous y is inserted first:
                // values 5 at 0 and 8 at 1 give (0,5), (1,5), (1,8).
                if (stairs && line->count() > 0) line->append(i, line->at(line->count() - 1).y());
                line->append(i, *pts[i].Value);
            }
        }
        // This is connected after the initial setRange, so only later range changes, such as a
        // rubber-band zoom, set the zoomed flag and show that side's Zoom-Reset button. Changes
        // while the chart's "updating" property is true are ignored.
        connect(y, &QValueAxis::rangeChanged, this, [this, chart, side] {
            if (chart->property("updating").toBool()) return;
            chart->setProperty("zoomed", true);
            FZoomReset[size_t(side - 1)]->show();
        });
    }
}
