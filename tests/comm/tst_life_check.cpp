// The life check's state table, step by step: each timer tick and each answer is driven directly,
// without a link and without waiting, and the outcome of every step is compared: the next state, the
// timer's interval (or that it stands), the link status reported, and what was sent at which rate.

#include "com_hub.h"

#include <QTest>

namespace {

// A hub without a link: what it sends is seen by the TX hook, its timer never runs by itself
// (nothing here spins the event loop), and the test plays the module's answers.
struct TLifeRig {
    // Settings live in memory; the constructor writes the COM keys before Hub.Start receives the
    // store.
    TMemorySettingsStore Settings;
    TCOM Hub;
    // Each send as "type[:first data byte]@baud rate at the moment of sending", for example
    // "703:5@9600".
    QStringList Sent;
    // Names of the port statuses reported, in order.
    QStringList Statuses;
    // Counters only grow; Do reports how much they grew during one action.
    int CommStarts = 0;
    int Buttons = 0;

    // tenths is the life test period in tenths of a second: the default 10 gives the 1000 ms
    // interval in the tables, 25 gives 2500.
    TLifeRig(bool switchBaud, bool lifeTest, bool opMode = false, int tenths = 10) {
        Settings.WriteBool("COM", "CBSerialIF.Checked", true);
        Settings.WriteBool("COM", "CBSwitchModuleBaud.Checked", switchBaud);
        Settings.WriteBool("COM", "CBLifeTest.Checked", lifeTest);
        Settings.WriteBool("COM", "CBLifeCheckOpMode.Checked", opMode);
        Settings.WriteInteger("COM", "VLifeTest.Text", tenths);
        Hub.SetApplicationStarted(true);
        Hub.SetExpertMode(true);
        Hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        // Datagrams the hub sends arrive here; a size above SerialFrameOverhead means the frame
        // carries data, so its first data byte is shown.
        Hub.RegisterReceiver(DTPMData, [this](const TDebugDatagram& d) {
            QString s = QString::number(d.DType);
            if (d.Size > SerialFrameOverhead) s += QStringLiteral(":%1").arg(d.Data[0]);
            Sent << QStringLiteral("%1@%2").arg(s).arg(Hub.PortStatus().Baudrate);
        });
        // The address of this static byte is registered along with the handler and outlives every
        // rig.
        static const char code = 0;
        Hub.RegisterCommStartEvent({&code, [this] { ++CommStarts; }});
        // Only enabling signals are counted, since a true adds one and a false adds nothing.
        QObject::connect(&Hub, &TCOM::StartButtonsEnabled, [this](bool on) { Buttons += on; });
        Hub.OnPortStatus = [this](const TPortStatus& s) {
            // Indexed by ComStatus, so the order must follow the enum; withoutAHub shows
            // psSearching as 0 and psOK as 2.
            static const char* const names[] = {"psSearching", "psNOK", "psOK", "psFixed"};
            Statuses << QLatin1String(names[s.ComStatus]);
        };
        // Start comes last, so every hook above is in place before it runs.
        Hub.Start(&Settings);
    }

    void Answer(int dtype) {
        // A life check answer carries 8 zero data bytes and any other answer one; Size is then
        // raised by SerialFrameOverhead, so the hub sees a received frame whose size counts the
        // framing, as the check in the send hook also assumes.
        TDebugDatagram d = MakeDatagram(dtype, QByteArray(dtype == DTMPLifeCheck ? 8 : 1, '\0'));
        d.Size = uint16_t(d.Size + SerialFrameOverhead);
        // Delivered as if it came from tcKVXModule.
        Hub.DoTransceiveEvents(d, tcKVXModule);
    }

    // Runs one step ("tick", "answer" = 701, "answer2002") and describes what came of it.
    QString Step(const QString& step) {
        // QFAIL returns from the lambda, so an unknown step records a failure and the outcome is
        // still described.
        return Do([&] {
            if (step == u"tick") Hub.LifeCheckTimerTick();
            else if (step == u"answer") Answer(DTMPLifeCheck);
            else if (step == u"answer2002") Answer(DTMPModuleOperatingModeRespond);
            else QFAIL("unknown step");
        });
    }

    // Runs an action and describes what came of it.
    template <typename F> QString Do(F action) {
        // Sends and statuses are cleared and the counters noted, so only this action's effects are
        // reported.
        Sent.clear();
        Statuses.clear();
        const int commStarts = CommStarts, buttons = Buttons;
        action();
        return Describe(CommStarts - commStarts, Buttons - buttons);
    }

