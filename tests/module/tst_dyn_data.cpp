// The dynamic data engine: the request chain, the rows from a layout, the sums, the ".dyn" file, the
// layout choice and the RTF document.
#include "datagram_file.h"
#include "datagram_types.h"
#include "dyn_data.h"
#include "module_test_util.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace kvxtest;

namespace {
// Every display type and width; a field past the data; hints with and without "|"; a caption that
// begins with a digit.
const char* cFixtureLayout = R"(// fixture
FormatVersion 7

[DynCommonTypes]
0 /BD Count
1 /WH Status|status word
3 /LD Long value
7 /BB Bits
8 /BY Flag
9 /LT Up time
13 /BE Element
100 /LD Far field

[DynElementTypes]
0 /BD Addr
1 /BH Type|type code
2 /WD Polls|number of polls
4 /WH Status|status bits
6 /LD 2nd value|signed
10 /BY Fed|no sum
11 /BT Short time
200 /LD Far|past the data
)";

// A datagram of the given type whose data bytes are the given array.
TDebugDatagram Dg(int type, const QByteArray& data) { return MakeDatagram(type, data); }

// Fourteen bytes laid out for the fixture layout's common fields. Field 100 lies past the end, so
// it has no data.
QByteArray Common(uint8_t count) {
    QByteArray d(14, '\0');
    d[0] = char(count);
    d[1] = char(0x34); d[2] = char(0x12);                     // 1234h
    d[3] = char(0xFE); d[4] = d[5] = d[6] = char(0xFF);       // -2
    d[7] = char(0x05);                                        // 00000101
    d[8] = 1;                                                 // yes
    // The up time in seconds: 2 days, 3 h, 4 min and 5 s. It is stored little-endian at bytes 9 to
    // 12 and shown as "2d 03:04:05".
    const quint32 t = 2 * 86400 + 3 * 3600 + 4 * 60 + 5;
    for (int i = 0; i < 4; ++i) d[9 + i] = char((t >> (8 * i)) & 0xFF);
    d[13] = char(0x2A);
    return d;
}

// Twelve element bytes. Polls, status and the signed value are little-endian at offsets 2, 4 and
// 6, matching the /WD, /WH and /LD fields of the layout.
QByteArray Element(uint8_t addr, uint16_t polls, uint16_t status, qint32 value) {
    QByteArray d(12, '\0');
    d[0] = char(addr);
    d[1] = char(0x10);
    d[2] = char(polls & 0xFF); d[3] = char(polls >> 8);
    d[4] = char(status & 0xFF); d[5] = char(status >> 8);
    for (int i = 0; i < 4; ++i) d[6 + i] = char((quint32(value) >> (8 * i)) & 0xFF);
    // Byte 10 is read by the /BY field and shown as "yes".
    d[10] = 1;
    // The /BT field reads 65 seconds and shows it as "00:01:05".
    d[11] = 65;
    return d;
}

// Wires a hub, a log of sent datagrams and the engine, with the fixture layout written to a
// temporary folder.
struct TFixture {
    QTemporaryDir Dir;
    TCOM Hub;
    TSentLog Log;
    TKVXDynData Engine{Hub};
    // The hardware type is read through a callback, so a test can change it before SendRequest.
    int HwType = HwKvxL;
    QStringList Warnings;

