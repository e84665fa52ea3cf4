// Whole runs of the headless autodetection engine against the virtual module over a real TCP socket:
// the stub start checks, the element search on stub 1, the loop test and stub 2, compared with the
// module's own truth.

#include "analog_mailbox.h"
#include "autodetect_engine.h"
#include "com_hub.h"
#include "datagram_types.h"
#include "driver_packets.h"
#include "kvx_texts.h"
#include "sim_bus_rig.h"

#include "sim_scenario.h"
#include "event_wait.h"

#include <QFile>
#include <QtTest>

namespace {

const TKVXTexts* ShippedTexts() {
    static TKVXTexts* t = [] {
        auto* texts = new TKVXTexts;
        const QString data = qEnvironmentVariable("KVX_SOURCE_DIR") + QStringLiteral("/data/");
        texts->SetElementTypeFile(data + QStringLiteral("KVXElTyp.xml"));
        texts->SetDebugCommandsFile(data + QStringLiteral("KVXDebug.xml"));
        return texts;
    }();
    return t;
}

// The engine and the module at one time scale; every wait of the engine has several times the work
// it waits for.
constexpr double cScale = 0.05;

struct TRun {
    TSimBusRig Rig;
    std::unique_ptr<TDriverPacketService> Packets;
    std::unique_ptr<TAnalogMailbox> Mailbox;
    std::unique_ptr<TAutodetectEngine> Engine;
    bool StartScenario(const QString& name) {
        QFile f(qEnvironmentVariable("KVX_SOURCE_DIR") + QStringLiteral("/data/scenarios/") + name);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const auto scenario = ParseSimScenario(f.readAll(), &Rig.Error);
        return scenario && Rig.Start(*scenario, cScale) && Attach();
    }
    bool Start(const QByteArray& bus) { return Rig.Start(bus, cScale) && Attach(); }
    bool Attach() {
        Packets = std::make_unique<TDriverPacketService>(Rig.Hub);
        Mailbox = std::make_unique<TAnalogMailbox>(Rig.Hub);
        Engine = std::make_unique<TAutodetectEngine>(Rig.Hub, ShippedTexts(), Packets.get(), Mailbox.get(), nullptr);
        Engine->SetTimeScale(cScale);
        Engine->Aux12VChecked = [] { return true; };
        Engine->Options.CreepingShort = false;
        Engine->Options.GroundFault = false;
        Engine->SetActive(true);
        return true;
    }
    // The module's truth as last seen with every element holding an address (they forget their
    // addresses once the stubs that fed them are off).
    QList<TSimTruthEntry> Truth;
    bool RunToEnd(int timeoutMs = 60000) {
        QObject::connect(Engine.get(), &TAutodetectEngine::ProgressStep, Engine.get(), [this] {
            const QList<TSimTruthEntry> t = Rig.Bus().Truth();
            if (std::all_of(t.begin(), t.end(), [](const TSimTruthEntry& e) { return e.Address >= 0; })) Truth = t;
        });
        Engine->Start();
        return kvxtest::WaitUntil([this] { return Engine->bStopped; }, timeoutMs);
    }
    // The element entries found, by address.
    QMap<int, int> FoundTypes() const {
        QMap<int, int> m;
        for (int a = 1; a <= 254; ++a)
            if (Engine->DetectedElements[size_t(a)].Node >= 0) m[a] = Engine->DetectedElements[size_t(a)].byNeType;
        return m;
    }
    QString Tree() const {
        QStringList l;
        for (const TAutodetectNode& n : Engine->Nodes()) l << QStringLiteral("%1|%2").arg(n.Parent).arg(n.Text);
        return l.join(u'\n');
    }
};

} // namespace

class TstAutodetectRun : public QObject {
    Q_OBJECT
private slots:
    void classicLine();
    void reinitializationAfterTheFirstRun();
    void hardShortBehindTheSeventh();
    void shippedScenario_data();
    void shippedScenario();
    void ttapTree_data();
    void faultRun_data();
    void tooManyClassicElements();
    void faultRun();
    void ttapTree();
};

