// The driver traffic log window: showing and hiding (logging, the module's reporting, the menu
// item), the list's keys, clicks and wheel, the filter lists under the headers with "Filter On", the
// menu commands (save, logging mode, load with its question, export hint), the lost-packets notice
// and the filters and column widths kept in the ini file.

#include "can_traffic_filter_popup.h"
#include "can_traffic_list_view.h"
#include "com_hub.h"
#include "datagram_types.h"
#include "test_host.h"
#include "win_can_traffic.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Tests the CAN traffic log window through a rig that owns a test host, a TCOM hub and the window.
// A hub receiver records the data byte of each DTPMCanModeSet sent, so tests see the module's
// reporting switched on (3) or off (0). Arrive feeds made-up datagrams through the hub as if they
// came from the module. ChooseFile is replaced so each file choice records its kind and title and
// returns NextFile, and warnings are collected instead of shown. Tests drive keys, mouse, wheel,
// header clicks and menu actions, then check the traffic file's focus, selection, start and count,
// the labels and message boxes, and the settings a new window reads back from the same ini file.
struct TRig {
    QTemporaryDir Dir;
    std::unique_ptr<TTestHost> Host;
    TCOM Hub;
    std::unique_ptr<TWinCanTraffic> Win;
    QList<int> Modes; // data of every DTPMCanModeSet sent
    // The text of each warning passed to the window's warning callback.
    QStringList Warnings;
    // The kind and title of each file choice, in order.
    QList<QPair<int, QString>> Chosen;
    // The file name every file choice returns; empty until a test sets it.
    QString NextFile;

    TRig() {
        Host = std::make_unique<TTestHost>(Dir.filePath("test.ini"));
        Hub.SetApplicationStarted(true);
        Hub.RegisterReceiver(DTPMData, [this](const TDebugDatagram& d) {
            if (d.DType == DTPMCanModeSet) Modes << d.Data[0];
        });
        // Creation is separate so a test can destroy the window and build a new one on the same
        // host and ini file.
        Create();
    }
    void Create() {
        Win = std::make_unique<TWinCanTraffic>(Host.get(), &Hub, Dir.filePath("~tmp00000001"), nullptr,
                                               [this](const QString& w) { Warnings << w; });
        // No file dialog opens; the choice is recorded and answered with NextFile.
        Win->ChooseFile = [this](TWinCanTraffic::TFileChoice kind, const QString& title) {
            Chosen.append({int(kind), title});
            return NextFile;
        };
    }
    void Show() {
        Host->Main().show();
        Win->ShowForm();
        // Waits until the window is on screen, so painting and page sizes are real.
        QVERIFY(QTest::qWaitForWindowExposed(Win->FrameWidget()));
    }
    void Arrive(int dtype, uint8_t type, uint8_t address, TTCChannel from = tcKVXModule) {
        // The payload is type, address and six data bytes 1 to 6.
        TDebugDatagram d = MakeDatagram(dtype, {type, address, 1, 2, 3, 4, 5, 6});
        // Size then also counts the serial frame overhead on top of the payload.
        d.Size = uint16_t(d.Size + SerialFrameOverhead);
        // Delivered through the hub's receive path, from the module channel unless another one is
        // given.
        Hub.DoTransceiveEvents(d, from);
    }
    TTrafficFile& File() { return Win->Log().TrafficFile; }
};

} // namespace

