/*
 * Turns driver packets into log reports while the mode is cReportMode, and runs a timer that
 * stands in for a panel polling the module and the module's reply. SetMode and SetPanel both go
 * through UpdatePanelTimer, so the timer runs only while reporting is on and the interval is
 * positive. PanelTick checks the mode again and stops the timer itself if reporting has ended.
 */
#include "sim_driver_traffic.h"

#include "datagram_types.h"

#include <cstring>

TSimDriverTraffic::TSimDriverTraffic(TSend send, TScale scale, QObject* parent)
    : QObject(parent), FSend(std::move(send)), FScale(std::move(scale)) {
    connect(&FPanelTimer, &QTimer::timeout, this, &TSimDriverTraffic::PanelTick);
}

void TSimDriverTraffic::SetMode(uint8_t mode) {
    FMode = mode;
    UpdatePanelTimer();
}

void TSimDriverTraffic::SetPanel(uint8_t moduleAddress, int intervalMs) {
    FModuleAddress = moduleAddress;
    FPanelIntervalMs = qMax(0, intervalMs);
    UpdatePanelTimer();
}

void TSimDriverTraffic::UpdatePanelTimer() {
    if (Reporting() && FPanelIntervalMs > 0) {
        // The scale callback may shrink a delay to zero; qMax keeps at least 1 ms. For example, a
        // scale that maps 1000 to 0 still fires every 1 ms.
        FPanelTimer.start(qMax(1, FScale ? FScale(FPanelIntervalMs) : FPanelIntervalMs));
    } else {
        FPanelTimer.stop();
    }
}

void TSimDriverTraffic::Report(int dtype, const TDebugDatagram& packet) {
    if (!Reporting() || !FSend) return;
    // A report carries the packet as it went over the driver interface: type, address, data.
    TDebugDatagram r;
    r.DType = uint16_t(dtype);
    // At most 8 data bytes are reported, so a packet with Size 12 is logged with only its first 8
    // bytes.
    r.Size = uint16_t(qMin<int>(packet.Size, 8));
    std::memcpy(r.Data, packet.Data, r.Size);
    ++FReports;
    FSend(r);
}

void TSimDriverTraffic::PacketReceived(const TDebugDatagram& dg) {
    if (dg.DType == DTCanMessage) Report(DTMPCanLogCMData, dg);
}

void TSimDriverTraffic::PacketSent(const TDebugDatagram& dg) {
    if (dg.DType == DTCanMessage) Report(DTMPCanLogMCData, dg);
}

void TSimDriverTraffic::PanelTick() {
    if (!Reporting()) {
        FPanelTimer.stop();
        return;
    }
    TDebugDatagram poll = MakeDatagram(DTCanMessage, {cPanelPollType, FModuleAddress});
    Report(DTMPCanLogCMData, poll);
    // Without a ModuleStatus callback the answer carries status 0.
    const uint8_t status = ModuleStatus ? ModuleStatus() : 0;
    TDebugDatagram answer = MakeDatagram(DTCanMessage, {cPanelPollType, FModuleAddress, status});
    Report(DTMPCanLogMCData, answer);
}
