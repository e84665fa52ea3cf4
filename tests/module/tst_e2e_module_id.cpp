// Identification and operating mode end to end against the virtual module: the read chain, the
// write after the password, the mode buttons and the warm start.

#include "driver_packets.h"
#include "module_e2e_rig.h"
#include "module_id_data.h"
#include "op_mode.h"

#include <QTest>

using namespace kvxtest;

namespace {
// The request types the module receives during one read, in order. Each answer sets off the next
// request, so chainFillsEveryField compares the received trace against this list for both content
// and order.
const QList<int> Chain = {DTPMSwVersionGet, DTPCSoftwareVersion, DTMPSwDateGet,        DTPMSwTimeGet,
                          DTPMSwBuildNumberGet, DTPMSwBuildTypeGet, DTPMModuleHwIdRequest};

// Matches a CAN message whose data begins with the bytes 17 00 00. It is used with std::none_of
// and std::count_if over the packets the module received, to find the warm start.
bool WarmStart(const QPair<int, QByteArray>& in) {
    return in.first == DTCanMessage && in.second.startsWith(QByteArray::fromHex("170000"));
}
} // namespace

class TstE2eModuleId : public QObject {
    Q_OBJECT
private slots:
    // Runs the same read over both transports: the rig's second argument switches from TCP to a
    // pseudo-terminal serial link.
    void chainFillsEveryField_data() {
        QTest::addColumn<bool>("serial");
        QTest::newRow("tcp") << false;
        QTest::newRow("pty") << true;
    }
    void chainFillsEveryField() {
        QFETCH(bool, serial);
        TModuleRig r(HwKVXiHub, serial);
        QVERIFY(r.Start());
        TModuleIdData e(r.Hub);
        e.Start();
        e.Read();
        // The hardware id answer ends the chain, so once it has arrived the software fields below
        // have already been filled.
        QTRY_VERIFY(e.HaveHwId);
        QTRY_COMPARE(e.ControllerVersion, QStringLiteral("1.4.0"));
        QCOMPARE(e.SwVersion, QStringLiteral("3.2.7"));
        QCOMPARE(e.SwDate, QStringLiteral("Nov 07 2026"));
        QCOMPARE(e.SwTime, QStringLiteral("14:05:33"));
        QCOMPARE(e.SwBuildNumber, QStringLiteral("4711"));
        QCOMPARE(e.SwBuildType, QStringLiteral("1"));
        // IdTextsOf turns the binary id into six display texts, so all six fields are compared in
        // a single struct comparison.
        const TModuleIdTexts t = IdTextsOf(e.HwId);
        QCOMPARE(t, (TModuleIdTexts{"1", "261107", "6.203.490.335", "3", "6.203.493.768", "2"}));
        QCOMPARE(int(e.HwId.HardwareType), int(HwKVXiHub));
        // The trace must equal Chain exactly, with no repeated or extra request.
        QCOMPARE(r.InTypes(), Chain);
    }

    // A module without a controller board leaves the controller group at "???".
    void kvxSWithoutController() {
        TModuleRig r(HwKvxS);
        QVERIFY(r.Start());
        TModuleIdData e(r.Hub);
        e.Start();
        e.Read();
        QTRY_VERIFY(e.HaveHwId);
        QVERIFY(r.Probe());
        QCOMPARE(e.ControllerVersion, QStringLiteral("???"));
        QCOMPARE(int(e.HwId.HardwareType), int(HwKvxS));
    }

    // A lost answer stops the chain; the fields read so far keep their texts.
    void lostAnswerStopsChain() {
        TModuleRig r;
        QVERIFY(r.Start());
        // The module's console drops the answers selected by this command. The checks below show
        // the chain halting at the time request.
        r.Control->Execute("drop 654");
        TModuleIdData e(r.Hub);
        e.Start();
        e.Read();
        // The time request arrives exactly once, so the chain reached it and does not retry.
        QTRY_VERIFY(r.CountIn(DTPMSwTimeGet) == 1);
        QVERIFY(r.Probe());
        QCOMPARE(e.SwVersion, QStringLiteral("3.2.7"));
        QCOMPARE(e.SwDate, QStringLiteral("Nov 07 2026"));
        QCOMPARE(e.SwTime, QStringLiteral("??:??:??"));
        QVERIFY(!e.HaveHwId);
        // Reading stays set because the chain never reached its end, and the build-number request
        // is never sent.
        QVERIFY(e.Reading);
        QCOMPARE(r.CountIn(DTPMSwBuildNumberGet), 0);
    }

