/*
 * Builds the analog-inputs window: DisplayChannelCount rows, each with an active box, a channel
 * list, a colour swatch and a value label, beside the oscillogram view, with the run controls
 * below. The user's actions go straight to TAnalogInputsEngine. The engine's signals come back to
 * refill the lists (ListsChanged), update the rows through a 100 ms throttle (RowsChanged),
 * repaint the view (CycleFinished) and show the log notice. FFilling makes row clicks ignored
 * while the lists are rebuilt. Showing and hiding are reported to the engine through SetShown, and
 * each showing re-applies the timer and log settings from the boxes.
 */
#include "win_analog_inp.h"

#include "ini_file_x.h"
#include "oscilloscope_view.h"
#include "um_edit.h"
#include "value_string_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

TWinAnalogInp::TWinAnalogInp(TWindowHost* host, TAnalogInputsEngine& engine, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FEngine(engine) {
    auto* lay = new QVBoxLayout(this);
    auto* rows = new QGridLayout;
    for (int i = 0; i < DisplayChannelCount; ++i) {
        CBActive[i] = new QCheckBox(QString::number(i), this);
        CBActive[i]->setObjectName(QStringLiteral("CBActive%1").arg(i));
        CBActive[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        CBChannel[i] = new QComboBox(this);
        CBChannel[i]->setObjectName(QStringLiteral("CBChannel%1").arg(i));
        CBChannel[i]->setMinimumContentsLength(24);
        LColor[i] = new QLabel(this);
        LColor[i]->setObjectName(QStringLiteral("LColor%1").arg(i));
        LColor[i]->setFixedSize(14, 14);
        // Each swatch takes the ChColors entry for its row index, converted from the 0xBBGGRR
        // layout.
        LColor[i]->setStyleSheet(QStringLiteral("background-color: %1").arg(ColorOfBgr(TAnalogInputsEngine::ChColors[size_t(i)]).name()));
        LValue[i] = new QLabel(this);
        LValue[i]->setObjectName(QStringLiteral("LValue%1").arg(i));
        LValue[i]->setMinimumWidth(90);
        rows->addWidget(CBActive[i], i, 0);
        rows->addWidget(CBChannel[i], i, 1);
        rows->addWidget(LColor[i], i, 2);
        rows->addWidget(LValue[i], i, 3);
        // clicked and activated are emitted only on user interaction, not by setChecked or
        // setCurrentIndex, so ShowRows' updates are not sent back to the engine.
        connect(CBActive[i], &QCheckBox::clicked, this, [this, i] { RowClicked(i); });
        connect(CBChannel[i], qOverload<int>(&QComboBox::activated), this, [this, i] { RowClicked(i); });
    }
    auto* top = new QHBoxLayout;
    top->addLayout(rows);
    FView = new TOscilloscopeView(FEngine.Oscilloscope(), this);
    // The view stays hidden until the timer is switched on; TimerClicked shows it and hides the
    // Request button in turn.
    FView->setVisible(false);
    top->addWidget(FView, 1);
    lay->addLayout(top, 1);

    auto* controls = new QHBoxLayout;
    CBAnalog = new QCheckBox(QStringLiteral("Analog"), this);
    CBAnalog->setObjectName(QStringLiteral("CBAnalog"));
    CBAnalog->setChecked(true);
    CBTimer = new QCheckBox(QStringLiteral("Timer"), this);
    CBTimer->setObjectName(QStringLiteral("CBTimer"));
    CBLogToFile = new QCheckBox(QStringLiteral("Log to File"), this);
    CBLogToFile->setObjectName(QStringLiteral("CBLogToFile"));
    CBLogToFile->setToolTip(QStringLiteral("data will be logged to KvxAnalog.csv"));
    VCycleTime = new TumFloatEdit(this);
    VCycleTime->setObjectName(QStringLiteral("VCycleTime"));
    VCycleTime->SetDigits(1);
    VCycleTime->SetValue(1.0);
    BtnRequest = new QPushButton(QStringLiteral("Request"), this);
    BtnRequest->setObjectName(QStringLiteral("BtnRequest"));
    BtnClose = new QPushButton(QStringLiteral("Close"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnHelp = new QPushButton(QStringLiteral("Help"), this);
    BtnHelp->setObjectName(QStringLiteral("BtnHelp"));
    for (QWidget* w : std::initializer_list<QWidget*>{CBAnalog, CBTimer, CBLogToFile, VCycleTime, BtnRequest, BtnClose, BtnHelp})
        controls->addWidget(w);
    lay->addLayout(controls);
    LLogNotice = new QLabel(this);
    LLogNotice->setObjectName(QStringLiteral("LLogNotice"));
    LLogNotice->setWordWrap(true);
    LLogNotice->setVisible(false);
    lay->addWidget(LLogNotice);

    connect(CBAnalog, &QCheckBox::clicked, this, [this](bool on) {
        FEngine.SetAnalog(on);
        FView->update();
    });
    connect(CBTimer, &QCheckBox::clicked, this, &TWinAnalogInp::TimerClicked);
    connect(CBLogToFile, &QCheckBox::toggled, this, [this](bool on) { FEngine.SetLogToFile(on); });
    // The engine receives the edit's text rather than a parsed number.
    connect(VCycleTime, &TumFloatEdit::Change, this, [this] { FEngine.SetCycleTimeText(VCycleTime->text()); });
    connect(BtnRequest, &QPushButton::clicked, this, [this] { FEngine.RequestChannels(); });
    connect(BtnClose, &QPushButton::clicked, this, &TKVXDebugForm::HideForm);
    connect(BtnHelp, &QPushButton::clicked, this, &TKVXDebugForm::FormHelp);
    connect(&FEngine, &TAnalogInputsEngine::ListsChanged, this, &TWinAnalogInp::FillLists);
    // The value texts follow the answers a few times a second, whatever the cycle rate.
    FRowsThrottle.setSingleShot(true);
    FRowsThrottle.setInterval(100);
    connect(&FRowsThrottle, &QTimer::timeout, this, &TWinAnalogInp::ShowRows);
    // The timer starts only when idle, so the first change sets a 100 ms deadline and every later
    // change before it is covered by that single ShowRows.
    connect(&FEngine, &TAnalogInputsEngine::RowsChanged, this, [this] {
        if (!FRowsThrottle.isActive()) FRowsThrottle.start();
    });
    connect(&FEngine, &TAnalogInputsEngine::CycleFinished, FView, &TOscilloscopeView::RequestRepaint);
    connect(&FEngine, &TAnalogInputsEngine::LogNoticeChanged, this, [this](const QString& notice) {
        LLogNotice->setText(notice);
        LLogNotice->setVisible(!notice.isEmpty());
    });
    SetTag(SaveWindowTag);
    // The lists are filled once here; ListsChanged refills them whenever the engine's channel list
    // changes.
    FillLists();
    FormCreate();
}

void TWinAnalogInp::FillLists() {
    // RowClicked returns at once while this is set, so no row is reported to the engine while its
    // list is being cleared and refilled.
    FFilling = true;
    const TValueStringList* list = FEngine.ChannelList();
    for (int i = 0; i < DisplayChannelCount; ++i) {
        CBChannel[i]->clear();
        // Without a channel list every combo box stays empty.
        if (!list) continue;
        for (int k = 0; k < list->Count(); ++k) CBChannel[i]->addItem(list->Text(k), list->Value(k));
        CBChannel[i]->setCurrentIndex(list->IndexOfValue(FEngine.Row(i).ADChannelNr));
    }
    FFilling = false;
    ShowRows();
}

void TWinAnalogInp::ShowRows() {
    for (int i = 0; i < DisplayChannelCount; ++i) {
        const TDisplayChannel& r = FEngine.Row(i);
        CBActive[i]->setChecked(r.Active);
        LValue[i]->setText(r.ValueText());
        const int idx = CBChannel[i]->findData(r.ADChannelNr);
        // findData gives -1 for a channel that is not in the list; in that case the current
        // selection is kept rather than blanked, and an index that is already current is not set
        // again.
        if (idx != CBChannel[i]->currentIndex() && idx >= 0) CBChannel[i]->setCurrentIndex(idx);
    }
    // Each row update also asks for a view repaint, which the view's own timer merges with the
    // cycle repaints.
    FView->RequestRepaint();
}

void TWinAnalogInp::RowClicked(int row) {
    if (FFilling) return;
    const QVariant data = CBChannel[row]->currentData();
    // With an empty list there is no current data, so the engine receives -1 as the channel
    // number.
    FEngine.OnChannelChange(row, CBActive[row]->isChecked(), data.isValid() ? data.toInt() : -1);
}

void TWinAnalogInp::TimerClicked() {
    const bool on = CBTimer->isChecked();
    // The cycle time is passed before the timer is switched, so a newly started timer uses the
    // value now in the edit.
    FEngine.SetCycleTimeText(VCycleTime->text());
    FEngine.SetTimerOn(on);
    FView->setVisible(on);
    BtnRequest->setVisible(!on);
}

void TWinAnalogInp::FormShow() {
    FEngine.SetShown(true);
    // The engine's log flag is brought in line with the box, and the box wins on any difference.
    if (FEngine.LogToFile() != CBLogToFile->isChecked()) FEngine.SetLogToFile(CBLogToFile->isChecked());
    // This re-applies the cycle time, the timer state and the view and button visibility from the
    // current boxes.
    TimerClicked();
}

void TWinAnalogInp::hideEvent(QHideEvent* event) {
    // The engine is told before the base class handles the hide.
    FEngine.SetShown(false);
    TKVXDebugForm::hideEvent(event);
}

// A click on the window's free area asks for channel 0.
void TWinAnalogInp::mousePressEvent(QMouseEvent* event) {
    FEngine.RequestFreeAreaValue();
    TKVXDebugForm::mousePressEvent(event);
}

void TWinAnalogInp::SaveExtraToIni(TIniFileX& ini, const QString& section) {
    (void)section;
    // Only the engine writes settings here; the section name is not used.
    FEngine.WriteSettings(ini);
}
