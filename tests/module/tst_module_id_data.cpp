// The identification: the text forms of its fields, the read chain and the write after the password.

#include "module_id_data.h"
#include "module_test_util.h"

#include <QSignalSpy>
#include <QTest>

using namespace kvxtest;

// Table-driven Qt tests for the identification helpers and for TModuleIdData working against a
// TCOM hub. The helpers covered are production data packed as three BCD bytes, parts numbers
// reduced to ten bytes and regrouped with dots while typing, default parts numbers per hardware
// type, and the round trip between the text fields and the write datagram. The chain tests attach
// a TSentLog to a fresh hub and feed response datagrams one at a time. This checks that each
// answer triggers exactly the next request and that the identification write goes out only after
// the hub holds a password.
class TstModuleIdData : public QObject {
    Q_OBJECT
private slots:
    // Two hex digits fill each of the three bytes. A missing digit and any non-hex character both
    // read as 0, and characters past the sixth are dropped. For example, "12345" gives 12 34 50,
    // and "1G2Z34" gives 10 20 34.
    void productionData_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("six digits") << "123456" << QByteArray::fromHex("123456") << "123456";
        QTest::newRow("five digits: last low nibble 0") << "12345" << QByteArray::fromHex("123450") << "123450";
        QTest::newRow("lower case hex") << "abcdef" << QByteArray::fromHex("abcdef") << "ABCDEF";
        QTest::newRow("not hex reads 0") << "1G2Z34" << QByteArray::fromHex("102034") << "102034";
        QTest::newRow("empty") << "" << QByteArray(3, '\0') << "000000";
        QTest::newRow("longer cut") << "12345678" << QByteArray::fromHex("123456") << "123456";
    }
    void productionData() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const TProductionData d = StrToProductionData(text);
        // The conversion result is compared as its first three raw bytes. BcdToStr always prints
        // six upper-case digits, so empty input shows as "000000".
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(d.data()), 3), bytes);
        QCOMPARE(BcdToStr(d), shown);
    }

    // Digits and the letters A to F in either case map to 0 to 15. Every other character maps to
    // 0, which is why G and Z become zero nibbles in the production-data rows.
    void charToHex_data() {
        QTest::addColumn<QChar>("c");
        QTest::addColumn<int>("value");
        QTest::newRow("0") << QChar(u'0') << 0;
        QTest::newRow("9") << QChar(u'9') << 9;
        QTest::newRow("A") << QChar(u'A') << 10;
        QTest::newRow("f") << QChar(u'f') << 15;
        QTest::newRow("G") << QChar(u'G') << 0;
        QTest::newRow("blank") << QChar(u' ') << 0;
    }
    void charToHex() {
        QFETCH(QChar, c);
        QFETCH(int, value);
        QCOMPARE(int(CharToHex(c)), value);
    }

    // Dots and blanks are stripped and the result is always exactly ten bytes. It is cut after ten
    // characters ("A.BCD.EFG.HIJ.KL" keeps ABCDEFGHIJ) or padded with zero bytes ("1.23" gives 123
    // plus seven zeros).
    void partsNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("dots removed") << "6.203.481.957" << QByteArray("6203481957");
        QTest::newRow("12 characters: first 10") << "A.BCD.EFG.HIJ.KL" << QByteArray("ABCDEFGHIJ");
        // The explicit length 10 keeps the embedded zero bytes, which a plain C string constructor
        // would stop at.
        QTest::newRow("short padded with zeros") << "1.23" << QByteArray("123\0\0\0\0\0\0\0", 10);
        QTest::newRow("blanks skipped") << " 6 20" << QByteArray("620\0\0\0\0\0\0\0", 10);
    }
    void partsNumber() {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        QCOMPARE(StrToPartsNr(text), written);
    }

    // Reading back stops at the first byte below 33 (blank or zero) or after ten bytes, whichever
    // comes first.
    void partsNrToStr_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("full") << QByteArray("6203481957") << "6203481957";
        QTest::newRow("byte below 33 ends") << QByteArray("620 3481957") << "620";
        // The literal is split in two so that "\0" stays one zero byte followed by '0' instead of
        // becoming a longer octal escape.
        QTest::newRow("zero ends") << QByteArray("62\0" "0348", 7) << "62";
        QTest::newRow("at most 10") << QByteArray("ABCDEFGHIJKLM") << "ABCDEFGHIJ";
    }
    void partsNrToStr() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(PartsNrToStr(bytes), text);
    }

    // Characters are grouped as one, then threes, and other characters such as '-' are dropped.
    // The caret stays after the same character. In "6.2037.481.957" caret 6 sits after the
    // inserted 7, which moves to index 6 of "6.203.748.195.7", so the caret becomes 7. Ten typed
    // characters with the caret at 10 gain three dots, giving a caret of 13.
    void grouping_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("grouped");
        QTest::addColumn<int>("newCaret");
        QTest::newRow("typed default") << "6203481957" << 10 << "6.203.481.957" << 13;
        QTest::newRow("regrouped after insert") << "6.2037.481.957" << 6 << "6.203.748.195.7" << 7;
        QTest::newRow("caret in the middle kept") << "6.203.481.957" << 3 << "6.203.481.957" << 3;
        QTest::newRow("delete a dot") << "6203.481.957" << 1 << "6.203.481.957" << 1;
        QTest::newRow("caret at start") << "62" << 0 << "6.2" << 0;
        QTest::newRow("other characters dropped") << "62-03" << 3 << "6.203" << 3;
        QTest::newRow("lower case kept") << "xxxxxxxxxx" << 0 << "x.xxx.xxx.xxx" << 0;
    }
    void grouping() {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, grouped);
        QFETCH(int, newCaret);
        // The caret is an in-out argument, so the next line reads the value GroupPartsNr left in
        // it.
        QCOMPARE(GroupPartsNr(text, caret), grouped);
        QCOMPARE(caret, newCaret);
    }

    // DefaultPartsNumbers returns whether the type is known and writes both numbers through the
    // pointers. The numbers are compared after grouping, so only their grouped form is pinned
    // down. Hub and KVX-L share the same defaults.
    void defaults_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("pcb");
        QTest::addColumn<QString>("module");
        QTest::newRow("KVX-S") << int(HwKvxS) << true << "6.203.481.957" << "6.203.486.412";
        QTest::newRow("KVX-L") << int(HwKvxL) << true << "6.203.490.335" << "6.203.493.768";
        QTest::newRow("hub") << int(HwKVXiHub) << true << "6.203.490.335" << "6.203.493.768";
        QTest::newRow("gateway") << int(HwTarrowGateway) << true << "Q.07K.551.902" << "x.xxx.xxx.xxx";
        QTest::newRow("type 4 changes nothing") << 4 << false << "" << "";
    }
    // Type 4 only has to return false, so whatever it leaves in p and m is not checked.
    void defaults() {
        QFETCH(int, type);
        QFETCH(bool, known);
        QFETCH(QString, pcb);
        QFETCH(QString, module);
        QString p, m;
        QCOMPARE(DefaultPartsNumbers(type, &p, &m), known);
        if (known) {
            QCOMPARE(GroupPartsNr(p), pcb);
            QCOMPARE(GroupPartsNr(m), module);
        }
    }

    // IdWriteOf reads the CAN address as decimal 4711, strips the parts number to ten bytes and
    // takes release 255 as one byte. The five production digits come back padded to "123450", so
    // the expected texts are adjusted before comparing with IdTextsOf.
    void textsRoundTrip() {
        TModuleIdTexts t{"4711", "12345", "6.203.481.957", "3", "6.203.486.412", "255"};
        const TModuleIdWriteDatagram id = IdWriteOf(t);
        QCOMPARE(id.CanAddress, 4711);
        QCOMPARE(id.PcbIdNumber, QByteArray("6203481957"));
        QCOMPARE(int(id.PartsListRelease), 255);
        t.ProductionData = "123450";
        QCOMPARE(IdTextsOf(id), t);
    }

    // The chain: every answer asks for the next item; the controller's version runs beside it.
    void readChain() {
        TCOM hub;
        TSentLog log;
        log.Attach(hub);
        TModuleIdData e(hub);
        e.Start();
        // Read sends two requests at once: the module version request and the controller version
        // request. Reading stays true until the hardware identification arrives.
        e.Read();
        QCOMPARE(log.Types(), (QList<int>{DTPMSwVersionGet, DTPCSoftwareVersion}));
        QVERIFY(e.Reading);

        // One response object is reused, and each Write overwrites d with the current DType and
        // fields before Feed hands it to the hub's receivers.
        TModuleSwIdRespondDatagram m;
        TDebugDatagram d;
        m.DType = DTMPSwVersion;
        m.SwVersion.Nr = {3, 2, 7};
        m.Write(d);
        Feed(hub, d);
        QCOMPARE(e.SwVersion, QStringLiteral("3.2.7"));
        QCOMPARE(log.Types().last(), DTMPSwDateGet);
        m.DType = DTPMSwDate;
        m.SwDate = "01.02.2026";
        m.Write(d);
        Feed(hub, d);
        QCOMPARE(e.SwDate, QStringLiteral("01.02.2026"));
        QCOMPARE(log.Types().last(), DTPMSwTimeGet);
        m.DType = DTMPSwTime;
        m.SwTime = "12:34:56";
        m.Write(d);
        Feed(hub, d);
        QCOMPARE(log.Types().last(), DTPMSwBuildNumberGet);
        m.DType = DTMPSwBuildNumber;
        m.SwBuildNumber.Nr = 42;
        m.Write(d);
        Feed(hub, d);
        // The build number is shown zero-padded to four digits, so 42 becomes "0042".
        QCOMPARE(e.SwBuildNumber, QStringLiteral("0042"));
        QCOMPARE(log.Types().last(), DTPMSwBuildTypeGet);
        m.DType = DTMPSwBuildType;
        m.SwBuildType.Nr = 1;
        m.Write(d);
        Feed(hub, d);
        QCOMPARE(log.Types().last(), DTPMModuleHwIdRequest);
        QVERIFY(e.Reading);

        // The spy is created before the identification is fed, so its single emission is counted.
        QSignalSpy got(&e, &TModuleIdData::HwIdReceived);
        TModuleHwIdRespondDatagram id;
        id.CanAddress = 4711;
        id.PcbIdNumber = "6203481957";
        id.HardwareType = HwKVXiHub;
        id.Write(d);
        Feed(hub, d);
        QCOMPARE(got.size(), 1);
        QVERIFY(!e.Reading);
        QCOMPARE(e.HwId.CanAddress, 4711);
        QCOMPARE(int(e.HwId.HardwareType), int(HwKVXiHub));
        // Seven requests were sent: two from Read, then the date, time, build number, build type
        // and identification requests.
        QCOMPARE(log.Sent.size(), 7); // the chain ends with the identification

        // The controller version may arrive after the chain has ended. It is stored but triggers
        // no further request, so the count stays at 7.
        m.DType = DTCPSoftwareVersion;
        m.SwVersion.Nr = {1, 4, 0};
        m.Write(d);
        Feed(hub, d);
        QCOMPARE(e.ControllerVersion, QStringLiteral("1.4.0"));
        QCOMPARE(log.Sent.size(), 7);
    }

    // A short answer yields the defaults of the missing fields, never bytes of an earlier frame.
    void shortAnswers() {
        TCOM hub;
        TSentLog log;
        log.Attach(hub);
        TModuleIdData e(hub);
        e.Start();
        // A one-byte version payload fills only the major number, giving "3.0.0".
        Feed(hub, MakeDatagram(DTMPSwVersion, QByteArray::fromHex("03")));
        QCOMPARE(e.SwVersion, QStringLiteral("3.0.0"));
        // Two payload bytes do not reach the CAN address, which reads 0. The identification still
        // counts as received.
        Feed(hub, MakeDatagram(DTMPModuleHwIdRespond, QByteArray::fromHex("0102")));
        QCOMPARE(e.HwId.CanAddress, 0);
        QVERIFY(e.HaveHwId);
    }

    // With no password, Write returns false and nothing is sent. With a password, the password
    // EEPROM write precedes the identification set.
    void writeOnlyAfterPassword_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("none: nothing") << QString() << QList<int>{};
        QTest::newRow("password then identification") << "secret" << QList<int>{DTPMPasswordEepromWrite, DTPMModuleHwIdSet};
    }
    void writeOnlyAfterPassword() {
        QFETCH(QString, password);
        QFETCH(QList<int>, sent);
        TCOM hub;
        TSentLog log;
        log.Attach(hub);
        // The hub reports a datagram as sent only where it goes somewhere: the test loop stands in
        // for the module's link.
        hub.RegisterReceiver(DTMPData, [](const TDebugDatagram&) {});
        hub.SetTestLoop(true);
        // The "none" row passes a null QString here.
        hub.SetPassword(password);
        TModuleIdData e(hub);
        TModuleIdWriteDatagram id = IdWriteOf({"1", "123456", "6.203.481.957", "2", "62", "4"});
        QCOMPARE(e.Write(id), !sent.isEmpty());
        QCOMPARE(log.Types(), sent);
        if (!sent.isEmpty()) {
            const QByteArray data = log.Last(DTPMModuleHwIdSet);
            // The 29-byte payload holds the PCB number at offset 7 and the module number at offset
            // 18, each ten bytes. The short "62" is followed by eight zero bytes.
            QCOMPARE(data.size(), 29);
            QCOMPARE(data.mid(7, 10), QByteArray("6203481957"));
            QCOMPARE(data.mid(18, 10), QByteArray("62\0\0\0\0\0\0\0\0", 10));
        }
    }
};

QTEST_GUILESS_MAIN(TstModuleIdData)
#include "tst_module_id_data.moc"
