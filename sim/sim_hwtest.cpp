/*
 * Simulates the board's self-tests and its byte-indexed port bits. Apply loads the settings into
 * FBits. HandleTest answers test requests from the settings and an LED array, and
 * HandlePortRequest answers or applies port requests. Execute is the console side and changes the
 * same settings and port levels. An output bit reads its latch and an input bit its driven level,
 * so a console drive on an output is stored but not seen until the bit becomes an input.
 */
#include "sim_hwtest.h"

#include "datagram_records.h"
#include "datagram_types.h"

TSimHwTest::TSimHwTest(const TSimHwTestSettings& settings) { Apply(settings); }

void TSimHwTest::Apply(const TSimHwTestSettings& settings) {
    FSettings = settings;
    // Every bit is set back to its default first, so a repeated Apply keeps no earlier settings or
    // console drives. The LED states are not reset.
    FBits.fill(TBit{});
    for (const TSimPortBit& b : settings.Ports) {
        TBit& t = FBits[size_t(b.Bit & 0xFF)];
        // A setting's level goes to the latch for an output and to the driven level for an input.
        // The other field keeps its default until a direction change makes it visible.
        t.Output = b.Output;
        t.Changeable = b.Changeable;
        (b.Output ? t.Latch : t.Driven) = b.Level ? 1 : 0;
    }
}

int TSimHwTest::PortLevel(int bit) const {
    const TBit& t = FBits[size_t(bit & 0xFF)];
    return t.Output ? t.Latch : t.Driven;
}

void TSimHwTest::DrivePort(int bit, int level) { FBits[size_t(bit & 0xFF)].Driven = level ? 1 : 0; }

bool TSimHwTest::HandleTest(const TDebugDatagram& request, TDebugDatagram* answer) {
    const TModuleTestPacket req = TModuleTestPacket::Read(request);
    const int n = request.Size; // data bytes that arrived
    // Data bytes past Size read as 0, which is neither 1 nor 2, so a short request leaves the LEDs
    // unchanged.
    const auto byte = [&](int i) { return i < n ? int(request.Data[i]) : 0; };
    // Test results use 1 for pass and 2 for fail.
    const auto result = [](bool ok) { return uint8_t(ok ? 1 : 2); };
    TModuleTestPacket out;
    out.DType = DTMPHwTstDataRespond;
    out.TestType = req.TestType;
    switch (req.TestType) {
    case 0:
        out.ByteVal = {result(FSettings.RamOk), result(FSettings.FlashOk), result(FSettings.EepromOk), 0};
        break;
    case 1: // red 1, yellow 1, MID: 1 on, 2 off, anything else keeps the LED as it is
        for (int i = 0; i < 3; ++i) {
            // Loop index 0 maps to LED 1, index 1 to LED 2 and index 2 to LED 7 (MID). LEDs 3..6
            // are reached only through test 16.
            const int led = i == 2 ? 7 : i + 1;
            const int v = byte(1 + i);
            if (v == 1 || v == 2) FLeds[size_t(led)] = v;
        }
        out.ByteVal = {uint8_t(FLeds[1]), uint8_t(FLeds[2]), uint8_t(FLeds[7]), 0};
        break;
    case 2: out.ByteVal = {result(FSettings.PushButton), 0, 0, 0}; break;
    case 5:
        out.ByteVal = {uint8_t(FSettings.Limit[0]), uint8_t(FSettings.Limit[1]), uint8_t(FSettings.Limit[2]), 0};
        break;
    case 16: {
        const int led = byte(1);
        // An LED number outside 1..6 returns false and leaves answer unwritten, so no reply is
        // sent.
        if (led < 1 || led > 6) return false;
        const int v = byte(2);
        if (v == 1 || v == 2) FLeds[size_t(led)] = v;
        out.ByteVal = {uint8_t(led), uint8_t(FLeds[size_t(led)]), 0, 0};
        break;
    }
    case 17: {
        const int input = byte(1);
        // Input 1 reports the push button and input 2 the tamper contact. Any other number returns
        // false with no answer.
        if (input < 1 || input > 2) return false;
        out.ByteVal = {uint8_t(input), result(input == 1 ? FSettings.PushButton : FSettings.Tamper), 0, 0};
        break;
    }
    default: return false;
    }
    out.Write(*answer);
    return true;
}

