// The module state kept from the status packets: hardware type, loop side, the hub detection by the
// controller life check, the AUX relay and the battery warning.

#include "module_state.h"
#include "module_state_texts.h"
#include "msg_reader.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Tests TModuleStateKeeper, which decodes life-check status packets from a TCOM hub into hardware
// type, loop side, overview values and a change list of captioned, classed entries. It also covers
// TModuleStateTexts, which loads a sectioned description file into value-to-text lists that
// caption and classify those values. Helpers build raw status bytes and inject them through the
// hub, while a fixture description is parsed from memory or written to a temporary folder.
// Controller life-check answers drive hub detection, the AUX relay report and the battery warning.
// The monitor and notify options decide which classes are listed and which emit NotifyRequested.
void Inject(TCOM& hub, int dtype, const QByteArray& data) {
    TDebugDatagram d = MakeDatagram(dtype, data);
    d.Size = uint16_t(d.Size + 8);
    hub.DoTransceiveEvents(d, tcKVXModule);
}
// Builds the eight bytes mode, 0, 3, 0, 0, 0, 0, hw: prepending the mode makes eight bytes,
// left(7) drops the last zero, and the hardware byte is appended.
QByteArray Status(uint8_t mode, uint8_t hw) { return QByteArray("\0\3\0\0\0\0\0", 7).prepend(char(mode)).left(7) + char(hw); }

// A full status packet: mode, state, KVX bus, ERT bus, history event and its parameters, type.
QByteArray Packet(int mode, int state, int kvx, int ert, int ev, int p1 = 0, int p2 = 0, int hw = 0x83) {
    QByteArray b;
    for (int v : {mode, state, kvx, ert, ev, p1, p2, hw}) b.append(char(uint8_t(v)));
    return b;
}

// A small description file: type digits, placeholders, "$" and "0x" numbers, a bad number, a
// repeated section, a header with a comment and a section ended by the next header's "[".
const char* const cFixture =
    "// module state texts\r\n"
    "[ModuleStatusNames] // the items\r\n" // a blank before the comment: no header
    "0 not read\r\n"
    "[ModuleStatusNames]// the items\r\n"
    "0 Mode\r\n1 State\r\n2 KVX Bus\r\n3 ERT Bus\r\n4 History\r\n5 Link\r\n"
    " [ModuleOperatingModes]\r\n"      // not exactly a header: skipped with its body
    "1 wrong\r\n"
    "[ModuleOperatingModes]\r\n"
    "1 first\r\n"
    "[ModuleOperatingStatus]\r\n"
    "3 2 Operation\r\n6 6 Configuration Fault\r\nx7 bad number\r\n"
    "[ModuleOperatingModes]\r\n"      // a repeated section replaces the earlier one
    "1 2 Normal\r\n"
    "[BusStatus]\r\n"
    "0 2 OK\r\n$04 6 short circuit\r\n0x10 /1E0EXTRA\r\n9 8 strange\r\n"
    "[HistoryEvents]\r\n"
    "3 6 Alarm from element NEX\r\n4 4 NEX replaced by NEY\r\n5 7 Module error: HISTORYERROR\r\n"
    "6 7 Hardware error: HWERROR\r\n"
    "[HistoryErrors]\r\n"
    "501 EEPROM write failed\r\n"
    "[HardwareErrors]\r\n"
    "1 EEPROM\r\n4 converter\r\n"
    "[ModuleControl]\r\n"
    "0 KVX Warm Start\r\n";

// Parses the fixture directly from memory, so these tests need no file.
TModuleStateTexts FixtureTexts() {
    TModuleStateTexts t;
    t.LoadDescriptionLines(SplitMsgLines(QByteArray(cFixture)));
    return t;
}

// If the file cannot be opened nothing is written, and the name is still returned for the load to
// report on.
QString WriteFixture(const QTemporaryDir& dir) {
    const QString name = dir.filePath(QStringLiteral("ModuleStates.msg"));
    QFile f(name);
    if (f.open(QIODevice::WriteOnly)) f.write(cFixture);
    return name;
}
} // namespace

