#pragma once
// The virtual module with its links in one object, for in-process use (tests, demonstrations, the
// tool's simulate mode) and for the kvx-sim executable.

#include "sim_control.h"
#include "sim_module.h"
#include "sim_pty_link.h"
#include "sim_tcp_link.h"

#include <QHostAddress>
#include <QObject>
#include <memory>

struct TSimServerOptions {
    TSimScenario Scenario = DefaultSimScenario();
    TSimSettings Settings;
    bool Tcp = true;
    QHostAddress Bind = QHostAddress(QHostAddress::LocalHost);
    quint16 TcpPort = 0;   // 0: a free port (read it back with TcpPort())
    QString PtyLink;       // empty: no pseudo-terminal; otherwise the path of its symbolic link
    bool Pty = false;      // a pseudo-terminal without a link (DevicePath() names it)
    QString EepromFile;    // empty: the EEPROM lives in memory
};

class TSimServer : public QObject {
    Q_OBJECT
public:
    explicit TSimServer(QObject* parent = nullptr);
    ~TSimServer() override;

    // Creates the module and opens the links; false with *error when one cannot be opened.
    bool Start(const TSimServerOptions& options, QString* error);
    void Stop();

    TSimModule* Module() const { return FModule.get(); }
    TSimTcpLink* Tcp() const { return FTcp.get(); }
    TSimPtyLink* Pty() const { return FPty.get(); }
    TSimControl* Control() const { return FControl.get(); }
    quint16 TcpPort() const { return FTcp ? FTcp->Port() : 0; }
    // The path the tool opens: the link when there is one, else the terminal device.
    QString PtyPath() const;
    // The lines kvx-sim prints first: one per link.
    QStringList LinkLines() const;

private:
    // Declared in this order so that the links go before the module they serve.
    std::unique_ptr<TSimModule> FModule;
    std::unique_ptr<TSimTcpLink> FTcp;
    std::unique_ptr<TSimPtyLink> FPty;
    std::unique_ptr<TSimControl> FControl;
};
