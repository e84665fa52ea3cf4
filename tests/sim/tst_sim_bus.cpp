// The simulated bus through the tool's hub over TCP: bus telegrams over addressing modes and element
// states, the signatures of every fault kind, the single step modes and the AUX supply mode.
//
// Each case is a bus and a script of steps, one per ";":
//   T 01 21 > 0 01      telegram bytes > expected status and answer ("-": no answer bytes)
//   SW 0f 0f [= 0f]     line switches (mask, states) [expected state in the answer]
//   ERT 01 01           AUX switches            SS 2      single step mode
//   LLM 1               line measure relay (3070)    HW4 5 / HW6 0.01   thresholds in A
//   CON text            a console command of the virtual module
//   FORGET e1           wait until e1 has forgotten its address
//   CH 0 ~ 0.005 0.001  an analog value (also CH n > v, CH n < v); AB < 5: |ch1 - ch17|
//   TEST 7 = 01 00      hardware test data bytes      AUX 5 < 1  the controller's AUX value
//   BIT2 = 1            bit 2 of the KVX bus status   RELAY = 0  the controller's AUX relay byte
//   STATE = 4           the module status             ADDR e3 = 5  the address e3 holds (-1 none)

#include "sim_bus_rig.h"

#include <QtTest>

namespace {

// Simplifying and then removing spaces lets the steps write hex bytes with any spacing.
QByteArray HexBytes(const QString& s) { return QByteArray::fromHex(s.simplified().remove(u' ').toLatin1()); }

// A JSON element text.
QByteArray El(const char* id, int type, const char* extra = "") {
    // The extra text goes straight after the type, so it must begin with a comma, as in ",
    // \"Addressing\": \"neo\"".
    return QByteArray("{\"Id\": \"") + id + "\", \"Type\": " + QByteArray::number(type) + extra + "}";
}

bool Compare(double v, const QString& op, const QStringList& args) {
    // "~ 0.005 0.001" passes 0.004 to 0.006; any unknown operator fails. A NaN from a missing
    // answer fails every comparison.
    if (op == u"~") return std::fabs(v - args.value(0).toDouble()) <= args.value(1).toDouble();
    if (op == u">") return v > args.value(0).toDouble();
    if (op == u"<") return v < args.value(0).toDouble();
    return false;
}

// Runs the steps; returns an empty text or the first failure.
QString RunSteps(TSimBusRig& rig, const QString& script) {
    // Empty parts are skipped, so a script may end with ";", as cBare does.
    const QStringList steps = script.split(u';', Qt::SkipEmptyParts);
    for (const QString& raw : steps) {
        const QString step = raw.simplified();
        // The step is simplified first, so w holds no empty words and w[0] is the keyword.
        const QStringList w = step.split(u' ');
        const QString k = w.first();
        const auto fail = [&](const QString& got) { return QStringLiteral("step \"%1\": got %2").arg(step, got); };
        if (k == u"T") {
            const int gt = step.indexOf(u'>');
            // The telegram is the text between "T " and ">": "T 01 21 > 0 01" sends 01 21 and
            // expects status 0 with answer 01.
            const QByteArray tele = HexBytes(step.mid(2, gt - 2));
            const QStringList exp = step.mid(gt + 1).simplified().split(u' ');
            const TBusTelegramResult r = rig.Telegram(tele);
            const QString got = QStringLiteral("%1 %2").arg(r.Status, 0, 16).arg(QString::fromLatin1(r.Received.toHex(' ')));
            // Status is compared as hex, and the echoed telegram must equal the one sent, so a
            // count cut short also fails.
            if (r.Status != exp[0].toInt(nullptr, 16) || r.Sent != tele) return fail(got);
            // "-" or nothing after the status means no answer bytes are expected.
            const QByteArray answer = exp.size() > 1 && exp[1] != u"-" ? HexBytes(exp.mid(1).join(u' ')) : QByteArray();
            if (r.Received != answer) return fail(got);
        } else if (k == u"SW" || k == u"ERT") {
            const int mask = w[1].toInt(nullptr, 16), states = w[2].toInt(nullptr, 16);
            const int got = k == u"SW" ? rig.KvxSwitch(mask, states) : rig.ErtSwitch(mask, states);
            // The returned state is checked only when "= xx" follows, as w[4].
            if (w.size() >= 5 && got != w[4].toInt(nullptr, 16)) return fail(QString::number(got, 16));
        } else if (k == u"SS") {
            // The 301 answer must repeat the requested mode; -1 from a missing answer never does.
            if (rig.SingleStep(w[1].toInt()) != w[1].toInt()) return fail(QStringLiteral("no 301"));
        } else if (k == u"LLM") {
            // 3070 has no answer, so Send waits only until the module's trace shows the request
            // coming in.
            rig.Send(DTPCRelaisLLM, QByteArray(1, char(w[1].toInt())));
        } else if (k == u"HW4" || k == u"HW6") {
            rig.HwThreshold(k == u"HW4" ? 4 : 6, w[1].toFloat());
        } else if (k == u"CON") {
            // mid(4) drops the "CON " keyword; a reply containing usage or starting with bad or no
            // fails the step.
            const QString reply = rig.Sim.Control()->Execute(step.mid(4));
            if (reply.contains(QStringLiteral("usage")) || reply.startsWith(QStringLiteral("bad")) || reply.startsWith(QStringLiteral("no ")))
                return fail(reply);
        } else if (k == u"FORGET") {
            // The truth list holds each element's actual address; the wait ends once the named
            // element holds -1. An Id missing from the list keeps it false until the 5 s timeout.
            const bool ok = QTest::qWaitFor(
                [&] {
                    for (const TSimTruthEntry& t : rig.Bus().Truth())
                        if (t.Id == w[1]) return t.Address < 0;
                    return false;
                },
                5000);
            if (!ok) return fail(QStringLiteral("still addressed"));
        } else if (k == u"CH") {
            const double v = rig.Analog(w[1].toInt());
            if (!Compare(v, w[2], w.mid(3))) return fail(QString::number(v));
        } else if (k == u"AB") {
            // Reads channels 1 and 17 and compares the absolute difference, as "AB < 5" does for
            // lines drawn together by a short.
            const double v = std::fabs(rig.Analog(1) - rig.Analog(17));
            if (!Compare(v, w[1], w.mid(2))) return fail(QString::number(v));
        } else if (k == u"AUX") {
            const double v = rig.ControllerAux(w[1].toInt());
            if (!Compare(v, w[2], w.mid(3))) return fail(QString::number(v));
        } else if (k == u"TEST") {
            // Only as many bytes as the step lists after "=" are compared: "TEST 7 = 01 00" checks
            // both bytes of the answer, "TEST 3 = 01" only the first.
            const QByteArray got = rig.HwTest(w[1].toInt()).left(w.size() - 3);
            if (got != HexBytes(w.mid(3).join(u' '))) return fail(QString::fromLatin1(got.toHex(' ')));
        } else if (k == u"BIT2") {
            const auto s = rig.Status();
            // Bit 2 of the KVX bus status, or -1 when no life check answer came back.
            const int bit = s ? (s->KvxBusStatus >> 2) & 1 : -1;
            if (bit != w[2].toInt()) return fail(QString::number(bit));
        } else if (k == u"RELAY") {
            const int got = rig.AuxRelayReported();
            if (got != w[2].toInt()) return fail(QString::number(got));
        } else if (k == u"STATE") {
            const auto s = rig.Status();
            if (!s || s->ModuleOperatingStatus != w[2].toInt()) return fail(s ? QString::number(s->ModuleOperatingStatus) : "-");
        } else if (k == u"ADDR") {
            // -2 stays when no element has the Id, so a misspelt Id never passes "ADDR x = -1".
            int got = -2;
            for (const TSimTruthEntry& t : rig.Bus().Truth())
                if (t.Id == w[1]) got = t.Address;
            if (got != w[3].toInt()) return fail(QString::number(got));
        } else {
            // An unknown keyword fails, so a typo in a script cannot pass silently.
            return QStringLiteral("unknown step \"%1\"").arg(step);
        }
    }
    return {};
}

// Single step with every switch open: the state the autodetection starts from.
const char* cBare = "SS 2; SW ff 00; FORGET e1;";

} // namespace

