#include "log_search_win.h"

#include "kvx_texts.h"
#include "recv_pulse_diagram.h"
#include "um_edit.h"
#include "value_string_list.h"
#include "window_host.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TLogSearchWin::TLogSearchWin(TWindowHost* host, TRecvPulseDiagram* log, const TKVXTexts* texts, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FLog(log),
      FSearch(log ? &log->Engine() : nullptr) {
    SetHelpContext(cHelpContext);
    auto* lay = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    lay->addLayout(grid);
    int row = 0;
    const auto check = [this, grid, &row](const char* name, const QString& caption) {
        auto* cb = new QCheckBox(caption, this);
        cb->setObjectName(QString::fromLatin1(name));
        grid->addWidget(cb, row, 0);
        return cb;
    };
    const auto number = [this, grid, &row](const char* name, TumNumberEditKind type, const char* unit) {
        auto* e = new TumNumberEdit(this, type);
        e->setObjectName(QString::fromLatin1(name));
        e->SetMaxValue(255);
        grid->addWidget(e, row, 1);
        auto* l = new QLabel(QString::fromLatin1(unit), this);
        l->setObjectName(QStringLiteral("L") + QString::fromLatin1(name));
        grid->addWidget(l, row++, 2);
        return e;
    };

    CBTime = check("CBTime", QStringLiteral("Time:"));
    VTime = new QLineEdit(this);
    VTime->setObjectName(QStringLiteral("VTime"));
    // Positions not typed yet show as blanks.
    VTime->setInputMask(QStringLiteral("nn:nn:nn; "));
    VTime->setToolTip(QStringLiteral("format: hh:mm:ss  ('xx' means arbitrary)"));
    grid->addWidget(VTime, row++, 1);

    CBAddrMode = check("CBAddrMode", QStringLiteral("Addr.Mode:"));
    VAddrMode = new QComboBox(this);
    VAddrMode->setObjectName(QStringLiteral("VAddrMode"));
    grid->addWidget(VAddrMode, row++, 1, 1, 2);

    CBRecvStatus = check("CBRecvStatus", QStringLiteral("Recv.State:"));
    VRecvStatus = new QComboBox(this);
    VRecvStatus->setObjectName(QStringLiteral("VRecvStatus"));
    grid->addWidget(VRecvStatus, row++, 1, 1, 2);

    CBAddress = check("CBAddress", QStringLiteral("Address:"));
    VAddress = number("VAddress", neDec, "(d)");
    CBCommand = check("CBCommand", QStringLiteral("Command:"));
    VCommand = number("VCommand", neHex, "(h)");
    CBExtension = check("CBExtension", QStringLiteral("Extension:"));
    VExtension = number("VExtension", neHex, "(h)");
    CBAnswer = check("CBAnswer", QStringLiteral("Answer:"));
    VAnswer = number("VAnswer", neHex, "(h)");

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
    lay->addWidget(dir);

    auto* buttons = new QHBoxLayout;
    BtnSearchTop = new QPushButton(QStringLiteral("Search from Top"), this);
    BtnSearchTop->setObjectName(QStringLiteral("BtnSearchTop"));
    BtnSearchCursor = new QPushButton(QStringLiteral("Search from Cursor"), this);
    BtnSearchCursor->setObjectName(QStringLiteral("BtnSearchCursor"));
    BtnStop = new QPushButton(QStringLiteral("Stop"), this);
    BtnStop->setObjectName(QStringLiteral("BtnStop"));
    BtnStop->setToolTip(QStringLiteral("stop searching"));
    BtnStop->setEnabled(false);
    BtnClose = new QPushButton(QStringLiteral("Close"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnHelp = new QPushButton(QStringLiteral("Help"), this);
    BtnHelp->setObjectName(QStringLiteral("BtnHelp"));
    for (QPushButton* b : {BtnSearchTop, BtnSearchCursor, BtnStop, BtnClose, BtnHelp}) buttons->addWidget(b);
    lay->addLayout(buttons);
    BtnSearchTop->setDefault(true);

    // Each value field is enabled only while its check box is checked.
    const auto couple = [](QCheckBox* cb, QWidget* input) {
        input->setEnabled(cb->isChecked());
        connect(cb, &QCheckBox::toggled, input, &QWidget::setEnabled);
    };
    couple(CBTime, VTime);
    couple(CBAddrMode, VAddrMode);
    couple(CBRecvStatus, VRecvStatus);
    couple(CBAddress, VAddress);
    couple(CBCommand, VCommand);
    couple(CBExtension, VExtension);
    couple(CBAnswer, VAnswer);

    connect(VTime, &QLineEdit::textEdited, this, &TLogSearchWin::VTimeChange);
    connect(BtnSearchTop, &QPushButton::clicked, this, [this] { DoSearch(true); });
    connect(BtnSearchCursor, &QPushButton::clicked, this, [this] { DoSearch(false); });
    connect(BtnStop, &QPushButton::clicked, this, [this] { FSearch.Stop(); });
    connect(BtnClose, &QPushButton::clicked, this, &TKVXDebugForm::HideForm);
    connect(BtnHelp, &QPushButton::clicked, this, &TKVXDebugForm::FormHelp);
    connect(&FSearch, &TKVXLogSearch::Finished, this, &TLogSearchWin::Finished);

    FillLists(texts);
    if (FLog) FLog->SetSearchDialog(this);
    FormCreate();
}

TLogSearchWin::~TLogSearchWin() {
    if (FLog && FLog->SearchDialog() == this) FLog->SetSearchDialog(nullptr);
}

void TLogSearchWin::FillLists(const TKVXTexts* texts) {
    VAddrMode->clear();
    VRecvStatus->clear();
    if (texts) {
        TValueStringList modes, states;
        texts->SetStringListXml(modes, QString::fromLatin1(TKVXTexts::cXmlAddressMode));
        texts->SetStringListXml(states, QString::fromLatin1(TKVXTexts::cXmlRecvStatus));
        for (int i = 0; i < modes.Count(); ++i) VAddrMode->addItem(modes.Text(i), modes.Value(i));
        for (int i = 0; i < states.Count(); ++i) VRecvStatus->addItem(states.Text(i), states.Value(i));
    }
    // No item is chosen at first.
    VAddrMode->setCurrentIndex(-1);
    VRecvStatus->setCurrentIndex(-1);
}

void TLogSearchWin::VTimeChange() {
    const int pos = VTime->cursorPosition();
    const QString corrected = NormalizeSearchTime(VTime->displayText());
    if (corrected != VTime->displayText()) {
        VTime->setText(corrected);
        VTime->setCursorPosition(pos);
    }
    const TSearchTimeWindow w = SearchTimeWindow(corrected);
    TimeMin = w.TimeMin();
    TimeMax = w.TimeMax();
}

TKVXLogSearchCriteria TLogSearchWin::Criteria() const {
    TKVXLogSearchCriteria c;
    c.bTime = CBTime->isChecked();
    c.Time = SearchTimeWindow(VTime->displayText());
    c.bAddrMode = CBAddrMode->isChecked();
    c.HasAddrMode = VAddrMode->currentIndex() >= 0;
    c.AddrMode = c.HasAddrMode ? VAddrMode->currentData().toInt() : 0;
    c.bRecvStatus = CBRecvStatus->isChecked();
    c.HasRecvStatus = VRecvStatus->currentIndex() >= 0;
    c.RecvStatus = c.HasRecvStatus ? VRecvStatus->currentData().toInt() : 0;
    c.bAddress = CBAddress->isChecked();
    c.Address = uint8_t(VAddress->Value());
    c.bCommand = CBCommand->isChecked();
    c.Command = uint8_t(VCommand->Value());
    c.bExtension = CBExtension->isChecked();
    c.Extension = uint8_t(VExtension->Value());
    c.bAnswer = CBAnswer->isChecked();
    c.Answer = uint8_t(VAnswer->Value());
    return c;
}

void TLogSearchWin::SetInputsEnabled(bool on) {
    for (QCheckBox* cb : {CBTime, CBAddrMode, CBRecvStatus, CBAddress, CBCommand, CBExtension, CBAnswer})
        cb->setEnabled(on);
    VTime->setEnabled(on && CBTime->isChecked());
    VAddrMode->setEnabled(on && CBAddrMode->isChecked());
    VRecvStatus->setEnabled(on && CBRecvStatus->isChecked());
    VAddress->setEnabled(on && CBAddress->isChecked());
    VCommand->setEnabled(on && CBCommand->isChecked());
    VExtension->setEnabled(on && CBExtension->isChecked());
    VAnswer->setEnabled(on && CBAnswer->isChecked());
    RBForwards->setEnabled(on);
    RBBackwards->setEnabled(on);
    BtnSearchTop->setEnabled(on);
    BtnSearchCursor->setEnabled(on);
    BtnStop->setEnabled(!on);
}

void TLogSearchWin::DoSearch(bool top) {
    if (!FLog || FSearch.IsRunning()) return;
    SetInputsEnabled(false);
    FLog->SetAutoScroll(false);
    if (top) RBForwards->setChecked(true);
    const TSearchDirection dir = RBForwards->isChecked() ? sdForwards : sdBackwards;
    FSearch.DoSearch(Criteria(), top, dir);
}

void TLogSearchWin::Finished(const TKVXLogSearchResult& result) {
    SetInputsEnabled(true);
    // After a search, Return goes on from the entry found.
    BtnSearchTop->setDefault(false);
    BtnSearchCursor->setDefault(true);
    if (result.Outcome == soFound && FLog) {
        FLog->ShowLogEntrys();
        FLog->LogDisplaySelectedEdges();
    } else if (!result.Message.isEmpty()) {
        if (FMessageBox) FMessageBox->deleteLater();
        FMessageBox = new TMessageBox(Host() && Host()->MainWidget() ? Host()->MainWidget() : this);
        FMessageBox->setObjectName(QStringLiteral("SearchMessageBox"));
        FMessageBox->setAttribute(Qt::WA_DeleteOnClose);
        FMessageBox->Show(result.Message, result.Title, mbFlag(mbIconInformation) | mbFlag(mbOk));
    }
    emit SearchFinished(result);
}

void TLogSearchWin::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    if (!event->spontaneous()) FSearch.Stop();
}

void TLogSearchWin::ReadExtraFromIni(TIniFileX& ini, const QString& section) {
    (void)ini;
    (void)section;
    SetInputsEnabled(!FSearch.IsRunning());
    VTimeChange();
}
