// The "KVX Traffic" window: the exception box at expert level only, the filter lists and "Filter On",
// the command column, the option check boxes, the CSV export of one entry and the stored settings.

#include "recv_pulse_diagram.h"
#include "test_host.h"
#include "traffic_test_util.h"

#include "com_hub.h"
#include "kvx_texts.h"
#include "message_box.h"
#include "pulse_diagram.h"
#include "selection_popup.h"
#include "traffic_list_model.h"
#include "traffic_list_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace bttest;

namespace {
// Records every datagram the engine sends as "type:hexbytes" so tests can compare what was sent as
// plain strings; for example, type 104 with a single zero data byte becomes "104:00". It always
// reports success, so the engine never sees a failed send.
class TRecordingSender : public TDebugDatagramSender {
public:
    bool SendDebugDatagram(const TDebugDatagram& dg) override {
        Sent << QStringLiteral("%1:%2").arg(dg.DType).arg(QString::fromLatin1(
                                                            QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size).toHex()));
        return true;
    }
    QStringList Sent;
};

// Converts each test datagram with Datagram and passes it to the log entry point for its type, in
// list order. Types other than the four handled here are dropped silently. The order matters: some
// tests feed an answer before its waveform on purpose.
void Feed(TKVXTrafficLog& log, const QList<TDg>& list) {
    for (const auto& d : list) {
        const TDebugDatagram dg = Datagram(d);
        switch (d.Type) {
        case DTMPWaveFromLog: log.RecvEdges(dg); break;
        case DTMPTrafficSendLog: log.LogBusSendTraffic(dg); break;
        case DTMPTrafficRecvLog: log.LogBusRecvTraffic(dg); break;
        case DTMPTrafficEventLog: log.LogBusEvent(dg); break;
        default: break;
        }
    }
}

// Returns only visible top-level message boxes with the given object name. The tests use it both
// to check that a box appeared and to close leftover boxes in cleanup.
QList<TMessageBox*> VisibleBoxes(const QString& name) {
    QList<TMessageBox*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<TMessageBox*>(w); b && b->isVisible() && b->objectName() == name) out << b;
    return out;
}
} // namespace

class TstWinTrafficWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exceptionBox_data();
    void exceptionBox();
    void filterOnFollowsSelection();
    void commandColumn();
    void optionCheckBoxes();
    void csvExport();
    void cursorShowsEdges();
    void newestEntryGetsItsWaveform();
    void clickOrScrollBarKeyHidesSelectionLists();
    void writeFailureNotice();
    void settingsStored();
    void baudrateQuestion();

private:
    // Holds the ini file and the temporary log paths of every test in the run.
    QTemporaryDir FDir;
    TKVXTexts FTexts;
    std::unique_ptr<TTestHost> FHost;
    TRecvPulseDiagram* FWin = nullptr;
    TRecordingSender FSender;
    // Counts the init calls. Each test therefore gets a fresh ini name (kvx0.ini, kvx1.ini, …) and
    // a fresh log path (~tmp1, ~tmp2, …), because the increment happens between the two names.
    int FRun = 0;
};

void TstWinTrafficWindow::initTestCase() { QVERIFY(FDir.isValid()); }

void TstWinTrafficWindow::init() {
    FHost = std::make_unique<TTestHost>(FDir.filePath(QStringLiteral("kvx%1.ini").arg(FRun)));
    // The host's main window is shown before the traffic window is built on top of it.
    FHost->Main().show();
    // The last argument is the COM hub. It is null here, while baudrateQuestion passes a real one.
    FWin = new TRecvPulseDiagram(FHost.get(), &FTexts, FDir.filePath(QStringLiteral("~tmp%1").arg(++FRun)), nullptr);
    // Routes the engine's commands to FSender. The clear drops anything sent while the window was
    // being created, so each test sees only its own commands.
    FWin->Engine().SetSender(&FSender);
    FSender.Sent.clear();
}

void TstWinTrafficWindow::cleanup() {
    // Exception boxes from exceptionBox stay open as top-level widgets. Closing them here keeps
    // them out of the next test's VisibleBoxes count.
    for (TMessageBox* b : VisibleBoxes(QStringLiteral("ExceptionBox"))) b->close();
    // FormDestroy runs before delete; settingsStored shows that this call writes the window's
    // settings to the ini. The window goes before the host it was built with.
    FWin->FormDestroy();
    delete FWin;
    FWin = nullptr;
    FHost.reset();
}

