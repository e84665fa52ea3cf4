#include "cli_link.h"

#include "datagram_types.h"
#include "ini_file_x.h"
#include "link_choice.h"
#include "serial_access.h"
#include "sim_scenario.h"
#include "sim_server.h"

#include <QFileInfo>

TCliLink::TCliLink(const TCliOptions& options, QObject* parent)
    : QObject(parent), FOptions(options), FHub(std::make_unique<TCOM>()) {
    FState = std::make_unique<TModuleStateKeeper>(*FHub);
    FTimeout.setSingleShot(true);
    connect(&FTimeout, &QTimer::timeout, this, [this] {
        // A serial port that never opened explains the silence better than the time-out does.
        if (FHub->SerialInterface() && !FHub->SerialPortOpen() && !FHub->Settings().Port.isEmpty()) {
            Finish(ceNotFound, SerialAccessMessage(ReadSerialDeviceFacts(FHub->Settings().Port)));
            return;
        }
        Finish(ceNotFound, QStringLiteral("the module did not answer at %1 within %2 s")
                               .arg(LinkText())
                               .arg(FOptions.TimeoutSeconds));
    });
    connect(FHub.get(), &TCOM::SerialAccessProblem, this, [this](const QString& text) { Finish(ceNotFound, text); });
    FConfirmTimer.setSingleShot(true);
    connect(&FConfirmTimer, &QTimer::timeout, this, [this] {
        if (auto done = std::exchange(FConfirm, {})) done(false);
    });
    connect(FState.get(), &TModuleStateKeeper::StatusPacket, this, [this] {
        if (FDone && FHub->PortStatus().ComStatus == psOK) Finish(ceSuccess, QString());
    });
    connect(FHub.get(), &TCOM::TestUnitNotFound, this,
            [this] { Finish(ceNotFound, QStringLiteral("Testunit not found")); });
    connect(FHub.get(), &TCOM::ConnectionLost, this, [this] {
        if (FAnswered) emit ConnectionLost();
        Finish(ceNotFound, QStringLiteral("Test Unit USB connection lost"));
    });
    // The answer to the operating mode request of Confirm. The life check asks with its own type, so
    // no other request brings this answer while kvx runs.
    FHub->RegisterReceiver(DTMPModuleOperatingModeRespond, [this](const TDebugDatagram&) {
        FConfirmTimer.stop();
        if (auto done = std::exchange(FConfirm, {})) done(true);
    });
}

TCliLink::~TCliLink() {
    // The engines registered with the hub go first; the hub before the module it talks to.
    FState.reset();
    FHub.reset();
    FSim.reset();
}

void TCliLink::LoadSettings() {
    // One read of the ini file into memory: the hub and the engines never see the file itself, so
    // nothing can be written back to it.
    const QString name = FOptions.SettingsFile.isEmpty() ? DefaultIniFileName() : FOptions.SettingsFile;
    if (!QFileInfo::exists(name)) return;
    TIniFileX ini(name);
    ini.Open();
    for (const QString& section : ini.ReadSections())
        for (const auto& kv : ini.ReadSectionValues(section)) FSettings.WriteString(section, kv.first, kv.second);
    ini.Close();
}

bool TCliLink::Start(QString* error) {
    LoadSettings();
    TLinkChoice link = FOptions.Link;
    if (FOptions.Simulate) {
        TSimServerOptions o;
        if (!FOptions.Scenario.isEmpty()) {
            QString why;
            const auto scenario = LoadSimScenario(FOptions.Scenario, &why);
            if (!scenario) {
                *error = QStringLiteral("scenario %1: %2").arg(FOptions.Scenario, why);
                return false;
            }
            o.Scenario = *scenario;
        }
        o.Settings.TimeScale = FOptions.TimeScale;
        FSim = std::make_unique<TSimServer>();
        QString why;
        if (!FSim->Start(o, &why)) {
            *error = QStringLiteral("the virtual module could not start: %1").arg(why);
            return false;
        }
        link.TcpHost = QStringLiteral("127.0.0.1");
        link.TcpPort = FSim->TcpPort();
    }
    // The write password comes from the environment only; it is never printed.
    FHub->SetPassword(qEnvironmentVariable(cWritePasswordVariable));
    // As the tool starts: the expert options at their safe values, the stored link, then the link of
    // the command line for this run. The stored link counts as chosen for the run: kvx has no
    // authority level, so leaving expert mode does not put a stored TCP link back to serial.
    FHub->SetLinkForced(true);
    FHub->SetExpertMode(false);
    FHub->Start(&FSettings);
    if (link.Chosen()) ApplyLinkChoice(*FHub, link);
    FHub->SetApplicationStarted(true);
    return true;
}

void TCliLink::WaitForModule(TDone done) {
    FDone = std::move(done);
    FTimeout.start(FOptions.TimeoutSeconds * 1000);
}

void TCliLink::Finish(int code, const QString& why) {
    if (!FDone) return;
    FTimeout.stop();
    if (code == ceSuccess) FAnswered = true;
    auto done = std::exchange(FDone, {});
    done(code, why);
}

void TCliLink::Confirm(int timeoutMs, std::function<void(bool)> done) {
    FConfirm = std::move(done);
    FConfirmTimer.start(timeoutMs);
    SendDebugCommand(*FHub, DTPMModuleOperatingModeRequest);
}

QString TCliLink::StatusText() const { return PortStatusText(FHub->PortStatus(), FHub->Settings()); }

QString TCliLink::LinkText() const { return ::LinkText(FHub->PortStatus(), FHub->Settings()); }
