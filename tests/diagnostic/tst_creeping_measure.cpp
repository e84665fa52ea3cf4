// The creeping-open measurement without a module: filters, the store's layout, the cable model, the
// number texts, the line length, element types and address texts, the configuration text, the
// element log sequences through the engine's receiver, the evaluation and the chart model.

#include "cables.h"
#include "com_hub.h"
#include "creeping_evaluation.h"
#include "creeping_open_engine.h"
#include "creeping_types.h"
#include "nelog_store.h"

#include <QLocale>
#include <QtTest>
#include <cmath>

using enum TCreepingMsg;

namespace {

// Builds a full element log datagram through TNeLogPacket::Write, then overwrites Size so tests
// can also send packets shorter than the 10 data bytes.
TDebugDatagram NeLog(int address, int side, float normal, float recv, int size = TNeLogPacket::DataSize) {
    TDebugDatagram dg{};
    TNeLogPacket p;
    p.NeAddress = uint8_t(address);
    p.LoopSide = uint8_t(side);
    p.NormalVoltage = normal;
    p.RecvVoltage = recv;
    p.Write(dg);
    dg.Size = uint16_t(size);
    return dg;
}

// An engine on a hub without a link, put straight into a measuring state.
struct TEngineFixture {
    // The hub has no link; the engine's four other collaborators are passed as null.
    TCOM Hub;
    TCreepingOpenEngine Engine{Hub, nullptr, nullptr, nullptr, nullptr};
    // With the default cdsLoopRunning state the first complete loop can switch the engine to
    // cdsResultsValid, as countAndResultsValid checks.
    TEngineFixture(int elements, TCreepingDiagState state = cdsLoopRunning) {
        Engine.SetActive(true);
        Engine.SetElementCount(elements);
        Engine.CreepingDiagState = state;
    }
    // Always sends a full-size packet; short packets go through NeLog directly.
    void Feed(int e, int s, float normal, float recv) { Engine.RecvNeLogData(NeLog(e, s, normal, recv)); }
    // Every element on both sides with recv voltages falling by dropPerSegment (V) along side 1.
    void FeedLoop(int n, const QList<float>& segmentOhm) {
        // Models a 10 mA loop current: a segment's ohms times 0.010 give its volts. Side 1 sums
        // segments 0..e-1, side 2 segments e..n; with {5,5,5,5} and n 3, element 2 reads 26.9 V on
        // both sides. value() yields 0 past the list's end.
        for (int s = 1; s <= 2; ++s)
            for (int e = 1; e <= n; ++e) {
                double drop = 0;
                if (s == 1)
                    for (int k = 0; k < e; ++k) drop += segmentOhm.value(k) * 0.010;
                else
                    for (int k = e; k <= n; ++k) drop += segmentOhm.value(k) * 0.010;
                Feed(e, s, 27.0f, float(27.0 - drop));
            }
    }
};

} // namespace

