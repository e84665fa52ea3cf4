#pragma once
// The control interface of the virtual module for tests and demonstrations: one line-oriented command
// language, used by the executable's console on standard input and callable in-process.

#include <QString>
#include <QStringList>
#include <functional>

class TSimModule;
class TSimTcpLink;
class TSimPtyLink;

class TSimControl {
public:
    TSimControl(TSimModule& module, TSimTcpLink* tcp, TSimPtyLink* pty) : FModule(module), FTcp(tcp), FPty(pty) {}

    // Executes one command line and returns its reply (empty for none). Sets *quit for "quit".
    QString Execute(const QString& line, bool* quit = nullptr);

    // The command list shown by "help" and by kvx-sim --help.
    static QString HelpText();

    // Called by "trace on|off"; without it the command only answers.
    void SetTraceSwitch(std::function<void(bool)> f) { FTraceSwitch = std::move(f); }

private:
    QString ExecuteSerial(const QStringList& words);

    TSimModule& FModule;
    TSimTcpLink* FTcp;
    TSimPtyLink* FPty;
    std::function<void(bool)> FTraceSwitch;
};
