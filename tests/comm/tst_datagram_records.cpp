// The shared record layouts: each field at its offset, the data size of each record, defaults for
// datagrams that end early, and write-then-read round trips.

#include "datagram_records.h"

#include <QTest>
#include <cstring>

namespace {

// Expected data bytes built from the documented offsets (offsets count from the datagram start).
class TExpect {
public:
    // All bytes start at zero, so any offset that At or Text never touches is expected to be zero
    // in the written datagram.
    explicit TExpect(int size) : FBytes(size, '\0') {}
    // Offsets are datagram offsets, and the 4-byte header comes before the data area, so offset 4
    // is data byte 0. Bytes go in consecutively and the method returns *this, so calls chain.
    TExpect& At(int offset, std::initializer_list<uint8_t> bytes) {
        int i = offset - 4;
        for (uint8_t b : bytes) FBytes[i++] = char(b);
        return *this;
    }
    // Copies the characters without their terminating zero. The zero that follows comes from the
    // constructor's fill, so a fixed-size text field is expected as the text plus zero padding.
    TExpect& Text(int offset, const char* s) {
        int i = offset - 4;
        for (const char* p = s; *p; ++p) FBytes[i++] = *p;
        return *this;
    }
    QByteArray Bytes() const { return FBytes; }

private:
    QByteArray FBytes;
};

// Takes exactly Size bytes of the data area. Bytes a Write leaves behind Size never reach the
// comparison.
QByteArray DataOf(const TDebugDatagram& dg) { return QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size); }

// A datagram whose data area is filled with a marker, so that reading past Size would show.
TDebugDatagram Dirty(int dtype, int size) {
    // The 0xAA fill means a reader that looks past Size picks up the marker and no longer matches
    // its default.
    TDebugDatagram dg;
    std::memset(dg.Data, 0xAA, sizeof dg.Data);
    dg.DType = uint16_t(dtype);
    dg.Size = uint16_t(size);
    return dg;
}

// Starts from a dirty datagram with type 0 and size 0. The layout rows therefore only pass if
// Write sets DType, Size and every byte up to Size itself.
template <typename T> TDebugDatagram Written(const T& rec) {
    TDebugDatagram dg = Dirty(0, 0);
    rec.Write(dg);
    return dg;
}

// One fixed identification record, shared by the layout rows, the short-read case and the round
// trip, so all three use the same byte positions.
TModuleHwIdRespondDatagram SampleHwId() {
    TModuleHwIdRespondDatagram m;
    m.CanAddress = 0x01020304;
    m.ProductionData = {0x24, 0x11, 0x07};
    m.PcbIdNumber = "6203490335";
    m.PcbRelease = 7;
    m.ModuleIdNumber = "ABC";
    m.PartsListRelease = 9;
    m.HardwareType = HwKVXiHub;
    return m;
}

} // namespace

// Slots are declared here and defined out of line below. Each data-driven slot has a matching
// _data function that fills its rows.
class TstDatagramRecords : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void shortDatagramsGiveDefaults();
    void eepromDataTakesOnlyWhatArrived();
    void passwordLengthIsLimited();
    void roundTrips();
    void swIdStringsKeepTheirZeroByte();
};

