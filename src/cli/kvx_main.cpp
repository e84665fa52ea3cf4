// kvx: the command-line twin of the KVX test tool. It runs the tool's engines without a window:
// the link status, logging the bus and driver traffic into traffic files, and decoding such files.

#include "can_traffic_log.h"
#include "cli_config.h"
#include "cli_dyn_data.h"
#include "cli_bus_test.h"
#include "cli_autodetect.h"
#include "cli_eeprom.h"
#include "cli_hwtest.h"
#include "cli_link.h"
#include "cli_log.h"
#include "cli_options.h"
#include "cli_output.h"
#include "cli_script.h"
#include "cli_status.h"
#include "kvx_texts.h"
#include "termination_signals.h"
#include "traffic_show.h"

#include <QCoreApplication>
#include <QTextStream>
#include <csignal>
#include <memory>

namespace {

// Writes to stderr as "kvx <command>: text", or as "kvx: text" when the command is empty (as for
// command-line errors). Qt::endl flushes each line, so the line is out before the exit code is
// returned.
void Fail(const QString& command, const QString& text) {
    QTextStream(stderr) << "kvx" << (command.isEmpty() ? QString() : QLatin1Char(' ') + command) << ": " << text
                        << Qt::endl;
}

// The protocol texts as the tool loads them. A missing XML document ends with exit code 3; a missing
// text list is a warning, as in the window.
bool LoadTexts(TKVXTexts& texts, const QString& command) {
    // Any warning that contains carriage returns has them turned into blanks, so that each warning
    // stays on one stderr line after the command prefix.
    texts.SetWarningHandler([command](const QString& w) {
        QString line = w;
        line.replace(QLatin1Char('\r'), QLatin1Char(' '));
        Fail(command, QStringLiteral("warning: ") + line);
    });
    texts.LoadTextLists();
    // Only the outcome of activating the XML documents decides success; problems with the text
    // lists surface only through the warning handler.
    if (texts.ActivateDocuments()) return true;
    QString why = texts.XmlFailureMessage();
    why.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // simplified() collapses the remaining runs of whitespace in the failure text into single
    // blanks.
    Fail(command, QStringLiteral("data file missing: ") + why.simplified());
    return false;
}

// Decodes a traffic file synchronously, with no link and no event loop. The file's kind is found
// first, because it decides what must be loaded before showing.
int RunShow(const TCliOptions& o) {
    TKVXTexts texts;
    TCanTrafficLog driver;
    QString why;
    const TTrafficFileKind kind = IdentifyTrafficFile(o.File, &why);
    // A file that cannot be opened, is empty, or has an unknown or truncated marker is reported
    // with the reason IdentifyTrafficFile filled in.
    if (kind == tkForeign) {
        Fail(QStringLiteral("show"), why);
        return ceJobFailed;
    }
    // Only bus files need the protocol texts. Driver files leave texts empty and use the driver
    // description instead.
    if (kind == tkBus && !LoadTexts(texts, QStringLiteral("show"))) return ceDataMissing;
    if (kind == tkDriver) {
        const TMsgReadResult r = driver.ReadDescription();
        // w is a copy, so replacing its carriage returns leaves the result's list untouched.
        // Description warnings never stop the show.
        for (QString w : r.Warnings) Fail(QStringLiteral("show"), QStringLiteral("warning: ") + w.replace(QLatin1Char('\r'), QLatin1Char(' ')));
    }
    TLineOutput out(stdout);
    TTrafficShow show(&texts, &driver, o.Format, out);
    const TShowResult r = show.Show(o.File, o.From, o.Count);
    // TLineOutput buffers the lines; Flush reports whether everything reached stdout. Because
    // SIGPIPE is ignored, a closed pipe shows up here as false.
    const bool written = out.Flush();
    // Warnings are printed first. A decoding error then wins over a write failure, so the exit
    // code reports the file's problem.
    for (const QString& w : r.Warnings) Fail(QStringLiteral("show"), QStringLiteral("warning: ") + w);
    if (!r.Error.isEmpty()) {
        Fail(QStringLiteral("show"), r.Error);
        return ceJobFailed;
    }
    if (!written) {
        Fail(QStringLiteral("show"), QStringLiteral("the output could not be written"));
        return ceJobFailed;
    }
    return ceSuccess;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KVXTestTool"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    std::signal(SIGPIPE, SIG_IGN); // a closed pipe is a write error, not the end of the process

    // mid(1) drops the program name. --version is honoured only as the sole argument; with
    // anything else it goes through the option parser.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--version")}) {
        // KVX_VERSION is a string literal joined to the text at compile time.
        QTextStream(stdout) << "kvx " KVX_VERSION "\n";
        return ceSuccess;
    }
    const TCliOptions o = TCliOptions::Parse(arguments);
    if (!o.Error.isEmpty()) {
        Fail(QString(), o.Error);
        return ceBadCommandLine;
    }
    // Help is answered before any file, text or link is touched, so it works without data files or
    // a module.
    if (o.Help || o.Command == ccHelp) {
        QTextStream(stdout) << TCliOptions::HelpText(o.HelpTopic);
        return ceSuccess;
    }
    if (o.Command == ccShow) return RunShow(o);

