/*
 * Parses a host:port text, applies a command-line link choice to the hub, and builds the status
 * bar's link texts from the port status and settings.
 */
#include "link_choice.h"

bool ParseHostPort(const QString& text, QString* host, int* port) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // A missing colon or one at position 0 (empty host) is rejected; "::1:80" splits at the last
    // colon into "::1" and port 80.
    if (colon <= 0) return false;
    bool ok = false;
    const int p = text.mid(colon + 1).toInt(&ok);
    if (!ok || p < 1 || p > 65535) return false;
    *host = text.left(colon);
    *port = p;
    return true;
}

void ApplyLinkChoice(TCOM& hub, const TLinkChoice& choice) {
    hub.SetLinkForced(choice.Chosen());
    // When both a TCP port and a serial device are given, TCP wins.
    if (choice.TcpPort > 0) {
        hub.SetMainTcpHost(choice.TcpHost);
        hub.SetMainTcpPort(choice.TcpPort);
        hub.SetSerialInterface(false);
    } else if (!choice.SerialDevice.isEmpty()) {
        hub.SetSerialInterface(true);
        hub.VPortChange(choice.SerialDevice);
        // The serial search starts by trying the stored rate.
        hub.SwitchBaudrate(true);
    }
}

QString LinkText(const TPortStatus& status, const TComSettings& settings) {
    if (!settings.SerialIF) return QStringLiteral("%1:%2").arg(settings.MainTcpHost).arg(settings.MainTcpPort);
    QString text = status.ComPort;
    if (status.Baudrate > 0) text += QLatin1Char(' ') + QString::number(status.Baudrate);
    return text;
}

QString PortStatusText(const TPortStatus& status, const TComSettings& settings) {
    // While the link is up, a faulty last packet replaces the link text entirely.
    if ((status.ComStatus == psOK || status.ComStatus == psFixed) && status.PacketStatus != pkOK)
        return PacketStatusText(status.PacketStatus);
    QString text = LinkText(status, settings);
    switch (status.ComStatus) {
    case psSearching: text += QStringLiteral(" ?"); break;
    case psNOK: text += QStringLiteral(" Error"); break;
    case psOK: text += QStringLiteral(" OK"); break;
    case psFixed: text += QStringLiteral(" fixed"); break;
    // An unknown status value still shows its number.
    default: text += QStringLiteral("portstat%1").arg(int(status.ComStatus)); break;
    }
    return text;
}
