// The bus traffic log end to end against the virtual module over its pseudo-terminal: at the expert
// level the comm-start procedures switch the module's traffic and waveform logs on; the window logs
// the module's bus cycles while it is hidden and shows them, joined and with their waveforms, when it
// is shown. Closing switches the module's logging off again.

#include "bus_traffic_generator.h"
#include "com_hub.h"
#include "kvx_texts.h"
#include "pulse_diagram.h"
#include "recv_pulse_diagram.h"
#include "sim_module.h"
#include "sim_pty_link.h"
#include "sim_scenario.h"
#include "test_host.h"
#include "traffic_list_model.h"
#include "traffic_list_view.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
constexpr int Long = 20000;
}

class TstE2eBusTraffic : public QObject {
    Q_OBJECT
private slots:
    void loggedWhileHiddenThenShown();
};

void TstE2eBusTraffic::loggedWhileHiddenThenShown() {
    QTemporaryDir dir;
    TSimScenario scenario = DefaultSimScenario();
    scenario.PowerOnBaud = 115200;
    TSimSettings simSettings;
    simSettings.TimeScale = 0.25;
    TSimModule module(scenario, simSettings);
    TSimPtyLink pty(module);
    QString err;
    QVERIFY2(pty.Open(dir.filePath(QStringLiteral("module")), &err), qPrintable(err));

    TMemorySettingsStore settings;
    settings.WriteBool("COM", "CBSerialIF.Checked", true);
    settings.WriteBool("COM", "CBAutoStart.Checked", true);
    TCOM hub;
    hub.SetApplicationStarted(true);
    hub.SetExpertMode(true); // "Auto Start Logging:" is kept only at the expert level
    hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
    QList<QPair<int, int>> modes;
    hub.RegisterReceiver(DTPMData, [&modes](const TDebugDatagram& d) {
        if (d.DType == DTPMTrafficLogMode || d.DType == DTPMWaveFromLogMode) modes << qMakePair(int(d.DType), int(d.Data[0]));
    });
    hub.VPortChange(pty.LinkPath());

    TTestHost host(dir.filePath(QStringLiteral("kvx.ini")));
    host.Level = alExpert;
    TKVXTexts texts;
    auto win = std::make_unique<TRecvPulseDiagram>(&host, &texts, dir.filePath(QStringLiteral("~tmp0000002a")), &hub);
    win->Engine().SetOption(loLogTraffic, true);
    win->Engine().SetOption(loLogWaveForm, true);
    QVERIFY(!win->isVisible());

    hub.Start(&settings);
    // The link comes up, the comm-start procedures switch the logs on, and the module reports.
    QTRY_VERIFY_WITH_TIMEOUT(modes.contains(qMakePair(int(DTPMTrafficLogMode), 2)), Long);
    QVERIFY(modes.contains(qMakePair(int(DTPMWaveFromLogMode), 2)));
    TLogFile& f = win->Engine().TrafficFile();
    QTRY_VERIFY_WITH_TIMEOUT(f.Count >= 60, Long);
    QVERIFY(!win->isVisible());

    // Shown: the list takes the entries logged so far and keeps them.
    host.Main().show();
    const qint64 before = f.Count;
    win->ShowForm();
    QTRY_VERIFY(win->isVisible());
    QVERIFY(f.Count >= before);
    QTRY_VERIFY(win->Model()->rowCount() >= before);
    int joined = 0, withEdges = 0, named = 0;
    for (int row = 0; row < int(before); ++row) {
        const TKVXLogData e = win->Model()->Entry(row);
        if (e.Has(adExpectedRecvCount) && e.Has(adRecvCount)) ++joined;
        if (e.Has(adEdges)) {
            ++withEdges;
            QVERIFY(!win->Model()->data(win->Model()->index(row, lcEdges)).toString().isEmpty());
        }
        if (!win->Model()->data(win->Model()->index(row, lcAddrMode)).toString().isEmpty()) ++named;
    }
    QVERIFY2(joined > before / 2, qPrintable(QStringLiteral("%1 of %2 joined").arg(joined).arg(before)));
    QVERIFY(withEdges > 0);
    QVERIFY(named > before / 2);
    // With "Auto Scroll" on the cursor follows the newest entry; whenever a page is drawn or the
    // cursor entry gets its waveform, the diagram shows the cursor entry's edges.
    QVERIFY(win->Engine().AutoScroll());
    int checks = 0, cursorWithEdges = 0, mismatches = 0;
    const auto check = [&] {
        TLogFile& edgesFile = win->Engine().EdgesFile();
        TKVXLogData e;
        TKVXLogEdges edges;
        if (f.ItemFocused >= 0 && ReadTraffic(f, f.ItemFocused, e) && e.Has(adEdges)) {
            ReadEdges(edgesFile, e.PEdges, edges);
            ++cursorWithEdges;
        }
        ++checks;
        const TKVXLogEdges& shown = win->Diagram()->FocusedEdges();
        if (shown.TotalEdges != edges.TotalEdges || shown.Edges[0] != edges.Edges[0]) ++mismatches;
    };
    // Connected after the window's own handlers, so each check sees what the window made of the signal.
    auto c1 = connect(&win->Engine(), &TKVXTrafficLog::RedrawRequested, this, check);
    auto c2 = connect(&win->Engine(), &TKVXTrafficLog::EntryRewritten, this, [&](qint64 entry) {
        if (entry == f.ItemFocused) check();
    });
    QTRY_VERIFY_WITH_TIMEOUT(cursorWithEdges >= 10, Long);
    disconnect(c1);
    disconnect(c2);
    QCOMPARE(mismatches, 0);
    QVERIFY(checks >= cursorWithEdges);

    // Closing the window switches the module's logs off, while the window is still whole.
    modes.clear();
    QObject* raw = win.get();
    bool wholeAtSwitchOff = false;
    hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram& d) { // replaces the TX hook above
        if (d.DType == DTPMTrafficLogMode || d.DType == DTPMWaveFromLogMode) modes << qMakePair(int(d.DType), int(d.Data[0]));
        if (d.DType == DTPMTrafficLogMode && d.Data[0] == 0) wholeAtSwitchOff = qobject_cast<TRecvPulseDiagram*>(raw);
    });
    win->FormDestroy();
    win.reset();
    QVERIFY(modes.contains(qMakePair(int(DTPMTrafficLogMode), 0)));
    QVERIFY(modes.contains(qMakePair(int(DTPMWaveFromLogMode), 0)));
    QVERIFY(wholeAtSwitchOff);
}

QTEST_MAIN(TstE2eBusTraffic)
#include "tst_e2e_bus_traffic.moc"
