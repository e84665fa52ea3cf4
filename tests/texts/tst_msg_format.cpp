// FormatMsgValue: a value of a datagram's data shown as a list entry describes it.
#include "kvx_texts.h"

#include <QTemporaryDir>
#include <QtTest>

class TstMsgFormat : public QObject {
    Q_OBJECT
private slots:
    void format_data();
    void format();
    void entryOutsideTheList();
    void elementTypeUsesTheTexts();
};

void TstMsgFormat::format_data() {
    // After the offset, an optional "/" and two letters give the width (B byte, W word, L long)
    // and the form (D decimal, H hex, B binary, Y yes/no, T time, S string, - empty, E element
    // type); without them, a byte is shown in decimal.
    QTest::addColumn<QString>("entry"); // "<offset> <text>" as in a ".msg" line
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("count"); // -1: the data's size
    QTest::addColumn<QString>("result");

    QByteArray d(16, '\0');
    d[12] = char(0x34);
    // Bytes 34 12 at offset 12 are the little-endian word 0x1234 = 4660; byte 13 alone is 0x12 =
    // 18.
    d[13] = char(0x12);
    QTest::newRow("word at 12") << "12 /WD Supply" << d << -1 << "4660";
    QTest::newRow("word needs 14 bytes") << "12 /WD Supply" << d << 13 << "???";
    QTest::newRow("word exactly fits") << "12 /WD Supply" << d << 14 << "4660";
    QTest::newRow("default byte decimal") << "13 Plain" << d << -1 << "18";
    QTest::newRow("negative offset") << "-1 Plain" << d << -1 << "???";
    // The count exceeds the data: offset 1023 still reads, offset 1024 does not, so the value's
    // bytes must also lie inside the buffer.
    QTest::newRow("count above the buffer") << "1023 Plain" << QByteArray(1024, '\x07') << 5000 << "7";
    QTest::newRow("offset past the buffer") << "1024 Plain" << QByteArray(1024, '\x07') << 5000 << "???";

    // FE FF FF FF is the long -2, or FFFFFFFE in hex; its first word is FFFE. Byte 4 is 0x8D =
    // 10001101, the word at 4 is 0x5F8D, byte 7 is 0.
    const QByteArray l = QByteArray::fromHex("FEFFFFFF8D5F0100");
    QTest::newRow("long signed") << "0 /LD Value" << l << -1 << "-2";
    QTest::newRow("long hex") << "0 /LH Value" << l << -1 << "FFFFFFFE";
    QTest::newRow("word hex") << "0 /WH Value" << l << -1 << "FFFE";
    QTest::newRow("byte hex") << "4 /BH Value" << l << -1 << "8D";
    QTest::newRow("byte binary") << "4 /BB Bits" << l << -1 << "10001101";
    QTest::newRow("word binary") << "4 /WB Bits" << l << -1 << "0101111110001101";
    QTest::newRow("yes") << "4 /BY Flag" << l << -1 << "yes";
    QTest::newRow("no") << "7 /BY Flag" << l << -1 << "no";
    // A negative long counts as "no", unlike the non-zero byte 8D, which is "yes".
    QTest::newRow("long negative is no") << "0 /LY Flag" << l << -1 << "no";
    // 90061 s = 1 day 1 h 1 min 1 s = 0x15FCD
    QTest::newRow("time long") << "0 /LT Up" << QByteArray::fromHex("CD5F0100") << -1 << "1d 01:01:01";
    QTest::newRow("time long zero days")
        << "0 /LT Up" << QByteArray::fromHex("3D000000") << -1 << "0d 00:01:01";
    // 33 A0 FE FF is -90061; the time is shown from its absolute value.
    QTest::newRow("time long negative")
        << "0 /LT Up" << QByteArray::fromHex("33A0FEFF") << -1 << "1d 01:01:01";
    // FFFF = 65535 s = 18 h 12 min 15 s; a word time never shows days.
    QTest::newRow("time word never days") << "0 /WT Up" << QByteArray::fromHex("FFFF") << -1 << "18:12:15";
    // 0x3D = 61 s.
    QTest::newRow("time byte") << "0 /BT Up" << QByteArray::fromHex("3D") << -1 << "00:01:01";
    QTest::newRow("empty line") << "0 /B- gap" << QByteArray("x") << -1 << "";
    // The string runs from the offset to the first zero byte.
    QTest::newRow("string") << "1 /BS Name" << QByteArray("xAbc\0zz", 7) << -1 << "Abc";
    // With a count of 4, offset 1 leaves three bytes: "Abc".
    QTest::newRow("string bounded by count") << "1 /BS Name" << QByteArray("xAbcdef") << 4 << "Abc";
    // Bytes are read as Latin-1: F6 is ö.
    QTest::newRow("string latin1") << "0 /BS Name" << QByteArray("T\xF6n") << -1
                                   << QString::fromUtf8("T\u00F6n");
    QTest::newRow("string at the end") << "3 /BS Name" << QByteArray("abc") << -1 << "???";
    QTest::newRow("no data") << "0 Plain" << QByteArray() << -1 << "???";
}

void TstMsgFormat::format() {
    QFETCH(QString, entry);
    QFETCH(QByteArray, data);
    QFETCH(int, count);
    QFETCH(QString, result);
    TValueStringList list;
    // The entry is split at its first blank: the part before gives the list value (the offset),
    // the rest is the text.
    const qsizetype blank = entry.indexOf(' ');
    list.Add(entry.mid(blank + 1), entry.left(blank).toInt());
    TByteArray buffer;
    // The data is copied only up to the buffer's capacity.
    memcpy(buffer.Data, data.constData(), size_t(qMin<qsizetype>(data.size(), sizeof(buffer.Data))));
    buffer.Count = count < 0 ? int(data.size()) : count;
    QCOMPARE(FormatMsgValue(&list, 0, buffer), result);
}

void TstMsgFormat::entryOutsideTheList() {
    TValueStringList list;
    list.Add("Plain", 0);
    TByteArray buffer;
    buffer.Count = 4;
    // Index 1 lies past the one-entry list; -1 and a null list give an empty string as well.
    QCOMPARE(FormatMsgValue(&list, 1, buffer), QString());
    QCOMPARE(FormatMsgValue(&list, -1, buffer), QString());
    QCOMPARE(FormatMsgValue(nullptr, 0, buffer), QString());
}

void TstMsgFormat::elementTypeUsesTheTexts() {
    QTemporaryDir dir;
    QFile f(dir.filePath("el.xml"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The entry's tag is E here, not T, and is found all the same.
    f.write("<KvxElementTypes><E ID=\"2490368\" Name=\"ZelBox\" CurrentValue=\"3\"/></KvxElementTypes>");
    f.close();
    TKVXTexts texts;
    texts.SetElementTypeFile(f.fileName());
    TValueStringList list;
    list.Add("/BE Type", 0);
    TByteArray buffer;
    buffer.Count = 1;
    buffer.Data[0] = 38;
    QCOMPARE(texts.FormatMsgValue(&list, 0, buffer), QString("ZelBox"));
    buffer.Data[0] = 0x27;
    // 0x27 has no entry and no ID 0 entry exists, so the type is shown as hex.
    QCOMPARE(texts.FormatMsgValue(&list, 0, buffer), QString("27"));
    QCOMPARE(FormatMsgValue(&list, 0, buffer), QString("27")); // without texts: the type in hexadecimal
}

QTEST_GUILESS_MAIN(TstMsgFormat)
#include "tst_msg_format.moc"
