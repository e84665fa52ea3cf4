#pragma once
// `kvx autodetect`: the autodetection engine without its window. Once the module answers, one run
// with the options of the standard level searches the bus; the re-initialisation that follows the
// first run is awaited too. The tree is printed as the window shows it, or with --json the elements,
// the tree and the errors.

#include "cli_link.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class TAnalogMailbox;
class TAutodetectEngine;
class TDriverPacketService;
class TKVXTexts;

class TCliAutodetect : public QObject {
    Q_OBJECT
public:
    TCliAutodetect(const TCliOptions& options, TCliLink& link, const TKVXTexts* texts, QObject* parent = nullptr);
    ~TCliAutodetect() override;

    // Waits for the module, runs the search and calls done with the exit code.
    void Run(std::function<void(int)> done);
    // Stops a run in progress (SIGINT, SIGTERM); the module leaves single step.
    void Cancel();

    // The tree as lines, each child indented by two spaces more than its parent.
    QString TreeText() const;
    QJsonObject Json() const;
    const TAutodetectEngine* Engine() const { return FEngine.get(); }

private:
    void Start();
    void CheckEnd();
    void Finish(int code);

    TCliOptions FOptions;
    TCliLink& FLink;
    const TKVXTexts* FTexts;
    std::unique_ptr<TDriverPacketService> FPackets;
    std::unique_ptr<TAnalogMailbox> FMailbox;
    std::unique_ptr<TAutodetectEngine> FEngine;
    QTimer FEndCheck;
    std::function<void(int)> FDone;
    bool FCancelled = false;
};
