// The life check and baud rate search, and the layer-3 server socket, end to end against the virtual
// module over a pseudo-terminal and over TCP.

#include "com_hub.h"
#include "datagram_records.h"
#include "sim_module.h"
#include "sim_pty_link.h"
#include "sim_scenario.h"
#include "sim_tcp_link.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int Long = 15000; // generous bound for a whole baud search

QByteArray Frame(int dtype, const QByteArray& data = {}) { return SerialFrameOf(MakeDatagram(dtype, data)); }

// The virtual module on a pseudo-terminal and a hub on the other side.
struct TRig {
    QTemporaryDir Dir;
    TSimScenario Scenario = DefaultSimScenario();
    std::unique_ptr<TSimModule> Module;
    std::unique_ptr<TSimPtyLink> Pty;
    std::unique_ptr<TSimTcpLink> Tcp;
    TMemorySettingsStore Settings;
    TCOM Hub;
    QList<TComStatus> Statuses;
    QList<int> Sent; // DType of every datagram the hub framed

    explicit TRig(int moduleBaud, bool serial = true) {
        Scenario.PowerOnBaud = moduleBaud;
        Module = std::make_unique<TSimModule>(Scenario, TSimSettings());
        Settings.WriteBool("COM", "CBSerialIF.Checked", serial);
        Settings.WriteString("COM", "VLayer3Port.Text", "0");
        if (serial) {
            Pty = std::make_unique<TSimPtyLink>(*Module);
            QString err;
            const bool ok = Pty->Open(Dir.filePath("module"), &err);
            if (!ok) qWarning() << err;
        } else {
            Tcp = std::make_unique<TSimTcpLink>(*Module);
            QString err;
            Tcp->Listen(QHostAddress::LocalHost, 0, &err);
            Settings.WriteString("COM", "VMainTcpHost.Text", "127.0.0.1");
            Settings.WriteString("COM", "VMainTcpPort.Text", QString::number(Tcp->Port()));
        }
        Hub.SetApplicationStarted(true);
        Hub.SetExpertMode(true);
        Hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        QObject::connect(&Hub, &TCOM::PortStatusChanged, [this](const TPortStatus& s) { Statuses << s.ComStatus; });
        Hub.RegisterReceiver(DTPMData, [this](const TDebugDatagram& d) { Sent << d.DType; });
        if (serial) Hub.VPortChange(Pty->LinkPath());
    }
    void Start() { Hub.Start(&Settings); }
    int CountSent(int dtype) const { return int(Sent.count(dtype)); }
};
} // namespace

class TstE2eLifeCheck : public QObject {
    Q_OBJECT
private slots:
    void searchFindsModuleAndSwitchesIt() {
        TRig r(9600);
        QVERIFY(r.Pty && r.Pty->IsOpen());
        int commStarts = 0;
        static const char code = 0;
        r.Hub.RegisterCommStartEvent({&code, [&] { ++commStarts; }});
        QSignalSpy buttons(&r.Hub, &TCOM::StartButtonsEnabled);
        r.Start();
        QCOMPARE(r.Hub.BaudIndex(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, Long);
        QCOMPARE(r.Module->CurrentBaud(), 115200);
        QCOMPARE(r.Hub.PortStatus().Baudrate, 115200);
        QCOMPARE(r.CountSent(DTPMBaudSwitch), 1);
        QCOMPARE(r.Hub.SearchBaud(), 5);
        QCOMPARE(commStarts, 1);
        QVERIFY(!buttons.isEmpty() && buttons.last()[0].toBool());
        // The search went through 2400 and 4800 before it found the module at 9600.
        QVERIFY(r.Statuses.contains(psSearching));

        // A module that stops answering is reported one period after the unanswered life check...
        r.Statuses.clear();
        r.Module->SetAnswering(false);
        QTRY_VERIFY_WITH_TIMEOUT(r.Statuses.contains(psNOK), 5000);
        // ...and found again when it answers; the comm-start procedures run again.
        r.Module->SetAnswering(true);
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, Long);
        QTRY_COMPARE_WITH_TIMEOUT(commStarts, 2, 5000);
        QCOMPARE(r.Module->CurrentBaud(), 115200);
    }

