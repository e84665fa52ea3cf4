#pragma once
// The analog channels' units, value texts and oscillogram scales, shared by the analog inputs and
// the calibration windows' engines.

#include "datagram_types.h"

#include <QLocale>
#include <QString>

constexpr int ADChannelCount = 64;
constexpr int DisplayChannelCount = 10;

// The unit a channel reports when its answer says adNone.
TUnit DefaultChannelUnit(int channel);
// The unit of an answer: adNone replaced by the channel's default.
TUnit EffectiveUnit(int channel, uint8_t unit);
// "", "V", "A", "°C", "rpm", "hex", "hex"; empty for an unknown unit.
QString UnitString(int unit);
// Values that round to 10^12 or more, NaN and infinity become 999999.
float CheckSingle(float value);
// The value in fixed notation (3 decimals below 1, 2 below 10, 1 below 100, none from 100 on, by
// absolute value; °C, rpm and hex without decimals), a blank and the unit text; the decimal
// separator of the locale given (by default the application's, which is the system's).
QString AnalogValueText(float value, int unit, const QLocale* locale = nullptr);
// The log field of a value: volts with 1 decimal, amperes with 3, other units without decimals.
QString AnalogLogText(float value, int unit, const QLocale* locale = nullptr);

// Offset and full scale of the oscillogram for a unit on a module type.
struct TChannelScale {
    float Offset = 0.0f;
    float Scale = 40.0f;
    bool operator==(const TChannelScale&) const = default;
};
TChannelScale ChannelScaleFor(int unit, int hwType);
