#pragma once
// The module's built-in hardware tests as the virtual module plays them: memory results, the LEDs
// and inputs of the board, the current-limit detectors, what a hardware reset does to the link, and
// the controller's 256 port bits with their direction and level (bit-wise hardware access).

#include "frame.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

// One port bit of the scenario's "Ports" list.
struct TSimPortBit {
    int Bit = 0;            // 0..255
    bool Output = false;    // direction
    int Level = 0;          // an output's level, or the level driven onto an input
    bool Changeable = false; // the direction may be switched
};

// The scenario's "HwTest" object and "Ports" list.
struct TSimHwTestSettings {
    bool RamOk = true;
    bool FlashOk = true;
    bool EepromOk = true;
    bool PushButton = false; // pressed
    bool Tamper = false;     // open
    std::array<bool, 3> Limit = {false, false, false}; // current limit on B wire, B wire +, A wire
    bool ResetDrops = true;  // a hardware or watchdog reset takes the module off the link for a while
    QList<TSimPortBit> Ports;
};

class TSimHwTest {
public:
    explicit TSimHwTest(const TSimHwTestSettings& settings = {});
    void Apply(const TSimHwTestSettings& settings);
    const TSimHwTestSettings& Settings() const { return FSettings; }

    // Answers the tests 0, 1, 2, 5, 16 and 17 (true, answer filled); false for the others.
    bool HandleTest(const TDebugDatagram& request, TDebugDatagram* answer);
    // Bit-wise hardware access: 2020/2023 act only in full stop (2020 only on changeable bits);
    // 2021/2024 are answered in every mode. Returns true with an answer to send.
    bool HandlePortRequest(const TDebugDatagram& request, bool fullStop, TDebugDatagram* answer, QString* note);

    bool ResetDrops() const { return FSettings.ResetDrops; }
    // LED n (1..6) state as last set (1 on, 2 off); index 0 unused, 7 the MID LED.
    int Led(int n) const { return n >= 0 && n < int(FLeds.size()) ? FLeds[size_t(n)] : 0; }
    // A port bit: direction (true output), level read back.
    bool PortOutput(int bit) const { return FBits[size_t(bit & 0xFF)].Output; }
    int PortLevel(int bit) const;
    // Drives an input's level (the console's "port BIT 0|1").
    void DrivePort(int bit, int level);

    // The console commands "hwtest ..." and "port ...".
    QString Execute(const QStringList& words);
    static QString HelpLines();

private:
    struct TBit {
        bool Output = false;
        bool Changeable = false;
        int Latch = 0;  // output level set
        int Driven = 0; // level driven onto the pin from outside
    };
    TSimHwTestSettings FSettings;
    std::array<TBit, 256> FBits;
    std::array<int, 8> FLeds = {0, 2, 2, 2, 2, 2, 2, 2};
};