void TstDatagramRecords::layout_data() {
    QTest::addColumn<int>("dtype");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<QByteArray>("expected");

    // Each row holds the type and bytes the record actually wrote, next to the expected type and
    // the bytes built by TExpect.
    auto row = [](const char* name, const TDebugDatagram& dg, int type, const TExpect& e) {
        QTest::newRow(name) << int(dg.DType) << DataOf(dg) << type << e.Bytes();
    };

    TStatusMessageDatagram sm;
    sm.MessageType = 5;
    sm.MessageSource = 0x11223344;
    sm.MessageNr = -2;
    // The size 9 is 1 + 4 + 4. 0x11223344 is written low byte first as 44 33 22 11, and -2 as a
    // 32-bit two's complement gives FE FF FF FF.
    row("900 status message", Written(sm), 900,
        TExpect(9).At(4, {5}).At(5, {0x44, 0x33, 0x22, 0x11}).At(9, {0xFE, 0xFF, 0xFF, 0xFF}));

    // The eight fields go out as eight single bytes in order, including the 0x83 in the last one.
    TModuleStatusPacket sp{1, 2, 3, 4, 5, 6, 7, 0x83};
    row("701 status packet", Written(sp), 701, TExpect(8).At(4, {1, 2, 3, 4, 5, 6, 7, 0x83}));

    TModuleOperatingModeDatagram om;
    om.ModuleOperatingMode = 0x81;
    row("2002 operating mode", Written(om), 2002, TExpect(1).At(4, {0x81}));
    // The same record with only DType changed must produce the command type with identical data.
    om.DType = DTPMModuleOperatingModeCommand;
    row("2000 operating mode command", Written(om), 2000, TExpect(1).At(4, {0x81}));

    TRecvFloatDatagram rf{3, adAmperes, 1.0f};
    // 1.0f has the IEEE 754 bits 0x3F800000, which give 00 00 80 3F little-endian. adAmperes is
    // written as the single byte 2.
    row("801 float value", Written(rf), 801, TExpect(6).At(4, {3, 2}).At(6, {0x00, 0x00, 0x80, 0x3F}));

    // 0x0302 is stored as 02 03.
    TRecvIntegerDatagram ri{4, 0x0302};
    row("803 raw value", Written(ri), 803, TExpect(3).At(4, {4}).At(5, {0x02, 0x03}));

    TCalibrationDatagram cal{46, 1, -2.0f};
    // -2.0f has the bits 0xC0000000.
    row("804 calibration", Written(cal), 804, TExpect(6).At(4, {46, 1}).At(6, {0x00, 0x00, 0x00, 0xC0}));

    THwAccessModeDatagram hm;
    hm.DType = DTMPHwAccByteModeRespond;
    hm.PortNr = 12;
    hm.PortMode = 3;
    row("2012 port mode", Written(hm), 2012, TExpect(2).At(4, {12, 3}));

    THwAccessControlDatagram hc;
    hc.PortNr = 200;
    hc.PortData = 1;
    row("2025 port data", Written(hc), 2025, TExpect(2).At(4, {200, 1}));

    // The address 0x1FF0 becomes F0 1F and the count 16 becomes 10 00. The remaining four bytes of
    // the 8-byte record stay zero.
    TEepromReadRequestPacket rr{0x1FF0, 16};
    row("2031 read request", Written(rr), 2031, TExpect(8).At(4, {0xF0, 0x1F}).At(6, {16, 0}));

    TEepromDataPacket ed;
    ed.Address = 0x0102;
    ed.DataCount = 3;
    ed.Data = QByteArray("\x01\x02\x03", 3);
    // The size 7 is a 2-byte address, a 2-byte count and the three data bytes. The count comes
    // from DataCount.
    row("2032 eeprom data", Written(ed), 2032, TExpect(7).At(4, {0x02, 0x01}).At(6, {3, 0}).At(8, {1, 2, 3}));

    TModuleTestPacket tp;
    tp.TestType = 4;
    tp.SetFloatVal(2.0f);
    // 2.0f has the bits 0x40000000. The test type plus four value bytes give 5.
    row("2042 test packet", Written(tp), 2042, TExpect(5).At(4, {4}).At(5, {0x00, 0x00, 0x00, 0x40}));

    TCanPacket cp;
    cp.PacketType = 23;
    cp.Address = 0;
    cp.Data = {8, 1, 2, 3, 4, 5};
    row("1002 driver packet", Written(cp), 1002, TExpect(8).At(4, {23, 0, 8, 1, 2, 3, 4, 5}));

    const TModuleHwIdRespondDatagram id = SampleHwId();
    // Field positions: CAN address at 4..7, production data at 8..10, PCB number at 11..20 (ten
    // characters, filled exactly), PCB release at 21, module number at 22..31 ("ABC" plus zero
    // padding), parts-list release at 32, hardware type at 33. That makes 30 data bytes, and
    // HwKVXiHub is written as 3.
    const TExpect idBytes = TExpect(30)
                                .At(4, {0x04, 0x03, 0x02, 0x01})
                                .At(8, {0x24, 0x11, 0x07})
                                .Text(11, "6203490335")
                                .At(21, {7})
                                .Text(22, "ABC")
                                .At(32, {9})
                                .At(33, {3});
    row("601 hardware identification", Written(id), 601, idBytes);
    // Written is instantiated for the base type here, so the 602 record comes out with 29 bytes,
    // the same layout without the hardware-type byte.
    const TModuleIdWriteDatagram& idw = id;
    row("602 identification write", Written(idw), 602, TExpect(29).At(4, {0x04, 0x03, 0x02, 0x01})
                                                          .At(8, {0x24, 0x11, 0x07})
                                                          .Text(11, "6203490335")
                                                          .At(21, {7})
                                                          .Text(22, "ABC")
                                                          .At(32, {9}));

    TModuleSwIdRespondDatagram sw;
    // One record is written under several types, and each type carries only its own field. The
    // version is 3 number bytes plus 100 text bytes, the build type 1 + 100, the build number 2 +
    // 100 (0x1234 written as 34 12), and the date and time are 100 text bytes each.
    sw.SwVersion = {{2, 4, 1}, "V2.4.1"};
    sw.SwDate = "Nov 07 2024";
    sw.SwTime = "12:34:56";
    sw.SwBuildType = {1, "Release"};
    sw.SwBuildNumber = {0x1234, "B4660"};
    sw.DType = DTMPSwVersion;
    row("651 version", Written(sw), 651, TExpect(103).At(4, {2, 4, 1}).Text(7, "V2.4.1"));
    sw.DType = DTCPSoftwareVersion;
    row("3011 controller version", Written(sw), 3011, TExpect(103).At(4, {2, 4, 1}).Text(7, "V2.4.1"));
    sw.DType = DTPMSwDate;
    row("653 date", Written(sw), 653, TExpect(100).Text(4, "Nov 07 2024"));
    sw.DType = DTMPSwTime;
    row("655 time", Written(sw), 655, TExpect(100).Text(4, "12:34:56"));
    sw.DType = DTMPSwBuildType;
    row("657 build type", Written(sw), 657, TExpect(101).At(4, {1}).Text(5, "Release"));
    sw.DType = DTMPSwBuildNumber;
    row("659 build number", Written(sw), 659, TExpect(102).At(4, {0x34, 0x12}).Text(6, "B4660"));

    TTriggerDatagram tr;
    // Mode fills the first four bytes. RecvDataCountMode is written as 0x12, and the address range
    // follows. The expected bytes put SendData[1] at offset 12 and RecvData[1] at 17, so each
    // 5-byte buffer is indexed from 1 here.
    tr.Mode = TriggerBit(tmNoAnswer) | TriggerBit(tmTriggerNotify);
    tr.ExtensionCountMode = 1;
    tr.RecvDataCountMode = cmModeGreaterEqual | 2;
    tr.AddressFirst = 3;
    tr.AddressLast = 99;
    tr.SendData[1] = 0x12;
    tr.SendData[2] = 0x34;
    tr.RecvData[1] = 0xAB;
    tr.RecvData[5] = 0xCD;
    row("400 trigger", Written(tr), 400,
        TExpect(18).At(4, {0x00, 0x10, 0x00, 0x80, 1, 0x12, 3, 99}).At(12, {0x12, 0x34, 0, 0, 0}).At(17, {0xAB, 0, 0, 0, 0xCD}));
    tr.DType = DTMPTriggerStatus;
    row("402 trigger status", Written(tr), 402,
        TExpect(18).At(4, {0x00, 0x10, 0x00, 0x80, 1, 0x12, 3, 99}).At(12, {0x12, 0x34, 0, 0, 0}).At(17, {0xAB, 0, 0, 0, 0xCD}));

    TPasswordPacket pw;
    pw.Password = "secret";
    // A length byte of 6 is followed by the text, in a field that is always ten bytes, which gives
    // 11.
    row("2200 password", Written(pw), 2200, TExpect(11).At(4, {6}).Text(5, "secret"));
}

