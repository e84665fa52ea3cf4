#pragma once
// `kvx eeprom read|dump|write`: the memory access engine without its window. read prints a range as
// dump rows, dump saves it to a dump file (the file appears only when the whole range was read),
// write checks a dump file whole and writes it line by line, each line verified against what the
// module stored. Writes need the write password from the environment; it is never printed.

#include "cli_link.h"
#include "eeprom_access.h"

#include <QObject>
#include <functional>

class TCliEeprom : public QObject {
    Q_OBJECT
public:
    TCliEeprom(const TCliOptions& options, TCliLink& link, QObject* parent = nullptr);

    // Checks what can be checked before the link starts (the dump file to write, the password);
    // false with *error, and nothing is sent.
    bool Prepare(QString* error);
    void Run(std::function<void(int)> done);
    // Ends a transfer early (a signal): a dump being saved is not written.
    void Cancel();

    QString Text(bool ok, const QString& reason) const;
    QByteArray Json(bool ok, const QString& reason) const;

private:
    void Start();
    void Ended();
    void Report(bool ok, const QString& reason);

    TCliOptions FOptions;
    TCliLink& FLink;
    TEepromAccess FEngine;
    QString FMessage;
    int FLines = 0;
    bool FRunning = false;
    bool FReported = false;
    std::function<void(int)> FDone;
};
