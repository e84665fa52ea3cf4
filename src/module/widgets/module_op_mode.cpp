/*
 * Builds the operating-mode window: a column of checkable buttons, one per entry of the control's
 * mode table, above the warm-start box and the help text. The buttons are created at the first
 * showing, after the control has built its table, and every showing asks the module for its
 * current mode. Each click goes to the control together with the warm-start choice. After every
 * click and every Changed signal, all buttons are redrawn from the table's ButtonDown and Bold
 * flags, so the buttons hold no state of their own.
 */
#include "module_op_mode.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TModuleOpMode::TModuleOpMode(TWindowHost* host, TModuleOpModeControl& control, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FControl(control) {
    auto* lay = new QVBoxLayout(this);
    FButtonLayout = new QVBoxLayout;
    lay->addLayout(FButtonLayout);
    CBWarmStart = new QCheckBox(QStringLiteral("perform automatic warmstart"), this);
    CBWarmStart->setObjectName(QStringLiteral("CBWarmStart"));
    CBWarmStart->setChecked(true);
    lay->addWidget(CBWarmStart);
    auto* help = new QLabel(QStringLiteral("The actual operating mode of the module is shown in bold letters.\n"
                                           "By selecting the desired mode it will be written to EEPROM first.\n"
                                           "To take effect the module may be reset automatically by warmstart.\n"
                                           "Wait approx. 5..10sec until the desired mode will be shown."),
                            this);
    help->setObjectName(QStringLiteral("LHelpText"));
    lay->addWidget(help);
    // ShowState reads the table anew each time, so it can answer any report without arguments.
    connect(&FControl, &TModuleOpModeControl::Changed, this, &TModuleOpMode::ShowState);
    FormCreate();
    SetSaveFormToIni(false); // the window does not keep its place in the settings
}

void TModuleOpMode::Start() { FControl.Start(); }

void TModuleOpMode::FormShow() {
    // The buttons are built only once; later showings skip this block and only request the mode
    // again.
    if (FButtons.isEmpty()) {
        FControl.CreateButtons();
        const TOpModes& modes = FControl.OpModes();
        for (int i = 0; i < modes.Count; ++i) {
            auto* b = new QPushButton(modes.Entries[size_t(i)].Caption, this);
            b->setObjectName(QStringLiteral("BtnOpMode%1").arg(i));
            b->setCheckable(true);
            // The engine decides what the button shows: a pressed one waits for its report.
            connect(b, &QPushButton::clicked, this, [this, i] {
                // The check state Qt toggled on the click is overwritten right after by ShowState,
                // from the table.
                FControl.ButtonClick(i, CBWarmStart->isChecked());
                ShowState();
            });
            FButtonLayout->addWidget(b);
            b->show(); // counted in the size hint at once
            FButtons << b;
        }
        ShowState();
        // The buttons came after the window was placed: let its frame grow to show them all.
        layout()->activate();
        QWidget* frame = FrameWidget();
        frame->resize(frame->size().expandedTo(frame->sizeHint()));
    }
    // This runs at every showing, so the bold mark is refreshed whenever the window appears.
    FControl.RequestMode();
}

void TModuleOpMode::ShowState() {
    const TOpModes& modes = FControl.OpModes();
    // The loop is bounded by both counts, so a table that changes size after the buttons were made
    // never indexes past either list.
    for (int i = 0; i < FButtons.size() && i < modes.Count; ++i) {
        const TOpMode& m = modes.Entries[size_t(i)];
        QPushButton* b = FButtons[i];
        b->setChecked(m.ButtonDown);
        QFont f = b->font();
        f.setBold(m.Bold);
        b->setFont(f);
    }
}
