#pragma once
// The oscillogram's data: up to 32 channels, each a ring of 1001 samples with a used mark, written at
// the common time pointer and clocked once per request cycle. Drawing lives with the windows; this
// part also computes where a sample lands (ScaledValue) and which samples a trace connects.

#include <QList>
#include <QRect>
#include <array>
#include <cstdint>

class TOscilloscope {
public:
    static constexpr int MaxChannels = 32;
    static constexpr int RingSize = 1001; // entries 0..1000

    struct TChannelEntry {
        float Value = 0.0f;
        bool Used = false;
    };
    struct TChannel {
        uint32_t Color = 0; // 0xBBGGRR
        bool Visible = false;
        float ValueScale = 40.0f;
        float ValueOffset = 0.0f;
        std::array<TChannelEntry, RingSize> Data{};
    };

    explicit TOscilloscope(int nrChannels = 10);

    int NrChannels() const { return int(FChannels.size()); }
    TChannel& Channel(int i) { return FChannels[i]; }
    const TChannel& Channel(int i) const { return FChannels[i]; }

    int TimePtr = 0;
    int Cursor = 0;
    int TimeScale = 100; // samples across the width
    int TimeUnit = 10;
    float ValueScaleMain = 40.0f;
    float ValueUnit = 10.0f;
    bool AutoTrace = true;

    // The entry at TimePtr becomes the value, marked used.
    void StoreValue(int channel, float value);
    // TimePtr + 1 (0 after 1000); the entry it moves to is marked unused in every channel, so a missed
    // answer leaves a gap instead of a sample 1001 cycles old. With AutoTrace the cursor follows.
    void ClockChannels();
    void ResetChannel(int channel);
    void ResetChannels();
    void SetChannelScale(int channel, float offset, float scale);

    // bottom − round((value + offset) ÷ scale × (bottom − top)); 1000000000 for a zero scale or a
    // result that is not finite.
    static int ScaledValue(const QRect& rect, float offset, float scale, float value);

    // A visible channel's trace in rect: from the right edge at the entry under Cursor, one step of
    // width ÷ TimeScale to the left per older entry, the used entries only, each y clamped near rect.
    QList<QPointF> TracePoints(int channel, const QRect& rect) const;

private:
    QList<TChannel> FChannels;
};