// Only the standard level hides the box; the expert and developer levels both show it.
void TstWinTrafficWindow::exceptionBox_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("shown");
    QTest::newRow("standard") << int(alNormal) << false;
    QTest::newRow("expert") << int(alExpert) << true;
    QTest::newRow("developer") << int(alDeveloper) << true;
}

void TstWinTrafficWindow::exceptionBox() {
    QFETCH(int, level);
    QFETCH(bool, shown);
    // The level must be set before the event is fed, because the box is decided as the event
    // arrives.
    FHost->Level = TAuthorityLevel(level);
    FWin->Engine().StopLogging(); // even when not logging
    // Stopping logging first shows that the box appears even without logging. This single event is
    // expected to produce exactly the text and icon checked below.
    Feed(FWin->Engine(), {Event(232, {0, 0, 0, 0})});
    const QList<TMessageBox*> boxes = VisibleBoxes(QStringLiteral("ExceptionBox"));
    QCOMPARE(boxes.size(), shown ? 1 : 0);
    if (shown) {
        QCOMPARE(boxes[0]->Text(), QStringLiteral("Exception: Stack Overflow"));
        QCOMPARE(boxes[0]->windowTitle(), QStringLiteral("Exception"));
        QCOMPARE(boxes[0]->IconFlag(), int(mbIconError));
        QCOMPARE(boxes[0]->ButtonCaptions(), QStringList{QStringLiteral("Ok")});
    }
}