bool TSimHwTest::HandlePortRequest(const TDebugDatagram& request, bool fullStop, TDebugDatagram* answer, QString* note) {
    // Without a port byte no bit can be addressed, so the request is dropped with a note.
    if (request.Size < 1) {
        *note = QStringLiteral("hardware access %1 without a port ignored").arg(request.DType);
        return false;
    }
    const int bit = request.Data[0];
    TBit& t = FBits[size_t(bit)];
    switch (request.DType) {
    case DTPMHwAccBitModeRequest: {
        THwAccessModeDatagram m;
        m.DType = DTMPHwAccBitModeRespond;
        m.PortNr = uint8_t(bit);
        // Mode 0 means output and any other value input, matching how the mode command reads its
        // value.
        m.PortMode = t.Output ? 0 : 1;
        m.Write(*answer);
        return true;
    }
    case DTPMHwAccBitStatusRequest: {
        THwAccessControlDatagram c;
        c.DType = DTMPHwAccBitStatusRespond;
        c.PortNr = uint8_t(bit);
        c.PortData = uint8_t(PortLevel(bit));
        c.Write(*answer);
        return true;
    }
    case DTPMHwAccBitModeCommand:
        // The checks run in order: a missing value, then not being in full stop, then a fixed bit.
        // The first one that fails becomes the note. Both commands return false, because they only
        // change state and send no answer.
        if (request.Size < 2) *note = QStringLiteral("port %1 direction without a value ignored").arg(bit);
        else if (!fullStop) *note = QStringLiteral("port %1 direction refused: not in full stop").arg(bit);
        else if (!t.Changeable) *note = QStringLiteral("port %1 direction refused: fixed").arg(bit);
        else {
            // The latch and driven levels are kept, so the reported level switches between them
            // when the direction changes.
            t.Output = request.Data[1] == 0;
            *note = QStringLiteral("port %1 is now an %2").arg(bit).arg(t.Output ? "output" : "input");
        }
        return false;
    case DTPMHwAccBitControlCommand:
        if (request.Size < 2) *note = QStringLiteral("port %1 level without a value ignored").arg(bit);
        else if (!fullStop) *note = QStringLiteral("port %1 level refused: not in full stop").arg(bit);
        else {
            // The latch is set for inputs too; it only shows once the bit is an output.
            t.Latch = request.Data[1] ? 1 : 0;
            *note = QStringLiteral("port %1 level set to %2").arg(bit).arg(t.Latch);
        }
        return false;
    default: *note = QStringLiteral("byte-wise hardware access %1 not supported").arg(request.DType); return false;
    }
}

QString TSimHwTest::HelpLines() {
    return QStringLiteral(
        "  hwtest                   print the hardware test results and LEDs\n"
        "  hwtest ram|flash|eeprom pass|fail   the memory test's results\n"
        "  hwtest pushbutton|tamper on|off     the board's inputs (on: pressed / open)\n"
        "  hwtest limit b|b+|a on|off          a current-limit detector\n"
        "  hwtest resetdrop on|off  a hardware or watchdog reset drops the link (off: restarts\n"
        "                           without going silent)\n"
        "  port BIT [0|1]           print a port bit, or drive an input's level\n");
}

namespace {
// Accepts on or pass as true and off or fail as false, so every setting takes either pair. Any
// other word leaves out untouched and returns false.
bool OnOffWord(const QString& s, bool* out) {
    if (s == u"on" || s == u"pass") *out = true;
    else if (s == u"off" || s == u"fail") *out = false;
    else return false;
    return true;
}
} // namespace

