#pragma once
// The command line of the tool.

#include <QString>
#include <QStringList>

struct TKvxOptions {
    QString SettingsFile;   // --settings FILE
    QString TcpHost;        // --tcp HOST:PORT
    int TcpPort = 0;
    QString SerialDevice;   // --serial DEVICE
    bool Simulate = false;  // --simulate [SCENARIO]
    QString Scenario;
    bool PrintStatus = false; // --print-status: print the status bar's link and module panels
    bool ShowHelp = false;
    bool ShowVersion = false;
    QStringList Files;      // saved traffic logs to open: ".trc" in the driver log, others in the bus log
    QString Error;          // a command line that cannot be used
    QStringList Arguments;  // all of them, for the single-instance and "/Translate" tests

    static TKvxOptions Parse(const QStringList& arguments);
    static QString HelpText();
};