    QString Describe(int commStarts = 0, int buttons = 0) const {
        // Indexed by BaudSearchStatus(), so the order must match the enum.
        static const char* const states[] = {"bsTry", "bsTrying", "bsSearching", "bsSwitching", "bsSwitched",
                                             "bsSendStatusUpdate", "bsLifeTesting", "bsLifeTested", "bsFix", "bsFixed"};
        QStringList parts;
        parts << QLatin1String(states[Hub.BaudSearchStatus()]);
        // The life check timer's interval in ms, or "stopped" when it is not active; "-" marks an
        // empty list.
        parts << (Hub.LifeCheckTimerActive() ? QString::number(Hub.LifeCheckInterval()) : QStringLiteral("stopped"));
        parts << (Statuses.isEmpty() ? QStringLiteral("-") : Statuses.join(u','));
        parts << (Sent.isEmpty() ? QStringLiteral("-") : Sent.join(u','));
        if (commStarts) parts << QStringLiteral("commstart");
        if (buttons) parts << QStringLiteral("buttons");
        return parts.join(u' ');
    }
};

} // namespace

// The life check on its own, with a recording link and sender in place of the hub.
struct TFakeLink : TLifeCheckLink, TDebugDatagramSender {
    QStringList Log;
    // When set, LinkLost reports true and the life check ignores ticks and answers.
    bool Lost = false;
    bool LinkLost() const override { return Lost; }
    void BeforeLifeCheckStep() override {}
    void SetPortRate(int index) override { Log << QStringLiteral("rate %1").arg(BaudRates[index]); }
    void ReportComStatus(TComStatus status) override { Log << QStringLiteral("status %1").arg(int(status)); }
    void ModuleFound() override { Log << QStringLiteral("found"); }
    void EnableStartButtons() override { Log << QStringLiteral("buttons"); }
    bool SendDebugDatagram(const TDebugDatagram& d) override {
        Log << QStringLiteral("send %1").arg(d.DType);
        return true;
    }
};

class TstLifeCheck : public QObject {
    Q_OBJECT
private slots:
    void withoutAHub() {
        TFakeLink link;
        TLifeCheckSettings settings;
        // The fake serves as both link and sender; the settings are default-constructed.
        TLifeCheck check(link, link, settings);
        check.SwitchBaudrate(true);
        QCOMPARE(check.Status(), bsTry);
        check.Tick();
        // The first tick from bsTry sets 115200, sends a life check and reports status 0,
        // psSearching.
        QCOMPARE(link.Log, (QStringList{"rate 115200", "send 700", "status 0"}));
        link.Log.clear();
        check.RecvLifeCheck(MakeDatagram(DTMPLifeCheck, QByteArray(8, '\0')));
        // The answer reports psOK (2), sends the next life check at once, and announces the module
        // and the buttons, leaving bsLifeTesting.
        QCOMPARE(link.Log, (QStringList{"status 2", "send 700", "found", "buttons"}));
        QCOMPARE(check.Status(), bsLifeTesting);
        // With the connection-lost flag set nothing moves any more.
        link.Lost = true;
        link.Log.clear();
        check.Tick();
        check.RecvLifeCheck(MakeDatagram(DTMPLifeCheck, QByteArray(8, '\0')));
        QVERIFY(link.Log.isEmpty());
        QCOMPARE(check.Status(), bsLifeTesting);
    }

