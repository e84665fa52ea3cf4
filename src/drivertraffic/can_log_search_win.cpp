#include "can_log_search_win.h"

#include "um_edit.h"
#include "win_can_traffic.h"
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

TCanLogSearchWin::TCanLogSearchWin(TWindowHost* host, TWinCanTraffic* log, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FLog(log) {
    auto* lay = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    lay->addLayout(grid);
    int row = 0;
    auto check = [this, grid, &row](const char* name, const QString& caption) {
        auto* cb = new QCheckBox(caption, this);
        cb->setObjectName(QString::fromLatin1(name));
        grid->addWidget(cb, row, 0);
        return cb;
    };

    CBTime = check("CBTime", QStringLiteral("Time:"));
    VTime = new QLineEdit(this);
    VTime->setObjectName(QStringLiteral("VTime"));
    VTime->setInputMask(QStringLiteral("nn:nn:nn;x"));
    VTime->setText(QStringLiteral("xx:xx:xx"));
    VTime->setToolTip(QStringLiteral("format: hh:mm:ss  ('xx' means arbitrary)"));
    grid->addWidget(VTime, row++, 1);

    CBSource = check("CBSource", QStringLiteral("Source:"));
    VSource = new QComboBox(this);
    VSource->setObjectName(QStringLiteral("VSource"));
    grid->addWidget(VSource, row++, 1);

    CBType = check("CBType", QStringLiteral("Type:"));
    VType = new QComboBox(this);
    VType->setObjectName(QStringLiteral("VType"));
    grid->addWidget(VType, row++, 1);

    CBAddress = check("CBAddress", QStringLiteral("Address:"));
    VAddress = new TumNumberEdit(this, neDec);
    VAddress->setObjectName(QStringLiteral("VAddress"));
    VAddress->SetMaxValue(255);
    grid->addWidget(VAddress, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("(d)"), this), row++, 2);

    for (int k = 0; k < 6; ++k) {
        CBData[k] = check(QStringLiteral("CBData%1").arg(k + 1).toLatin1().constData(),
                          QStringLiteral("Data %1:").arg(k + 1));
        VData[k] = new TumNumberEdit(this, neHex);
        VData[k]->setObjectName(QStringLiteral("VData%1").arg(k + 1));
        VData[k]->SetMaxValue(255);
        grid->addWidget(VData[k], row, 1);
        grid->addWidget(new QLabel(QStringLiteral("(h)"), this), row++, 2);
    }

    auto* dir = new QGroupBox(QStringLiteral(" Direction "), this);
    auto* dirLay = new QHBoxLayout(dir);
    RBForwards = new QRadioButton(QStringLiteral("Forwards"), dir);
    RBBackwards = new QRadioButton(QStringLiteral("Backwards"), dir);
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

    // Each value input is enabled only while its check box is checked.
    auto couple = [](QCheckBox* cb, QWidget* input) {
        input->setEnabled(cb->isChecked());
        connect(cb, &QCheckBox::toggled, input, &QWidget::setEnabled);
    };
    couple(CBTime, VTime);
    couple(CBSource, VSource);
    couple(CBType, VType);
    couple(CBAddress, VAddress);
    for (int k = 0; k < 6; ++k) couple(CBData[k], VData[k]);

    connect(VTime, &QLineEdit::textEdited, this, &TCanLogSearchWin::VTimeChange);
    connect(BtnSearchTop, &QPushButton::clicked, this, [this] { DoSearch(true); });
    connect(BtnSearchCursor, &QPushButton::clicked, this, [this] { DoSearch(false); });
    connect(BtnStop, &QPushButton::clicked, this, [this] { FSearch.Stop(); });
    connect(BtnClose, &QPushButton::clicked, this, &TKVXDebugForm::HideForm);
    connect(BtnHelp, &QPushButton::clicked, this, &TKVXDebugForm::FormHelp);
    connect(&FSearch, &TCanLogSearch::Finished, this, &TCanLogSearchWin::Finished);

    FillLists();
    if (FLog) FLog->SetSearchDialog(this);
    FormCreate();
}

