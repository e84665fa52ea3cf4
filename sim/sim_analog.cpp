/*
 * Models what the module's analog channels read. Uncorrected applies the converter's gain and
 * offset error to the calibration channels other than 0. When noise is on, it also adds a
 * per-channel sine drift and uniform noise from the seeded generator. StorePoint writes a
 * noise-free reading and the value sent as a calibration point in the EEPROM, Point reads it back,
 * and Corrected maps raw readings through those points. Each channel's reading counter advances
 * only on noisy reads and is the drift's clock, so the order of noisy calls changes later results.
 */
#include "sim_analog.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {
// The converter's error on the calibration channels: 3 % gain, 0.1 mA offset.
constexpr double cGainError = 1.03;
constexpr double cOffsetError = 0.0001;
// One drift period in readings of a channel.
constexpr double cDriftPeriod = 600.0;
constexpr double cPi = 3.14159265358979323846;

// Turns the four little-endian bytes into host order first, then copies the bit pattern into the
// float instead of casting pointers; offset + 4 must lie inside b.
float FloatAt(const QByteArray& b, int offset) {
    const quint32 bits = qFromLittleEndian<quint32>(b.constData() + offset);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The inverse of FloatAt: writes f's bit pattern as four little-endian bytes; b must already hold
// offset + 4 bytes.
void PutFloat(QByteArray& b, int offset, float f) {
    quint32 bits = 0;
    std::memcpy(&bits, &f, sizeof f);
    qToLittleEndian<quint32>(bits, b.data() + offset);
}
} // namespace

// A non-positive relativeNoise switches noise off but leaves FRelative at DefaultNoise, so a later
// SetNoiseOn(true) uses the default amplitude.
TSimAnalog::TSimAnalog(TSimEeprom& eeprom, quint32 seed, double relativeNoise)
    : FEeprom(eeprom), FRandom(seed ^ 0x5A17u), FRelative(relativeNoise > 0 ? relativeNoise : DefaultNoise),
      FNoiseOn(relativeNoise > 0) {}

bool TSimAnalog::IsCalibrationChannel(int channel) {
    switch (channel) {
    case 0:
    case 10:
    case 11:
    case 19:
    case 20:
    case 21:
    case 22:
    case 39:
    case 40:
    case 46:
    case 47: return true;
    default: return false;
    }
}

double TSimAnalog::DefaultInput(int channel) {
    switch (channel) {
    case 3:  // supply
    case 7:  // KVX bus voltage
    case 8:  // ERT voltage
    case 33: // AUX 1 supply input
    case 34: // AUX 2 supply input
    case 43: return 27.6; // controller supply
    case 6: return 2.5;    // reference
    case 12: return 27.2;  // battery
    case 13: return 5.0;
    case 14: return 3.3;
    case 15: return 5.0;   // driver interface
    case 19:
    case 20:
    case 21:
    case 22: return 0.012; // stub currents
    case 23: return 35.0;
    case 24: return 36.5;
    case 29: return 1.8;   // pulse threshold
    case 30: return 0.6;   // answer threshold
    case 31: return 2.0;   // short threshold
    case 32: return 38.0;  // charge pump
    case 35: return 24.0;  // relay supply
    case 44: return 2400.0;
    case 45: return 12.0;  // fan supply
    case 46: return 0.05;  // total supply current
    case 47: return 0.045; // controller current
    default: return 0.0;
    }
}

double TSimAnalog::NoiseFloor(TUnit unit) {
    switch (unit) {
    case adAmperes: return 0.00015;
    case adCelsius: return 0.2;
    case adRpm: return 15.0;
    case adVoltage: return 0.02;
    default: return 0.0;
    }
}

double TSimAnalog::Uncorrected(int channel, TUnit unit, double input, bool withNoise) {
    double v = input;
    // The bus current (channel 0) is the bus model's own measurement, which the bus's checks compare
    // closely; the converter error sits on the other calibration channels.
    if (channel != 0 && IsCalibrationChannel(channel)) v = v * cGainError + cOffsetError;
    // Channels out of range and non-finite values never touch FReads or the generator.
    if (!withNoise || !FNoiseOn || channel < 0 || channel >= Channels || !std::isfinite(v)) return v;
    // The larger of the unit floor and the relative share: 27.6 V at 0.002 gives 0.0552 V, above
    // the 0.02 V floor; at 0.5 V the share is 0.001 V, so the floor of 0.02 V is used.
    const double amplitude = qMax(NoiseFloor(unit), FRelative * std::fabs(v));
    const quint32 n = FReads[size_t(channel)]++;
    // Half the amplitude, with a period of 600 noisy readings of this channel; the channel number
    // shifts the phase so that channels do not drift in step.
    const double drift = 0.5 * amplitude * std::sin(2.0 * cPi * n / cDriftPeriod + channel);
    std::uniform_real_distribution<double> noise(-amplitude, amplitude);
    return v + drift + noise(FRandom);
}

bool TSimAnalog::Point(int channel, int point, float* reading, float* value) const {
    if (channel < 0 || channel >= Channels || point < 0 || point > 1) return false;
    // For example, channel 3, point 1 sits at 0x0400 + (3 × 2 + 1) × 8 = 0x0438.
    const QByteArray b = FEeprom.Read(CalibrationAddress + (channel * 2 + point) * PointSize, PointSize);
    if (b.size() < PointSize || b == QByteArray(PointSize, char(0xFF))) return false;
    const float r = FloatAt(b, 0), v = FloatAt(b, 4);
    if (!std::isfinite(r) || !std::isfinite(v)) return false;
    if (reading) *reading = r;
    if (value) *value = v;
    return true;
}

double TSimAnalog::Corrected(int channel, double uncorrected) const {
    float r0 = 0, v0 = 0, r1 = 0, v1 = 0;
    const bool p0 = Point(channel, 0, &r0, &v0), p1 = Point(channel, 1, &r1, &v1);
    // With two points of different readings the value follows the line through them: points (1.0 →
    // 1.1) and (2.0 → 2.0) turn 1.5 into 1.1 + 0.5 × 0.9 / 1.0 = 1.55. Equal readings fall through
    // to point 0's offset.
    if (p0 && p1 && r0 != r1) return v0 + (uncorrected - r0) * (double(v1) - v0) / (double(r1) - r0);
    // Point 0's difference wins when both points exist but share a reading.
    if (p0) return uncorrected + (double(v0) - r0);
    if (p1) return uncorrected + (double(v1) - r1);
    return uncorrected;
}

void TSimAnalog::StorePoint(int channel, int point, double input, TUnit unit, float value) {
    if (channel < 0 || channel >= Channels || point < 0 || point > 1) return;
    QByteArray b(PointSize, '\0');
    // Stored without noise, and without advancing FReads. On calibration channels other than 0 the
    // stored reading includes the gain and offset error, which the interpolation in Corrected then
    // removes.
    PutFloat(b, 0, float(Uncorrected(channel, unit, input, false)));
    PutFloat(b, 4, value);
    FEeprom.Write(CalibrationAddress + (channel * 2 + point) * PointSize, b);
}