    void stateTable_data() {
        QTest::addColumn<bool>("switchBaud");
        QTest::addColumn<bool>("lifeTest");
        QTest::addColumn<bool>("opMode");
        QTest::addColumn<QStringList>("steps"); // "step => outcome"

        // First row worked through: ticks step the rate 115200, 2400, 4800, 9600 at 300 ms; the
        // answer at 9600 sends 703 with index 5, that of 115200, at the old rate and waits 200 ms;
        // the next tick moves to 115200 at 1000 ms; answers then alternate bsLifeTesting and
        // bsLifeTested, and a tick that finds bsLifeTesting still unanswered reports psNOK and
        // restarts the search.
        QTest::newRow("search, switch, supervise")
            << true << true << false
            << QStringList{"tick => bsTrying 300 psSearching 700@115200",
                           "tick => bsSearching 300 - 700@2400",
                           "tick => bsSearching 300 - 700@4800",
                           "tick => bsSearching 300 - 700@9600",
                           "answer => bsSwitching 200 - 703:5@9600",
                           "tick => bsSwitched 1000 - 700@115200",
                           "answer => bsLifeTesting 1000 psOK 700@115200 commstart buttons",
                           "answer => bsLifeTested 1000 psOK - buttons",
                           "tick => bsLifeTesting 1000 - 700@115200",
                           "answer => bsLifeTested 1000 psOK - buttons",
                           "tick => bsLifeTesting 1000 - 700@115200",
                           "tick => bsSearching 300 psNOK 700@115200",
                           "tick => bsSearching 300 psNOK 700@2400"};
        QTest::newRow("found at the selected rate")
            << true << true << false
            << QStringList{"tick => bsTrying 300 psSearching 700@115200",
                           "answer => bsLifeTesting 1000 psOK 700@115200 commstart buttons"};
        // A full pass over all six rates without an answer reports psNOK as it starts over at
        // 2400.
        QTest::newRow("search wraps past the last rate")
            << true << true << false
            << QStringList{"tick => bsTrying 300 psSearching 700@115200",
                           "tick => bsSearching 300 - 700@2400",  "tick => bsSearching 300 - 700@4800",
                           "tick => bsSearching 300 - 700@9600",  "tick => bsSearching 300 - 700@19200",
                           "tick => bsSearching 300 - 700@38400", "tick => bsSearching 300 - 700@115200",
                           "tick => bsSearching 300 psNOK 700@2400"};
        // When the switch goes unanswered, the next tick returns to 2400, the rate that did
        // answer, and reports psNOK; the answer there succeeds.
        QTest::newRow("switch not confirmed: back to the rate that answered")
            << true << true << false
            << QStringList{"tick => bsTrying 300 psSearching 700@115200",
                           "tick => bsSearching 300 - 700@2400",
                           "answer => bsSwitching 200 - 703:5@2400",
                           "tick => bsSwitched 1000 - 700@115200",
                           "tick => bsLifeTesting 1000 psNOK 700@2400",
                           "answer => bsLifeTested 1000 psOK - buttons"};
        QTest::newRow("answers ignored while switching")
            << true << true << false
            << QStringList{"tick => bsTrying 300 psSearching 700@115200",
                           "tick => bsSearching 300 - 700@2400",
                           "answer => bsSwitching 200 - 703:5@2400",
                           "answer => bsSwitching 200 - -"};
        // Without switching, a tick that finds the last life check unanswered reports psNOK and
        // returns to bsFixed; answers start comms but never enable the buttons here.
        QTest::newRow("fixed rate")
            << false << true << false
            << QStringList{"tick => bsFixed 1000 psFixed 700@115200",
                           "tick => bsFixed 1000 psNOK 700@115200",
                           "answer => bsLifeTested 1000 psOK - commstart",
                           "tick => bsLifeTesting 1000 - 700@115200",
                           "tick => bsFixed 1000 psNOK 700@115200",
                           "answer => bsLifeTested 1000 psOK - commstart"};
        QTest::newRow("fixed rate, no life test: the timer stands")
            << false << false << false
            << QStringList{"tick => bsFixed stopped psFixed 700@115200",
                           "answer => bsLifeTested stopped psOK - commstart"};
        QTest::newRow("search without life test stops once found")
            << true << false << false
            << QStringList{"tick => bsTrying 300 psSearching 700@115200",
                           "answer => bsLifeTesting stopped psOK 700@115200 commstart buttons"};
        // With the operating mode option the request is 2001, and a 701 answer changes nothing.
        QTest::newRow("operating mode request: only 2002 counts")
            << false << true << true
            << QStringList{"tick => bsFixed 1000 psFixed 2001@115200",
                           "answer => bsFixed 1000 - -",
                           "answer2002 => bsLifeTested 1000 psOK - commstart"};
    }
    void stateTable() {
        QFETCH(bool, switchBaud);
        QFETCH(bool, lifeTest);
        QFETCH(bool, opMode);
        QFETCH(QStringList, steps);
        TLifeRig r(switchBaud, lifeTest, opMode);
        // The initial state follows the switch setting alone.
        QCOMPARE(r.Hub.BaudSearchStatus(), switchBaud ? bsTry : bsFix);
        for (const QString& s : steps) {
            // Each step runs through Step, and its description must equal the text after the
            // arrow.
            const QStringList io = s.split(QStringLiteral(" => "));
            QCOMPARE(r.Step(io[0]), io[1]);
        }
    }

    void firstStepAfterTheHubStarts() {
        // At start the timer keeps the interval it was created with; the fixed state asks for 200 ms.
        TLifeRig search(true, true);
        // Neither start sends anything or reports a status.
        QCOMPARE(search.Describe(), QStringLiteral("bsTry 1000 - -"));
        TLifeRig fixed(false, true);
        QCOMPARE(fixed.Describe(), QStringLiteral("bsFix 200 - -"));
    }

