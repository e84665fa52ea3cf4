/*
 * Converts between cable diameter, cross section, wire gauge, resistance and length, and parses
 * and formats numbers for the fields. Each numeric result passes through Finite, so a NaN or
 * infinite result becomes 0. Worked values for d = 0.8 mm: cross section 0.503 mm², gauge "20",
 * one wire 0.0178 / 0.503 ≈ 0.0354 Ω/m, the pair 0.0708 Ω/m.
 */
#include "cables.h"

#include <QLocale>
#include <cmath>

double SpecResistanceCu = SpecResistanceCuDefault;

namespace {
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }
}

double DiameterToCrossSection(double d) { return Finite(d * d / 4.0 * M_PI); }

double CrossSectionToDiameter(double a) {
    // Written so that a NaN also fails the test and gives 0.
    if (!(a >= 0)) return 0.0;
    return Finite(2.0 * std::sqrt(a / M_PI));
}

QString DiameterToAwg(double d) {
    if (!(d > 0) || !std::isfinite(d)) return QStringLiteral("Error");
    // For d = 0.8: 18.2 − 8.62 · ln 0.8 ≈ 20.12, which rounds to 20. A value of 20.5 would round
    // to 20, not 21.
    const double n = std::nearbyint(18.2 - 8.62 * std::log(d)); // round half to even
    const long long v = static_cast<long long>(n);
    if (v < 0) return QString::number(-v) + QStringLiteral("/0");
    return QString::number(v);
}

double AwgToDiameter(double n) { return Finite(8.2515 * std::pow(0.89053, n)); }

double WireResistancePerMeter(double d) {
    const double area = M_PI * (d / 2.0) * (d / 2.0);
    if (!(area > 0)) return 0.0;
    return Finite(SpecResistanceCu / area);
}

double CableResistancePerMeter(double d) { return 2.0 * WireResistancePerMeter(d); }

double CableLength(double r, double d) {
    const double w = WireResistancePerMeter(d);
    if (!(w > 0)) return 0.0;
    // A negative resistance gives length 0. The resistance is divided by one wire's Ω/m, so 1 Ω on
    // 0.8 mm gives about 28 m.
    return Finite(std::max(r, 0.0) / w);
}

double CableResistance(double l, double d) { return Finite(CableResistancePerMeter(d) * l); }

double StrToFloat(const QString& s, double def) {
    bool ok = false;
    // The user's locale is tried first, then the C locale, so a decimal point is accepted in any
    // locale.
    double v = QLocale().toDouble(s.trimmed(), &ok);
    if (!ok) v = QLocale::c().toDouble(s.trimmed(), &ok);
    return ok ? v : def;
}

int StrToInt(const QString& s, int def) {
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : def;
}

QString FloatStr(double x) {
    // A NaN fails every comparison and gives an empty string, as values from 1000 on do. A
    // negative value takes 3 decimals: 5 gives "5.000", 123.45 gives "123.5".
    int decimals = -1;
    if (x < 10) decimals = 3;
    else if (x < 100) decimals = 2;
    else if (x < 1000) decimals = 1;
    if (decimals < 0) return QString();
    return QLocale().toString(x, 'f', decimals);
}
