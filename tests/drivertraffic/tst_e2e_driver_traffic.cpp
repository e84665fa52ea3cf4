// The driver traffic log end to end against the virtual module over its pseudo-terminal: the module's
// reports switched on by the comm start and off again, the tool's own driver packets, and a driver
// program on the layer-3 socket (expert level), whose packets are logged while the module's are not.

#include "can_traffic_log.h"
#include "com_hub.h"
#include "datagram_records.h"
#include "sim_driver_traffic.h"
#include "sim_module.h"
#include "sim_pty_link.h"
#include "sim_scenario.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int Long = 15000;

struct TRig {
    QTemporaryDir Dir;
    TSimScenario Scenario = DefaultSimScenario();
    std::unique_ptr<TSimModule> Module;
    std::unique_ptr<TSimPtyLink> Pty;
    TMemorySettingsStore Settings;
    TCOM Hub;
    TCanTrafficLog Log;
    QList<int> Sent; // DType of every datagram the hub framed
    QList<int> Modes;

    explicit TRig(bool layer3) {
        Scenario.PowerOnBaud = 115200;
        TSimSettings s;
        s.TimeScale = 0.25; // the simulated panel polls every 250 ms
        Module = std::make_unique<TSimModule>(Scenario, s);
        Settings.WriteBool("COM", "CBSerialIF.Checked", true);
        Settings.WriteString("COM", "VLayer3Port.Text", "0");
        Settings.WriteBool("COM", "CBLayer3Connect.Checked", layer3);
        Pty = std::make_unique<TSimPtyLink>(*Module);
        QString err;
        if (!Pty->Open(Dir.filePath("module"), &err)) qWarning() << err;
        Hub.SetApplicationStarted(true);
        Hub.SetExpertMode(true);
        Hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        Hub.RegisterReceiver(DTPMData, [this](const TDebugDatagram& d) {
            Sent << d.DType;
            if (d.DType == DTPMCanModeSet) Modes << d.Data[0];
        });
        Hub.VPortChange(Pty->LinkPath());
        Log.ReadDescription();
        Log.SetTempFileBase(Dir.filePath("~tmp0000000e"));
        Log.AttachHub(&Hub);
    }
    void Start() {
        Log.StartLogging(); // the window is shown
        Hub.Start(&Settings);
    }
    TCanLogData Entry(int i) {
        TCanLogData e;
        Log.ReadEntry(i, e);
        return e;
    }
    QList<TCanLogData> Entries() {
        QList<TCanLogData> out;
        for (int i = 0; i < Log.TrafficFile.Count; ++i) out << Entry(i);
        return out;
    }
};

QByteArray Frame(int dtype, const QByteArray& data) { return SerialFrameOf(MakeDatagram(dtype, data)); }

// A port that keeps what the module sends.
class TKeepPort : public TSimPort {
public:
    void SendDatagram(const TDebugDatagram& dg) override { Got << QPair<int, QByteArray>(dg.DType, QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size)); }
    void SendRaw(const QByteArray&) override {}
    TSimLinkKind LinkKind() const override { return slkTcp; }
    QString PortName() const override { return QStringLiteral("keep"); }
    QList<int> Types() const {
        QList<int> t;
        for (const auto& g : Got) t << g.first;
        return t;
    }
    QList<QPair<int, QByteArray>> Got;
};
} // namespace

class TstE2eDriverTraffic : public QObject {
    Q_OBJECT
private slots:
    void moduleReportsOnlyInMode3() {
        TSimSettings settings;
        TSimModule module(DefaultSimScenario(), settings);
        module.DriverTraffic().SetPanel(1, 0); // no panel: only the packets below
        TKeepPort port;
        module.AttachPort(&port);
        auto send = [&](int dtype, const QByteArray& data) { module.HandleDatagram(MakeDatagram(dtype, data), &port); };
        TCanPacket queued;
        queued.PacketType = 20;
        module.QueueDriverPacket(queued);
        module.QueueDriverPacket(queued);
        send(DTCanMessage, QByteArray(1, char(dvpDataRequest)));
        QCOMPARE(port.Types(), QList<int>{DTCanMessage}); // mode 0: no reports
        port.Got.clear();
        send(DTPMCanModeSet, QByteArray(1, '\3'));
        send(DTCanMessage, QByteArray(1, char(dvpDataRequest)));
        // The poll received (1004), the packet handed out (1002) and its report (1003).
        QCOMPARE(port.Types(), (QList<int>{DTMPCanLogCMData, DTCanMessage, DTMPCanLogMCData}));
        QCOMPARE(port.Got[0].second, QByteArray(1, char(dvpDataRequest)));
        QCOMPARE(port.Got[2].second, port.Got[1].second);
        QCOMPARE(port.Got[2].second.size(), 8);
        port.Got.clear();
        send(DTPMCanModeSet, QByteArray(1, '\1'));
        send(DTCanMessage, QByteArray(1, char(dvpDataRequest)));
        QCOMPARE(port.Types(), QList<int>{}); // queue empty, nothing reported
        QVERIFY(!module.DriverTraffic().Reporting());
        // A reset ends the reports too.
        send(DTPMCanModeSet, QByteArray(1, '\3'));
        module.SetTimeScale(0.01);
        module.Reset();
        QTRY_VERIFY(!module.InReset());
        QVERIFY(!module.DriverTraffic().Reporting());
    }

