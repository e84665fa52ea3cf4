#pragma once
// The virtual module with a bus of the test's choice, reached through the tool's own hub over a real
// TCP connection on loopback. Requests go out through TCOM::SendDebugDatagram, answers come back
// through its receiver registry.

#include "com_hub.h"
#include "datagram_records.h"
#include "datagram_types.h"
#include "settings_store.h"
#include "sim_bus.h"
#include "sim_server.h"

#include <QTest>
#include <optional>

struct TBusTelegramResult {
    int Status = -1;
    QByteArray Sent;     // the telegram bytes the answer echoes
    QByteArray Received; // the element's answer bytes
};

class TSimBusRig {
public:
    TSimServer Sim;
    TMemorySettingsStore Settings;
    TCOM Hub;
    QList<TDebugDatagram> In;
    QString Error;

    // Starts the module with a scenario of the given "Bus" value and connects the hub. Life checks of
    // the hub stay off, so that the status the test reads is the first one read since a trip.
    bool Start(const QByteArray& busJson, double timeScale = 0.01) {
        const QByteArray json = "{\"HardwareType\": \"KVXiHub\", \"Bus\": " + busJson + "}";
        const auto scenario = ParseSimScenario(json, &Error);
        if (!scenario) return false;
        return Start(*scenario, timeScale);
    }
    bool Start(const TSimScenario& scenario, double timeScale = 0.01) {
        TSimServerOptions o;
        o.Scenario = scenario;
        o.Settings.TimeScale = timeScale;
        if (!Sim.Start(o, &Error)) return false;
        Settings.WriteBool("COM", "CBSerialIF.Checked", false);
        Settings.WriteBool("COM", "CBLifeTest.Checked", false);
        Settings.WriteBool("COM", "CBAutoStart.Checked", false);
        Settings.WriteString("COM", "VLayer3Port.Text", "0");
        Settings.WriteString("COM", "VMainTcpHost.Text", "127.0.0.1");
        Settings.WriteString("COM", "VMainTcpPort.Text", QString::number(Sim.TcpPort()));
        Hub.SetApplicationStarted(true);
        Hub.SetExpertMode(true); // keeps the TCP link and the life checks off
        Hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        for (int t : {DTMPSingleStepRespondLL, DTMPKVXSwitchStatus, DTMPERTSwitchStatus, DTMPSingleStepStatus, DTMPAnalogRespond,
                      DTMPHwTstDataRespond, DTCPGetAux1Value, DTCPGetAux2Value, DTCPLifeCheck, DTMPLifeCheck})
            Hub.RegisterReceiver(t, [this](const TDebugDatagram& d) { In << d; });
        Hub.Start(&Settings);
        if (!QTest::qWaitFor([this] { return Hub.MainTcpPortConnected(); }, 10000)) {
            Error = QStringLiteral("the hub did not connect");
            return false;
        }
        // Normal operation is reached after the bus start.
        return QTest::qWaitFor([this] { return Sim.Module()->ModuleStatus() == msOperation; }, 10000);
    }

    TSimModule& Module() { return *Sim.Module(); }
    TSimBus& Bus() { return Sim.Module()->Bus(); }

    // Sends one request and waits for the answer of the given type.
    std::optional<TDebugDatagram> Request(int dtype, const QByteArray& data, int answerType) {
        In.clear();
        Hub.SendDebugDatagram(MakeDatagram(dtype, data));
        std::optional<TDebugDatagram> got;
        (void)QTest::qWaitFor(
            [&] {
                for (const TDebugDatagram& d : In)
                    if (d.DType == answerType) {
                        got = d;
                        return true;
                    }
                return false;
            },
            5000);
        return got;
    }