// The slots declared without bodies are defined below the class, grouped by topic.
class TstModuleState : public QObject {
    Q_OBJECT
private slots:
    // The flag bits 0x80 and 0x20 do not change the name. Modes without a name print as two
    // upper-case hex digits plus "h", so 12 becomes "0Ch".
    void opModeShortStr_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Stopped";
        QTest::newRow("1 with flags") << (1 | 0x80 | 0x20) << "Normal";
        QTest::newRow("2") << 2 << "EMC Test";
        QTest::newRow("3") << 3 << "Bus Test";
        QTest::newRow("15") << 15 << "Factory Def.";
        QTest::newRow("7") << 7 << "07h";
        QTest::newRow("12") << 12 << "0Ch";
    }
    void opModeShortStr() {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QCOMPARE(OpModeShortStr(mode), text);
    }

    // Mode bits 5 and 6 give the loop side: neither bit gives "", 0x20 gives "1", 0x40 gives "2"
    // and both give "Err". In rows whose hardware byte has bit 7 set, the type comes from that
    // byte, and an unlisted 0x89 stays 9.
    void hardwareTypeAndLoopSide_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("hwByte");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("side");
        QTest::newRow("new style hub") << 0x01 << 0x83 << int(HwKVXiHub) << "";
        QTest::newRow("new style gateway, side 1") << 0x21 << 0x82 << int(HwTarrowGateway) << "1";
        QTest::newRow("old style KVX-L, side 2") << (0x10 | 0x40) << 0x00 << int(HwKvxL) << "2";
        QTest::newRow("old style KVX-S, error side") << 0x60 << 0x03 << int(HwKvxS) << "Err";
        QTest::newRow("new style, unknown type stays its number") << 0x01 << 0x89 << 9 << "";
    }
    void hardwareTypeAndLoopSide() {
        QFETCH(int, mode);
        QFETCH(int, hwByte);
        QFETCH(int, type);
        QFETCH(QString, side);
        TCOM hub;
        TModuleStateKeeper k(hub);
        Inject(hub, DTMPLifeCheck, Status(uint8_t(mode), uint8_t(hwByte)));
        QCOMPARE(int(k.HardwareType()), type);
        QCOMPARE(k.LoopSideText(), side);
    }

    // Fewer than seven bytes leave the keeper without any status.
    void shortPacketIgnored() {
        TCOM hub;
        TModuleStateKeeper k(hub);
        Inject(hub, DTMPLifeCheck, QByteArray(6, '\x10'));
        QVERIFY(!k.HaveStatus());
    }

    void controllerAnswerMakesHub() {
        TCOM hub;
        hub.SetApplicationStarted(true);
        TModuleStateKeeper k(hub);
        QList<int> sent;
        // Records the type of each datagram the hub passes to DTPMData receivers.
        hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram& d) { sent << d.DType; });
        QSignalSpy relay(&k, &TModuleStateKeeper::AuxRelayReported);
        // A KVX-L asks its controller board.
        Inject(hub, DTMPLifeCheck, Status(0x11, 0x00));
        QCOMPARE(int(k.HardwareType()), int(HwKvxL));
        // A KVX-L status makes the keeper send exactly one controller life check.
        QCOMPARE(sent, QList<int>{DTPCLifeCheck});
        // The answer (first since start: relay state applied) marks a hub for the next packet.
        Inject(hub, DTCPLifeCheck, QByteArray("\0\1\0\0", 4));
        // Byte 3 of this answer is 0, yet the relay is reported because it is the first answer
        // since start.
        QCOMPARE(relay.size(), 1);
        QCOMPARE(relay[0][0].toBool(), false); // relay at 28 V while "12 V AUX" was checked
        // The hub mark from the answer applies to exactly one following packet.
        Inject(hub, DTMPLifeCheck, Status(0x11, 0x00));
        QCOMPARE(int(k.HardwareType()), int(HwKVXiHub));
        // Without a further answer the next packet falls back to what the module says.
        Inject(hub, DTMPLifeCheck, Status(0x11, 0x00));
        QCOMPARE(int(k.HardwareType()), int(HwKvxL));
        // Later answers change the relay only with byte 3 = 1.
        Inject(hub, DTCPLifeCheck, QByteArray("\0\1\1\0", 4));
        QCOMPARE(relay.size(), 1);
        // Once byte 3 is 1, byte 2 supplies the relay state, here true.
        Inject(hub, DTCPLifeCheck, QByteArray("\0\1\1\1", 4));
        QCOMPARE(relay.size(), 2);
        QCOMPARE(relay[1][0].toBool(), true);
        // A KVX-S has no controller board (the packet after the last answer still counts as a hub).
        Inject(hub, DTMPLifeCheck, Status(0x01, 0x80));
        // The first KVX-S packet still read as a hub, so only what the second one causes is
        // recorded.
        sent.clear();
        Inject(hub, DTMPLifeCheck, Status(0x01, 0x80));
        QCOMPARE(int(k.HardwareType()), int(HwKvxS));
        QVERIFY(sent.isEmpty());
    }

    void noControllerCheckWhileTrafficLogs() {
        TCOM hub;
        hub.SetApplicationStarted(true);
        TModuleStateKeeper k(hub);
        QList<int> sent;
        hub.RegisterReceiver(DTPMData, [&](const TDebugDatagram& d) { sent << d.DType; });
        // Traffic log mode 1 pauses the controller check, and the hub reports that pause.
        SendDebugCommand(hub, DTPMTrafficLogMode, 1); // traffic logging pauses the controller check
        QVERIFY(hub.ControllerLiveCheckPaused());
        // Cleared so that only what the status packet causes is checked.
        sent.clear();
        Inject(hub, DTMPLifeCheck, Status(0x01, 0x83));
        QVERIFY(sent.isEmpty());
    }

    void batteryWarning() {
        TCOM hub;
        TModuleStateKeeper k(hub);
        QSignalSpy low(&k, &TModuleStateKeeper::BatteryLow);
        Inject(hub, DTCPLifeCheck, QByteArray("\0\0\1\0", 4));
        // QTRY_COMPARE runs the event loop until the count matches, because the signal is not
        // emitted inside Inject.
        QTRY_COMPARE(low.size(), 1);
        k.BatteryWarningAnswered(true); // Ignore: not again in this run
        Inject(hub, DTCPLifeCheck, QByteArray("\0\0\1\0", 4));
        // qWait keeps the event loop running for 1.3 s, giving a delayed emission room to arrive
        // before the count is checked.
        QTest::qWait(1300);
        QCOMPARE(low.size(), 1);
    }

    void descriptionFile();
    void descriptionFileWarnings();
    void moduleStatusStr_data();
    void moduleStatusStr();
    void placeholderKeepsTail();
    void shippedFileCoversTheModule();
    void packetSequence();
    void unknownValuesListedFirst();
    void listLimit();
    void linkStates();
    void testMonitorAndNotify_data();
    void testMonitorAndNotify();
    void notificationOptions();
};