    void moduleReportsItsDriverTraffic() {
        TRig r(false);
        QVERIFY(r.Pty && r.Pty->IsOpen());
        r.Start();
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, Long);
        // The comm start asked the module to report; the simulated panel's polls and the module's
        // answers arrive as 1004 and 1003.
        QTRY_VERIFY_WITH_TIMEOUT(r.Modes.contains(3), 5000);
        QTRY_VERIFY(r.Module->DriverTraffic().Reporting());
        QTRY_VERIFY_WITH_TIMEOUT(r.Log.TrafficFile.Count >= 4, 5000);
        const QList<TCanLogData> first = r.Entries();
        int polls = 0, answers = 0;
        for (const TCanLogData& e : first) {
            QCOMPARE(e.PacketType, TSimDriverTraffic::cPanelPollType);
            QCOMPARE(int(e.Address), r.Scenario.CanAddress);
            if (e.Source == csDriver) ++polls;
            if (e.Source == csModule) ++answers;
        }
        QVERIFY(polls >= 1 && answers >= 1);
        QCOMPARE(r.Log.CellTexts(first[0])[ccType], QString("7Fh Polling Request"));

        // A driver packet the tool sends itself: logged by the tool as sent, and reported by the
        // module as received.
        r.Log.SetTrafficRequestOnOff(true); // no change: nothing sent
        TCanPacket control;
        control.PacketType = dtModuleControl;
        control.Data[0] = 8; // creeping supervision off
        TDebugDatagram dg;
        control.Write(dg);
        const int before = r.Log.TrafficFile.Count;
        r.Log.LogDriverPacketSent(control);
        QVERIFY(r.Hub.SendDebugDatagram(dg));
        QTRY_VERIFY_WITH_TIMEOUT(!r.Module->CreepingSupervision(), 5000);
        bool reported = false;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const QList<TCanLogData> all = r.Entries();
                                     int seen = 0;
                                     for (int i = before; i < all.size(); ++i)
                                         if (all[i].PacketType == dtModuleControl && all[i].Source == csDriver &&
                                             all[i].Data[0] == 8)
                                             ++seen;
                                     reported = seen == 2; // logged as sent and reported by the module
                                     return reported;
                                 }()),
                                 5000);

        // Switched off: the module stops reporting.
        r.Log.SetTrafficRequestOnOff(false);
        QCOMPARE(r.Modes.last(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!r.Module->DriverTraffic().Reporting(), 5000);
        QTest::qWait(100); // reports already on the way
        const int stopped = r.Log.TrafficFile.Count;
        QTest::qWait(700); // nearly three panel intervals
        QCOMPARE(r.Log.TrafficFile.Count, stopped);
    }

    void driverProgramPacketsAreLogged() {
        TRig r(true);
        r.Log.LogTraffic = false; // the module does not report; only the driver program's packets count
        r.Start();
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, Long);
        QVERIFY(r.Hub.DriverServerPort() != 0);
        QTcpSocket driver;
        driver.connectToHost(QHostAddress::LocalHost, r.Hub.DriverServerPort());
        QVERIFY(driver.waitForConnected(5000));
        QTRY_VERIFY(r.Hub.DriverConnected());
        QVERIFY(!r.Modes.contains(3));

        // While a driver program is connected the log does not ask the module to report.
        r.Log.LogTraffic = true;
        r.Log.SendTrafficRequest();
        QVERIFY(!r.Modes.contains(3));

        // The driver program polls; the module hands out a queued packet. The poll is logged as a
        // driver packet, the module's 1002 answer (forwarded to the driver) is not.
        TCanPacket queued;
        queued.PacketType = 20;
        queued.Address = 7;
        r.Module->QueueDriverPacket(queued);
        driver.write(Frame(DTCanMessage, QByteArray(1, char(dvpDataRequest))));
        driver.flush();
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += driver.readAll()).size() >= 16, 5000);
        QCOMPARE(uint8_t(got[5]), uint8_t(20));
        QCOMPARE(r.Log.TrafficFile.Count, 1);
        QCOMPARE(r.Entry(0).Source, uint8_t(csDriver));
        QCOMPARE(r.Entry(0).PacketType, dvpDataRequest);

        // Once the driver program has gone, the module is asked to report again.
        driver.disconnectFromHost();
        QTRY_VERIFY(!r.Hub.DriverConnected());
        r.Log.SendTrafficRequest();
        QCOMPARE(r.Modes, QList<int>{3});
        QTRY_VERIFY_WITH_TIMEOUT(r.Log.TrafficFile.Count >= 3, 5000);
        bool module = false;
        for (const TCanLogData& e : r.Entries()) module = module || e.Source == csModule;
        QVERIFY(module);
    }
};

QTEST_GUILESS_MAIN(TstE2eDriverTraffic)
#include "tst_e2e_driver_traffic.moc"
