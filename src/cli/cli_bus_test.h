#pragma once
// `kvx bustest read [--save FILE.kbt]` and `kvx bustest write FILE.kbt`: the bus test programme
// editor's engine without its window. read prints the programme as the window's tree shows it (and
// saves it as a bus test file); write loads and checks the file before the link starts, writes it
// cycle by cycle and prints what the module stored. A cycle without an answer ends the job with exit
// code 1 and its name.

#include "bus_test_engine.h"
#include "cli_link.h"

#include <QObject>
#include <functional>

class TCliBusTest : public QObject {
    Q_OBJECT
public:
    TCliBusTest(const TCliOptions& options, TCliLink& link, QObject* parent = nullptr);

    // write: reads and checks the file; false with *error, and nothing is sent.
    bool Prepare(QString* error);
    void Run(std::function<void(int)> done);
    void Cancel();

    QString Text(bool ok, const QString& reason) const;
    QByteArray Json(bool ok, const QString& reason) const;

private:
    void Start();
    void Finished(bool ok);
    void Report(bool ok, const QString& reason);

    TCliOptions FOptions;
    TCliLink& FLink;
    TBusTestEngine FEngine;
    QString FStatus;
    bool FRunning = false;
    bool FReported = false;
    std::function<void(int)> FDone;
};
