#pragma once
// The per-element store of the creeping-open measurement: for every quantity (channel), loop side and
// element the last, average, minimum and maximum values, and the filters and calculations on them.
// The layout is the one of the measurement's ".dat" file: the element count, then single precision
// values with the channel outermost, the side, and the element innermost. A value of exactly 0 means
// not yet set.

#include <QByteArray>
#include <array>
#include <cstdint>

enum TChannels : uint8_t {
    ChRecvVoltAverage = 0,
    ChRecvVoltMin,
    ChRecvVolt,
    ChNormalVoltAverage,
    ChNormalVoltMin,
    ChNormalVolt,
    ChDiffAverage,
    ChDiffMax,
    ChDiffMin,
    ChDiffVolt,
    ChLast,
    ChResistance,
    ChResMax,
    ChResAverage, // 13
};
constexpr int cChannelCount = 14;
constexpr int cNeLogElements = 256;

// The filters on one stored value (0 = unset).
void Average(float& v, float x, int divisor);
void Minimum(float& v, float x);
void Maximum(float& v, float x);

struct TNeLog {
    static constexpr int ByteSize = 4 + cChannelCount * 2 * cNeLogElements * 4; // 28676
    int32_t ElementCount = 0;
    std::array<float, size_t(cChannelCount) * 2 * cNeLogElements> Data{};

    // side 1 or 2, element 0..255; anything else reads 0 and writes nothing.
    float Get(int channel, int side, int element) const;
    void Set(int channel, int side, int element, float v);
    float* At(int channel, int side, int element);

    void Clear();
    QByteArray ToBytes() const;
    // False (store unchanged) unless the bytes are exactly one store.
    bool FromBytes(const QByteArray& bytes);
};

// The measurement calculations on a store, with the send current (A) and the filter divisor.
class TNeLogCalc {
public:
    explicit TNeLogCalc(TNeLog& log) : Log(log) {}

    TNeLog& Log;
    double SendCurrent = 0.010; // A
    int Divisor = 10;

    // Keeps one sample of an element (the last, average, minimum and maximum values).
    void StoreSample(int side, int element, float normal, float recv);
    // The largest drop of a sample against the last one kept for that element and side.
    float Drop(int side, int element, float normal, float recv) const;
    // The number of consecutive addresses from 1 with a normal voltage above 3 V on both sides (<= 254).
    int CalculateElementCount();
    // stub 1 (true) or stub 2 (false).
    void SetConnectorValues(bool stub1);
    float GetDiffVoltage(int channel, int side, int e) const;
    void CalculateResistance(int side, int e);
    float GetSidesAverage(int channel, int e) const;
    // Max/min values back to the averages.
    void ResetMaxMin();
};
