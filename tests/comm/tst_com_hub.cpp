// The hub against real links: a pseudo-terminal as the serial port and a loopback TCP server as the
// module; and the receiver registry's dispatch rules.

#include "com_hub.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
QByteArray Hex(const char* s) { return QByteArray::fromHex(QByteArray(s).replace(' ', "")); }
QByteArray Frame(int dtype, const QByteArray& data = {}) { return SerialFrameOf(MakeDatagram(dtype, data)); }

struct TSeen {
    int DType;
    int Size;
    QByteArray Data;
};

// A hub on a pseudo-terminal, with the life check quiet so that only the test's datagrams flow.
struct TSerialHub {
    kvxtest::TPtyPair Pty;
    TMemorySettingsStore Settings;
    TCOM Hub;
    explicit TSerialHub(int driverPort = -1) {
        if (driverPort >= 0) Settings.WriteString("COM", "VLayer3Port.Text", QString::number(driverPort));
        Settings.WriteBool("COM", "CBLifeTest.Checked", false);
        Settings.WriteBool("COM", "CBSwitchModuleBaud.Checked", false);
        Hub.SetApplicationStarted(true);
        Hub.SetExpertMode(true);
        Hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        Hub.VPortChange(Pty.SlavePath());
        Hub.Start(&Settings);
    }
    // The next frame the hub wrote, leaving out the fixed state's single life check.
    QByteArray NextFrame() {
        for (;;) {
            while (FPending.size() < 3 || FPending.size() < (uint8_t(FPending[1]) | (uint8_t(FPending[2]) << 8))) {
                const QByteArray more = Pty.ReadAtLeast(1, 3000);
                if (more.isEmpty()) return FPending;
                FPending += more;
            }
            const int len = uint8_t(FPending[1]) | (uint8_t(FPending[2]) << 8);
            const QByteArray f = FPending.left(len);
            FPending.remove(0, len);
            if (f != Frame(700)) return f;
        }
    }
    QByteArray FPending;
};
} // namespace