    void periodSetting() {
        // 25 tenths give a 2500 ms period.
        TLifeRig r(false, true, false, 25);
        QCOMPARE(r.Step("tick"), QStringLiteral("bsFixed 2500 psFixed 700@115200"));
        // A life check at once, and the new period.
        QCOMPARE(r.Do([&] { r.Hub.SetLifeTestTenths(5); }), QStringLiteral("bsFixed 500 - 700@115200"));
        // Out of range: nothing changes.
        QCOMPARE(r.Do([&] {
            r.Hub.SetLifeTestTenths(100);
            r.Hub.SetLifeTestTenths(0);
        }),
                 QStringLiteral("bsFixed 500 - -"));
    }

    void lifeTestSetting() {
        TLifeRig r(false, false);
        QCOMPARE(r.Step("tick"), QStringLiteral("bsFixed stopped psFixed 700@115200"));
        // A life check at once; the timer runs with the period.
        QCOMPARE(r.Do([&] { r.Hub.SetLifeTest(true); }), QStringLiteral("bsFixed 1000 - 700@115200"));
        QCOMPARE(r.Do([&] { r.Hub.SetLifeTest(false); }), QStringLiteral("bsFixed stopped - -"));
        // No life check for a new period while the life test is off.
        QCOMPARE(r.Do([&] { r.Hub.SetLifeTestTenths(20); }), QStringLiteral("bsFixed stopped - -"));
    }

    void switchModuleBaudSetting() {
        TLifeRig r(true, true);
        QCOMPARE(r.Step("tick"), QStringLiteral("bsTrying 300 psSearching 700@115200"));
        // Turning switching off during the search falls back to bsFix without touching the timer;
        // turning it on again resumes the search at the current rate.
        QCOMPARE(r.Do([&] { r.Hub.SetSwitchModuleBaud(false); }), QStringLiteral("bsFix 300 - -"));
        QCOMPARE(r.Do([&] { r.Hub.SetSwitchModuleBaud(true); }), QStringLiteral("bsSearching 300 - -"));
        // The answer at 115200 sends 703 with index 5 at that rate.
        QCOMPARE(r.Step("answer"), QStringLiteral("bsSwitching 200 - 703:5@115200"));
        // While the module answers, checking it does not start a search.
        QCOMPARE(r.Do([&] { r.Hub.SetSwitchModuleBaud(false); }), QStringLiteral("bsFix 300 - -"));
        QCOMPARE(r.Step("tick"), QStringLiteral("bsFixed 1000 psFixed 700@115200"));
        QCOMPARE(r.Step("answer"), QStringLiteral("bsLifeTested 1000 psOK - commstart"));
        // Once in bsLifeTested, turning switching on changes nothing at once.
        QCOMPARE(r.Do([&] { r.Hub.SetSwitchModuleBaud(true); }), QStringLiteral("bsLifeTested 1000 - -"));
    }

    void choosingARate() {
        TLifeRig r(true, true);
        r.Step("tick");
        QCOMPARE(r.Step("answer"), QStringLiteral("bsLifeTesting 1000 psOK 700@115200 commstart buttons"));
        // The switch carries the new index and goes out at the old rate; the next tick moves over.
        QCOMPARE(r.Do([&] { r.Hub.SetBaudIndex(2); }), QStringLiteral("bsSwitching 200 - 703:2@115200"));
        // The tick moves the port to 9600, index 2, before the life check goes out.
        QCOMPARE(r.Step("tick"), QStringLiteral("bsSwitched 1000 - 700@9600"));
        QCOMPARE(r.Step("answer"), QStringLiteral("bsLifeTesting 1000 psOK 700@9600 commstart buttons"));
        // The same rate again sends nothing; without "Switch Module Baud:" the rate is just fixed.
        QCOMPARE(r.Do([&] { r.Hub.SetBaudIndex(2); }), QStringLiteral("bsLifeTesting 1000 - -"));
        // With switching off, index 4 only becomes the fixed rate: nothing is sent, the state is
        // bsFix with a 200 ms timer, and the next tick runs at 38400.
        QCOMPARE(r.Do([&] {
            r.Hub.SetSwitchModuleBaud(false);
            r.Hub.SetBaudIndex(4);
        }),
                 QStringLiteral("bsFix 200 - -"));
        QCOMPARE(r.Step("tick"), QStringLiteral("bsFixed 1000 psFixed 700@38400"));
    }
};

QTEST_GUILESS_MAIN(TstLifeCheck)
#include "tst_life_check.moc"
