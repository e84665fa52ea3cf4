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
    // With auto-scroll the cursor follows the newest entry; its edges reach the diagram.
    win->Engine().SetAutoScroll(false);
    for (int row = 0; row < int(before); ++row) {
        if (!win->Model()->Entry(row).Has(adEdges)) continue;
        win->ListView()->SetCursor(row, false);
        QVERIFY(win->Diagram()->FocusedEdges().TotalEdges > 0);
        break;
    }

    // Closing the window switches the module's logs off.
    modes.clear();
    win->FormDestroy();
    win.reset();
    QVERIFY(modes.contains(qMakePair(int(DTPMTrafficLogMode), 0)));
    QVERIFY(modes.contains(qMakePair(int(DTPMWaveFromLogMode), 0)));
}

QTEST_MAIN(TstE2eBusTraffic)
#include "tst_e2e_bus_traffic.moc"