class TstComHub : public QObject {
    Q_OBJECT
private slots:
    void serialWorkedExamples() {
        TSerialHub h;
        QVERIFY(h.Hub.SerialPortOpen());
        QList<int> hookSizes; // the TX hook sees the frame length
        h.Hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram& d) {
            if (d.DType != DTPMLifeCheck || hookSizes.isEmpty()) hookSizes << d.Size;
        });
        SendDebugCommand(h.Hub, 700);
        QCOMPARE(h.Pty.ReadAtLeast(8, 3000).toHex(' '), Hex("02 08 00 BC 02 C8 00 03").toHex(' '));
        // The send timer runs: the next frame waits for a module frame or the 200 ms tick.
        SendDebugCommand(h.Hub, 703, 5);
        QCOMPARE(h.Hub.QueuedBytes(), 9);
        QCOMPARE(h.Pty.ReadAtLeast(9, 3000).toHex(' '), Hex("02 09 00 BF 02 05 D1 00 03").toHex(' '));
        QCOMPARE(hookSizes, (QList<int>{8, 9}));
    }

    void outputQueueReleasedByReceivedFrame() {
        TSerialHub h;
        h.Hub.SetSendInterval(60000); // no tick during the test: only received frames release
        SendDebugCommand(h.Hub, 650);
        SendDebugCommand(h.Hub, 652);
        SendDebugCommand(h.Hub, 654);
        QCOMPARE(h.NextFrame(), Frame(650));
        QCOMPARE(h.Hub.QueuedBytes(), 16);
        // A frame from the module releases exactly one queued frame at once.
        QSignalSpy spy(&h.Hub, &TCOM::PortStatusChanged);
        h.Pty.Write(Frame(651, QByteArray(103, 'v')));
        QTRY_COMPARE(h.Hub.QueuedBytes(), 8);
        QCOMPARE(h.NextFrame(), Frame(652));
        h.Pty.Write(Frame(651));
        QTRY_COMPARE(h.Hub.QueuedBytes(), 0);
        QCOMPARE(h.NextFrame(), Frame(654));
    }

    void outputQueueReleasedByTheTick() {
        TSerialHub h;
        SendDebugCommand(h.Hub, 650);
        SendDebugCommand(h.Hub, 652);
        QCOMPARE(h.NextFrame(), Frame(650));
        QCOMPARE(h.Hub.QueuedBytes(), 8);
        // With no frame from the module the next tick lets it go.
        QTRY_COMPARE_WITH_TIMEOUT(h.Hub.QueuedBytes(), 0, 2000);
        QCOMPARE(h.NextFrame(), Frame(652));
    }

    void outputQueueBoundIsReported() {
        TSerialHub h;
        QSignalSpy notQueued(&h.Hub, &TCOM::DatagramNotQueued);
        SendDebugCommand(h.Hub, 700); // written at once, starts the send timer
        const TDebugDatagram big = MakeDatagram(2030, QByteArray(2000, 'e'));
        int queued = 0;
        while (h.Hub.SendDebugDatagram(big)) ++queued;
        QCOMPARE(queued, 4); // 4 x 2008 bytes fit in 8188, the fifth does not
        QCOMPARE(notQueued.size(), 1);
        QCOMPARE(notQueued[0][0].toInt(), 2030);
        QCOMPARE(int(h.Hub.PortStatus().PacketStatus), int(pkBufferOverflow));
    }

    void serialReceiveAndZerosBehindData() {
        TSerialHub h;
        QList<TSeen> seen;
        QByteArray behind;
        h.Hub.RegisterReceiver(DTAllData, [&](const TDebugDatagram& d) {
            seen.append({d.DType, d.Size, QByteArray(reinterpret_cast<const char*>(d.Data), d.Size)});
            behind = QByteArray(reinterpret_cast<const char*>(d.Data) + d.Size, 16);
        });
        int hookSize = -1;
        h.Hub.RegisterReceiver(DTMPData, [&](const TDebugDatagram& d) { hookSize = d.Size; });
        // A long frame, then a short one split over two writes, with garbage in between.
        h.Pty.Write(Frame(801, QByteArray(200, 'L')) + QByteArray("\x55\x66", 2) + Frame(701, Hex("01 03")).left(5));
        QTRY_COMPARE(seen.size(), 1);
        h.Pty.Write(Frame(701, Hex("01 03")).mid(5));
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen[1].DType, 701);
        QCOMPARE(seen[1].Size, 2);
        QCOMPARE(seen[1].Data, Hex("01 03"));
        QCOMPARE(behind, QByteArray(16, '\0')); // never bytes of the earlier frame
        QCOMPARE(hookSize, 10);                 // the RX hook sees the frame length
    }

    void incompleteFrameDroppedAfterReceiveTimeout() {
        TSerialHub h;
        QList<int> types;
        h.Hub.RegisterReceiver(DTAllData, [&](const TDebugDatagram& d) { types.append(d.DType); });
        const QByteArray f = Frame(701, QByteArray(8, 'a'));
        h.Pty.Write(f.left(6));
        QTest::qWait(ProtocolRecvTimeoutInterval + 400); // the receive timeout drops the partial frame
        h.Pty.Write(f.mid(6) + Frame(2002, Hex("01")));
        QTRY_COMPARE(types, QList<int>{2002});
    }

    void checksumErrorReported() {
        TSerialHub h;
        QList<int> types;
        h.Hub.RegisterReceiver(DTAllData, [&](const TDebugDatagram& d) { types.append(d.DType); });
        QByteArray bad = Frame(701, QByteArray(8, 'a'));
        bad[6] = 'b';
        QList<int> reported;
        QObject::connect(&h.Hub, &TCOM::PortStatusChanged, [&](const TPortStatus& s) { reported << s.PacketStatus; });
        h.Pty.Write(bad + Frame(2002, Hex("01")));
        QTRY_COMPARE(types, QList<int>{2002});
        // Reported first; the refused frame's own bytes may hold further faults; the good frame ends it.
        QCOMPARE(reported.value(0), int(pkChecksumError));
        QCOMPARE(reported.last(), int(pkOK));
        // The error was reported, then the good frame set the status back to OK.
        QCOMPARE(int(h.Hub.PortStatus().PacketStatus), int(pkOK));
    }

    void dispatchRules() {
        TCOM hub;
        QStringList calls;
        auto frameOf = [](int dtype, const QByteArray& data) {
            TDebugDatagram d = MakeDatagram(dtype, data);
            d.Size = uint16_t(d.Size + 8);
            return d;
        };
        hub.RegisterReceiver(701, [&](const TDebugDatagram& d) { calls << QStringLiteral("a%1/%2").arg(d.DType).arg(d.Size); });
        hub.RegisterReceiver(DTAllData, [&](const TDebugDatagram& d) { calls << QStringLiteral("all%1").arg(d.DType); });
        hub.RegisterReceiver(701, [&](const TDebugDatagram&) {
            calls << "thrower";
            throw std::runtime_error("receiver fault");
        });
        hub.RegisterReceiver(701, [&](const TDebugDatagram&) { calls << "after"; });
        hub.RegisterReceiver(DTAllData, tcLayer3PC, [&](const TDebugDatagram& d) { calls << QStringLiteral("l3-%1").arg(d.DType); });
        QList<int> txSizes;
        hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram& d) { txSizes << d.Size; });

        hub.DoTransceiveEvents(frameOf(701, QByteArray(8, 'x')), tcKVXModule);
        QCOMPARE(calls, (QStringList{"a701/8", "all701", "thrower", "after", "l3-701"}));
        calls.clear();
        // From the driver program: not handed back to the layer-3 entry.
        hub.DoTransceiveEvents(frameOf(1002, QByteArray(8, 'x')), tcLayer3PC);
        QCOMPARE(calls, (QStringList{"all1002"}));

        // The registry holds 100 entries (the hub uses 3 of its own): the 101st fails.
        int ok = 0;
        for (int i = 0; i < 200; ++i) ok += hub.RegisterReceiver(5, [](const TDebugDatagram&) {}) ? 1 : 0;
        QCOMPARE(ok, MaxTransceivers - 3 - 5);
        QVERIFY(!hub.RegisterReceiver(6, [&](const TDebugDatagram&) { calls << "never"; }));

        // A second RX hook replaces the first; hooks register with result false.
        int first = 0, second = 0;
        QVERIFY(!hub.RegisterReceiver(DTMPData, [&](const TDebugDatagram&) { ++first; }));
        QVERIFY(!hub.RegisterReceiver(DTMPData, [&](const TDebugDatagram&) { ++second; }));
        hub.DoTransceiveEvents(frameOf(6, {}), tcKVXModule);
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        QVERIFY(!calls.contains("never"));
        Q_UNUSED(txSizes);
    }

    void commStartOnlyWithAutoStart() {
        TCOM hub;
        int starts = 0;
        static const char codeA = 0;
        QVERIFY(hub.RegisterCommStartEvent({&codeA, [&] { ++starts; }}));
        hub.SetAutoStart(false);
        hub.DoCommStartEvents();
        QCOMPARE(starts, 0);
        hub.SetAutoStart(true);
        hub.DoCommStartEvents();
        QCOMPARE(starts, 1);
        QVERIFY(hub.UnRegisterCommStartEvent(&codeA));
        QVERIFY(!hub.UnRegisterCommStartEvent(&codeA));
        hub.DoCommStartEvents();
        QCOMPARE(starts, 1);
        for (int i = 0; i < MaxCommStarts; ++i) QVERIFY(hub.RegisterCommStartEvent({&codeA, [] {}}));
        QVERIFY(!hub.RegisterCommStartEvent({&codeA, [] {}}));
    }

    void testLoopNeedsRxHook() {
        TCOM hub;
        TMemorySettingsStore s;
        s.WriteBool("COM", "CBSerialIF.Checked", true);
        s.WriteBool("COM", "CBLifeTest.Checked", false);
        hub.SetApplicationStarted(true);
        hub.SetExpertMode(true);
        hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        hub.Start(&s);
        hub.SetTestLoop(true);
        QList<int> got;
        hub.RegisterReceiver(DTAllData, [&](const TDebugDatagram& d) { got << d.DType << d.Size; });
        SendDebugCommand(hub, 705, 1, 2);
        QVERIFY(got.isEmpty()); // no RX hook: nothing looped back
        hub.RegisterReceiver(DTMPData, [](const TDebugDatagram&) {});
        SendDebugCommand(hub, 705, 1, 2);
        QCOMPARE(got, (QList<int>{705, 2}));
    }

    void aux12VGuard() {
        TCOM hub;
        hub.SetApplicationStarted(true);
        bool aux12 = true, preCheck = false;
        hub.SetAux12VGuard({[&] { return aux12; }, [] { return false; }, [&] { return preCheck; }});
        QSignalSpy err(&hub, &TCOM::UserError);
        int tx = 0;
        hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram&) { ++tx; });
        SendDebugCommand(hub, DTPMERTSwitchSet, 255, 4);
        QCOMPARE(err.size(), 1);
        QCOMPARE(err[0][1].toString(), QStringLiteral("AUX 12V"));
        QCOMPARE(tx, 0);
        SendDebugCommand(hub, DTPMERTSwitchSet, 255, 0); // opening switches is allowed
        preCheck = true;
        SendDebugCommand(hub, DTPMERTSwitchSet, 255, 4);
        aux12 = false;
        preCheck = false;
        SendDebugCommand(hub, DTPMERTSwitchSet, 255, 4);
        QCOMPARE(err.size(), 1);
        QCOMPARE(tx, 3);
    }

    void passwordPacket_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("short") << "abc" << QByteArray("\x03" "abc" "\0\0\0\0\0\0\0", 11);
        QTest::newRow("cut to 10") << "123456789012" << QByteArray("\x0A" "1234567890", 11);
    }
    void passwordPacket() {
        QFETCH(QString, password);
        QFETCH(QByteArray, data);
        TSerialHub h;
        QByteArray sent;
        h.Hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram& d) {
            if (d.DType == DTPMPasswordEepromWrite) sent = QByteArray(reinterpret_cast<const char*>(d.Data), d.Size - 8);
        });
        h.Hub.SetPassword(password);
        QCOMPARE(h.Hub.SendPassword(), !data.isEmpty());
        QCOMPARE(sent, data);
    }

    void passwordNotQueuedIsReported() {
        TSerialHub h;
        h.Hub.SetPassword(QStringLiteral("secret"));
        SendDebugCommand(h.Hub, 700); // written at once, starts the send timer
        for (int n : {2000, 1}) {
            const TDebugDatagram filler = MakeDatagram(2030, QByteArray(n, 'e'));
            while (h.Hub.SendDebugDatagram(filler)) {
            }
        }
        QVERIFY(!h.Hub.SendPassword()); // the queue is full: the write behind it must not go out
        QTRY_COMPARE_WITH_TIMEOUT(h.Hub.QueuedBytes(), 0, 5000);
        QVERIFY(h.Hub.SendPassword());
        // Without any link nothing can be sent either.
        TCOM idle;
        idle.SetApplicationStarted(true);
        idle.SetPassword(QStringLiteral("secret"));
        QVERIFY(!idle.SendPassword());
    }

    void baudSearchAfterTcpToSerial() {
        kvxtest::TPtyPair pty;
        TMemorySettingsStore s;
        s.WriteBool("COM", "CBSerialIF.Checked", false);
        s.WriteBool("COM", "CBLifeTest.Checked", false);
        s.WriteBool("COM", "CBSwitchModuleBaud.Checked", true);
        s.WriteString("COM", "VMainTcpHost.Text", "127.0.0.1");
        s.WriteString("COM", "VMainTcpPort.Text", "1"); // nobody answers there
        TCOM hub;
        hub.SetApplicationStarted(true);
        hub.SetExpertMode(true);
        hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        hub.Start(&s);
        // TCP without a life test: one life check in the fixed state, then the timer stands.
        QTRY_COMPARE_WITH_TIMEOUT(hub.BaudSearchStatus(), bsFixed, 3000);
        QVERIFY(!hub.LifeCheckTimerActive());
        hub.VPortChange(pty.SlavePath());
        hub.SetSerialInterface(true);
        QVERIFY(hub.SerialPortOpen());
        QCOMPARE(hub.BaudSearchStatus(), bsTry);
        QVERIFY(hub.LifeCheckTimerActive());
        QCOMPARE(hub.LifeCheckInterval(), SearchStepInterval);
        // The first search step sends a life check at the selected rate.
        QCOMPARE(pty.ReadAtLeast(8, 3000), Frame(700));
        QCOMPARE(hub.BaudSearchStatus(), bsTrying);
    }

    // The receive timeout runs from the sync byte; once the length is in, a frame that needs longer at
    // the port's rate gets its transfer time plus a margin.
    void receiveTimeout_data() {
        QTest::addColumn<int>("rateIndex");
        QTest::addColumn<int>("dataBytes");
        QTest::addColumn<int>("completedAfterMs");
        QTest::addColumn<bool>("accepted");
        // The accepted rows stay well inside their limit (1000 ms; 1600 ms for 265 bytes at 2400 baud),
        // so a busy machine that wakes the test late cannot push them over it.
        QTest::newRow("115200, 600 ms") << 5 << 8 << 600 << true;
        QTest::newRow("115200, 1300 ms") << 5 << 8 << 1300 << false;
        QTest::newRow("2400, 265 bytes, 1100 ms") << 0 << 257 << 1100 << true;
        QTest::newRow("2400, 20 bytes, 1300 ms") << 0 << 12 << 1300 << false;
    }
    void receiveTimeout() {
        QFETCH(int, rateIndex);
        QFETCH(int, dataBytes);
        QFETCH(int, completedAfterMs);
        QFETCH(bool, accepted);
        TSerialHub h;
        if (rateIndex != h.Hub.BaudIndex()) h.Hub.SetBaudIndex(rateIndex);
        QTRY_COMPARE_WITH_TIMEOUT(h.Hub.PortStatus().Baudrate, BaudRates[rateIndex], 3000);
        QList<int> types;
        h.Hub.RegisterReceiver(DTAllData, [&](const TDebugDatagram& d) { types.append(d.DType); });
        const QByteArray f = Frame(DTMPEepromData, QByteArray(dataBytes, 'e'));
        h.Pty.Write(f.left(5));
        QVERIFY(kvxtest::LetTimePass(completedAfterMs)); // the rest of the frame is this late
        h.Pty.Write(f.mid(5) + Frame(2002, Hex("01")));
        QTRY_VERIFY(types.contains(2002)); // the marker behind it always arrives
        QCOMPARE(types.contains(DTMPEepromData), accepted);
    }

    void driverPortThatCannotBeOpened() {
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
        const quint16 port = blocker.serverPort();
        TSerialHub h(port);
        QSignalSpy errors(&h.Hub, &TCOM::UserError);
        h.Hub.SetLayer3Connect(true);
        QVERIFY(!h.Hub.DriverServerListening());
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0][1].toString().contains(QString::number(port)), qPrintable(errors[0][1].toString()));
        QCOMPARE(h.Hub.DriverLamp(), lsYellow);
        // A settings change tries again at once.
        blocker.close();
        h.Hub.SetLayer3Connect(true);
        QVERIFY(h.Hub.DriverServerListening());
        QCOMPARE(h.Hub.DriverServerPort(), port);
        QCOMPARE(h.Hub.DriverServerAddress(), QHostAddress(QHostAddress::LocalHost)); // this computer only
        // Without a change it is tried again every few seconds, and said once.
        h.Hub.SetLayer3Connect(false);
        QVERIFY(blocker.listen(QHostAddress::LocalHost, port));
        h.Hub.SetLayer3Connect(true);
        QCOMPARE(errors.size(), 2);
        blocker.close();
        QTRY_VERIFY_WITH_TIMEOUT(h.Hub.DriverServerListening(), DriverListenRetryInterval + 2000);
        QCOMPARE(errors.size(), 2);
    }

    // Sending a bus traffic logging datagram pauses the controller life check until the next tick of
    // the 2000 ms timer; each received one restarts that timer.
    void controllerLifeCheckPause() {
        TCOM hub;
        TMemorySettingsStore s;
        s.WriteBool("COM", "CBLifeTest.Checked", false);
        hub.SetApplicationStarted(true);
        hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        hub.Start(&s);
        QVERIFY(!hub.ControllerLiveCheckPaused());
        SendDebugCommand(hub, 110, 1);
        QVERIFY(hub.ControllerLiveCheckPaused());
        QTRY_VERIFY_WITH_TIMEOUT(!hub.ControllerLiveCheckPaused(), ControllerLiveCheckPauseInterval + 1500);
        // Half an interval after that tick a received datagram restarts the timer.
        QVERIFY(kvxtest::LetTimePass(ControllerLiveCheckPauseInterval / 2));
        SendDebugCommand(hub, 199);
        QVERIFY(hub.ControllerLiveCheckPaused());
        TDebugDatagram traffic = MakeDatagram(150, QByteArray(4, '\1'));
        traffic.Size = uint16_t(traffic.Size + SerialFrameOverhead);
        hub.DoTransceiveEvents(traffic, tcKVXModule);
        QElapsedTimer sinceReceived;
        sinceReceived.start();
        QTRY_VERIFY_WITH_TIMEOUT(!hub.ControllerLiveCheckPaused(), ControllerLiveCheckPauseInterval + 1500);
        // A whole interval after the received datagram, not at the timer's earlier tick.
        QVERIFY2(sinceReceived.elapsed() >= ControllerLiveCheckPauseInterval - 150, qPrintable(QString::number(sinceReceived.elapsed())));
    }

    void pollIsReferenceCounted() {
        TCOM hub;
        hub.CanMessagePollEnable(true);
        hub.CanMessagePollEnable(true);
        hub.CanMessagePollEnable(false);
        QCOMPARE(hub.CanMessagePollCount(), 1);
        hub.CanMessagePollEnable(false);
        hub.CanMessagePollEnable(false); // never below zero
        QCOMPARE(hub.CanMessagePollCount(), 0);
        hub.CanMessagePollEnable(true);
        QCOMPARE(hub.CanMessagePollCount(), 1);
    }

    void settingsFallBackToDefaults() {
        TMemorySettingsStore s;
        s.WriteString("COM", "VLifeTest.Text", "abc");
        s.WriteString("COM", "VMainTcpPort.Text", "70000");
        s.WriteString("COM", "CBAutoStart.Checked", "maybe");
        s.WriteString("COM", "CBTestLoop.Checked", "1");
        s.WriteString("COM", "CBLayer3Connect.Checked", "true");
        TComSettings c;
        c.Load(s);
        QCOMPARE(c.LifeTestTenths, 10);
        QCOMPARE(c.MainTcpPort, 12322);
        QCOMPARE(c.AutoStart, true);
        QVERIFY(c.TestLoop && !c.Layer3Connect); // the two exclude each other
        TMemorySettingsStore out;
        c.LifeTestTenths = 5;
        c.Save(out);
        QCOMPARE(out.ReadString("COM", "VLifeTest.Text", ""), QStringLiteral("05"));
        QCOMPARE(out.ReadString("COM", "VBaudrate", ""), QStringLiteral("115200"));
        QCOMPARE(out.ReadString("COM", "CBTestLoop.Checked", ""), QStringLiteral("1"));
    }

    void portDiscovery() {
        TCOM hub;
        QSignalSpy notFound(&hub, &TCOM::TestUnitNotFound);
        QList<TSerialPortCandidate> ports;
        hub.SetPortLister([&] { return ports; });
        TSerialPortCandidate other{"ttyS0", "Serial port", 0, false};
        TSerialPortCandidate bridgeA{"ttyUSB0", "CP2102 USB to UART Bridge Controller", 0x10C4, true};
        TSerialPortCandidate bridgeB{"ttyUSB1", "USB serial", 0x10C4, true};
        // At start supervision is off: only the bridge can be chosen, and no box is asked for.
        ports = {other};
        QVERIFY(hub.DontCheckUSB());
        TPortDiscoveryResult r = hub.GetSiliconComm();
        QVERIFY(!r.TestUnitFound);
        QVERIFY(r.Ports.isEmpty());
        QCOMPARE(notFound.size(), 0);
        // A bridge is preferred; a later one replaces the selection; supervision goes on.
        ports = {bridgeA, other, bridgeB};
        r = hub.GetSiliconComm();
        QVERIFY(r.TestUnitFound);
        QCOMPARE(r.Selected, QStringLiteral("ttyUSB1"));
        QCOMPARE(r.Ports, (QStringList{"ttyUSB0", "ttyUSB1"}));
        QVERIFY(!hub.DontCheckUSB());
        // With supervision on, a missing test unit is reported for the dialog.
        ports = {other};
        r = hub.GetSiliconComm();
        QVERIFY(!r.TestUnitFound);
        QCOMPARE(notFound.size(), 1);
    }

    void nothingSentBeforeApplicationStarted() {
        TCOM hub;
        int tx = 0;
        hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram&) { ++tx; });
        QVERIFY(!SendDebugCommand(hub, 700));
        QCOMPARE(tx, 0);
    }

    void tcpLinkSplitAndCoalesced() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        TMemorySettingsStore s;
        s.WriteBool("COM", "CBSerialIF.Checked", false);
        s.WriteString("COM", "VMainTcpHost.Text", "127.0.0.1");
        s.WriteString("COM", "VMainTcpPort.Text", QString::number(server.serverPort()));
        s.WriteBool("COM", "CBLifeTest.Checked", false);
        TCOM hub;
        hub.SetApplicationStarted(true);
        hub.SetExpertMode(true);
        hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        QList<TSeen> seen;
        hub.RegisterReceiver(DTAllData, [&](const TDebugDatagram& d) {
            seen.append({d.DType, d.Size, QByteArray(reinterpret_cast<const char*>(d.Data), d.Size)});
        });
        hub.Start(&s);
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections() || server.waitForNewConnection(50), 5000);
        QTcpSocket* module = server.nextPendingConnection();
        QVERIFY(module);
        QTRY_VERIFY(hub.MainTcpPortConnected());

        // The life check of the fixed state goes out with the 4-byte header.
        module->readAll();
        SendDebugCommand(hub, 703, 5);
        QTRY_VERIFY(module->bytesAvailable() >= 5 || module->waitForReadyRead(50));
        QByteArray got = module->readAll();
        QVERIFY2(got.contains(Hex("05 00 BF 02 05")), got.toHex(' ').constData());

        // Two datagrams in one write, then one split over two writes.
        const QByteArray a = TcpBytesOf(MakeDatagram(701, QByteArray(8, '\1')));
        const QByteArray b = TcpBytesOf(MakeDatagram(2002, Hex("01")));
        const QByteArray c = TcpBytesOf(MakeDatagram(651, QByteArray(103, 'v')));
        module->write(a + b + c.left(40));
        module->flush();
        QTRY_COMPARE(seen.size(), 2);
        module->write(c.mid(40));
        module->flush();
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen[0].DType, 701);
        QCOMPARE(seen[1].Data, Hex("01"));
        QCOMPARE(seen[2].Size, 103);

        // A size below 4 cannot be resynchronised: the hub drops the link and connects again.
        QSignalSpy status(&hub, &TCOM::PortStatusChanged);
        module->write(Hex("02 00 BC 02"));
        module->flush();
        QTRY_COMPARE(int(hub.PortStatus().PacketStatus), int(pkSizeLoError));
        QTRY_VERIFY(module->state() != QAbstractSocket::ConnectedState || !hub.MainTcpPortConnected());
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections() || server.waitForNewConnection(50), 8000);
        QTRY_VERIFY(hub.MainTcpPortConnected());
    }
};

QTEST_GUILESS_MAIN(TstComHub)
#include "tst_com_hub.moc"
