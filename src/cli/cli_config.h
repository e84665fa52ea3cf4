#pragma once
// `kvx config download FILE [--force]`: interprets a configuration text, downloads it to the module
// in driver packets with its CRC, and reports whether the module now holds it. The engine is the
// window's (TKvxConfigTransfer) with a call-back instead of boxes.

#include "cli_link.h"
#include "config_transfer.h"
#include "driver_packets.h"

#include <QObject>
#include <QTimer>
#include <functional>

class TCliConfig : public QObject {
    Q_OBJECT
public:
    TCliConfig(const TCliOptions& options, TCliLink& link, QObject* parent = nullptr);

    // Reads the file before the link starts; false with *error when it cannot be read.
    bool Prepare(QString* error);
    // Runs the download once the module answers; done gets the exit code after the output.
    void Run(std::function<void(int)> done);

    // The text and the JSON object of the result (tests use them too).
    QString Text(bool ok, const QString& reason) const;
    QByteArray Json(bool ok, const QString& reason) const;

private:
    void Download();
    void Report(bool ok, const QString& reason);

    TCliOptions FOptions;
    TCliLink& FLink;
    TDriverPacketService FPackets;
    TKvxConfigTransfer FTransfer;
    QStringList FLines;
    QTimer FTimeout;
    std::function<void(int)> FDone;
    bool FReported = false;
};
