// The EEPROM dump file: the reader checks every line before anything is written, the row form.

#include "eeprom_access.h"
#include "eeprom_dump.h"

#include <QTest>

class TstEepromDump : public QObject {
    Q_OBJECT
private slots:
    void goodFile() {
        // The blank line and the address-only lines (with or without a blank) give no entry. That
        // leaves three lines, each keeping its 1-based position in the file: 1, 5 and 6.
        // Lower-case digits, addresses out of order and a missing final line break are all
        // accepted.
        const QByteArray file = "0000: 4B 56 58 00 \r\n"
                                "\r\n"
                                "0010: \r\n"
                                "0020:\n"
                                "1FF0: ff 01\r\n"
                                "0030: 12 34 ";
        const TEepromDumpParse p = ParseEepromDump(file);
        QVERIFY2(p.Ok(), qPrintable(p.Error));
        QCOMPARE(p.Lines.size(), 3);
        // The fields are file line, address and data bytes.
        QCOMPARE(p.Lines[0], (TEepromDumpLine{1, 0, QByteArray("KVX\0", 4)}));
        QCOMPARE(p.Lines[1], (TEepromDumpLine{5, 0x1FF0, QByteArray::fromHex("ff01")}));
        QCOMPARE(p.Lines[2], (TEepromDumpLine{6, 0x30, QByteArray::fromHex("1234")}));
    }

    void faults_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("fault");
        const QByteArray good = "0000: 01 02 \r\n";
        QTest::newRow("address not hex") << good + "00G0: 01 \r\n" << 2 << "address";
        // "01" alone is too short to be an address.
        QTest::newRow("address too short") << good + good + "01\r\n" << 3 << "address";
        QTest::newRow("address beyond 1FFF") << QByteArray("2000: 01 \r\n") << 1 << "beyond 1FFF";
        QTest::newRow("pairs run together") << good + "0010: 0102 \r\n" << 2 << "blank expected";
        QTest::newRow("odd digit") << good + "0010: 01 2\r\n" << 2 << "two hexadecimal digits";
        QTest::newRow("not hex data") << QByteArray("0010: 01 XY \r\n") << 1 << "two hexadecimal digits";
        // A doubled blank is reported as a digit fault, not as a blank fault.
        QTest::newRow("two blanks") << QByteArray("0010: 01  02 \r\n") << 1 << "two hexadecimal digits";
        QString longLine = "0010: ";
        for (int i = 0; i < 86; ++i) longLine += "AA ";
        // 86 pairs are refused, while mostBytesPerLine shows that 85 pass.
        QTest::newRow("86 bytes") << good + longLine.toLatin1() << 2 << "more than 85";
    }
    void faults() {
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, fault);
        const TEepromDumpParse p = ParseEepromDump(file);
        QVERIFY(!p.Ok());
        QCOMPARE(p.ErrorLine, line);
        QVERIFY2(p.Error.contains(fault), qPrintable(p.Error));
        // On any fault no line is handed back, so a caller has nothing to write.
        QVERIFY(p.Lines.isEmpty());
    }

    void mostBytesPerLine() {
        QByteArray line = "0010: ";
        for (int i = 0; i < 85; ++i) line += "AA ";
        const TEepromDumpParse p = ParseEepromDump(line);
        QVERIFY(p.Ok());
        QCOMPARE(p.Lines[0].Data.size(), 85);
    }

    void row() {
        // Digits are upper case, every byte is followed by a blank, and the address has four
        // digits. An empty row keeps only the address.
        QCOMPARE(EepromDumpRow(0x10, QByteArray("KVX\xff", 4)), QStringLiteral("0010: 4B 56 58 FF "));
        QCOMPARE(EepromDumpRow(0x1FF0, QByteArray()), QStringLiteral("1FF0: "));
    }

    // Writes four rows of 16 bytes at 0, 16, 32 and 48, then parses them back. Each byte is
    // char(a*3 + i*7); for example, a=48 and i=15 gives 249, which tests the high bytes.
    void rowsReadBack() {
        QByteArray file;
        QByteArray image;
        for (int a = 0; a < 64; a += 16) {
            QByteArray bytes;
            for (int i = 0; i < 16; ++i) bytes.append(char(a * 3 + i * 7));
            image += bytes;
            file += (EepromDumpRow(a, bytes) + "\r\n").toLatin1();
        }
        const TEepromDumpParse p = ParseEepromDump(file);
        QVERIFY(p.Ok());
        QByteArray back;
        for (const TEepromDumpLine& l : p.Lines) back += l.Data;
        QCOMPARE(back, image);
    }

    void writeField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("bytes");
        // Each row gives the text, whether it parses, and the bytes expected. An odd digit count
        // is refused with an "odd" error. An empty field is valid and gives no bytes. 70 pairs are
        // accepted but cut to the first 64 bytes.
        QTest::newRow("1 2 regrouped to 12") << "12" << true << QByteArray::fromHex("12");
        QTest::newRow("pairs") << "4B 56 58" << true << QByteArray("KVX");
        QTest::newRow("odd digits refused") << "12 3" << false << QByteArray();
        QTest::newRow("empty") << "" << true << QByteArray();
        QString many;
        for (int i = 0; i < 70; ++i) many += "AB ";
        QTest::newRow("at most 64") << many << true << QByteArray(64, char(0xAB));
    }
    void writeField() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, bytes);
        QByteArray got;
        QString error;
        QCOMPARE(TEepromAccess::ParseWriteField(text, &got, &error), ok);
        if (ok) QCOMPARE(got, bytes);
        else QVERIFY(error.contains("odd"));
    }
};

QTEST_GUILESS_MAIN(TstEepromDump)
#include "tst_eeprom_dump.moc"
