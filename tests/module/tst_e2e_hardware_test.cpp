// The hardware test and the port test end to end against the virtual module over loopback TCP:
// memory results set from the module's console, the LED round trip, the reset test seeing the link
// drop (or not), and the port test reading the shipped description file, unlocking with "HW-Access",
// switching an output and showing a driven input.

#include "driver_packets.h"
#include "hardware_test.h"
#include "module_e2e_rig.h"
#include "op_mode.h"
#include "port_test.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace kvxtest;

namespace {
struct THwRig : TModuleRig {
    TDriverPacketService Packets{Hub};
    TModuleOpModeControl OpMode{Hub, Packets};
    THardwareTestEngine Engine{Hub, &OpMode, [this] { return Scenario.HardwareType; }};
    TPortTestEngine Ports{Hub, &OpMode};
    explicit THwRig(int hw = HwKVXiHub) : TModuleRig(hw) {
        // A short life check, so that a reset's silence shows as a lost link within a second.
        Settings.WriteBool("COM", "CBLifeTest.Checked", true);
        Settings.WriteString("COM", "VLifeTest.Text", "1");
        OpMode.Start();
        Engine.Start();
        Ports.Start();
    }
    QString Console(const QString& line) { return Control->Execute(line); }
};
} // namespace

class TstE2eHardwareTest : public QObject {
    Q_OBJECT
private slots:
    void memoryLamps() {
        THwRig r;
        QVERIFY(r.Start());
        r.OpMode.ActOperatingMode = OpModeFullStop;
        r.Engine.SetShown(true);
        r.Engine.MemoryTest();
        QTRY_COMPARE_WITH_TIMEOUT(r.Engine.LampValue(hlEeprom), cLampPassed, 5000);
        QCOMPARE(r.Engine.LampValue(hlRam), cLampPassed);
        QCOMPARE(r.Engine.LampValue(hlFlash), cLampPassed);
        QVERIFY(r.Console("hwtest eeprom fail").contains("eeprom"));
        r.Engine.MemoryTest();
        QCOMPARE(r.Engine.LampValue(hlEeprom), cLampNotTested); // reset by the button
        QTRY_COMPARE_WITH_TIMEOUT(r.Engine.LampValue(hlEeprom), cLampFailed, 5000);
        QCOMPARE(r.Engine.LampValue(hlRam), cLampPassed);
    }

    void ledRoundTrip_data() {
        QTest::addColumn<int>("hw");
        QTest::newRow("hub: old request") << int(HwKVXiHub);
        QTest::newRow("gateway: LED request") << int(HwTarrowGateway);
    }
    void ledRoundTrip() {
        QFETCH(int, hw);
        THwRig r(hw);
        QVERIFY(r.Start());
        r.OpMode.ActOperatingMode = OpModeFullStop;
        r.Engine.SetShown(true);
        r.Engine.LedClick(hlRed1);
        QTRY_COMPARE_WITH_TIMEOUT(r.Engine.LampValue(hlRed1), 1, 5000);
        QCOMPARE(r.Module->HwTest().Led(1), 1);
        r.Engine.LedClick(hlRed1);
        QTRY_COMPARE_WITH_TIMEOUT(r.Engine.LampValue(hlRed1), 2, 5000);
        QCOMPARE(r.Module->HwTest().Led(1), 2);
        // An input: the module's tamper contact.
        r.Console("hwtest tamper on");
        r.Console("hwtest pushbutton on");
        r.Engine.InputClick(hw == HwKVXiHub ? hlPushButton : hlTamper);
        QTRY_COMPARE_WITH_TIMEOUT(r.Engine.LampValue(hw == HwKVXiHub ? hlPushButton : hlTamper), 1, 5000);
    }

    void resetTest_data() {
        QTest::addColumn<bool>("drops");
        QTest::addColumn<int>("lamp");
        QTest::newRow("link drops and returns") << true << cLampPassed;
        QTest::newRow("resetdrop off") << false << cLampFailed;
    }
    void resetTest() {
        QFETCH(bool, drops);
        QFETCH(int, lamp);
        THwRig r;
        QVERIFY(r.Start());
        QTRY_VERIFY_WITH_TIMEOUT(r.Hub.PortStatusOk(), 5000);
        r.Module->SetTimeScale(0.4); // a silence of a second: several missed life checks
        if (!drops) r.Console("hwtest resetdrop off");
        r.OpMode.ActOperatingMode = OpModeFullStop;
        r.Engine.SetTestingInterval(50);
        r.Engine.SetResetTimeout(drops ? 8000 : 1500);
        r.Engine.SetShown(true);
        r.Engine.HwReset();
        QCOMPARE(r.Engine.ResetTestState(), rtResetting);
        QTRY_VERIFY_WITH_TIMEOUT(!r.Engine.ResetTimerActive(), 10000);
        QCOMPARE(r.Engine.LampValue(hlReset), lamp);
        QCOMPARE(r.Module->TraceEntries().isEmpty(), false);
    }

