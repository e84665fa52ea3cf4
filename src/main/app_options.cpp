/*
 * Turns the tool's argument list into TKvxOptions. It stops at the first unusable argument and
 * leaves the reason in Error. Options that take a value consume the next argument. Words that do
 * not start with '-' become files to open. A final check rejects more than one link choice.
 */
#include "app_options.h"

#include "link_choice.h"

TKvxOptions TKvxOptions::Parse(const QStringList& arguments) {
    TKvxOptions o;
    o.Arguments = arguments;
    // Starts at 1 because index 0 is the program itself.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString a = arguments[i];
        // Takes the next argument as the value and advances i past it. When none is left, it sets
        // Error, which ends the loop at the check below.
        auto value = [&](QString* out) {
            if (i + 1 >= arguments.size()) {
                o.Error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            *out = arguments[++i];
            return true;
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.ShowHelp = true;
        } else if (a == QLatin1String("--version")) {
            o.ShowVersion = true;
        } else if (a == QLatin1String("--settings")) {
            value(&o.SettingsFile);
        } else if (a == QLatin1String("--tcp")) {
            QString hp;
            if (!value(&hp)) break;
            if (!ParseHostPort(hp, &o.TcpHost, &o.TcpPort)) {
                o.Error = QStringLiteral("--tcp wants HOST:PORT, for example localhost:12322");
                break;
            }
        } else if (a == QLatin1String("--serial")) {
            value(&o.SerialDevice);
        } else if (a == QLatin1String("--simulate")) {
            o.Simulate = true;
            // The scenario is optional. The next argument is taken as the scenario only when it is
            // not a switch or a traffic file. So "--simulate log.trc" leaves log.trc to be read as
            // a file, while "--simulate s.ini" sets Scenario.
            if (i + 1 < arguments.size()) {
                const QString next = arguments[i + 1];
                const bool switchWord = next.startsWith(QLatin1Char('-')) ||
                                        next.compare(QLatin1String("/Translate"), Qt::CaseInsensitive) == 0 ||
                                        next.compare(QLatin1String("/ForceStart"), Qt::CaseInsensitive) == 0 ||
                                        next.endsWith(QLatin1String(".trf"), Qt::CaseInsensitive) ||
                                        next.endsWith(QLatin1String(".trc"), Qt::CaseInsensitive);
                if (!switchWord) o.Scenario = arguments[++i];
            }
        } else if (a == QLatin1String("--print-status")) {
            o.PrintStatus = true;
        } else if (a.compare(QLatin1String("/Translate"), Qt::CaseInsensitive) == 0 ||
                   a.compare(QLatin1String("--translate"), Qt::CaseInsensitive) == 0 ||
                   a.compare(QLatin1String("/ForceStart"), Qt::CaseInsensitive) == 0 ||
                   a.compare(QLatin1String("--forcestart"), Qt::CaseInsensitive) == 0 ||
                   a.startsWith(QLatin1String("-platform")) || a.startsWith(QLatin1String("-style"))) {
            if ((a == QLatin1String("-platform") || a == QLatin1String("-style")) && i + 1 < arguments.size()) ++i;
        } else if (!a.startsWith(QLatin1Char('-'))) {
            o.Files << a;
        } else {
            o.Error = QStringLiteral("unknown option %1 (see --help)").arg(a);
            break;
        }
        // Stops at the first error, so Error always names the first problem.
        if (!o.Error.isEmpty()) break;
    }
    if (o.Error.isEmpty()) {
        // Each chosen link counts once, and --tcp counts only when its port is above 0. For
        // example, "--tcp h:1 --simulate" gives 2 and is rejected.
        int links = (o.TcpPort > 0 ? 1 : 0) + (o.SerialDevice.isEmpty() ? 0 : 1) + (o.Simulate ? 1 : 0);
        if (links > 1) o.Error = QStringLiteral("choose one of --tcp, --serial and --simulate");
    }
    return o;
}

QString TKvxOptions::HelpText() {
    return QStringLiteral(
        "Usage: kvxtesttool [options] [FILE...]\n"
        "Service and test tool for the KVX field bus: talks to one bus master module over the test\n"
        "unit's serial port or over TCP.\n"
        "\n"
        "Options:\n"
        "  --tcp HOST:PORT        use the TCP link to that host and port (for this run only)\n"
        "  --serial DEVICE        use that serial device, skipping the port discovery (this run only)\n"
        "  --simulate [SCENARIO]  start the virtual module inside the tool on a free loopback port and\n"
        "                         connect to it; SCENARIO is a scenario file (default: built-in)\n"
        "  --settings FILE        use this ini file instead of the per-user one\n"
        "  --print-status         print the status bar's link and module texts as they change\n"
        "  --version              print the version and end\n"
        "  --help                 print this text and end\n"
        "  /Translate             start the translation workbench\n"
        "  /ForceStart            start even when another instance runs\n"
        "  FILE                   open a saved traffic log in its window: a driver traffic file (.trc)\n"
        "                         in the CAN traffic log, a bus traffic file (.trf) in the KVX traffic log\n"
        "\n"
        "Exit codes: 1 normal end, 2 test unit not found (cancelled), 3 text documents missing,\n"
        "0 for --help and --version, 4 for a command line that cannot be used.\n");
}