void TCanLogSearchWin::FillLists() {
    VSource->clear();
    VType->clear();
    if (!FLog) return;
    const TCanTrafficLog& log = FLog->Log();
    for (const TValueString& v : log.CanSourceStrList.Items()) VSource->addItem(v.Text, v.Value);
    for (const TValueString& v : log.CanMgsTypeStrList.Items()) VType->addItem(v.Text, v.Value);
    // No item is chosen at first.
    VSource->setCurrentIndex(-1);
    VType->setCurrentIndex(-1);
}

void TCanLogSearchWin::VTimeChange() {
    const int pos = VTime->cursorPosition();
    const QString corrected = NormalizeSearchTime(VTime->displayText());
    if (corrected != VTime->displayText()) {
        VTime->setText(corrected);
        VTime->setCursorPosition(pos);
    }
    FTimeWindow = SearchTimeWindow(corrected);
    TimeMin = FTimeWindow.TimeMin();
    TimeMax = FTimeWindow.TimeMax();
}

TCanLogSearchCriteria TCanLogSearchWin::Criteria() const {
    TCanLogSearchCriteria c;
    c.bTime = CBTime->isChecked();
    c.Time = SearchTimeWindow(VTime->displayText());
    c.bSource = CBSource->isChecked();
    c.Source = VSource->currentIndex() >= 0 ? VSource->currentData().toInt() : -1;
    c.bType = CBType->isChecked();
    c.Type = VType->currentIndex() >= 0 ? VType->currentData().toInt() : -1;
    c.bAddress = CBAddress->isChecked();
    c.Address = uint8_t(VAddress->Value());
    for (int k = 0; k < 6; ++k) {
        c.bData[k] = CBData[k]->isChecked();
        c.Data[k] = uint8_t(VData[k]->Value());
    }
    return c;
}

void TCanLogSearchWin::SetInputsEnabled(bool on) {
    for (QCheckBox* cb : {CBTime, CBSource, CBType, CBAddress}) cb->setEnabled(on);
    for (QCheckBox* cb : CBData) cb->setEnabled(on);
    VTime->setEnabled(on && CBTime->isChecked());
    VSource->setEnabled(on && CBSource->isChecked());
    VType->setEnabled(on && CBType->isChecked());
    VAddress->setEnabled(on && CBAddress->isChecked());
    for (int k = 0; k < 6; ++k) VData[k]->setEnabled(on && CBData[k]->isChecked());
    RBForwards->setEnabled(on);
    RBBackwards->setEnabled(on);
    BtnSearchTop->setEnabled(on);
    BtnSearchCursor->setEnabled(on);
    BtnStop->setEnabled(!on);
}

void TCanLogSearchWin::DoSearch(bool Top) {
    if (!FLog || FSearch.IsRunning()) return;
    SetInputsEnabled(false);
    FLog->CBAutoScroll->setChecked(false);
    if (Top) RBForwards->setChecked(true);
    const TSearchDirection dir = RBForwards->isChecked() ? sdForwards : sdBackwards;
    TTrafficFile& file = FLog->Log().TrafficFile;
    FSearch.DoSearch(&file, Criteria(), Top, file.ItemFocused, dir);
}

void TCanLogSearchWin::Finished(const TCanLogSearchResult& aResult) {
    SetInputsEnabled(true);
    // After a search, Return goes on from the entry found.
    BtnSearchTop->setDefault(false);
    BtnSearchCursor->setDefault(true);
    if (aResult.Outcome == soFound && FLog) {
        TCanLogSearch::ShowFoundEntry(FLog->Log().TrafficFile, aResult.Entry, FLog->LogPageLines());
        FLog->Redraw();
    } else if (!aResult.Message.isEmpty()) {
        if (FMessageBox) FMessageBox->deleteLater();
        FMessageBox = new TMessageBox(Host() && Host()->MainWidget() ? Host()->MainWidget() : this);
        FMessageBox->setAttribute(Qt::WA_DeleteOnClose);
        FMessageBox->Show(aResult.Message, aResult.Title, mbFlag(mbIconInformation) | mbFlag(mbOk));
    }
    emit SearchFinished(aResult);
}

void TCanLogSearchWin::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    if (!event->spontaneous()) FSearch.Stop();
}

void TCanLogSearchWin::ReadExtraFromIni(TIniFileX& ini, const QString& section) {
    (void)ini;
    (void)section;
    SetInputsEnabled(!FSearch.IsRunning());
    VTimeChange();
}