    explicit TFixture(const QByteArray& layout = cFixtureLayout) {
        Log.Attach(Hub);
        Engine.RegisterReceivers(Hub);
        Engine.SetHardwareTypeSource([this] { return HwType; });
        // Text is measured as 6 px per character, so the column widths below are fixed numbers.
        Engine.SetTextWidth([](const QString& s) { return int(s.size()) * 6; });
        // Warnings are collected instead of shown, so a test can check that none came up.
        QObject::connect(&Engine, &TKVXDynData::Warning, &Engine, [this](const QString& w) { Warnings << w; });
        WriteLayout(QStringLiteral("layout.msg"), layout);
        Engine.SetMsgFileName(Dir.filePath(QStringLiteral("layout.msg")));
    }
    // Writes a layout file into the temporary folder and returns its full path for SetMsgFileName
    // or ChooseLayout.
    QString WriteLayout(const QString& name, const QByteArray& text) {
        QFile f(Dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly)) qWarning() << "cannot write" << name;
        f.write(text);
        return f.fileName();
    }
    // Reads with count elements whose polls are 10, 20, ...
    void ReadAll(uint8_t count) {
        // Answers a whole reading without looking at the sent requests.
        Engine.SendRequest();
        Feed(Hub, Dg(DTMPCommonDynData, Common(count)));
        // A hub also gets its controller values, between the common data and the elements.
        if (HwType == HwKVXiHub) Feed(Hub, Dg(DTCPGetValues, QByteArray("\x01\x02\x03\x04", 4)));
        // Element i has polls 10·i, status F000h and value -5·i. For three elements that is polls
        // 10, 20, 30 and values -5, -10, -15.
        for (int i = 1; i <= count; ++i) Feed(Hub, Dg(DTMPElementDynData, Element(uint8_t(i), uint16_t(10 * i), 0xF000, -5 * i)));
    }
    QString CommonValue(const QString& caption) const {
        for (const TDynRow& r : Engine.CommonRows)
            if (r.Caption == caption) return r.Texts.value(0);
        return QStringLiteral("<none>");
    }
};
} // namespace

class TestDynData : public QObject {
    Q_OBJECT
private slots:
    // The C locale keeps the number and time texts the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The module answers each request; the requests and the progress texts follow the chain.
    void requestChain_data() {
        QTest::addColumn<int>("hwType");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("requests");
        QTest::addColumn<QStringList>("panels");
        // The non-hub chain is one common request (501), then one element request (503) for each
        // element.
        QTest::newRow("non-hub, 3 elements")
            << int(HwKvxL) << 3 << QList<int>{501, 503, 503, 503}
            << QStringList{"Requested", "Common Dynamical Data", "Element 1", "Element 2", "Ready"};
        // A hub asks for controller values (3030) once the common data has come. The panel still
        // reads "Requested", and the element requests follow.
        QTest::newRow("hub, 2 elements") << int(HwKVXiHub) << 2 << QList<int>{501, 3030, 503, 503}
                                         << QStringList{"Requested", "Requested", "Common Dynamical Data", "Element 1", "Ready"};
        // With a count of 0, the common answer ends the chain with "Ready".
        QTest::newRow("non-hub, none") << int(HwKvxS) << 0 << QList<int>{501} << QStringList{"Requested", "Ready"};
        QTest::newRow("hub, none") << int(HwKVXiHub) << 0 << QList<int>{501, 3030}
                                   << QStringList{"Requested", "Requested", "Ready"};
        // The panel names the element just received while the next one is being asked for. "Ready"
        // comes with the last answer.
        QTest::newRow("5 elements: Element 3 while 4 is asked for")
            << int(HwKvxL) << 5 << QList<int>{501, 503, 503, 503, 503, 503}
            << QStringList{"Requested", "Common Dynamical Data", "Element 1", "Element 2", "Element 3", "Element 4", "Ready"};
    }
    void requestChain() {
        QFETCH(int, hwType);
        QFETCH(int, count);
        QFETCH(QList<int>, requests);
        QFETCH(QStringList, panels);
        TFixture f;
        f.HwType = hwType;
        // Each logged request is answered in order. An answer may log the next request, which
        // keeps the loop going.
        f.Engine.SendRequest();
        QStringList seen{f.Engine.Panel1};
        int answered = 0;
        // The cap of 50 ends the loop if the engine keeps asking.
        while (answered < f.Log.Sent.size() && answered < 50) {
            const auto [type, data] = f.Log.Sent[answered++];
            if (type == DTPMCommonDynRequest) {
                // The common request carries the layout's format version, 7.
                QCOMPARE(data, QByteArray(1, char(7))); // the layout's format version
                Feed(f.Hub, Dg(DTMPCommonDynData, Common(uint8_t(count))));
            } else if (type == DTPCGetValues) {
                QCOMPARE(data, QByteArray(1, char(1)));
                // 2710h little-endian is 10000 ms, which the hub's operating time row shows as "0d
                // 00:00:10".
                Feed(f.Hub, Dg(DTCPGetValues, QByteArray("\x10\x27\0\0", 4)));
            } else if (type == DTPMElementDynRequest) {
                // The element request carries the format version and then the element number being
                // read. The answer echoes that number.
                QCOMPARE(data, QByteArray::fromHex("07") + char(f.Engine.ActElementNr));
                Feed(f.Hub, Dg(DTMPElementDynData, Element(uint8_t(f.Engine.ActElementNr), 1, 1, 1)));
            }
            seen << f.Engine.Panel1;
        }
        QCOMPARE(f.Log.Types(), requests);
        QCOMPARE(seen, panels);
        QCOMPARE(f.Engine.ElementRows.size(), count);
        QCOMPARE(f.Engine.Reading(), false);
        // Only a hub gets the operating time row.
        QCOMPARE(f.CommonValue(TKVXDynData::OperatingTimeCaption()),
                 hwType == HwKVXiHub ? QStringLiteral("0d 00:00:10") : QStringLiteral("<none>"));
    }