// An open classic line: every element found once at the address it holds, with its type, the stub 2
// node after the line; the elements hold the addresses the search gave them.
void TstAutodetectRun::classicLine() {
    TRun r;
    QVERIFY2(r.Start(QByteArray("[{\"Id\": \"e1\", \"Type\": 6, \"FullCurrent\": true, \"Serial\": 100234, \"ApplVersion\": 3}, {\"Id\": \"e2\", \"Type\": 7}, "
                                "{\"Id\": \"e3\", \"Type\": 1}]")),
             qPrintable(r.Rig.Error));
    QVERIFY2(r.RunToEnd(), qPrintable(r.Tree() + QLatin1Char('\n') + r.Engine->LogLines().join(u'\n')));
    const QMap<int, int> found = r.FoundTypes();
    QVERIFY(!r.Truth.isEmpty());
    QMap<int, int> truth;
    for (const TSimTruthEntry& t : r.Truth) truth[t.Address] = t.Type;
    QCOMPARE(found, truth);
    QCOMPARE(r.Engine->DetectedElements[1].iSerialNo, 100234);
    QCOMPARE(int(r.Engine->DetectedElements[2].byPreviousNe), 1);
    QVERIFY2(r.Tree().contains(QLatin1String("1  classic  OD 3100 Optical Detector  S/N:0100234")), qPrintable(r.Tree()));
    QVERIFY2(r.Tree().contains(QLatin1String("KVX 2")), qPrintable(r.Tree()));
}

void TstAutodetectRun::shippedScenario_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("ttap");
    QTest::newRow("default") << QStringLiteral("default.json") << false;
    QTest::newRow("classic-loop-20") << QStringLiteral("classic-loop-20.json") << false;
    QTest::newRow("stubs-mixed") << QStringLiteral("stubs-mixed.json") << false;
    QTest::newRow("kvxi-loop-200") << QStringLiteral("kvxi-loop-200.json") << false;
    QTest::newRow("classic-loop-127") << QStringLiteral("classic-loop-127.json") << false;
}

// Every element found once, at the address it holds, with its type and serial number. The whole
// run takes seconds: the wait below runs the event loop without sleeping between passes.
void TstAutodetectRun::shippedScenario() {
    QFETCH(QString, file);
    QFETCH(bool, ttap);
    TRun r;
    QVERIFY2(r.StartScenario(file), qPrintable(r.Rig.Error));
    r.Engine->Options.TTap = ttap;
    const bool ended = r.RunToEnd();
    QVERIFY2(ended, qPrintable(r.Tree() + QLatin1Char('\n') + r.Engine->LogLines().join(u'\n') + QLatin1Char('\n') + r.Rig.Bus().TruthText()));
    QVERIFY(!r.Truth.isEmpty());
    QMap<int, int> truth;
    for (const TSimTruthEntry& t : r.Truth) truth[t.Address] = t.Type;
    QCOMPARE(r.FoundTypes(), truth);
    // The KVXi loop of 200 reaches the addresses above the classic range.
    if (file.startsWith(QLatin1String("kvxi"))) QVERIFY(truth.lastKey() > 127);
    bool loop = false;
    for (const TSimTruthEntry& t : r.Truth) {
        const TElement& e = r.Engine->DetectedElements[size_t(t.Address)];
        if (e.iSerialNo > 0) QCOMPARE(quint32(e.iSerialNo), t.Serial);
        if (!ttap) QVERIFY2(e.bInBranch == !t.ZelBox.isEmpty(), qPrintable(t.Id));
        loop |= t.Where == QLatin1String("loop");
    }
    // A loop ends with the loop end node; the stub 2 node is there in every case.
    QCOMPARE(r.Engine->DetectedElements[cStub2ElementNr].Connectors == AllStubs, loop);
    QVERIFY(r.Engine->DetectedElements[cStub2ElementNr].Node >= 0);
    QCOMPARE(r.Engine->Nodes()[r.Engine->DetectedElements[cStub2ElementNr].Node].Text, QStringLiteral("KVX 2"));
}