// The sizes are compared before the hex dumps, so a length fault is reported on its own and a
// content fault shows the differing bytes.
void TstDatagramRecords::layout() {
    QFETCH(int, dtype);
    QFETCH(QByteArray, written);
    QFETCH(int, expectedType);
    QFETCH(QByteArray, expected);
    QCOMPARE(dtype, expectedType);
    QCOMPARE(written.size(), expected.size());
    QCOMPARE(written.toHex(' '), expected.toHex(' '));
}

void TstDatagramRecords::shortDatagramsGiveDefaults() {
    // Nothing behind Size is read, whatever the buffer holds there.
    QCOMPARE(TStatusMessageDatagram::Read(Dirty(900, 0)), TStatusMessageDatagram{});
    // Every record read from a size-0 datagram full of 0xAA must equal its default-constructed
    // value.
    QCOMPARE(TModuleStatusPacket::Read(Dirty(701, 0)), TModuleStatusPacket{});
    QCOMPARE(TRecvFloatDatagram::Read(Dirty(801, 0)), TRecvFloatDatagram{});
    QCOMPARE(TRecvIntegerDatagram::Read(Dirty(803, 0)), TRecvIntegerDatagram{});
    QCOMPARE(TCalibrationDatagram::Read(Dirty(804, 0)), TCalibrationDatagram{});
    QCOMPARE(TEepromReadRequestPacket::Read(Dirty(2031, 0)), TEepromReadRequestPacket{});
    QCOMPARE(TCanPacket::Read(Dirty(1002, 0)).Data, (std::array<uint8_t, 6>{}));
    QCOMPARE(TModuleTestPacket::Read(Dirty(2040, 0)).ByteVal, (std::array<uint8_t, 4>{}));
    QVERIFY(TModuleHwIdRespondDatagram::Read(Dirty(601, 0)).PcbIdNumber.isEmpty());
    QVERIFY(TModuleSwIdRespondDatagram::Read(Dirty(651, 0)).SwVersion.Str.isEmpty());
    QVERIFY(TPasswordPacket::Read(Dirty(2200, 0)).Password.isEmpty());
    QCOMPARE(TTriggerDatagram::Read(Dirty(402, 0)).Mode, 0u);
    // Size 12 ends inside the send buffer (data offsets 8..12), so the receive buffer at 13..17
    // keeps its default even though marker bytes sit there.
    QCOMPARE(TTriggerDatagram::Read(Dirty(402, 12)).RecvData, TKvxIoBuffer{});

    // A field cut in the middle keeps its default; the fields before it are read.
    TDebugDatagram dg = Dirty(900, 4);
    // Size 4 holds the type byte and three of the four source bytes. The cut source and the absent
    // number both stay 0.
    dg.Data[0] = 3;
    const auto sm = TStatusMessageDatagram::Read(dg);
    QCOMPARE(sm.MessageType, uint8_t(3));
    QCOMPARE(sm.MessageSource, 0);
    QCOMPARE(sm.MessageNr, 0);

    // A driver packet of six bytes (the creeping check off) leaves the last two data bytes zero.
    dg = Dirty(1002, 6);
    // Six bytes are the packet type, the address and four data bytes. The last two of the six data
    // bytes are never read, so they stay zero and not 0xAA.
    const uint8_t six[] = {23, 0, 8, 0, 0, 0};
    std::memcpy(dg.Data, six, 6);
    const auto cp = TCanPacket::Read(dg);
    QCOMPARE(cp.PacketType, uint8_t(23));
    QCOMPARE(cp.Data, (std::array<uint8_t, 6>{8, 0, 0, 0, 0, 0}));

    // A hardware test request of one byte (the watchdog) has no values.
    dg = Dirty(2040, 1);
    // Only the test type arrived, so all four value bytes stay zero and the float reads 0.0.
    dg.Data[0] = 11;
    const auto tp = TModuleTestPacket::Read(dg);
    QCOMPARE(tp.TestType, uint8_t(11));
    QCOMPARE(tp.FloatVal(), 0.0f);

    // Identification cut inside the module number: the part that arrived, no marker bytes.
    TDebugDatagram full = Written(SampleHwId());
    // Size 20 covers data bytes 0..19: address 0..3, production 4..6, PCB number 7..16, release
    // 17, and module number bytes 18 and 19. Overwriting from byte 20 onward with the marker shows
    // that the read stops at Size and yields "AB".
    full.Size = 20; // ends inside PcbIdNumber (data offsets 7..16 hold it, 17 the release)
    std::memset(full.Data + 20, 0xAA, 100);
    const auto id = TModuleHwIdRespondDatagram::Read(full);
    QCOMPARE(id.PcbIdNumber, QByteArray("6203490335"));
    QCOMPARE(id.PcbRelease, uint8_t(7));
    QCOMPARE(id.ModuleIdNumber, QByteArray("AB"));
    QCOMPARE(id.HardwareType, uint8_t(0));

    // A text field without zero byte ends at the end of the datagram.
    dg = Dirty(653, 5);
    // Five bytes with no zero byte give a five-character date.
    std::memcpy(dg.Data, "Dec 1", 5);
    QCOMPARE(TModuleSwIdRespondDatagram::Read(dg).SwDate, QByteArray("Dec 1"));
}

