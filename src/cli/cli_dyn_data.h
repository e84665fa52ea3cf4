#pragma once
// `kvx dyndata [--layout FILE.msg] [--save FILE.dyn]`: one reading of the module's dynamic data as
// the window does it (common data, the hub controller's operating time, every element), printed as
// the common rows, the element rows and the element sums, or as one JSON object. The engine is the
// window's (TKVXDynData).

#include "cli_link.h"
#include "dyn_data.h"

#include <QObject>
#include <QTimer>
#include <functional>

class TCliDynData : public QObject {
    Q_OBJECT
public:
    TCliDynData(const TCliOptions& options, TCliLink& link, QObject* parent = nullptr);

    // Runs the reading once the module answers; done gets the exit code after the output.
    void Run(std::function<void(int)> done);

    QString Text() const;
    QByteArray Json(bool complete, const QString& error) const;
    const TKVXDynData& Engine() const { return FEngine; }

private:
    void Check();
    void Report(bool complete, const QString& error);

    TCliOptions FOptions;
    TCliLink& FLink;
    TKVXDynData FEngine;
    QTimer FTimeout;
    std::function<void(int)> FDone;
    bool FReported = false;
    QStringList FWarnings;
};
