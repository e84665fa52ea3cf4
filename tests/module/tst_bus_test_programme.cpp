// The bus test programme as plain data: wire records, value texts, order, editing rules, records
// to and from cycles, the ".kbt" file and the loop strip geometry.
#include "bus_test_programme.h"

#include <QTest>

namespace {

using P = TBusTestProgramme;

// A programme of n cycles (fresh cycles: address 0, receive window 1, delay 4).
TBusTestProgramme WithCycles(int n) {
    // Defaults yields the common entries and Cycle 1. Each AddItem on a cycle entry inserts a
    // fresh cycle before it, so the count grows by one per step. All the cycles are fresh, so the
    // place where they go does not matter.
    TBusTestProgramme p = TBusTestProgramme::Defaults();
    for (int k = 2; k <= n; ++k) p.AddItem({p.CycleIndex(k - 1), -1});
    return p;
}

// Flattens the tree into one list, with children indented by two blanks. Comparing two lists then
// checks both levels and their order in one step.
QStringList Texts(const TBusTestProgramme& p) {
    QStringList t;
    for (const TBusTestNode& n : p.Nodes()) {
        t << n.Text;
        for (const TBusTestNode& c : n.Children) t << QStringLiteral("  ") + c.Text;
    }
    return t;
}

// The names of cycle k's fields, with the values stripped off by NameOf, so that tests can compare
// the field set without caring about values.
QStringList FieldNames(const TBusTestProgramme& p, int k) {
    QStringList t;
    for (const TBusTestNode& c : p.Nodes()[p.CycleIndex(k)].Children) t << P::NameOf(c.Text);
    return t;
}

} // namespace