void TstWinTrafficWindow::filterOnFollowsSelection() {
    FWin->ShowForm();
    // "Filter On" stays disabled while no selection list has an unchecked item.
    QVERIFY(!FWin->CBLogSelectedTrafficOnly->isEnabled());
    // A click on the "Command" header opens its list under the header.
    emit FWin->ListView()->Header()->sectionClicked(lcCommand);
    TSelectionPopup* popup = FWin->SelectionPopup(skCommand);
    QVERIFY(popup->isVisible());
    QVERIFY(!FWin->SelectionPopup(skAddress)->isVisible());
    // The command list has one item per byte value. The item index equals the value, and the text
    // is two hex digits plus "h"; for example, item 0x1F reads "1Fh".
    QCOMPARE(popup->List()->count(), 256);
    QCOMPARE(popup->List()->item(0x1F)->text(), QStringLiteral("1Fh"));
    // Unchecking one item makes the list active, which by itself enables "Filter On".
    popup->List()->item(0x1F)->setCheckState(Qt::Unchecked);
    QVERIFY(FWin->CBLogSelectedTrafficOnly->isEnabled());
    FWin->CBLogSelectedTrafficOnly->click();
    QVERIFY(FWin->Engine().FilterOn());
    // The header of the active list is bold and red while the filter is on.
    QHeaderView* header = FWin->ListView()->Header();
    QCOMPARE(header->model()->headerData(lcCommand, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QVERIFY(header->model()->headerData(lcCommand, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    // Only the command list is active, so the address header stays unmarked.
    QVERIFY(!FWin->ListView()->HeaderMarked(lcAddress));
    // "All" makes the list inactive again: "Filter On" is disabled and unchecked.
    popup->AllButton()->click();
    QVERIFY(!FWin->CBLogSelectedTrafficOnly->isEnabled());
    QVERIFY(!FWin->CBLogSelectedTrafficOnly->isChecked());
    QVERIFY(!FWin->Engine().FilterOn());
    // Another header closes the list.
    emit FWin->ListView()->Header()->sectionClicked(lcTime);
    QVERIFY(!popup->isVisible());
    // The address and address mode lists.
    QCOMPARE(FWin->SelectionPopup(skAddress)->List()->item(7)->text(), QStringLiteral("007"));
    QCOMPARE(FWin->SelectionPopup(skAddrMode)->List()->item(0)->text(), QStringLiteral("0  Pause"));
    // The receive status list starts at a negative value, so its item 0 is status -4 and not 0.
    QCOMPARE(FWin->SelectionPopup(skRecvStatus)->List()->item(0)->text(), QStringLiteral("-4  Collision"));
}

void TstWinTrafficWindow::commandColumn() {
    // Commands are shown by default in an 80-wide column. Triggering the item switches to the
    // narrow 35-wide "Cmd" header.
    QVERIFY(FWin->MIShowCommands->isChecked());
    QCOMPARE(FWin->ListView()->ColumnWidth(lcCommand), 80);
    FWin->MIShowCommands->trigger();
    QCOMPARE(FWin->ListView()->ColumnWidth(lcCommand), 35);
    QCOMPARE(FWin->Model()->headerData(lcCommand, Qt::Horizontal).toString(), QStringLiteral("Cmd"));
    // The header view shows the model's header text, so both report "Cmd".
    QCOMPARE(FWin->ListView()->Header()->model()->headerData(lcCommand, Qt::Horizontal).toString(), QStringLiteral("Cmd"));
    Feed(FWin->Engine(), {Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Recv(1, 0, 1, {0x55})});
    // The fed entries are read from the model only after ShowLogEntrys.
    FWin->ShowLogEntrys();
    // The 0x28 among the send's data bytes appears as the command cell "28".
    QCOMPARE(FWin->Model()->data(FWin->Model()->index(0, lcCommand)).toString(), QStringLiteral("28"));
    // Only the horizontal part of the alignment is compared, so vertical flags do not affect the
    // result.
    QCOMPARE(FWin->Model()->data(FWin->Model()->index(0, lcCommand), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
    // Restoring the default columns is checked through the time column's width of 74.
    FWin->MIDefaultColumns->trigger();
    QCOMPARE(FWin->ListView()->ColumnWidth(lcTime), 74);
}

void TstWinTrafficWindow::optionCheckBoxes() {
    FWin->CBLogTraffic->click();
    // Switching traffic logging on sends two datagrams, types 104 and 100.
    QCOMPARE(FSender.Sent, (QStringList{"104:00", "100:02"}));
    FSender.Sent.clear();
    // The triggered mode excludes plain traffic logging: the plain check box and its menu item are
    // unchecked. It sends the same pair, differing only in the last byte (03 instead of 02).
    FWin->MILogTriggeredTraffic->trigger();
    QVERIFY(!FWin->CBLogTraffic->isChecked());
    QVERIFY(!FWin->MILogTraffic->isChecked());
    QVERIFY(FWin->MILogTriggeredTraffic->isChecked());
    QCOMPARE(FSender.Sent, (QStringList{"104:00", "100:03"}));
    FSender.Sent.clear();
    FWin->CBLogWaveForm->click();
    // Waveform logging works the same way. Choosing the triggered waveform unchecks the plain one,
    // and each choice sends one type 102 datagram.
    FWin->CBLogTriggeredWaveform->click();
    QVERIFY(!FWin->CBLogWaveForm->isChecked());
    QCOMPARE(FSender.Sent, (QStringList{"102:02", "102:03"}));
}

void TstWinTrafficWindow::csvExport() {
    // The first send with its answer and four edges, plus a second send on its own, give two
    // traffic file entries.
    Feed(FWin->Engine(), {Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Edges(1, 4), Recv(1, 0, 1, {0x55}),
                          Send(2, 6, 0x26, 0, 0x80 | 2, {16, 0x28})});
    TLogFile& f = FWin->Engine().TrafficFile();
    QCOMPARE(f.Count, qint64(2));
    // Positions 0 to 1 select exactly entry 0, the entry with the edges.
    f.SelectionPos1 = 0;
    f.SelectionPos2 = 1;
    const QString name = FDir.filePath(QStringLiteral("one.csv"));
    QVERIFY(FWin->ExportCsvOneEntry(name));
    QFile in(name);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = in.readAll().split('\n');
    // Five fixed lines, one line per edge (4), and the empty piece after the final newline that
    // split leaves behind.
    QCOMPARE(lines.size(), 5 + 4 + 1);
    // Every line ends in "\r" before the newline, so the file uses CRLF line ends.
    QCOMPARE(lines[0], QByteArray("RecvWin; 6.00000000000000E-0003\r"));
    QCOMPARE(lines[1], QByteArray("TotalEdges;4\r"));
    QCOMPARE(lines[5], QByteArray("Edge 1;100;1;0\r"));
    // The entry without edges gives the five fixed lines with zeros.
    f.SelectionPos1 = 1;
    QVERIFY(FWin->ExportCsvOneEntry(name));
    // The file is reopened so the second export is read from its start.
    in.close();
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), EdgesCsv(TKVXLogEdges()));
}

void TstWinTrafficWindow::cursorShowsEdges() {
    FWin->ShowForm();
    // Here the edges come after the answer. As in csvExport, where they came before it, they still
    // belong to the first entry.
    Feed(FWin->Engine(), {Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Recv(1, 0, 1, {0x55}), Edges(1, 7),
                          Send(2, 6, 0x26, 0, 0x80 | 2, {16, 0x28})});
    FWin->ShowLogEntrys();
    // Moving the cursor to a row loads that entry's edges into the diagram. Row 0 has 7 edges, and
    // its cells read "7/4" and "6.00E-03".
    FWin->ListView()->SetCursor(0, false);
    QCOMPARE(int(FWin->Diagram()->FocusedEdges().TotalEdges), 7);
    QCOMPARE(FWin->Model()->data(FWin->Model()->index(0, lcEdges)).toString(), QStringLiteral("7/4"));
    QCOMPARE(FWin->Model()->data(FWin->Model()->index(0, lcRecvWin)).toString(), QStringLiteral("6.00E-03"));
    FWin->ListView()->SetCursor(1, false);
    // The second entry has no edges, so the diagram empties when the cursor reaches it.
    QCOMPARE(int(FWin->Diagram()->FocusedEdges().TotalEdges), 0);
}

void TstWinTrafficWindow::newestEntryGetsItsWaveform() {
    // The module sends the answer before its waveform: with "Auto Scroll" the cursor is on the answer
    // before the edges exist, and the diagram takes them when they come.
    FWin->ShowForm();
    QVERIFY(FWin->Engine().AutoScroll());
    Feed(FWin->Engine(), {Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Recv(1, 0, 1, {0x55})});
    // With auto scroll on, focus follows the newest entry, so entry 0 is focused before any edges
    // arrive.
    QCOMPARE(FWin->Engine().TrafficFile().ItemFocused, qint64(0));
    QCOMPARE(int(FWin->Diagram()->FocusedEdges().TotalEdges), 0);
    Feed(FWin->Engine(), {Edges(1, 7)});
    QCOMPARE(int(FWin->Diagram()->FocusedEdges().TotalEdges), 7);
    // A later entry under the cursor without edges empties the diagram at its page drawing.
    Feed(FWin->Engine(), {Send(2, 6, 0x26, 0, 0x80 | 2, {16, 0x28})});
    // The second send moves the focus to entry 1.
    QCOMPARE(FWin->Engine().TrafficFile().ItemFocused, qint64(1));
    QCOMPARE(int(FWin->Diagram()->FocusedEdges().TotalEdges), 0);
}

void TstWinTrafficWindow::clickOrScrollBarKeyHidesSelectionLists() {
    // The larger size leaves room for the click point (20, 5) inside the viewport.
    FWin->resize(900, 500);
    FWin->ShowForm();
    TTrafficListView* list = FWin->ListView();
    TSelectionPopup* popup = FWin->SelectionPopup(skAddress);
    emit list->Header()->sectionClicked(lcAddress);
    QVERIFY(popup->isVisible());
    // A click in the list viewport hides an open selection list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    QVERIFY(!popup->isVisible());
    emit list->Header()->sectionClicked(lcAddress);
    QVERIFY(popup->isVisible());
    // A key press on the vertical scroll bar hides it too.
    QTest::keyClick(list->verticalScrollBar(), Qt::Key_Down);
    QVERIFY(!popup->isVisible());
}

void TstWinTrafficWindow::writeFailureNotice() {
    FWin->ShowForm();
    QVERIFY(!FWin->LWriteError->isVisible());
    // With the file closed, every later write fails.
    FWin->Engine().TrafficFile().Close(); // the file went away under the log
    Feed(FWin->Engine(), {Send(1, 6, 0x26, 0, 0x80 | 2, {16, 0x28}), Send(2, 6, 0x26, 0, 0x80 | 2, {16, 0x28})});
    QVERIFY(FWin->LWriteError->isVisible());
    QVERIFY(FWin->LWriteError->text().startsWith(QStringLiteral("Log file not written: ")));
    // Open must succeed so that logging can write again.
    QVERIFY(FWin->Engine().TrafficFile().Open());
    Feed(FWin->Engine(), {Send(3, 6, 0x26, 0, 0x80 | 2, {16, 0x28})});
    // The periodic display update is called directly instead of waiting for its timer. That update
    // is what hides the notice once writing works again.
    FWin->Engine().DisplayUpdateTimerTimer();
    QVERIFY(!FWin->LWriteError->isVisible());
    // Only the send fed after reopening is in the file; the two failed writes left no entries.
    QCOMPARE(FWin->Engine().TrafficFile().Count, qint64(1));
}

void TstWinTrafficWindow::settingsStored() {
    FWin->ShowForm();
    FWin->ListView()->SetColumnWidth(lcAnswer, 123);
    FWin->TBScale->setValue(17);
    // Unchecking one address item leaves an AddressSelection1 value in the ini once the settings
    // are stored.
    FWin->Engine().Selection().List(skAddress).Items[3].Checked = false;
    FWin->MIShowToolbox->trigger();
    QVERIFY(!FWin->ToolBox->isVisible());
    // The settings reach the ini only through FormDestroy, under section "KVXTraffic".
    FWin->FormDestroy();
    TIniFileX& ini = FHost->Ini();
    QCOMPARE(ini.ReadInteger(QStringLiteral("KVXTraffic"), QStringLiteral("LCAnswer"), 0), 123);
    QCOMPARE(ini.ReadInteger(QStringLiteral("KVXTraffic"), QStringLiteral("Scale"), 0), 17);
    QVERIFY(!ini.ReadBool(QStringLiteral("KVXTraffic"), QStringLiteral("ShowToolbox"), true));
    QVERIFY(ini.ValueExists(QStringLiteral("KVXTraffic"), QStringLiteral("AddressSelection1")));
    // A new window reads them back at creation.
    TRecvPulseDiagram again(FHost.get(), &FTexts, FDir.filePath(QStringLiteral("~again")), nullptr);
    QCOMPARE(again.ListView()->ColumnWidth(lcAnswer), 123);
    QCOMPARE(again.TBScale->value(), 17);
    QCOMPARE(again.Diagram()->Scale(), 17);
    QVERIFY(!again.MIShowToolbox->isChecked());
    QVERIFY(!again.Engine().Selection().List(skAddress).Items[3].Checked);
}

void TstWinTrafficWindow::baudrateQuestion() {
    // A serial link below 115200 baud: showing the window offers to switch.
    TCOM hub;
    // A fresh hub starts at 9600 baud, which is below the 115200 the question asks for.
    QCOMPARE(hub.PortStatus().Baudrate, 9600);
    QSignalSpy baud(&hub, &TCOM::BaudIndexChanged);
    QAction logItem(QStringLiteral("&Log Bus Traffic"));
    logItem.setCheckable(true);
    {
        TRecvPulseDiagram win(FHost.get(), &FTexts, FDir.filePath(QStringLiteral("~baud")), &hub);
        win.SetMenuItem(&logItem);
        win.ShowForm();
        // The menu item gets checked as logging starts. QTRY waits through the event loop for
        // this.
        QTRY_VERIFY(logItem.isChecked());
        const QList<TMessageBox*> boxes = VisibleBoxes(QStringLiteral("BaudrateBox"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0]->windowTitle(), QStringLiteral("Attention"));
        QVERIFY(boxes[0]->Text().startsWith(QStringLiteral("KVX traffic should be done with COM port")));
        QCOMPARE(boxes[0]->ButtonCaptions(), (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
        // Clicking Button(1) produces exactly one BaudIndexChanged, carrying the index of 115200.
        boxes[0]->Button(1)->click();
        QCOMPARE(baud.count(), 1);
        QCOMPARE(baud.at(0).at(0).toInt(), BaudRateIndexOf(115200));
        // Hiding the window stops logging and unchecks the linked menu item.
        win.HideForm();
        // The block ends here, so the window is destroyed before the hub and the action it refers
        // to.
        QVERIFY(!logItem.isChecked());
    }
}

QTEST_MAIN(TstWinTrafficWindow)
#include "tst_win_traffic_window.moc"
