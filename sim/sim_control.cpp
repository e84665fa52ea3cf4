/*
 * Interprets the simulator's console commands. Execute collapses the line's whitespace, splits it
 * into words and picks the handler by the first word in lower case. Each handler checks its
 * arguments with ToInt or OnOff, then acts on the module, its bus, its configuration store, its
 * analog inputs or the optional TCP and pseudo-terminal links, and returns the reply text. A bad
 * argument returns a usage line. A quit request is reported through the out flag rather than by
 * ending the process here.
 */
#include "sim_control.h"
#include "sim_nelog.h"

#include "sim_module.h"
#include "sim_bus.h"
#include "sim_pty_link.h"
#include "sim_tcp_link.h"

#include <QStringList>
#include <cmath>
#include <limits>

// The %1 place is filled with the hardware test's own help lines, so those commands are listed
// just above help.
QString TSimControl::HelpText() {
    return QStringLiteral(
        "Console commands (one per line on standard input):\n"
        "  status TYPE NR [SOURCE]  send a status message (900): message type 0..6, number, source\n"
        "  driver TYPE ADDR [B1..B6] queue a spontaneous driver packet, handed out at the next poll\n"
        "  drop TYPE [N]            handle the next N (default 1) requests of datagram type TYPE\n"
        "                           but leave them unanswered (lost answers)\n"
        "  drop clear               cancel every pending drop\n"
        "  dyndata oversize         the next dynamic data answer over TCP (502 or 504) carries 1100 bytes\n"
        "  stop                     stop answering (the module ignores all input)\n"
        "  resume                   answer again\n"
        "  reset                    watchdog reset: silent, then back at the power-on baud rate\n"
        "  malformed KIND           send a malformed frame: checksum, endflag, short, long, garbage\n"
        "  burst COUNT [LENGTH [DTYPE]] send COUNT datagrams back to back, data lengths cycling\n"
        "                           0..LENGTH (default 40), of type DTYPE (default 2999)\n"
        "  stream MODE              TCP output: normal, coalesce (several datagrams per write),\n"
        "                           split (each datagram over two writes)\n"
        "  serial MODE [ARGS]       pseudo-terminal output: normal; pieces [N [GAP_MS]] (each frame\n"
        "                           in N writes, GAP_MS apart); stretch [MS] (the rest of each frame\n"
        "                           MS after its head); coalesce (two frames per write); noise (a\n"
        "                           stray sync byte in noise before each frame)\n"
        "  hangup                   replace the pseudo-terminal by a new one behind the same link\n"
        "                           (the tool's open port sees a hang-up, like a lost USB device)\n"
        "  anybaud on|off           answer at any port speed on the pseudo-terminal\n"
        "  lax on|off               accept serial frames with a wrong checksum or end flag\n"
        "  timescale F              multiply the simulated delays by F (1 = real time)\n"
        "  bus                      print the bus as the model holds it (elements, addresses, faults)\n"
        "  fault add TEXT           add a fault, e.g. \"short after e7\", \"leak 3mA stub1\", \"open a branch e2\",\n"
        "                           \"aux b 1 after e3\", \"auxpm 2\", \"ground a 20 after e4\", \"load 40mA stub2\",\n"
        "                           \"series b 50ohm after e5\", \"notype e6\", \"lowbaud e6\", \"silent e6\",\n"
        "                           \"zerocurrent e6\", \"regfail 3 e6\"\n"
        "  fault remove N|list|clear remove fault N (from the list), list or remove all faults\n"
        "  element ID switch N      turn the address switch of an element (N, classic or 000)\n"
        "  analog CH VALUE|off      pin an analog channel's input to a value, or give it back to the bus\n"
        "  analog CH nan|inf|-inf   pin an analog channel to NaN or infinity\n"
        "  analog noise on|off      seeded noise and drift on every analog reading\n"
        "  trace on|off             print every datagram in and out\n"
        "  config drop N            no answer to the N-th configuration packet from now (1 = the next)\n"
        "  config corrupt N         change a byte of the N-th record of a configuration transfer\n"
        "  config wrong T           send the next configuration answer with packet type T\n"
        "  config clear             clear the configuration faults\n"
        "  config erase             erase the stored configuration\n"
        "  busstatus kvx|ert VALUE  set the KVX or ERT bus status byte of the status packet\n"
        "  history EVENT [P1 [P2]]  set the history event and its parameters\n"
        "  loopside 0..3|auto       pin the loop side (status packet and creeping test), or follow the feed\n"
        "  nelog noise on|off       the noise of the creeping test's element voltages\n"
        "  configfault on|off       the configuration fault state (msConfigFault), or back\n"
        "  battery low|ok           the hub's battery as the controller reports it\n"
        "  relay 12|28              the hub's AUX voltage relay\n"
        "  controller on|off        whether the controller board answers\n"
        "  state                    print the module's state\n"
        "%1"
        "  help                     this list\n"
        "  quit                     end the simulator\n")
        .arg(TSimHwTest::HelpLines());
}

