// The "KVX Traffic" window's files, exports and search window: the menu and pop-up items, the save
// question before a load, the hint of the export, a clipboard export of the cursor entry, and
// "Search KVX Traffic" with its controls, registration and a search that moves the list's cursor.

#include "log_search_win.h"
#include "recv_pulse_diagram.h"
#include "test_host.h"
#include "traffic_test_util.h"

#include "kvx_texts.h"
#include "message_box.h"
#include "traffic_list_view.h"
#include "um_edit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace bttest;

namespace {
// Hands each test datagram to the log method for its type and drops any other type. The flush
// comes last so that what the log wrote is in the traffic file before a test saves it, copies it
// or reads it back.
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
    log.TrafficFile().Flush();
}

// Going by the tests below, the list built from this holds entry 0 for the first exchange (answer
// 0x55), entry 1 for the second (0x56), entry 2 for the event and entry 3 for the third exchange
// (0x57). A search for address 3 finds entries 0 and 3 but not entry 1, whose first data byte is
// 4; the edge record adds no list entry.
const QList<TDg> cTraffic{Send(1, 6, 0x26, 10, 2 | 1 << 3, {3, 0x28}), Recv(1, 0, 1, {0x55}), Edges(1, 6),
                          Send(2, 6, 0x26, 10, 2 | 1 << 3, {4, 0x28}), Recv(2, 0, 1, {0x56}),
                          Event(etKvxShort, {1, 2}), Send(3, 6, 0x26, 10, 2 | 1 << 3, {3, 0x29}),
                          Recv(3, 0, 1, {0x57})};
} // namespace

// init builds a new host, log window and search window for every test function, and cleanup
// deletes them, so no state carries over between tests except the temporary folder and FRun.
class TstWinTrafficFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuAndPopupItems();
    void loadAsksToSaveFirst_data();
    void loadAsksToSaveFirst();
    void exportHintAndClipboard();
    void searchWindowControls();
    void searchMovesTheCursor();
    void findShowsAndHidingTheLogHides();

private:
    // One folder serves the whole run; names carry FRun so each test writes its own ini, temporary
    // and traffic files.
    QTemporaryDir FDir;
    TKVXTexts FTexts;
    std::unique_ptr<TTestHost> FHost;
    TRecvPulseDiagram* FWin = nullptr;
    TLogSearchWin* FSearch = nullptr;
    QStringList FChosen; // the dialogs asked, in order
    // The names the file-choice stub in init returns for a save and for a load; tests change them
    // before triggering an item.
    QString FSaveName, FLoadName;
    // Counts init calls; the ini name takes the value before the increment, and every other name
    // takes the value after it.
    int FRun = 0;
};

void TstWinTrafficFiles::initTestCase() { QVERIFY(FDir.isValid()); }

void TstWinTrafficFiles::init() {
    FHost = std::make_unique<TTestHost>(FDir.filePath(QStringLiteral("kvx%1.ini").arg(FRun)));
    FHost->Main().show();
    FWin = new TRecvPulseDiagram(FHost.get(), &FTexts, FDir.filePath(QStringLiteral("~tmp%1").arg(++FRun)), nullptr);
    FSearch = new TLogSearchWin(FHost.get(), FWin, &FTexts);
    FChosen.clear();
    FSaveName = FDir.filePath(QStringLiteral("saved%1.trf").arg(FRun));
    FLoadName = FSaveName;
    // Stands in for the file dialogs by recording "kind:title", with the kind as its number. The
    // expectations use 0 for save, 1 for load and 2 for export. The stub answers FSaveName for a
    // save, FLoadName for a load and an empty string for any other kind.
    FWin->ChooseFile = [this](TRecvPulseDiagram::TFileChoice kind, const QString& title) {
        FChosen << QStringLiteral("%1:%2").arg(int(kind)).arg(title);
        return kind == TRecvPulseDiagram::fcSave ? FSaveName : kind == TRecvPulseDiagram::fcLoad ? FLoadName : QString();
    };
}

