// The bus traffic files end to end at the expert level against the virtual module over loopback TCP:
// the window logs the module's traffic, saves it, clears the log, loads the saved pair (the title
// names it), finds an entry with the search window and exports the marked rows as RTF.

#include "../drivertraffic/rtf_text_reader.h"
#include "../module/module_e2e_rig.h"
#include "kvx_texts.h"
#include "log_search_win.h"
#include "recv_pulse_diagram.h"
#include "test_host.h"
#include "um_edit.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

class TstE2eBusTrafficFiles : public QObject {
    Q_OBJECT
private slots:
    void logSaveClearLoadFindExport();
};

void TstE2eBusTrafficFiles::logSaveClearLoadFindExport() {
    kvxtest::TModuleRig rig;
    TTestHost host(rig.Dir.filePath(QStringLiteral("kvx.ini")));
    host.Level = alExpert;
    host.Main().show();
    TKVXTexts texts;
    auto win = std::make_unique<TRecvPulseDiagram>(&host, &texts, rig.Dir.filePath(QStringLiteral("~tmp0000003b")),
                                                   &rig.Hub);
    auto search = std::make_unique<TLogSearchWin>(&host, win.get(), &texts);
    win->Engine().SetOption(loLogTraffic, true);
    win->Engine().SetOption(loLogWaveForm, true);
    QVERIFY(rig.Start());
    win->ShowForm();
    TLogFile& f = win->Engine().TrafficFile();
    QTRY_VERIFY_WITH_TIMEOUT(f.Count >= 40, 20000);

    // Save: the log's pair moves to the chosen name and is shown.
    const QString name = rig.Dir.filePath(QStringLiteral("demo.trf"));
    win->ChooseFile = [&](TRecvPulseDiagram::TFileChoice kind, const QString&) {
        return kind == TRecvPulseDiagram::fcExport ? rig.Dir.filePath(QStringLiteral("demo.rtf")) : name;
    };
    QVERIFY(win->SaveClick());
    const qint64 saved = f.Count;
    QVERIFY(saved >= 40);
    QCOMPARE(QFileInfo(name).size(), TrafficFileHeader + saved * cKVXLogDataSize);
    QVERIFY(QFileInfo::exists(rig.Dir.filePath(QStringLiteral("demo.tre"))));
    QVERIFY(win->windowTitle().contains(name));

    // "Logging &Mode" starts an empty log, which fills again; "&Clear List" empties it.
    win->MILoggingMode->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(f.Count >= 5, 20000);
    win->MIClearList->trigger();
    QVERIFY(f.Count < 5);
    QVERIFY(win->windowTitle().contains(QLatin1String("temp.trf")));

    // Load, saying No to the save question: the saved entries, the title names the file.
    win->MILoad->trigger();
    if (win->Engine().Changed()) {
        QVERIFY(win->LastMessageBox());
        win->LastMessageBox()->Button(2)->click();
    }
    QCOMPARE(win->Engine().ViewMode(), vmFileView);
    QCOMPARE(f.Count, saved);
    QVERIFY(win->windowTitle().contains(name));

    // Find the first entry of element 3 from the top.
    TKVXLogSearchCriteria c;
    c.bAddress = true;
    c.Address = 3;
    const TKVXLogSearchResult expected = TKVXLogSearch::Search(f, c, -1, sdForwards);
    QCOMPARE(expected.Outcome, soFound);
    win->MIFind->trigger();
    QVERIFY(search->IsFormVisible());
    search->CBAddress->click();
    search->VAddress->SetValue(3);
    QSignalSpy done(search.get(), &TLogSearchWin::SearchFinished);
    QTest::mouseClick(search->BtnSearchTop, Qt::LeftButton);
    QVERIFY(done.wait(5000));
    QCOMPARE(f.ItemFocused, expected.Entry);

    // Mark a few rows and export them.
    f.SelectionPos1 = f.ItemFocused;
    f.SelectionPos2 = qMin(f.Count - 1, f.ItemFocused + 4);
    const qint64 rows = f.SelectionPos2 - f.SelectionPos1 + 1;
    win->MIExportRtf->trigger();
    QVERIFY(win->RunningExport());
    QTRY_VERIFY_WITH_TIMEOUT(!win->RunningExport(), 10000);
    QFile rtf(rig.Dir.filePath(QStringLiteral("demo.rtf")));
    QVERIFY(rtf.open(QIODevice::ReadOnly));
    const TRtfReadResult text = RtfToText(rtf.readAll());
    QVERIFY(text.Balanced);
    QVERIFY(text.Text.startsWith(QLatin1String("KVX Traffic")));
    // Title, header and one line per row.
    QCOMPARE(text.Text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), int(2 + rows));

    search->FormDestroy();
    search.reset();
    win->FormDestroy();
    win.reset();
}

QTEST_MAIN(TstE2eBusTrafficFiles)
#include "tst_e2e_bus_traffic_files.moc"
