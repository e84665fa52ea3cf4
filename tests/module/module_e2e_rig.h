#pragma once
// The virtual module on loopback TCP (or a pseudo-terminal) and a hub connected to it, for the
// module engines' end-to-end tests. The module's trace tells what it received and answered.

#include "com_hub.h"
#include "sim_control.h"
#include "sim_module.h"
#include "sim_pty_link.h"
#include "sim_scenario.h"
#include "sim_tcp_link.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace kvxtest {

struct TModuleRig {
    QTemporaryDir Dir;
    TSimScenario Scenario = DefaultSimScenario();
    std::unique_ptr<TSimModule> Module;
    std::unique_ptr<TSimTcpLink> Tcp;
    std::unique_ptr<TSimPtyLink> Pty;
    std::unique_ptr<TSimControl> Control;
    TMemorySettingsStore Settings;
    TCOM Hub;
    int Probes = 0;

    explicit TModuleRig(int hwType = HwKVXiHub, bool serial = false) {
        Scenario.HardwareType = hwType;
        Scenario.PowerOnBaud = 115200;
        Scenario.Password = "Secret42";
        TSimSettings s;
        s.TimeScale = 0.02;
        Module = std::make_unique<TSimModule>(Scenario, s);
        QString err;
        Settings.WriteBool("COM", "CBSerialIF.Checked", serial);
        Settings.WriteString("COM", "VLayer3Port.Text", "0");
        if (serial) {
            Pty = std::make_unique<TSimPtyLink>(*Module);
            if (!Pty->Open(Dir.filePath("module"), &err)) qWarning() << err;
        } else {
            Tcp = std::make_unique<TSimTcpLink>(*Module);
            if (!Tcp->Listen(QHostAddress::LocalHost, 0, &err)) qWarning() << err;
            Settings.WriteString("COM", "VMainTcpHost.Text", "127.0.0.1");
            Settings.WriteString("COM", "VMainTcpPort.Text", QString::number(Tcp->Port()));
        }
        Control = std::make_unique<TSimControl>(*Module, Tcp.get(), Pty.get());
        Hub.SetApplicationStarted(true);
        Hub.SetExpertMode(true);
        Hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        Hub.RegisterReceiver(DTMPHwTstDataRespond, [this](const TDebugDatagram&) { ++Probes; });
        if (serial) Hub.VPortChange(Pty->LinkPath());
    }
    // Starts the hub and waits until the link is up.
    bool Start() {
        Hub.Start(&Settings);
        if (Pty) return QTest::qWaitFor([&] { return Hub.PortStatus().ComStatus == psOK; }, 15000);
        return QTest::qWaitFor([&] { return Hub.MainTcpPortConnected(); }, 5000);
    }
    // A request whose answer comes after the answers to everything sent before it (one ordered link):
    // once it is back, nothing sent earlier is still on its way.
    bool Probe() {
        const int before = Probes;
        SendDebugCommand(Hub, DTPMHwTstRequest, 3, 0, 0, 0, 0);
        return QTest::qWaitFor([&] { return Probes > before; }, 5000);
    }
    // What the module received (DType and data), in order.
    QList<QPair<int, QByteArray>> In() const {
        QList<QPair<int, QByteArray>> r;
        for (const TSimTraceEntry& e : Module->TraceEntries())
            if (e.Direction == TSimTraceEntry::tdIn && e.DType != DTPMLifeCheck && e.DType != DTPMHwTstRequest &&
                e.DType != DTPCLifeCheck)
                r.append({e.DType, e.Data});
        return r;
    }
    QList<int> InTypes() const {
        QList<int> t;
        for (const auto& p : In()) t << p.first;
        return t;
    }
    int CountIn(int dtype) const { return int(InTypes().count(dtype)); }
};

} // namespace kvxtest
