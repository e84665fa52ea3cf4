// The datagram frame: worked examples, checksum, size limits and the send helpers.

#include "datagram_types.h"
#include "frame.h"

#include <QTest>

namespace {
// Spaces are stripped before decoding, so expected bytes can be written in readable groups.
QByteArray Hex(const char* s) { return QByteArray::fromHex(QByteArray(s).replace(' ', "")); }

// Records the serial frame each datagram would become and reports every send as successful, so the
// SendDebugCommand tests can inspect the exact bytes.
class TRecordingSender : public TDebugDatagramSender {
public:
    QList<QByteArray> Frames;
    bool SendDebugDatagram(const TDebugDatagram& d) override {
        Frames.append(SerialFrameOf(d));
        return true;
    }
};
} // namespace

class TstFrame : public QObject {
    Q_OBJECT
private slots:
    void workedExamples_data() {
        QTest::addColumn<int>("dtype");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QByteArray>("tcp");
        // Serial layout as these rows show it: sync 02, little-endian total length, little-endian
        // type, data, 16-bit checksum, end byte 03. The checksum sums the bytes before it, here
        // 02+08+00+BC+02 = C8. The TCP form drops sync, checksum and end flag, and its length
        // counts the two length bytes, the type and the data: 4 with no data, 5 with one byte.
        QTest::newRow("life check") << 700 << QByteArray() << Hex("02 08 00 BC 02 C8 00 03") << Hex("04 00 BC 02");
        QTest::newRow("baud switch") << 703 << Hex("05") << Hex("02 09 00 BF 02 05 D1 00 03") << Hex("05 00 BF 02 05");
    }
    void workedExamples() {
        QFETCH(int, dtype);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, serial);
        QFETCH(QByteArray, tcp);
        const TDebugDatagram d = MakeDatagram(dtype, data);
        QCOMPARE(SerialFrameOf(d).toHex(' '), serial.toHex(' '));
        QCOMPARE(TcpBytesOf(d).toHex(' '), tcp.toHex(' '));
        TDebugMessage msg;
        FrameDatagramInto(d, msg);
        // Only the first serial.size() bytes of the message are compared, so FrameDatagramInto
        // must lay them out exactly like SerialFrameOf.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&msg), serial.size()).toHex(' '), serial.toHex(' '));
    }

    void sendDebugCommandOverloads() {
        TRecordingSender s;
        SendDebugCommand(s, 700);
        SendDebugCommand(s, 703, 5);
        SendDebugCommand(s, 300, 2, 0);
        SendDebugCommand(s, 320, 1, 2, 3);
        SendDebugCommand(s, 2040, 18, 0, 0, 0, 0);
        SendDebugCommand(s, 1002, 23, 0, 8, 0, 0, 0);
        QCOMPARE(s.Frames.size(), 6);
        // Each int argument after the type becomes one data byte, so the six calls carry 0, 1, 2,
        // 3, 5 and 6 bytes, and each frame is 8 bytes longer than its data.
        const int sizes[] = {0, 1, 2, 3, 5, 6};
        for (int i = 0; i < 6; ++i) QCOMPARE(s.Frames[i].size(), sizes[i] + 8);
        // Data starts at offset 5, after sync, length and type; 23 appears as 0x17.
        QCOMPARE(s.Frames[5].mid(5, 6), Hex("17 00 08 00 00 00"));
    }

    void sendDebugCommandRefusesTypeOutOfRange() {
        TRecordingSender s;
        // Types outside 0..65535 throw before anything reaches the sender, with or without data
        // arguments.
        QVERIFY_THROWS_EXCEPTION(TDatagramRangeError, SendDebugCommand(s, 65536));
        QVERIFY_THROWS_EXCEPTION(TDatagramRangeError, SendDebugCommand(s, -1, 1));
        QCOMPARE(s.Frames.size(), 0);
        SendDebugCommand(s, 65535);
        QCOMPARE(s.Frames.size(), 1);
    }

    void emptyDatagramChecksumAndSize() {
        const TDebugDatagram d = MakeDatagram(0x1234);
        const QByteArray f = SerialFrameOf(d);
        QCOMPARE(f.size(), 8);
        const int sum = 2 + 8 + 0x34 + 0x12;
        QCOMPARE(uint8_t(f[5]), uint8_t(sum & 0xFF));
        QCOMPARE(uint8_t(f[6]), uint8_t(sum >> 8));
        // An empty datagram's size is 4, the same as the TCP length field of the data-less life
        // check row.
        QCOMPARE(GetDebugDatagramSize(d), 4);
    }

    void checksumWrapsToSixteenBits() {
        // 492 bytes of 0xFF: the sum exceeds 65535 and only the low 16 bits are stored.
        const TDebugDatagram d = MakeDatagram(0xFFFF, QByteArray(492, char(0xFF)));
        const QByteArray f = SerialFrameOf(d);
        QCOMPARE(f.size(), 500);
        uint32_t sum = 0;
        // The checksum covers bytes 0..496: everything except the two checksum bytes at 497 and
        // 498 and the end flag at 499.
        for (int i = 0; i < 497; ++i) sum += uint8_t(f[i]);
        QVERIFY(sum > 0xFFFF);
        QCOMPARE(uint8_t(f[497]) | (uint8_t(f[498]) << 8), int(sum & 0xFFFF));
        TDebugBuffer b;
        std::memcpy(b.Data, f.constData(), size_t(f.size()));
        QVERIFY(VerifyCheckSum(b));
        // Flipping one bit of the stored checksum must make verification fail.
        b.Data[497] ^= 1;
        QVERIFY(!VerifyCheckSum(b));
    }

    void verifyChecksumRefusesOverlongFrame() {
        TDebugBuffer b;
        const QByteArray f = SerialFrameOf(MakeDatagram(1, QByteArray(493, 'x')));
        std::memcpy(b.Data, f.constData(), size_t(f.size()));
        // Msg.Datagram.Size reads the length bytes just copied into Data, so both members view the
        // same bytes; 493 data bytes plus 8 give 501, one past the 500-byte limit, and
        // VerifyCheckSum refuses the frame although its checksum is right.
        QCOMPARE(int(b.Msg.Datagram.Size), 501);
        QVERIFY(!VerifyCheckSum(b));
    }

    void oversizedDatagramIsRefused() {
        TDebugDatagram d = MakeDatagram(5);
        d.Size = MaxSendDataSize;
        // Size is set directly; the frame is that size plus 8 framing bytes, and one byte more
        // throws TDatagramRangeError.
        QCOMPARE(SerialFrameOf(d).size(), 8188);
        d.Size = MaxSendDataSize + 1;
        QVERIFY_THROWS_EXCEPTION(TDatagramRangeError, SerialFrameOf(d));
    }

    void resetBufferClearsHeaderOnly() {
        TDebugBuffer b;
        b.Ptr = 7;
        b.ChkSum = 99;
        b.Data[0] = 2;
        b.Data[1] = 9;
        b.Data[5] = 0x55;
        // ResetBuffer clears Ptr, ChkSum and the length field, seen through Msg.Datagram.Size,
        // while data bytes such as Data[5] keep their value.
        ResetBuffer(b);
        QCOMPARE(b.Ptr, 0);
        QCOMPARE(b.ChkSum, 0);
        QCOMPARE(int(b.Msg.Datagram.Size), 0);
        QCOMPARE(b.Data[5], uint8_t(0x55));
    }

    void packetStatusTexts() {
        QCOMPARE(PacketStatusText(pkChecksumError), QStringLiteral("ChecksumError"));
        QCOMPARE(PacketStatusText(pkSizeLoError), QStringLiteral("SizeTooLowError"));
        QCOMPARE(PacketStatusText(pkSizeHiError), QStringLiteral("SizeTooHighError"));
        QCOMPARE(PacketStatusText(pkInBufferError), QStringLiteral("InBufferError"));
        // A status value without a name falls back to "packeterr" followed by the number.
        QCOMPARE(PacketStatusText(9), QStringLiteral("packeterr9"));
    }

    void catalogue() {
        int n = 0;
        const TDatagramTypeInfo* c = DatagramTypeCatalogue(&n);
        QVERIFY(n > 100);
        // Entries must be strictly ascending by DType; a failure names the entry that breaks the
        // order.
        for (int i = 1; i < n; ++i) QVERIFY2(c[i - 1].DType < c[i].DType, c[i].Name);
        QCOMPARE(QByteArray(DatagramTypeName(1000)), QByteArray("DTPMCanModeSet"));
        QCOMPARE(QByteArray(DatagramTypeName(652)), QByteArray("DTMPSwDateGet"));
        QVERIFY(DatagramTypeName(999) == nullptr);
        // 700, 701 and the pairs 2001/2002 and 3090/3091 count as life check packets; neighbours
        // such as 702 and 3092 do not.
        for (int t : {700, 701, 2001, 2002, 3090, 3091}) QVERIFY(IsLifeCheckPacket(t));
        for (int t : {702, 703, 2000, 3092, 1002}) QVERIFY(!IsLifeCheckPacket(t));
        // Layer 3 types run from 1000 through 1099 inclusive.
        QVERIFY(IsLayer3Type(1000) && IsLayer3Type(1099) && !IsLayer3Type(999) && !IsLayer3Type(1100));
    }
};

QTEST_GUILESS_MAIN(TstFrame)
#include "tst_frame.moc"
