/*
 * Turns the kvx command line into a TCliOptions value and supplies the help texts. Parse first
 * rewrites "--name=value" pairs, refuses any password argument, and identifies the command and,
 * for log, config, script, eeprom, bustest and hwtest, the word that must follow it. Then each
 * remaining argument is matched against the options the chosen command (and its sub-action)
 * accepts; the first problem found is kept in Error and stops the loop. Checks that span several
 * options run only when there is no error and no help request. Errors are returned in the value,
 * never thrown, so the caller decides on the exit code.
 */
#include "cli_options.h"

#include "eeprom_dump.h"

namespace {

// A lone "-" does not count as an option, so it can be taken as a value or a file name.
bool IsOption(const QString& a) { return a.startsWith(QLatin1Char('-')) && a.size() > 1; }

// An EEPROM address or byte count as the window's fields take it: hexadecimal, "0x" allowed.
bool ParseHex(QString text, int lo, int hi, int* out) {
    // The prefix is stripped without regard to case, so "0X40" and "0x40" both read as 64.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
    // Empty text, including a bare "0x", is refused; more than 8 hex digits cannot fit in the
    // unsigned value.
    if (text.isEmpty() || text.size() > 8) return false;
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    // The limits are compared as unsigned values after parsing, so "0x40" within the range 0 to
    // the upper limit gives 64 in *out; a failed or out-of-range parse leaves *out unchanged.
    if (!ok || v < uint(lo) || v > uint(hi)) return false;
    *out = int(v);
    return true;
}

// Serves both for matching the command word and for naming the command in help topics and error
// texts; any value without a name, such as ccNone, gives an empty string.
const char* CommandName(TCliCommand c) {
    switch (c) {
    case ccStatus: return "status";
    case ccLog: return "log";
    case ccShow: return "show";
    case ccConfig: return "config";
    case ccIdent: return "ident";
    case ccEeprom: return "eeprom";
    case ccDynData: return "dyndata";
    case ccBusTest: return "bustest";
    case ccAutodetect: return "autodetect";
    case ccHwTest: return "hwtest";
    case ccScript: return "script";
    default: return "";
    }
}

} // namespace