    void moduleIgnoringTheSwitch() {
        TRig r(9600);
        r.Module->SetIgnoreBaudSwitch(true);
        QSignalSpy rate(&r.Hub, &TCOM::BaudIndexChanged);
        r.Start();
        // Found at 9600, told to switch, no confirmation at 115200: back to 9600, shown as selected.
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.BaudIndex(), 2, Long);
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, 5000);
        QCOMPARE(r.Hub.PortStatus().Baudrate, 9600);
        QCOMPARE(r.CountSent(DTPMBaudSwitch), 1); // selecting the fallback rate sends no second switch
        QCOMPARE(int(r.Statuses.count(psNOK)), 1);
        QVERIFY(!rate.isEmpty() && rate.last()[0].toInt() == 2);
        QCOMPARE(r.Module->CurrentBaud(), 9600);
    }

    void hangUpWithAndWithoutSupervision() {
        TRig r(115200);
        r.Settings.WriteBool("COM", "CBSwitchModuleBaud.Checked", false);
        r.Start();
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, 8000);
        // Supervision off: the port is closed and opened again, and the module answers again on the
        // new terminal behind the same path.
        int answers = 0;
        r.Hub.RegisterReceiver(DTMPLifeCheck, [&](const TDebugDatagram&) { ++answers; });
        QString err;
        QVERIFY2(r.Pty->HangUp(&err), qPrintable(err));
        const int before = answers;
        QTRY_VERIFY_WITH_TIMEOUT(answers >= before + 2, 10000);
        QCOMPARE(r.Hub.PortStatus().ComStatus, psOK);
        QVERIFY(!r.Hub.NotUSBConnected());
        // Supervision on: the lost device stops the communication for the rest of the run.
        QSignalSpy lost(&r.Hub, &TCOM::ConnectionLost);
        r.Hub.SetDontCheckUSB(false);
        QVERIFY(r.Pty->HangUp(&err));
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 8000);
        QVERIFY(r.Hub.NotUSBConnected());
        QVERIFY(!r.Hub.PortStatusOk());
        QVERIFY(!SendDebugCommand(r.Hub, DTPMLifeCheck));
    }

    void fixedBaudOverSerial() {
        TRig r(115200);
        r.Settings.WriteBool("COM", "CBSwitchModuleBaud.Checked", false);
        r.Start();
        QTRY_VERIFY_WITH_TIMEOUT(r.Statuses.contains(psFixed), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, 5000);
        QCOMPARE(r.Statuses.indexOf(psFixed), 0);
        r.Statuses.clear();
        r.Module->SetAnswering(false);
        QTRY_VERIFY_WITH_TIMEOUT(r.Statuses.count(psNOK) >= 2, 8000); // every unanswered period
        QCOMPARE(r.CountSent(DTPMBaudSwitch), 0);
        QCOMPARE(r.Hub.BaudSearchStatus(), bsFixed);
    }

    void fixedBaudOverTcp() {
        TRig r(9600, false);
        int commStarts = 0;
        static const char code = 0;
        r.Hub.RegisterCommStartEvent({&code, [&] { ++commStarts; }});
        r.Start();
        QTRY_VERIFY_WITH_TIMEOUT(r.Statuses.contains(psFixed), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, 8000);
        QCOMPARE(commStarts, 1);
        r.Module->SetAnswering(false);
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psNOK, 5000);
        r.Module->SetAnswering(true);
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, 5000);
        QCOMPARE(commStarts, 2); // every time the module comes back
    }

    void opModeLifeTestCountsOnly2002() {
        TCOM hub;
        TMemorySettingsStore s;
        s.WriteBool("COM", "CBSerialIF.Checked", false);
        s.WriteString("COM", "VMainTcpHost.Text", "127.0.0.1");
        s.WriteString("COM", "VMainTcpPort.Text", "1"); // nobody answers there
        s.WriteBool("COM", "CBLifeCheckOpMode.Checked", true);
        hub.SetApplicationStarted(true);
        hub.SetExpertMode(true);
        hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        int others = 0;
        hub.RegisterReceiver(DTMPLifeCheck, [&](const TDebugDatagram&) { ++others; });
        hub.Start(&s);
        QTRY_COMPARE_WITH_TIMEOUT(hub.BaudSearchStatus(), bsFixed, 3000);
        QCOMPARE(hub.ExpectedLifeCheckPacket(), int(DTMPModuleOperatingModeRespond));
        auto inject = [&](int dtype, const QByteArray& data) {
            TDebugDatagram d = MakeDatagram(dtype, data);
            d.Size = uint16_t(d.Size + 8);
            hub.DoTransceiveEvents(d, tcKVXModule);
        };
        inject(DTMPLifeCheck, QByteArray(8, '\1'));
        QCOMPARE(others, 1);
        QVERIFY(hub.PortStatus().ComStatus != psOK);
        inject(DTMPModuleOperatingModeRespond, QByteArray(1, '\1'));
        QCOMPARE(hub.PortStatus().ComStatus, psOK);
    }

    void driverProgramForwarding() {
        TRig r(115200);
        r.Settings.WriteBool("COM", "CBLayer3Connect.Checked", true);
        r.Start();
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, Long);
        QVERIFY(r.Hub.DriverServerPort() != 0);
        QSignalSpy connected(&r.Hub, &TCOM::OnKVXLayer3Connect);
        QTcpSocket driver;
        driver.connectToHost(QHostAddress::LocalHost, r.Hub.DriverServerPort());
        QVERIFY(driver.waitForConnected(5000));
        QTRY_VERIFY(r.Hub.DriverConnected());
        QCOMPARE(connected.size(), 1);

        // A poll answered at once by the module's queued packet: sent once, the answer forwarded.
        TCanPacket spontaneous;
        spontaneous.PacketType = 20;
        spontaneous.Address = 7;
        r.Module->QueueDriverPacket(spontaneous);
        r.Sent.clear();
        const QByteArray poll = Frame(DTCanMessage, QByteArray(1, char(dvpDataRequest)));
        driver.write(poll);
        driver.flush();
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += driver.readAll()).size() >= 16, 5000);
        QCOMPARE(got.size(), 16); // one 1002 frame with its 8 data bytes, and nothing else
        QCOMPARE(uint8_t(got[3]) | (uint8_t(got[4]) << 8), DTCanMessage);
        QCOMPARE(uint8_t(got[5]), uint8_t(20));
        TDebugBuffer b;
        std::memcpy(b.Data, got.constData(), size_t(got.size()));
        QVERIFY(VerifyCheckSum(b)); // a fresh checksum and end flag
        QCOMPARE(uint8_t(got[got.size() - 1]), EndFlag);
        QVERIFY(!r.Hub.TcpRetryActive()); // the answer stopped the repetition: nothing goes out again
        QCOMPARE(r.CountSent(DTCanMessage), 1);
        QCOMPARE(r.Hub.TcpMessageLostCntr(), 0);
        // The life check answers (701) flowed all the time but were not forwarded.
        QVERIFY(driver.readAll().isEmpty());

        // An unanswered request is repeated every 500 ms; the answer comes after the third send.
        r.Sent.clear();
        r.Hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram& d) {
            r.Sent << d.DType;
            if (d.DType == DTCanMessage && r.CountSent(DTCanMessage) == 3) {
                QTimer::singleShot(0, &r.Hub, [&] {
                    TDebugDatagram a = MakeDatagram(DTCanMessage, QByteArray(8, '\x15'));
                    a.Size = uint16_t(a.Size + 8);
                    r.Hub.DoTransceiveEvents(a, tcKVXModule);
                });
            }
        });
        driver.write(Frame(DTCanMessage, QByteArray("\x17\x00\x63\x00\x00\x00", 6))); // a control the module ignores
        driver.flush();
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.TcpMessageLostCntr(), 2, 5000);
        QTRY_VERIFY(!r.Hub.TcpRetryActive());
        QCOMPARE(r.CountSent(DTCanMessage), 3);
        QCOMPARE(r.Hub.TcpMessageLostCntr(), 2);

        // Anything outside the driver packet range is refused and counted, never sent to the module.
        r.Sent.clear();
        driver.readAll();
        driver.write(Frame(DTPMEepromWrite, QByteArray(12, '\0')));
        driver.flush();
        QTRY_COMPARE(r.Hub.Layer3RefusedCntr(), 1);
        QCOMPARE(r.CountSent(DTPMEepromWrite), 0);

        // A disconnect stops the repetition of a pending request.
        r.Module->SetAnswering(false);
        driver.write(poll);
        driver.flush();
        QTRY_VERIFY(r.Hub.TcpRetryActive());
        QSignalSpy gone(&r.Hub, &TCOM::OnKVXLayer3Disconnect);
        driver.disconnectFromHost();
        QTRY_COMPARE(gone.size(), 1);
        QVERIFY(!r.Hub.TcpRetryActive());
    }

    void driverFramesAssembledAndBadLengthDropsConnection() {
        TRig r(115200);
        r.Settings.WriteBool("COM", "CBLayer3Connect.Checked", true);
        r.Settings.WriteBool("COM", "CBLifeTest.Checked", false);
        r.Start();
        QTcpSocket driver;
        driver.connectToHost(QHostAddress::LocalHost, r.Hub.DriverServerPort());
        QVERIFY(driver.waitForConnected(5000));
        QTRY_VERIFY(r.Hub.DriverConnected());
        QList<int> fromDriver;
        r.Hub.RegisterReceiver(DTAllData, [&](const TDebugDatagram& d) { fromDriver << d.Size; });
        // Two frames in one write, one split over two writes; checksums are not checked.
        QByteArray f3 = Frame(DTCanMessage, QByteArray(3, '\1'));
        f3[f3.size() - 2] = 0x7F;
        driver.write(Frame(DTCanMessage, QByteArray(1, '\1')) + f3 + Frame(DTCanMessage, QByteArray(6, '\2')).left(4));
        driver.flush();
        QTRY_COMPARE(fromDriver.size(), 2);
        driver.write(Frame(DTCanMessage, QByteArray(6, '\2')).mid(4));
        driver.flush();
        QTRY_COMPARE(fromDriver, (QList<int>{1, 3, 6}));
        // A length outside 8..500 drops the connection.
        driver.write(QByteArray("\x02\x07\x00\xEA\x03", 5));
        driver.flush();
        QTRY_VERIFY(!r.Hub.DriverConnected());
    }

    void firstDriverProgramOnly() {
        TRig r(115200);
        r.Settings.WriteBool("COM", "CBLayer3Connect.Checked", true);
        r.Settings.WriteBool("COM", "CBLifeTest.Checked", false);
        r.Start();
        QVERIFY(r.Hub.DriverServerListening());
        QCOMPARE(r.Hub.DriverServerAddress(), QHostAddress(QHostAddress::LocalHost)); // this computer only
        QSignalSpy connected(&r.Hub, &TCOM::OnKVXLayer3Connect);
        QTcpSocket first, second;
        first.connectToHost(QHostAddress::LocalHost, r.Hub.DriverServerPort());
        QVERIFY(first.waitForConnected(5000));
        QTRY_VERIFY(r.Hub.DriverConnected());
        second.connectToHost(QHostAddress::LocalHost, r.Hub.DriverServerPort());
        QTRY_COMPARE(second.state(), QAbstractSocket::UnconnectedState); // turned away
        QCOMPARE(connected.size(), 1);
        QCOMPARE(first.state(), QAbstractSocket::ConnectedState);
        QVERIFY(r.Hub.DriverConnected());
    }

    // A size field outside 4..8193 on the main TCP link cannot be resynchronised: the hub reports
    // it, drops the connection and connects again.
    void tcpSizeError_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("size 3") << int(mfSizeLo) << int(pkSizeLoError);
        QTest::newRow("size 8194") << int(mfSizeHi) << int(pkSizeHiError);
    }
    void tcpSizeError() {
        QFETCH(int, kind);
        QFETCH(int, status);
        TRig r(115200, false);
        r.Settings.WriteBool("COM", "CBLifeTest.Checked", false);
        r.Start();
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, 8000);
        QCOMPARE(r.Tcp->ConnectionCount(), 1);
        r.Module->SendMalformed(TSimMalformKind(kind));
        QTRY_COMPARE(int(r.Hub.PortStatus().PacketStatus), status);
        QTRY_VERIFY(!r.Hub.MainTcpPortConnected());
        // Connected again by the retry timer; datagrams flow again.
        QTRY_VERIFY_WITH_TIMEOUT(r.Hub.MainTcpPortConnected(), MainTcpRetryInterval + 3000);
        int answers = 0;
        r.Hub.RegisterReceiver(DTMPLifeCheck, [&](const TDebugDatagram&) { ++answers; });
        SendDebugCommand(r.Hub, DTPMLifeCheck);
        QTRY_COMPARE(answers, 1);
        QCOMPARE(int(r.Hub.PortStatus().PacketStatus), int(pkOK));
    }

    void noDriverSocketWithTcpSelected() {
        TRig r(115200, false);
        r.Settings.WriteBool("COM", "CBLayer3Connect.Checked", true);
        r.Start();
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, 8000);
        QVERIFY(!r.Hub.DriverServerListening());
        QVERIFY(!r.Hub.DriverConnected());
    }

    void switchToTcpDropsTheDriver() {
        TRig r(115200);
        r.Settings.WriteBool("COM", "CBLayer3Connect.Checked", true);
        r.Start();
        QTRY_COMPARE_WITH_TIMEOUT(r.Hub.PortStatus().ComStatus, psOK, Long);
        const quint16 port = r.Hub.DriverServerPort();
        QTcpSocket driver;
        driver.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(driver.waitForConnected(5000));
        QTRY_VERIFY(r.Hub.DriverConnected());
        // A request the module does not answer is being repeated...
        r.Module->SetAnswering(false);
        driver.write(Frame(DTCanMessage, QByteArray(1, char(dvpDataRequest))));
        driver.flush();
        QTRY_VERIFY(r.Hub.TcpRetryActive());
        // ...until "TCP" is selected: the driver is dropped, nothing is repeated, nobody can connect.
        QSignalSpy gone(&r.Hub, &TCOM::OnKVXLayer3Disconnect);
        r.Hub.SetSerialInterface(false);
        QCOMPARE(gone.size(), 1);
        QVERIFY(!r.Hub.TcpRetryActive());
        QVERIFY(!r.Hub.DriverServerListening());
        QTRY_COMPARE(driver.state(), QAbstractSocket::UnconnectedState);
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!late.waitForConnected(5000));
        // Back on "Serial" the server listens again.
        r.Hub.SetSerialInterface(true);
        QVERIFY(r.Hub.DriverServerListening());
    }
};

QTEST_GUILESS_MAIN(TstE2eLifeCheck)
#include "tst_e2e_lifecheck.moc"
