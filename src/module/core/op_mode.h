#pragma once
// The module's operating mode: the last reported mode, the mode buttons (one exclusive group: a
// pressed button waits for its report), the command that stores a new mode in the module and the
// warm start that makes it take effect after the next report.

#include "com_hub.h"
#include "datagram_records.h"

#include <QObject>
#include <array>

class TDriverPacketService;

constexpr int maxOpModes = 10;

struct TOpMode {
    int Mode = 0;
    bool Immediate = false;
    bool ButtonDown = false;
    bool Bold = false; // the module reported this mode
    QString Caption;
};

struct TOpModes {
    int Count = 0;
    std::array<TOpMode, maxOpModes> Entries;
};

class TModuleOpModeControl : public QObject {
    Q_OBJECT
public:
    // The warm start goes through the driver packet service, so that the driver traffic log shows it.
    TModuleOpModeControl(TCOM& hub, TDriverPacketService& packets, QObject* parent = nullptr);

    // Registers the receiver of the mode reports (2002 and the status packet 701), once.
    void Start();
    bool Started() const { return FStarted; }
    // Fills the button table the first time.
    void CreateButtons();
    const TOpModes& OpModes() const { return FOpModes; }
    // Asks the module for its mode (2001).
    void RequestMode();

    // A click on a button: an up button goes down and the command is sent (true); a button that is
    // already down sends nothing. aReset: the "perform automatic warmstart" box.
    bool ButtonClick(int index, bool aReset);
    // Sends the command for a mode; presses the matching button when there is one.
    void OpModeSet(int aOpMode, bool aImmediate, bool aReset);
    // Shows a mode as reported without sending anything (no warm start either).
    void OpModeSetActive(int aOpMode);

    void RecvModuleOperatingMode(const TDebugDatagram& d);

    int ActOperatingMode = -1; // -1 until the first report
    bool ActImmediate = false;
    bool ResetModule = false;
    bool DontSendPacket = false;

    // The command byte of a mode: the mode, plus 128 when it takes effect at once.
    static uint8_t CommandByte(int aOpMode, bool aImmediate) {
        return uint8_t((aOpMode & OpModeMask) | (aImmediate ? OpModeStartImmediatelyMask : 0));
    }

signals:
    void Changed();
    void WarmStartSent();

private:
    void ApplyReport(uint8_t modeByte);
    TCOM& FHub;
    TDriverPacketService& FPackets;
    TOpModes FOpModes;
    bool FStarted = false;
};
