// The configuration download end to end: the real engine, hub and driver packet service against the
// virtual module over a TCP socket and over a pseudo-terminal. First and second download, a lost
// answer with the stop, a corrupted record with the module's configuration fault, a wrong response,
// and the packets in the driver traffic log.

#include "can_traffic_log.h"
#include "com_hub.h"
#include "config_transfer.h"
#include "driver_packets.h"
#include "sim_control.h"
#include "sim_module.h"
#include "sim_pty_link.h"
#include "sim_tcp_link.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(TConfigBox)

namespace {
constexpr int Long = 15000;

QStringList ExampleText() {
    QFile f(kvxtest::DataDir() + QStringLiteral("/configurations/default.cfg"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return ConfigLinesOfBytes(f.readAll());
}

struct TRig {
    QTemporaryDir Dir;
    TSimScenario Scenario = DefaultSimScenario();
    std::unique_ptr<TSimModule> Module;
    std::unique_ptr<TSimPtyLink> Pty;
    std::unique_ptr<TSimTcpLink> Tcp;
    std::unique_ptr<TSimControl> Control;
    TMemorySettingsStore Settings;
    TCOM Hub;
    TCanTrafficLog Log;
    TDriverPacketService Packets{Hub};
    TKvxConfigTransfer Engine{[this](const TCanPacket& p) { return Packets.SendDebugDatagram(p); }};
    QList<TConfigBox> Boxes;
    QList<uint8_t> StatusSeen; // module status of every status packet
    int CanSent = 0;           // DTCanMessage datagrams the hub framed

    explicit TRig(bool serial) {
        Scenario.PowerOnBaud = 115200;
        TSimSettings s;
        s.TimeScale = 0.01;
        Module = std::make_unique<TSimModule>(Scenario, s);
        Settings.WriteBool("COM", "CBSerialIF.Checked", serial);
        Settings.WriteString("COM", "VLayer3Port.Text", "0");
        QString err;
        if (serial) {
            Pty = std::make_unique<TSimPtyLink>(*Module);
            if (!Pty->Open(Dir.filePath("module"), &err)) qWarning() << err;
        } else {
            Tcp = std::make_unique<TSimTcpLink>(*Module);
            if (!Tcp->Listen(QHostAddress::LocalHost, 0, &err)) qWarning() << err;
            Settings.WriteString("COM", "VMainTcpHost.Text", "127.0.0.1");
            Settings.WriteString("COM", "VMainTcpPort.Text", QString::number(Tcp->Port()));
        }
        Control = std::make_unique<TSimControl>(*Module, Tcp.get(), Pty.get());
        Hub.SetApplicationStarted(true);
        Hub.SetExpertMode(true);
        Hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        Hub.RegisterReceiver(DTPMData, [this](const TDebugDatagram& d) {
            if (d.DType == DTCanMessage) ++CanSent;
        });
        Hub.RegisterReceiver(DTMPLifeCheck, [this](const TDebugDatagram& d) {
            StatusSeen << TModuleStatusPacket::Read(d).ModuleOperatingStatus;
        });
        if (serial) Hub.VPortChange(Pty->LinkPath());
        Log.ReadDescription();
        Log.SetTempFileBase(Dir.filePath("~tmp0000000c"));
        Log.AttachHub(&Hub);
        Packets.SetLogger([this](const TCanPacket& p) { Log.LogDriverPacketSent(p); });
        Engine.RegisterReceivers(Hub);
        QObject::connect(&Engine, &TKvxConfigTransfer::ShowBox, [this](const TConfigBox& b) { Boxes << b; });
    }
    bool Start() {
        Log.StartLogging();
        Hub.Start(&Settings);
        return QTest::qWaitFor([this] { return Hub.PortStatus().ComStatus == psOK; }, Long);
    }
    // Waits for the next box.
    bool WaitBox(int count) {
        return QTest::qWaitFor([&] { return Boxes.size() >= count; }, Long);
    }
    int LoggedConfigPackets() {
        int n = 0;
        for (int i = 0; i < Log.TrafficFile.Count; ++i) {
            TCanLogData e;
            Log.ReadEntry(i, e);
            if (e.Source == csDriver && IsKvxConfigRequestType(e.PacketType & CanPacketTypeMask)) ++n;
        }
        return n;
    }
};

QStringList Changed(QStringList text, const QString& from, const QString& to) {
    for (QString& l : text)
        if (l == from) l = to;
    return text;
}

} // namespace

class TstE2eConfigTransfer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qRegisterMetaType<TConfigBox>();
        QVERIFY(!ExampleText().isEmpty());
    }