    // A request during a reading: the old chain's element answer must not become a row of the new one.
    void staleAnswerIgnored() {
        TFixture f;
        f.Engine.SendRequest();
        Feed(f.Hub, Dg(DTMPCommonDynData, Common(2)));
        // Element 1 has been asked for when the reading is restarted.
        QCOMPARE(f.Log.Count(DTPMElementDynRequest), 1);
        f.Engine.SendRequest();
        const int sent = int(f.Log.Sent.size());
        // The old chain's answer to element 1 adds no row, sends no request and leaves the panel
        // at "Requested".
        Feed(f.Hub, Dg(DTMPElementDynData, Element(1, 99, 0, 0))); // late answer of the first chain
        QCOMPARE(f.Engine.ElementRows.size(), 0);
        QCOMPARE(int(f.Log.Sent.size()), sent);
        QCOMPARE(f.Engine.Panel1, QStringLiteral("Requested"));
        // The new chain then runs normally from its own common answer.
        Feed(f.Hub, Dg(DTMPCommonDynData, Common(2)));
        Feed(f.Hub, Dg(DTMPElementDynData, Element(1, 10, 0, 0)));
        Feed(f.Hub, Dg(DTMPElementDynData, Element(2, 20, 0, 0)));
        QCOMPARE(f.Engine.ElementRows.size(), 2);
        QCOMPARE(f.Engine.ElementRows[0].Caption, QStringLiteral("1"));
        QCOMPARE(f.Engine.Panel1, QStringLiteral("Ready"));
        // A second common answer after the reading ended is ignored as well.
        Feed(f.Hub, Dg(DTMPCommonDynData, Common(9)));
        // Once the reading is over, a new common answer does not change the element count.
        QCOMPARE(f.Engine.ElementCount, 2);
    }

    void controllerValuesWithoutRequestIgnored() {
        TFixture f;
        f.HwType = HwKVXiHub;
        // Controller values that come before any request, or before the common data, are dropped.
        Feed(f.Hub, Dg(DTCPGetValues, QByteArray("\x10\x27\0\0", 4)));
        f.Engine.SendRequest();
        Feed(f.Hub, Dg(DTCPGetValues, QByteArray("\x10\x27\0\0", 4))); // before the common data
        QCOMPARE(f.CommonValue(TKVXDynData::OperatingTimeCaption()), QStringLiteral("<none>"));
        QCOMPARE(f.Log.Types(), QList<int>{DTPMCommonDynRequest});
        Feed(f.Hub, Dg(DTMPCommonDynData, Common(0)));
        // C8 2E F5 0A little-endian is 183840456 ms: 2 days, 3 h, 4 min and 0.456 s. The
        // milliseconds are not shown.
        Feed(f.Hub, Dg(DTCPGetValues, QByteArray("\xC8\x2E\xF5\x0A", 4))); // 183840456 ms
        Feed(f.Hub, Dg(DTCPGetValues, QByteArray("\x10\x27\0\0", 4)));     // a second one: not asked for
        // Only the first answer after the engine's own request counts. The second one, of 10000
        // ms, does not replace it.
        QCOMPARE(f.CommonValue(TKVXDynData::OperatingTimeCaption()), QStringLiteral("2d 03:04:00"));
        int rows = 0;
        for (const TDynRow& r : f.Engine.CommonRows) rows += r.Caption == TKVXDynData::OperatingTimeCaption();
        // The operating time row appears once, not once per answer.
        QCOMPARE(rows, 1);
        // Slot 1 stays empty after the controller answer.
        QVERIFY(!f.Engine.OrgDynData[1]);
    }