// With the options of the standard level ("Creeping Short" and "Check Ground Fault" checked) the
// first run is followed by a re-initialisation of all elements, which measures the current around
// every switch and ends with "Reinitialization finished"; then the ground fault check queries the
// module three times and ends the run. In 12 V AUX mode the first run starts with three queries too.
void TstAutodetectRun::reinitializationAfterTheFirstRun() {
    TRun r;
    QVERIFY2(r.StartScenario(QStringLiteral("default.json")), qPrintable(r.Rig.Error));
    r.Engine->Options.CreepingShort = true;
    r.Engine->Options.GroundFault = true;
    QList<int> modes;
    QObject::connect(r.Engine.get(), &TAutodetectEngine::MessageChanged, r.Engine.get(), [&](int m) { modes << m; });
    r.Rig.In.clear();
    QVERIFY2(r.RunToEnd(), qPrintable(r.Tree() + QLatin1Char('\n') + r.Engine->LogLines().join(u'\n')));
    QCOMPARE(int(r.Engine->WorkingMode), int(wmReInitializationDone));
    QVERIFY(modes.contains(int(MsgReInitStarted)));
    const qsizetype finished = modes.indexOf(int(MsgReInitFinished));
    QVERIFY(finished >= 0);
    QVERIFY(modes.indexOf(int(MsgCheckingGroundFault), finished) > finished);
    QCOMPARE(r.Engine->ShownMessage(), int(MsgAutodetectionFinished));
    QCOMPARE(r.Engine->AutodetectionErrors, uint16_t(0));
    int groundQueries = 0;
    for (const TDebugDatagram& d : r.Rig.In) groundQueries += d.DType == DTMPHwTstDataRespond && d.Data[0] == 18;
    QCOMPARE(groundQueries, 6);
    QMap<int, int> truth;
    for (const TSimTruthEntry& t : r.Truth) truth[t.Address] = t.Type;
    QCOMPARE(r.FoundTypes(), truth);
    // Every element was initialised again, the bus current measured around its switch.
    for (int a : truth.keys()) {
        const TElement& e = r.Engine->DetectedElements[size_t(a)];
        QVERIFY2(e.bReInitialized, qPrintable(QString::number(a)));
        QVERIFY2(e.dCurrBeforeFETOn > 0 && e.dCurrAfterFETOn > 0, qPrintable(QString::number(a)));
    }
}

// A hard short behind the 7th element: the short shows between the 7th and the 8th element, the
// bus is re-initialised up to the 7th, and the elements behind the short are found from stub 2.
void TstAutodetectRun::hardShortBehindTheSeventh() {
    TRun r;
    QVERIFY2(r.StartScenario(QStringLiteral("classic-loop-20.json")), qPrintable(r.Rig.Error));
    const int elements = int(r.Rig.Bus().Truth().size());
    r.Rig.Sim.Control()->Execute(QStringLiteral("fault add short after e7"));
    QVERIFY(r.Rig.Sim.Control()->Execute(QStringLiteral("fault list")).contains(QLatin1String("short")));
    QList<int> modes;
    QObject::connect(r.Engine.get(), &TAutodetectEngine::MessageChanged, r.Engine.get(), [&](int m) { modes << m; });
    QVERIFY2(r.RunToEnd(), qPrintable(r.Tree() + QLatin1Char('\n') + r.Engine->LogLines().join(u'\n')));
    const QString tree = r.Tree();
    QVERIFY2(tree.contains(QLatin1String("Short Circuit KVXa <=> KVXb")), qPrintable(tree));
    // Between the 7th element and the 8th.
    const QList<TAutodetectNode>& nodes = r.Engine->Nodes();
    const int seventh = r.Engine->DetectedElements[7].Node;
    QVERIFY(seventh >= 0 && seventh + 1 < nodes.size());
    QCOMPARE(nodes[seventh + 1].Text, QStringLiteral("Short Circuit KVXa <=> KVXb"));
    QVERIFY(r.Engine->AutodetectionErrors & (1u << aeShortCircuit));
    QVERIFY(modes.contains(int(MsgReInitAfterShortCut)));
    QCOMPARE(r.FoundTypes().size(), elements);
    int onStub2 = 0;
    for (int a = 1; a <= 254; ++a) onStub2 += r.Engine->DetectedElements[size_t(a)].Node >= 0 && r.Engine->DetectedElements[size_t(a)].Connectors == Stub2;
    QVERIFY2(onStub2 >= 1, qPrintable(tree));
}