    void links_data() {
        QTest::addColumn<bool>("serial");
        QTest::newRow("tcp") << false;
        QTest::newRow("pty") << true;
    }

    void firstAndSecondDownload_data() { links_data(); }
    void firstAndSecondDownload() {
        QFETCH(bool, serial);
        TRig r(serial);
        QVERIFY(r.Start());
        const QStringList text = ExampleText();
        QVERIFY(r.Engine.ConfigDownloadStart(text));
        QVERIFY(r.WaitBox(1));
        QCOMPARE(r.Boxes[0].Text, QString("Configuration has been transmitted properly."));
        QVERIFY(!r.Engine.LastOutcome().AlreadyHeld); // 97 answered 2
        QCOMPARE(r.Engine.ProgressText(), QString("100%"));
        QCOMPARE(int(r.Module->ConfigStore().StoredCrc()), r.Engine.ActCrc());
        QCOMPARE(r.Module->ConfigStore().StoredElements(), 11);
        // 96, three module packets, eleven elements, 106. Each is in the driver traffic log twice: as
        // the tool sent it, and as the module reports it received (its reports were switched on at the
        // comm start and each comes before the packet's answer).
        QCOMPARE(r.Engine.LastOutcome().PacketsSent, 16);
        QCOMPARE(r.CanSent, 16);
        QCOMPARE(r.LoggedConfigPackets(), 2 * 16);
        r.Engine.TransferProgressEnd(); // the box is closed

        // Second: the module holds it; "No" sends nothing more.
        QVERIFY(r.Engine.ConfigDownloadStart(text));
        QVERIFY(r.WaitBox(2));
        QCOMPARE(r.Boxes[1].Kind, cbQuestion);
        QVERIFY(r.Boxes[1].Text.startsWith("Configuration is ok."));
        r.Engine.DownloadAnyhow(false);
        QVERIFY(!r.Engine.Active());
        QCOMPARE(r.CanSent, 17);
        QCOMPARE(r.Module->ConfigStore().PacketsReceived(), 16 + 1);
    }

    void lostAnswerAndStop_data() { links_data(); }
    void lostAnswerAndStop() {
        QFETCH(bool, serial);
        TRig r(serial);
        QVERIFY(r.Start());
        // A configuration held before.
        const QStringList first = ExampleText();
        QVERIFY(r.Engine.ConfigDownloadStart(first, [](bool) {}));
        QTRY_VERIFY_WITH_TIMEOUT(r.Engine.LastOutcome().Ok, Long);
        r.Engine.TransferProgressEnd();
        const uint16_t held = r.Module->ConfigStore().StoredCrc();

        const QStringList second = Changed(first, "9,8,9,$C0,0,0", "9,8,9,$C1,0,0");
        r.Control->Execute("config drop 3");
        QVERIFY(r.Engine.ConfigDownloadStart(second));
        // The module got the third packet but its answer never comes: the transfer waits.
        QTRY_COMPARE_WITH_TIMEOUT(r.Module->ConfigStore().PacketsReceived(), 16 + 3, Long);
        QVERIFY(r.Engine.Active());
        QCOMPARE(r.Engine.ConfigTransferState(), ctDownloadModule);
        QCOMPARE(r.Engine.ActModuleDataNr(), 3); // module packet 2 sent, 3 not
        r.Engine.TransferProgressEnd(); // "&Stop"
        QVERIFY(!r.Engine.Active());
        QCOMPARE(r.Module->ConfigStore().StoredCrc(), held);
        QVERIFY(r.Boxes.isEmpty());
        // A new download starts over; the module drops the unfinished one.
        QVERIFY(r.Engine.ConfigDownloadStart(second));
        QVERIFY(r.WaitBox(1));
        QCOMPARE(r.Boxes[0].Text, QString("Configuration has been transmitted properly."));
        QCOMPARE(int(r.Module->ConfigStore().StoredCrc()), r.Engine.ActCrc());
        QVERIFY(r.Module->ConfigStore().StoredCrc() != held);
    }