    TBusTelegramResult Telegram(const QByteArray& bytes) { return Raw330(char(bytes.size()) + bytes); }
    TBusTelegramResult Raw330(const QByteArray& data) {
        TBusTelegramResult r;
        const auto a = Request(DTPMSingleStepCommandLL, data, DTMPSingleStepRespondLL);
        if (!a) return r;
        const QByteArray d(reinterpret_cast<const char*>(a->Data), a->Size);
        const int n = uint8_t(d.at(0));
        if (d.size() < n + 3) return r;
        r.Sent = d.mid(1, n);
        r.Status = uint8_t(d.at(n + 1));
        r.Received = d.mid(n + 3, uint8_t(d.at(n + 2)));
        return r;
    }
    static QByteArray Two(int a, int b) { return QByteArray(1, char(a)) + char(b); }
    int KvxSwitch(int mask, int states) { return Byte(DTPMKVXSwitchSet, Two(mask, states), DTMPKVXSwitchStatus); }
    int ErtSwitch(int mask, int states) { return Byte(DTPMERTSwitchSet, Two(mask, states), DTMPERTSwitchStatus); }
    int SingleStep(int mode) { return Byte(DTPMSingleStepMode, Two(mode, 0), DTMPSingleStepStatus); }
    double Analog(int channel) {
        const auto a = Request(DTPMAnalogRequest, QByteArray(1, char(channel)), DTMPAnalogRespond);
        return a ? TRecvFloatDatagram::Read(*a).Value : qQNaN();
    }
    // Hardware test data (2041): the answer's byte values.
    QByteArray HwTest(int code) {
        const auto a = Request(DTPMHwTstDataGet, QByteArray(1, char(code)), DTMPHwTstDataRespond);
        if (!a) return {};
        const TModuleTestPacket p = TModuleTestPacket::Read(*a);
        return QByteArray(reinterpret_cast<const char*>(p.ByteVal.data()), 2);
    }
    // Sets a hardware test threshold (2040 with a float in amperes).
    void HwThreshold(int code, float amperes) {
        TModuleTestPacket p;
        p.DType = DTPMHwTstRequest;
        p.TestType = uint8_t(code);
        p.SetFloatVal(amperes);
        TDebugDatagram d;
        p.Write(d);
        Request(d.DType, QByteArray(reinterpret_cast<const char*>(d.Data), d.Size), DTMPHwTstDataRespond);
    }
    // The controller's AUX value (3050 [5] -> 3055, [4] -> 3054).
    double ControllerAux(int which) {
        const auto a = Request(DTPCGetADCValues, QByteArray(1, char(which)), which == 5 ? DTCPGetAux1Value : DTCPGetAux2Value);
        if (!a || a->Size < 4) return qQNaN();
        float v = 0;
        std::memcpy(&v, a->Data, 4);
        return v;
    }
    // The status packet read by a life check.
    std::optional<TModuleStatusPacket> Status() {
        const auto a = Request(DTPMLifeCheck, {}, DTMPLifeCheck);
        if (!a) return std::nullopt;
        return TModuleStatusPacket::Read(*a);
    }
    // The AUX relay byte of the controller's life check (1 = 12 V).
    int AuxRelayReported() {
        const auto a = Request(DTPCLifeCheck, {}, DTCPLifeCheck);
        return a && a->Size >= 3 ? a->Data[2] : -1;
    }
    // Sends a request that has no answer and waits until the module has taken it.
    void Send(int dtype, const QByteArray& data) {
        const int before = int(Module().TraceEntries().size());
        Hub.SendDebugDatagram(MakeDatagram(dtype, data));
        (void)QTest::qWaitFor(
            [&] {
                const auto& t = Module().TraceEntries();
                for (int i = qMax(0, before); i < t.size(); ++i)
                    if (t[i].Direction == TSimTraceEntry::tdIn && t[i].DType == dtype) return true;
                return false;
            },
            5000);
    }

private:
    int Byte(int dtype, const QByteArray& data, int answerType) {
        const auto a = Request(dtype, data, answerType);
        return a && a->Size >= 1 ? a->Data[0] : -1;
    }
};