void TstAutodetectRun::ttapTree_data() {
    QTest::addColumn<bool>("manual");
    QTest::addColumn<int>("setting"); // of e13 (shipped: 299), 0 = as shipped
    QTest::newRow("manual addressing off") << false << 0;
    QTest::newRow("switch 299") << true << 0;
    QTest::newRow("switch 280") << true << 280;
}

// The T-tap tree: every element reached through the line switch of the element in front of it is
// found once, as a child of that element's node; the repeated setting 12 is the double address node
// (the element behind it stays unreached: both answer at 12). An element set above the address range
// is found, with "Manual Addressing" checked, on a spare entry with its setting, and the search ends
// there; without it the search goes on to stub 2 and ends.
void TstAutodetectRun::ttapTree() {
    QFETCH(bool, manual);
    QFETCH(int, setting);
    TRun r;
    QVERIFY2(r.StartScenario(QStringLiteral("ttap-tree.json")), qPrintable(r.Rig.Error));
    if (setting) QVERIFY(r.Rig.Sim.Control()->Execute(QStringLiteral("element e13 switch %1").arg(setting)).contains(QLatin1String("turned")));
    r.Engine->Options.TTap = true;
    r.Engine->Options.SearchInvalidAddress = manual;
    const QList<TSimTruthEntry> truth = r.Rig.Bus().Truth();
    QVERIFY2(r.RunToEnd(15000), qPrintable(r.Tree() + QLatin1Char('\n') + r.Engine->LogLines().join(u'\n')));
    const QString tree = r.Tree();
    // The switch setting of every element by its id.
    QMap<QString, int> at;
    for (const TSimTruthEntry& t : truth) at[t.Id] = t.Addressing.section(u':', 1).toInt();
    const auto& E = r.Engine->DetectedElements;
    for (const TSimTruthEntry& t : truth) {
        // e9 repeats e2's setting; e10 behind it and e13 above the range are not reached; with the
        // search ending at e13, the tap line ends behind e3 and e5 neither.
        QStringList unreached = {QStringLiteral("e9"), QStringLiteral("e10"), QStringLiteral("e13")};
        if (manual) unreached << QStringLiteral("e4") << QStringLiteral("e6");
        const int a = at[t.Id];
        if (unreached.contains(t.Id)) {
            if (t.Id != QLatin1String("e9") && a <= 254) QVERIFY2(E[size_t(a)].Node < 0, qPrintable(t.Id + QLatin1Char('\n') + tree));
            continue;
        }
        QVERIFY2(E[size_t(a)].Node >= 0, qPrintable(t.Id + QLatin1Char('\n') + tree));
        QCOMPARE(int(E[size_t(a)].byNeType), t.Type);
        const int parentNode = r.Engine->Nodes()[E[size_t(a)].Node].Parent;
        if (t.TowardStub1 == QLatin1String("stub1")) {
            QCOMPARE(parentNode, E[0].Node);
        } else {
            const int prev = at[t.TowardStub1];
            QVERIFY2(parentNode == E[size_t(prev)].Node, qPrintable(t.Id + QLatin1Char('\n') + tree));
            QCOMPARE(int(E[size_t(a)].byPreviousNe), prev);
        }
    }
    QVERIFY(r.Engine->AutodetectionErrors & (1u << aeDuplicateAddress));
    QVERIFY2(tree.contains(QLatin1String("|12 - duplicate address")), qPrintable(tree));
    // The out-of-range element on a spare entry.
    int spare = -1;
    for (int a = 1; a <= 254; ++a)
        if (E[size_t(a)].ManualAddress > 0) spare = a;
    if (!manual) {
        QCOMPARE(spare, -1);
        QVERIFY(!(r.Engine->AutodetectionErrors & (1u << aeAddressRangeFault)));
        QVERIFY2(tree.contains(QLatin1String("KVX 2")), qPrintable(tree));
        return;
    }
    QVERIFY2(spare > 0, qPrintable(tree));
    QCOMPARE(E[size_t(spare)].ManualAddress, setting ? setting : 299);
    QCOMPARE(int(E[size_t(spare)].byNeType), 20);
    QVERIFY(r.Engine->AutodetectionErrors & (1u << aeAddressRangeFault));
    QCOMPARE(r.Engine->Nodes()[r.Engine->Nodes()[E[size_t(spare)].Node].Parent].Address, at[QStringLiteral("e12")]);
    // The search ended there: stub 2 was never searched.
    QVERIFY2(!tree.contains(QLatin1String("KVX 2")), qPrintable(tree));
}