// The three data-driven cases share Run; countEdges and signallingRecorded drive a rig of their
// own directly.
class TstSimBus : public QObject {
    Q_OBJECT
private slots:
    void telegrams_data();
    void telegrams() { Run(); }
    void faultSignatures_data();
    void faultSignatures() { Run(); }
    void modes_data();
    void modes() { Run(); }
    void countEdges();
    void signallingRecorded();

private:
    void Run();
};

// Each row builds its own rig, so module, hub and scenario never carry over between rows; on
// failure the bus truth text is printed below the failing step.
void TstSimBus::Run() {
    QFETCH(QByteArray, bus);
    QFETCH(double, timeScale);
    QFETCH(QString, steps);
    TSimBusRig rig;
    QVERIFY2(rig.Start(bus, timeScale), qPrintable(rig.Error));
    const QString failure = RunSteps(rig, steps);
    QVERIFY2(failure.isEmpty(), qPrintable(failure + QStringLiteral("\n") + rig.Bus().TruthText()));
}

void TstSimBus::telegrams_data() {
    QTest::addColumn<QByteArray>("bus");
    QTest::addColumn<double>("timeScale");
    QTest::addColumn<QString>("steps");
    // Two elements of types 6 and 7 as a plain list; loop2 wraps the same two in a line object
    // with Loop set.
    const QByteArray two = "[" + El("e1", 6) + "," + El("e2", 7) + "]";
    const QByteArray loop2 = "{\"Line\": " + two + ", \"Loop\": 10}";

    // After cBare, stub 1 is closed; e2 stays silent while e1's FET command (21) is only
    // acknowledged, answers once 00 executes it, and ends up holding address 2.
    QTest::newRow("classic: nearest only, FET on powers the next")
        << two << 0.01
        << QString(cBare) + "SW 0f 0f; T 81 > 0 81; T 01 01 > 0 06; T 02 > 1 -; T 01 21 > 0 01; T 02 > 1 -; "
                            "T 01 00 > 0 01; T 02 > 0 02; T 02 01 > 0 07; ADDR e2 = 2";
    QTest::newRow("classic: collision behind a T-tap, nobody takes it")
        << "{\"Line\": [{\"Tap\": [[" + El("e1", 6) + "], [" + El("e2", 7) + "]]}]}" << 0.01
        << QString(cBare) + "SW 0f 0f; T 01 > 4 -; ADDR e1 = -1; ADDR e2 = -1; T 01 01 > 1 -; T 00 > 0 00";
    // An element takes its address only from a b8 or b9 telegram carrying its own code; the first
    // try, with a wrong code, gets no answer.
    QTest::newRow("rotary codes 1, 17, 280, 299 and a wrong code")
        << "{\"Line\": [{\"Tap\": [[" + El("e1", 6, ", \"Addressing\": \"rotary:1\"") + "], [" +
               El("e2", 7, ", \"Addressing\": \"rotary:17\"") + "], [" + El("e3", 8, ", \"Addressing\": \"rotary:280\"") + "], [" +
               El("e4", 9, ", \"Addressing\": \"rotary:299\"") + "]]}]}"
        << 0.01
        << QString(cBare) + "SW 0f 0f; T 10 b8 01 > 1 -; T 01 b8 0e > 0 01; T 01 01 > 0 06; T 11 b8 e3 > 0 11; T 11 01 > 0 07; "
                            "T 14 b9 80 > 0 14; T 14 01 > 0 08; T 15 b9 77 > 0 15; T 15 01 > 0 09; "
                            "T 14 d1 > 0 09; T 14 d2 > 0 80; T 01 d1 > 0 08; T 01 d2 > 0 0e";
    QTest::newRow("binary and the classic position of a switch")
        << "{\"Line\": [{\"Tap\": [[" + El("e1", 6, ", \"Addressing\": \"binary:30\"") + "], [" +
               El("e2", 7, ", \"Addressing\": \"binary:classic\"") + "]]}]}"
        << 0.01
        << QString(cBare) + "SW 0f 0f; T 1e bc 1f > 1 -; T 1e bc 1e > 0 1e; T 1e d1 > 0 0c; T 1e d2 > 0 1e; "
                            "T 01 > 0 01; T 01 d1 > 0 0c; T 01 d2 > 0 ff";
    QTest::newRow("double address: equal answers read as one, different ones collide")
        << "{\"Line\": [{\"Tap\": [[" + El("e1", 6, ", \"Addressing\": \"rotary:5\"") + "], [" +
               El("e2", 6, ", \"Addressing\": \"rotary:5\"") + "], [" + El("e3", 8, ", \"Addressing\": \"rotary:7\"") + "], [" +
               El("e4", 9, ", \"Addressing\": \"rotary:7\"") + "]]}]}"
        << 0.01
        << QString(cBare) + "SW 0f 0f; T 05 b8 09 > 0 05; ADDR e1 = 5; ADDR e2 = 5; T 05 01 > 0 06; "
                            "T 07 b8 03 > 0 07; T 07 01 > 4 -";
    // Addresses come from the 3a and 3b telegrams; once both elements hold one, a poll of 00 is
    // silent and a 3b for a third address finds nobody.
    QTest::newRow("neo: poll 0, 59 then 58 closes the FET")
        << "[" + El("e1", 6, ", \"Addressing\": \"neo\"") + "," + El("e2", 7, ", \"Addressing\": \"neo\"") + "]" << 0.01
        << QString(cBare) + "SW 0f 0f; T 00 > 0 00; T 01 > 1 -; T 01 3a > 0 01; T 02 3b > 0 02; T 00 > 1 -; "
                            "T 02 01 > 0 07; T 03 3b > 1 -";
    // Once e1 holds address 1, it answers neither 3b nor b8 addressing and keeps its address.
    QTest::newRow("addressed elements ignore initialisations")
        << two << 0.01 << QString(cBare) + "SW 0f 0f; T 01 > 0 01; T 05 3b > 1 -; T 05 b8 09 > 1 -; ADDR e1 = 1";
    QTest::newRow("execute: acknowledged at once, done on execute, dropped by another command")
        << two << 0.01
        << QString(cBare) + "SW 0f 0f; T 01 > 0 01; T 01 21 > 0 01; T 02 > 1 -; T 01 01 > 0 06; T 01 00 > 0 01; T 02 > 1 -; "
                            "T 01 21 > 0 01; T 01 00 > 0 01; T 02 > 0 02";
    QTest::newRow("ZelBox branch fed from stub 2's side")
        << "{\"Line\": [" + El("e1", 7) + "," + El("e2", 38, ", \"Branch\": [" + El("b1", 1) + "]") + "], \"Loop\": 10}" << 0.01
        << QString(cBare) + "SW f0 f0; T 01 > 0 01; T 01 01 > 0 26; T 01 28 > 0 01; T 01 00 > 0 01; T 02 > 0 02; "
                            "T 02 01 > 0 01; ADDR b1 = 2; ADDR e1 = -1";
    QTest::newRow("ZelBox branch fed from stub 1's side, switch 2 closes the branch's far end")
        << "{\"Line\": [" + El("e1", 38, ", \"Branch\": [" + El("b1", 1) + "]") + "]}" << 0.01
        << QString(cBare) + "SW 0f 0f; T 01 > 0 01; T 01 29 > 0 01; T 01 00 > 0 01; T 02 > 0 02; T 02 01 > 0 01";
    // Opening the switches with SW 0f 00 cuts the power: neither the addressed element nor a poll
    // of 00 is answered.
    QTest::newRow("silent when unpowered") << two << 0.01
                                           << QString(cBare) + "SW 0f 0f; T 01 > 0 01; SW 0f 00; T 01 01 > 1 -; T 00 > 1 -";
    // After FORGET the switches close again: the old address 01 is silent and e1 answers a poll of
    // 00 as an unaddressed element.
    QTest::newRow("forgotten after the forget time")
        << two << 0.01 << QString(cBare) + "SW 0f 0f; T 01 > 0 01; SW 0f 00; FORGET e1; SW 0f 0f; T 01 01 > 1 -; T 00 > 0 00";
    // The only row at time scale 2.0, and it leaves out cBare's FORGET, so e1 keeps address 1 over
    // the short switch-off between the SW steps.
    QTest::newRow("kept over a gap shorter than the forget time")
        << two << 2.0 << "SS 2; SW ff 00; SW 0f 0f; T 01 01 > 0 06; SW 0f 00; SW 0f 0f; T 01 01 > 0 06";
    QTest::newRow("0FFh path: type after full current, reset and register 7; register 2 unchanged by 12h")
        << "[" + El("e1", 6, ", \"FullCurrent\": true, \"ChipCurrent\": 2") + "]" << 0.01
        << QString(cBare) + "SW 0f 0f; T 01 > 0 01; T 01 01 > 0 ff; T 01 12 3f > 0 01; T 01 00 > 0 01; CH 0 ~ 0.01125 0.0003; "
                            "T 01 01 > 0 ff; T 01 28 > 0 01; T 01 00 > 0 01; T 01 47 80 > 0 01; T 01 00 > 0 01; "
                            "T 01 01 > 0 06; T 01 82 > 0 02";
    QTest::newRow("registers: sub type, serial, sub type 2 after output registers 1-3")
        << "[" + El("e1", 80, ", \"SubType\": 1, \"SubType2\": 4, \"Serial\": 1193046, \"ChipCurrent\": 3") + "]" << 0.01
        << QString(cBare) + "SW 0f 0f; T 01 > 0 01; T 01 82 > 0 03; T 01 83 > 0 01; T 01 84 > 0 56; T 01 85 > 0 34; T 01 86 > 0 12; "
                            "T 01 87 > 0 00; T 01 41 01 > 0 01; T 01 00 > 0 01; T 01 42 01 > 0 01; T 01 00 > 0 01; "
                            "T 01 43 01 > 0 01; T 01 00 > 0 01; T 01 87 > 0 40";
    QTest::newRow("application version without a sub type; old classic switch register")
        << "[" + El("e1", 6, ", \"ApplVersion\": 3, \"Serial\": 5, \"Addressing\": \"old-classic\"") + "]" << 0.01
        << QString(cBare) + "SW 0f 0f; T 01 > 0 01; T 01 83 > 0 03; T 01 d1 > 0 ff; T 01 d2 > 0 ff";
    // Each fault names its element; e3 is silent, so after e2 nothing answers 03 or the poll of
    // 00.
    QTest::newRow("element faults: notype, lowbaud, regfail, zerocurrent, silent")
        << "{\"Line\": [" + El("e1", 6) + "," + El("e2", 7) + "," + El("e3", 8) +
               "], \"Faults\": [\"notype e1\", \"lowbaud e2\", \"regfail 3 e2\", \"zerocurrent e2\", \"silent e3\"]}"
        << 0.01
        << QString(cBare) + "SW 0f 0f; T 01 > 0 01; T 01 01 > 0 ff; T 01 21 > 0 01; T 01 00 > 0 01; T 02 > 0 02; "
                            "T 02 01 > 0 ff; T 02 18 02 > 0 02; T 02 00 > 0 02; T 02 01 > 0 07; T 02 83 > 4 -; T 02 82 > 0 00; "
                            "T 02 21 > 0 02; T 02 00 > 0 02; T 03 > 1 -; T 00 > 1 -";
    // With Loop set and only stub 2's switches closed (SW f0 f0), address 1 goes to the far
    // element e2, type 07.
    QTest::newRow("loop: stub 2 reaches the last element first") << loop2 << 0.01
                                                                 << QString(cBare) + "SW f0 f0; T 01 > 0 01; T 01 01 > 0 07";
}