TCliOptions TCliOptions::Parse(const QStringList& arguments) {
    TCliOptions o;
    QStringList args = arguments;
    // "--name=value" is taken as "--name value".
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (a.startsWith(QLatin1String("--")) && eq > 2) {
            args[i] = a.left(eq);
            args.insert(i + 1, a.mid(eq + 1));
            ++i;
        }
    }
    // A password on the command line would show in the process list: refused before anything else.
    for (const QString& a : args) {
        if (a.compare(QLatin1String("--password"), Qt::CaseInsensitive) == 0 || a == QLatin1String("-p")) {
            o.Error = QStringLiteral("the write password is never taken from the command line; set %1 in the "
                                     "environment")
                          .arg(QLatin1String(cWritePasswordVariable));
            return o;
        }
    }
    // An empty argument list is an error rather than help, so a bare kvx call exits as a command
    // line that cannot be used.
    if (args.isEmpty()) {
        o.Error = QStringLiteral("no command given (see kvx --help)");
        return o;
    }

    qsizetype i = 0;
    const QString first = args[i++];
    // The topic after help is not checked here; HelpText falls back to the general text for a name
    // it does not know.
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        o.Command = ccHelp;
        o.Help = true;
        if (i < args.size()) o.HelpTopic = args[i++];
        if (i < args.size()) o.Error = QStringLiteral("help takes at most one command name");
        return o;
    }
    QStringList names;
    // The names are collected while matching so that an unknown command can list them all; Command
    // stays ccNone when none matched.
    for (int c = ccStatus; c < ccCommandCount; ++c) {
        names << QString::fromLatin1(CommandName(TCliCommand(c)));
        if (first == names.last()) o.Command = TCliCommand(c);
    }
    if (o.Command == ccNone) {
        o.Error = QStringLiteral("unknown command \"%1\" (commands: %2; see kvx --help)").arg(first, names.join(QStringLiteral(", ")));
        return o;
    }
    // Setting the topic to the command means "kvx log --help" and "kvx help log" give the same
    // text.
    o.HelpTopic = QString::fromLatin1(CommandName(o.Command));

    // The word after log must be its kind; "--help" in that place returns before the kind is
    // required, so "kvx log --help" is not an error.
    if (o.Command == ccLog) {
        if (i < args.size() && (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h"))) {
            o.Help = true;
            return o;
        }
        const QString kind = i < args.size() ? args[i++] : QString();
        if (kind == QLatin1String("bus")) o.LogKind = lkBus;
        else if (kind == QLatin1String("driver")) o.LogKind = lkDriver;
        else {
            o.Error = QStringLiteral("log wants \"bus\" or \"driver\" (see kvx log --help)");
            return o;
        }
    }

    if (o.Command == ccConfig) {
        if (i < args.size() && (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h"))) {
            o.Help = true;
            return o;
        }
        // The sub-action is consumed even when it is wrong, and the error names the one word
        // accepted.
        if (i >= args.size() || args[i++] != QLatin1String("download")) {
            o.Error = QStringLiteral("config wants \"download\" (see kvx config --help)");
            return o;
        }
    }

    if (o.Command == ccScript) {
        if (i < args.size() && (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h"))) {
            o.Help = true;
            return o;
        }
        if (i >= args.size() || args[i++] != QLatin1String("run")) {
            o.Error = QStringLiteral("script wants \"run\" (see kvx script --help)");
            return o;
        }
    }

    if (o.Command == ccEeprom) {
        if (i < args.size() && (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h"))) {
            o.Help = true;
            return o;
        }
        const QString action = i < args.size() ? args[i++] : QString();
        if (action == QLatin1String("read")) o.Eeprom = eaRead;
        else if (action == QLatin1String("dump")) o.Eeprom = eaDump;
        else if (action == QLatin1String("write")) o.Eeprom = eaWrite;
        else {
            o.Error = QStringLiteral("eeprom wants \"read\", \"dump\" or \"write\" (see kvx eeprom --help)");
            return o;
        }
    }

    if (o.Command == ccBusTest) {
        if (i < args.size() && (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h"))) {
            o.Help = true;
            return o;
        }
        const QString action = i < args.size() ? args[i++] : QString();
        if (action == QLatin1String("read")) o.BusTest = btRead;
        else if (action == QLatin1String("write")) o.BusTest = btWrite;
        else {
            o.Error = QStringLiteral("bustest wants \"read\" or \"write\" (see kvx bustest --help)");
            return o;
        }
    }

    if (o.Command == ccHwTest) {
        if (i < args.size() && (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h"))) {
            o.Help = true;
            return o;
        }
        // The test name is taken as given and checked against the fixed list; an empty name, from
        // a missing argument, fails the same way.
        o.HwTest = i < args.size() ? args[i++] : QString();
        static const QStringList tests = {"memory", "inputs", "short", "limit", "ert", "reset"};
        if (!tests.contains(o.HwTest)) {
            o.Error = QStringLiteral("hwtest wants memory, inputs, short, limit, ert or reset (see kvx hwtest --help)");
            return o;
        }
    }

    bool haveCount = false, haveFormat = false;
    // Only the first failure is recorded; the loop condition then stops reading further arguments.
    auto fail = [&o](const QString& text) {
        if (o.Error.isEmpty()) o.Error = text;
    };
    for (; i < args.size() && o.Error.isEmpty(); ++i) {
        const QString a = args[i];
        // The next argument is taken whatever it looks like, so "--out --json" uses "--json" as
        // the file name.
        auto value = [&](QString* out) {
            if (i + 1 >= args.size()) {
                fail(QStringLiteral("%1 needs a value").arg(a));
                return false;
            }
            *out = args[++i];
            return true;
        };
        // The negated range test also refuses NaN, for which both comparisons are false.
        auto number = [&](double lo, double hi, double* out) {
            QString v;
            if (!value(&v)) return false;
            bool ok = false;
            const double d = v.toDouble(&ok);
            if (!ok || !(d >= lo && d <= hi)) {
                fail(QStringLiteral("%1 wants a number from %2 to %3, not \"%4\"").arg(a).arg(lo).arg(hi).arg(v));
                return false;
            }
            *out = d;
            return true;
        };
        // Only a lower bound is checked here; callers that need an upper bound test it themselves.
        auto whole = [&](qint64 lo, qint64* out) {
            QString v;
            if (!value(&v)) return false;
            bool ok = false;
            const qint64 n = v.toLongLong(&ok);
            if (!ok || n < lo) {
                fail(QStringLiteral("%1 wants a whole number of at least %2, not \"%3\"").arg(a).arg(lo).arg(v));
                return false;
            }
            *out = n;
            return true;
        };
        // Link options are offered only when LinkCommand() holds for the command; for others they
        // fall through to the final "does not take" error.
        const bool link = o.LinkCommand();
        // --help may appear anywhere among the options; parsing goes on, and the later checks are
        // skipped.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.Help = true;
        } else if (a == QLatin1String("--json")) {
            o.Json = true;
        } else if (link && a == QLatin1String("--tcp")) {
            QString hp;
            // A missing value has already been reported by value(), so ParseHostPort only runs on
            // a value that was given.
            if (value(&hp) && !ParseHostPort(hp, &o.Link.TcpHost, &o.Link.TcpPort))
                fail(QStringLiteral("--tcp wants HOST:PORT, for example 127.0.0.1:12322"));
        } else if (link && a == QLatin1String("--serial")) {
            // An empty device, whether missing or given as "--serial=", is refused; if value()
            // already failed, fail keeps that first message.
            value(&o.Link.SerialDevice);
            if (o.Link.SerialDevice.isEmpty()) fail(QStringLiteral("--serial wants a device"));
        } else if (link && a == QLatin1String("--simulate")) {
            o.Simulate = true;
            // The scenario is optional: the next argument is taken only when it does not look like
            // an option, so "--simulate --json" simulates with the built-in scenario.
            if (i + 1 < args.size() && !IsOption(args[i + 1])) o.Scenario = args[++i];
        } else if (link && a == QLatin1String("--settings")) {
            // The settings file is only recorded here; whether it exists is checked when the link
            // loads it.
            value(&o.SettingsFile);
        } else if (o.Command == ccScript && (a == QLatin1String("--set") || a == QLatin1String("--expect"))) {
            // NAME=VALUE: a name, and a number as the script writes it, with an optional minus sign.
            QString v;
            // value() has already recorded the error, so the loop is left at once.
            if (!value(&v)) break;
            const qsizetype eq = v.indexOf(QLatin1Char('='));
            const QString val = eq > 0 ? v.mid(eq + 1) : QString();
            const QString digits = val.startsWith(QLatin1Char('-')) ? val.mid(1) : val;
            // Example: "N=0AH" passes (name N, first character a digit, all ASCII letters or
            // digits); "N=-5" passes with the minus skipped; "=5" and "N=A0" fail. The whole
            // "NAME=VALUE" text is kept, minus sign included.
            bool ok = eq > 0 && !digits.isEmpty() && digits[0].isDigit();
            for (QChar c : digits) ok = ok && c.unicode() < 128 && c.isLetterOrNumber();
            if (!ok) fail(QStringLiteral("%1 wants NAME=VALUE with a number such as 5, 0AH or 101B, not \"%2\"").arg(a, v));
            else (a == QLatin1String("--set") ? o.Sets : o.Expects) << v;
        } else if (o.Command == ccScript && a == QLatin1String("--step-ms")) {
            qint64 ms = 0;
            if (whole(0, &ms)) {
                // Whole numbers from 0 are accepted first; the upper limit of 60000 is checked
                // separately because whole() has none.
                if (ms > 60000) fail(QStringLiteral("--step-ms wants at most 60000"));
                o.StepMs = int(ms);
            }
        } else if (o.Command == ccScript && a == QLatin1String("--answer-timeout")) {
            // These branches come before the link's --timeout, so for the script command --timeout
            // is the limit of the whole run, fractional seconds allowed, and not the wait for the
            // module.
            number(0.001, 3600, &o.AnswerTimeoutSeconds);
        } else if (o.Command == ccScript && a == QLatin1String("--timeout")) {
            number(0.001, 31 * 24 * 3600.0, &o.ScriptTimeoutSeconds);
        } else if (link && a == QLatin1String("--timeout")) {
            double s = 0;
            // The wait is kept in whole seconds: 2.9 becomes 2.
            if (number(1, 3600, &s)) o.TimeoutSeconds = int(s);
        } else if (o.Command == ccAutodetect && a == QLatin1String("--time-scale")) {
            // Accepted only for autodetect; the help text ties it to --simulate, but the parser
            // does not require that.
            number(0.001, 1, &o.TimeScale);
        } else if (o.Command == ccEeprom && o.Eeprom != eaWrite &&
                   (a == QLatin1String("--address") || a == QLatin1String("--count"))) {
            QString v;
            const bool address = a == QLatin1String("--address");
            // The address may run from 0 to EepromLastAddress, the byte count from 1 to one past
            // it; whether the two together fit is checked after the loop.
            if (value(&v) && !ParseHex(v, address ? 0 : 1, address ? EepromLastAddress : EepromLastAddress + 1,
                                       address ? &o.Address : &o.ByteCount))
                fail(QStringLiteral("%1 wants a hexadecimal number from %2 to %3, not \"%4\"")
                         .arg(a, address ? QStringLiteral("0") : QStringLiteral("1"),
                              address ? QStringLiteral("1FFF") : QStringLiteral("2000"), v));
        } else if ((o.Command == ccLog || (o.Command == ccEeprom && o.Eeprom == eaDump)) && a == QLatin1String("--out")) {
            // --out is shared by log and eeprom dump; bustest read stores its --save file in the
            // same field below.
            value(&o.Out);
        } else if (o.Command == ccLog && a == QLatin1String("--duration")) {
            // The range is from 1 ms up to 31 days; log reads DurationSeconds > 0 as a set
            // duration.
            number(0.001, 31 * 24 * 3600.0, &o.DurationSeconds);
        } else if (a == QLatin1String("--count") && o.Command != ccStatus && o.Command != ccIdent && o.Command != ccEeprom) {
            // For the commands not excluded, --count is a decimal number of at least 1; status,
            // ident and eeprom never reach this branch with it.
            haveCount = whole(1, &o.Count);
        } else if (o.Command == ccLog && o.LogKind == lkBus && a == QLatin1String("--waveforms")) {
            o.Waveforms = true;
        } else if (o.Command == ccShow && a == QLatin1String("--format")) {
            QString f;
            if (!value(&f)) break;
            // Noted so that a later --json can be checked against an explicit format that differs.
            haveFormat = true;
            if (f == QLatin1String("text")) o.Format = sfText;
            else if (f == QLatin1String("csv")) o.Format = sfCsv;
            else if (f == QLatin1String("json")) o.Format = sfJson;
            else fail(QStringLiteral("--format wants text, csv or json, not \"%1\"").arg(f));
        } else if (o.Command == ccShow && a == QLatin1String("--from")) {
            // Entries are counted from 0, so 0 is the default first entry and allowed.
            whole(0, &o.From);
        } else if (o.Command == ccDynData && a == QLatin1String("--layout")) {
            value(&o.Layout);
        } else if (o.Command == ccDynData && a == QLatin1String("--save")) {
            value(&o.Save);
        } else if (o.Command == ccBusTest && o.BusTest == btRead && a == QLatin1String("--save")) {
            // The read file of bustest goes into Out, where the cross-check below looks for it.
            value(&o.Out);
        } else if (o.Command == ccConfig && a == QLatin1String("--force")) {
            o.Force = true;
        } else if ((o.Command == ccShow || o.Command == ccConfig || o.Command == ccScript ||
                    (o.Command == ccEeprom && o.Eeprom == eaWrite) || (o.Command == ccBusTest && o.BusTest == btWrite)) &&
                   !IsOption(a) && o.File.isEmpty()) {
            // Only the first positional argument is taken as the file; a second one is not an
            // option and reaches the error below.
            o.File = a;
        } else {
            // Example: "kvx show a.trf b" gives: show does not take "b" (see kvx show --help).
            fail(QStringLiteral("%1 does not take \"%2\" (see kvx %1 --help)").arg(QString::fromLatin1(CommandName(o.Command)), a));
        }
    }
    Q_UNUSED(haveCount);
    // After an error or a help request the cross-checks are skipped, so help works even with an
    // incomplete command line.
    if (!o.Error.isEmpty() || o.Help) return o;

    if (o.LinkCommand()) {
        // A TCP port above zero stands for --tcp; without any of the three the stored link is
        // used, as the help text says.
        const int links = (o.Link.TcpPort > 0 ? 1 : 0) + (o.Link.SerialDevice.isEmpty() ? 0 : 1) + (o.Simulate ? 1 : 0);
        if (links > 1) fail(QStringLiteral("choose one of --tcp, --serial and --simulate"));
    }
    if (o.Command == ccLog && o.Out.isEmpty()) fail(QStringLiteral("log wants --out NAME"));
    if (o.Command == ccScript && o.File.isEmpty()) fail(QStringLiteral("script run wants a script file"));
    if (o.Command == ccConfig && o.File.isEmpty()) fail(QStringLiteral("config download wants a configuration file"));
    if (o.Command == ccEeprom && o.Eeprom == eaDump && o.Out.isEmpty()) fail(QStringLiteral("eeprom dump wants --out FILE"));
    if (o.Command == ccEeprom && o.Eeprom == eaWrite && o.File.isEmpty()) fail(QStringLiteral("eeprom write wants a dump file"));
    if (o.Command == ccBusTest && o.BusTest == btWrite && o.File.isEmpty()) fail(QStringLiteral("bustest write wants a bus test file"));
    // Out can be empty with --save present only when its value was empty, as in "--save=", which
    // the split turns into "--save" and "".
    if (o.Command == ccBusTest && o.BusTest == btRead && o.Out.isEmpty() && args.contains(QStringLiteral("--save")))
        fail(QStringLiteral("--save wants a file"));
    // Address and count are checked together: the range must end no later than one past
    // EepromLastAddress, which the error text gives as 1FFF.
    if (o.Command == ccEeprom && o.Eeprom != eaWrite && o.Address + o.ByteCount > EepromLastAddress + 1)
        fail(QStringLiteral("the range ends beyond the EEPROM's last address 1FFF"));
    if (o.Command == ccShow) {
        if (o.File.isEmpty()) fail(QStringLiteral("show wants a traffic file"));
        // --json only contradicts a --format that was given explicitly; otherwise it sets the
        // format to json.
        if (o.Json && haveFormat && o.Format != sfJson) fail(QStringLiteral("--json and --format other than json contradict"));
        if (o.Json) o.Format = sfJson;
    }
    return o;
}

// Each known topic returns its own text; an empty or unknown topic gets the general text. Commands
// that use a link append the link options, and every topic ends with the common options.
QString TCliOptions::HelpText(const QString& topic) {
    // Shared by every link command so that the options and their defaults read the same in each
    // topic.
    const QString links = QStringLiteral(
        "Link options (as the window takes them; without one the stored link is used):\n"
        "  --tcp HOST:PORT        the module's TCP link\n"
        "  --serial DEVICE        the serial device, skipping the port discovery\n"
        "  --simulate [SCENARIO]  the virtual module inside kvx on a free loopback port;\n"
        "                         SCENARIO is a scenario file (default: built-in)\n"
        "  --settings FILE        the ini file whose [COM] keys are used (read only, never written)\n"
        "  --timeout S            seconds to wait for the module's answer (default 10)\n");
    const QString common = QStringLiteral(
        "  --json                 machine-readable output\n"
        "  --help                 this text\n");
    if (topic == QLatin1String("status")) {
        return QStringLiteral(
                   "Usage: kvx status [link options] [--json]\n"
                   "Connects, waits for the module's answer to the life check and prints the link, the hub,\n"
                   "the operating mode, the hardware type and the loop side as the status bar shows them,\n"
                   "then the module's identification (fields that did not arrive show \"???\").\n"
                   "Exit code 0 when the module answered, 2 when the test unit or the module was not found.\n\n") +
               links + common;
    }
    if (topic == QLatin1String("ident")) {
        return QStringLiteral(
                   "Usage: kvx ident [link options] [--json]\n"
                   "Connects and reads the module's identification as its window does: software version,\n"
                   "date, time, build number and type, the hardware identification stored in the EEPROM\n"
                   "and, on a hub, the controller's version. Exit code 1 when the identification did not\n"
                   "arrive whole within the time-out (what arrived is printed).\n\n") +
               links + common;
    }
    if (topic == QLatin1String("dyndata")) {
        return QStringLiteral(
                   "Usage: kvx dyndata [--layout FILE.msg] [--save FILE.dyn] [link options] [--json]\n"
                   "Connects and reads the module's dynamic data as its window does: the common data, on a\n"
                   "hub the controller's operating time, then every element. Prints the common rows (the\n"
                   "element sums among them, captions beginning with \"D\"), then the element rows.\n"
                   "  --layout FILE.msg      the layout of the data (default: the newest KVXDyn<n>.msg shipped)\n"
                   "  --save FILE.dyn        also save the reading as a dynamic data file\n"
                   "Exit code 1 when an answer did not come within the time-out (what arrived is printed)\n"
                   "or the file could not be saved.\n\n") +
               links + common;
    }
    if (topic == QLatin1String("autodetect")) {
        return QStringLiteral(
                   "Usage: kvx autodetect [link options] [--time-scale F] [--json]\n"
                   "Searches the elements of the bus as the autodetection window does at the standard level\n"
                   "(every addressing mode but T-tap, the loop, serial numbers, creeping short and ground\n"
                   "fault checks, 12 V or 28 V AUX as the module reports it), with the re-initialisation that\n"
                   "follows the first run, and prints the tree as the window shows it; --json gives per\n"
                   "element its address, loop address, mode, type, sub types, serial number, previous\n"
                   "element, child, stub, and the errors of the run. Exit code 1 when the run ends with\n"
                   "errors.\n"
                   "  --time-scale F         with --simulate: the virtual module and the search run with\n"
                   "                         every delay multiplied by F (0.001 to 1; for tests)\n\n") +
               links + common;
    }
    if (topic == QLatin1String("eeprom")) {
        return QStringLiteral(
                   "Usage: kvx eeprom read [--address A] [--count N] [link options] [--json]\n"
                   "       kvx eeprom dump --out FILE [--address A] [--count N] [link options] [--json]\n"
                   "       kvx eeprom write FILE [link options] [--json]\n"
                   "read prints the EEPROM range as dump rows; dump saves it to a dump file (.eep), which\n"
                   "appears only when the whole range was read; write checks a dump file whole, then writes\n"
                   "it line by line and compares what the module stored with what was sent (exit code 1 when\n"
                   "a line differs). A file with a broken line is refused before anything is sent. Writing\n"
                   "needs the module's write password in the environment variable KVX_WRITE_PASSWORD.\n"
                   "  --address A            first address, hexadecimal (default 0)\n"
                   "  --count N              number of bytes, hexadecimal (default 40), read in rows of 16\n"
                   "  --out FILE             dump: the file to write (an existing one is replaced)\n\n") +
               links + common;
    }
    if (topic == QLatin1String("bustest")) {
        return QStringLiteral(
                   "Usage: kvx bustest read [--save FILE.kbt] [link options] [--json]\n"
                   "       kvx bustest write FILE.kbt [link options] [--json]\n"
                   "read reads the module's cyclic bus test programme and prints it as the bus test window\n"
                   "shows it, and saves it as a bus test file with --save; write checks the file whole, then\n"
                   "writes the programme cycle by cycle and prints what the module stored. An incomplete\n"
                   "programme is refused before anything is sent; a cycle the module does not answer ends\n"
                   "the write with exit code 1 and names the cycle.\n"
                   "  --save FILE            read: the bus test file to write (an existing one is replaced)\n\n") +
               links + common;
    }
    if (topic == QLatin1String("hwtest")) {
        return QStringLiteral(
                   "Usage: kvx hwtest memory|inputs|short|limit|ert|reset [link options] [--json]\n"
                   "Runs one of the module's built-in hardware tests as the \"Hardware Test\" window does and\n"
                   "prints each lamp's result: memory (RAM, Flash, EEPROM passed or failed), inputs (on or\n"
                   "off), short and limit (the KVX short-circuit and current-limit detectors per wire, clear\n"
                   "or detected), ert (the ERT short detectors per stub), reset (a hardware reset passes when\n"
                   "the module's link drops and returns within 10 seconds). The module should be in full\n"
                   "stop. Exit code 1 when a lamp failed or the answer did not come within the time-out.\n\n") +
               links + common;
    }
    if (topic == QLatin1String("log")) {
        return QStringLiteral(
                   "Usage: kvx log bus --out NAME [--duration S] [--count N] [--waveforms] [link options]\n"
                   "       kvx log driver --out NAME.trc [--duration S] [--count N] [link options]\n"
                   "Switches the module's bus traffic log (bus) or driver traffic report (driver) on, writes\n"
                   "the entries into a traffic file and switches the log off again at the end: after S\n"
                   "seconds, after N entries, or on SIGINT or SIGTERM. The bus log writes NAME and its edges\n"
                   "file (NAME with the extension .tre). The files appear complete under their names only\n"
                   "when the log ends.\n"
                   "  --out NAME             the traffic file to write (an existing one is replaced)\n"
                   "  --duration S           end after S seconds\n"
                   "  --count N              end after N entries\n"
                   "  --waveforms            bus: log the receive waveforms too\n\n") +
               links + common;
    }
    // show only decodes files, so its text carries the common options but no link options.
    if (topic == QLatin1String("show")) {
        return QStringLiteral(
                   "Usage: kvx show FILE [--format text|csv|json] [--from N] [--count N]\n"
                   "Decodes a bus traffic file (with its edges file when present) or a driver traffic file\n"
                   "into the columns and texts the windows show, one line per entry. csv starts with a header\n"
                   "line; json writes one object per line. A damaged or foreign file ends with exit code 1\n"
                   "after the entries that could be read.\n"
                   "  --format F             text (default), csv or json (the same as --json)\n"
                   "  --from N               first entry (counted from 0)\n"
                   "  --count N              at most N entries\n") +
               common;
    }
    if (topic == QLatin1String("script")) {
        return QStringLiteral(
                   "Usage: kvx script run FILE [--set NAME=VALUE]... [--expect NAME=VALUE]... [--step-ms N]\n"
                   "                       [--answer-timeout S] [--timeout S] [link options] [--json]\n"
                   "Loads the script FILE (.seq) and runs it from a reset against the module, as the \"Script\"\n"
                   "window does, printing each message of the script as it is made (json: one object per\n"
                   "line with \"line\" and \"text\", then one with the result, the error and every variable).\n"
                   "At the end the user timers are removed and the module is set back to normal operation.\n"
                   "Exit code 0 when the script ends (past its last line, or END outside a subroutine) and\n"
                   "every expectation holds; 1 when a line fails, an answer is missing, the time limit runs\n"
                   "out, SIGINT or SIGTERM stop it, the file cannot be read or an expectation differs.\n"
                   "  --set NAME=VALUE       a variable entered after the reset (VALUE as in a script: 5,\n"
                   "                         0AH, 101B; a leading minus negates it)\n"
                   "  --expect NAME=VALUE    the variable's value at the end\n"
                   "  --step-ms N            the stepping interval in ms (default 10; 0: at once)\n"
                   "  --answer-timeout S     seconds to wait for each answer of the module (default 10)\n"
                   "  --timeout S            time limit of the whole run (default none)\n\n") +
               links + common;
    }
    if (topic == QLatin1String("config")) {
        return QStringLiteral(
                   "Usage: kvx config download FILE [--force] [link options] [--json]\n"
                   "Interprets the configuration text FILE and downloads it to the module in driver packets\n"
                   "with its CRC. A faulty line is reported with its number and nothing is sent. When the\n"
                   "module already holds a configuration with the same CRC nothing more is sent, unless\n"
                   "--force is given. Exit code 0 when the module holds the configuration, 1 with the reason\n"
                   "when not; --timeout bounds the wait for each answer of the module.\n"
                   "  --force                download even when the module holds this configuration\n\n") +
               links + common;
    }
    // The general text, for no topic or one that matches no command; it also lists the exit codes.
    return QStringLiteral(
        "Usage: kvx COMMAND [options]\n"
        "The command-line twin of the KVX test tool.\n\n"
        "Commands:\n"
        "  status                 link, module state and identification\n"
        "  ident                  the module's identification\n"
        "  log bus|driver         record the bus or driver traffic into a traffic file\n"
        "  show FILE              decode a traffic file\n"
        "  config download FILE   download a configuration text to the module\n"
        "  eeprom read|dump|write read the EEPROM, save it to a dump file, write a dump file\n"
        "  dyndata                read the module's dynamic data (counters per module and element)\n"
        "  bustest read|write     read the bus test programme (and save it), write a bus test file\n"
        "  autodetect             search the elements of the bus and print what was found\n"
        "  hwtest TEST            run a hardware test: memory, inputs, short, limit, ert, reset\n"
        "  script run FILE        run a test script against the module\n"
        "  help [COMMAND]         the options of a command (also: kvx COMMAND --help)\n\n"
        "The module's write password is taken from the environment variable KVX_WRITE_PASSWORD,\n"
        "never from the command line, and is never shown.\n\n"
        "Exit codes: 0 success, 1 the job failed, 2 test unit or module not found, 3 a data file\n"
        "(XML text list) missing, 4 a command line that cannot be used.\n");
}