// Each slot checks one piece directly, without a module or serial link; engine behaviour is driven
// through TEngineFixture.
class TstCreepingMeasure : public QObject {
    Q_OBJECT
private slots:
    // The C locale makes number texts use a dot, as in 0.503 and 14.20, on any machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Average moves v by (x - v) / divisor, so 10 toward 20 with divisor 10 gives 11; a v of 0
    // counts as unset and takes x directly, except that divisor 0 leaves v unchanged. Minimum and
    // maximum also treat 0 as unset, so the maximum of 0 and -1 is -1.
    void filters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<float>("v");
        QTest::addColumn<float>("x");
        QTest::addColumn<int>("divisor");
        QTest::addColumn<float>("expected");
        QTest::newRow("average first sample") << "avg" << 0.0f << 5.0f << 10 << 5.0f;
        QTest::newRow("average step") << "avg" << 10.0f << 20.0f << 10 << 11.0f;
        QTest::newRow("average divisor 0") << "avg" << 10.0f << 20.0f << 0 << 10.0f;
        QTest::newRow("average divisor 0 first") << "avg" << 0.0f << 20.0f << 0 << 0.0f;
        QTest::newRow("minimum first sample") << "min" << 0.0f << 5.0f << 0 << 5.0f;
        QTest::newRow("minimum lower") << "min" << 6.0f << 5.0f << 0 << 5.0f;
        QTest::newRow("minimum higher") << "min" << 4.0f << 5.0f << 0 << 4.0f;
        QTest::newRow("maximum first sample") << "max" << 0.0f << -1.0f << 0 << -1.0f;
        QTest::newRow("maximum higher") << "max" << 4.0f << 5.0f << 0 << 5.0f;
        QTest::newRow("maximum lower") << "max" << 6.0f << 5.0f << 0 << 6.0f;
    }
    void filters() {
        QFETCH(QString, filter);
        QFETCH(float, v);
        QFETCH(float, x);
        QFETCH(int, divisor);
        QFETCH(float, expected);
        if (filter == "avg") Average(v, x, divisor);
        else if (filter == "min") Minimum(v, x);
        else Maximum(v, x);
        QCOMPARE(v, expected);
    }

    // Write sets the type to DTMPNeLogData and Size to 10: address byte, side byte, then the
    // normal and receive voltages as 4-byte floats at offsets 2 and 6, read back here in host byte
    // order.
    void packetLayout() {
        TDebugDatagram dg{};
        TNeLogPacket p{7, 2, 27.5f, 26.25f};
        p.Write(dg);
        QCOMPARE(int(dg.DType), DTMPNeLogData);
        QCOMPARE(int(dg.Size), 10);
        QCOMPARE(int(dg.Data[0]), 7);
        QCOMPARE(int(dg.Data[1]), 2);
        float v;
        std::memcpy(&v, dg.Data + 2, 4);
        QCOMPARE(v, 27.5f);
        std::memcpy(&v, dg.Data + 6, 4);
        QCOMPARE(v, 26.25f);
        QCOMPARE(TNeLogPacket::Read(dg), p);
        dg.Size = 6; // the receive voltage did not arrive: it reads as 0, never as an older frame's bytes
        QCOMPARE(TNeLogPacket::Read(dg).RecvVoltage, 0.0f);
    }

    // 28676 bytes = a 4-byte little-endian element count plus 28 rows of 256 floats;
    // ChRecvVoltAverage side 1 element 0 sits right after the count.
    void storeLayout() {
        TNeLog log;
        QCOMPARE(TNeLog::ByteSize, 28676);
        log.ElementCount = 7;
        log.Set(ChResAverage, 2, 255, 1.5f);
        log.Set(ChRecvVoltAverage, 1, 0, 2.5f);
        const QByteArray b = log.ToBytes();
        QCOMPARE(b.size(), 28676);
        QCOMPARE(qFromLittleEndian<int32_t>(b.constData()), 7);
        float v;
        // Offset 4 + ((13·2 + 1)·256 + 255)·4 = 28672 is the last float of the buffer, so row
        // 13·2+1, ChResAverage on side 2, is the final row and element 255 its last slot.
        std::memcpy(&v, b.constData() + 4 + ((13 * 2 + 1) * 256 + 255) * 4, 4);
        QCOMPARE(v, 1.5f);
        std::memcpy(&v, b.constData() + 4, 4);
        QCOMPARE(v, 2.5f);
        TNeLog back;
        QVERIFY(back.FromBytes(b));
        QCOMPARE(back.Get(ChResAverage, 2, 255), 1.5f);
        // FromBytes returns false for a truncated 100-byte buffer.
        QVERIFY(!back.FromBytes(b.left(100)));
        QCOMPARE(back.Get(ChResAverage, 3, 1), 0.0f); // side out of range reads 0
    }

    // Every row equals the magnitude of b - a between elements 4 and 5 on side 1, so a zero at one
    // end yields the other value's magnitude and two zeros give 0.
    void diffVoltage_data() {
        QTest::addColumn<float>("a");
        QTest::addColumn<float>("b");
        QTest::addColumn<float>("expected");
        QTest::newRow("both set") << 1.0f << 1.5f << 0.5f;
        QTest::newRow("first unset") << 0.0f << -2.0f << 2.0f;
        QTest::newRow("second unset") << -3.0f << 0.0f << 3.0f;
        QTest::newRow("both unset") << 0.0f << 0.0f << 0.0f;
    }
    void diffVoltage() {
        QFETCH(float, a);
        QFETCH(float, b);
        QFETCH(float, expected);
        TNeLog log;
        TNeLogCalc calc(log);
        log.Set(ChDiffVolt, 1, 4, a);
        log.Set(ChDiffVolt, 1, 5, b);
        QCOMPARE(calc.GetDiffVoltage(ChDiffVolt, 1, 4), expected);
    }

    // SpecResistanceCu is a global reset first, since every wire figure below depends on it. For
    // 0.8 mm: π·0.4² = 0.503 mm², AWG 20, 0.0354 Ω/m, and the length for 15 Ω rounds to 400 m.
    void cables() {
        SpecResistanceCu = SpecResistanceCuDefault;
        QCOMPARE(FloatStr(DiameterToCrossSection(0.8)), QStringLiteral("0.503"));
        QCOMPARE(DiameterToAwg(0.8), QStringLiteral("20"));
        QCOMPARE(QString::number(WireResistancePerMeter(0.8), 'f', 4), QStringLiteral("0.0354"));
        QCOMPARE(std::round(CableLength(15, 0.8) / 100) * 100, 400.0);
        // AWG -1 turns into the text 1/0; zero or negative input gives Error for AWG and 0 for
        // lengths and diameters.
        QCOMPARE(DiameterToAwg(AwgToDiameter(-1)), QStringLiteral("1/0"));
        QCOMPARE(DiameterToAwg(0), QStringLiteral("Error"));
        QCOMPARE(DiameterToAwg(-1), QStringLiteral("Error"));
        QCOMPARE(CableLength(-3, 0.8), 0.0);
        QCOMPARE(CableLength(3, 0), 0.0);
        QCOMPARE(CrossSectionToDiameter(-1), 0.0);
        // Max. cable back to max. resistance: one wire, as the other direction.
        QCOMPARE(std::round(400 * WireResistancePerMeter(0.8)), 14.0);
        // FloatStr keeps four significant digits, so decimals shrink as the value grows: 5.000,
        // 50.00, 500.0, and at 5000 the text is empty. StrToFloat falls back to its default for
        // text that is not a number.
        QCOMPARE(FloatStr(5), QStringLiteral("5.000"));
        QCOMPARE(FloatStr(50), QStringLiteral("50.00"));
        QCOMPARE(FloatStr(500), QStringLiteral("500.0"));
        QCOMPARE(FloatStr(5000), QString());
        QCOMPARE(StrToFloat("x", 2.5), 2.5);
        QCOMPARE(StrToInt("12", 0), 12);
    }

    // RoundStr rounds v / fraction to an integer, ties to even, and scales back: 25/10 = 2.5 → 2 →
    // 20, 35/10 = 3.5 → 4 → 40, 1.26/0.1 = 12.6 → 13 → 1.3. A negative fraction acts like its
    // magnitude.
    void roundStr_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tens") << 41.8 << 10.0 << "40";
        QTest::newRow("half to even down") << 25.0 << 10.0 << "20";
        QTest::newRow("half to even up") << 35.0 << 10.0 << "40";
        QTest::newRow("hundreds") << 1549.0 << 100.0 << "1500";
        QTest::newRow("tenths") << 1.26 << 0.1 << "1.3";
        QTest::newRow("negative fraction") << 44.0 << -10.0 << "40";
        QTest::newRow("zero") << 0.0 << 10.0 << "0";
    }
    void roundStr() {
        QFETCH(double, v);
        QFETCH(double, fraction);
        QFETCH(QString, expected);
        QCOMPARE(RoundStr(v, fraction), expected);
    }

    // Voltages -14 and -14 + du over 0.8 mm wire: 3.2147 V gives about 1000 m, checked within 1 m
    // because the text is empty; 0 V gives 1; 20 V, 43 V and NaN give the red text > 5000.
    void lineLength_data() {
        QTest::addColumn<double>("du");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        QTest::newRow("1000 m") << 3.2147 << "" << false;
        QTest::newRow("0 V") << 0.0 << "1" << false;
        QTest::newRow("43 V") << 43.0 << "> 5000" << true;
        QTest::newRow("43.5 V") << 43.5 << "> 5000" << true;
        QTest::newRow("NaN") << qQNaN() << "> 5000" << true;
        QTest::newRow("long") << 20.0 << "> 5000" << true;
    }
    void lineLength() {
        QFETCH(double, du);
        QFETCH(QString, text);
        QFETCH(bool, red);
        const TLineLength l = LineLengthFromVoltages(-14.0, -14.0 + du, 0.8);
        QCOMPARE(l.Red, red);
        if (text.isEmpty()) QVERIFY2(std::fabs(l.Metres - 1000) <= 1, qPrintable(l.Text));
        else QCOMPARE(l.Text, text);
    }

    // The high byte picks the family and the low byte the variant: in 0x08 and 0x0C a low byte 0
    // gives the NeoClassic type and 0xFF in 0x0C the Classic one. Addresses are three digits for
    // the 0x08 family, eight binary digits for 0x0C, classic for classic variants, empty for 0x03
    // and 0x04.
    void registerType_data() {
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("address");
        QTest::newRow("0400h") << 0x0400 << int(kbtKvxiClassic) << "";
        QTest::newRow("0300h") << 0x0300 << int(kbtKvxiNeoClassic) << "";
        QTest::newRow("0800h") << 0x0800 << int(kbtKvxiNeoClassicRS) << "000";
        QTest::newRow("0812h") << 0x0812 << int(kbtKvxiRS) << "024";
        QTest::newRow("0B00h") << 0x0B00 << int(kbtKvxiClassicRS) << "classic";
        QTest::newRow("0C00h") << 0x0C00 << int(kbtKvxiNeoClassicBin) << "00000000";
        QTest::newRow("0C05h") << 0x0C05 << int(kbtKvxiBin) << "00000101";
        QTest::newRow("0CFFh") << 0x0CFF << int(kbtKvxiClassicBin) << "classic";
    }
    void registerType() {
        QFETCH(int, reg);
        QFETCH(int, type);
        QFETCH(QString, address);
        QCOMPARE(int(BusTypeFromRegister(uint16_t(reg))), type);
        QCOMPARE(RegisterToAddress(uint16_t(reg), QString()), address);
    }

    // Only classic bits select MsgKvxClassic and only NeoClassic bits MsgKvxNeoClassic; a mix, an
    // RS type or an empty set falls to MsgKvxRotary.
    void elementsMessage_data() {
        QTest::addColumn<int>("types");
        QTest::addColumn<int>("msg");
        QTest::newRow("classic only") << int(BusTypeBit(kbtClassic) | BusTypeBit(kbtKvxiClassic)) << int(MsgKvxClassic);
        QTest::newRow("neo only") << int(BusTypeBit(kbtKvxiNeoClassic) | BusTypeBit(kbtKvxiNeoClassicBin))
                                  << int(MsgKvxNeoClassic);
        QTest::newRow("classic and neo") << int(BusTypeBit(kbtClassic) | BusTypeBit(kbtKvxiNeoClassic)) << int(MsgKvxRotary);
        QTest::newRow("rotary") << int(BusTypeBit(kbtKvxiRS)) << int(MsgKvxRotary);
        QTest::newRow("none") << 0 << int(MsgKvxRotary);
    }
    void elementsMessage() {
        QFETCH(int, types);
        QFETCH(int, msg);
        QCOMPARE(int(ElementsMessage(TKvxBusTypeSet(types))), msg);
    }

    // CreateConfiguration accepts 1 to 254 elements; for 0 and 255 it returns false and the list
    // is not checked.
    void createConfiguration_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("ok");
        QTest::newRow("1") << 1 << true;
        QTest::newRow("254") << 254 << true;
        QTest::newRow("0") << 0 << false;
        QTest::newRow("255") << 255 << false;
    }
    void createConfiguration() {
        QFETCH(int, n);
        QFETCH(bool, ok);
        QStringList l;
        QCOMPARE(CreateConfiguration(n, &l), ok);
        if (!ok) return;
        // Seven header lines, one line per element, the 255 end line and a trailing empty line:
        // for n = 1 that is 10 lines, with the element at l[7] and the end line at l[8].
        QCOMPARE(l.size(), 7 + n + 2);
        QCOMPARE(l[0], QStringLiteral("KvxConfigDataVersion=3"));
        QCOMPARE(l[2], QStringLiteral("1,%1,0,33,31,0").arg(n));
        QCOMPARE(l[7], QStringLiteral("1,0,1,$C0,0,0"));
        QCOMPARE(l[6 + n], QStringLiteral("%1,%2,%1,$C0,0,0").arg(n).arg(n - 1));
        QCOMPARE(l[7 + n], QStringLiteral("255,%1,255,0,0,0").arg(n));
        QVERIFY(l.last().isEmpty());
    }

    // Zero padding keeps the text at 19 characters even though every field here has a single
    // digit.
    void historyTime() {
        const QString t = HistoryTimeText(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
        QCOMPARE(t, QStringLiteral("04.03.2026 05:06:07"));
        QCOMPARE(t.size(), 19);
    }

    // ---- Element log sequences ----

    void ignoredPackets_data() {
        // Each row breaks one acceptance rule: address 0 or 255, side outside 1..2, receive
        // voltage 0, normal voltage above 40 V or NaN, or a size below the 10 data bytes.
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("side");
        QTest::addColumn<float>("normal");
        QTest::addColumn<float>("recv");
        QTest::addColumn<int>("size");
        QTest::newRow("address 0") << 0 << 1 << 27.0f << 26.0f << 10;
        QTest::newRow("address 255") << 255 << 1 << 27.0f << 26.0f << 10;
        QTest::newRow("side 0") << 3 << 0 << 27.0f << 26.0f << 10;
        QTest::newRow("side 3") << 3 << 3 << 27.0f << 26.0f << 10;
        QTest::newRow("0 V") << 3 << 1 << 27.0f << 0.0f << 10;
        QTest::newRow("40.01 V") << 3 << 1 << 40.01f << 26.0f << 10;
        QTest::newRow("NaN") << 3 << 1 << float(qQNaN()) << 26.0f << 10;
        QTest::newRow("short") << 3 << 1 << 27.0f << 26.0f << 9;
    }
    void ignoredPackets() {
        QFETCH(int, address);
        QFETCH(int, side);
        QFETCH(float, normal);
        QFETCH(float, recv);
        QFETCH(int, size);
        TEngineFixture f(5);
        f.Engine.RecvNeLogData(NeLog(address, side, normal, recv, size));
        QCOMPARE(f.Engine.NeLogPacketsTaken(), 0);
        // Every channel on both sides and all 256 slots must still read 0, so the rejected packet
        // left no trace in the store.
        for (int c = 0; c < cChannelCount; ++c)
            for (int e = 0; e < 256; ++e) QCOMPARE(f.Engine.NeLog().Get(c, 1, e) + f.Engine.NeLog().Get(c, 2, e), 0.0f);
    }

    // The count is the highest address up to which every element has reported on both sides with a
    // usable normal voltage; reaching the configured 3 switches the state to cdsResultsValid.
    void countAndResultsValid() {
        TEngineFixture f(3);
        // An address gap: element 2 missing on side 2 keeps the count at 1.
        f.Feed(1, 1, 27, 26.9f);
        f.Feed(2, 1, 27, 26.8f);
        f.Feed(3, 1, 27, 26.7f);
        f.Feed(1, 2, 27, 26.7f);
        f.Feed(3, 2, 27, 26.9f);
        QCOMPARE(f.Engine.NeLog().ElementCount, 1);
        QCOMPARE(f.Engine.CreepingDiagState, cdsLoopRunning);
        // The 3 V rule: a normal voltage of 3 V does not count.
        f.Feed(2, 2, 3.0f, 2.9f);
        QCOMPARE(f.Engine.NeLog().ElementCount, 1);
        f.Feed(2, 2, 27, 26.8f);
        QCOMPARE(f.Engine.NeLog().ElementCount, 3);
        QCOMPARE(f.Engine.CreepingDiagState, cdsResultsValid);
        QVERIFY(f.Engine.MessageShown(MsgTestRunning));
        QVERIFY(f.Engine.ResetEnabled());
        // Connector of stub 1 from element 1 on side 1, of stub 2 from element 3 on side 2.
        QCOMPARE(f.Engine.NeLog().Get(ChNormalVolt, 1, 0), 27.0f);
        QCOMPARE(f.Engine.NeLog().Get(ChNormalVolt, 2, 4), 27.0f);
        // Segment 1-2 on side 1: 0.1 V at 10 mA.
        QVERIFY(std::fabs(f.Engine.NeLog().Get(ChResistance, 1, 1) - 10.0f) < 0.05f);
    }

    // Slot k holds the segment from element k to k + 1, so with 254 elements slot 254 runs to
    // connector 2, which only side 2 fills; side 1's reading at element 254 leaves it 0.
    void side1Element254() {
        TEngineFixture f(254, cdsResultsValid);
        f.Engine.NeLogMutable().ElementCount = 254;
        f.Feed(254, 1, 27, 20);
        QCOMPARE(f.Engine.NeLog().Get(ChResistance, 1, 254), 0.0f);
        f.Feed(254, 2, 27, 20);
        QVERIFY(f.Engine.NeLog().Get(ChResistance, 2, 254) > 0);
    }

    void dropStop_data() {
        QTest::addColumn<bool>("stopOnFault");
        QTest::newRow("without stop") << false;
        QTest::newRow("with stop") << true;
    }
    // A 10.1 V fall between two readings of element 2 on side 1 counts as a drop: both rows log
    // stopped on fault without an element, but only with StopOnKvxFault does the state become
    // cdsLoopFault and the low loop voltage message appear.
    void dropStop() {
        QFETCH(bool, stopOnFault);
        TEngineFixture f(5);
        f.Engine.Prefs.StopOnKvxFault = stopOnFault;
        f.Feed(2, 1, 27, 26);
        f.Feed(2, 1, 27, 26 - 10.1f);
        QCOMPARE(f.Engine.History().size(), 1); // 15.9 V is above the minimum: no low voltage note
        QCOMPARE(f.Engine.History().first().Comment, QStringLiteral("stopped on fault"));
        QVERIFY(f.Engine.History().first().Element.isEmpty());
        QCOMPARE(f.Engine.CreepingDiagState, stopOnFault ? cdsLoopFault : cdsLoopRunning);
        QCOMPARE(f.Engine.MessageShown(MsgLowLoopVoltage), stopOnFault);
        QCOMPARE(f.Engine.StartCaption(), QStringLiteral("Start"));
        // Exactly 10 V is no drop.
        TEngineFixture g(5);
        g.Engine.Prefs.StopOnKvxFault = true;
        g.Feed(2, 1, 27, 26);
        g.Feed(2, 1, 27, 16.5f);
        QCOMPARE(g.Engine.CreepingDiagState, cdsLoopRunning);
    }

    // Fifty readings of 14.2 V make a single history entry, with the element as three digits and
    // the voltage with two decimals. Each side has its own entry, and a recovery to 16 V lets the
    // next low reading add a new one.
    void lowVoltageOncePerEntry() {
        TEngineFixture f(20);
        for (int i = 0; i < 50; ++i) f.Feed(14, 1, 27, 14.2f);
        QCOMPARE(f.Engine.History().size(), 1);
        QCOMPARE(f.Engine.History()[0].Element, QStringLiteral("014"));
        QCOMPARE(f.Engine.History()[0].Comment, QStringLiteral("voltage too low  14.20"));
        f.Feed(14, 2, 27, 14.2f); // the other side is its own entry
        QCOMPARE(f.Engine.History().size(), 2);
        f.Feed(14, 1, 27, 16);
        f.Feed(14, 1, 27, 14.2f);
        QCOMPARE(f.Engine.History().size(), 3);
    }

    // ---- Evaluation ----

    void images_data() {
        QTest::addColumn<float>("ohm");
        QTest::addColumn<int>("image");
        QTest::newRow("19.9") << 19.9f << 0;
        QTest::newRow("20") << 20.0f << 1;
        QTest::newRow("69.9") << 69.9f << 1;
        QTest::newRow("70") << 70.0f << 2;
    }
    void images() {
        QFETCH(float, ohm);
        QFETCH(int, image);
        TNeLog log;
        log.ElementCount = 5;
        TNeLogCalc calc(log);
        log.Set(ChResAverage, 1, 2, ohm);
        log.Set(ChResAverage, 2, 2, ohm);
        TResistanceList list;
        QCOMPARE(list.Check(calc, 15, 0.8), image);
        QCOMPARE(list.Rows().size(), 1);
        QCOMPARE(list.Rows()[0].Caption, QStringLiteral("002 - 003"));
        QCOMPARE(list.Rows()[0].Image, image);
    }

    void threshold() {
        TNeLog log;
        log.ElementCount = 5;
        TNeLogCalc calc(log);
        TResistanceList list;
        log.Set(ChResAverage, 1, 2, 16); // one side only: not listed between elements
        log.Set(ChResAverage, 1, 0, 16); // connector 1: its side counts
        log.Set(ChResAverage, 2, 5, 16); // connector 2: its side counts
        log.Set(ChResAverage, 1, 5, 99); // the other side of connector 2 is not looked at
        log.Set(ChResAverage, 2, 0, 99);
        list.Check(calc, 15, 0.8);
        QStringList captions;
        for (const auto& r : list.Rows()) captions << r.Caption;
        QCOMPARE(captions, (QStringList{"cn1 - 001", "005 - cn2"}));
        log.Set(ChResAverage, 2, 2, 16);
        // Rows are listed in position order, so 002 - 003, found later, lands between the two
        // connector rows.
        list.Check(calc, 15, 0.8);
        captions.clear();
        for (const auto& r : list.Rows()) captions << r.Caption;
        QCOMPARE(captions, (QStringList{"cn1 - 001", "002 - 003", "005 - cn2"}));
        // Rows stay once created, even when the value falls again.
        log.Set(ChResAverage, 2, 2, 1);
        list.Check(calc, 15, 0.8);
        QCOMPARE(list.Rows().size(), 3);
        QCOMPARE(list.Rows()[1].Average, QStringLiteral("10")); // (16 + 1) / 2 rounded to tens
        QCOMPARE(list.Rows()[0].Length, QStringLiteral("500")); // 16 Ω / 0.0354 Ω/m = 452 m
    }

    // Even 5 Ω segments give the loop-OK message and no rows. Raising segment 2-3 to 45 Ω and
    // feeding 60 more loops lets the averaged values follow, so Check lists it and shows warning
    // 1.
    void engineEvaluationMessages() {
        TEngineFixture f(3);
        QList<float> seg = {5, 5, 5, 5};
        f.FeedLoop(3, seg);
        QCOMPARE(f.Engine.CreepingDiagState, cdsResultsValid);
        f.Engine.CheckBusLineResistance();
        QVERIFY(f.Engine.MessageShown(MsgLoopOk));
        QVERIFY(f.Engine.ResistanceList().Rows().isEmpty());
        seg[2] = 45; // segment 2-3 rises on both sides
        for (int i = 0; i < 60; ++i) f.FeedLoop(3, seg);
        f.Engine.CheckBusLineResistance();
        QCOMPARE(f.Engine.ResistanceList().Rows().size(), 1);
        QCOMPARE(f.Engine.ResistanceList().Rows()[0].Caption, QStringLiteral("002 - 003"));
        QVERIFY(f.Engine.MessageShown(MsgWarning1));
        // Reset max/min empties the list; only while results are valid.
        f.Engine.Reset();
        QVERIFY(f.Engine.ResistanceList().Rows().isEmpty());
        // Reset leaves the averages untouched, so the next check lists the same row again.
        f.Engine.CheckBusLineResistance();
        QCOMPARE(f.Engine.ResistanceList().Rows().size(), 1);
        TEngineFixture g(3);
        g.FeedLoop(3, {5, 50, 5, 5});
        g.FeedLoop(2, {5, 50, 5, 5}); // not yet valid: element 3 missing? it is valid after the first loop
        g.Engine.CreepingDiagState = cdsLoopRunning;
        const float before = g.Engine.NeLog().Get(ChResMax, 1, 1);
        g.Engine.Reset();
        QCOMPARE(g.Engine.NeLog().Get(ChResMax, 1, 1), before);
    }

    // Rows come out in position order whatever order the slots were filled in: 12, 10, 0, 3 become
    // connector 1, 003 - 004, 010 - 011, then 012 to connector 2.
    void rowSort() {
        TNeLog log;
        log.ElementCount = 12;
        TNeLogCalc calc(log);
        for (int e : {12, 10, 0, 3}) {
            log.Set(ChResAverage, 1, e, 30);
            log.Set(ChResAverage, 2, e, 30);
        }
        TResistanceList list;
        list.Check(calc, 15, 0.8);
        QStringList captions;
        for (const auto& r : list.Rows()) captions << r.Caption;
        QCOMPARE(captions, (QStringList{"cn1 - 001", "003 - 004", "010 - 011", "012 - cn2"}));
    }

    // ---- Chart model ----

    void chartModel() {
        TNeLog log;
        log.ElementCount = 3;
        TNeLogCalc calc(log);
        for (int e = 1; e <= 3; ++e) {
            log.Set(ChDiffVolt, 1, e, 0.1f * e);
            log.Set(ChDiffVolt, 2, e, 0.1f * (4 - e));
            log.Set(ChResistance, 1, e - 1, 10);
            log.Set(ChResistance, 2, e, 10);
        }
        log.Set(ChDiffVolt, 1, 2, 25.0f); // 2500 Ω: left out
        TChartOptions o;
        TSideChart c1 = BuildSideChart(calc, 1, o);
        const auto& bus = c1.Series[csBusResistance];
        QCOMPARE(bus.size(), 5);
        QCOMPARE(bus.first().Label, QStringLiteral("Cn1"));
        QCOMPARE(*bus.first().Value, 0.0);
        QCOMPARE(bus.last().Label, QStringLiteral("Cn2"));
        QVERIFY(!bus.last().Value);
        QCOMPARE(bus[2].Label, QStringLiteral("2"));
        QVERIFY(!bus[2].Value);
        QVERIFY(std::fabs(*bus[3].Value - 30) < 0.01);
        // Default options: y axis up to 100 Ω, bus resistance shown, segment resistance hidden.
        QCOMPARE(c1.YMax, 100.0);
        QCOMPARE(c1.Visible[csBusResistance], true);
        QCOMPARE(c1.Visible[csResistance], false);
        // Smoothed, side 1's dropped element 2 takes the 10 Ω of element 1 before it.
        o.Smoothed = true;
        c1 = BuildSideChart(calc, 1, o);
        QVERIFY(std::fabs(*c1.Series[csBusResistance][2].Value - 10) < 0.01); // running maximum
        TSideChart c2 = BuildSideChart(calc, 2, o);
        QVERIFY(!c2.Series[csResistance].first().Value);
        QCOMPARE(*c2.Series[csResistance].last().Value, 0.0);
        QCOMPARE(c2.Names[csMaxResistance], QStringLiteral("Max. resistance."));
        QVERIFY(std::fabs(*c2.Series[csBusResistance][3].Value - 10) < 0.01); // running minimum
        // The between-elements view without averaging shows resistance and its maximum and hides
        // the average and bus series.
        o.BetweenElements = true;
        o.Average = false;
        c2 = BuildSideChart(calc, 2, o);
        QCOMPARE(c2.Visible[csResistance], true);
        QCOMPARE(c2.Visible[csAverageResistance], false);
        QCOMPARE(c2.Visible[csMaxResistance], true);
        QCOMPARE(c2.Visible[csBusResistance], false);
        // A 400 Ω maximum at connector 1 on side 1 raises the y axis from 100 to 400.
        log.Set(ChResMax, 1, 0, 400);
        QCOMPARE(BuildSideChart(calc, 1, o).YMax, 400.0);
    }
};

QTEST_GUILESS_MAIN(TstCreepingMeasure)
#include "tst_creeping_measure.moc"
