#pragma once
// The module's analog front end: what each of the 64 channels reads for a given input, with the
// converter's small gain and offset error on the calibration channels (not the bus current), seeded
// noise with a slow drift, and the correction through the calibration points kept in the EEPROM.
//
// A calibration point is 8 bytes at CalibrationAddress + (channel × 2 + point) × 8: the noise-free
// uncorrected reading at the moment of the command, then the value sent (both single precision,
// little-endian). FFh bytes mean no point. Readings follow the straight line through the stored points;
// with one point, or two of equal readings, the point's difference is an offset only.

#include "datagram_types.h"
#include "sim_eeprom.h"

#include <array>
#include <random>

class TSimAnalog {
public:
    static constexpr int Channels = 64;
    static constexpr int CalibrationAddress = 0x0400;
    static constexpr int PointSize = 8;
    static constexpr double DefaultNoise = 0.002; // relative amplitude when noise is switched on

    TSimAnalog(TSimEeprom& eeprom, quint32 seed, double relativeNoise);

    // Channels the module calibrates (the currents of the calibration lists).
    static bool IsCalibrationChannel(int channel);
    // A plausible input for a channel nobody else gives a value: supply near 27.6 V, logic supplies,
    // thresholds, temperatures near 35 °C, the fan near 2400 rpm; AUX and unused inputs 0.
    static double DefaultInput(int channel);
    // The smallest noise amplitude of a unit.
    static double NoiseFloor(TUnit unit);

    void SetNoiseOn(bool on) { FNoiseOn = on; }
    bool NoiseOn() const { return FNoiseOn; }

    // The converter's reading of an input, without calibration; noise and drift when asked and on.
    double Uncorrected(int channel, TUnit unit, double input, bool withNoise);
    // The reading corrected through the channel's calibration points.
    double Corrected(int channel, double uncorrected) const;
    // Stores a calibration point: the noise-free uncorrected reading of input, with the value sent.
    void StorePoint(int channel, int point, double input, TUnit unit, float value);
    // A stored point; false when none is stored.
    bool Point(int channel, int point, float* reading, float* value) const;

private:
    TSimEeprom& FEeprom;
    std::mt19937 FRandom;
    double FRelative = DefaultNoise;
    bool FNoiseOn = false;
    std::array<quint32, Channels> FReads = {}; // readings per channel, the clock of the drift
};
