#pragma once
// `kvx log bus|driver`: switches the module's bus traffic log or driver traffic report on through the
// engine of that log, lets the engine write its traffic file, and ends after a duration, after a
// number of entries, on SIGINT or SIGTERM, or when the link is lost. The engine writes into hidden
// files beside the target; at the end the log is switched off, the files are closed and moved to
// their names in one step each, so the names only ever hold complete files.

#include "cli_link.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class TKVXTexts;
class TKVXTrafficLog;
class TCanTrafficLog;

enum TLogEnd : uint8_t { leNone, leCount, leDuration, leSignal, leConnectionLost, leNotFound };

class TCliLog : public QObject {
    Q_OBJECT
public:
    // texts: the protocol texts of the bus traffic log (element types are learned with them); may be
    // null for the driver log.
    TCliLog(const TCliOptions& options, TCliLink& link, TKVXTexts* texts, QObject* parent = nullptr);
    ~TCliLog() override;

    // Creates the engine and its files and registers it with the hub (before the hub starts).
    bool Prepare(QString* error);
    // Waits for the module, then logs until the end; done gets the exit code.
    void Run(std::function<void(int)> done);
    // Ends the log the orderly way (a signal). Further calls while ending do nothing.
    void End(TLogEnd reason);

    qint64 Entries() const;
    QString TrafficName() const { return FOptions.Out; }
    QString EdgesName() const;

private:
    void CheckCount();
    void Progress();
    void Close();
    bool MoveFiles(QString* error);
    void RemoveTemporaryFiles();
    void Report(int code, const QString& error);

    TCliOptions FOptions;
    TCliLink& FLink;
    TKVXTexts* FTexts;
    QString FTempBase;
    std::unique_ptr<TKVXTrafficLog> FBus;
    std::unique_ptr<TCanTrafficLog> FDriver;
    std::function<void(int)> FDone;
    QTimer FDurationTimer;
    QTimer FProgressTimer;
    QElapsedTimer FRunning;
    bool FProgress = false;
    bool FLogging = false;
    TLogEnd FEnd = leNone;
    qint64 FFinalCount = 0;
};
