// The operating mode: buttons as one exclusive group, the command byte, reports from 2002 and the
// status packet, and the warm start after the next report.

#include "driver_packets.h"
#include "module_test_util.h"
#include "op_mode.h"

#include <QTest>

using namespace kvxtest;

namespace {
// Tests TModuleOpModeControl: its five mode buttons, the command byte each click sends, marking
// the reported mode bold from either the 2002 respond datagram or the status packet, and the
// pending warm start. That warm start is sent as a CAN message through TDriverPacketService after
// the next report. TRig builds the hub, sent log, packet service and control in member order, so
// each exists before the next uses it. It logs every driver packet and starts the control with its
// buttons created.
struct TRig {
    TCOM Hub;
    TSentLog Log;
    TDriverPacketService Packets{Hub};
    QList<TCanPacket> Logged;
    TModuleOpModeControl Control{Hub, Packets};
    TRig() {
        Log.Attach(Hub);
        Packets.SetLogger([this](const TCanPacket& p) { Logged << p; });
        Control.Start();
        Control.CreateButtons();
    }
    // The life check carries the mode inside a full status packet, while any other type sends it
    // as the one data byte.
    void Report(int dtype, uint8_t mode) {
        if (dtype == DTMPLifeCheck) {
            TModuleStatusPacket p;
            p.ModuleOperatingMode = mode;
            TDebugDatagram d;
            p.Write(d);
            Feed(Hub, d);
        } else {
            Feed(Hub, MakeDatagram(DTMPModuleOperatingModeRespond, {mode}));
        }
    }
    // Returns the index of the bold entry, or -1 if none is bold.
    int Bold() const {
        int bold = -1;
        for (int i = 0; i < Control.OpModes().Count; ++i)
            if (Control.OpModes().Entries[size_t(i)].Bold) bold = i;
        return bold;
    }
};
} // namespace

class TstOpMode : public QObject {
    Q_OBJECT
private slots:
    void buttons() {
        TRig r;
        QCOMPARE(r.Control.OpModes().Count, 5);
        QCOMPARE(r.Control.OpModes().Entries[0].Caption, QStringLiteral("Full Stop / Full Hardware Access (autostart)"));
        QCOMPARE(r.Control.OpModes().Entries[4].Caption, QStringLiteral("KVX Bus Test Mode (autostart)"));
        r.Control.CreateButtons(); // only the first time
        QCOMPARE(r.Control.OpModes().Count, 5);
    }