    void rowsFromLayout() {
        TFixture f;
        f.ReadAll(3);
        // Columns: names without display type, hints after "|", digit captions right-aligned.
        QStringList captions, hints;
        // Captions lose the display type and the hint after "|". A field with no "|" gets an empty
        // hint.
        for (const TDynColumn& c : f.Engine.ElementColumns) captions << c.Caption, hints << c.Hint;
        QCOMPARE(captions, (QStringList{"Addr", "Type", "Polls", "Status", "2nd value", "Fed", "Short time", "Far"}));
        QCOMPARE(hints, (QStringList{"", "type code", "number of polls", "status bits", "signed", "no sum", "", "past the data"}));
        QCOMPARE(f.Engine.ColumnHints, hints);
        // "2nd value" begins with a digit, so its column is right-aligned. "Polls" is not.
        QVERIFY(f.Engine.ElementColumns[4].RightAligned);
        QVERIFY(!f.Engine.ElementColumns[2].RightAligned);
        // Common values.
        QCOMPARE(f.CommonValue("Count"), QStringLiteral("3"));
        QCOMPARE(f.CommonValue("Status"), QStringLiteral("1234"));
        QCOMPARE(f.CommonValue("Long value"), QStringLiteral("-2"));
        QCOMPARE(f.CommonValue("Bits"), QStringLiteral("00000101"));
        QCOMPARE(f.CommonValue("Flag"), QStringLiteral("yes"));
        QCOMPARE(f.CommonValue("Up time"), QStringLiteral("2d 03:04:05"));
        QCOMPARE(f.CommonValue("Element"), QStringLiteral("2A"));
        QCOMPARE(f.CommonValue("Far field"), QStringLiteral("???"));
        // Element rows.
        QCOMPARE(f.Engine.ElementRows.size(), 3);
        QCOMPARE(f.Engine.ElementRows[1].Caption, QStringLiteral("2"));
        // Column 0 (Addr) is the row caption "2", and the texts start at the type byte 10h.
        QCOMPARE(f.Engine.ElementRows[1].Texts,
                 (QStringList{"10", "20", "F000", "-10", "yes", "00:01:05", "???"}));
        // Sums: decimal, hexadecimal (unsigned), negative decimal, other formats and "???" count 0.
        QCOMPARE(f.CommonValue("DPolls - number of polls"), QStringLiteral("60"));
        // Sums are rows named "D", the caption, " - " and the hint. Polls add 10 + 20 + 30 = 60,
        // and the hex status F000h is summed unsigned to 3·F000h.
        QCOMPARE(f.CommonValue("DStatus - status bits"), QString::number(3 * 0xF000));
        // The signed values -5, -10 and -15 add to -30.
        QCOMPARE(f.CommonValue("D2nd value - signed"), QStringLiteral("-30"));
        QCOMPARE(f.CommonValue("DFed - no sum"), QStringLiteral("0"));
        // Short time has no hint, so its sum row ends in " - ".
        QCOMPARE(f.CommonValue("DShort time - "), QStringLiteral("0"));
        QCOMPARE(f.CommonValue("DFar - past the data"), QStringLiteral("0"));
        // Columns 0 and 1 get no sum row.
        QCOMPARE(f.CommonValue("DType - type code"), QStringLiteral("<none>")); // columns 0 and 1 are not summed
        // Column widths: text + 12 px, never narrower than the start widths.
        QCOMPARE(f.Engine.CommonColumns[1].TabWidth, 12 + 6 * 11); // "2d 03:04:05"
        // The width of "Polls" is 5 characters, so 12 + 30 px. The two-digit values are narrower
        // and do not set it.
        QCOMPARE(f.Engine.ElementColumns[2].TabWidth, 12 + 6 * 5);
        QVERIFY(f.Warnings.isEmpty());
        QCOMPARE(f.Engine.Panel0, QStringLiteral("Version 7"));
    }