// ---- Description file and texts ------------------------------------------------------------------

void TstModuleState::descriptionFile() {
    // The six names come from the second header's body. The only mode entry is from the repeated
    // section, and its text still holds the type digit ("2 Normal"). "$04" and "0x10" read as hex
    // 4 and 16. Captions gain a colon.
    const TModuleStateTexts t = FixtureTexts();
    QCOMPARE(t.ModStatusNamesStrList().Count(), 6);
    QCOMPARE(t.ModOpModeStrList().Count(), 1);
    QCOMPARE(t.ModOpModeStrList().Text(0), QStringLiteral("2 Normal"));
    QCOMPARE(t.ModOpStatusStrList().Count(), 2); // "x7" does not read
    QCOMPARE(t.BusStatusStrList().IndexOfValue(4), 1);
    QCOMPARE(t.BusStatusStrList().IndexOfValue(16), 2);
    QCOMPARE(t.HistoryErrorsStrList().Count(), 1);
    QCOMPARE(t.HwErrorsStrList().Count(), 2);
    QCOMPARE(t.ModuleControlStrList().Text(0), QStringLiteral("KVX Warm Start"));
    QCOMPARE(t.StatusCaption(2), QStringLiteral("KVX Bus:"));
}

void TstModuleState::descriptionFileWarnings() {
    QTemporaryDir dir;
    TModuleStateTexts t;
    const QString missing = dir.filePath(QStringLiteral("none.msg"));
    // A missing file gives "File not found:", a carriage return and the path. Captions then fall
    // back to the two-digit index, from "00:" to "05:".
    QCOMPARE(t.LoadDescriptionFile(missing), QStringLiteral("File not found:\r") + missing);
    for (int i = 0; i < 6; ++i) QCOMPARE(t.StatusCaption(i), QStringLiteral("0%1:").arg(i));
    // A folder of that name cannot be opened as a file (whatever the rights of the test).
    const QString folder = dir.filePath(QStringLiteral("folder.msg"));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(t.LoadDescriptionFile(folder), QStringLiteral("Cannot open:\r") + folder);
    // The failed loads leave the lists empty.
    QVERIFY(t.BusStatusStrList().IsEmpty());
    const QString name = WriteFixture(dir);
    // A successful load returns an empty message.
    QCOMPARE(t.LoadDescriptionFile(name), QString());
    QCOMPARE(t.StatusCaption(5), QStringLiteral("Link:"));
}

