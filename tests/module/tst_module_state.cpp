// The module state kept from the status packets: hardware type, loop side, the hub detection by the
// controller life check, the AUX relay and the battery warning.

#include "module_state.h"

#include <QSignalSpy>
#include <QTest>

namespace {
void Inject(TCOM& hub, int dtype, const QByteArray& data) {
    TDebugDatagram d = MakeDatagram(dtype, data);
    d.Size = uint16_t(d.Size + 8);
    hub.DoTransceiveEvents(d, tcKVXModule);
}
QByteArray Status(uint8_t mode, uint8_t hw) { return QByteArray("\0\3\0\0\0\0\0", 7).prepend(char(mode)).left(7) + char(hw); }
} // namespace

class TstModuleState : public QObject {
    Q_OBJECT
private slots:
    void opModeShortStr_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Stopped";
        QTest::newRow("1 with flags") << (1 | 0x80 | 0x20) << "Normal";
        QTest::newRow("2") << 2 << "EMC Test";
        QTest::newRow("3") << 3 << "Bus Test";
        QTest::newRow("15") << 15 << "Factory Def.";
        QTest::newRow("7") << 7 << "07h";
        QTest::newRow("12") << 12 << "0Ch";
    }
    void opModeShortStr() {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QCOMPARE(OpModeShortStr(mode), text);
    }

    void hardwareTypeAndLoopSide_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("hwByte");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("side");
        QTest::newRow("new style hub") << 0x01 << 0x83 << int(HwKVXiHub) << "";
        QTest::newRow("new style gateway, side 1") << 0x21 << 0x82 << int(HwTarrowGateway) << "1";
        QTest::newRow("old style KVX-L, side 2") << (0x10 | 0x40) << 0x00 << int(HwKvxL) << "2";
        QTest::newRow("old style KVX-S, error side") << 0x60 << 0x03 << int(HwKvxS) << "Err";
    }
    void hardwareTypeAndLoopSide() {
        QFETCH(int, mode);
        QFETCH(int, hwByte);
        QFETCH(int, type);
        QFETCH(QString, side);
        TCOM hub;
        TModuleStateKeeper k(hub);
        Inject(hub, DTMPLifeCheck, Status(uint8_t(mode), uint8_t(hwByte)));
        QCOMPARE(int(k.HardwareType()), type);
        QCOMPARE(k.LoopSideText(), side);
    }

    void shortPacketIgnored() {
        TCOM hub;
        TModuleStateKeeper k(hub);
        Inject(hub, DTMPLifeCheck, QByteArray(6, '\x10'));
        QVERIFY(!k.HaveStatus());
    }

    void controllerAnswerMakesHub() {
        TCOM hub;
        hub.SetApplicationStarted(true);
        TModuleStateKeeper k(hub);
        QList<int> sent;
        hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram& d) { sent << d.DType; });
        QSignalSpy relay(&k, &TModuleStateKeeper::AuxRelayReported);
        // A KVX-L asks its controller board.
        Inject(hub, DTMPLifeCheck, Status(0x11, 0x00));
        QCOMPARE(int(k.HardwareType()), int(HwKvxL));
        QCOMPARE(sent, QList<int>{DTPCLifeCheck});
        // The answer (first since start: relay state applied) marks a hub for the next packet.
        Inject(hub, DTCPLifeCheck, QByteArray("\0\1\0\0", 4));
        QCOMPARE(relay.size(), 1);
        QCOMPARE(relay[0][0].toBool(), false); // relay at 28 V while "12 V AUX" was checked
        Inject(hub, DTMPLifeCheck, Status(0x11, 0x00));
        QCOMPARE(int(k.HardwareType()), int(HwKVXiHub));
        // Without a further answer the next packet falls back to what the module says.
        Inject(hub, DTMPLifeCheck, Status(0x11, 0x00));
        QCOMPARE(int(k.HardwareType()), int(HwKvxL));
        // Later answers change the relay only with byte 3 = 1.
        Inject(hub, DTCPLifeCheck, QByteArray("\0\1\1\0", 4));
        QCOMPARE(relay.size(), 1);
        Inject(hub, DTCPLifeCheck, QByteArray("\0\1\1\1", 4));
        QCOMPARE(relay.size(), 2);
        QCOMPARE(relay[1][0].toBool(), true);
        // A KVX-S has no controller board (the packet after the last answer still counts as a hub).
        Inject(hub, DTMPLifeCheck, Status(0x01, 0x80));
        sent.clear();
        Inject(hub, DTMPLifeCheck, Status(0x01, 0x80));
        QCOMPARE(int(k.HardwareType()), int(HwKvxS));
        QVERIFY(sent.isEmpty());
    }

    void noControllerCheckWhileTrafficLogs() {
        TCOM hub;
        hub.SetApplicationStarted(true);
        TModuleStateKeeper k(hub);
        QList<int> sent;
        hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram& d) { sent << d.DType; });
        SendDebugCommand(hub, DTPMTrafficLogMode, 1); // traffic logging pauses the controller check
        QVERIFY(hub.ControllerLiveCheckPaused());
        sent.clear();
        Inject(hub, DTMPLifeCheck, Status(0x01, 0x83));
        QVERIFY(sent.isEmpty());
    }

    void batteryWarning() {
        TCOM hub;
        TModuleStateKeeper k(hub);
        QSignalSpy low(&k, &TModuleStateKeeper::BatteryLow);
        Inject(hub, DTCPLifeCheck, QByteArray("\0\0\1\0", 4));
        QTRY_COMPARE(low.size(), 1);
        k.BatteryWarningAnswered(true); // Ignore: not again in this run
        Inject(hub, DTCPLifeCheck, QByteArray("\0\0\1\0", 4));
        QTest::qWait(1300);
        QCOMPARE(low.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstModuleState)
#include "tst_module_state.moc"
