/*
 * Owns the virtual module and its optional TCP and pseudo-terminal links. Start first discards any
 * previous run, then creates the module, binds the EEPROM file and opens each requested link.
 * Finally it builds the control object over them. Every failure calls Stop, so no partial set
 * remains.
 */
#include "sim_server.h"

#include <QStringList>

TSimServer::TSimServer(QObject* parent) : QObject(parent) {}

TSimServer::~TSimServer() { Stop(); }

bool TSimServer::Start(const TSimServerOptions& options, QString* error) {
    Stop();
    FModule = std::make_unique<TSimModule>(options.Scenario, options.Settings);
    if (!options.EepromFile.isEmpty() && !FModule->BindEepromFile(options.EepromFile, error)) {
        Stop();
        return false;
    }
    if (options.Tcp) {
        FTcp = std::make_unique<TSimTcpLink>(*FModule);
        if (!FTcp->Listen(options.Bind, options.TcpPort, error)) {
            Stop();
            return false;
        }
    }
    // A link path alone also asks for a pseudo-terminal.
    if (options.Pty || !options.PtyLink.isEmpty()) {
        FPty = std::make_unique<TSimPtyLink>(*FModule);
        if (!FPty->Open(options.PtyLink, error)) {
            Stop();
            return false;
        }
    }
    // Null link pointers tell the control object which links are absent.
    FControl = std::make_unique<TSimControl>(*FModule, FTcp.get(), FPty.get());
    return true;
}

void TSimServer::Stop() {
    // Reverse order of creation: the control object first, then the links, then the module that
    // all of them were given.
    FControl.reset();
    FPty.reset();
    FTcp.reset();
    FModule.reset();
}

QString TSimServer::PtyPath() const {
    if (!FPty) return {};
    return FPty->LinkPath().isEmpty() ? FPty->DevicePath() : FPty->LinkPath();
}

QStringList TSimServer::LinkLines() const {
    QStringList l;
    if (FTcp) l << QStringLiteral("TCP %1:%2").arg(FTcp->Address().toString()).arg(FTcp->Port());
    if (FPty)
        l << QStringLiteral("PTY %1 -> %2 at %3 baud")
                 .arg(PtyPath(), FPty->DevicePath())
                 .arg(FModule->CurrentBaud());
    return l;
}
