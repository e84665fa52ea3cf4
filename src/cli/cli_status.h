#pragma once
// `kvx status`: connects, waits for the module's answer to the life check and prints the link, the
// hub, the operating mode, the hardware type and the loop side as the status bar shows them, and the
// module's identification. `kvx ident` prints the link and the identification alone.

#include "cli_ident.h"
#include "cli_link.h"

#include <QObject>
#include <QTimer>
#include <functional>

class TCliStatus : public QObject {
    Q_OBJECT
public:
    TCliStatus(const TCliOptions& options, TCliLink& link, QObject* parent = nullptr);

    // Runs the command; done gets the exit code once the output is written.
    void Run(std::function<void(int)> done);

    // The lines of the text output and the JSON object (tests use them too).
    QString Text() const;
    QByteArray Json(const QString& error) const;

private:
    void ModuleFound();
    void ReadIdentification();
    void Print(bool identComplete);
    bool IdentOnly() const { return FOptions.Command == ccIdent; }

    TCliOptions FOptions;
    TCliLink& FLink;
    std::function<void(int)> FDone;
    QTimer FHubWait;
    bool FWaitingForHub = false;
    int FStatusPackets = 0;
    TCliIdent FIdent;
};
