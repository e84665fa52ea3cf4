#pragma once
// The hub's settings, section "COM" of the per-user ini file.

#include "driver_server.h"
#include "life_check.h"
#include "settings_store.h"
#include "tcp_link.h"

#include <QString>

// Those of the life check: "CBSerialIF.Checked", "VBaudrate" (written only; "115200" at every start),
// "CBSwitchModuleBaud.Checked", "CBLifeTest.Checked", "VLifeTest.Text" (tenths of a second, 1..99)
// and "CBLifeCheckOpMode.Checked".
struct TComSettings : TLifeCheckSettings {
    QString Port;                  // "VPort.Text" (written only)
    bool ShowLifeTest = false;     // "CBShowLifeTest.Checked"
    bool AutoStart = true;         // "CBAutoStart.Checked"
    bool TestLoop = false;         // "CBTestLoop.Checked"
    bool Layer3Connect = false;    // "CBLayer3Connect.Checked"
    bool ShowL3Packets = false;    // "CBShowL3Packets.Checked"
    QString MainTcpHost = QStringLiteral("localhost"); // "VMainTcpHost.Text"
    int MainTcpPort = DefaultMainTcpPort;               // "VMainTcpPort.Text"
    bool Layer3AllowRemote = false; // "CBLayer3AllowRemote.Checked": accept drivers from other hosts
    int Layer3Port = DefaultDriverServerPort; // "VLayer3Port.Text": the driver program's server port

    static constexpr const char* Section = "COM";
    void Load(const TSettingsStore& store);
    void Save(TSettingsStore& store) const;
};