// The search window is built on the log window, so it is destroyed first. Each window gets
// FormDestroy before delete, and the host goes last because both windows hold it.
void TstWinTrafficFiles::cleanup() {
    FSearch->FormDestroy();
    delete FSearch;
    FWin->FormDestroy();
    delete FWin;
    FWin = nullptr;
    FHost.reset();
}

// Checks that the file items start enabled with their shortcuts and are in the pop-up menu, then
// follows a save through to file view and back to logging.
void TstWinTrafficFiles::menuAndPopupItems() {
    for (QAction* a : {FWin->MILoad, FWin->MISave, FWin->MIExportRtf, FWin->MIExportRtfClipboard,
                       FWin->MIExportRtfLandscape, FWin->MIFind}) {
        QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    }
    QCOMPARE(FWin->MILoad->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    QCOMPARE(FWin->MISave->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(FWin->MIFind->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    const QList<QAction*> popup = FWin->PopupMenu->actions();
    for (QAction* a : {FWin->MIClearList, FWin->MILoad, FWin->MISave, FWin->MIExportRtf, FWin->MIExportRtfClipboard,
                       FWin->MIExportRtfLandscape})
        QVERIFY(popup.contains(a));
    // Saving from the menu: the file is shown, "&Save to File" and "&Clear List" wait for logging.
    FWin->ShowForm();
    // Gives the log entries, so the save has something to write.
    Feed(FWin->Engine(), cTraffic);
    // Exactly one save dialog is asked. After it the window shows the saved file, puts its name in
    // the title, takes its folder as the current directory and disables both save and clear.
    FWin->MISave->trigger();
    QCOMPARE(FChosen, QStringList{"0:Save KVX Traffic"});
    QCOMPARE(FWin->Engine().ViewMode(), vmFileView);
    QVERIFY(FWin->windowTitle().contains(FSaveName));
    QVERIFY(!FWin->MISave->isEnabled());
    QVERIFY(!FWin->MIClearList->isEnabled());
    QCOMPARE(FWin->ActDirectory(), FDir.path());
    // Returning to logging mode enables save again and starts over with an empty traffic file, so
    // Count is 0.
    FWin->MILoggingMode->trigger();
    QVERIFY(FWin->MISave->isEnabled());
    QCOMPARE(FWin->Engine().TrafficFile().Count, qint64(0));
}

void TstWinTrafficFiles::loadAsksToSaveFirst_data() {
    QTest::addColumn<int>("answer"); // button: 1 Yes, 2 No
    QTest::addColumn<bool>("saveFails");
    QTest::addColumn<QStringList>("dialogs");
    // "no" loads without saving, "yes" saves and then loads, and a failed save stops before the
    // load dialog is asked.
    QTest::newRow("no") << 2 << false << QStringList{"1:Load KVX Traffic"};
    QTest::newRow("yes") << 1 << false << QStringList{"0:Save KVX Traffic", "1:Load KVX Traffic"};
    QTest::newRow("yes, save fails") << 1 << true << QStringList{"0:Save KVX Traffic"};
}

void TstWinTrafficFiles::loadAsksToSaveFirst() {
    QFETCH(int, answer);
    QFETCH(bool, saveFails);
    QFETCH(QStringList, dialogs);
    FWin->ShowForm();
    Feed(FWin->Engine(), cTraffic);
    // A pair to load, saved by an earlier log.
    FLoadName = FDir.filePath(QStringLiteral("other%1.trf").arg(FRun));
    // The load target is a copy of the current traffic file, so the load has a valid file to open.
    QFile::copy(FWin->Engine().TrafficFileName(), FLoadName);
    // A save name ending in ".tre" instead of ".trf"; this row expects that save to fail.
    if (saveFails) FSaveName = FDir.filePath(QStringLiteral("x%1.tre").arg(FRun));
    FWin->MILoad->trigger();
    // Logged, unsaved entries make the load raise a warning box before any file dialog.
    TMessageBox* box = FWin->LastMessageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Attention"));
    QCOMPARE(box->Text(), QString::fromLatin1(TKVXTrafficLog::cSaveQuestion));
    QCOMPARE(box->IconFlag(), int(mbIconWarning));
    QCOMPARE(box->ButtonCaptions(), (QStringList{"Yes", "No"}));
    // Button index 1 is Yes and 2 is No, as the data column says.
    box->Button(answer)->click();
    QCOMPARE(FChosen, dialogs);
    // When the save fails, the window stays in log view and the entries still count as changed. An
    // error box takes the place of the question, and no load dialog follows.
    if (saveFails) {
        QCOMPARE(FWin->Engine().ViewMode(), vmLogView);
        QVERIFY(FWin->Engine().Changed());
        QVERIFY(FWin->LastMessageBox());
        QCOMPARE(FWin->LastMessageBox()->windowTitle(), QStringLiteral("Error"));
    } else {
        QCOMPARE(FWin->Engine().ViewMode(), vmFileView);
        QVERIFY(FWin->windowTitle().contains(FLoadName));
    }
}

void TstWinTrafficFiles::exportHintAndClipboard() {
    FWin->ShowForm();
    Feed(FWin->Engine(), cTraffic);
    TLogFile& f = FWin->Engine().TrafficFile();
    // Cursor and a one-entry selection on entry 1, the second exchange.
    f.ItemFocused = 1;
    f.SelectionPos1 = f.SelectionPos2 = 1;
    // With a single entry selected, the file export shows the hint and asks for no file name. The
    // hint's carriage returns appear as line feeds in the box text.
    FWin->MIExportRtf->trigger();
    QVERIFY(FChosen.isEmpty());
    QVERIFY(FWin->LastMessageBox());
    QCOMPARE(FWin->LastMessageBox()->windowTitle(), QStringLiteral("Hint"));
    QCOMPARE(FWin->LastMessageBox()->Text(),
             QString::fromLatin1(TKVXTrafficExport::cHint).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    QCOMPARE(FWin->LastMessageBox()->IconFlag(), int(mbIconInformation));
    FWin->LastMessageBox()->close();

    // Emptied first, so text left from an earlier run cannot satisfy the checks.
    QApplication::clipboard()->clear();
    FWin->MIExportRtfClipboard->trigger();
    // The clipboard export runs in the background: it is still running straight after the trigger,
    // and the test waits up to 5 s for it to end.
    QVERIFY(FWin->RunningExport());
    QTRY_VERIFY_WITH_TIMEOUT(!FWin->RunningExport(), 5000);
    const QString text = QApplication::clipboard()->text();
    QVERIFY2(text.contains(QLatin1String("KVX Traffic")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("56"))); // the answer of entry 1
    // Entry 3's answer must be missing, so only the selected entry was exported.
    QVERIFY(!text.contains(QLatin1String("57")));

    // With two entries marked the file export asks for a name under the export title.
    f.SelectionPos2 = 3;
    FWin->MIExportRtf->trigger();
    QCOMPARE(FChosen, QStringList{"2:Export as RTF  (2  lines)"});
}

void TstWinTrafficFiles::searchWindowControls() {
    // Checks the search window's defaults and its registration with the log window.
    QCOMPARE(FSearch->windowTitle(), QStringLiteral("Search KVX Traffic"));
    QCOMPARE(FWin->SearchDialog(), FSearch);
    QVERIFY(FSearch->RBBackwards->isChecked());
    QVERIFY(FSearch->BtnSearchTop->isDefault());
    QCOMPARE(FSearch->BtnStop->toolTip(), QStringLiteral("stop searching"));
    QCOMPARE(FSearch->VTime->toolTip(), QStringLiteral("format: hh:mm:ss  ('xx' means arbitrary)"));
    QVERIFY(FSearch->VAddrMode->count() > 0);
    QVERIFY(FSearch->VRecvStatus->count() > 0);
    // The address-mode list has items but none is chosen; searchMovesTheCursor relies on this for
    // the soNoItemChosen case.
    QCOMPARE(FSearch->VAddrMode->currentIndex(), -1);
    // Value fields follow their check boxes.
    for (auto [cb, v] : {std::pair<QCheckBox*, QWidget*>{FSearch->CBTime, FSearch->VTime},
                         {FSearch->CBAddrMode, FSearch->VAddrMode}, {FSearch->CBRecvStatus, FSearch->VRecvStatus},
                         {FSearch->CBAddress, FSearch->VAddress}, {FSearch->CBCommand, FSearch->VCommand},
                         {FSearch->CBExtension, FSearch->VExtension}, {FSearch->CBAnswer, FSearch->VAnswer}}) {
        QVERIFY(!v->isEnabled());
        cb->click();
        QVERIFY(v->isEnabled());
    }
    // The time field is corrected as it is typed.
    FSearch->ShowForm();
    FSearch->VTime->setFocus();
    FSearch->VTime->setCursorPosition(0);
    // A single 9 typed at the start yields "23:xx:xx", with 23/24 as TimeMin and 23/24 + 1 as
    // TimeMax.
    QTest::keyClick(FSearch->VTime, Qt::Key_9);
    QCOMPARE(FSearch->VTime->text(), QStringLiteral("23:xx:xx"));
    QCOMPARE(FSearch->TimeMin, 23.0 / 24);
    QCOMPARE(FSearch->TimeMax, 23.0 / 24 + 1);
}

void TstWinTrafficFiles::searchMovesTheCursor() {
    FWin->ShowForm();
    Feed(FWin->Engine(), cTraffic);
    // Auto scroll is on after logging; starting a search turns it off at once, before the search
    // finishes.
    QVERIFY(FWin->CBAutoScroll->isChecked());
    FSearch->ShowForm();
    FSearch->CBAddress->click();
    FSearch->VAddress->SetValue(3);
    // The spy keeps one record per finished search, so done.at(n) is the (n+1)-th result.
    QSignalSpy done(FSearch, &TLogSearchWin::SearchFinished);
    QTest::mouseClick(FSearch->BtnSearchTop, Qt::LeftButton);
    QVERIFY(!FWin->CBAutoScroll->isChecked());
    // A search from the top for address 3 stops at entry 0. After it the direction turns to
    // forwards and "from the cursor" becomes the default button.
    QVERIFY(done.wait(5000));
    QCOMPARE(FWin->Engine().TrafficFile().ItemFocused, qint64(0));
    QVERIFY(FSearch->RBForwards->isChecked());
    QVERIFY(FSearch->BtnSearchCursor->isDefault());
    QVERIFY(!FSearch->BtnSearchTop->isDefault());
    // From the cursor onwards: the next entry of address 3.
    QTest::mouseClick(FSearch->BtnSearchCursor, Qt::LeftButton);
    QVERIFY(done.wait(5000));
    // Second result: found, with the cursor moved to entry 3, the third exchange.
    QCOMPARE(done.at(1).at(0).value<TKVXLogSearchResult>().Outcome, soFound);
    QCOMPARE(FWin->Engine().TrafficFile().ItemFocused, qint64(3));
    // Once more: nothing further, a box says so.
    QTest::mouseClick(FSearch->BtnSearchCursor, Qt::LeftButton);
    QVERIFY(done.wait(5000));
    QVERIFY(FSearch->LastMessageBox());
    QCOMPARE(FSearch->LastMessageBox()->Text(), QStringLiteral("Search criteria not found."));
    QCOMPARE(FSearch->LastMessageBox()->windowTitle(), QStringLiteral("Information"));
    FSearch->LastMessageBox()->close();
    // A checked list without a chosen item says so at once.
    FSearch->CBAddrMode->click();
    QTest::mouseClick(FSearch->BtnSearchTop, Qt::LeftButton);
    QVERIFY(done.wait(5000));
    // The fourth result reports soNoItemChosen with no entry examined.
    QCOMPARE(done.at(3).at(0).value<TKVXLogSearchResult>().Outcome, soNoItemChosen);
    QCOMPARE(done.at(3).at(0).value<TKVXLogSearchResult>().Examined, qint64(0));
}

// The search window stays hidden until Find, and hiding the log window hides it as well.
void TstWinTrafficFiles::findShowsAndHidingTheLogHides() {
    FWin->ShowForm();
    QVERIFY(!FSearch->isVisible());
    FWin->MIFind->trigger();
    QVERIFY(FSearch->IsFormVisible());
    FWin->HideForm();
    QVERIFY(!FSearch->IsFormVisible());
}

QTEST_MAIN(TstWinTrafficFiles)
#include "tst_win_traffic_files.moc"