    // The wrong password differs only in its first letter's case, yet it still sends both
    // datagrams, so the module decides whether to store the id. An empty password sends nothing,
    // and Write returns false.
    void write_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<bool>("stored");
        QTest::newRow("right password") << "Secret42" << QList<int>{DTPMPasswordEepromWrite, DTPMModuleHwIdSet} << true;
        QTest::newRow("wrong password") << "secret42" << QList<int>{DTPMPasswordEepromWrite, DTPMModuleHwIdSet} << false;
        QTest::newRow("none: nothing sent") << "" << QList<int>{} << false;
    }
    void write() {
        QFETCH(QString, password);
        QFETCH(QList<int>, sent);
        QFETCH(bool, stored);
        TModuleRig r;
        QVERIFY(r.Start());
        // The password is set on the hub before the engine is built.
        r.Hub.SetPassword(password);
        TModuleIdData e(r.Hub);
        e.Start();
        e.Read();
        QTRY_VERIFY(e.HaveHwId);
        // The first id read is kept, so the re-read at the end can show whether the write was
        // stored.
        const TModuleIdTexts old = IdTextsOf(e.HwId);
        TModuleIdTexts t = old;
        t.PcbRelease = "9";
        t.ModuleIdNumber = "6.203.481.957";
        // Clearing the trace leaves only the write traffic for the InTypes comparison.
        r.Module->ClearTrace();
        // Write's result tells whether anything was sent: true for both password rows, false for
        // the empty one.
        QCOMPARE(e.Write(IdWriteOf(t)), !sent.isEmpty());
        QVERIFY(r.Probe());
        QCOMPARE(r.InTypes(), sent);
        if (!sent.isEmpty()) {
            const QByteArray data = r.In().last().second;
            QCOMPARE(data.size(), 29);
            QCOMPARE(data.mid(18, 10), QByteArray("6203481957"));
        }
        // Clearing the flag makes the wait below stand for a fresh answer instead of the first
        // read.
        e.HaveHwId = false;
        e.Read();
        QTRY_VERIFY(e.HaveHwId);
        // With the right password the new texts come back; with the wrong one the old texts do.
        QCOMPARE(IdTextsOf(e.HwId), stored ? t : old);
    }

    // Each button's mode comes back from the module and is shown bold, the button released.
    void eachModeComesBackBold_data() {
        // A status of -1 means the module's status is not checked for that button, as in the
        // standby row.
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("status");
        QTest::newRow("full stop") << 0 << int(msHwAccess);
        QTest::newRow("normal standby") << 1 << -1;
        QTest::newRow("normal autostart") << 2 << int(msOperation);
        QTest::newRow("EMC test") << 3 << int(msOperation);
        QTest::newRow("bus test") << 4 << int(msOperation);
    }
    void eachModeComesBackBold() {
        QFETCH(int, button);
        QFETCH(int, status);
        TModuleRig r;
        QVERIFY(r.Start());
        TDriverPacketService packets(r.Hub);
        TModuleOpModeControl c(r.Hub, packets);
        c.Start();
        c.CreateButtons();
        QVERIFY(c.ButtonClick(button, true));
        // The mode report asked for here is what sets Bold; the click alone does not.
        c.RequestMode();
        QTRY_VERIFY(c.OpModes().Entries[size_t(button)].Bold);
        QVERIFY(!c.OpModes().Entries[size_t(button)].ButtonDown);
        // Only the clicked entry may be bold.
        for (int i = 0; i < c.OpModes().Count; ++i)
            if (i != button) QVERIFY(!c.OpModes().Entries[size_t(i)].Bold);
        QVERIFY(r.Probe());
        // The module's status follows the command only after a delay, so it is polled.
        if (status >= 0) QTRY_COMPARE(int(r.Module->ModuleStatus()), status);
    }

    // The warm start follows the next report, only with the box checked, and is logged.
    void warmStartAfterReport_data() {
        QTest::addColumn<bool>("reset");
        QTest::newRow("checked") << true;
        QTest::newRow("clear") << false;
    }
    void warmStartAfterReport() {
        QFETCH(bool, reset);
        TModuleRig r;
        QVERIFY(r.Start());
        TDriverPacketService packets(r.Hub);
        int logged = 0;
        // Counts the packets the packet service logs, which here is only the warm start.
        packets.SetLogger([&](const TCanPacket&) { ++logged; });
        TModuleOpModeControl c(r.Hub, packets);
        c.Start();
        c.CreateButtons();
        // Drops start-up traffic, so the searches for the warm start see only what the click
        // causes.
        r.Module->ClearTrace();
        QVERIFY(c.ButtonClick(1, reset)); // normal, standby: takes effect at the warm start
        QVERIFY(r.Probe());
        QVERIFY(std::none_of(r.In().cbegin(), r.In().cend(), WarmStart)); // not before a report
        // The mode report is the point at which a checked box sends the warm start.
        c.RequestMode();
        QTRY_VERIFY(c.OpModes().Entries[1].Bold);
        QVERIFY(r.Probe());
        const auto in = r.In();
        QCOMPARE(int(std::count_if(in.cbegin(), in.cend(), WarmStart)), reset ? 1 : 0);
        QCOMPARE(logged, reset ? 1 : 0);
        if (reset) {
            // The warm start is the last packet the module received, eight bytes long.
            QCOMPARE(in.last().second, QByteArray::fromHex("1700000000000000"));
            QTRY_COMPARE(r.Module->ModuleStatus(), msStandby);
        }
    }
};

QTEST_GUILESS_MAIN(TstE2eModuleId)
#include "tst_e2e_module_id.moc"