void TstSimBus::faultSignatures_data() {
    QTest::addColumn<QByteArray>("bus");
    QTest::addColumn<double>("timeScale");
    QTest::addColumn<QString>("steps");
    // loop puts e1 and e2 on a line with Loop set and the given faults; extra is appended after
    // the fault array, for options such as NoTrip.
    const auto loop = [](const char* faults, const char* extra = "") {
        return "{\"Line\": [" + El("e1", 6) + "," + El("e2", 7) + "], \"Loop\": 10, \"Faults\": [" + faults + "]" + extra + "}";
    };
    // stubs puts e1 on stub 1 and e2 on Stub2, with no loop.
    const auto stubs = [](const char* faults) {
        return "{\"Line\": [" + El("e1", 6) + "], \"Stub2\": [" + El("e2", 7) + "], \"Faults\": [" + faults + "]}";
    };
    // Two elements at 0.3 mA each.
    QTest::newRow("healthy loop") << loop("") << 0.01
                                  << "CH 0 ~ 0.0006 0.0003; CH 1 > 13.5; CH 17 < -13.5; CH 2 > 13.5; CH 18 < -13.5; CH 4 ~ 0 0.1; "
                                     "CH 38 ~ 0 0.1; TEST 3 = 00; TEST 7 = 00 00; TEST 18 = 00; BIT2 = 0; AUX 5 ~ 12 0.2";
    QTest::newRow("short in front of the first element trips the stub")
        << loop("\"short stub1\"") << 0.01 << "BIT2 = 1; BIT2 = 0; SS 2; SW ff 00; SW 0f 0f = 00; BIT2 = 1; BIT2 = 0; CH 1 ~ 0 0.1";
    QTest::newRow("short behind an element: the FET that closes onto it opens again")
        << loop("\"short 2ohm after e1\"") << 0.01
        << QString(cBare) + "SW 0f 0f; T 01 > 0 01; T 01 21 > 0 01; T 01 00 > 8 01; BIT2 = 1; T 02 > 1 -; CH 0 ~ 0.0003 0.0003";
    // With NoTrip the current stays limited near 0.3 A; HW6 raises the limit to 0.5 A and the
    // reading follows.
    QTest::newRow("hard short with NoTrip: limited, test 3, lines together")
        << loop("\"short after e1\"", ", \"NoTrip\": true") << 0.01
        << "TEST 3 = 01; CH 0 ~ 0.3005 0.0003; AB < 5; BIT2 = 1; BIT2 = 1; HW6 0.5; CH 0 ~ 0.5005 0.0003";
    QTest::newRow("short below a raised threshold: limiting only")
        << loop("") << 0.01 << "SS 2; SW ff 00; HW4 5; CON fault add short 5ohm stub1; SW 0f 0f = 0f; CH 0 ~ 0.3005 0.0003; BIT2 = 1";
    // The 5 mA leak plus the two elements' 0.6 mA gives 0.0056 A.
    QTest::newRow("leak in mA") << loop("\"leak 5mA after e1\"") << 0.01 << "CH 0 ~ 0.0056 0.0003; TEST 3 = 00; BIT2 = 0";
    // A 2800 ohm leak adds about 10 mA to the elements' 0.6 mA.
    QTest::newRow("leak in ohm") << loop("\"leak 2800ohm stub2\"") << 0.01 << "CH 0 ~ 0.0106 0.0004";
    // The 40 mA load plus the two elements' 0.6 mA gives 0.0406 A.
    QTest::newRow("load") << stubs("\"load 40mA after e2\"") << 0.01 << "CH 0 ~ 0.0406 0.0003";
    // HW6 0.02 sets the limit below the 40 mA load, so the current holds near 0.0205 A and the
    // trip bit is set.
    QTest::newRow("load above the limit") << stubs("\"load 40mA after e1\"") << 0.01 << "HW6 0.02; CH 0 ~ 0.0205 0.0003; BIT2 = 1";
    // With SW ff 0f only stub 1's switches are closed; line a open after e1 leaves channel 18 at 0
    // V while 17 still sees line b, and e2 loses its address.
    QTest::newRow("open a") << loop("\"open a after e1\"") << 0.01
                            << "SS 2; SW ff 0f; CH 18 ~ 0 0.1; CH 17 < -13.5; FORGET e2; CH 2 ~ 0 0.1";
    QTest::newRow("open b") << loop("\"open b after e1\"") << 0.01 << "SS 2; SW ff 0f; CH 2 ~ 0 0.1; CH 18 < -13.5";
    QTest::newRow("open both, the loop fed from both stubs") << loop("\"open both after e1\"") << 0.01
                                                             << "CH 1 > 13.5; CH 2 > 13.5; ADDR e1 = 1; ADDR e2 = 2";
    QTest::newRow("series a seen by the line measurement")
        << loop("\"series a 1000ohm after e1\"") << 0.01 << "LLM 1; CH 18 ~ 14.72 0.3; LLM 0; CH 18 < -13.5";
    QTest::newRow("line measurement of a healthy loop") << loop("") << 0.01 << "LLM 1; CH 18 ~ -13.4 0.3";
    // Without a loop the line measurement sees an open line: about 43 V on channel 18.
    QTest::newRow("line measurement without a loop") << stubs("") << 0.01 << "SS 2; SW ff 0f; LLM 1; CH 18 ~ 43 0.1";
    QTest::newRow("line a to AUX 1") << loop("\"aux a 1 after e1\"") << 0.01 << "CH 4 ~ -14 0.3; CH 38 ~ -14 0.3; CH 5 ~ -14 0.3";
    QTest::newRow("line a to AUX 1 without line a") << loop("\"aux a 1 after e1\"") << 0.01 << "SS 2; SW ff 00; CH 4 ~ 0 0.1";
    QTest::newRow("line b to AUX 2 on its own stub") << stubs("\"aux b 2 after e2\"") << 0.01
                                                     << "CH 5 ~ 14 0.5; CH 4 ~ 0 0.1; SS 2; SW f0 c0; CH 5 ~ 0 0.1";
    QTest::newRow("AUX 28 V by ERT switch B, one pair along the loop")
        << loop("") << 0.01 << "ERT 01 01; CH 4 ~ 28 0.1; CH 38 ~ 14 0.1; CH 5 ~ 28 0.1; CH 9 ~ 14 0.1";
    QTest::newRow("AUX split: stub 2's pair stays off")
        << loop("", ", \"AuxSplitAfter\": \"e1\"") << 0.01 << "ERT 01 01; CH 4 ~ 28 0.1; CH 5 ~ 0 0.1";
    QTest::newRow("AUX coupling only") << loop("", ", \"AuxCouplingOnly\": true") << 0.01 << "ERT 01 01; CH 4 ~ 28 0.1; CH 38 ~ 0 0.1";
    QTest::newRow("AUX plus to minus") << stubs("\"auxpm 1\"") << 0.01
                                       << "ERT 01 01; CH 4 ~ 0 0.1; TEST 7 = 01 00; AUX 5 < 1; AUX 4 ~ 12 0.2";
    QTest::newRow("ground on line a") << loop("\"ground a 20 after e1\"") << 0.01 << "TEST 18 = 02; SS 2; SW ff 00; TEST 18 = 00";
    QTest::newRow("ground on line b where fed") << stubs("\"ground b 20 after e2\"") << 0.01
                                                << "TEST 18 = 02; SS 2; SW f0 c0; TEST 18 = 00";
    QTest::newRow("ground above the detection limit") << loop("\"ground a 80 after e1\"") << 0.01 << "TEST 18 = 00";
    // ERT 02 02 connects AUX and ERT 02 00 disconnects it; the ground shows in test 18 only in
    // between.
    QTest::newRow("ground on AUX only while AUX is connected")
        << loop("\"ground aux 10 stub1\"") << 0.01 << "TEST 18 = 00; ERT 02 02; TEST 18 = 02; ERT 02 00; TEST 18 = 00";
    // Faults are removed by number; the fault added at run time is number 1 here.
    QTest::newRow("fault added and removed at run time")
        << loop("") << 0.01 << "CON fault add load 20mA after e1; CH 0 ~ 0.0206 0.0003; CON fault remove 1; CH 0 ~ 0.0006 0.0003";
}