    void portTest() {
        THwRig r;
        QVERIFY(r.Start());
        QVERIFY(r.Ports.LoadDescription(DataDir() + QStringLiteral("/PortConfigKvxL.msg")));
        QVERIFY(r.Ports.Ports().Problems.isEmpty());
        // The default scenario runs: the pins are locked.
        r.Ports.RequestOperatingMode();
        QTRY_COMPARE_WITH_TIMEOUT(r.Ports.OperatingModeText(), QStringLiteral("Running"), 5000);
        QVERIFY(!r.Ports.IoPortsEnabled());
        QSignalSpy done(&r.Ports, &TPortTestEngine::PassDone);
        r.Ports.StartPortsUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
        const int pin = 16; // GPIO5, an output at 0
        TIoPort* out = r.Ports.Ports().Port(pin);
        QVERIFY(out && out->FMode == ioOutput && out->FControlEnabled);
        QVERIFY(!r.Ports.LevelClick(pin));
        // "HW-Access": full stop at once; the next report unlocks.
        r.Ports.HwAccess();
        r.Ports.RequestOperatingMode();
        QTRY_VERIFY_WITH_TIMEOUT(r.Ports.IoPortsEnabled(), 5000);
        QCOMPARE(r.Ports.OperatingModeText(), QStringLiteral("Stopped"));
        QVERIFY(r.Ports.LevelClick(pin));
        QTRY_COMPARE_WITH_TIMEOUT(out->FState, 1, 5000);
        QCOMPARE(r.Module->HwTest().PortLevel(out->FPortNr), 1);
        // A driven input shows after "Update".
        TIoPort* in = r.Ports.Ports().Port(18); // GPIO7, port 17
        QCOMPARE(in->FPortNr, 17);
        QCOMPARE(in->FState, 0);
        r.Console("port 17 1");
        r.Ports.StartPortsUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 10000);
        QCOMPARE(in->FState, 1);
        // A changeable pin's direction: the module takes it in full stop.
        QVERIFY(r.Ports.DirectionClick(18));
        QTRY_VERIFY_WITH_TIMEOUT(r.Module->HwTest().PortOutput(17), 5000);
        // A fixed pin's direction cannot be clicked.
        QVERIFY(!r.Ports.DirectionClick(4));
    }

    // Every shipped description file reads without a problem and agrees with its scenario's port bits.
    void shippedDescriptions_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("scenario");
        QTest::newRow("KVX-L") << "PortConfigKvxL.msg" << "scenarios/default.json";
    }
    void shippedDescriptions() {
        QFETCH(QString, file);
        QFETCH(QString, scenario);
        const QStringList shipped = QDir(DataDir()).entryList({QStringLiteral("PortConfig*.msg")}, QDir::Files);
        QVERIFY(shipped.contains(file));
        TIoPorts ports;
        QVERIFY(ports.LoadFile(DataDir() + u'/' + file));
        QVERIFY2(ports.Problems.isEmpty(), qPrintable(ports.ProblemTexts().join('\n')));
        QVERIFY(!ports.FPortsTitle.isEmpty());
        QString error;
        const auto s = LoadSimScenario(DataDir() + u'/' + scenario, &error);
        QVERIFY2(s, qPrintable(error));
        QMap<int, TSimPortBit> bits;
        for (const TSimPortBit& b : s->HwTest.Ports) bits.insert(b.Bit, b);
        int withPort = 0;
        for (int n : ports.PinNumbers()) {
            const TIoPort* p = ports.Port(n);
            if (!p->HasPort()) continue;
            ++withPort;
            QVERIFY2(bits.contains(p->FPortNr), qPrintable(QStringLiteral("pin %1").arg(n)));
            const TSimPortBit b = bits.value(p->FPortNr);
            QCOMPARE(b.Output, p->FMode == ioOutput);
            QCOMPARE(b.Changeable, p->FModeEnabled);
            if (b.Output) QCOMPARE(b.Level, p->FControl);
        }
        QCOMPARE(withPort, int(bits.size()));
    }
};

QTEST_GUILESS_MAIN(TstE2eHardwareTest)
#include "tst_e2e_hardware_test.moc"