void TstAutodetectRun::faultRun_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("address");   // the element the log lines are about (classic: its place)
    QTest::addColumn<QString>("logged"); // a log text of that element
    QTest::addColumn<int>("times");     // how often; -1 none of it, -2 at least once
    QTest::addColumn<QString>("logged2");
    QTest::addColumn<int>("times2");
    QTest::addColumn<QByteArray>("bus"); // empty: the classic loop of 20
    // A standard sensor that answers 0FFh first: its type, current and sub types are read from its registers.
    // A loop: what lies behind an element left unswitched is found from stub 2.
    const QByteArray sensor = "{\"Loop\": 10, \"Line\": [{\"Id\": \"e1\", \"Type\": 6}, {\"Id\": \"e2\", \"Type\": 7}, {\"Id\": \"e3\", \"Type\": 8}, "
                              "{\"Id\": \"e4\", \"Type\": 16, \"FullCurrent\": true, \"SubType\": 8, \"Serial\": 4711, \"ApplVersion\": 3}, "
                              "{\"Id\": \"e5\", \"Type\": 9}]}";
    QTest::newRow("open loop") << QStringLiteral("open both after e10") << 0 << QString() << 0 << QString() << 0 << QByteArray();
    QTest::newRow("notype") << QStringLiteral("notype e6") << 6 << QStringLiteral("timeout while waiting for NE type") << -2 << QString() << 0 << QByteArray();
    QTest::newRow("lowbaud") << QStringLiteral("lowbaud e6") << 6 << QStringLiteral("timeout while waiting for NE type") << -1 << QString() << 0 << QByteArray();
    QTest::newRow("regfail 3") << QStringLiteral("regfail 3 e4") << 4 << QStringLiteral("while reading NE type") << 1
                               << QStringLiteral("error GetAPLVersion") << 1 << sensor;
    QTest::newRow("zerocurrent") << QStringLiteral("zerocurrent e4") << 4 << QStringLiteral("while reading current") << 1 << QString() << 0 << sensor;
}

