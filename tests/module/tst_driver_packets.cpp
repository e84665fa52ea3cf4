// The driver packet service: the packets it builds, the connection check before every send, the
// module's packets (logged always, autopoll while shown), the poll reference taken only on a change,
// timers stopped by an interval of 0, the packet field's text rules and history, and the test packet.

#include "driver_packets.h"
#include "module_test_util.h"
#include "test_packet.h"

#include <QTest>

using namespace kvxtest;

namespace {
// Builds a byte array from a brace list, so the expected packets below read as their byte values.
QByteArray Bytes(std::initializer_list<uint8_t> b) {
    QByteArray out;
    for (uint8_t x : b) out.append(char(x));
    return out;
}
// Collects everything the service reports. Logged holds each CAN packet it logs, TrafficRequests
// each on/off request for the module's report, and ModuleLogged counts the module datagrams it
// passes on.
struct TRig {
    TCOM Hub;
    TSentLog Log;
    TDriverPacketService Packets{Hub};
    QList<TCanPacket> Logged;
    QList<bool> TrafficRequests;
    int ModuleLogged = 0;
    // The hooks are set before Start, so nothing the service reports while starting goes to a
    // missing hook.
    TRig() {
        Log.Attach(Hub);
        Packets.SetLogger([this](const TCanPacket& p) { Logged << p; });
        Packets.SetTrafficRequestOnOff([this](bool on) { TrafficRequests << on; });
        Packets.SetModuleLogger([this](const TDebugDatagram&) { ++ModuleLogged; });
        Packets.Start();
    }
};
} // namespace