// List 3 holds the bus states and list 4 the history events. A type digit sets the class: 2 is
// imInfoOK, 4 is imInfoAttention, 6 is imFault and 7 is imError, while 8 yields 20, which is no
// class. NEX and NEY take p1 and p2 in decimal, and -1 means no parameter.
void TstModuleState::moduleStatusStr_data() {
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("p1");
    QTest::addColumn<int>("p2");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::newRow("type digit 2") << 3 << 0 << -1 << -1 << "OK" << int(imInfoOK);
    QTest::newRow("type digit 6: fault") << 3 << 4 << -1 << -1 << "short circuit" << int(imFault);
    QTest::newRow("format prefix") << 3 << 16 << -1 << -1 << "EXTRA" << int(imInfoAttention);
    QTest::newRow("digit 8: no class") << 3 << 9 << -1 << -1 << "strange" << 20;
    // 0x1AB is not listed, so its last two hex digits are shown with class imInfoAttention.
    QTest::newRow("missing: two hex digits") << 3 << 0x1AB << -1 << -1 << "AB" << int(imInfoAttention);
    QTest::newRow("NEX") << 4 << 3 << 12 << 0 << "Alarm from element 12" << int(imFault);
    QTest::newRow("NEX and NEY") << 4 << 4 << 7 << 9 << "7 replaced by 9" << int(imInfoAttention);
    // HISTORYERROR looks up 500 + p1, so p1 = 1 finds 501. For p1 = 3 the key 503 is missing and
    // the bare 3 is shown.
    QTest::newRow("HISTORYERROR found") << 4 << 5 << 1 << 0 << "Module error: EEPROM write failed" << int(imError);
    QTest::newRow("HISTORYERROR missing") << 4 << 5 << 3 << 0 << "Module error: 3" << int(imError);
    QTest::newRow("HWERROR none") << 4 << 6 << 0 << 0 << "Hardware error: none" << int(imInfoOK);
    // HWERROR combines p1 and p2 shifted by eight, then names each set bit and joins the names
    // with commas. 5 is bits 1 and 4, which gives EEPROM and converter. An unlisted bit prints as
    // four hex digits, so p2 = 0x80 shows 8000h. Zero gives "none" with class imInfoOK.
    QTest::newRow("HWERROR bits 1 and 4") << 4 << 6 << 5 << 0 << "Hardware error: EEPROM,converter" << int(imError);
    QTest::newRow("HWERROR missing bit") << 4 << 6 << 0x10 << 0 << "Hardware error: 0010h" << int(imError);
    QTest::newRow("HWERROR high byte") << 4 << 6 << 1 << 0x80 << "Hardware error: EEPROM,8000h" << int(imError);
}

void TstModuleState::moduleStatusStr() {
    QFETCH(int, list);
    QFETCH(int, value);
    QFETCH(int, p1);
    QFETCH(int, p2);
    QFETCH(QString, text);
    QFETCH(int, type);
    const TModuleStateTexts t = FixtureTexts();
    const TStatusText r = t.GetModuleStatusStr(t.List(list), value, p1, p2);
    QCOMPARE(r.Text, text);
    QCOMPARE(r.Type, type);
}

void TstModuleState::placeholderKeepsTail() {
    TValueStringList l;
    // The list passed in is used, not the empty lists of t.
    l.Add(QStringLiteral("NEX") + QString(300, QLatin1Char('a')), 1);
    TModuleStateTexts t;
    // The result is 256 characters long: the digit 5 and the first 255 of the 300 letters.
    QCOMPARE(t.GetModuleStatusStr(l, 1, 5, 0).Text, QStringLiteral("5") + QString(255, QLatin1Char('a')));
}

