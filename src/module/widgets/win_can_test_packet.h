#pragma once
// TWinCanTestPacket, "Send Driver Packets": sends driver interface packets as a driver program would.
// Its engine is the application's TDriverPacketService (packets, connection check, module packets,
// timers, poll reference); the window shows it and keeps the packet field's overwrite editing.

#include "driver_packets.h"
#include "kvx_debug_form.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class TWinCanTestPacket : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "WinCanTestPacket";
    static constexpr const char* cCaption = "Send Driver Packets";
    static constexpr int cHelpContext = 1402;
    static constexpr int cWidth = 360;

    TWinCanTestPacket(TWindowHost* host, TDriverPacketService& engine, QWidget* parent = nullptr);

    TDriverPacketService& Engine() { return FEngine; }
    // Shows the driver traffic log window; set by the application.
    std::function<void()> ShowTrafficWindow;

    void SendClick();
    void PollClick();

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void SaveExtraToIni(TIniFileX& ini, const QString& section) override;

private:
    void TimersChanged();
    static double Seconds(const QLineEdit* edit, double def);

    TDriverPacketService& FEngine;
    QComboBox* VPacket;
    QCheckBox* CBSend;
    QLineEdit* VSendTimer;
    QCheckBox* CBPoll;
    QLineEdit* VPollTimer;
    QCheckBox* CBAutopoll;
    QCheckBox* CBTrafficWindow;
    QLabel* ImgWarning;
};
