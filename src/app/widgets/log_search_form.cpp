/*
 * Builds and runs the controls shared by the log search windows. The constructor puts the criteria
 * grid at the top of a vertical stack and fills its first row with the time criterion. A derived
 * window adds its own rows with AddCheck, each followed by AddInput or AddNumber, and then calls
 * CompleteLayout once. BeginSearch locks the inputs for a run and SearchEnded unlocks them and may
 * show a message. The engine given by SetSearchRun is stopped by Stop and by a hide made by the
 * program.
 */
#include "log_search_form.h"

#include "window_host.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TLogSearchForm::TLogSearchForm(TWindowHost* host, const QString& name, const QString& caption, QWidget* parent)
    : TKVXDebugForm(host, name, caption, parent) {
    FLayout = new QVBoxLayout(this);
    FGrid = new QGridLayout;
    FLayout->addLayout(FGrid);

    // The time row takes grid row 0, with its field in column 1 only; FRow++ sends the derived
    // window's rows to row 1 onward.
    CBTime = AddCheck("CBTime", QStringLiteral("Time:"));
    VTime = new QLineEdit(this);
    VTime->setObjectName(QStringLiteral("VTime"));
    VTime->setToolTip(QStringLiteral("format: hh:mm:ss  ('xx' means arbitrary)"));
    FGrid->addWidget(VTime, FRow++, 1);
    Couple(CBTime, VTime);
    // textEdited fires only on user edits, so the setText inside VTimeChange does not trigger it
    // again.
    connect(VTime, &QLineEdit::textEdited, this, &TLogSearchForm::VTimeChange);
}

void TLogSearchForm::CompleteLayout() {
    auto* dir = new QGroupBox(QStringLiteral(" Direction "), this);
    dir->setObjectName(QStringLiteral("GBDirection"));
    auto* dirLay = new QHBoxLayout(dir);
    RBForwards = new QRadioButton(QStringLiteral("Forwards"), dir);
    RBForwards->setObjectName(QStringLiteral("RBForwards"));
    RBBackwards = new QRadioButton(QStringLiteral("Backwards"), dir);
    RBBackwards->setObjectName(QStringLiteral("RBBackwards"));
    dirLay->addWidget(RBForwards);
    dirLay->addWidget(RBBackwards);
    RGDirection = new QButtonGroup(this);
    RGDirection->setObjectName(QStringLiteral("RGDirection"));
    RGDirection->addButton(RBForwards, sdForwards);
    RGDirection->addButton(RBBackwards, sdBackwards);
    RBBackwards->setChecked(true);
    FLayout->addWidget(dir);

    auto* buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    BtnSearchTop = button("BtnSearchTop", QStringLiteral("Search from Top"));
    BtnSearchCursor = button("BtnSearchCursor", QStringLiteral("Search from Cursor"));
    BtnStop = button("BtnStop", QStringLiteral("Stop"));
    BtnStop->setToolTip(QStringLiteral("stop searching"));
    BtnStop->setEnabled(false);
    BtnClose = button("BtnClose", QStringLiteral("Close"));
    BtnHelp = button("BtnHelp", QStringLiteral("Help"));
    FLayout->addLayout(buttons);
    BtnSearchTop->setDefault(true);

    connect(BtnSearchTop, &QPushButton::clicked, this, [this] { DoSearch(true); });
    connect(BtnSearchCursor, &QPushButton::clicked, this, [this] { DoSearch(false); });
    connect(BtnStop, &QPushButton::clicked, this, [this] {
        if (FRun) FRun->Stop();
    });
    connect(BtnClose, &QPushButton::clicked, this, &TKVXDebugForm::HideForm);
    connect(BtnHelp, &QPushButton::clicked, this, &TKVXDebugForm::FormHelp);
}

QCheckBox* TLogSearchForm::AddCheck(const char* name, const QString& caption) {
    auto* cb = new QCheckBox(caption, this);
    cb->setObjectName(QString::fromLatin1(name));
    // The check box takes the current row without advancing FRow, and the input added next shares
    // that row and moves FRow on; without such an input, the next check box lands in the same
    // cell.
    FGrid->addWidget(cb, FRow, 0);
    return cb;
}

