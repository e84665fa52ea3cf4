// kvx-sim: the virtual bus master module as a program. Serves TCP and/or a pseudo-terminal, takes
// console commands on standard input, and ends on SIGINT, SIGTERM or "quit" (end of standard input
// alone does not end it, so it can run in the background).

#include "baud_rates.h"
#include "sim_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace {

// The signal handler only writes one byte here. The read end wakes the event loop, which does the
// actual quitting.
int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    // The result is ignored because the handler has nothing to do on failure.
    [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &c, 1);
}

// Flushed at once so a reader on a pipe sees each line, such as the link lines, without waiting
// for buffering.
void Out(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Every error line carries the program name as a prefix.
void Err(const QString& text) {
    const QByteArray bytes = QStringLiteral("kvx-sim: %1\n").arg(text).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString OptionsHelp() {
    return QStringLiteral(
        "Usage: kvx-sim [--tcp PORT] [--pty PATH] [--baud RATE] [--scenario FILE] [--seed N] [--trace]\n"
        "               [--eeprom FILE] [--bind ADDRESS] [--time-scale F] [--any-baud]\n"
        "\n"
        "The virtual KVX bus master module. With neither --tcp nor --pty it listens on TCP port 12322.\n"
        "The first output lines name the links it serves.\n"
        "\n"
        "Options:\n"
        "  --tcp PORT        serve the TCP link (4-byte header) on PORT; 0 picks a free port\n"
        "  --bind ADDRESS    address of the TCP server (default 127.0.0.1)\n"
        "  --pty PATH        serve the serial link on a pseudo-terminal, linked at PATH\n"
        "                    (an existing symbolic link there is replaced, other files are not)\n"
        "  --baud RATE       power-on baud rate (2400, 4800, 9600, 19200, 38400, 115200;\n"
        "                    default from the scenario, 9600 built in)\n"
        "  --any-baud        answer on the pseudo-terminal at any port speed\n"
        "  --scenario FILE   scenario file (JSON); default: the built-in scenario\n"
        "  --eeprom FILE     keep the EEPROM image in FILE (default: in memory only)\n"
        "  --seed N          seed of the random source (default 1)\n"
        "  --time-scale F    multiply simulated delays, e.g. the reset silence, by F (default 1)\n"
        "  --trace           print every datagram in and out (passwords masked)\n"
        "  --version         print the version and end\n"
        "  --help            this text\n"
        "\n"
        "The write password is the scenario's \"Password\"; the environment variable\n"
        "KVX_SIM_PASSWORD overrides it.\n"
        "\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvx-sim"));

    QCommandLineParser parser;
    // Single-dash words such as -tcp are parsed as long options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption tcpOpt(QStringLiteral("tcp"), {}, QStringLiteral("PORT"));
    // Bind, seed and time-scale have defaults, so value() returns them when the option is not
    // given.
    const QCommandLineOption bindOpt(QStringLiteral("bind"), {}, QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption ptyOpt(QStringLiteral("pty"), {}, QStringLiteral("PATH"));
    const QCommandLineOption baudOpt(QStringLiteral("baud"), {}, QStringLiteral("RATE"));
    const QCommandLineOption anyBaudOpt(QStringLiteral("any-baud"));
    const QCommandLineOption scenarioOpt(QStringLiteral("scenario"), {}, QStringLiteral("FILE"));
    const QCommandLineOption eepromOpt(QStringLiteral("eeprom"), {}, QStringLiteral("FILE"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), {}, QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption scaleOpt(QStringLiteral("time-scale"), {}, QStringLiteral("F"), QStringLiteral("1"));
    const QCommandLineOption traceOpt(QStringLiteral("trace"));
    const QCommandLineOption helpOpt(QStringList{QStringLiteral("help"), QStringLiteral("h")});
    const QCommandLineOption versionOpt(QStringLiteral("version"));
    for (const auto& o : {tcpOpt, bindOpt, ptyOpt, baudOpt, anyBaudOpt, scenarioOpt, eepromOpt, seedOpt, scaleOpt,
                          traceOpt, helpOpt, versionOpt})
        parser.addOption(o);
    // parse is used instead of process, so that errors exit with 2 and help and version exit with
    // 0 from this code.
    if (!parser.parse(app.arguments())) {
        Err(parser.errorText() + QStringLiteral(" (see --help)"));
        return 2;
    }
    if (parser.isSet(helpOpt)) {
        Out(OptionsHelp() + TSimControl::HelpText());
        return 0;
    }
    if (parser.isSet(versionOpt)) {
        Out(QStringLiteral("kvx-sim " KVX_VERSION));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        Err(QStringLiteral("unexpected argument \"%1\" (see --help)").arg(parser.positionalArguments().first()));
        return 2;
    }

    // The scenario comes first; --baud and then KVX_SIM_PASSWORD override what it sets.
    TSimScenario scenario = DefaultSimScenario();
    if (parser.isSet(scenarioOpt)) {
        QString error;
        const auto s = LoadSimScenario(parser.value(scenarioOpt), &error);
        if (!s) {
            Err(error);
            return 2;
        }
        scenario = *s;
    }
    if (parser.isSet(baudOpt)) {
        const int rate = parser.value(baudOpt).toInt();
        // A negative index means the rate is not one of the supported ones.
        if (BaudRateIndexOf(rate) < 0) {
            Err(QStringLiteral("--baud must be 2400, 4800, 9600, 19200, 38400 or 115200"));
            return 2;
        }
        scenario.PowerOnBaud = rate;
    }
    const QByteArray envPassword = qgetenv("KVX_SIM_PASSWORD");
    // Only the first 10 bytes are used. An unset or empty variable keeps the scenario's password.
    if (!envPassword.isEmpty()) scenario.Password = envPassword.left(10);

    TSimSettings settings;
    bool ok = false;
    // toUInt fails on text, negative numbers and values above 32 bits.
    settings.Seed = parser.value(seedOpt).toUInt(&ok);
    if (!ok) {
        Err(QStringLiteral("--seed must be a number 0..4294967295"));
        return 2;
    }
    settings.TimeScale = parser.value(scaleOpt).toDouble(&ok);
    // Written as !(x > 0.0) so that NaN is rejected too.
    if (!ok || !(settings.TimeScale > 0.0) || settings.TimeScale > 1000.0) {
        Err(QStringLiteral("--time-scale must be a number above 0 and at most 1000"));
        return 2;
    }
    settings.BaudAgnostic = parser.isSet(anyBaudOpt);

    TSimServerOptions options;
    options.Scenario = scenario;
    options.Settings = settings;
    options.EepromFile = parser.value(eepromOpt);
    options.PtyLink = parser.value(ptyOpt);
    options.Pty = parser.isSet(ptyOpt);
    // TCP runs when asked for or when no pseudo-terminal is; both can run together.
    options.Tcp = parser.isSet(tcpOpt) || !parser.isSet(ptyOpt);
    options.TcpPort = TSimTcpLink::DefaultPort;
    if (parser.isSet(tcpOpt)) {
        const uint p = parser.value(tcpOpt).toUInt(&ok);
        if (!ok || p > 65535) {
            Err(QStringLiteral("--tcp must be a port number 0..65535"));
            return 2;
        }
        options.TcpPort = quint16(p);
    }
    // setAddress accepts only a literal IP address, not a host name.
    if (!options.Bind.setAddress(parser.value(bindOpt))) {
        Err(QStringLiteral("--bind needs an IP address"));
        return 2;
    }
    if (options.Pty && options.PtyLink.isEmpty()) {
        Err(QStringLiteral("--pty needs a path for the link"));
        return 2;
    }

    TSimServer server;
    QString error;
    if (!server.Start(options, &error)) {
        Err(error);
        return 2;
    }
    TSimModule& module = *server.Module();
    // trace is captured by reference by both sinks and the console switch. It outlives them
    // because main returns only after Stop.
    bool trace = parser.isSet(traceOpt);
    module.SetTraceSink([&trace](const QString& line) {
        if (trace) Out(line);
    });
    module.SetLogSink([&trace](const QString& line) {
        if (!trace) Err(line); // with the trace on, the same text is in the trace
    });

    // Signals end the event loop through a pipe, so that the links close and the link file goes. Set
    // up before the links are announced: whoever reads them may signal at once.
    if (::pipe(SignalPipe) == 0) {
        // Close-on-exec keeps the pipe ends out of child processes.
        fcntl(SignalPipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(SignalPipe[1], F_SETFD, FD_CLOEXEC);
        // sa_flags stays zero, so there is no SA_RESTART: a read interrupted by a signal returns
        // EINTR, which the console reader handles.
        struct sigaction sa{};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        // Owned by app; quit makes exec return so that server.Stop runs.
        auto* sn = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(sn, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    }
    // Writing to a closed socket or terminal then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    for (const QString& line : server.LinkLines()) Out(line);
    Out(QStringLiteral("scenario \"%1\", hardware type %2; type \"help\" for commands")
            .arg(scenario.Name, QLatin1String(HardwareTypeShortName(scenario.HardwareType))));

    // Console on standard input.
    TSimControl& control = *server.Control();
    control.SetTraceSwitch([&trace](bool on) { trace = on; });
    // pending keeps a partial line between reads.
    QByteArray pending;
    auto* console = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(console, &QSocketNotifier::activated, &app, [&] {
        char buf[1024];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) return;
            console->setEnabled(false); // end of input: keep serving
            return;
        }
        pending.append(buf, n);
        // After 64 KiB without a newline the buffer is dropped, and the partial line with it.
        if (pending.size() > 64 * 1024) pending.clear(); // a line that never ends
        qsizetype nl;
        // Complete lines run in order. A quit stops before the remaining lines in the buffer.
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            bool quit = false;
            const QString reply = control.Execute(line, &quit);
            if (!reply.isEmpty()) Out(reply);
            if (quit) {
                QCoreApplication::quit();
                return;
            }
        }
    });

    // The exit code comes from exec: 0 after quit, whether it came from the console or a signal.
    const int rc = app.exec();
    server.Stop(); // closes the links and removes the terminal's link file
    return rc;
}
