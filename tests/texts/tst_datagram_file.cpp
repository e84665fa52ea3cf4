// The binary file helpers: round trips and files that end early or lie about their sizes.
#include "datagram_file.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QtTest>

class TstDatagramFile : public QObject {
    Q_OBJECT
private slots:
    void roundTrip();
    void layoutIsLittleEndian();
    void longStringIsCutTo255();
    void readsAtTheEndGiveDefaults();
    void refusedDatagrams_data();
    void refusedDatagrams();
    void oversizedDatagramIsNotWritten();
};

// Writes a word, a string, a datagram, an absent datagram (nullptr), a full-size datagram and an
// empty string, then reads them back in the same order; every record must come back unchanged, and
// the file must end exactly after the last one.
void TstDatagramFile::roundTrip() {
    QTemporaryFile file;
    QVERIFY(file.open());
    const TDebugDatagram d1 = MakeDatagram(650, QByteArray::fromHex("0102030405"));
    // Byte i holds i*7 truncated to a char, so neighbouring bytes differ and any shifted or cut
    // copy fails the comparison.
    QByteArray big(DebugDataSize, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    const TDebugDatagram d2 = MakeDatagram(1002, big);
    QVERIFY(WriteWord(file, 0xBEEF));
    QVERIFY(WriteStringBuf(file, QString::fromUtf8("Ger\u00E4t 1")));
    QVERIFY(WriteDebugDatagram(file, &d1));
    QVERIFY(WriteDebugDatagram(file, nullptr));
    QVERIFY(WriteDebugDatagram(file, &d2));
    QVERIFY(WriteStringBuf(file, QString()));
    file.close();

    QVERIFY(file.open());
    QCOMPARE(ReadWord(file), uint16_t(0xBEEF));
    bool complete = false;
    QCOMPARE(ReadString(file, &complete), QString::fromUtf8("Ger\u00E4t 1"));
    QVERIFY(complete);
    TDebugDatagram r;
    QVERIFY(ReadDebugDatagram(file, r));
    QCOMPARE(r.Size, d1.Size);
    QCOMPARE(r.DType, uint16_t(650));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.Data), r.Size), QByteArray::fromHex("0102030405"));
    // A non-zero type is planted first so the read of the absent datagram is seen to overwrite it
    // with 0.
    r.DType = 99;
    QVERIFY(ReadDebugDatagram(file, r)); // the absent datagram
    QCOMPARE(r.Size, uint16_t(0));
    QCOMPARE(r.DType, uint16_t(0));
    QVERIFY(ReadDebugDatagram(file, r));
    QCOMPARE(int(r.Size), DebugDataSize);
    QCOMPARE(r.DType, uint16_t(1002));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.Data), r.Size), big);
    QCOMPARE(ReadString(file, &complete), QString());
    QVERIFY(complete);
    QVERIFY(file.atEnd());
}

// The expected bytes: the word 0x0102 as 02 01; the string as the length byte 02 then 61 62; the
// datagram as size 01 00, type 04 03, data AA; the absent datagram as one zero size word with no
// type after it.
void TstDatagramFile::layoutIsLittleEndian() {
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    const TDebugDatagram d = MakeDatagram(0x0304, {0xAA});
    QVERIFY(WriteWord(buf, 0x0102));
    QVERIFY(WriteStringBuf(buf, "ab"));
    QVERIFY(WriteDebugDatagram(buf, &d));
    QVERIFY(WriteDebugDatagram(buf, nullptr));
    QCOMPARE(buf.data(), QByteArray::fromHex("0201"
                                             "026162"
                                             "01000403AA"
                                             "0000"));
}

void TstDatagramFile::longStringIsCutTo255() {
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    QVERIFY(WriteStringBuf(buf, QString(300, QLatin1Char('x'))));
    // One length byte plus 255 characters gives 256 bytes.
    QCOMPARE(buf.data().size(), 256);
    QCOMPARE(uint8_t(buf.data().at(0)), uint8_t(255));
    buf.seek(0);
    QCOMPARE(ReadString(buf), QString(255, QLatin1Char('x')));
    // Characters beyond 8 bits keep their low byte.
    QBuffer b2;
    b2.open(QIODevice::ReadWrite);
    // U+20AC keeps only its low byte, AC.
    QVERIFY(WriteStringBuf(b2, QString(QChar(0x20AC))));
    QCOMPARE(b2.data(), QByteArray::fromHex("01AC"));
}

void TstDatagramFile::readsAtTheEndGiveDefaults() {
    QBuffer buf;
    buf.setData(QByteArray::fromHex("07"));
    buf.open(QIODevice::ReadOnly);
    // A word needs two bytes; with one left, the read gives 0.
    QCOMPARE(ReadWord(buf), uint16_t(0)); // only one byte left
    buf.seek(0);
    QCOMPARE(ReadByte(buf), uint8_t(7));
    QCOMPARE(ReadByte(buf), uint8_t(0));
    QCOMPARE(ReadWord(buf), uint16_t(0));
    bool complete = true;
    // With no length byte left, the string is empty and reported incomplete.
    QCOMPARE(ReadString(buf, &complete), QString());
    QVERIFY(!complete);

    QBuffer shortString;
    shortString.setData(QByteArray::fromHex("05616263"));
    shortString.open(QIODevice::ReadOnly);
    // The length byte says 5 but only 3 bytes follow: those 3 are returned and complete is false.
    QCOMPARE(ReadString(shortString, &complete), QString("abc"));
    QVERIFY(!complete);
}

void TstDatagramFile::refusedDatagrams_data() {
    QTest::addColumn<QByteArray>("bytes");
    // FE 1F is 0x1FFE = 8190 in little-endian order; all 8190 data bytes are present, yet the size
    // is above the record and is refused.
    QTest::newRow("size above the record") << QByteArray::fromHex("FE1F0100") + QByteArray(8190, '\0');
    // Size 5 with only three data bytes left.
    QTest::newRow("size above the file") << QByteArray::fromHex("05000100010203");
    QTest::newRow("type cut short") << QByteArray::fromHex("010001");
    QTest::newRow("size cut short") << QByteArray::fromHex("01");
    QTest::newRow("empty file") << QByteArray();
    // FF FF is 65535, the largest size a word can hold.
    QTest::newRow("largest size") << QByteArray::fromHex("FFFF0100");
}
void TstDatagramFile::refusedDatagrams() {
    QFETCH(QByteArray, bytes);
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(bytes);
    file.seek(0);
    TDebugDatagram d;
    // Both fields start at 77 so the test sees every refusal reset them to 0.
    d.Size = 77;
    d.DType = 77;
    QVERIFY(!ReadDebugDatagram(file, d));
    QCOMPARE(d.Size, uint16_t(0));
    QCOMPARE(d.DType, uint16_t(0));
}

void TstDatagramFile::oversizedDatagramIsNotWritten() {
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    TDebugDatagram d = MakeDatagram(5);
    d.Size = DebugDataSize + 1;
    QVERIFY(!WriteDebugDatagram(buf, &d));
    // A refused datagram leaves nothing behind, not even its size word.
    QCOMPARE(buf.data().size(), 0);
}

QTEST_GUILESS_MAIN(TstDatagramFile)
#include "tst_datagram_file.moc"