void TstDatagramRecords::eepromDataTakesOnlyWhatArrived() {
    // The size is a 4-byte header (address 0x0010, count 16) plus three data bytes.
    TDebugDatagram dg = Dirty(2030, 4 + 3);
    const uint8_t bytes[] = {0x10, 0x00, 16, 0, 1, 2, 3};
    std::memcpy(dg.Data, bytes, sizeof bytes);
    auto p = TEepromDataPacket::Read(dg);
    QCOMPARE(p.DType, uint16_t(2030));
    QCOMPARE(p.Address, uint16_t(0x10));
    QCOMPARE(p.DataCount, uint16_t(16)); // as announced
    QCOMPARE(p.Data, QByteArray("\x01\x02\x03", 3)); // as arrived

    // A count below the bytes present takes only the counted bytes.
    dg.Data[2] = 2;
    p = TEepromDataPacket::Read(dg);
    QCOMPARE(p.Data, QByteArray("\x01\x02", 2));

    // Never more than 257 bytes, even when more arrived.
    dg = Dirty(2032, 4 + 400);
    dg.Data[0] = 0;
    dg.Data[1] = 0;
    // Bytes 0x90 and 0x01 read low first give 0x0190, which is 400. Both that count and the 400
    // bytes present exceed the 257-byte cap.
    dg.Data[2] = 0x90; // 400
    dg.Data[3] = 0x01;
    QCOMPARE(TEepromDataPacket::Read(dg).Data.size(), 257);

    // Header cut short: no data.
    dg = Dirty(2032, 3);
    QVERIFY(TEepromDataPacket::Read(dg).Data.isEmpty());
}

