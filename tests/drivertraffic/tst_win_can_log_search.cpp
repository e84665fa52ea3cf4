// The search window of the driver traffic log: every criterion set through its controls, both
// directions and both starts, the messages, stopping, and the time field's corrections.

#include "can_log_search_win.h"
#include "test_host.h"
#include "um_edit.h"
#include "win_can_traffic.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Tests the search window of the CAN traffic log against a known log of cEntries entries, written
// to a file and loaded into the log window before the search window is shown. Each test sets
// criteria through the window's check boxes, lists and value fields, presses "Search from Top" or
// "Search from Cursor", and waits on SearchFinished for a TCanLogSearchResult. It then checks the
// outcome, the log's focused entry, the message box and the button states. The data rows pair a
// criterion or start position with the entry expected, where -1 means "not found". The time-field
// rows instead check the corrected text and the TimeMin/TimeMax range it gives.
constexpr int cEntries = 50;

// Entry i: 10:00:00.500 plus i minutes; source module (even) or driver (odd), unknown at 33; type 4,
// 17 at 12 and 40, 17 with the continue flag at 41; address i; data 0 except two marked bytes.
TCanLogData Entry(int i) {
    TCanLogData e;
    // LTime is a fraction of a day: milliseconds since midnight over 86,400,000. For i = 20 that
    // is 36,000,000 + 1,200,000 + 500 ms, or 10:20:00.500, the entry the "time 1020" row expects.
    e.LTime = (10 * 3600000.0 + i * 60000.0 + 500) / 86400000.0;
    // Entry 33 is the only one with csUnknown, which the "source 0" row expects to find.
    e.Source = i == 33 ? csUnknown : (i % 2 ? csDriver : csModule);
    // Only 12 and 40 have plain type 17, so the directions rows find just those two; 41's 0x91
    // must not count as 17.
    e.PacketType = (i == 12 || i == 40) ? 17 : i == 41 ? 0x91 : 4;
    // The address equals the index, so "address 7" finds entry 7; the cast is exact because
    // cEntries is below 256.
    e.Address = uint8_t(i);
    // Data[2] is the third byte, matched by the "data3 AB" row because the test subtracts one from
    // the digit in the key.
    if (i == 27) e.Data[2] = 0xAB;
    if (i == 45) e.Data[5] = 0x5A;
    return e;
}

// Members are destroyed in reverse order, so Win goes before the Log it was given, Log before
// Host, and Dir with its files last.
struct TRig {
    QTemporaryDir Dir;
    std::unique_ptr<TTestHost> Host;
    std::unique_ptr<TWinCanTraffic> Log;
    std::unique_ptr<TCanLogSearchWin> Win;

    TRig() {
        Host = std::make_unique<TTestHost>(Dir.filePath("test.ini"));
        // The log window gets no hub and a temporary log file inside Dir.
        Log = std::make_unique<TWinCanTraffic>(Host.get(), nullptr, Dir.filePath("~tmp00000002"));
        Win = std::make_unique<TCanLogSearchWin>(Host.get(), Log.get());
        Host->Main().show();
        Log->ShowForm();
        // A saved log with known entries.
        TTrafficFile f;
        const QString name = Dir.filePath("known.trc");
        f.New(name, CanTrafficFileMarker(), cCanLogDataSize);
        // Each entry is written as raw bytes after the header that New writes with the traffic
        // file marker.
        for (int i = 0; i < cEntries; ++i) f.Write(Entry(i).ToBytes());
        f.Close();
        Log->Log().LoadFromFile(name);
        Win->ShowForm();
    }
    // Returned by reference, so tests read and set ItemFocused and DisplayStart on the loaded log
    // directly.
    TTrafficFile& File() { return Log->Log().TrafficFile; }
    // Runs a search and waits for its end.
    TCanLogSearchResult Run(QPushButton* button) {
        // The spy is made before the click, so a search that finishes during click() is still
        // recorded.
        QSignalSpy done(Win.get(), &TCanLogSearchWin::SearchFinished);
        button->click();
        // A default-constructed result comes back if no SearchFinished arrives within five
        // seconds.
        if (!done.wait(5000)) return {};
        // The result is the first argument of the first signal, unwrapped from its QVariant.
        return done.first().first().value<TCanLogSearchResult>();
    }
    // Items are found by their data, not their row; a value that is missing gives index -1, which
    // clears the selection.
    void ChooseItem(QComboBox* box, int value) { box->setCurrentIndex(box->findData(value)); }
};

} // namespace