void TstModuleState::shippedFileCoversTheModule() {
    TModuleStateTexts t;
    // The shipped file is loaded by a relative name, so it must sit in the working folder.
    QCOMPARE(t.LoadDescriptionFile(QStringLiteral("ModuleStates.msg")), QString());
    auto has = [](const TValueStringList& l, int v) { return l.IndexOfValue(v) >= 0; };
    for (int i = 0; i <= 5; ++i) QVERIFY2(has(t.ModStatusNamesStrList(), i), qPrintable(QString::number(i)));
    for (int m : {0, 1, 2, 3, 15}) QVERIFY(has(t.ModOpModeStrList(), m));
    // Every operating status from msUnknown to msConfigFault must have a text.
    for (int s = msUnknown; s <= msConfigFault; ++s) QVERIFY(has(t.ModOpStatusStrList(), s));
    for (int b = 0; b <= 7; ++b) QVERIFY(has(t.BusStatusStrList(), b));
    for (int e = 0; e <= 10; ++e) QVERIFY(has(t.HistoryEventsStrList(), e));
    for (int p = 0; p <= 3; ++p) QVERIFY(has(t.HistoryErrorsStrList(), 500 + p));
    // Each of the 16 bit values from 1 to 0x8000 needs a hardware error name.
    for (int bit = 0; bit < 16; ++bit) QVERIFY(has(t.HwErrorsStrList(), 1 << bit));
    for (int c = 0; c <= 8; ++c) QVERIFY(has(t.ModuleControlStrList(), c));
    QCOMPARE(t.GetModuleStatusStr(t.BusStatusStrList(), 4, -1, -1).Text, QStringLiteral("short circuit / maximum current"));
    // Every placeholder is used, type digits stay within 0 to 7, no text holds "[".
    QString all;
    for (int i = 0; i < TModuleStateTexts::ListCount; ++i)
        for (const TValueString& v : t.List(i).Items()) {
            all += v.Text + QLatin1Char('\n');
            QVERIFY(!v.Text.contains(QLatin1Char('[')));
            // GetDescriptionStr is static and classifies an entry by its list and value alone.
            const TStatusText d = TModuleStateTexts::GetDescriptionStr(t.List(i), v.Value);
            QVERIFY2(d.Type <= imError, qPrintable(v.Text));
        }
    for (const char* ph : {"NEX", "NEY", "HISTORYERROR", "HWERROR"}) QVERIFY(all.contains(QLatin1String(ph)));
}

// ---- Change list ---------------------------------------------------------------------------------

namespace {
// The keeper is declared after the hub, and members are built in declaration order, so the hub
// exists when k{hub} runs. The shipped description file supplies the captions.
struct TMonitorRig {
    TCOM hub;
    TModuleStateKeeper k{hub};
    TMonitorRig() { k.LoadDescriptionFile(QStringLiteral("ModuleStates.msg")); }
    void Feed(const QByteArray& data) { Inject(hub, DTMPLifeCheck, data); }
    // Returns the captions from index from onward, so a test can check just the entries added by
    // its last packets.
    QStringList Captions(int from = 0) {
        QStringList l;
        for (int i = from; i < k.ChangeList().Count(); ++i) l << k.ChangeList().At(i).Caption;
        return l;
    }
};
} // namespace

void TstModuleState::packetSequence() {
    TMonitorRig r;
    QSignalSpy side(&r.k, &TModuleStateKeeper::LoopSideChanged);
    TStateChangeList& list = r.k.ChangeList();
    // Before any packet, each overview value reads "unknown".
    QCOMPARE(r.k.Overview(TModuleStateKeeper::oiKvxBus).Value, QStringLiteral("unknown"));
    r.Feed(Packet(1, 3, 0, 0, 0));
    QCOMPARE(r.Captions(), QStringList({"Mode: Normal", "State: Operation", "KVX Bus: OK", "ERT Bus: OK",
                                        "History: no event"}));
    // Only the first entry of a batch carries the time, in HH:mm:ss.
    QVERIFY(!list.At(0).Time.isEmpty());
    QVERIFY(QTime::fromString(list.At(0).Time, QStringLiteral("HH:mm:ss")).isValid());
    for (int i = 1; i < 5; ++i) QVERIFY(list.At(i).Time.isEmpty());
    // The same packet again: nothing.
    r.Feed(Packet(1, 3, 0, 0, 0));
    QCOMPARE(list.Count(), 5);
    // A KVX bus short and an ERT fault: only those, in order, time on the first.
    r.Feed(Packet(1, 3, 4, 2, 0));
    QCOMPARE(r.Captions(5), QStringList({"KVX Bus: short circuit / maximum current", "ERT Bus: ground fault"}));
    QCOMPARE(list.At(5).Type, int(imFault));
    QVERIFY(!list.At(5).Time.isEmpty());
    QVERIFY(list.At(6).Time.isEmpty());
    QCOMPARE(r.k.Overview(TModuleStateKeeper::oiKvxBus).Type, int(imFault));
    // A history parameter alone counts as a change.
    r.Feed(Packet(1, 3, 4, 2, 3, 12));
    r.Feed(Packet(1, 3, 4, 2, 3, 13));
    r.Feed(Packet(1, 3, 4, 2, 3, 13, 1));
    QCOMPARE(r.Captions(7), QStringList({"History: Alarm from element 12", "History: Alarm from element 13",
                                         "History: Alarm from element 13"}));
    // Upper bits of the mode byte are no mode change; fewer than 7 bytes are ignored.
    r.Feed(Packet(0x61, 3, 4, 2, 3, 13, 1));
    r.Feed(Packet(2, 3, 0, 0, 0).left(6));
    QCOMPARE(list.Count(), 10);
    QCOMPARE(r.k.ActLoopSide(), 3);
    QCOMPARE(side.count(), 1);
    QCOMPARE(side.at(0).at(0).toInt(), 3);
}