void TstDatagramRecords::passwordLengthIsLimited() {
    TDebugDatagram dg = Dirty(2200, 11);
    // Size 11 allows ten characters, and the length byte is capped at ten.
    dg.Data[0] = 200; // length byte above ten
    std::memcpy(dg.Data + 1, "0123456789", 10);
    QCOMPARE(TPasswordPacket::Read(dg).Password, QByteArray("0123456789"));

    // Size 4 leaves the length byte plus three characters, and the bytes that arrived limit the
    // text below the capped length.
    dg.Size = 4; // length 200 but only three characters arrived
    QCOMPARE(TPasswordPacket::Read(dg).Password, QByteArray("012"));

    TPasswordPacket pw;
    pw.Password = "abcdefghijkl"; // twelve characters are cut to ten
    const TDebugDatagram w = Written(pw);
    // Even though the text is cut, the record keeps its fixed 11 bytes, and the length byte says
    // 10.
    QCOMPARE(w.Size, uint16_t(11));
    QCOMPARE(w.Data[0], uint8_t(10));
    QCOMPARE(TPasswordPacket::Read(w).Password, QByteArray("abcdefghij"));
}

void TstDatagramRecords::roundTrips() {
    // Each record must survive Write followed by Read unchanged. This needs every field to be
    // written and read at the same offset and width.
    TStatusMessageDatagram sm{6, -1, 123456};
    QCOMPARE(TStatusMessageDatagram::Read(Written(sm)), sm);
    TModuleStatusPacket sp{0x91, msOperation, 4, 1, 9, 8, 7, 0x80 | HwKvxL};
    QCOMPARE(TModuleStatusPacket::Read(Written(sp)), sp);
    TModuleOperatingModeDatagram om{DTPMModuleOperatingModeCommand, 0x83};
    QCOMPARE(TModuleOperatingModeDatagram::Read(Written(om)), om);
    TRecvFloatDatagram rf{63, adRpm, 2412.5f};
    QCOMPARE(TRecvFloatDatagram::Read(Written(rf)), rf);
    TRecvIntegerDatagram ri{9, 1023};
    QCOMPARE(TRecvIntegerDatagram::Read(Written(ri)), ri);
    TCalibrationDatagram cal{46, 0, 0.01f};
    QCOMPARE(TCalibrationDatagram::Read(Written(cal)), cal);
    THwAccessModeDatagram hm{DTMPHwAccBitModeRespond, 17, 2};
    QCOMPARE(THwAccessModeDatagram::Read(Written(hm)), hm);
    THwAccessControlDatagram hc{DTMPHwAccByteStatusRespond, 3, 0x5A};
    QCOMPARE(THwAccessControlDatagram::Read(Written(hc)), hc);
    TEepromReadRequestPacket rr{0x1000, 16};
    QCOMPARE(TEepromReadRequestPacket::Read(Written(rr)), rr);
    TEepromDataPacket ed{DTPMEepromWrite, 0x1FFE, 2, QByteArray("\xFF\x00", 2)};
    QCOMPARE(TEepromDataPacket::Read(Written(ed)), ed);
    TModuleTestPacket tp{DTPMHwTstRequest, 8, {0, 255, 2, 0}};
    QCOMPARE(TModuleTestPacket::Read(Written(tp)), tp);
    // The word view must also survive the trip through the raw bytes.
    tp.SetWordVal(1, 0xBEEF);
    QCOMPARE(tp.WordVal(1), uint16_t(0xBEEF));
    QCOMPARE(TModuleTestPacket::Read(Written(tp)).WordVal(1), uint16_t(0xBEEF));
    TCanPacket cp{DTMPCanLogMCData, 0x80 | 34, 5, {1, 2, 3, 4, 5, 6}};
    QCOMPARE(TCanPacket::Read(Written(cp)), cp);
    const TModuleHwIdRespondDatagram id = SampleHwId();
    QCOMPARE(TModuleHwIdRespondDatagram::Read(Written(id)), id);
    const TModuleIdWriteDatagram& idw = id;
    QCOMPARE(TModuleIdWriteDatagram::Read(Written(idw)), idw);

    TModuleSwIdRespondDatagram sw;
    sw.SwVersion = {{1, 2, 3}, "text"};
    sw.SwDate = "date";
    sw.SwTime = "time";
    sw.SwBuildType = {2, "Debug"};
    sw.SwBuildNumber = {4711, "build"};
    for (int t : {651, 653, 655, 657, 659, 3011}) {
        sw.DType = uint16_t(t);
        const TDebugDatagram dg = Written(sw);
        // Each type's written size must match DataSizeOf for that type. Only the field that the
        // type carries is compared, because the others never reach the bytes.
        QCOMPARE(int(dg.Size), TModuleSwIdRespondDatagram::DataSizeOf(t));
        const auto back = TModuleSwIdRespondDatagram::Read(dg);
        QCOMPARE(back.DType, uint16_t(t));
        switch (t) {
        case 651:
        case 3011: QCOMPARE(back.SwVersion, sw.SwVersion); break;
        case 653: QCOMPARE(back.SwDate, sw.SwDate); break;
        case 655: QCOMPARE(back.SwTime, sw.SwTime); break;
        case 657: QCOMPARE(back.SwBuildType, sw.SwBuildType); break;
        case 659: QCOMPARE(back.SwBuildNumber, sw.SwBuildNumber); break;
        }
    }
    TTriggerDatagram tr;
    tr.DType = DTMPTriggerStatus;
    tr.Mode = TriggerUnprogrammed;
    tr.SendData.Bytes = {1, 2, 3, 4, 5};
    tr.RecvData.Bytes = {6, 7, 8, 9, 10};
    tr.AddressFirst = 255;
    QCOMPARE(TTriggerDatagram::Read(Written(tr)), tr);
    TPasswordPacket pw{"kvx"};
    QCOMPARE(TPasswordPacket::Read(Written(pw)), pw);
}

void TstDatagramRecords::swIdStringsKeepTheirZeroByte() {
    TModuleSwIdRespondDatagram sw;
    sw.DType = DTPMSwDate;
    // The 150-character date is cut to 99 characters so that the zero byte still fits in the
    // 100-byte field.
    sw.SwDate = QByteArray(150, 'x');
    const TDebugDatagram dg = Written(sw);
    QCOMPARE(dg.Size, uint16_t(100));
    QCOMPARE(dg.Data[99], uint8_t(0));
    QCOMPARE(TModuleSwIdRespondDatagram::Read(dg).SwDate, QByteArray(99, 'x'));
    // A type outside the version family has no data size here.
    QCOMPARE(TModuleSwIdRespondDatagram::DataSizeOf(700), 0);
}

// Runs the test object under a console application object, so no GUI is needed.
QTEST_GUILESS_MAIN(TstDatagramRecords)
#include "tst_datagram_records.moc"