    // status and log: the link and the event loop.
    const QString command = o.Command == ccStatus   ? QStringLiteral("status")
                            : o.Command == ccIdent  ? QStringLiteral("ident")
                            : o.Command == ccEeprom ? QStringLiteral("eeprom")
                            : o.Command == ccHwTest ? QStringLiteral("hwtest")
                            : o.Command == ccConfig ? QStringLiteral("config")
                            : o.Command == ccDynData ? QStringLiteral("dyndata")
                            : o.Command == ccBusTest ? QStringLiteral("bustest")
                            : o.Command == ccAutodetect ? QStringLiteral("autodetect")
                            : o.Command == ccScript ? QStringLiteral("script")
                                                    : QStringLiteral("log");
    // The texts are declared before every worker, so they outlive the workers that hold a pointer
    // to them. Only a bus log and autodetect load them.
    TKVXTexts texts;
    if (o.Command == ccLog && o.LogKind == lkBus && !LoadTexts(texts, command)) return ceDataMissing;
    if (o.Command == ccAutodetect && !LoadTexts(texts, command)) return ceDataMissing;

    TTerminationSignals signalsIn;
    // Stays ceJobFailed unless finish runs with a worker's code.
    int exitCode = ceJobFailed;
    // Every worker's done callback lands here: it keeps the code for main's return value and ends
    // the event loop.
    auto finish = [&exitCode](int code) {
        exitCode = code;
        QCoreApplication::exit(code);
    };
    // The link is created before the workers, which keep references to it, and is reset after all
    // of them.
    auto link = std::make_unique<TCliLink>(o);
    std::unique_ptr<TCliStatus> status;
    std::unique_ptr<TCliLog> log;
    std::unique_ptr<TCliConfig> config;
    std::unique_ptr<TCliEeprom> eeprom;
    std::unique_ptr<TCliDynData> dynData;
    std::unique_ptr<TCliBusTest> busTest;
    std::unique_ptr<TCliAutodetect> autodetect;
    std::unique_ptr<TCliHwTest> hwtest;
    std::unique_ptr<TCliScript> script;
    QString error;
    // Each branch builds one worker. Workers with a Prepare step check their options before the
    // link starts, so a bad argument fails without connecting.
    if (o.Command == ccConfig) {
        config = std::make_unique<TCliConfig>(o, *link);
        if (!config->Prepare(&error)) {
            Fail(command, error);
            return ceJobFailed;
        }
        // Config, dyndata, hwtest and status simply end with ceJobFailed on a termination signal.
        // The other workers are asked to stop themselves and report their own code through finish.
        QObject::connect(&signalsIn, &TTerminationSignals::Requested, [&finish] { finish(ceJobFailed); });
    } else if (o.Command == ccScript) {
        script = std::make_unique<TCliScript>(o, *link);
        if (!script->Prepare(&error)) {
            // Script errors use their own "error:" prefix instead of the command prefix.
            QTextStream(stderr) << "error: " << error << Qt::endl;
            return ceJobFailed;
        }
        // Passing the worker as the context object drops the connection when the worker is
        // destroyed.
        QObject::connect(&signalsIn, &TTerminationSignals::Requested, script.get(), [&script] { script->Stop(); });
    } else if (o.Command == ccEeprom) {
        eeprom = std::make_unique<TCliEeprom>(o, *link);
        if (!eeprom->Prepare(&error)) {
            Fail(command, error);
            return ceJobFailed;
        }
        QObject::connect(&signalsIn, &TTerminationSignals::Requested, eeprom.get(), [&eeprom] { eeprom->Cancel(); });
    } else if (o.Command == ccDynData) {
        dynData = std::make_unique<TCliDynData>(o, *link);
        QObject::connect(&signalsIn, &TTerminationSignals::Requested, [&finish] { finish(ceJobFailed); });
    } else if (o.Command == ccBusTest) {
        busTest = std::make_unique<TCliBusTest>(o, *link);
        if (!busTest->Prepare(&error)) {
            Fail(command, error);
            return ceJobFailed;
        }
        QObject::connect(&signalsIn, &TTerminationSignals::Requested, busTest.get(), [&busTest] { busTest->Cancel(); });
    } else if (o.Command == ccAutodetect) {
        autodetect = std::make_unique<TCliAutodetect>(o, *link, &texts);
        QObject::connect(&signalsIn, &TTerminationSignals::Requested, autodetect.get(), [&autodetect] { autodetect->Cancel(); });
    } else if (o.Command == ccHwTest) {
        hwtest = std::make_unique<TCliHwTest>(o, *link);
        QObject::connect(&signalsIn, &TTerminationSignals::Requested, [&finish] { finish(ceJobFailed); });
    } else if (o.Command == ccStatus || o.Command == ccIdent) {
        status = std::make_unique<TCliStatus>(o, *link);
        QObject::connect(&signalsIn, &TTerminationSignals::Requested, [&finish] { finish(ceJobFailed); });
    } else {
        // Every remaining command is log. The texts are handed over only for bus logging; driver
        // logging gets nullptr.
        log = std::make_unique<TCliLog>(o, *link, o.LogKind == lkBus ? &texts : nullptr);
        if (!log->Prepare(&error)) {
            Fail(command, error);
            return ceJobFailed;
        }
        QObject::connect(&signalsIn, &TTerminationSignals::Requested, log.get(), [&log] { log->End(leSignal); });
    }
    // The link starts only after the worker is built and connected. TCliStatus, for one, registers
    // its receivers on the link's hub in its constructor, so they are in place before any datagram
    // arrives.
    if (!link->Start(&error)) {
        Fail(command, error);
        return ceJobFailed;
    }
    // Exactly one of these pointers is set, so exactly one worker runs.
    if (status) status->Run(finish);
    if (config) config->Run(finish);
    if (eeprom) eeprom->Run(finish);
    if (dynData) dynData->Run(finish);
    if (busTest) busTest->Run(finish);
    if (autodetect) autodetect->Run(finish);
    if (hwtest) hwtest->Run(finish);
    if (log) log->Run(finish);
    if (script) script->Run(finish);
    QCoreApplication::exec();
    // The workers are reset explicitly, before the link they reference is destroyed.
    script.reset();
    log.reset();
    eeprom.reset();
    dynData.reset();
    busTest.reset();
    autodetect.reset();
    hwtest.reset();
    status.reset();
    config.reset();
    link.reset();
    return exitCode;
}