void TstModuleState::unknownValuesListedFirst() {
    // A module that reports 255 everywhere and mode 14 still lists all five items first.
    TMonitorRig r;
    r.Feed(Packet(14, 255, 255, 255, 255, 255, 255));
    QCOMPARE(r.k.ChangeList().Count(), 5);
    // Unlisted values are still listed on the first packet, shown as two hex digits.
    QCOMPARE(r.k.ChangeList().At(2).Caption, QStringLiteral("KVX Bus: FF"));
    r.Feed(Packet(14, 255, 255, 255, 255, 255, 255));
    QCOMPARE(r.k.ChangeList().Count(), 5);
}

void TstModuleState::listLimit() {
    TMonitorRig r;
    TStateChangeList& list = r.k.ChangeList();
    r.Feed(Packet(1, 3, 0, 0, 0)); // 5 entries
    // Every packet changes the event parameters, so each adds one entry. i % 256 and i / 256 keep
    // both bytes in range.
    for (int i = 1; list.Count() < 201; ++i) r.Feed(Packet(1, 3, 0, 0, 3, i % 256, i / 256));
    QCOMPARE(list.Count(), 201);
    const QString last = list.At(200).Caption;
    // At 201 entries the 100 oldest are dropped, leaving 101, then the new entry makes 102. The
    // former last entry moves to index 100.
    r.Feed(Packet(1, 3, 0, 0, 4, 1, 2)); // the 202nd entry: the oldest 100 go first
    QCOMPARE(list.Count(), 102);
    QCOMPARE(list.At(100).Caption, last);
    QCOMPARE(list.At(101).Caption, QStringLiteral("History: Element 1 replaced by element 2"));
}

void TstModuleState::linkStates() {
    TMonitorRig r;
    QSignalSpy notify(&r.k, &TModuleStateKeeper::NotifyRequested);
    TStateChangeList& list = r.k.ChangeList();
    r.k.SetNotifyOnAttention(true);
    r.k.SetNotifyOnInformation(true);
    // A port state with no prior value is listed without a notification, even with notify options
    // on.
    r.k.SetComPortState(cstOk); // from init: listed without notification
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.At(0).Caption, QStringLiteral("Link:"));
    QCOMPARE(list.At(0).Type, int(imInfoOK));
    QVERIFY(!list.At(0).Time.isEmpty());
    QCOMPARE(notify.count(), 0);
    r.Feed(Packet(1, 3, 0, 0, 0));
    QCOMPARE(list.Count(), 6);
    notify.clear();
    // An unchanged port state adds nothing.
    r.k.SetComPortState(cstOk); // no change
    QCOMPARE(list.Count(), 6);
    r.k.SetComPortState(cstError);
    QCOMPARE(list.Count(), 7);
    QCOMPARE(list.At(6).Type, int(imAttention));
    // The error is attention and notify on attention is set, so exactly one notification is
    // emitted.
    QCOMPARE(notify.count(), 1);
    // The link error resets the status values to "unknown".
    QCOMPARE(r.k.Overview(TModuleStateKeeper::oiOpMode).Value, QStringLiteral("unknown"));
    QCOMPARE(r.k.Overview(TModuleStateKeeper::oiLink).Type, int(imAttention));
    r.k.SetComPortState(cstOk);
    r.Feed(Packet(1, 3, 0, 0, 0)); // the same values as before the error: all five again
    // After the error the same values count as new: one OK link entry plus five status entries
    // takes 7 to 13.
    QCOMPARE(list.Count(), 13);
}

