#pragma once
// The cable model of the creeping-open diagnostic: diameter, cross section and wire gauge of a copper
// pair, and the conversion between the resistance of a wire and its length. Diameters in mm, lengths
// in m, resistances in Ω. Every function returns 0 instead of failing on an arithmetic error.

#include <QString>

// Specific resistance of copper in Ω·mm²/m, changed by the preferences.
extern double SpecResistanceCu;
constexpr double SpecResistanceCuDefault = 0.0178;

struct TCable {
    double Diameter = 0.8;            // mm
    double ResistancePerMeter = 0.0;  // Ω/m of the pair
};

double DiameterToCrossSection(double d);
double CrossSectionToDiameter(double a);
// The American wire gauge of a diameter ("1/0" for -1), "Error" for a diameter not above 0.
QString DiameterToAwg(double d);
double AwgToDiameter(double n);
double WireResistancePerMeter(double d);
double CableResistancePerMeter(double d);
// The length of one wire of resistance r.
double CableLength(double r, double d);
// The resistance of a pair of length l.
double CableResistance(double l, double d);
double StrToFloat(const QString& s, double def);
int StrToInt(const QString& s, int def);
// Fixed point: 3 decimals below 10, 2 below 100, 1 below 1000; empty from 1000 on.
QString FloatStr(double x);