// Tests the bus test programme without a module: the wire records, the tree of common entries and
// cycles, the editing rules, the ".kbt" text format and the loop strip drawing.
class TstBusTestProgramme : public QObject {
    Q_OBJECT
private slots:
    // The common record is 16 bytes, with words stored low byte first. The layout is the count 03,
    // the limit 34 12, the pause 32 00, the time b0 04 and the loop 02, followed by eight zero
    // bytes.
    void recordLayouts() {
        TKvxBusTestCommon c;
        c.CycleCount = 3;
        c.ShortCircuitLimit = 0x1234;
        c.PowerRefreshPause = 0x0032;
        c.PowerRefreshTime = 0x04B0;
        c.CycleLoop = 2;
        TDebugDatagram d;
        c.Write(d, DTPMBusTestCommonSet);
        QCOMPARE(d.Size, 16);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(d.Data), 16),
                 QByteArray::fromHex("03341232 00b00402 0000000000000000"));
        TKvxBusTestCommon back;
        QVERIFY(TKvxBusTestCommon::Read(d, &back));
        QCOMPARE(back, c);
        // Read checks the size first: one byte short of 16 yields no record, even though the bytes
        // are all there.
        d.Size = 15; // a short answer carries no record
        QVERIFY(!TKvxBusTestCommon::Read(d, &back));

        // The cycle record is 12 bytes. The cycle number, send count and address come first, then
        // the command and the five SU bytes, with the unused ones zero. The receive count 2 and
        // the delay 0x0102 fill the last three bytes.
        TKvxBusTestCycleDatagram y;
        y.Cycle = 4;
        y.Record.SendByteCount = 3;
        y.Record.Address = 5;
        y.Record.Command = 0x10;
        y.Record.SU[0] = 0xAA;
        y.Record.DelayTime = 0x0102;
        y.Record.RecvByteCount = 2;
        y.Write(d, DTPMBusTestCycleSet);
        QCOMPARE(d.Size, 12);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(d.Data), 12), QByteArray::fromHex("040305 10aa00000000 020102"));
        TKvxBusTestCycleDatagram yb;
        QVERIFY(TKvxBusTestCycleDatagram::Read(d, &yb));
        QCOMPARE(yb.Cycle, 4);
        QCOMPARE(yb.Record, y.Record);
        d.Size = 11;
        QVERIFY(!TKvxBusTestCycleDatagram::Read(d, &yb));
    }

    // The sign of the range picks the format. A negative range gives two hexadecimal digits with
    // an "h" suffix (10 becomes 0Ah); a positive one gives a decimal number with a trailing blank.
    // Each text must read back to its value and to its name.
    void valueTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("range");
        QTest::addColumn<QString>("text");
        QTest::newRow("address 5, trailing blank") << "Address" << 5 << 255 << "Address: 5 ";
        QTest::newRow("command 10 hex") << "Command" << 10 << -255 << "Command: 0Ah";
        QTest::newRow("data FF") << "Data5" << 255 << -255 << "Data5: FFh";
        QTest::newRow("delay 10000") << "Send Delay (ms)" << 10000 << 65535 << "Send Delay (ms): 10000 ";
        QTest::newRow("common 0") << "Short Circuit Limit (mA)" << 0 << 1700 << "Short Circuit Limit (mA): 0 ";
    }
    void valueTexts() {
        QFETCH(QString, name);
        QFETCH(int, value);
        QFETCH(int, range);
        QFETCH(QString, text);
        QCOMPARE(P::ValueText(name, value, range), text);
        int back = -1;
        QVERIFY(P::ReadValue(text, range, &back));
        QCOMPARE(back, value);
        QCOMPARE(P::NameOf(text), name);
    }

    // Range -1 is the one used for cycle entries, and "Cycle 1" has no colon to split at. A
    // decimal entry rejects hexadecimal digits, a hexadecimal entry rejects other letters, and a
    // minus sign is never read.
    void unreadableValues_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("range");
        QTest::newRow("no colon") << "Cycle 1" << -1;
        QTest::newRow("empty value") << "Address: " << 255;
        QTest::newRow("hex digits in a decimal entry") << "Address: 1A " << 255;
        QTest::newRow("not hexadecimal") << "Command: XYh" << -255;
        QTest::newRow("negative") << "Address: -3 " << 255;
    }
    void unreadableValues() {
        QFETCH(QString, text);
        QFETCH(int, range);
        int v = 0;
        QVERIFY(!P::ReadValue(text, range, &v));
    }

    // Each node is its text, loop mark, sort key, value range and children, in the same order the
    // file writes them. After Sort, the common entries come first by name. Cycles follow by sort
    // key (101, 102, 110), not by text, which would put "Cycle 10" before "Cycle 2".
    void ordering() {
        TBusTestProgramme p;
        auto& n = p.Nodes();
        n.append({QStringLiteral("Cycle 2"), 0, 102, -1, {{"Send Delay (ms): 4 ", 0, 0, 65535, {}}, {"Address: 1 ", 0, 0, 255, {}}}});
        n.append({QStringLiteral("Short Circuit Limit (mA): 300 "), 0, 0, 1700, {}});
        n.append({QStringLiteral("Cycle 10"), 0, 110, -1, {}});
        n.append({QStringLiteral("Cycle 1"), 0, 101, -1,
                  {{"Receive Window (Bytes): 1 ", 0, 0, 5, {}}, {"Data1: 00h", 0, 0, -255, {}}, {"Command: 00h", 0, 0, -255, {}}, {"Address: 1 ", 0, 0, 255, {}}}});
        n.append({QStringLiteral("Power Refresh Time (us): 1200 "), 0, 0, 5000, {}});
        n.append({QStringLiteral("Power Refresh Pause (ms): 50 "), 0, 0, 500, {}});
        p.Sort();
        QCOMPARE(Texts(p), QStringList({"Power Refresh Pause (ms): 50 ", "Power Refresh Time (us): 1200 ", "Short Circuit Limit (mA): 300 ",
                                        "Cycle 1", "  Address: 1 ", "  Command: 00h", "  Data1: 00h", "  Receive Window (Bytes): 1 ",
                                        "Cycle 2", "  Address: 1 ", "  Send Delay (ms): 4 ", "Cycle 10"}));
        // found by the exact number: "Cycle 1" is not "Cycle 10"
        QCOMPARE(p.CycleIndex(1), 3);
        // After sorting, index 0 to 2 hold the common entries, so Cycle 1, Cycle 2 and Cycle 10
        // land at 3, 4 and 5. A number that is not present gives -1.
        QCOMPARE(p.CycleIndex(10), 5);
        QCOMPARE(p.CycleIndex(3), -1);
        // Renumber closes gaps, returns the number of cycles, and sets each sort key to 100 plus
        // the new number.
        QCOMPARE(p.Renumber(), 3);
        QCOMPARE(p.Nodes()[5].Text, QStringLiteral("Cycle 3"));
        QCOMPARE(p.Nodes()[5].SortKey, 103);
    }

    void addAndRemove() {
        // a cycle goes in before the selected one and takes its number
        TBusTestProgramme p = WithCycles(3);
        // Cycle 2's address is set to 77 so that the test can tell the old cycle 2 from the fresh
        // one inserted in its place.
        p.SetValue({p.CycleIndex(2), 0}, 77);
        const TBusTestPos sel = p.AddItem({p.CycleIndex(2), -1});
        // The fresh cycle becomes cycle 2 with address 0, and the marked one moves to cycle 3. The
        // returned position selects the new entry.
        QCOMPARE(p.CycleEntries(), 4);
        QCOMPARE(sel, (TBusTestPos{p.CycleIndex(2), -1}));
        int v = -1;
        QVERIFY(p.FieldValue(p.CycleIndex(2), P::cAddress, &v));
        QCOMPARE(v, 0);
        QVERIFY(p.FieldValue(p.CycleIndex(3), P::cAddress, &v));
        QCOMPARE(v, 77);
        QCOMPARE(FieldNames(p, 2), QStringList({"Address", "Receive Window (Bytes)", "Send Delay (ms)"}));

        // 45 cycles: no more
        TBusTestProgramme full = WithCycles(45);
        // The limit is 45 cycles: AddItem then returns an invalid position and the tree keeps its
        // 45 cycles.
        QCOMPARE(full.CycleEntries(), 45);
        QVERIFY(!full.AddItem({full.CycleIndex(3), -1}).Valid());
        QCOMPARE(full.CycleEntries(), 45);

        // one cycle: not removed
        TBusTestProgramme one = WithCycles(1);
        QVERIFY(!one.RemoveItem({one.CycleIndex(1), -1}).Valid());
        QCOMPARE(one.CycleEntries(), 1);

        // fields are added in send order up to Data5, then nothing
        TBusTestProgramme f = WithCycles(1);
        // AddItem on the Address field adds the next send field each time: Command, then Data1 to
        // Data5. The seventh call finds none left and returns an invalid position. Three fields
        // plus six gives nine children.
        const int c1 = f.CycleIndex(1);
        QStringList added;
        for (int i = 0; i < 7; ++i) {
            const TBusTestPos r = f.AddItem({c1, 0});
            if (r.Valid()) added << P::NameOf(f.At(r)->Text);
        }
        QCOMPARE(added, QStringList({"Command", "Data1", "Data2", "Data3", "Data4", "Data5"}));
        QCOMPARE(f.Nodes()[c1].Children.size(), 9);

        // Remove on "Data2" takes it and the later data fields; on "Address" all command and data fields
        TBusTestProgramme r = f;
        // Removing Data2 also removes Data3 to Data5, and the selection moves to Data1, the field
        // now last in send order.
        const TBusTestPos after = r.RemoveItem({c1, r.FindField(c1, "Data2")});
        QCOMPARE(FieldNames(r, 1), QStringList({"Address", "Command", "Data1", "Receive Window (Bytes)", "Send Delay (ms)"}));
        QCOMPARE(P::NameOf(r.At(after)->Text), QStringLiteral("Data1"));
        r = f;
        // Removing on Address takes the command and data fields but keeps Address itself.
        QVERIFY(r.RemoveItem({c1, r.FindField(c1, P::cAddress)}).Valid());
        QCOMPARE(FieldNames(r, 1), QStringList({"Address", "Receive Window (Bytes)", "Send Delay (ms)"}));
        // the receive window and the delay are never removed
        QVERIFY(!r.RemoveItem({c1, r.FindField(c1, P::cSendDelay)}).Valid());
        QVERIFY(!r.RemoveItem({c1, r.FindField(c1, P::cRecvWindow)}).Valid());

        // removing a cycle renumbers the rest
        TBusTestProgramme three = WithCycles(3);
        // Cycle 3 carries address 33 so that, after cycle 2 is removed, the test can see it
        // renumbered as cycle 2.
        three.SetValue({three.CycleIndex(3), 0}, 33);
        QVERIFY(three.RemoveItem({three.CycleIndex(2), -1}).Valid());
        QCOMPARE(three.CycleEntries(), 2);
        QVERIFY(three.FieldValue(three.CycleIndex(2), P::cAddress, &v));
        QCOMPARE(v, 33);

        // a tree without cycles gets cycle 1
        TBusTestProgramme none;
        // EnsureCommon adds the common entries to the empty tree, so position 0 is a common entry.
        // With no cycle present, AddItem there creates Cycle 1.
        none.EnsureCommon();
        const TBusTestPos first = none.AddItem({0, -1});
        QVERIFY(first.Valid());
        QCOMPARE(none.Nodes()[first.Top].Text, QStringLiteral("Cycle 1"));
    }

    void editorLimits() {
        TBusTestProgramme p = WithCycles(1);
        const int c1 = p.CycleIndex(1);
        // SetValue accepts 30000, but FieldValue then gives cMaxEditDelay.
        QVERIFY(p.SetValue({c1, p.FindField(c1, P::cSendDelay)}, 30000));
        int v = 0;
        QVERIFY(p.FieldValue(c1, P::cSendDelay, &v));
        QCOMPARE(v, cMaxEditDelay); // a longer delay reads back as unprogrammed
        QVERIFY(!p.SetValue({c1, -1}, 3)); // a cycle entry has no value
    }

    // SendByteCount counts the address, the command and the data bytes: 3 means Address, Command
    // and Data1, and 7 goes up to Data5. With 0 there is no Address field, which shows as -1. The
    // rows keep a delay of 10000 but treat 10001 or an erased 0xFFFF as unprogrammed, giving
    // Address 1, receive window 1 and delay 4.
    void cyclesFromRecords_data() {
        QTest::addColumn<int>("sendCount");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("recv");
        QTest::addColumn<int>("shownDelay");
        const QString rw = P::cRecvWindow, sd = P::cSendDelay;
        QTest::newRow("sends nothing") << 0 << 20 << QStringList({rw, sd}) << -1 << 2 << 20;
        QTest::newRow("three bytes") << 3 << 20 << QStringList({"Address", "Command", "Data1", rw, sd}) << 9 << 2 << 20;
        QTest::newRow("seven bytes") << 7 << 10000
                                     << QStringList({"Address", "Command", "Data1", "Data2", "Data3", "Data4", "Data5", rw, sd}) << 9 << 2 << 10000;
        QTest::newRow("delay 10001: unprogrammed") << 7 << 10001 << QStringList({"Address", rw, sd}) << 1 << 1 << 4;
        QTest::newRow("erased EEPROM") << 255 << 0xFFFF << QStringList({"Address", rw, sd}) << 1 << 1 << 4;
    }
    void cyclesFromRecords() {
        QFETCH(int, sendCount);
        QFETCH(int, delay);
        QFETCH(QStringList, fields);
        QFETCH(int, address);
        QFETCH(int, recv);
        QFETCH(int, shownDelay);
        // the cycle held more fields before: those the record does not carry go
        TBusTestProgramme p = WithCycles(1);
        // The cycle starts with all six optional fields, so SetCycle has to drop the fields the
        // record does not carry.
        for (int i = 0; i < 6; ++i) p.AddItem({p.CycleIndex(1), 0});
        TKvxBusTestCycle r;
        r.SendByteCount = uint8_t(sendCount);
        r.Address = 9;
        r.Command = 0x10;
        // Data bytes follow the address and command, so a send count n fills n - 2 SU bytes, at
        // most five.
        for (int i = 0; i + 2 < sendCount && i < 5; ++i) r.SU[i] = uint8_t(0xA1 + i);
        r.DelayTime = uint16_t(delay);
        r.RecvByteCount = 2;
        p.SetCycle(1, r);
        // and a cycle that did not exist is added
        p.SetCycle(2, r);
        for (int k : {1, 2}) {
            QCOMPARE(FieldNames(p, k), fields);
            const int top = p.CycleIndex(k);
            int v = -1;
            // When FieldValue finds no Address, the lambda-free ternary turns that into -1 for the
            // comparison.
            QCOMPARE(p.FieldValue(top, P::cAddress, &v) ? v : -1, address);
            QVERIFY(p.FieldValue(top, P::cRecvWindow, &v));
            QCOMPARE(v, recv);
            QVERIFY(p.FieldValue(top, P::cSendDelay, &v));
            QCOMPARE(v, shownDelay);
        }
        // and sent back as it came (when it sends anything and is programmed)
        TKvxBusTestCycle back;
        // BuildCycle refuses a cycle without Address. The record is compared only when its delay
        // was in range, since an unprogrammed record comes back as defaults.
        const bool sent = p.BuildCycle(1, &back);
        QCOMPARE(sent, address >= 0);
        if (sent && delay <= cMaxEditDelay) QCOMPARE(back, r);
    }

    void recordsFromCycles() {
        TBusTestProgramme p = WithCycles(2);
        const int c1 = p.CycleIndex(1);
        // Cycle 1 gets address 7, then Command 0x42, Data1 left at 0 and Data2 0x99. That makes
        // four bytes to send, and Data2 lands in SU[1].
        p.SetValue({c1, 0}, 7);
        p.AddItem({c1, 0}); // Command
        p.AddItem({c1, 0}); // Data1
        p.AddItem({c1, 0}); // Data2
        p.SetValue({c1, p.FindField(c1, "Command")}, 0x42);
        p.SetValue({c1, p.FindField(c1, "Data2")}, 0x99);
        // a gap: Data1 removed with Data2, Data2 put back... data after a missing field are not sent
        TKvxBusTestCycle r;
        QVERIFY(p.BuildCycle(1, &r));
        QCOMPARE(r.SendByteCount, 4);
        QCOMPARE(r.Address, 7);
        QCOMPARE(r.Command, 0x42);
        QCOMPARE(r.SU[1], 0x99);
        // The receive window 1 and the delay 4 are the values a fresh cycle starts with.
        QCOMPARE(r.RecvByteCount, 1);
        QCOMPARE(r.DelayTime, 4);
        auto& ch = p.Nodes()[c1].Children;
        // With Data1 gone, Data2 no longer follows Command directly, so only Address and Command
        // count.
        ch.removeAt(p.FindField(c1, "Data1"));
        QVERIFY(p.BuildCycle(1, &r));
        QCOMPARE(r.SendByteCount, 2); // contiguous fields only
        // no "Address": not sent, and the write check names the cycle
        const int c2 = p.CycleIndex(2);
        p.Nodes()[c2].Children.removeAt(p.FindField(c2, P::cAddress));
        QVERIFY(!p.BuildCycle(2, &r));
        QString error;
        QVERIFY(!p.CheckComplete(&error));
        QVERIFY2(error.contains("Cycle 2") && error.contains("Address"), qPrintable(error));
    }

    // The entry names either a top-level entry or, when FindTop finds none, a field of cycle 1. An
    // empty text removes that top entry. The error names common entries plainly and fields as
    // Cycle 1: "name". The maxima are 1700, 5 and 10000.
    void completeCheck_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("named");
        QTest::newRow("common missing") << "Power Refresh Pause (ms)" << QString() << "Power Refresh Pause (ms)";
        QTest::newRow("common above max") << "Short Circuit Limit (mA)" << "Short Circuit Limit (mA): 1701 " << "Short Circuit Limit (mA)";
        QTest::newRow("receive window 6") << "Receive Window (Bytes)" << "Receive Window (Bytes): 6 " << "Cycle 1: \"Receive Window (Bytes)\"";
        QTest::newRow("delay 10001") << "Send Delay (ms)" << "Send Delay (ms): 10001 " << "Cycle 1: \"Send Delay (ms)\"";
        QTest::newRow("unreadable address") << "Address" << "Address: x " << "Cycle 1: \"Address\"";
    }
    void completeCheck() {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        QFETCH(QString, named);
        TBusTestProgramme p = WithCycles(1);
        QVERIFY(p.CheckComplete(nullptr));
        // FindTop gives -1 for field names, which sends the edit to cycle 1's field instead.
        const int top = p.FindTop(entry);
        if (top >= 0) {
            if (text.isEmpty()) p.Nodes().removeAt(top);
            else p.Nodes()[top].Text = text;
        } else {
            p.Nodes()[p.CycleIndex(1)].Children[p.FindField(p.CycleIndex(1), entry)].Text = text;
        }
        QString error;
        QVERIFY(!p.CheckComplete(&error));
        QVERIFY2(error.contains(named), qPrintable(error));
    }

    void loopRestart() {
        TBusTestProgramme p = WithCycles(4);
        // CycleLoop counts from zero: with no mark it is 0, meaning cycle 1, and a mark on cycle 3
        // gives 2.
        QCOMPARE(p.BuildCommon().CycleLoop, 0); // no mark: cycle 1
        QVERIFY(p.SetLoopRestart({p.CycleIndex(3), 1})); // a field selects its cycle
        // BuildCommon also carries the cycle count and the defaults 300, 50 and 1200 of a fresh
        // programme's common entries.
        const TKvxBusTestCommon c = p.BuildCommon();
        QCOMPARE(c.CycleLoop, 2);
        QCOMPARE(c.CycleCount, 4);
        QCOMPARE(c.ShortCircuitLimit, 300);
        QCOMPARE(c.PowerRefreshPause, 50);
        QCOMPARE(c.PowerRefreshTime, 1200);
        int marks = 0;
        // Only one node may carry the loop mark, so setting a new one must clear any other.
        for (const TBusTestNode& n : p.Nodes()) marks += n.LoopMark;
        QCOMPARE(marks, 1);
        // A common entry is not a cycle, so it cannot take the loop mark.
        QVERIFY(!p.SetLoopRestart({p.FindTop(P::cShortCircuit), -1}));
    }

    void commonFromRecord() {
        TBusTestProgramme p;
        TKvxBusTestCommon c;
        // Values outside their range fall back to the defaults: 1701 is above 1700 and becomes
        // 300, and 0xFFFF is above 5000 and becomes 1200. A pause of 500 is within its range and
        // stays.
        c.ShortCircuitLimit = 1701; // above the maximum: the default
        c.PowerRefreshPause = 500;
        c.PowerRefreshTime = 0xFFFF;
        p.SetCommon(c);
        int v = 0;
        QVERIFY(p.TopValue(P::cShortCircuit, &v));
        QCOMPARE(v, 300);
        QVERIFY(p.TopValue(P::cRefreshPause, &v));
        QCOMPARE(v, 500);
        QVERIFY(p.TopValue(P::cRefreshTime, &v));
        QCOMPARE(v, 1200);
    }

    void keepCycles() {
        TBusTestProgramme p = WithCycles(5);
        // Only the cycles listed are kept: of five cycles, just 1 and 2 remain.
        p.KeepCycles({1, 2});
        QCOMPARE(p.CycleEntries(), 2);
        QVERIFY(p.CycleIndex(3) < 0);
    }

    // The file of a small programme, byte for byte.
    void goldenFile() {
        // Cycle 2 gets a Command field set to 10 and the loop mark.
        TBusTestProgramme p = WithCycles(2);
        const int c2 = p.CycleIndex(2);
        p.AddItem({c2, 0});
        p.SetValue({c2, p.FindField(c2, "Command")}, 10);
        p.SetLoopRestart({c2, -1});
        // The file starts with "CycleLoop" and the number given to ToFile. Each node follows as
        // its text, then its loop mark, sort key and range on tab-indented lines, then an empty
        // line. Children are indented one tab deeper, and lines end in CR LF. Cycle 2's mark is
        // the 1 under its text.
        const QByteArray expected =
            "CycleLoop\r\n\t1\r\n"
            "Power Refresh Pause (ms): 50 \r\n\t0\r\n\t0\r\n\t500\r\n\r\n"
            "Power Refresh Time (us): 1200 \r\n\t0\r\n\t0\r\n\t5000\r\n\r\n"
            "Short Circuit Limit (mA): 300 \r\n\t0\r\n\t0\r\n\t1700\r\n\r\n"
            "Cycle 1\r\n\t0\r\n\t101\r\n\t-1\r\n\r\n"
            "\tAddress: 0 \r\n\t\t0\r\n\t\t0\r\n\t\t255\r\n\r\n"
            "\tReceive Window (Bytes): 1 \r\n\t\t0\r\n\t\t0\r\n\t\t5\r\n\r\n"
            "\tSend Delay (ms): 4 \r\n\t\t0\r\n\t\t0\r\n\t\t65535\r\n\r\n"
            "Cycle 2\r\n\t1\r\n\t102\r\n\t-1\r\n\r\n"
            "\tAddress: 0 \r\n\t\t0\r\n\t\t0\r\n\t\t255\r\n\r\n"
            "\tCommand: 0Ah\r\n\t\t0\r\n\t\t0\r\n\t\t-255\r\n\r\n"
            "\tReceive Window (Bytes): 1 \r\n\t\t0\r\n\t\t0\r\n\t\t5\r\n\r\n"
            "\tSend Delay (ms): 4 \r\n\t\t0\r\n\t\t0\r\n\t\t65535\r\n\r\n";
        QCOMPARE(p.ToFile(1), expected);
        TBusTestProgramme back;
        int loop = 0;
        TBusTestFileError e;
        // FromFile hands back the number after CycleLoop through loop. LoopCycle takes the marked
        // cycle from the tree, which is cycle 2 here.
        QVERIFY2(back.FromFile(expected, &loop, &e), qPrintable(e.Text));
        QCOMPARE(back, p);
        QCOMPARE(loop, 1);
        QCOMPARE(back.LoopCycle(), 2);
        QCOMPARE(back.CycleEntries(), 2);
        // LF-only lines read the same
        QVERIFY(back.FromFile(QByteArray(expected).replace("\r\n", "\n"), &loop, &e));
        QCOMPARE(back, p);
    }

    void roundTrip() {
        // Cycle k gets address 11k, k mod 7 added fields (six for cycle 6, none for cycle 7) and
        // delay 100k. Together the cycles cover every field count from zero to six.
        TBusTestProgramme p = WithCycles(7);
        for (int k = 1; k <= 7; ++k) {
            const int top = p.CycleIndex(k);
            p.SetValue({top, 0}, k * 11);
            for (int f = 0; f < k % 7; ++f) p.AddItem({top, 0});
            p.SetValue({top, p.FindField(top, P::cSendDelay)}, k * 100);
        }
        p.SetValue({p.FindTop(P::cRefreshTime), -1}, 4321);
        p.SetLoopRestart({p.CycleIndex(5), -1});
        TBusTestProgramme back;
        int loop = 0;
        TBusTestFileError e;
        QVERIFY2(back.FromFile(p.ToFile(1), &loop, &e), qPrintable(e.Text));
        QCOMPARE(Texts(back), Texts(p));
        QCOMPARE(back, p);
        QCOMPARE(back.LoopCycle(), 5);
    }

    void gapsRenumbered() {
        // The file holds cycles 3 and 7. Reading renumbers them as 1 and 2, so address 8 and the
        // loop mark that were on Cycle 7 end up on cycle 2.
        const QByteArray file = "CycleLoop\r\n\t1\r\nCycle 3\r\n\t0\r\n\t103\r\n\t-1\r\n\r\n\tAddress: 4 \r\n\t\t0\r\n\t\t0\r\n\t\t255\r\n\r\n"
                                "Cycle 7\r\n\t1\r\n\t107\r\n\t-1\r\n\r\n\tAddress: 8 \r\n\t\t0\r\n\t\t0\r\n\t\t255\r\n\r\n";
        TBusTestProgramme p;
        int loop = 0;
        TBusTestFileError e;
        QVERIFY(p.FromFile(file, &loop, &e));
        QCOMPARE(p.CycleEntries(), 2);
        int v = 0;
        QVERIFY(p.FieldValue(p.CycleIndex(2), P::cAddress, &v));
        QCOMPARE(v, 8);
        QCOMPARE(p.LoopCycle(), 2);
    }

    void malformedFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        const QByteArray head = "CycleLoop\r\n\t1\r\n";
        const QByteArray cycle = "Cycle 1\r\n\t0\r\n\t101\r\n\t-1\r\n\r\n";
        QTest::newRow("empty") << QByteArray() << 1;
        QTest::newRow("not a bus test file") << QByteArray("Hello\r\n") << 1;
        QTest::newRow("no CycleLoop number") << QByteArray("CycleLoop\r\n") << 2;
        QTest::newRow("CycleLoop not a number") << QByteArray("CycleLoop\r\n\tx\r\n") << 2;
        QTest::newRow("field first") << head + "\tAddress: 1 \r\n\t\t0\r\n\t\t0\r\n\t\t255\r\n" << 3;
        QTest::newRow("number missing") << head + "Cycle 1\r\n\t0\r\n\t101\r\n" << 6;
        QTest::newRow("number not numeric") << head + "Cycle 1\r\n\t0\r\n\tabc\r\n\t-1\r\n" << 5;
        QTest::newRow("value does not read") << head + cycle + "\tAddress: zz \r\n\t\t0\r\n\t\t0\r\n\t\t255\r\n" << 8;
        QTest::newRow("value above its maximum") << head + cycle + "\tCommand: 1FFh\r\n\t\t0\r\n\t\t0\r\n\t\t-255\r\n" << 8;
        QTest::newRow("delay above 10000") << head + cycle + "\tSend Delay (ms): 20000 \r\n\t\t0\r\n\t\t0\r\n\t\t65535\r\n" << 8;
        QByteArray many = head;
        // A 46th cycle is one over the limit. Its text line is 3 + 45 × 5 = 228, and the error
        // points there.
        for (int k = 1; k <= 46; ++k) many += QStringLiteral("Cycle %1\r\n\t0\r\n\t%2\r\n\t-1\r\n\r\n").arg(k).arg(k + 100).toLatin1();
        QTest::newRow("46 cycles") << many << 3 + 45 * 5;
    }
    void malformedFiles() {
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        TBusTestProgramme p = WithCycles(2);
        const TBusTestProgramme before = p;
        // loop starts at 7 so the test can show that a failed read leaves it alone, just as it
        // leaves the tree.
        int loop = 7;
        TBusTestFileError e;
        QVERIFY(!p.FromFile(file, &loop, &e));
        QCOMPARE(e.Line, line);
        QVERIFY(!e.Text.isEmpty());
        QCOMPARE(p, before); // the tree stays
        QCOMPARE(loop, 7);
    }

    // The strip is 22 wide and 200 high. The lines go from x 19 to x 5 at the start, down x 5, and
    // back to x 19 at the end. The first polygon is the start arrow, reaching from x 12 to x 19
    // around the start Y. Other polygons sit between x 1 and x 9 near the strip's top or bottom
    // edge.
    void loopStrip_data() {
        QTest::addColumn<int>("startTop");
        QTest::addColumn<int>("endBottom");
        QTest::addColumn<int>("polygons");
        QTest::addColumn<QList<QPoint>>("firstPolygon");
        // strip 22 x 200, tree at 0 with a border of 2: start Y = top + 3, end Y = bottom - 4
        QTest::newRow("both ends visible") << 40 << 120 << 1 << QList<QPoint>{{12, 38}, {19, 43}, {12, 48}};
        QTest::newRow("start above") << -60 << 120 << 2 << QList<QPoint>{{12, -62}, {19, -57}, {12, -52}};
        QTest::newRow("end below") << 40 << 400 << 2 << QList<QPoint>{{12, 38}, {19, 43}, {12, 48}};
        // Here the start Y is 303, below the 200-high strip, so the start arrow is not drawn and
        // only the bottom marker (x 1 to 9, y 190 to 198) remains.
        QTest::newRow("both below") << 300 << 400 << 1 << QList<QPoint>{{1, 190}, {9, 190}, {5, 198}, {1, 190}};
    }
    void loopStrip() {
        QFETCH(int, startTop);
        QFETCH(int, endBottom);
        QFETCH(int, polygons);
        QFETCH(QList<QPoint>, firstPolygon);
        TLoopStripInput in;
        in.HasLoop = true;
        in.StartTop = startTop;
        in.EndBottom = endBottom;
        in.BorderWidth = 2;
        in.Height = 200;
        const TLoopStripGeometry g = LoopStripGeometry(in);
        const int sy = startTop + 3, ey = endBottom - 4;
        QCOMPARE(g.Lines.size(), 3);
        QCOMPARE(g.Lines[0], qMakePair(QPoint(19, sy), QPoint(5, sy)));
        QCOMPARE(g.Lines[1], qMakePair(QPoint(5, sy), QPoint(5, ey)));
        QCOMPARE(g.Lines[2], qMakePair(QPoint(5, ey), QPoint(19, ey)));
        QCOMPARE(g.Polygons.size(), polygons);
        QCOMPARE(g.Polygons.first(), firstPolygon);
        // A start above the strip adds a second polygon at the top edge, between y 1 and 9.
        if (startTop < 0) QCOMPARE(g.Polygons[1], (QList<QPoint>{{1, 9}, {9, 9}, {5, 1}, {1, 9}}));
        // An end below the strip with a visible start adds a second polygon at the bottom edge,
        // between y 190 and 198.
        if (endBottom > 300 && startTop < 200) QCOMPARE(g.Polygons[1], (QList<QPoint>{{1, 198}, {9, 198}, {5, 190}, {1, 198}}));
        // Without a loop there is no geometry: no lines are produced.
        in.HasLoop = false;
        QVERIFY(LoopStripGeometry(in).Lines.isEmpty());
    }
};

// The bus test programme tests likewise run under a QCoreApplication, with no window.
QTEST_GUILESS_MAIN(TstBusTestProgramme)
#include "tst_bus_test_programme.moc"