// Element faults on the classic loop of 20: each is logged on its element as often as it happens, the
// element is finished and the search goes on to its end: every element is found. An open loop leaves
// the far part to stub 2.
void TstAutodetectRun::faultRun() {
    QFETCH(QString, fault);
    QFETCH(int, address);
    QFETCH(QString, logged);
    QFETCH(int, times);
    QFETCH(QString, logged2);
    QFETCH(int, times2);
    QFETCH(QByteArray, bus);
    TRun r;
    QVERIFY2(bus.isEmpty() ? r.StartScenario(QStringLiteral("classic-loop-20.json")) : r.Start(bus), qPrintable(r.Rig.Error));
    const int elements = int(r.Rig.Bus().Truth().size());
    const QString added = r.Rig.Sim.Control()->Execute(QStringLiteral("fault add ") + fault);
    QVERIFY2(r.Rig.Sim.Control()->Execute(QStringLiteral("fault list")).contains(fault.section(u' ', 0, 0)), qPrintable(added));
    QVERIFY2(r.RunToEnd(30000), qPrintable(r.Tree() + QLatin1Char('\n') + r.Engine->LogLines().join(u'\n')));
    const QString log = r.Engine->LogLines().join(u'\n');
    QVERIFY2(r.FoundTypes().size() == elements, qPrintable(r.Tree() + QLatin1Char('\n') + log));
    const auto count = [&](const QString& text) {
        int n = 0;
        for (const QString& l : r.Engine->LogLines()) n += l.startsWith(QStringLiteral("%1 ").arg(address, 3, 10, QLatin1Char('0'))) && l.contains(text);
        return n;
    };
    if (!logged.isEmpty()) QVERIFY2(times == -2 ? count(logged) >= 1 : count(logged) == qMax(0, times), qPrintable(log));
    if (!logged2.isEmpty()) QVERIFY2(count(logged2) == qMax(0, times2), qPrintable(log));
    const auto& E = r.Engine->DetectedElements;
    if (fault.startsWith(QLatin1String("notype"))) {
        QVERIFY(E[size_t(address)].bApplError);
        QCOMPARE(E[size_t(address)].Node >= 0, true);
    } else if (fault.startsWith(QLatin1String("lowbaud"))) {
        // Typed once the element runs at the low baud rate.
        QCOMPARE(int(E[size_t(address)].byNeType), 10);
        QVERIFY(!E[size_t(address)].bApplError);
    } else if (fault.startsWith(QLatin1String("open"))) {
        int onStub2 = 0;
        for (int a = 1; a <= 254; ++a) onStub2 += E[size_t(a)].Node >= 0 && E[size_t(a)].Connectors == Stub2;
        QVERIFY2(onStub2 >= 1, qPrintable(r.Tree()));
        QCOMPARE(E[cStub2ElementNr].Connectors == AllStubs, false); // no loop end
    }
}

// A stub of 130 classic elements: the 127 addresses of the classic range are given, the poll of
// address 0 is answered by an element still without an address: too many classic elements, its memo,
// and a re-initialisation of the elements found.
void TstAutodetectRun::tooManyClassicElements() {
    QStringList line;
    for (int i = 1; i <= 130; ++i) line << QStringLiteral("{\"Id\": \"e%1\", \"Type\": %2}").arg(i).arg(6 + i % 5);
    TRun r;
    QVERIFY2(r.Start(QStringLiteral("[%1]").arg(line.join(QStringLiteral(", "))).toUtf8()), qPrintable(r.Rig.Error));
    QList<int> modes;
    QObject::connect(r.Engine.get(), &TAutodetectEngine::MessageChanged, r.Engine.get(), [&](int m) { modes << m; });
    QVERIFY2(r.RunToEnd(30000), qPrintable(r.Engine->LogLines().join(u'\n')));
    QVERIFY(r.Engine->AutodetectionErrors & (1u << aeTooManyClassicElem));
    QVERIFY(r.Engine->bTooManyElemOnClassicBus);
    QVERIFY(modes.contains(int(MsgTooManyClassicElem)));
    // The re-initialisation shows the memo again instead of its own.
    QVERIFY(modes.count(int(MsgTooManyClassicElem)) >= 2);
    QVERIFY(r.Engine->DetectedElements[1].bReInitialized);
    QVERIFY(r.Engine->DetectedElements[127].bReInitialized);
    QCOMPARE(r.FoundTypes().size(), 127);
}

QTEST_MAIN(TstAutodetectRun)
#include "tst_autodetect_run.moc"
