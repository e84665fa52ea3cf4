/*
 * Builds the extra rows of the search form: source and type lists filled from the log's
 * description texts, an address and six data bytes, each behind a check box. Criteria() reads the
 * controls into a TCanLogSearchCriteria, and DoSearch hands it to the TCanLogSearch in FSearch,
 * starting at the log's focused entry. The search reports back through Finished, which ends the
 * form's search state, puts a found entry on the log's page and passes the result on as
 * SearchFinished.
 */
#include "can_log_search_win.h"

#include "win_can_traffic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

TCanLogSearchWin::TCanLogSearchWin(TWindowHost* host, TWinCanTraffic* log, QWidget* parent)
    : TLogSearchForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FLog(log) {
    // Criteria() reads displayText(), not text(), so the "x" blanks of this mask reach
    // SearchTimeWindow as typed.
    VTime->setInputMask(QStringLiteral("nn:nn:nn;x"));
    VTime->setText(QStringLiteral("xx:xx:xx"));

    CBSource = AddCheck("CBSource", QStringLiteral("Source:"));
    VSource = new QComboBox(this);
    VSource->setObjectName(QStringLiteral("VSource"));
    AddInput(VSource);

    CBType = AddCheck("CBType", QStringLiteral("Type:"));
    VType = new QComboBox(this);
    VType->setObjectName(QStringLiteral("VType"));
    AddInput(VType);

    CBAddress = AddCheck("CBAddress", QStringLiteral("Address:"));
    // The address is entered in decimal and the data bytes in hex; the data controls are named
    // CBData1 to CBData6 and VData1 to VData6.
    VAddress = AddNumber("VAddress", neDec, "(d)");
    for (int k = 0; k < 6; ++k) {
        CBData[k] = AddCheck(QStringLiteral("CBData%1").arg(k + 1).toLatin1().constData(), QStringLiteral("Data %1:").arg(k + 1));
        VData[k] = AddNumber(QStringLiteral("VData%1").arg(k + 1).toLatin1().constData(), neHex, "(h)");
    }
    // All rows must exist before CompleteLayout, and the couplings are made after it.
    CompleteLayout();

    // Each value input is enabled only while its check box is checked.
    Couple(CBSource, VSource);
    Couple(CBType, VType);
    Couple(CBAddress, VAddress);
    for (int k = 0; k < 6; ++k) Couple(CBData[k], VData[k]);

    SetSearchRun(&FSearch);
    connect(&FSearch, &TCanLogSearch::Finished, this, &TCanLogSearchWin::Finished);

    // The lists are filled before the form registers with the log and runs FormCreate.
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

TCanLogSearchCriteria TCanLogSearchWin::Criteria() const {
    TCanLogSearchCriteria c;
    c.bTime = CBTime->isChecked();
    c.Time = SearchTimeWindow(VTime->displayText());
    c.bSource = CBSource->isChecked();
    c.Source = VSource->currentIndex() >= 0 ? VSource->currentData().toInt() : -1;
    c.bType = CBType->isChecked();
    c.Type = VType->currentIndex() >= 0 ? VType->currentData().toInt() : -1;
    c.bAddress = CBAddress->isChecked();
    // The edit's value is cut to a byte: 300 becomes 44.
    c.Address = uint8_t(VAddress->Value());
    for (int k = 0; k < 6; ++k) {
        c.bData[k] = CBData[k]->isChecked();
        c.Data[k] = uint8_t(VData[k]->Value());
    }
    return c;
}

void TCanLogSearchWin::DoSearch(bool Top) {
    // Nothing happens without a log or while a search is still running.
    if (!FLog || FSearch.IsRunning()) return;
    // Auto scroll is switched off so that newly logged entries do not move the focus while the
    // search runs or after it finds an entry.
    FLog->CBAutoScroll->setChecked(false);
    const TSearchDirection dir = BeginSearch(Top);
    TTrafficFile& file = FLog->Log().TrafficFile;
    FSearch.DoSearch(&file, Criteria(), Top, file.ItemFocused, dir);
}

void TCanLogSearchWin::Finished(const TCanLogSearchResult& aResult) {
    SearchEnded(aResult.Message, aResult.Title);
    if (aResult.Outcome == soFound && FLog) {
        // A found entry is placed within the log's page of LogPageLines lines before the list is
        // redrawn.
        TCanLogSearch::ShowFoundEntry(FLog->Log().TrafficFile, aResult.Entry, FLog->LogPageLines());
        FLog->Redraw();
    }
    // Emitted for every outcome, not only for a found entry.
    emit SearchFinished(aResult);
}
