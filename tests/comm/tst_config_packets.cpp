// The configuration download's CRC and packet records: the register values of a known text, the
// byte positions of each record in the datagram (CRC high byte first), and the way back.

#include "config_packets.h"

#include <QTest>

Q_DECLARE_METATYPE(TCanPacket)

class TstConfigPackets : public QObject {
    Q_OBJECT
private slots:
    void crcOfAbc() {
        uint16_t crc = 0xFFFF;
        CrcInit(crc);
        QCOMPARE(crc, uint16_t(0));
        CrcCalculateBuffer(crc, reinterpret_cast<const uint8_t*>("abc"), 3);
        QCOMPARE(crc, uint16_t(0x46DA));
        CrcFinish(crc);
        QCOMPARE(crc, uint16_t(0x16D9));
    }

    // The polynomial goes in when data bit and top bit are equal: a zero byte on a zero register
    // changes it, a 0x80 byte leaves the first step without it.
    void crcConditionIsEquality_data() {
        QTest::addColumn<uint8_t>("byte");
        QTest::addColumn<uint16_t>("expected");
        // Worked out bit by bit from the rule.
        auto reference = [](uint8_t b) {
            uint16_t c = 0;
            for (int i = 0; i < 8; ++i) {
                const bool d = b & 0x80, t = c & 0x8000;
                c = uint16_t(c << 1);
                if (d == t) c ^= 0x8005;
                b = uint8_t(b << 1);
            }
            return c;
        };
        for (int b : {0x00, 0x80, 0xFF, 0x5A})
            QTest::newRow(qPrintable(QString::number(b, 16))) << uint8_t(b) << reference(uint8_t(b));
    }
    void crcConditionIsEquality() {
        QFETCH(uint8_t, byte);
        QFETCH(uint16_t, expected);
        uint16_t crc;
        CrcInit(crc);
        CrcCalculateByte(crc, byte);
        QCOMPARE(crc, expected);
        if (byte == 0x00) QVERIFY(crc != 0); // a plain "apply when different" CRC would stay 0
    }

    void recordBytes_data() {
        QTest::addColumn<TCanPacket>("packet");
        QTest::addColumn<QByteArray>("bytes"); // data bytes 0..7 = datagram offsets 4..11
        QTest::newRow("crc request") << TKvxConfigStartPacket{0, 0xD340}.ToPacket()
                                     << QByteArray::fromHex("6000d34000000000");
        TKvxConfigModuleDataPacket m;
        m.LineNr = 3;
        m.Data = {1, 2, 3, 4, 5, 6};
        QTest::newRow("module line 3") << m.ToPacket() << QByteArray::fromHex("6400010203040506");
        TKvxConfigDataPacket e;
        e.ElementNr = 7;
        e.Data = {0xA, 0xB, 0xC, 0xD, 0xE};
        QTest::newRow("element") << e.ToPacket() << QByteArray::fromHex("6600070a0b0c0d0e");
        TKvxConfigExtDataPacket x;
        x.Data = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        QTest::newRow("extended") << x.ToPacket() << QByteArray::fromHex("6500ffffffffffff");
        QTest::newRow("end") << TKvxConfigEndPacket{0, 0x1234, 0, 0}.ToPacket() << QByteArray::fromHex("6a00123400000000");
        QTest::newRow("ack") << TKvxConfigAckPacket{KvxConfigEndAck_60, 0, 2}.ToPacket()
                             << QByteArray::fromHex("6b00020000000000");
    }
    void recordBytes() {
        QFETCH(TCanPacket, packet);
        QFETCH(QByteArray, bytes);
        TDebugDatagram dg;
        packet.Write(dg);
        QCOMPARE(int(dg.DType), DTCanMessage);
        QCOMPARE(int(dg.Size), 8);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size), bytes);
    }

    void recordsReadBack() {
        const TKvxConfigStartPacket s = TKvxConfigStartPacket::FromPacket(TKvxConfigStartPacket{0, 0xABCD}.ToPacket());
        QCOMPARE(s.Crc, uint16_t(0xABCD));
        const TKvxConfigEndPacket e = TKvxConfigEndPacket::FromPacket(TKvxConfigEndPacket{0, 0x0102, 0, 0}.ToPacket());
        QCOMPARE(e.Crc, uint16_t(0x0102));
        TKvxConfigModuleDataPacket m;
        m.LineNr = 2;
        m.Data = {9, 8, 7, 6, 5, 4};
        const auto m2 = TKvxConfigModuleDataPacket::FromPacket(m.ToPacket());
        QCOMPARE(m2.LineNr, 2);
        QCOMPARE(m2.Data, m.Data);
        // A packet of another type is no module line; the continue flag does not change the type.
        TCanPacket p = TKvxConfigAckPacket{KvxConfigDataAck_60, 0, 1}.ToPacket();
        QCOMPARE(TKvxConfigModuleDataPacket::FromPacket(p).LineNr, 0);
        p.PacketType |= CanContinueFlag;
        QCOMPARE(TKvxConfigAckPacket::FromPacket(p).PacketType, KvxConfigDataAck_60);
        TKvxConfigDataPacket d;
        d.ElementNr = 255;
        d.Data = {1, 2, 3, 4, 5};
        const auto d2 = TKvxConfigDataPacket::FromPacket(d.ToPacket());
        QCOMPARE(d2.ElementNr, uint8_t(255));
        QCOMPARE(d2.Data, d.Data);
    }
};

QTEST_GUILESS_MAIN(TstConfigPackets)
#include "tst_config_packets.moc"