class TstDriverPackets : public QObject {
    Q_OBJECT
private slots:
    // Each row picks one send method by number and gives the eight bytes that must reach the hub.
    // The bytes are compared as written and are not explained.
    void packets_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("SendReset(3)") << 0 << Bytes({23, 0, 3, 0, 0, 0, 0, 0});
        QTest::newRow("warm start") << 1 << Bytes({23, 0, 0, 0, 0, 0, 0, 0});
        QTest::newRow("kvx start") << 2 << Bytes({110, 0, 0, 0, 0, 0, 0, 0});
        QTest::newRow("poll") << 3 << Bytes({1, 0, 0, 0, 0, 0, 0, 0});
        QTest::newRow("six values") << 4 << Bytes({0x17, 2, 1, 2, 3, 4, 5, 6});
        QTest::newRow("field") << 5 << Bytes({0x17, 0x00, 0x01, 0xAB, 0, 0, 0, 0xFF});
    }
    // Each row sends exactly one packet. It must reach the hub once as a CAN message and be logged
    // once, and the connection check must run first.
    void packets() {
        QFETCH(int, which);
        QFETCH(QByteArray, sent);
        TRig r;
        // The default branch parses the hex text, with lower-case "ab" accepted, into the same
        // eight bytes as the expected row.
        switch (which) {
        case 0: r.Packets.SendReset(3); break;
        case 1: r.Packets.SendWarmStart(); break;
        case 2: r.Packets.SendKvxStart(); break;
        case 3: r.Packets.SendPoll(); break;
        case 4: r.Packets.SendPacket(0x17, 2, 1, 2, 3, 4, 5, 6); break;
        default: r.Packets.SendField("17 00 01 ab 00 00 00 FF"); break;
        }
        QCOMPARE(r.Log.Types(), QList<int>{DTCanMessage});
        QCOMPARE(r.Log.Last(DTCanMessage).toHex(' '), sent.toHex(' '));
        QCOMPARE(r.Logged.size(), 1);
        // The check ran before the send: no driver program, the module's report goes off.
        QCOMPARE(r.TrafficRequests, QList<bool>{false});
        // The check sent its request and raised no driver warning.
        QVERIFY(!r.Packets.DriverWarning());
    }

    // The same datagram is fed several times. PacketType is changed and written back before each
    // new case, so each feed checks a single condition.
    void modulePackets() {
        TRig r;
        TCanPacket p;
        p.PacketType = CanContinueFlag | 34;
        TDebugDatagram dg;
        p.Write(dg);
        // Hidden: logged, no poll.
        Feed(r.Hub, dg);
        // Hidden, the packet is still logged, but no poll goes out.
        QCOMPARE(r.ModuleLogged, 1);
        QCOMPARE(r.Log.Count(DTCanMessage), 0);
        r.Packets.SetVisible(true);
        Feed(r.Hub, dg);
        QCOMPARE(r.ModuleLogged, 2);
        // Once shown, a packet with the continue flag answers with a poll packet, which is the
        // same eight bytes as SendPoll's row.
        QCOMPARE(r.Log.Last(DTCanMessage), Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
        // Without the continue flag, or without "Autopoll on Continue", no poll.
        p.PacketType = 34;
        // Without the flag, no poll goes out.
        p.Write(dg);
        Feed(r.Hub, dg);
        p.PacketType = CanContinueFlag | 34;
        p.Write(dg);
        // With the flag but with AutopollOnContinue cleared, no poll goes out either.
        r.Packets.AutopollOnContinue = false;
        Feed(r.Hub, dg);
        // Only the one poll from the shown, flagged case was sent, while all four feeds were
        // logged.
        QCOMPARE(r.Log.Count(DTCanMessage), 1);
        QCOMPARE(r.ModuleLogged, 4);
        // A driver program's packet is not the module's.
        TDebugDatagram fromDriver = dg;
        // A datagram that is SerialFrameOverhead bytes longer and arrives through tcLayer3PC
        // counts as a driver program's packet, so the module logger is not called.
        fromDriver.Size = uint16_t(fromDriver.Size + SerialFrameOverhead);
        r.Hub.DoTransceiveEvents(fromDriver, tcLayer3PC);
        QCOMPARE(r.ModuleLogged, 4);
    }

    // Showing turns the module's report off and takes one poll reference. Hiding turns the report
    // back on and gives the reference back, so the hub's count returns to 0.
    void showAndHide() {
        TRig r;
        r.Packets.SetVisible(true);
        QCOMPARE(r.TrafficRequests, QList<bool>{false});
        QVERIFY(r.Packets.PollEnabled());
        QCOMPARE(r.Hub.CanMessagePollCount(), 1);
        r.Packets.SetVisible(false);
        QCOMPARE(r.TrafficRequests, (QList<bool>{false, true}));
        QCOMPARE(r.Hub.CanMessagePollCount(), 0);
    }

    // SetTimers takes the send switch, the send interval in seconds, the poll switch and the poll
    // interval in seconds. The poll reference is taken or released only when the poll switch
    // changes while the service is shown.
    void pollEnablingOnlyOnAChange() {
        TRig r;
        // While hidden, turning polling on takes no reference.
        r.Packets.SetTimers(false, 2, true, 1); // hidden: no reference
        QCOMPARE(r.Hub.CanMessagePollCount(), 0);
        r.Packets.SetVisible(true);
        r.Packets.SetTimers(false, 2, true, 1);
        // Two calls that both keep polling on take no second reference, so the count stays at 1.
        r.Packets.SetTimers(true, 3, true, 0.5);
        QCOMPARE(r.Hub.CanMessagePollCount(), 1);
        r.Packets.SetTimers(true, 3, false, 0.5);
        r.Packets.SetTimers(false, 3, false, 0.5);
        // Polling switched off releases the one reference. The second off call is no change, so
        // the count does not drop below 0.
        QCOMPARE(r.Hub.CanMessagePollCount(), 0);
        // Another holder's reference is not taken away.
        r.Hub.CanMessagePollEnable(true);
        r.Packets.SetTimers(false, 3, false, 0.5);
        // The hub's count stays at 1: an off call with no change does not release a reference the
        // service does not hold.
        QCOMPARE(r.Hub.CanMessagePollCount(), 1);
    }

    // Intervals are given in seconds and set in milliseconds: 1.5 becomes 1500 and 0.25 becomes
    // 250. The hub gets the poll interval too.
    void zeroIntervalStopsTimers() {
        TRig r;
        r.Packets.SetVisible(true);
        r.Packets.SetTimers(true, 1.5, true, 0.25);
        QVERIFY(r.Packets.SendTimer().isActive());
        QCOMPARE(r.Packets.SendTimer().interval(), 1500);
        QCOMPARE(r.Packets.PollTimer().interval(), 250);
        QCOMPARE(r.Hub.CanMessagePollMs(), 250);
        // An interval of 0 stops both timers and sets the hub's interval to 0. The poll switch
        // itself stays on, so PollEnabled is still true while the hub is not polling.
        r.Packets.SetTimers(true, 0, true, 0);
        QVERIFY(!r.Packets.SendTimer().isActive());
        QVERIFY(!r.Packets.PollTimer().isActive());
        QCOMPARE(r.Hub.CanMessagePollMs(), 0);
        QVERIFY(r.Packets.PollEnabled());
        QVERIFY(!r.Hub.CanMessagePollActive());
    }

    void fieldEditing_data() {
        QTest::addColumn<QString>("keys"); // hex digits typed, '<' backspace, 'D' delete... as codes below
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        // codes: b = backspace, x = delete, l = left, r = right, anything else typed
        QTest::newRow("type over, jump the blank") << "17" << 0 << "17 00 00 00 00 00 00 00" << 3;
        // 'a' is written upper-case at 3 and the caret moves to 4. '-' and 'z' are dropped, and
        // they do not move the caret.
        QTest::newRow("lower case, junk dropped") << "a-z" << 3 << "00 A0 00 00 00 00 00 00" << 4;
        // The caret at 23 is past the last digit of the 23-character field, so a typed digit
        // changes nothing.
        QTest::newRow("at the end nothing") << "1" << 23 << "00 00 00 00 00 00 00 00" << 23;
        // '1' goes to 0 and '2' to 1, and the caret jumps the blank to 3. The backspace steps back
        // over the blank to 1 and puts '0' there, which leaves "10".
        QTest::newRow("backspace over a blank") << "12b" << 0 << "10 00 00 00 00 00 00 00" << 1;
        // Backspace from 3 skips the blank and lands on 1. That digit was already '0'.
        QTest::newRow("backspace at 3") << "b" << 3 << "00 00 00 00 00 00 00 00" << 1;
        // Three Fs fill positions 0, 1 and 3, leaving the caret at 4. Three lefts go 4, 3, 1
        // (skipping the blank), then 0. The delete zeroes position 0 and moves on to 1, giving "0F
        // F0".
        QTest::newRow("delete moves on") << "FFFlllx" << 0 << "0F F0 00 00 00 00 00 00" << 1;
        // Delete at 1 zeroes that digit. The next position is the blank at 2, so the caret goes on
        // to 3.
        QTest::newRow("delete jumps the blank") << "x" << 1 << "00 00 00 00 00 00 00 00" << 3;
        // Right moves 0 to 1, then 1 to 3 over the blank, and left goes back from 3 to 1.
        QTest::newRow("left and right skip blanks") << "rrl" << 0 << "00 00 00 00 00 00 00 00" << 1;
    }
    // Each key code is applied to the default field in turn. Whatever is typed, the text must keep
    // DriverPacketFieldLength characters.
    void fieldEditing() {
        QFETCH(QString, keys);
        QFETCH(int, start);
        QFETCH(QString, text);
        QFETCH(int, caret);
        // The field starts from the default text of eight "00" groups with blanks between them, 23
        // characters in all.
        QString field = QString::fromLatin1(DriverPacketFieldDefault);
        int pos = start;
        for (QChar k : keys) {
            if (k == QLatin1Char('b')) TDriverPacketService::Backspace(field, pos);
            else if (k == QLatin1Char('x')) TDriverPacketService::Delete(field, pos);
            else if (k == QLatin1Char('l')) TDriverPacketService::MoveLeft(field, pos);
            else if (k == QLatin1Char('r')) TDriverPacketService::MoveRight(field, pos);
            else TDriverPacketService::TypeChar(field, pos, k);
        }
        QCOMPARE(field, text);
        QCOMPARE(field.size(), DriverPacketFieldLength);
        QCOMPARE(pos, caret);
    }

    // PutHistory returns a new list with the newest entry first.
    void history() {
        QStringList h;
        h = TDriverPacketService::PutHistory(h, "01");
        h = TDriverPacketService::PutHistory(h, "02");
        QCOMPARE(h, (QStringList{"02", "01"}));
        // A repeated entry is moved to the front rather than added twice.
        h = TDriverPacketService::PutHistory(h, "01");
        QCOMPARE(h, (QStringList{"01", "02"}));
        // Thirty more entries push the list past its limit, so the oldest are dropped and the last
        // one added, "39", is first.
        for (int i = 0; i < 30; ++i) h = TDriverPacketService::PutHistory(h, QString::number(i + 10));
        QCOMPARE(h.size(), TDriverPacketService::MaxHistory);
        QCOMPARE(h.first(), QStringLiteral("39"));
    }

    void testPacket_data() {
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QList<qint64>>("values");
        QTest::addColumn<QByteArray>("data");
        // Values are written little-endian at their type's width: 0x1234 as a shortint becomes 34
        // 12, and 7 as a byte becomes 07.
        QTest::newRow("shortint (h) + byte (d)") << QList<int>{tvShortHex, tvByteDec} << QList<qint64>{0x1234, 7}
                                                 << Bytes({0x34, 0x12, 0x07});
        // tvNone writes nothing. -2 as a longint gives FE FF FF FF, and 0x1FF as a byte keeps only
        // its low byte, FF.
        QTest::newRow("none skipped, longint low bytes") << QList<int>{tvNone, tvLongDec, tvByteHex}
                                                         << QList<qint64>{5, -2, 0x1FF} << Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF});
        // With only tvNone values, the packet has no data and Size 0.
        QTest::newRow("all none") << QList<int>{tvNone} << QList<qint64>{1} << QByteArray();
    }
    void testPacket() {
        QFETCH(QList<int>, types);
        QFETCH(QList<qint64>, values);
        QFETCH(QByteArray, data);
        QList<TTestValue> v;
        for (int i = 0; i < types.size(); ++i) v << TTestValue{TTestValueType(types[i]), values[i]};
        // The datagram type passed in, 2040, is carried into DType unchanged.
        const TDebugDatagram dg = BuildTestPacket(2040, v);
        QCOMPARE(int(dg.DType), 2040);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size).toHex(' '), data.toHex(' '));
    }
};

QTEST_GUILESS_MAIN(TstDriverPackets)
#include "tst_driver_packets.moc"