class TstWinCanTraffic : public QObject {
    Q_OBJECT
private slots:
    void showAndHide() {
        TRig r;
        QCOMPARE(r.Win->objectName(), QString("WinCanTraffic"));
        QVERIFY(r.Warnings.isEmpty());
        QAction item("&Log DriverTraffic");
        r.Win->SetMenuItem(&item);
        QVERIFY(!item.isChecked());
        // Showing starts logging and sends mode 3 once.
        r.Show();
        QCOMPARE(r.Win->Log().ViewMode(), vmLogView);
        QCOMPARE(r.Win->windowTitle(), QString("CAN Traffic  (KVX Module -> temp.trf --- )"));
        QCOMPARE(r.Modes, QList<int>{3});
        QVERIFY(item.isChecked());
        QVERIFY(r.Win->MILoggingMode->isChecked());
        // Hiding stops logging, sends mode 0 and unchecks the menu item.
        r.Win->HideForm();
        QCOMPARE(r.Win->Log().ViewMode(), vmStopped);
        QCOMPARE(r.Modes, (QList<int>{3, 0}));
        QVERIFY(!item.isChecked());
        // "Log Traffic" unchecked: the reporting is switched off and not requested at the next showing.
        r.Win->CBLogTraffic->setChecked(false);
        // Unchecking sends a 0 at once, even while hidden.
        QCOMPARE(r.Modes, (QList<int>{3, 0, 0}));
        r.Show();
        // Showing again sends nothing while "Log Traffic" is off.
        QCOMPARE(r.Modes, (QList<int>{3, 0, 0}));
        r.Win->CBLogTraffic->setChecked(true);
        QCOMPARE(r.Modes, (QList<int>{3, 0, 0, 3}));
    }

