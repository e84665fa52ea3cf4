#pragma once
// `kvx script run FILE`: the script sequencer without its window. The script is loaded before the
// link starts, run from a reset once the module answers, with the --set variables entered after the
// reset; each message is printed as it is made. At any end the engine is made inactive as when the
// window is hidden (timers removed, module back in normal operation) and the result is printed.

#include "autodetect_engine.h"
#include "cli_link.h"
#include "driver_packets.h"
#include "sequencer_engine.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class TCliScript : public QObject {
    Q_OBJECT
public:
    TCliScript(const TCliOptions& options, TCliLink& link, QObject* parent = nullptr);
    ~TCliScript() override;

    // Loads the script; false with *error when it cannot be read. Action declaration errors go to stderr.
    bool Prepare(QString* error);
    void Run(std::function<void(int)> done);
    // SIGINT or SIGTERM.
    void Stop();

    TSequencerEngine& Engine() { return *FEngine; }

private:
    void Start();
    void Finish(bool ok, const QString& error);
    void Complete();
    void Print(const QByteArray& line);
    bool Evaluate(const QString& pair, QString* name, int32_t* value);

    TCliOptions FOptions;
    TCliLink& FLink;
    TDriverPacketService FPackets;
    TAutodetectEngine FAuto;
    TAutodetectTransport FTransport;
    std::unique_ptr<TSequencerEngine> FEngine;
    QTimer FAnswerTimer, FLimitTimer, FDrainTimer;
    std::function<void(int)> FDone;
    int FWaitLine = 0;
    int FDrainTicks = 0;
    bool FFinished = false;
    bool FOk = false;
    QString FError;
};