class TstWinCanLogSearch : public QObject {
    Q_OBJECT
private slots:
    // An idle window searches backwards, has no source or type chosen, and disables each value
    // field until its check box is checked.
    void controls() {
        TRig r;
        QCOMPARE(r.Win->windowTitle(), QString("Search CAN Traffic"));
        QCOMPARE(r.Log->SearchDialog(), r.Win.get());
        QVERIFY(r.Win->RBBackwards->isChecked());
        QCOMPARE(r.Win->VSource->count(), r.Log->Log().CanSourceStrList.Count());
        QCOMPARE(r.Win->VType->count(), r.Log->Log().CanMgsTypeStrList.Count());
        QCOMPARE(r.Win->VSource->currentIndex(), -1);
        QCOMPARE(r.Win->VType->currentIndex(), -1);
        QVERIFY(!r.Win->VAddress->isEnabled());
        r.Win->CBAddress->setChecked(true);
        QVERIFY(r.Win->VAddress->isEnabled());
        QVERIFY(!r.Win->VData[3]->isEnabled());
        r.Win->CBData[3]->setChecked(true);
        QVERIFY(r.Win->VData[3]->isEnabled());
        QVERIFY(!r.Win->BtnStop->isEnabled());
        QCOMPARE(r.Win->BtnStop->toolTip(), QString("stop searching"));
        // "Find" in the log shows the window.
        r.Win->HideForm();
        // The log's "Find" action brings the hidden window back.
        r.Log->MIFind->trigger();
        QVERIFY(r.Win->isVisible());
    }

    // Each row names criteria joined by ';' and the first entry from the top that matches all of
    // them.
    void criterion_data() {
        QTest::addColumn<QString>("criterion");
        QTest::addColumn<int>("expected");
        QTest::newRow("time hh:mm") << "time 1020" << 20;
        QTest::newRow("time hh") << "time 11" << -1; // the log ends at 10:49
        // 104500 is hh:mm:ss, so only 10:45:00.500, entry 45, lies in that second.
        QTest::newRow("time hh:mm:ss") << "time 104500" << 45;
        QTest::newRow("source") << "source 0" << 33;
        QTest::newRow("type") << "type 17" << 12;
        QTest::newRow("address") << "address 7" << 7;
        QTest::newRow("data 3") << "data3 AB" << 27;
        QTest::newRow("data 6") << "data6 5A" << 45;
        // Entry 12 also has type 17 but address 12, so only 40 matches both.
        QTest::newRow("type and address") << "type 17;address 40" << 40;
        QTest::newRow("type and source") << "type 17;source 1" << 12;
        // Entry 49 has all data bytes zero, so no entry matches both.
        QTest::newRow("no match") << "address 49;data1 1" << -1;
    }
    void criterion() {
        QFETCH(QString, criterion);
        QFETCH(int, expected);
        TRig r;
        for (const QString& part : criterion.split(';')) {
            // The key is the first word and the value is the rest of the part.
            const QString key = part.section(' ', 0, 0), value = part.section(' ', 1);
            if (key == "time") {
                r.Win->CBTime->setChecked(true);
                // The time is typed key by key from the first position, so the field corrects it
                // as it would a user's typing.
                r.Win->VTime->setFocus();
                r.Win->VTime->setCursorPosition(0);
                QTest::keyClicks(r.Win->VTime, value);
            } else if (key == "source") {
                r.Win->CBSource->setChecked(true);
                r.ChooseItem(r.Win->VSource, value.toInt());
            } else if (key == "type") {
                r.Win->CBType->setChecked(true);
                r.ChooseItem(r.Win->VType, value.toInt());
            } else if (key == "address") {
                r.Win->CBAddress->setChecked(true);
                r.Win->VAddress->SetValue(value.toInt());
            } else if (key.startsWith("data")) {
                // "data3" gives k = 2, the index of the third byte field.
                const int k = key.mid(4).toInt() - 1;
                r.Win->CBData[k]->setChecked(true);
                // Data values in the rows are hex, as "AB" shows.
                r.Win->VData[k]->SetValue(value.toInt(nullptr, 16));
            }
        }
        const TCanLogSearchResult res = r.Run(r.Win->BtnSearchTop);
        QVERIFY(r.Win->RBForwards->isChecked()); // "Search from Top" searches forwards
        if (expected < 0) {
            QCOMPARE(int(res.Outcome), int(soNotFound));
            QVERIFY(r.Win->LastMessageBox());
            QCOMPARE(r.Win->LastMessageBox()->Text(), QString("Search criteria not found."));
            QCOMPARE(r.Win->LastMessageBox()->windowTitle(), QString("Information"));
        } else {
            QCOMPARE(int(res.Outcome), int(soFound));
            QCOMPARE(r.File().ItemFocused, expected);
            // The found entry must also lie on the visible page that starts at DisplayStart.
            QVERIFY(expected >= r.File().DisplayStart && expected < r.File().DisplayStart + r.Log->LogPageLines());
        }
        QVERIFY(r.Win->BtnSearchTop->isEnabled());
        QVERIFY(!r.Win->BtnStop->isEnabled());
        QVERIFY(!r.Log->CBAutoScroll->isChecked()); // the search unchecks "Auto Scroll"
    }

