#pragma once
// The command line of `kvx`: a subcommand, the common link options, the options of the subcommand,
// and the exit codes every subcommand shares.

#include "link_choice.h"

#include <QString>
#include <QStringList>

enum TCliExit : int {
    ceSuccess = 0,
    ceJobFailed = 1,      // the job failed; one line on stderr says what
    ceNotFound = 2,       // the test unit or the module was not found
    ceDataMissing = 3,    // a data file (XML text list) is missing
    ceBadCommandLine = 4, // the command line cannot be used
};

enum TCliCommand : uint8_t {
    ccNone,
    ccHelp,
    ccStatus,
    ccLog,
    ccShow,
    ccConfig,
    ccIdent,
    ccEeprom,
    ccDynData,
    ccBusTest,
    ccAutodetect,
    ccHwTest,
    ccScript,
    ccCommandCount // behind the last command
};
enum TLogKind : uint8_t { lkBus, lkDriver };
enum TShowFormat : uint8_t { sfText, sfCsv, sfJson };
enum TEepromAction : uint8_t { eaRead, eaDump, eaWrite };
enum TBusTestAction : uint8_t { btRead, btWrite };

struct TCliOptions {
    TCliCommand Command = ccNone;
    bool Help = false;     // --help of a subcommand (or "kvx help [COMMAND]")
    QString HelpTopic;     // the subcommand whose help is asked for; empty: the overview
    bool Json = false;     // --json

    // Links (status, log)
    TLinkChoice Link;
    bool Simulate = false;
    QString Scenario;
    QString SettingsFile;
    int TimeoutSeconds = 10;
    // autodetect with --simulate: the virtual module and the search run this many times as fast.
    double TimeScale = 1.0;

    // log
    TLogKind LogKind = lkBus;
    QString Out;
    double DurationSeconds = 0; // 0: no duration
    qint64 Count = 0;           // 0: no count (log); show: 0 = to the end
    bool Waveforms = false;

    // show, config download
    QString File;
    // config download: download even when the module holds the configuration already
    bool Force = false;
    TShowFormat Format = sfText;
    qint64 From = 0;

    // eeprom: the range of read and dump (hexadecimal on the command line, as in the window)
    TEepromAction Eeprom = eaRead;
    int Address = 0;
    int ByteCount = 0x40;

    // dyndata: the layout file (".msg") and the file to save the reading to (".dyn")
    QString Layout;
    QString Save;
    // bustest: read (saved to Out when given) or write File
    TBusTestAction BusTest = btRead;
    // hwtest: memory, inputs, short, limit, ert or reset
    QString HwTest;
    // script run: NAME=VALUE pairs, the stepping interval, the answer wait and the time limit (0: none)
    QStringList Sets;
    QStringList Expects;
    int StepMs = 10;
    double AnswerTimeoutSeconds = 10;
    double ScriptTimeoutSeconds = 0;

    QString Error; // set when the command line cannot be used

    bool LinkCommand() const {
        return Command == ccStatus || Command == ccLog || Command == ccConfig || Command == ccIdent || Command == ccEeprom ||
               Command == ccDynData || Command == ccBusTest || Command == ccAutodetect || Command == ccHwTest ||
               Command == ccScript;
    }

    // arguments without the program name.
    static TCliOptions Parse(const QStringList& arguments);
    // The help text of a subcommand ("status", "log", "show"), or the overview for any other topic.
    static QString HelpText(const QString& topic);
};

// The environment variable that carries the module's write password (never the command line).
constexpr const char* cWritePasswordVariable = "KVX_WRITE_PASSWORD";
