#pragma once
// `kvx hwtest memory|inputs|short|limit|ert|reset`: runs one of the module's built-in hardware tests
// through the window's engine (THardwareTestEngine) and prints each lamp's result; exit code 1 when
// one failed or the answer did not come.

#include "cli_link.h"
#include "hardware_test.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

class TCliHwTest : public QObject {
    Q_OBJECT
public:
    TCliHwTest(const TCliOptions& options, TCliLink& link, QObject* parent = nullptr);

    // The test names the command takes.
    static QStringList TestNames();
    void Run(std::function<void(int)> done);

    // One lamp's result: its caption, its value and the word printed for it.
    struct TLampResult {
        QString Name;
        int Value = 0;
        QString Result;
        bool Failed = false;
    };
    QList<TLampResult> Results() const;

private:
    void StartTest();
    void Check();
    void Report(bool answered);
    QList<THwLamp> Lamps() const;

    TCliOptions FOptions;
    TCliLink& FLink;
    THardwareTestEngine FEngine;
    QTimer FTimeout;
    std::function<void(int)> FDone;
    bool FReported = false;
    bool FResetStarted = false;
    QList<int> FAnswers; // test types of the answers that came
};
