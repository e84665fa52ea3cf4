// The hub's serial receiver against the virtual module's serial fault modes over a pseudo-terminal:
// frames split over several writes, two frames in one write, a stray sync byte in noise before each
// frame, and frames stretched beyond the receive timeout, also for a long frame at a low rate.

#include "com_hub.h"
#include "datagram_records.h"
#include "sim_control.h"
#include "sim_module.h"
#include "sim_pty_link.h"
#include "sim_scenario.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The virtual module on a pseudo-terminal and a hub at a fixed rate on the other side, with the life
// test off so that only the test's datagrams flow once the module has answered.
struct TRig {
    QTemporaryDir Dir;
    TSimScenario Scenario = DefaultSimScenario();
    std::unique_ptr<TSimModule> Module;
    std::unique_ptr<TSimPtyLink> Pty;
    std::unique_ptr<TSimControl> Control;
    TMemorySettingsStore Settings;
    TCOM Hub;
    QList<int> Received; // DType of every datagram dispatched
    QList<int> Eeprom;   // data bytes of every EEPROM answer
    QList<int> PacketErrors;

    explicit TRig(int baud) {
        Scenario.PowerOnBaud = baud;
        Module = std::make_unique<TSimModule>(Scenario, TSimSettings());
        Pty = std::make_unique<TSimPtyLink>(*Module);
        QString err;
        if (!Pty->Open(Dir.filePath("module"), &err)) qWarning() << err;
        Control = std::make_unique<TSimControl>(*Module, nullptr, Pty.get());
        Settings.WriteBool("COM", "CBSwitchModuleBaud.Checked", false);
        Settings.WriteBool("COM", "CBLifeTest.Checked", false);
        Hub.SetApplicationStarted(true);
        Hub.SetExpertMode(true);
        Hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        Hub.RegisterReceiver(DTAllData, [this](const TDebugDatagram& d) {
            Received << d.DType;
            if (d.DType == DTMPEepromData) Eeprom << TEepromDataPacket::Read(d).Data.size();
        });
        QObject::connect(&Hub, &TCOM::PortStatusChanged, [this](const TPortStatus& s) {
            if (s.PacketStatus != pkOK) PacketErrors << s.PacketStatus;
        });
        Hub.VPortChange(Pty->LinkPath());
        Hub.Start(&Settings);
        const int index = BaudRateIndexOf(baud);
        if (index != Hub.BaudIndex()) Hub.SetBaudIndex(index);
    }
    bool Ready() {
        return QTest::qWaitFor([&] { return Hub.PortStatus().ComStatus == psOK; }, 8000) &&
               Hub.PortStatus().Baudrate == Module->CurrentBaud();
    }
    QString Console(const QString& line) { return Control->Execute(line); }
    int Count(int dtype) const { return int(Received.count(dtype)); }
};

} // namespace

class TstE2eSerialFaults : public QObject {
    Q_OBJECT
private slots:
    void everyFrameArrives_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("noiseReported");
        QTest::newRow("pieces with gaps") << "pieces 4 40" << false;
        QTest::newRow("two frames per write") << "coalesce" << false;
        QTest::newRow("stray sync byte in noise") << "noise" << true;
    }
    void everyFrameArrives() {
        QFETCH(QString, mode);
        QFETCH(bool, noiseReported);
        TRig r(115200);
        QVERIFY(r.Ready());
        QVERIFY(r.PacketErrors.isEmpty());
        QVERIFY(r.Console("serial " + mode).startsWith(QLatin1String("serial output")));
        const quint64 before = r.Pty->FramesSent();
        for (int i = 0; i < 5; ++i) r.Console(QStringLiteral("status 1 %1").arg(i));
        SendDebugCommand(r.Hub, DTPMSwVersionGet); // answered as the sixth frame
        QTRY_COMPARE_WITH_TIMEOUT(r.Count(DTMPCommonStatusMessage), 5, 5000);
        QTRY_COMPARE(r.Count(DTMPSwVersion), 1);
        QCOMPARE(r.Pty->FramesSent() - before, quint64(6));
        // Noise costs only a report: the frames it touched all came through.
        QCOMPARE(r.PacketErrors.contains(pkChecksumError), noiseReported);
    }

    // A frame whose rest comes later than the receive timeout is dropped, and only that frame;
    // at 2400 baud a long EEPROM answer needs longer on the line and is given the time.
    void stretchedFrames_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("eepromBytes");
        QTest::addColumn<int>("stretchMs");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("115200, within the timeout") << 115200 << 16 << 700 << true;
        QTest::newRow("115200, beyond the timeout") << 115200 << 16 << 1400 << false;
        QTest::newRow("2400, 257 bytes on the line") << 2400 << 257 << 1300 << true;
        QTest::newRow("2400, 16 bytes beyond the timeout") << 2400 << 16 << 1400 << false;
    }
    void stretchedFrames() {
        QFETCH(int, baud);
        QFETCH(int, eepromBytes);
        QFETCH(int, stretchMs);
        QFETCH(bool, accepted);
        TRig r(baud);
        QVERIFY(r.Ready());
        QVERIFY(r.Console(QStringLiteral("serial stretch %1").arg(stretchMs)).startsWith(QLatin1String("serial output")));
        const quint64 before = r.Pty->FramesSent();
        TEepromReadRequestPacket req;
        req.Address = 0x40;
        req.DataCount = uint16_t(eepromBytes);
        TDebugDatagram d;
        req.Write(d);
        QVERIFY(r.Hub.SendDebugDatagram(d));
        QTRY_VERIFY_WITH_TIMEOUT(r.Pty->FramesSent() == before + 1 && !r.Pty->OutputPending(), stretchMs + 3000);
        // Marker frames behind it until one arrives: the rest of a dropped frame is hunted through
        // like line noise, and the receiver finds its way back to the frames behind it.
        r.Console("serial normal");
        QTRY_VERIFY_WITH_TIMEOUT((r.Console("status 1 99"), r.Count(DTMPCommonStatusMessage) > 0), 8000);
        QCOMPARE(r.Count(DTMPEepromData), accepted ? 1 : 0);
        if (accepted) QCOMPARE(r.Eeprom, QList<int>{eepromBytes});
    }
};

QTEST_GUILESS_MAIN(TstE2eSerialFaults)
#include "tst_e2e_serial_faults.moc"
