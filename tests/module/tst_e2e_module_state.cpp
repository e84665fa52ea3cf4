// The module state monitor's engine end to end against the virtual module over TCP: bus faults and
// history events from the module's console reach the change list, a stopped module gives the link
// entry and "unknown", a KVX-L with a controller board becomes a KVXi hub, the battery warning.

#include "module_e2e_rig.h"
#include "module_state.h"

#include <QSignalSpy>
#include <QTest>

using namespace kvxtest;

namespace {
// The rig with the state keeper on its hub, the texts loaded and the link state followed as the
// main window does it. Life checks every 200 ms.
struct TStateRig : TModuleRig {
    TModuleStateKeeper Keeper{Hub};
    int Packets = 0;
    explicit TStateRig(int hw = HwKVXiHub) : TModuleRig(hw) {
        Settings.WriteString("COM", "VLifeTest.Text", "02");
        Keeper.LoadDescriptionFile(QStringLiteral("ModuleStates.msg"));
        Hub.OnPortStatus = [this](const TPortStatus& s) { Keeper.SetComPortState(MonitorComStatusOf(s.ComStatus)); };
        QObject::connect(&Keeper, &TModuleStateKeeper::StatusPacket, [this] { ++Packets; });
    }
    int IndexOf(const QString& caption, int from = 0) {
        TStateChangeList& l = Keeper.ChangeList();
        for (int i = from; i < l.Count(); ++i)
            if (l.At(i).Caption == caption) return i;
        return -1;
    }
    bool WaitPackets(int n) {
        const int until = Packets + n;
        return QTest::qWaitFor([&] { return Packets >= until; }, 8000);
    }
};
} // namespace

class TstE2eModuleState : public QObject {
    Q_OBJECT
private slots:
    void busShortAndHistory() {
        TStateRig r;
        QVERIFY(r.Start());
        QTRY_VERIFY_WITH_TIMEOUT(r.Keeper.ChangeList().Count() >= 5, 8000);
        QVERIFY(r.IndexOf(QStringLiteral("Mode: Normal")) >= 0);
        QCOMPARE(r.Keeper.Overview(TModuleStateKeeper::oiKvxBus).Value, QStringLiteral("OK"));
        QCOMPARE(r.Control->Execute(QStringLiteral("busstatus kvx 4")), QStringLiteral("KVX bus status 4"));
        // Within one life-check period (and a margin for a loaded machine).
        QTRY_VERIFY_WITH_TIMEOUT(r.IndexOf(QStringLiteral("KVX Bus: short circuit / maximum current")) >= 0, 3000);
        const int at = r.IndexOf(QStringLiteral("KVX Bus: short circuit / maximum current"));
        QCOMPARE(r.Keeper.ChangeList().At(at).Type, int(imFault));
        QVERIFY(!r.Keeper.ChangeList().At(at).Time.isEmpty());
        r.Control->Execute(QStringLiteral("history 3 12"));
        QTRY_VERIFY_WITH_TIMEOUT(r.IndexOf(QStringLiteral("History: Alarm from element 12")) >= 0, 3000);
        r.Control->Execute(QStringLiteral("configfault on"));
        QTRY_VERIFY_WITH_TIMEOUT(r.IndexOf(QStringLiteral("State: Configuration Fault")) >= 0, 3000);
    }

    void stopAndResume() {
        TStateRig r;
        QVERIFY(r.Start());
        QTRY_VERIFY_WITH_TIMEOUT(r.Keeper.ChangeList().Count() >= 5, 8000);
        QTRY_COMPARE_WITH_TIMEOUT(int(r.Keeper.LastComStatus()), int(cstOk), 8000);
        r.Control->Execute(QStringLiteral("stop"));
        QTRY_COMPARE_WITH_TIMEOUT(int(r.Keeper.LastComStatus()), int(cstError), 15000);
        const int link = r.Keeper.ChangeList().Count() - 1;
        QCOMPARE(r.Keeper.ChangeList().At(link).Caption, QStringLiteral("Link:"));
        QCOMPARE(r.Keeper.ChangeList().At(link).Type, int(imAttention));
        QCOMPARE(r.Keeper.Overview(TModuleStateKeeper::oiOpMode).Value, QStringLiteral("unknown"));
        r.Control->Execute(QStringLiteral("resume"));
        // The same values as before: all five are listed again.
        QTRY_VERIFY_WITH_TIMEOUT(r.IndexOf(QStringLiteral("Mode: Normal"), link) >= 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(r.IndexOf(QStringLiteral("History: no event"), link) >= 0, 3000);
        QCOMPARE(r.Keeper.Overview(TModuleStateKeeper::oiOpMode).Value, QStringLiteral("Normal"));
    }

    void kvxLWithControllerIsHub() {
        TStateRig r(HwKvxL);
        QVERIFY(r.Start());
        QVERIFY(r.WaitPackets(3));
        QCOMPARE(int(r.Keeper.HardwareType()), int(HwKvxL)); // no controller answers
        r.Control->Execute(QStringLiteral("controller on"));
        QTRY_COMPARE_WITH_TIMEOUT(int(r.Keeper.HardwareType()), int(HwKVXiHub), 3000);
        r.Control->Execute(QStringLiteral("controller off"));
        QTRY_COMPARE_WITH_TIMEOUT(int(r.Keeper.HardwareType()), int(HwKvxL), 3000);
    }

    void batteryWarning() {
        TStateRig r;
        QSignalSpy low(&r.Keeper, &TModuleStateKeeper::BatteryLow);
        QVERIFY(r.Start());
        QVERIFY(r.WaitPackets(2));
        QCOMPARE(low.count(), 0);
        r.Control->Execute(QStringLiteral("battery low"));
        QTRY_COMPARE_WITH_TIMEOUT(low.count(), 1, 4000);
        // Pending (no answer yet): once only.
        QVERIFY(r.WaitPackets(8));
        QCOMPARE(low.count(), 1);
        r.Keeper.BatteryWarningAnswered(false); // OK: may come again
        QTRY_COMPARE_WITH_TIMEOUT(low.count(), 2, 4000);
        r.Keeper.BatteryWarningAnswered(true); // Ignore: silent for the rest of the run
        QVERIFY(r.WaitPackets(8));
        QCOMPARE(low.count(), 2);
    }

    void reportsOfStateChanges() {
        // With "ReportStateChanges" the driver interface hands out module messages and history events.
        TSimScenario s = DefaultSimScenario();
        s.ReportStateChanges = true;
        TSimSettings settings;
        settings.TimeScale = 0.02;
        TSimModule m(s, settings);
        QTRY_COMPARE(int(m.ModuleStatus()), int(msOperation));
        const int before = m.QueuedDriverPackets();
        TSimControl c(m, nullptr, nullptr);
        c.Execute(QStringLiteral("busstatus ert 2"));
        c.Execute(QStringLiteral("history 4 7 9"));
        QCOMPARE(m.QueuedDriverPackets(), before + 2);
        for (int i = 0; i < 100; ++i) c.Execute(QStringLiteral("history %1").arg(i % 2 ? 3 : 4));
        QCOMPARE(m.QueuedDriverPackets(), TSimModule::DriverQueueLimit);
    }
};

QTEST_GUILESS_MAIN(TstE2eModuleState)
#include "tst_e2e_module_state.moc"