    // The formatter sees the bytes only for 1..1024 (common) and 2..1023 (element) data bytes.
    void dataSizeBounds_data() {
        // The common data must be 1 to 1024 bytes, and the element data 2 to 1023 bytes, for the
        // formatter to see them.
        QTest::addColumn<int>("commonSize");
        QTest::addColumn<int>("elementSize");
        QTest::addColumn<bool>("commonShown");
        QTest::addColumn<bool>("elementShown");
        QTest::newRow("inside") << 14 << 12 << true << true;
        QTest::newRow("element 1 byte") << 14 << 1 << true << false;
        QTest::newRow("element 1023") << 1024 << 1023 << true << true;
        QTest::newRow("common 1025, element 1024") << 1025 << 1024 << false << false;
        // Empty common data gives no count, so the chain ends at once.
        QTest::newRow("common empty") << 0 << 2 << false << true;
    }
    void dataSizeBounds() {
        QFETCH(int, commonSize);
        QFETCH(int, elementSize);
        QFETCH(bool, commonShown);
        QFETCH(bool, elementShown);
        TFixture f;
        f.Engine.SendRequest();
        QByteArray c = Common(1);
        // The common data is cut or padded with zeros. Its first byte still holds count 1 when it
        // exists.
        c.resize(commonSize, '\0');
        Feed(f.Hub, Dg(DTMPCommonDynData, c));
        QByteArray e = Element(9, 1, 1, 1);
        e.resize(elementSize, '\0');
        if (commonSize == 0) { // no element count: ask for the element by hand
            QCOMPARE(f.Engine.Panel1, QStringLiteral("Ready"));
            return;
        }
        Feed(f.Hub, Dg(DTMPElementDynData, e));
        QCOMPARE(f.CommonValue("Count"), commonShown ? QStringLiteral("1") : QStringLiteral("???"));
        QCOMPARE(f.Engine.ElementRows.size(), 1);
        QCOMPARE(f.Engine.ElementRows[0].Caption, elementShown ? QStringLiteral("9") : QStringLiteral("???"));
        // An element outside the size range still adds a row and still counts.
        QCOMPARE(f.Engine.ElementCount, 1);
    }

    void emptyLayoutShowsHex() {
        // A layout with only a version line and no sections.
        TFixture f("FormatVersion 3\r\n");
        f.Engine.SendRequest();
        // Without element fields, one column with an empty caption is made.
        QCOMPARE(f.Engine.ElementColumns.size(), 1);
        QCOMPARE(f.Engine.ElementColumns[0].Caption, QString());
        // The first byte 01 is taken as one element, and one answer ends the chain.
        Feed(f.Hub, Dg(DTMPCommonDynData, QByteArray("\x01\xAB\x0C", 3)));
        Feed(f.Hub, Dg(DTMPElementDynData, QByteArray("\x05\xFF", 2)));
        QCOMPARE(f.CommonValue("???"), QStringLiteral("01 AB 0Ch"));
        QCOMPARE(f.Engine.ElementRows.size(), 1);
        // An element row's caption is its hex bytes without the "h".
        QCOMPARE(f.Engine.ElementRows[0].Caption, QStringLiteral("05 FF"));
        QCOMPARE(f.Engine.Panel1, QStringLiteral("Ready"));
    }