void TLogSearchForm::AddInput(QWidget* input) { FGrid->addWidget(input, FRow++, 1, 1, 2); }

TumNumberEdit* TLogSearchForm::AddNumber(const char* name, TumNumberEditKind kind, const char* unit) {
    auto* e = new TumNumberEdit(this, kind);
    e->setObjectName(QString::fromLatin1(name));
    // Every number criterion is capped at 255, so in hex at most "FF" can be typed.
    e->SetMaxValue(255);
    FGrid->addWidget(e, FRow, 1);
    auto* l = new QLabel(QString::fromLatin1(unit), this);
    l->setObjectName(QStringLiteral("L") + QString::fromLatin1(name));
    FGrid->addWidget(l, FRow++, 2);
    return e;
}

void TLogSearchForm::Couple(QCheckBox* check, QWidget* input) {
    // The input starts in the check box's current state and then follows its toggles; the pair is
    // kept so SetInputsEnabled can apply the rule again.
    input->setEnabled(check->isChecked());
    connect(check, &QCheckBox::toggled, input, &QWidget::setEnabled);
    FCouples.append({check, input});
}

void TLogSearchForm::VTimeChange() {
    // setText moves the caret to the end, so the position is saved first and put back whenever the
    // text had to be corrected.
    const int pos = VTime->cursorPosition();
    const QString corrected = NormalizeSearchTime(VTime->displayText());
    if (corrected != VTime->displayText()) {
        VTime->setText(corrected);
        VTime->setCursorPosition(pos);
    }
    // The bounds are recomputed from the corrected text on every edit.
    const TSearchTimeWindow w = SearchTimeWindow(corrected);
    TimeMin = w.TimeMin();
    TimeMax = w.TimeMax();
}

void TLogSearchForm::SetInputsEnabled(bool on) {
    for (const auto& [check, input] : FCouples) {
        check->setEnabled(on);
        // Check boxes are locked as well, so the criteria cannot change mid-search.
        input->setEnabled(on && check->isChecked());
    }
    RBForwards->setEnabled(on);
    RBBackwards->setEnabled(on);
    BtnSearchTop->setEnabled(on);
    BtnSearchCursor->setEnabled(on);
    // Stop works the other way round from the rest; Close and Help are left enabled.
    BtnStop->setEnabled(!on);
}

TSearchDirection TLogSearchForm::BeginSearch(bool top) {
    SetInputsEnabled(false);
    // A search from the top forces Forwards, and the radio button stays on Forwards afterwards.
    if (top) RBForwards->setChecked(true);
    return RBForwards->isChecked() ? sdForwards : sdBackwards;
}

void TLogSearchForm::SearchEnded(const QString& message, const QString& title) {
    SetInputsEnabled(true);
    // After a search, Return goes on from the entry found.
    BtnSearchTop->setDefault(false);
    BtnSearchCursor->setDefault(true);
    if (message.isEmpty()) return;
    // FMessageBox is a QPointer, so it is already null once a box the user closed has deleted
    // itself through WA_DeleteOnClose.
    if (FMessageBox) FMessageBox->deleteLater();
    FMessageBox = new TMessageBox(Host() && Host()->MainWidget() ? Host()->MainWidget() : this);
    FMessageBox->setObjectName(QStringLiteral("SearchMessageBox"));
    FMessageBox->setAttribute(Qt::WA_DeleteOnClose);
    FMessageBox->Show(message, title, mbFlag(mbIconInformation) | mbFlag(mbOk));
}

void TLogSearchForm::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    // A spontaneous hide from the window system leaves the search running; only a hide made by the
    // program stops it.
    if (!event->spontaneous() && FRun) FRun->Stop();
}

void TLogSearchForm::ReadExtraFromIni(TIniFileX& ini, const QString& section) {
    (void)ini;
    (void)section;
    // After the settings are read, the lock state is matched to whether a search runs, and the
    // time bounds are recomputed from the field.
    SetInputsEnabled(!Searching());
    VTimeChange();
}
