/*
 * Turns analog answers into units, value texts and oscillogram scales through stateless free
 * functions. An answer's unit falls back to a per-channel default when it is adNone or beyond
 * adBinWord, every value passes CheckSingle before it is formatted, and Fixed prints with the
 * chosen locale's decimal separator and no group separator.
 */
#include "analog_values.h"

#include <QLocale>
#include <array>
#include <cmath>

namespace {
// Channels 0 to 63: 1 volts, 2 amperes, 3 °C, 4 rpm.
constexpr std::array<uint8_t, ADChannelCount> DefaultChannelUnits = {
    2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 4, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

QString Fixed(double value, int decimals, const QLocale* locale) {
    // A copy of the locale gets the option, so the caller's QLocale keeps its own; without
    // OmitGroupSeparator 1234.5 could print as "1,234.5".
    QLocale l = locale ? *locale : QLocale();
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    QString s = l.toString(value, 'f', decimals);
    // No "-0" for a value that rounds to zero.
    if (value < 0 && l.toDouble(s) == 0.0) s = l.toString(0.0, 'f', decimals);
    return s;
}
} // namespace

TUnit DefaultChannelUnit(int channel) {
    // Negative channels and channels from 64 up get volts instead of reading past the table.
    if (channel < 0 || channel >= ADChannelCount) return adVoltage;
    return TUnit(DefaultChannelUnits[size_t(channel)]);
}

TUnit EffectiveUnit(int channel, uint8_t unit) {
    if (unit == adNone || unit > adBinWord) return DefaultChannelUnit(channel);
    return TUnit(unit);
}

QString UnitString(int unit) {
    switch (unit) {
    case adVoltage: return QStringLiteral("V");
    case adAmperes: return QStringLiteral("A");
    case adCelsius: return QStringLiteral("°C");
    case adRpm: return QStringLiteral("rpm");
    case adBinByte:
    case adBinWord: return QStringLiteral("hex");
    default: return {};
    }
}

float CheckSingle(float value) {
    // Example: infinity, NaN or 2e12 all give 999999, which the text functions then print like any
    // other value.
    if (!std::isfinite(value) || std::round(std::fabs(double(value))) >= 1e12) return 999999.0f;
    return value;
}

QString AnalogValueText(float value, int unit, const QLocale* locale) {
    const double v = CheckSingle(value);
    int decimals = 0;
    if (unit != adCelsius && unit != adRpm && unit != adBinByte && unit != adBinWord) {
        const double a = std::fabs(v);
        // E.g. 0.5 V gives "0.500 V" and 12.34 A gives "12.3 A"; an unknown unit prints the number
        // and a trailing blank.
        decimals = a < 1 ? 3 : a < 10 ? 2 : a < 100 ? 1 : 0;
    }
    return Fixed(v, decimals, locale) + u' ' + UnitString(unit);
}

QString AnalogLogText(float value, int unit, const QLocale* locale) {
    const int decimals = unit == adVoltage ? 1 : unit == adAmperes ? 3 : 0;
    return Fixed(CheckSingle(value), decimals, locale);
}

TChannelScale ChannelScaleFor(int unit, int hwType) {
    // Volts and amperes get a nonzero offset only on HwKvxL and HwKVXiHub; any unit not listed
    // uses {0, 40}.
    const bool bipolar = hwType == HwKvxL || hwType == HwKVXiHub;
    switch (unit) {
    case adVoltage: return bipolar ? TChannelScale{20, 40} : TChannelScale{0, 40};
    case adAmperes: return bipolar ? TChannelScale{2, 4} : TChannelScale{0, 0.5f};
    case adCelsius: return {0, 160};
    case adRpm: return {0, 16000};
    case adBinByte: return {0, 256};
    case adBinWord: return {0, 65536};
    default: return {0, 40};
    }
}