    void corruptedRecord_data() { links_data(); }
    void corruptedRecord() {
        QFETCH(bool, serial);
        TRig r(serial);
        QVERIFY(r.Start());
        r.Control->Execute("config corrupt 5");
        QVERIFY(r.Engine.ConfigDownloadStart(ExampleText()));
        QVERIFY(r.WaitBox(1));
        QCOMPARE(r.Boxes[0].Kind, cbError);
        QCOMPARE(r.Boxes[0].Caption, QString("Error"));
        QCOMPARE(r.Boxes[0].Text, QString("Transmission of configuration failed !\r\n\r\nKVX halted in idle state !"));
        QVERIFY(!r.Module->ConfigStore().HasConfiguration());
        // The tool's life check sees the module's configuration fault.
        r.StatusSeen.clear();
        QTRY_VERIFY_WITH_TIMEOUT(r.StatusSeen.contains(uint8_t(msConfigFault)), Long);
    }

    void wrongResponse_data() { links_data(); }
    void wrongResponse() {
        QFETCH(bool, serial);
        TRig r(serial);
        QVERIFY(r.Start());
        r.Control->Execute("config wrong 98");
        QVERIFY(r.Engine.ConfigDownloadStart(ExampleText()));
        QVERIFY(r.WaitBox(1));
        QCOMPARE(r.Boxes[0].Text, QString("Wrong response message (62) !\r\nTransmission of configuration failed !\r\n\r\n"
                                          "KVX halted in idle state !"));
        QVERIFY(!r.Engine.Active());
        QCOMPARE(r.CanSent, 1);
    }

    void callbackWithoutBoxes() {
        TRig r(false);
        QVERIFY(r.Start());
        QList<bool> results;
        QVERIFY(r.Engine.ConfigDownloadStart(ExampleText(), [&](bool ok) { results << ok; }));
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, Long);
        QCOMPARE(results[0], true);
        r.Engine.TransferProgressEnd();
        // Held now: true at once, after the CRC request alone.
        const int before = r.CanSent;
        QVERIFY(r.Engine.ConfigDownloadStart(ExampleText(), [&](bool ok) { results << ok; }));
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, Long);
        QCOMPARE(results[1], true);
        QVERIFY(r.Engine.LastOutcome().AlreadyHeld);
        QCOMPARE(r.CanSent, before + 1);
        QVERIFY(r.Boxes.isEmpty());
    }

    // Without element lines the module packets never leave, so the virtual module's CRC differs.
    void noElementLinesEndsAtOnce() {
        TRig r(false);
        QVERIFY(r.Start());
        QList<bool> results;
        QVERIFY(r.Engine.ConfigDownloadStart({"[ModuleConfig]", "1,2,3,4,5,0", "[NeConfig]"},
                                             [&](bool ok) { results << ok; }));
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, Long);
        QCOMPARE(results[0], false);
        QCOMPARE(r.CanSent, 2);
        QCOMPARE(r.Module->ModuleStatus(), msConfigFault);
    }
};

QTEST_GUILESS_MAIN(TstE2eConfigTransfer)
#include "tst_e2e_config_transfer.moc"