    void listKeysAndClicks() {
        TRig r;
        r.Show();
        r.Win->CBAutoScroll->setChecked(false);
        // Auto scroll is off, so the view stays put while entries with addresses 0 to 99 arrive.
        for (int i = 0; i < 100; ++i) r.Arrive(DTMPCanLogMCData, 4, uint8_t(i));
        QCOMPARE(r.File().Count, 100);
        TCanTrafficListView* list = r.Win->LogList;
        list->setFocus();
        const int page = r.Win->LogPageLines();
        QVERIFY(page > 3 && page < 100);
        // The scroll range ends at count minus page, e.g. 80 for a page of 20 lines.
        QTRY_COMPARE(list->verticalScrollBar()->maximum(), 100 - page); // at the next display tick
        QVERIFY(list->verticalScrollBar()->isEnabled());

        // The first Down, with no entry focused, focuses entry 0.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(r.File().ItemFocused, 0);
        QTest::keyClick(list, Qt::Key_Down);
        // Down moves to 1; the two Shift+Down presses extend the selection from 1 to 3.
        QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(r.File().ItemFocused, 3);
        QCOMPARE(r.File().SelectionPos1, 1);
        QCOMPARE(r.File().SelectionPos2, 3);
        QTest::keyClick(list, Qt::Key_PageDown);
        // PageDown moves the focus page - 1 lines: with a page of 20, from 3 to 22.
        QCOMPARE(r.File().ItemFocused, 3 + page - 1);
        QCOMPARE(r.File().SelectionPos1, r.File().SelectionPos2); // collapsed without Shift
        // The view scrolls so the focused entry is the last visible line.
        QCOMPARE(r.File().DisplayStart, r.File().ItemFocused - page + 1); // the view follows
        QTest::keyClick(list, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(r.File().SelectionPos2 - r.File().SelectionPos1, 1);

        // A click focuses the entry under the mouse.
        r.File().DisplayStart = 10;
        // Two line heights plus 2 pixels lands inside the third visible line, entry 12 when the
        // view starts at 10.
        const int y = list->LogLineHeight() * 2 + 2;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, y));
        QCOMPARE(r.File().ItemFocused, 12);
        // Three lines lower with Shift focuses 15 and selects 12 to 15.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(20, y + 3 * list->LogLineHeight()));
        QCOMPARE(r.File().ItemFocused, 15);
        QCOMPARE(r.File().SelectionPos1, 12);
        QCOMPARE(r.File().SelectionPos2, 15);
    }

    // Each notch moves 3 lines, 10 with Shift, 100 with Control and 1000 with both; negative
    // notches move down. "plain up" goes 10 - 2 * 3 = 4, and "bounded below" would go 50 - 100 but
    // stops at 0.
    void wheel_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("notches");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << int(Qt::NoModifier) << -1 << 0 << 3;
        QTest::newRow("plain up") << int(Qt::NoModifier) << 2 << 10 << 4;
        QTest::newRow("shift") << int(Qt::ShiftModifier) << -1 << 0 << 10;
        QTest::newRow("control") << int(Qt::ControlModifier) << -1 << 0 << 100;
        QTest::newRow("both") << int(Qt::ShiftModifier | Qt::ControlModifier) << -1 << 0 << 1000;
        QTest::newRow("bounded below") << int(Qt::ControlModifier) << 1 << 50 << 0;
        QTest::newRow("bounded above") << int(Qt::ShiftModifier | Qt::ControlModifier) << -3 << 0 << -1; // count - page
    }
    void wheel() {
        QFETCH(int, modifiers);
        QFETCH(int, notches);
        QFETCH(int, start);
        QFETCH(int, expected);
        TRig r;
        r.Show();
        r.Win->CBAutoScroll->setChecked(false);
        for (int i = 0; i < 2000; ++i) r.Arrive(DTMPCanLogMCData, 4, 1);
        r.File().DisplayStart = start;
        const int focus = r.File().ItemFocused;
        TCanTrafficListView* list = r.Win->LogList;
        const QPoint pos(20, 20);
        // A notch is 120 units of angle delta, the usual step for one wheel click.
        QWheelEvent ev(pos, list->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                       Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &ev);
        // An expected -1 stands for the last start, count minus page.
        QCOMPARE(r.File().DisplayStart, expected >= 0 ? expected : 2000 - r.Win->LogPageLines());
        QCOMPARE(r.File().ItemFocused, focus); // the wheel moves the view, not the focus
    }

    void wheelNeedsMoreEntriesThanLines() {
        TRig r;
        r.Show();
        for (int i = 0; i < 3; ++i) r.Arrive(DTMPCanLogMCData, 4, 1);
        TCanTrafficListView* list = r.Win->LogList;
        // Three entries fit on one page, so the scroll bar is off and the wheel does nothing.
        QVERIFY(!list->verticalScrollBar()->isEnabled());
        QWheelEvent ev(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &ev);
        QCOMPARE(r.File().DisplayStart, 0);
    }

    void filterLists() {
        TRig r;
        r.Show();
        // "Filter On" stays disabled while every type and address is checked.
        QVERIFY(!r.Win->CBFilterOn->isEnabled());
        QHeaderView* header = r.Win->LogList->Header();
        emit header->sectionClicked(ccType);
        QVERIFY(r.Win->TypePopup->isVisible());
        QVERIFY(!r.Win->AddressPopup->isVisible());
        QListWidget* types = r.Win->TypePopup->List();
        const int row17 = r.Win->Log().CanMgsTypeStrList.IndexOfValue(17);
        // Rows are found by value; each shows the type in hex with its description.
        QCOMPARE(types->item(row17)->text(), QString("11h  NE Command Not Possible"));
        types->item(row17)->setCheckState(Qt::Unchecked);
        QVERIFY(!r.Win->IsTypeSelected(17));
        QVERIFY(r.Win->CBFilterOn->isEnabled());
        // A header is marked only while the filter is on and its list has an unchecked item.
        QVERIFY(!r.Win->LogList->HeaderMarked(ccType)); // not bold red while the filter is off
        r.Win->CBFilterOn->setChecked(true);
        QVERIFY(r.Win->LogList->HeaderMarked(ccType));
        QVERIFY(!r.Win->LogList->HeaderMarked(ccAddr));

        // The filter applies to logging: type 17 with the continue flag is not stored.
        r.Arrive(DTMPCanLogMCData, 0x91, 1);
        r.Arrive(DTMPCanLogMCData, 0x12, 1);
        QCOMPARE(r.File().Count, 1);

        // Another header closes the open list; the address list has "000" to "255".
        emit header->sectionClicked(ccAddr);
        QVERIFY(!r.Win->TypePopup->isVisible());
        QVERIFY(r.Win->AddressPopup->isVisible());
        QCOMPARE(r.Win->AddressPopup->List()->count(), 256);
        // "None" unchecks every address, so the still active filter marks the address header.
        r.Win->AddressPopup->NoneButton()->click();
        QVERIFY(r.Win->LogList->HeaderMarked(ccAddr));
        QVERIFY(!r.Win->IsAddressSelected(1));
        QCOMPARE(r.Win->AddressPopup->List()->item(0)->checkState(), Qt::Unchecked);
        // "All" checks every address again before the list is closed.
        r.Win->AddressPopup->AllButton()->click();
        r.Win->AddressPopup->CloseButton()->click();
        QVERIFY(!r.Win->AddressPopup->isVisible());

        // All types checked again: "Filter On" is unchecked and disabled.
        emit header->sectionClicked(ccType);
        r.Win->TypePopup->AllButton()->click();
        QVERIFY(!r.Win->CBFilterOn->isChecked());
        QVERIFY(!r.Win->CBFilterOn->isEnabled());
        QVERIFY(!r.Win->LogList->HeaderMarked(ccType));
        // A click into the log closes the list.
        QTest::mouseClick(r.Win->LogList->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(!r.Win->TypePopup->isVisible());
    }

    void filtersAndWidthsAreKept() {
        TRig r;
        r.Show();
        // Types are unchecked by row, found from the value 8.
        r.Win->Log().SetTypeChecked(r.Win->Log().CanMgsTypeStrList.IndexOfValue(8), false);
        r.Win->Log().SetAddressChecked(77, false);
        r.Win->LogList->SetColumnWidth(ccData, 333);
        // FormDestroy keeps the filters and widths in the ini file; the new window below reads
        // them back.
        r.Win->FormDestroy();
        r.Win.reset();
        r.Create();
        QVERIFY(!r.Win->IsTypeSelected(8));
        QVERIFY(r.Win->IsTypeSelected(7));
        QVERIFY(!r.Win->IsAddressSelected(77));
        QVERIFY(r.Win->IsAddressSelected(78));
        QCOMPARE(r.Win->LogList->ColumnWidth(ccData), 333);
        // The default width comes from the column table, undoing the kept 333.
        r.Win->SetDefaultColumnsWidth();
        QCOMPARE(r.Win->LogList->ColumnWidth(ccData), cCanTrafficColumns[ccData].DefaultWidth);
    }

    void saveThenLoggingMode() {
        TRig r;
        r.Show();
        for (int i = 0; i < 5; ++i) r.Arrive(DTMPCanLogMCData, 4, uint8_t(i));
        r.NextFile = r.Dir.filePath("driver.trc");
        // Saving switches to viewing the saved file, with clearing and saving disabled.
        r.Win->MISaveToFile->trigger();
        QCOMPARE(r.Chosen.size(), 1);
        QCOMPARE(r.Chosen[0].first, int(TWinCanTraffic::fcSave));
        QCOMPARE(r.Win->Log().ViewMode(), vmFileView);
        QCOMPARE(r.Win->windowTitle(), QString("CAN Traffic  (driver.trc)"));
        QVERIFY(!r.Win->MIClearList->isEnabled());
        QVERIFY(!r.Win->MISaveToFile->isEnabled());
        QVERIFY(!r.Win->MILoggingMode->isChecked());
        QCOMPARE(r.File().Count, 5);

        // Logging mode starts a new, empty log and brings back the logging title.
        r.Win->MILoggingMode->trigger();
        QCOMPARE(r.Win->Log().ViewMode(), vmLogView);
        QCOMPARE(r.File().Count, 0); // a new empty log
        QVERIFY(r.Win->MIClearList->isEnabled());
        QVERIFY(r.Win->MILoggingMode->isChecked());
        QCOMPARE(r.Win->windowTitle(), QString("CAN Traffic  (KVX Module -> temp.trf --- )"));

        // Load: with entries logged since the save the window asks first; "No" loads at once.
        r.Arrive(DTMPCanLogMCData, 4, 9);
        r.Win->MILoadFromFile->trigger();
        QVERIFY(r.Win->LastMessageBox());
        QCOMPARE(r.Win->LastMessageBox()->windowTitle(), QString("Attention"));
        QCOMPARE(r.Win->LastMessageBox()->Text(), QString(TWinCanTraffic::cSaveQuestion));
        QCOMPARE(r.Win->LastMessageBox()->ButtonCaptions(), (QStringList{"Yes", "No"}));
        QCOMPARE(r.Chosen.size(), 1);
        // Buttons are counted from 1 in caption order, so 2 is "No": only the load choice follows,
        // and driver.trc's five entries load.
        r.Win->LastMessageBox()->Button(2)->click();
        QCOMPARE(r.Chosen.size(), 2);
        QCOMPARE(r.Chosen[1].first, int(TWinCanTraffic::fcLoad));
        QCOMPARE(r.Win->Log().ViewMode(), vmFileView);
        QCOMPARE(r.File().Count, 5);

        // "Yes" saves first.
        r.Win->MILoggingMode->trigger();
        // Back in logging mode, the entry logged before the load is still there.
        QCOMPARE(r.File().Count, 1); // the temporary log was kept
        r.Win->MILoadFromFile->trigger();
        r.NextFile = r.Dir.filePath("second.trc");
        // "Yes" asks for a save file and then a load file; both answer second.trc, so the
        // one-entry log is saved there and loaded back.
        r.Win->LastMessageBox()->Button(1)->click();
        QCOMPARE(r.Chosen.size(), 4);
        QCOMPARE(r.Chosen[2].first, int(TWinCanTraffic::fcSave));
        QCOMPARE(r.Win->windowTitle(), QString("CAN Traffic  (second.trc)"));
        QCOMPARE(r.File().Count, 1);

        // Clear List starts a new log.
        r.Win->MILoggingMode->trigger();
        r.Arrive(DTMPCanLogMCData, 4, 9);
        // Clearing empties the log while still logging.
        r.Win->MIClearList->trigger();
        QCOMPARE(r.File().Count, 0);
    }

    void loadRejectsAForeignFile() {
        TRig r;
        r.Show();
        const QString name = r.Dir.filePath("foreign.trc");
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 200 bytes without the traffic file marker cannot be read as a log.
        f.write(QByteArray(200, 'x'));
        f.close();
        r.NextFile = name;
        r.Win->LoadFromFile();
        // The failed load still leaves file view, with no entries and an error message.
        QCOMPARE(r.Win->Log().ViewMode(), vmFileView);
        QCOMPARE(r.File().Count, 0);
        QVERIFY(r.Win->LastMessageBox());
        QVERIFY(r.Win->LastMessageBox()->Text().startsWith("The file cannot be read as a CAN traffic file:"));
    }

    void exportHint() {
        TRig r;
        r.Show();
        for (int i = 0; i < 5; ++i) r.Arrive(DTMPCanLogMCData, 4, uint8_t(i));
        r.Win->LogList->setFocus();
        // Up with no Shift focuses one entry and selects nothing more.
        QTest::keyClick(r.Win->LogList, Qt::Key_Up); // the cursor on one entry, no Shift
        r.Win->MIExportRTFFile->trigger();
        QVERIFY(r.Win->LastMessageBox());
        QCOMPARE(r.Win->LastMessageBox()->windowTitle(), QString("Hint"));
        QCOMPARE(r.Win->LastMessageBox()->Text(),
                 QString("Please mark the area which shall be exported\nwith the cursor line by holding the shift key."));
        // Without a selection, the hint appears and no export file is asked for.
        QVERIFY(r.Chosen.isEmpty());
        r.Win->LastMessageBox()->Button(1)->click();

        // With a selection the export dialog is asked with its title and the file is written.
        QTest::keyClick(r.Win->LogList, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(r.Win->LogList, Qt::Key_Up, Qt::ShiftModifier);
        r.NextFile = r.Dir.filePath("export.rtf");
        r.Win->MIExportRTFFile->trigger();
        QCOMPARE(r.Chosen.size(), 1);
        QCOMPARE(r.Chosen[0].second, QString("Export as RTF  (2  lines)"));
        // The export runs after the trigger returns; RunningExport is null once it ends.
        QTRY_VERIFY(!r.Win->RunningExport());
        QVERIFY(QFile::exists(r.NextFile));
    }

    void longExportShowsProgressAndCancels() {
        TRig r;
        r.Show();
        TCanLogData e;
        e.Source = csModule;
        // Five slices' worth of rows go straight into the file; Redraw brings the list up to date.
        for (int i = 0; i < 5 * int(TDocExportJob::cRowsPerStep); ++i) QVERIFY(r.File().Write(e.ToBytes()));
        r.Win->Redraw();
        r.Win->LogList->setFocus();
        QTest::keyClick(r.Win->LogList, Qt::Key_Home);
        // Home then Shift+End selects every entry.
        QTest::keyClick(r.Win->LogList, Qt::Key_End, Qt::ShiftModifier);
        r.NextFile = r.Dir.filePath("long.rtf");
        r.Win->MIExportRTFFile->trigger();
        QVERIFY(r.Win->RunningExport());
        QProgressDialog* progress = r.Win->ExportProgress();
        QVERIFY(progress && progress->isVisible());
        // The export moves on a slice per event-loop turn; "Cancel" after the first slice stops it.
        TDocExportJob* job = r.Win->RunningExport();
        QSignalSpy slices(job, &TDocExportJob::Progress);
        int shown = -1;
        QObject::connect(
            job, &TDocExportJob::Progress, progress,
            [progress, &shown] {
                shown = progress->value();
                QPushButton* cancel = progress->findChild<QPushButton*>();
                QVERIFY(cancel && cancel->text() == QStringLiteral("Cancel"));
                cancel->click();
            },
            Qt::SingleShotConnection);
        QTRY_VERIFY(!r.Win->RunningExport());
        QCOMPARE(slices.size(), 1);
        // Of five slices, one is done, so the dialog shows 200, a fifth of its range.
        QCOMPARE(shown, 200); // one fifth
        // A cancelled export leaves no file.
        QVERIFY(!QFile::exists(r.NextFile));
        QVERIFY(!r.Win->LastMessageBox()); // a cancel is no error
        // Again, to the end.
        r.Win->MIExportRTFFile->trigger();
        // The full export gets a longer timeout than QTRY's default.
        QTRY_VERIFY_WITH_TIMEOUT(!r.Win->RunningExport(), 20000);
        QVERIFY(QFile::exists(r.NextFile));
        QTRY_VERIFY(!r.Win->ExportProgress());
    }

    void lostPacketsNotice() {
        TRig r;
        int lost = 0;
        // The lost count is read from the local variable, which the test changes between redraws.
        r.Win->Log().LostCounter = [&] { return lost; };
        r.Show();
        r.Win->Redraw();
        // The label is updated when the list paints, so each check waits for a new paint.
        QTRY_VERIFY(r.Win->LogList->PaintCount() > 0);
        QVERIFY(!r.Win->LLostPackets->isVisible());
        lost = 4;
        const int before = r.Win->LogList->PaintCount();
        r.Win->Redraw();
        QTRY_VERIFY(r.Win->LogList->PaintCount() > before);
        QVERIFY(r.Win->LLostPackets->isVisible());
        QCOMPARE(r.Win->LLostPackets->text(), QString("4 Driver Message(s) lost"));
    }

    void writeFailureNotice() {
        TRig r;
        r.Show();
        // With the file closed, the next arrival fails to be written and shows the write error
        // label.
        r.File().Close();
        r.Arrive(DTMPCanLogMCData, 4, 1);
        QVERIFY(r.Win->LWriteError->isVisible());
        QVERIFY(r.File().Open());
        // After reopening, a successful write hides the label again.
        r.Arrive(DTMPCanLogMCData, 4, 1);
        QVERIFY(!r.Win->LWriteError->isVisible());
    }

    void missingDescriptionWarns() {
        QTemporaryDir empty;
        const QByteArray old = qgetenv("KVX_DATA_DIR");
        // The data directory points to an empty folder only while the window is built, then it is
        // set back.
        qputenv("KVX_DATA_DIR", empty.path().toLocal8Bit());
        TRig r;
        qputenv("KVX_DATA_DIR", old);
        QCOMPARE(r.Warnings.size(), 1);
        QVERIFY(r.Warnings[0].startsWith("File not found:\r"));
        // Without the description file, type 17 is shown as bare hex, "11".
        QCOMPARE(r.Win->CanTypeStr(17), QString("11"));
    }
};

QTEST_MAIN(TstWinCanTraffic)
#include "tst_win_can_traffic.moc"