    // A layout file that does not exist raises a warning and gives version 0. That version is what
    // the request then carries.
    void missingLayoutWarns() {
        TFixture f;
        f.Engine.SetMsgFileName(f.Dir.filePath("nothere.msg"));
        f.Engine.SendRequest();
        QVERIFY(!f.Warnings.isEmpty());
        QVERIFY(f.Warnings.first().startsWith(QStringLiteral("File not found:\r")));
        QCOMPARE(f.Engine.ActFormatVersion, 0);
        QCOMPARE(f.Log.Last(DTPMCommonDynRequest), QByteArray(1, '\0'));
        QCOMPARE(f.Engine.Panel0, QStringLiteral("Version 0"));
    }

    // The file as written: marker, then the stored datagrams in slot order.
    void dynFileGolden() {
        // The saved file must match bytes built here from the same data.
        TFixture f;
        f.ReadAll(2);
        const QString path = f.Dir.filePath("a.dyn");
        QVERIFY(f.Engine.SaveToFile(path));
        QCOMPARE(f.Engine.Panel0, QStringLiteral("Saved to file"));
        // The 18-byte marker: the byte 11h, the 16 letters, and the byte 1Ah.
        QByteArray golden("\x11KVXDynamicalData\x1A", 18);
        // Each record is a little-endian 16-bit size, a little-endian 16-bit type, then the data.
        auto record = [&golden](int type, const QByteArray& data) {
            golden += char(data.size() & 0xFF);
            golden += char(data.size() >> 8);
            golden += char(type & 0xFF);
            golden += char(type >> 8);
            golden += data;
        };
        // The common slot comes first, then each element slot in order.
        record(DTMPCommonDynData, Common(2));
        record(DTMPElementDynData, Element(1, 10, 0xF000, -5));
        record(DTMPElementDynData, Element(2, 20, 0xF000, -10));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), golden);
    }

    // Rows rebuilt from a saved file must equal the rows from the reading.
    void dynFileRoundTrip() {
        TFixture f;
        f.ReadAll(3);
        const QList<TDynRow> elementRows = f.Engine.ElementRows;
        QList<TDynRow> commonRows = f.Engine.CommonRows;
        const QString path = f.Dir.filePath("b.dyn");
        QVERIFY(f.Engine.SaveToFile(path));
        // ClearList empties both the rows and the stored slots, so the load really has to rebuild
        // them.
        f.Engine.ClearList();
        QCOMPARE(f.Engine.ElementRows.size(), 0);
        QCOMPARE(f.Engine.StoredSlots(), 0);
        const int sent = int(f.Log.Sent.size());
        QVERIFY(f.Engine.LoadFromFile(path));
        QCOMPARE(f.Engine.Panel0, QStringLiteral("Loaded from file"));
        // Loading rebuilds the rows from the file and sends nothing to the module.
        QCOMPARE(int(f.Log.Sent.size()), sent); // no request
        QCOMPARE(f.Engine.ElementRows.size(), elementRows.size());
        for (int i = 0; i < elementRows.size(); ++i) {
            QCOMPARE(f.Engine.ElementRows[i].Caption, elementRows[i].Caption);
            QCOMPARE(f.Engine.ElementRows[i].Texts, elementRows[i].Texts);
        }
        // The same common rows, but the sums keep "-".
        for (TDynRow& r : commonRows)
            if (r.Caption.startsWith(QLatin1Char('D'))) r.Texts = QStringList{"-"};
        // Sum rows read "-" after a load. Every other common row is unchanged.
        QCOMPARE(f.Engine.CommonRows.size(), commonRows.size());
        for (int i = 0; i < commonRows.size(); ++i) QCOMPARE(f.Engine.CommonRows[i].Texts, commonRows[i].Texts);
    }

    void dynFileMalformed_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("elementRows");
        QTest::addColumn<bool>("common");
        // Each row is the file bytes, whether loading succeeds, the element rows left, and whether
        // the common row "Count" was filled.
        const QByteArray marker("\x11KVXDynamicalData\x1A", 18);
        // size overrides the size written in a record's header, so a header can claim more data
        // than follows it.
        auto rec = [](int type, const QByteArray& data, int size = -1) {
            const int n = size < 0 ? int(data.size()) : size;
            return QByteArray() + char(n & 0xFF) + char(n >> 8) + char(type & 0xFF) + char(type >> 8) + data;
        };
        const QByteArray c = rec(DTMPCommonDynData, Common(2));
        const QByteArray e = rec(DTMPElementDynData, Element(1, 10, 0, 0));
        // A file with only the marker loads, with no rows.
        QTest::newRow("marker only") << marker << true << 0 << false;
        QTest::newRow("wrong marker") << QByteArray("\x11KVXDynamicalDatX\x1A", 18) + c << false << 0 << false;
        QTest::newRow("short marker") << QByteArray("\x11KVXDyn", 7) << false << 0 << false;
        QTest::newRow("empty file") << QByteArray() << false << 0 << false;
        // A record cut short fails the load. The common record read before it stays.
        QTest::newRow("cut record") << marker + c + e.left(7) << false << 0 << true;
        QTest::newRow("cut after one element") << marker + c + e + e.left(3) << false << 1 << true;
        // A record whose header claims 9000 bytes fails the load after one element.
        QTest::newRow("Size 9000") << marker + c + e + rec(DTMPElementDynData, QByteArray(20, 'x'), 9000) << false << 1 << true;
        // The file need not start with common data. Elements alone load with no common values.
        QTest::newRow("first record element data") << marker + e + e << true << 2 << false;
        // A record of another type ends the load successfully, and the element after it is not
        // read.
        QTest::newRow("other type ends") << marker + c + e + rec(700, "ab") + e << true << 1 << true;
        // A second common record also ends the load successfully, before any element.
        QTest::newRow("second common ends") << marker + c + c + e << true << 0 << true;
    }
    // Loading never sends to the module, whatever the file holds.
    void dynFileMalformed() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(int, elementRows);
        QFETCH(bool, common);
        TFixture f;
        const QString path = f.Dir.filePath("m.dyn");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QCOMPARE(f.Engine.LoadFromFile(path), ok);
        QCOMPARE(f.Engine.Panel0, ok ? QStringLiteral("Loaded from file") : QStringLiteral("Error loading from file"));
        QCOMPARE(f.Engine.ElementRows.size(), elementRows);
        // Without a common record, "Count" shows "-".
        QCOMPARE(f.CommonValue("Count"), common ? QStringLiteral("2") : QStringLiteral("-"));
        QCOMPARE(f.Log.Sent.size(), 0);
    }

    void failedSaveKeepsOldFile() {
        TFixture f;
        f.ReadAll(2);
        const QString path = f.Dir.filePath("keep.dyn");
        QVERIFY(f.Engine.SaveToFile(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        // A record that cannot be written: the save fails part-way.
        TDebugDatagram bad = Dg(DTMPElementDynData, "xy");
        // A Size of 9000 over two data bytes cannot be written.
        bad.Size = 9000;
        // Slot 2 is the second element, so the common record and element 1 come before the
        // failure.
        f.Engine.OrgDynData[2] = bad;
        QVERIFY(!f.Engine.SaveToFile(path));
        QCOMPARE(f.Engine.Panel0, QStringLiteral("Error saving to file"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The earlier file keeps its bytes.
        QCOMPARE(file.readAll(), before);
        // Only one file with "keep" in its name is in the folder after the failed save.
        QCOMPARE(QDir(f.Dir.path()).entryList(QDir::Files).filter("keep").size(), 1);
        // A folder that does not exist.
        QVERIFY(!f.Engine.SaveToFile(f.Dir.filePath("no/such/dir.dyn")));
        QCOMPARE(f.Engine.Panel0, QStringLiteral("Error saving to file"));
    }

    // A layout of the same version is applied to the stored slots at once, without a new request.
    void chooseSameVersionShowsSlotsAgain() {
        TFixture f;
        f.ReadAll(2);
        // The same version with other names.
        QByteArray other(cFixtureLayout);
        // Only the names of the Polls column change, so its values can be checked under the new
        // caption.
        other.replace("Polls|number of polls", "Requests|requests");
        const QString file = f.WriteLayout("other.msg", other);
        const int sent = int(f.Log.Sent.size());
        QVERIFY(f.Engine.ChooseLayout(file));
        QCOMPARE(int(f.Log.Sent.size()), sent);
        QCOMPARE(f.Engine.ElementColumns[2].Caption, QStringLiteral("Requests"));
        QCOMPARE(f.Engine.ElementRows.size(), 2);
        QCOMPARE(f.Engine.ElementRows[1].Texts.value(1), QStringLiteral("20"));
        QCOMPARE(f.CommonValue("Count"), QStringLiteral("2"));
        // Three slots are stored: the common data and two elements.
        QCOMPARE(f.Engine.StoredSlots(), 3);
    }

    // A layout of another version is not applied to the stored slots. ChooseLayout returns false,
    // and the layout is used from the next reading on.
    void chooseOtherVersionServesNextReading() {
        TFixture f;
        f.ReadAll(2);
        QByteArray other(cFixtureLayout);
        other.replace("FormatVersion 7", "FormatVersion 8");
        const QString file = f.WriteLayout("v8.msg", other);
        const int sent = int(f.Log.Sent.size());
        QVERIFY(!f.Engine.ChooseLayout(file));
        // Cancel: nothing changes now, the rows stay.
        QCOMPARE(int(f.Log.Sent.size()), sent);
        QCOMPARE(f.Engine.ElementRows.size(), 2);
        // The current format version stays 7 until the next request.
        QCOMPARE(f.Engine.ActFormatVersion, 7);
        f.Engine.SendRequest();
        // The next request carries the new version, 8.
        QCOMPARE(f.Log.Last(DTPMCommonDynRequest), QByteArray(1, char(8)));
        QCOMPARE(f.Engine.Panel0, QStringLiteral("Version 8"));
    }

    void resetSendsResetThenReads() {
        TFixture f;
        f.Engine.ResetData();
        // The reset is sent with no data, and the common request follows it.
        QCOMPARE(f.Log.Types(), (QList<int>{DTPMDynDataReset, DTPMCommonDynRequest}));
        QCOMPARE(f.Log.Sent[0].second, QByteArray());
    }

    // The document with fixed widths and a fixed clock, against the golden documents.
    void rtfGolden() {
        // The clock is fixed, so the date in the document always matches the golden files.
        TFixture f;
        f.Engine.SetClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc()); });
        f.ReadAll(2);
        TDocOutput doc;
        doc.StartDoc(QString(), doRtf);
        f.Engine.BuildDocument(doc);
        doc.EndDoc();
        // The RTF and plain-text output are each compared with their own golden file.
        for (const QString& kind : {QStringLiteral("rtf"), QStringLiteral("txt")}) {
            const QByteArray got = kind == u"rtf" ? doc.Document() : doc.PlainText().toLatin1();
            QFile g(SourceDir() + QStringLiteral("/tests/module/golden/dyn_data.%1").arg(kind));
            // With KVX_UPDATE_GOLDEN set to 1, the golden files are rewritten from this output and
            // not compared.
            if (qEnvironmentVariableIntValue("KVX_UPDATE_GOLDEN") == 1) {
                QVERIFY(g.open(QIODevice::WriteOnly));
                g.write(got);
                continue;
            }
            QVERIFY2(g.open(QIODevice::ReadOnly), qPrintable(g.fileName()));
            QCOMPARE(got, g.readAll());
        }
    }

    void rtfToSink() {
        TFixture f;
        f.ReadAll(1);
        QString plain;
        QByteArray rtf;
        // With an empty path, ExportRtf passes the plain text and the RTF bytes to the sink. Its
        // result is what the sink returns.
        QVERIFY(f.Engine.ExportRtf(QString(), [&](const QString& p, const QByteArray& r) {
            plain = p;
            rtf = r;
            return true;
        }));
        QVERIFY(plain.contains(QStringLiteral("KVX Dynamic Data Overview")));
        QVERIFY(rtf.startsWith("{\\rtf1"));
        const QString path = f.Dir.filePath("x.rtf");
        // With a path, the same document is written to that file.
        QVERIFY(f.Engine.ExportRtf(path));
        QVERIFY(QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestDynData)
#include "tst_dyn_data.moc"