QString TSimHwTest::Execute(const QStringList& w) {
    const QString cmd = w.value(0).toLower();
    if (cmd == u"port") {
        bool ok = false;
        // Base 0 accepts decimal, 0x hex or leading-0 octal, so 0x10 and 16 name the same bit.
        const int bit = w.value(1).toInt(&ok, 0);
        if (!ok || bit < 0 || bit > 255 || w.size() > 3) return QStringLiteral("usage: port BIT [0|1]");
        if (w.size() == 3) {
            const QString v = w[2];
            if (v != u"0" && v != u"1") return QStringLiteral("usage: port BIT [0|1]");
            // Only the driven level changes. On an output it is kept and reported below as
            // ignored.
            DrivePort(bit, v == u"1");
        }
        const TBit& t = FBits[size_t(bit)];
        return QStringLiteral("port %1: %2%3, level %4%5")
            .arg(bit)
            .arg(t.Output ? "output" : "input")
            .arg(t.Changeable ? " (changeable)" : "")
            .arg(PortLevel(bit))
            .arg(t.Output && t.Driven != t.Latch ? QStringLiteral(" (driven %1 ignored)").arg(t.Driven) : QString());
    }
    // hwtest
    const auto pf = [](bool ok) { return ok ? "pass" : "fail"; };
    // Any first word except port reaches this point. With no arguments it prints the settings,
    // then LEDs 1..6 and MID (7).
    if (w.size() == 1) {
        return QStringLiteral("RAM %1, Flash %2, EEPROM %3; push button %4, tamper %5; limit B %6, B+ %7, A %8; "
                              "reset drops the link %9; LEDs %10")
            .arg(pf(FSettings.RamOk), pf(FSettings.FlashOk), pf(FSettings.EepromOk))
            .arg(FSettings.PushButton ? "on" : "off", FSettings.Tamper ? "on" : "off")
            .arg(FSettings.Limit[0] ? "on" : "off", FSettings.Limit[1] ? "on" : "off", FSettings.Limit[2] ? "on" : "off")
            .arg(FSettings.ResetDrops ? "on" : "off")
            .arg(QStringLiteral("%1 %2 %3 %4 %5 %6 MID %7")
                     .arg(FLeds[1]).arg(FLeds[2]).arg(FLeds[3]).arg(FLeds[4]).arg(FLeds[5]).arg(FLeds[6]).arg(FLeds[7]));
    }
    const QString usage = QStringLiteral(
        "usage: hwtest [ram|flash|eeprom pass|fail | pushbutton|tamper on|off | limit b|b+|a on|off | resetdrop on|off]");
    const QString what = w.value(1).toLower();
    bool on = false;
    if (what == u"limit") {
        const QString wire = w.value(2).toLower();
        const int i = wire == u"b" ? 0 : wire == u"b+" ? 1 : wire == u"a" ? 2 : -1;
        // Limit needs exactly four words. For example, "hwtest limit b+ on" sets Limit[1].
        if (w.size() != 4 || i < 0 || !OnOffWord(w[3].toLower(), &on)) return usage;
        FSettings.Limit[size_t(i)] = on;
        return QStringLiteral("limit %1 %2").arg(wire, on ? "on" : "off");
    }
    // Every other setting needs exactly three words. The value is checked before the name, so both
    // a bad value and an unknown name return the usage text.
    if (w.size() != 3 || !OnOffWord(w[2].toLower(), &on)) return usage;
    if (what == u"ram") FSettings.RamOk = on;
    else if (what == u"flash") FSettings.FlashOk = on;
    else if (what == u"eeprom") FSettings.EepromOk = on;
    else if (what == u"pushbutton") FSettings.PushButton = on;
    else if (what == u"tamper") FSettings.Tamper = on;
    else if (what == u"resetdrop") FSettings.ResetDrops = on;
    else return usage;
    // The reply repeats the value as typed (lower-cased), so "tamper pass" answers "tamper pass".
    return QStringLiteral("%1 %2").arg(what, w[2].toLower());
}
