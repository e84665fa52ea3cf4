#pragma once
// The link chosen for one run on a command line (TCP host and port, or a serial device), applied to
// the hub the same way by the tool and by `kvx`, and the text of the link as the status bar shows it.

#include "com_hub.h"

#include <QString>

struct TLinkChoice {
    QString TcpHost;      // --tcp HOST:PORT
    int TcpPort = 0;      // 0: no TCP link chosen
    QString SerialDevice; // --serial DEVICE
    bool Chosen() const { return TcpPort > 0 || !SerialDevice.isEmpty(); }
};

// Reads "HOST:PORT" (the last colon separates the port, 1..65535). False leaves host and port alone.
bool ParseHostPort(const QString& text, QString* host, int* port);

// Applies the choice after TCOM::Start: a TCP link or a serial device replaces the stored link for
// this run (the settings are not changed by it), and leaving expert mode keeps it. Nothing happens
// without a choice.
void ApplyLinkChoice(TCOM& hub, const TLinkChoice& choice);

// The link panel of the status bar: the packet status while the link is up and the last packet was
// faulty; otherwise the port and rate (serial) or host:port (TCP) followed by " ?", " Error", " OK"
// or " fixed".
QString PortStatusText(const TPortStatus& status, const TComSettings& settings);

// The link without its state: the port and rate (serial) or host:port (TCP).
QString LinkText(const TPortStatus& status, const TComSettings& settings);