void TstModuleState::testMonitorAndNotify_data() {
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("fault");
    QTest::addColumn<bool>("attention");
    QTest::addColumn<bool>("info");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("monitor");
    QTest::addColumn<bool>("notify");
    // With monitor all, every type is listed. Factory options notify only for types outside the
    // classes, such as 20.
    QTest::newRow("factory: info") << true << false << false << false << int(imInfoOK) << true << false;
    QTest::newRow("factory: attention") << true << false << false << false << int(imAttention) << true << false;
    QTest::newRow("factory: fault") << true << false << false << false << int(imError) << true << false;
    QTest::newRow("factory: no class") << true << false << false << false << 20 << true << true;
    QTest::newRow("all, fault on: fault") << true << true << false << false << int(imFault) << true << true;
    QTest::newRow("all, fault on: attention") << true << true << false << false << int(imInfoNotOK) << true << false;
    QTest::newRow("all, info on: question") << true << false << false << true << int(imInfoQuestion) << true << true;
    QTest::newRow("selected, attention on: attention") << false << false << true << false << int(imInfoAttention) << true << true;
    QTest::newRow("selected, attention on: info") << false << false << true << false << int(imInfo) << false << true;
    QTest::newRow("selected, fault on: fault") << false << true << false << false << int(imError) << true << true;
    // Type 22 is outside every class, so it is both monitored and notified even with every option
    // off.
    QTest::newRow("selected, none: no class") << false << false << false << false << 22 << true << true;
}

void TstModuleState::testMonitorAndNotify() {
    QFETCH(bool, all);
    QFETCH(bool, fault);
    QFETCH(bool, attention);
    QFETCH(bool, info);
    QFETCH(int, type);
    QFETCH(bool, monitor);
    QFETCH(bool, notify);
    TCOM hub;
    TModuleStateKeeper k(hub);
    k.SetMonitorAll(all);
    k.SetNotifyOnFault(fault);
    k.SetNotifyOnAttention(attention);
    k.SetNotifyOnInformation(info);
    QCOMPARE(k.TestMonitor(type), monitor);
    QCOMPARE(k.TestNotify(type), notify);
}

void TstModuleState::notificationOptions() {
    TMonitorRig r;
    QSignalSpy notify(&r.k, &TModuleStateKeeper::NotifyRequested);
    r.Feed(Packet(1, 3, 0, 0, 0));
    QCOMPARE(notify.count(), 0); // factory options: no class notifies
    r.k.SetNotifyOnFault(true);
    r.k.SetPopupWindow(false);
    r.k.SetPlaySound(false);
    // The fault notification carries true for both popup and sound even though both were switched
    // off.
    r.Feed(Packet(1, 3, 4, 0, 0)); // a fault: the options come back on first
    QCOMPARE(notify.count(), 1);
    QCOMPARE(notify.at(0).at(0).toBool(), true);
    QCOMPARE(notify.at(0).at(1).toBool(), true);
    r.Feed(Packet(1, 3, 0, 0, 0)); // OK is information: listed, no notification
    QCOMPARE(notify.count(), 1);
    // Monitor selected only: an unlisted class leaves nothing behind.
    r.k.SetMonitorAll(false);
    // Taken after switching to monitor-selected, so only entries added from here on are compared.
    const int n = r.k.ChangeList().Count();
    r.Feed(Packet(1, 3, 0, 1, 0)); // ERT line open: attention, not selected
    QCOMPARE(r.k.ChangeList().Count(), n);
    // An unlisted change still updates the overview.
    QCOMPARE(r.k.Overview(TModuleStateKeeper::oiErtBus).Value, QStringLiteral("line open"));
    r.Feed(Packet(1, 6, 0, 1, 0)); // configuration fault: listed and notifying
    QCOMPARE(r.k.ChangeList().Count(), n + 1);
    // The configuration fault is a fault, so with notify on fault it is listed and notified,
    // making the second emission.
    QCOMPARE(notify.count(), 2);
}

QTEST_GUILESS_MAIN(TstModuleState)
#include "tst_module_state.moc"
