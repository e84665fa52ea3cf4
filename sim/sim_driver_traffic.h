#pragma once
// The virtual module's report of its driver traffic. While the tool has switched the reporting on
// (DTPMCanModeSet with 3), every driver packet the module receives is reported as DTMPCanLogCMData
// (1004, driver to module) and every driver packet it sends as DTMPCanLogMCData (1003, module to
// driver); any other mode stops the reports. A simulated panel on the driver interface polls the
// module at a fixed interval while the reports are on, so that the log shows traffic of its own.

#include "frame.h"

#include <QObject>
#include <QTimer>
#include <functional>

class TSimDriverTraffic : public QObject {
    Q_OBJECT
public:
    static constexpr uint8_t cReportMode = 3;
    static constexpr int cPanelIntervalMs = 1000; // before the time scale
    static constexpr uint8_t cPanelPollType = 127; // "Polling Request"

    using TSend = std::function<void(const TDebugDatagram&)>;
    using TScale = std::function<int(int)>;
    // send: hands a report to every port; scale: applies the module's time scale to a delay.
    TSimDriverTraffic(TSend send, TScale scale, QObject* parent = nullptr);

    // DTPMCanModeSet: 3 reports, anything else stops.
    void SetMode(uint8_t mode);
    bool Reporting() const { return FMode == cReportMode; }
    uint8_t Mode() const { return FMode; }

    // A driver packet (DTCanMessage, Size = data count) the module received or sent.
    void PacketReceived(const TDebugDatagram& dg);
    void PacketSent(const TDebugDatagram& dg);

    // The simulated panel: polls the module at its address; an interval of 0 switches it off.
    void SetPanel(uint8_t moduleAddress, int intervalMs);
    // The module's answer to the panel's poll carries this status byte.
    std::function<uint8_t()> ModuleStatus;

    int ReportsSent() const { return FReports; }

private:
    void Report(int dtype, const TDebugDatagram& packet);
    void PanelTick();
    void UpdatePanelTimer();

    TSend FSend;
    TScale FScale;
    uint8_t FMode = 0;
    uint8_t FModuleAddress = 1;
    int FPanelIntervalMs = cPanelIntervalMs;
    int FReports = 0;
    QTimer FPanelTimer;
};