    // Bit 7 marks autostart, and the low bits give the mode: standby is 0x01, and autostart normal
    // is 0x81.
    void commandByte_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("byte");
        QTest::newRow("full stop") << 0 << 0x80;
        QTest::newRow("normal standby") << 1 << 0x01;
        QTest::newRow("normal autostart") << 2 << 0x81;
        QTest::newRow("EMC") << 3 << 0x82;
        QTest::newRow("bus test") << 4 << 0x83;
    }
    void commandByte() {
        QFETCH(int, button);
        QFETCH(int, byte);
        TRig r;
        // The second argument sets ResetModule, which requests the warm start after the next
        // report.
        QVERIFY(r.Control.ButtonClick(button, true));
        QCOMPARE(r.Log.Types(), QList<int>{DTPMModuleOperatingModeCommand});
        QCOMPARE(r.Log.Last(DTPMModuleOperatingModeCommand), QByteArray(1, char(byte)));
        QVERIFY(r.Control.OpModes().Entries[size_t(button)].ButtonDown);
        QVERIFY(r.Control.ResetModule);
    }

    void report_data() {
        QTest::addColumn<int>("dtype");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("bold");
        QTest::newRow("701 bit 7 + mode 1: normal autostart") << DTMPLifeCheck << 0x81 << 2;
        QTest::newRow("701 mode 1: standby") << DTMPLifeCheck << 0x01 << 1;
        // 0xF3 keeps mode 3 with bit 7, which is bus test, button 4. The loop side bits 0x60 and
        // the 0x10 bit do not change the button.
        QTest::newRow("701 loop side bits ignored") << DTMPLifeCheck << (0x80 | 0x60 | 0x10 | 3) << 4;
        QTest::newRow("2002 full stop") << DTMPModuleOperatingModeRespond << 0x80 << 0;
        // 0x00 and 0x8F match no button, so nothing is bold.
        QTest::newRow("2002 full stop without autostart: none") << DTMPModuleOperatingModeRespond << 0x00 << -1;
        QTest::newRow("2002 factory default: none") << DTMPModuleOperatingModeRespond << 0x8F << -1;
    }
    void report() {
        QFETCH(int, dtype);
        QFETCH(int, mode);
        QFETCH(int, bold);
        TRig r;
        r.Report(dtype, uint8_t(mode));
        QCOMPARE(r.Bold(), bold);
        // The stored mode is the low nibble, and ActImmediate is bit 7.
        QCOMPARE(r.Control.ActOperatingMode, mode & 15);
        QCOMPARE(r.Control.ActImmediate, (mode & 0x80) != 0);
        QVERIFY(r.Log.Sent.isEmpty()); // a report sends nothing without a warm start due
    }

    // A pressed button waits for its report: a second click sends nothing; another choice releases it.
    void exclusiveGroup() {
        TRig r;
        QVERIFY(r.Control.ButtonClick(3, false));
        QVERIFY(!r.Control.ButtonClick(3, false));
        QCOMPARE(r.Log.Count(DTPMModuleOperatingModeCommand), 1);
        // 0x81 is not the pressed button's mode, so button 3 stays down.
        r.Report(DTMPModuleOperatingModeRespond, 0x81); // another mode reported: 3 stays down
        QVERIFY(r.Control.OpModes().Entries[3].ButtonDown);
        QVERIFY(r.Control.ButtonClick(0, false));
        QVERIFY(!r.Control.OpModes().Entries[3].ButtonDown);
        QVERIFY(r.Control.OpModes().Entries[0].ButtonDown);
        r.Report(DTMPModuleOperatingModeRespond, 0x80);
        QVERIFY(!r.Control.OpModes().Entries[0].ButtonDown);
        QCOMPARE(r.Bold(), 0);
        QVERIFY(r.Control.ButtonClick(0, false)); // up again: a click sends
        // Three commands were sent: mode 3, mode 0, then mode 0 again once its report released the
        // button.
        QCOMPARE(r.Log.Count(DTPMModuleOperatingModeCommand), 3);
    }

    void warmStartAfterNextReport_data() {
        QTest::addColumn<bool>("reset");
        QTest::newRow("box checked") << true;
        QTest::newRow("box clear") << false;
    }
    void warmStartAfterNextReport() {
        QFETCH(bool, reset);
        TRig r;
        r.Control.ButtonClick(0, reset);
        QCOMPARE(r.Log.Count(DTCanMessage), 0);
        // The report after a click with the box checked sends the warm start once. A clear box
        // sends nothing.
        r.Report(DTMPLifeCheck, 0x81);
        QCOMPARE(r.Log.Count(DTCanMessage), reset ? 1 : 0);
        QCOMPARE(r.Logged.size(), reset ? 1 : 0); // through the driver packet service, so it is logged
        if (reset) QCOMPARE(r.Log.Last(DTCanMessage), QByteArray::fromHex("1700000000000000"));
        r.Report(DTMPLifeCheck, 0x80);
        QCOMPARE(r.Log.Count(DTCanMessage), reset ? 1 : 0); // once only
    }

    void setAndSetActive() {
        TRig r;
        r.Control.OpModeSet(OpModeBusTest, true, true);
        QCOMPARE(r.Log.Last(DTPMModuleOperatingModeCommand), QByteArray(1, char(0x83)));
        QVERIFY(r.Control.OpModes().Entries[4].ButtonDown);
        // Marks a mode as reported without sending anything and without using up the pending warm
        // start.
        r.Control.OpModeSetActive(0x80);
        QCOMPARE(r.Bold(), 0);
        QCOMPARE(r.Log.Sent.size(), 1); // shown as reported, nothing sent, the warm start still due
        QVERIFY(r.Control.ResetModule);
        // Only a fed report triggers the pending warm start.
        r.Report(DTMPModuleOperatingModeRespond, 0x83);
        QCOMPARE(r.Log.Count(DTCanMessage), 1);
        QCOMPARE(r.Bold(), 4);
    }

    void emptyReportIgnored() {
        TRig r;
        // A respond datagram with no data byte leaves the mode at -1.
        Feed(r.Hub, MakeDatagram(DTMPModuleOperatingModeRespond));
        QCOMPARE(r.Control.ActOperatingMode, -1);
    }
};

QTEST_GUILESS_MAIN(TstOpMode)
#include "tst_op_mode.moc"