    // With type 17 chosen, only entries 12 and 40 match; the search starts next to the focused
    // entry in the chosen direction.
    void directions_data() {
        QTest::addColumn<int>("focus");
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<int>("expected");
        QTest::newRow("forwards from 30") << 30 << true << 40;
        QTest::newRow("backwards from 30") << 30 << false << 12;
        QTest::newRow("forwards from 40") << 40 << true << -1; // 41 carries the continue flag
        QTest::newRow("backwards from 12") << 12 << false << -1;
        QTest::newRow("forwards from the last entry") << cEntries - 1 << true << -1;
    }
    void directions() {
        QFETCH(int, focus);
        QFETCH(bool, forwards);
        QFETCH(int, expected);
        TRig r;
        r.Win->CBType->setChecked(true);
        r.ChooseItem(r.Win->VType, 17);
        // The focus is set on the file directly, so the search starts there.
        r.File().ItemFocused = focus;
        (forwards ? r.Win->RBForwards : r.Win->RBBackwards)->setChecked(true);
        const TCanLogSearchResult res = r.Run(r.Win->BtnSearchCursor);
        QCOMPARE(r.Win->RBForwards->isChecked(), forwards);
        if (expected < 0) {
            QCOMPARE(int(res.Outcome), int(soNotFound));
            // When nothing is found, the focus stays where it was.
            QCOMPARE(r.File().ItemFocused, focus);
            QCOMPARE(r.Win->LastMessageBox()->Text(), QString("Search criteria not found."));
        } else {
            QCOMPARE(r.File().ItemFocused, expected);
        }
        QVERIFY(r.Win->BtnSearchCursor->isDefault()); // the button pressed last
        QVERIFY(!r.Win->BtnSearchTop->isDefault());
    }

    // The search from the top finds 12 and leaves the direction forwards, so "Search from Cursor"
    // goes on to 40.
    void repeatedSearchFromCursor() {
        TRig r;
        r.Win->CBType->setChecked(true);
        r.ChooseItem(r.Win->VType, 17);
        QVERIFY(r.Win->BtnSearchTop->isDefault());
        r.Run(r.Win->BtnSearchTop);
        QCOMPARE(r.File().ItemFocused, 12);
        // After the first search "Search from Cursor" is the default button.
        QVERIFY(r.Win->BtnSearchCursor->isDefault());
        QVERIFY(!r.Win->BtnSearchTop->isDefault());
        r.Run(r.Win->BtnSearchCursor); // forwards now
        QCOMPARE(r.File().ItemFocused, 40);
    }