namespace {

// With base 0, "0x" reads as hex and a leading 0 as octal, so "0x1F" gives 31. Both bounds are
// inclusive, and on failure *out is left unchanged.
bool ToInt(const QString& s, long long lo, long long hi, long long* out) {
    bool ok = false;
    const long long v = s.toLongLong(&ok, 0);
    if (!ok || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Only the exact lower-case words match, so callers lower-case the argument first. On failure *out
// is left unchanged.
bool OnOff(const QString& s, bool* out) {
    if (s == u"on") *out = true;
    else if (s == u"off") *out = false;
    else return false;
    return true;
}

} // namespace

// The quit flag is cleared first, so every reply except quit leaves it false.
QString TSimControl::Execute(const QString& line, bool* quit) {
    if (quit) *quit = false;
    const QStringList w = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (w.isEmpty()) return {};
    // Only the command word is lower-cased here. Arguments are lower-cased per handler, and
    // element ids and fault texts keep their case.
    const QString cmd = w.first().toLower();
    const auto usage = [](const char* text) { return QStringLiteral("usage: %1").arg(QLatin1String(text)); };

    if (cmd == u"help" || cmd == u"?") return HelpText().trimmed();
    if (cmd == u"quit" || cmd == u"exit") {
        if (quit) *quit = true;
        return QStringLiteral("bye");
    }
    if (cmd == u"state") {
        QString s = FModule.StateText();
        if (FTcp) s += QStringLiteral("\nTCP %1:%2, %3 connections, stream %4")
                           .arg(FTcp->Address().toString())
                           .arg(FTcp->Port())
                           .arg(FTcp->ConnectionCount())
                           .arg(SimStreamModeName(FTcp->StreamMode()));
        if (FPty && FPty->IsOpen())
            s += QStringLiteral("\nPTY %1 (%2), tool port speed %3, serial output %4")
                     .arg(FPty->LinkPath().isEmpty() ? FPty->DevicePath() : FPty->LinkPath(), FPty->DevicePath())
                     .arg(FPty->ToolBaud())
                     .arg(SimSerialModeName(FPty->SerialFaults().Mode));
        return s;
    }
    if (cmd == u"status") {
        long long type = 0, nr = 0, source = 0;
        // SOURCE defaults to 0. The module call takes source before number, unlike the console
        // order.
        if (w.size() < 3 || w.size() > 4 || !ToInt(w[1], 0, 255, &type) ||
            !ToInt(w[2], INT32_MIN, INT32_MAX, &nr) || (w.size() == 4 && !ToInt(w[3], INT32_MIN, INT32_MAX, &source)))
            return usage("status TYPE NR [SOURCE]");
        FModule.InjectStatusMessage(uint8_t(type), int32_t(source), int32_t(nr));
        return QStringLiteral("status message %1/%2 sent").arg(type).arg(nr);
    }
    if (cmd == u"driver") {
        // TYPE and ADDR plus at most six data bytes make at most nine words.
        if (w.size() < 3 || w.size() > 9) return usage("driver TYPE ADDR [B1..B6]");
        long long v = 0;
        TCanPacket p;
        if (!ToInt(w[1], 0, 255, &v)) return usage("driver TYPE ADDR [B1..B6]");
        p.PacketType = uint8_t(v);
        if (!ToInt(w[2], 0, 255, &v)) return usage("driver TYPE ADDR [B1..B6]");
        p.Address = uint8_t(v);
        for (int i = 3; i < w.size(); ++i) {
            if (!ToInt(w[i], 0, 255, &v)) return usage("driver TYPE ADDR [B1..B6]");
            // Word 3 maps to data byte 0, so B6 lands in Data[5].
            p.Data[size_t(i - 3)] = uint8_t(v);
        }
        FModule.QueueDriverPacket(p);
        return QStringLiteral("driver packet queued (%1 waiting)").arg(FModule.QueuedDriverPackets());
    }
    if (cmd == u"drop") {
        // "drop clear" is checked first, because "clear" would fail the numeric type check.
        if (w.size() == 2 && w[1].toLower() == u"clear") {
            FModule.ClearDrops();
            return QStringLiteral("no answers dropped");
        }
        long long type = 0, n = 1;
        if (w.size() < 2 || w.size() > 3 || !ToInt(w[1], 0, 65535, &type) || (w.size() == 3 && !ToInt(w[2], 1, 1000000, &n)))
            return usage("drop TYPE [N] | drop clear");
        FModule.DropAnswers(int(type), int(n));
        // The reply gives the module's pending count for the type, not the N just asked for.
        return QStringLiteral("dropping the next %1 answers to %2").arg(FModule.PendingDrops(int(type))).arg(type);
    }
    if (cmd == u"dyndata") {
        if (w.size() != 2 || w[1].toLower() != u"oversize") return usage("dyndata oversize");
        FModule.DynData().SetOversize(true);
        return QStringLiteral("the next dynamic data answer over TCP carries %1 data bytes").arg(TSimDynData::OversizeBytes);
    }
    if (cmd == u"config") {
        const char* text = "config drop N | corrupt N | wrong T | clear | erase";
        const QString sub = w.size() >= 2 ? w[1].toLower() : QString();
        long long v = 0;
        TSimConfigStore& store = FModule.ConfigStore();
        // clear and erase take two words, and the other subcommands take three.
        if (w.size() == 2 && sub == u"clear") {
            store.ClearFaults();
            return QStringLiteral("configuration faults cleared");
        }
        if (w.size() == 2 && sub == u"erase") {
            store.Erase();
            return QStringLiteral("configuration erased");
        }
        if (w.size() != 3) return usage(text);
        // A subcommand whose number fails its range falls through to the final usage line.
        if (sub == u"drop" && ToInt(w[2], 1, 100000, &v)) {
            store.SetDrop(int(v));
            return QStringLiteral("no answer to configuration packet %1 from now").arg(v);
        }
        if (sub == u"corrupt" && ToInt(w[2], 1, 100000, &v)) {
            store.SetCorrupt(int(v));
            return QStringLiteral("configuration record %1 will be corrupted").arg(v);
        }
        if (sub == u"wrong" && ToInt(w[2], 0, 255, &v)) {
            store.SetWrong(uint8_t(v));
            return QStringLiteral("next configuration answer of type %1").arg(v);
        }
        return usage(text);
    }
    if (cmd == u"stop") {
        FModule.SetAnswering(false);
        return QStringLiteral("answering stopped");
    }
    if (cmd == u"resume") {
        FModule.SetAnswering(true);
        return QStringLiteral("answering resumed");
    }
    if (cmd == u"reset") {
        FModule.Reset();
        return QStringLiteral("module reset");
    }
    if (cmd == u"malformed") {
        TSimMalformKind kind;
        if (w.size() != 2 || !SimMalformKindOf(w[1].toLower(), &kind)) return usage("malformed checksum|endflag|short|long|garbage");
        FModule.SendMalformed(kind);
        return QStringLiteral("malformed frame sent");
    }
    if (cmd == u"burst") {
        const char* text = "burst COUNT [LENGTH [DTYPE]]";
        long long count = 0, length = 40, dtype = 2999;
        // LENGTH may not exceed MaxSendDataSize, and COUNT must be at least 1.
        if (w.size() < 2 || w.size() > 4 || !ToInt(w[1], 1, 10000000, &count) ||
            (w.size() >= 3 && !ToInt(w[2], 0, MaxSendDataSize, &length)) ||
            (w.size() == 4 && !ToInt(w[3], 0, 65535, &dtype)))
            return usage(text);
        const int sent = FModule.SendBurst(int(count), int(length), int(dtype));
        return QStringLiteral("%1 datagrams of type %2 sent").arg(sent).arg(dtype);
    }
    if (cmd == u"stream") {
        TSimStreamMode mode;
        if (w.size() != 2 || !SimStreamModeOf(w[1].toLower(), &mode)) return usage("stream normal|coalesce|split");
        // The mode is checked before the link, so a typo gives usage even without TCP.
        if (!FTcp) return QStringLiteral("no TCP link");
        FTcp->SetStreamMode(mode);
        return QStringLiteral("TCP stream %1").arg(SimStreamModeName(mode));
    }
    if (cmd == u"serial") return ExecuteSerial(w);
    if (cmd == u"hangup") {
        if (!FPty || !FPty->IsOpen()) return QStringLiteral("no pseudo-terminal");
        QString error;
        if (!FPty->HangUp(&error)) return QStringLiteral("hang-up failed: %1").arg(error);
        return QStringLiteral("new pseudo-terminal %1").arg(FPty->DevicePath());
    }
    if (cmd == u"anybaud" || cmd == u"lax" || cmd == u"trace") {
        bool on = false;
        if (w.size() != 2 || !OnOff(w[1].toLower(), &on)) return QStringLiteral("usage: %1 on|off").arg(cmd);
        // lax is the inverse of strict frames: "lax on" turns strict checking off. trace has no
        // module setting and goes to the callback when one is set, but the reply confirms it
        // either way.
        if (cmd == u"anybaud") FModule.SetBaudAgnostic(on);
        else if (cmd == u"lax") FModule.SetStrictFrames(!on);
        else if (FTraceSwitch) FTraceSwitch(on);
        return QStringLiteral("%1 %2").arg(cmd, on ? "on" : "off");
    }
    if (cmd == u"timescale") {
        bool ok = false;
        const double f = w.size() == 2 ? w[1].toDouble(&ok) : 0.0;
        // !(f > 0.0) also refuses NaN, and an infinite value fails the 1000 limit.
        if (!ok || !(f > 0.0) || f > 1000.0) return usage("timescale F (0 < F <= 1000)");
        FModule.SetTimeScale(f);
        return QStringLiteral("time scale %1").arg(f);
    }
    if (cmd == u"busstatus") {
        long long v = 0;
        const QString which = w.size() == 3 ? w[1].toLower() : QString();
        // which is only kvx or ert when there are three words, so w[2] is read only when it
        // exists.
        if ((which != u"kvx" && which != u"ert") || !ToInt(w[2], 0, 255, &v)) return usage("busstatus kvx|ert VALUE");
        FModule.SetBusStatus(which == u"kvx", uint8_t(v));
        return QStringLiteral("%1 bus status %2").arg(which.toUpper()).arg(v);
    }
    if (cmd == u"history") {
        long long ev = 0, p1 = 0, p2 = 0;
        if (w.size() < 2 || w.size() > 4 || !ToInt(w[1], 0, 255, &ev) || (w.size() >= 3 && !ToInt(w[2], 0, 255, &p1)) ||
            (w.size() == 4 && !ToInt(w[3], 0, 255, &p2)))
            return usage("history EVENT [P1 [P2]]");
        FModule.SetHistoryEvent(uint8_t(ev), uint8_t(p1), uint8_t(p2));
        return QStringLiteral("history event %1 (%2, %3)").arg(ev).arg(p1).arg(p2);
    }
    // "loopside auto" is caught before the numeric loopside handler, which would refuse the word.
    if (cmd == u"loopside" && w.size() == 2 && w[1].toLower() == u"auto") {
        FModule.SetLoopSideAuto();
        return QStringLiteral("loop side auto");
    }
    if (cmd == u"nelog") {
        bool on = false;
        // Only the exact form "nelog noise on|off" is accepted.
        if (w.size() != 3 || w[1].toLower() != u"noise" || !OnOff(w[2].toLower(), &on))
            return usage("nelog noise on|off");
        FModule.NeLog().Settings.Noise = on;
        return QStringLiteral("element log noise %1").arg(on ? "on" : "off");
    }
    if (cmd == u"loopside") {
        long long v = 0;
        if (w.size() != 2 || !ToInt(w[1], 0, 3, &v)) return usage("loopside 0..3");
        FModule.SetLoopSide(int(v));
        return QStringLiteral("loop side %1").arg(v);
    }
    if (cmd == u"configfault" || cmd == u"controller") {
        bool on = false;
        if (w.size() != 2 || !OnOff(w[1].toLower(), &on)) return QStringLiteral("usage: %1 on|off").arg(cmd);
        if (cmd == u"configfault") FModule.SetConfigFault(on);
        else FModule.SetControllerPresent(on);
        return QStringLiteral("%1 %2").arg(cmd, on ? "on" : "off");
    }
    if (cmd == u"battery") {
        const QString v = w.size() == 2 ? w[1].toLower() : QString();
        if (v != u"low" && v != u"ok") return usage("battery low|ok");
        FModule.SetBatteryOk(v == u"ok");
        return QStringLiteral("battery %1").arg(v);
    }
    if (cmd == u"relay") {
        const QString v = w.size() == 2 ? w[1] : QString();
        // The voltage is compared as typed, so only the digits 12 or 28 pass.
        if (v != u"12" && v != u"28") return usage("relay 12|28");
        FModule.SetAuxRelay12V(v == u"12");
        return QStringLiteral("AUX relay %1 V").arg(v);
    }
    if (cmd == u"bus") return FModule.Bus().TruthText();
    // hwtest and port hand the whole word list, command included, to the hardware test.
    if (cmd == u"hwtest" || cmd == u"port") return FModule.HwTest().Execute(w);
    if (cmd == u"fault") {
        const QString sub = w.size() >= 2 ? w[1].toLower() : QString();
        TSimBus& bus = FModule.Bus();
        if (sub == u"list" && w.size() == 2) {
            QStringList l;
            const QList<TSimBusFault> faults = bus.Faults();
            // Faults are numbered from 1 for the console, while RemoveFault takes the 0-based
            // index.
            for (int i = 0; i < faults.size(); ++i) l << QStringLiteral("%1: %2").arg(i + 1).arg(faults[i].Text());
            return l.isEmpty() ? QStringLiteral("no faults") : l.join(u'\n');
        }
        if (sub == u"clear" && w.size() == 2) {
            bus.ClearFaults();
            return QStringLiteral("faults cleared");
        }
        if (sub == u"remove" && w.size() == 3) {
            long long n = 0;
            // A bad number and a missing fault get the same reply.
            if (!ToInt(w[2], 1, 1000000, &n) || !bus.RemoveFault(int(n - 1))) return QStringLiteral("no fault %1").arg(w[2]);
            return QStringLiteral("fault %1 removed").arg(n);
        }
        if (sub == u"add" && w.size() >= 3) {
            QString error;
            // The words after "add" are rejoined with single spaces. The error comes from either
            // the parser or the bus.
            const auto fault = ParseSimBusFault(QStringList(w.mid(2)).join(u' '), &error);
            if (!fault || !bus.AddFault(*fault, &error)) return error;
            return QStringLiteral("fault added: %1").arg(fault->Text());
        }
        return usage("fault add TEXT | remove N | list | clear");
    }
    if (cmd == u"element") {
        if (w.size() != 4 || w[2].toLower() != u"switch") return usage("element ID switch N|classic|000");
        TSimAddrMode mode;
        int setting = 0;
        // The position is read like an addressing text of a rotary switch (binary ranges are checked by the bus).
        if (!ParseSimAddressing(QStringLiteral("rotary:") + w[3], &mode, &setting))
            return usage("element ID switch N|classic|000");
        QString error;
        // An unknown element or an out-of-range setting is reported with the bus's error text.
        if (!FModule.Bus().TurnSwitch(w[1], setting, &error)) return error;
        return QStringLiteral("%1 switch turned to %2").arg(w[1], w[3]);
    }
    if (cmd == u"analog") {
        const char* text = "analog CH VALUE|nan|inf|-inf|off | analog noise on|off";
        if (w.size() == 3 && w[1].toLower() == u"noise") {
            const QString how = w[2].toLower();
            if (how != u"on" && how != u"off") return usage(text);
            FModule.Analog().SetNoiseOn(how == u"on");
            return QStringLiteral("analog noise %1").arg(how);
        }
        long long ch = 0;
        // Channels 0..63 are accepted.
        if (w.size() != 3 || !ToInt(w[1], 0, 63, &ch)) return usage(text);
        const QString arg = w[2].toLower();
        if (arg == u"off") {
            FModule.UnpinAnalog(int(ch));
            return QStringLiteral("channel %1 free").arg(ch);
        }
        // NaN and infinity only by name: a number that overflows is refused like any other typo.
        double v = 0;
        if (arg == u"nan") {
            v = std::numeric_limits<double>::quiet_NaN();
        } else if (arg == u"inf" || arg == u"+inf") {
            v = std::numeric_limits<double>::infinity();
        } else if (arg == u"-inf") {
            v = -std::numeric_limits<double>::infinity();
        } else {
            bool ok = false;
            v = w[2].toDouble(&ok);
            if (!ok || !std::isfinite(v)) return usage(text);
        }
        FModule.PinAnalog(int(ch), v);
        return QStringLiteral("channel %1 pinned to %2").arg(ch).arg(v);
    }
    return QStringLiteral("unknown command \"%1\"; type help").arg(w.first());
}

// A fresh TSimSerialFaults replaces the previous settings whole, so a field not given takes the
// struct's default. For example, "serial pieces" alone keeps the default piece count and gap.
QString TSimControl::ExecuteSerial(const QStringList& w) {
    const QString usage = QStringLiteral("usage: serial normal|pieces [N [GAP_MS]]|stretch [MS]|coalesce|noise");
    TSimSerialFaults f;
    if (w.size() < 2 || !SimSerialModeOf(w[1].toLower(), &f.Mode)) return usage;
    long long v = 0;
    if (f.Mode == ssmPieces) {
        if (w.size() > 4) return usage;
        if (w.size() >= 3) {
            // Fewer than two pieces would not split a frame, so N runs 2..64.
            if (!ToInt(w[2], 2, 64, &v)) return usage;
            f.Pieces = int(v);
        }
        if (w.size() == 4) {
            if (!ToInt(w[3], 0, 60000, &v)) return usage;
            f.GapMs = int(v);
        }
    } else if (f.Mode == ssmStretch) {
        if (w.size() > 3) return usage;
        if (w.size() == 3) {
            if (!ToInt(w[2], 0, 60000, &v)) return usage;
            f.StretchMs = int(v);
        }
    } else if (w.size() != 2) {
        return usage;
    }
    // Arguments are checked before the link, so a usage error is reported even when no
    // pseudo-terminal is open.
    if (!FPty || !FPty->IsOpen()) return QStringLiteral("no pseudo-terminal");
    FPty->SetSerialFaults(f);
    return QStringLiteral("serial output %1").arg(SimSerialModeName(f.Mode));
}
