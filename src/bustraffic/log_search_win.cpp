/*
 * Builds the bus traffic search window on the shared search form. Each criterion pairs a check box
 * with a value control, and Criteria reads them all into a TKVXLogSearchCriteria. DoSearch passes
 * the criteria and direction to FSearch, which uses the log window's engine and reports back
 * through Finished. Finished shows the message, refreshes the log's list and pulse diagram when an
 * entry was found, and emits the result again as SearchFinished. The window registers itself with
 * the log on construction and unregisters only if it is still the registered one.
 */
#include "log_search_win.h"

#include "kvx_texts.h"
#include "recv_pulse_diagram.h"
#include "value_string_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

// Without a log, FSearch gets no engine, and DoSearch returns early because FLog is null.
TLogSearchWin::TLogSearchWin(TWindowHost* host, TRecvPulseDiagram* log, const TKVXTexts* texts, QWidget* parent)
    : TLogSearchForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FLog(log),
      FSearch(log ? &log->Engine() : nullptr) {
    SetHelpContext(cHelpContext);
    // Positions not typed yet show as blanks.
    VTime->setInputMask(QStringLiteral("nn:nn:nn; "));

    CBAddrMode = AddCheck("CBAddrMode", QStringLiteral("Addr.Mode:"));
    VAddrMode = new QComboBox(this);
    VAddrMode->setObjectName(QStringLiteral("VAddrMode"));
    AddInput(VAddrMode);

    CBRecvStatus = AddCheck("CBRecvStatus", QStringLiteral("Recv.State:"));
    VRecvStatus = new QComboBox(this);
    VRecvStatus->setObjectName(QStringLiteral("VRecvStatus"));
    AddInput(VRecvStatus);

    CBAddress = AddCheck("CBAddress", QStringLiteral("Address:"));
    // The address is entered in decimal; command, extension and answer are entered in hex.
    VAddress = AddNumber("VAddress", neDec, "(d)");
    CBCommand = AddCheck("CBCommand", QStringLiteral("Command:"));
    VCommand = AddNumber("VCommand", neHex, "(h)");
    CBExtension = AddCheck("CBExtension", QStringLiteral("Extension:"));
    VExtension = AddNumber("VExtension", neHex, "(h)");
    CBAnswer = AddCheck("CBAnswer", QStringLiteral("Answer:"));
    VAnswer = AddNumber("VAnswer", neHex, "(h)");
    CompleteLayout();

    // Each value field is enabled only while its check box is checked.
    Couple(CBAddrMode, VAddrMode);
    Couple(CBRecvStatus, VRecvStatus);
    Couple(CBAddress, VAddress);
    Couple(CBCommand, VCommand);
    Couple(CBExtension, VExtension);
    Couple(CBAnswer, VAnswer);

    SetSearchRun(&FSearch);
    // Finished is connected before any search can start, so every result reaches the window.
    connect(&FSearch, &TKVXLogSearch::Finished, this, &TLogSearchWin::Finished);

    FillLists(texts);
    if (FLog) FLog->SetSearchDialog(this);
    // FormCreate runs last, once every control exists and the lists are filled.
    FormCreate();
}

TLogSearchWin::~TLogSearchWin() {
    // The check keeps this window from unregistering a search window the log registered later.
    // FLog, a QPointer, is null once the log is gone.
    if (FLog && FLog->SearchDialog() == this) FLog->SetSearchDialog(nullptr);
}

// Each combo item shows the XML text and carries its value as item data, which Criteria reads
// back. Without texts both lists stay empty.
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

TKVXLogSearchCriteria TLogSearchWin::Criteria() const {
    TKVXLogSearchCriteria c;
    c.bTime = CBTime->isChecked();
    // displayText includes the mask's blank placeholders for positions not yet typed.
    c.Time = SearchTimeWindow(VTime->displayText());
    c.bAddrMode = CBAddrMode->isChecked();
    // Whether an item is chosen is kept apart from the check box, so a checked box with nothing
    // chosen is not taken as mode 0.
    c.HasAddrMode = VAddrMode->currentIndex() >= 0;
    c.AddrMode = c.HasAddrMode ? VAddrMode->currentData().toInt() : 0;
    c.bRecvStatus = CBRecvStatus->isChecked();
    c.HasRecvStatus = VRecvStatus->currentIndex() >= 0;
    c.RecvStatus = c.HasRecvStatus ? VRecvStatus->currentData().toInt() : 0;
    c.bAddress = CBAddress->isChecked();
    // The number edits are cut to 8 bits; a value of 300 becomes 44.
    c.Address = uint8_t(VAddress->Value());
    c.bCommand = CBCommand->isChecked();
    c.Command = uint8_t(VCommand->Value());
    c.bExtension = CBExtension->isChecked();
    c.Extension = uint8_t(VExtension->Value());
    c.bAnswer = CBAnswer->isChecked();
    c.Answer = uint8_t(VAnswer->Value());
    return c;
}

void TLogSearchWin::DoSearch(bool top) {
    // A request without a log, or while a search is running, is ignored rather than restarting the
    // search.
    if (!FLog || FSearch.IsRunning()) return;
    FLog->SetAutoScroll(false);
    // BeginSearch gives the direction to search in, based on whether the search starts at the top.
    const TSearchDirection dir = BeginSearch(top);
    FSearch.DoSearch(Criteria(), top, dir);
}

void TLogSearchWin::Finished(const TKVXLogSearchResult& result) {
    SearchEnded(result.Message, result.Title);
    // The message is shown for every outcome, but only a found entry refreshes the log list and
    // the edges of the selected entry.
    if (result.Outcome == soFound && FLog) {
        FLog->ShowLogEntrys();
        FLog->LogDisplaySelectedEdges();
    }
    // The signal is emitted for every outcome, after the window has done its own handling.
    emit SearchFinished(result);
}