void TstSimBus::modes_data() {
    QTest::addColumn<QByteArray>("bus");
    QTest::addColumn<double>("timeScale");
    QTest::addColumn<QString>("steps");
    const QByteArray two = "{\"Line\": [" + El("e1", 6) + "," + El("e2", 7) + "], \"Loop\": 10}";
    // SW 00 00 changes nothing and only reads the state back: ff right after entering single step,
    // 0f once SW f0 00 has opened the upper four.
    QTest::newRow("2 enters single step keeping the switches, 0 leaves keeping them")
        << two << 0.01 << "SS 2; STATE = 4; SW 00 00 = ff; ADDR e2 = 2; SW f0 00; SS 0; STATE = 3; SW 00 00 = 0f";
    // Mode 1 restarts normal operation, which closes the switches and addresses e1 and e2 again
    // after e1 was forgotten.
    QTest::newRow("1 leaves single step and restarts normal operation")
        << two << 0.01 << "SS 2; SW ff 00; FORGET e1; SS 1; SW 00 00 = ff; ADDR e1 = 1; ADDR e2 = 2";
}

// The count edges of a telegram, the AUX mode against the controller's report, pinned channels.
void TstSimBus::countEdges() {
    TSimBusRig rig;
    QVERIFY2(rig.Start("[" + El("e1", 6) + "]"), qPrintable(rig.Error));
    // k = 0: no telegram, one answer without bytes.
    TBusTelegramResult r = rig.Raw330(QByteArray(1, '\0'));
    QCOMPARE(r.Status, int(rsNoAnswer));
    QVERIFY(r.Sent.isEmpty());
    // A count beyond the datagram: only the bytes that arrived.
    r = rig.Raw330(QByteArray::fromHex("0501"));
    QCOMPARE(r.Sent, QByteArray::fromHex("01"));
    QCOMPARE(r.Received, QByteArray::fromHex("01")); // the holder of address 1 answers the poll
    // No data at all still gets one answer.
    r = rig.Raw330(QByteArray());
    QCOMPARE(r.Status, int(rsNoAnswer));

    // 3080 outside single step: 28 V and back to 12 V as the controller reports.
    rig.Send(DTPCRelaisAuxVoltage, QByteArray(1, '\0'));
    QCOMPARE(rig.AuxRelayReported(), 0);
    rig.Send(DTPCRelaisAuxVoltage, QByteArray(1, '\1'));
    QCOMPARE(rig.AuxRelayReported(), 1);
    // In single step: 10 x stub + on switches the stub relays; the mode stays.
    QCOMPARE(rig.SingleStep(2), 2);
    // 11 is stub 1 on, seen as 12 V on channel 4; 0 turns it off; 21 is stub 2 on, seen on channel
    // 5. The relay byte stays 1 meanwhile.
    rig.Send(DTPCRelaisAuxVoltage, QByteArray(1, char(11)));
    QVERIFY(std::fabs(rig.Analog(4) - 12.0) < 0.1);
    rig.Send(DTPCRelaisAuxVoltage, QByteArray(1, char(0)));
    QCOMPARE(rig.AuxRelayReported(), 1);
    QVERIFY(std::fabs(rig.Analog(4)) < 0.1);
    rig.Send(DTPCRelaisAuxVoltage, QByteArray(1, char(21)));
    QVERIFY(std::fabs(rig.Analog(5) - 12.0) < 0.1);
    QCOMPARE(rig.AuxRelayReported(), 1);
    // A pinned channel keeps its value; "off" gives it back to the bus.
    rig.Sim.Control()->Execute(QStringLiteral("analog 5 3.25"));
    QCOMPARE(rig.Analog(5), 3.25);
    rig.Sim.Control()->Execute(QStringLiteral("analog 5 off"));
    QVERIFY(std::fabs(rig.Analog(5) - 12.0) < 0.1);
}

void TstSimBus::signallingRecorded() {
    TSimBusRig rig;
    QVERIFY2(rig.Start("[" + El("e1", 64) + "," + El("e2", 38, ", \"Branch\": []") + "]"), qPrintable(rig.Error));
    // A sounder: its group codes are recorded, not taken for their generic meaning (40h would write
    // output register 0).
    QCOMPARE(RunSteps(rig, "T 01 12 06 > 0 01; T 01 00 > 0 01; T 01 40 80 > 0 01; T 01 00 > 0 01; T 01 24 > 0 01; T 01 00 > 0 01"),
             QString());
    // Each record is the command's bytes in hex; the executing 00 telegrams are not recorded.
    QCOMPARE(rig.Bus().SignalRecords(QStringLiteral("e1")), QStringList({"12 06", "40 80", "24"}));
    // 40 on a ZelBox is its branch switch 1, not an application reset.
    QCOMPARE(RunSteps(rig, "T 02 24 > 0 02; T 02 00 > 0 02"), QString());
    // Nothing is recorded for the ZelBox.
    QVERIFY(rig.Bus().SignalRecords(QStringLiteral("e2")).isEmpty());
}

QTEST_GUILESS_MAIN(TstSimBus)
#include "tst_sim_bus.moc"