    // A checked source with nothing chosen stops before any search, leaving the focus at -1 as
    // after loading.
    void checkedListWithoutItemMatchesNothing() {
        TRig r;
        r.Win->CBSource->setChecked(true);
        const TCanLogSearchResult res = r.Run(r.Win->BtnSearchTop);
        QCOMPARE(int(res.Outcome), int(soNoItemChosen));
        QVERIFY(r.Win->LastMessageBox()->Text().contains("\"Source:\" is checked, but no source is chosen."));
        QCOMPARE(r.File().ItemFocused, -1);
    }

    void stopEndsWithoutMessage() {
        TRig r;
        r.Win->CBAddress->setChecked(true);
        // Entry 49, the last, is the only match for this address.
        r.Win->VAddress->SetValue(49);
        QSignalSpy done(r.Win.get(), &TCanLogSearchWin::SearchFinished);
        r.Win->BtnSearchTop->click();
        // The search is still running after click() returns, so its running state can be checked
        // here.
        QVERIFY(r.Win->Searching());
        QVERIFY(r.Win->BtnStop->isEnabled());
        QVERIFY(!r.Win->BtnSearchTop->isEnabled());
        QVERIFY(!r.Win->VAddress->isEnabled());
        r.Win->BtnStop->click();
        QVERIFY(done.wait(5000));
        QCOMPARE(int(done.first().first().value<TCanLogSearchResult>().Outcome), int(soStopped));
        // A stopped search shows no message box, unlike "not found".
        QVERIFY(!r.Win->LastMessageBox());
        QVERIFY(r.Win->VAddress->isEnabled());

        // Hiding the window stops a search too.
        done.clear();
        r.Win->BtnSearchTop->click();
        // The window is hidden right after the start, so the search is still running when it is
        // hidden.
        r.Win->HideForm();
        QVERIFY(done.wait(5000));
        QCOMPARE(int(done.first().first().value<TCanLogSearchResult>().Outcome), int(soStopped));
    }

    // An x marks an unset digit. TimeMin and TimeMax are fractions of a day like LTime, so the
    // test multiplies them by 24 to compare hours; "12:3x:xx" gives 12:30, that is 12.5 h, and a
    // span of 1 h.
    void timeCorrections_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("minHours");
        QTest::addColumn<double>("spanHours");
        QTest::newRow("hours only") << "12:xx:xx" << "12:xx:xx" << 12.0 << 24.0;
        QTest::newRow("one minute digit") << "12:3x:xx" << "12:30:xx" << 12.5 << 1.0;
        QTest::newRow("hours too large") << "25:00:00" << "23:00:00" << 23.0 << 1.0 / 60;
        QTest::newRow("minutes too large") << "10:75:00" << "10:59:00" << 10 + 59 / 60.0 << 1.0 / 60;
        QTest::newRow("one hour digit") << "1x:30:00" << "10:30:00" << 10.5 << 1.0 / 60;
        QTest::newRow("digits after an x") << "12:x5:30" << "12:xx:xx" << 12.0 << 24.0;
        QTest::newRow("nothing") << "xx:xx:xx" << "xx:xx:xx" << 0.0 << 24.0;
    }
    void timeCorrections() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(double, minHours);
        QFETCH(double, spanHours);
        TRig r;
        r.Win->CBTime->setChecked(true);
        r.Win->VTime->setText(typed);
        // setText goes around the typing path, so the test calls the change handler itself to
        // apply the corrections.
        r.Win->VTimeChange();
        QCOMPARE(r.Win->VTime->displayText(), shown);
        // Compared with a tolerance because day fractions are not exact in floating point.
        QVERIFY(qAbs(r.Win->TimeMin * 24 - minHours) < 1e-9);
        QVERIFY(qAbs((r.Win->TimeMax - r.Win->TimeMin) * 24 - spanHours) < 1e-9);
    }
};

QTEST_MAIN(TstWinCanLogSearch)
#include "tst_win_can_log_search.moc"
