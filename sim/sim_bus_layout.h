#pragma once
// The description of the simulated bus: its lines of elements, T-taps and ZelBox branches, the wire,
// the loop and the faults. Read from the scenario's "Bus" block; the faults also come from the console
// and from tests in the same text form ("short after e7", "leak 3mA stub1", "regfail 3 e4").
//
// "Bus" block (every key optional):
//   "LineVoltage": V (default 28)      "WireDiameterMm": mm (default 0.8, copper)
//   "Line": [ element | {"Tap": [line, ...], "CableM": m}, ... ]     the line from stub 1
//   "Loop": m        metres from the line's end to stub 2; absent: the line ends open
//   "Stub2": [ ... ] the line of stub 2 (only without a loop)
//   "AuxSplitAfter": element id   the AUX pair of a loop is split behind this element
//   "NoTrip": bool   the isolator never trips (a hard short only shows in hardware test 3)
//   "AuxCouplingOnly": bool        AUX to earth stays near 0 V when AUX is on
//   "Faults": [ fault text, ... ]
// An element: {"Id", "Type", "SubType", "SubType2", "ApplVersion", "Serial", "ChipCurrent",
//   "CurrentMA", "PowerOnMA", "CableM", "Addressing", "FullCurrent", "Branch": [ ... ] (type 38)}.
// "Addressing": "old-classic" | "classic" | "neo" | "rotary:N" (N 1..299, "classic", "000") |
//   "binary:N" (N 1..254, "classic", "000"); default "classic".
// A plain list of elements is the line from stub 1. The older form, a list of {"Address", "Type",
// "SubTypes", "SerialNumber", "Current"}, is a classic line.

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

enum TSimAddrMode : uint8_t { samOldClassic, samClassic, samNeo, samRotary, samBinary };

// The address switch position of a switch-addressed element.
constexpr int cSimSwitchClassic = -1; // the "classic" position
constexpr int cSimSwitchNeo = 0;      // the "000" position

struct TSimBusItem;
using TSimBusLine = QList<TSimBusItem>;

struct TSimElementDesc {
    QString Id;
    int Type = 0;
    int SubType = -1;   // -1: none (register 3 then reads the application version)
    int SubType2 = 0;
    int ApplVersion = 0;
    quint32 Serial = 0;
    int ChipCurrent = 2;      // the code register 2 reads
    double CurrentMA = -1.0;  // draw once initialised; -1: the chip current list entry of ChipCurrent
    double PowerOnMA = 2.5;   // draw before initialisation
    double CableM = 10.0;     // the segment in front of the element
    TSimAddrMode Addressing = samClassic;
    int SwitchSetting = cSimSwitchClassic; // rotary 1..299, binary 1..254, or the two positions above
    bool FullCurrent = false;             // type 0FFh until full chip current, reset and register 7 = 80h
    TSimBusLine Branch;                   // the branch line of a ZelBox
};

struct TSimBusItem {
    bool IsTap = false;
    TSimElementDesc Element;   // when not a tap
    QList<TSimBusLine> Taps;   // the branch lines of a tap
    double TapCableM = 10.0;   // the segment in front of a tap
};

enum TSimFaultKind : uint8_t {
    sfShort, sfLeak, sfOpen, sfSeries, sfAux, sfAuxPm, sfGround, sfLoad,
    sfNoType, sfLowBaud, sfSilent, sfZeroCurrent, sfRegFail,
};

// Where a line fault sits: the segment behind an element, the first segment of a connector or of a
// ZelBox's branch.
enum TSimPlaceKind : uint8_t { spNone, spAfter, spStub1, spStub2, spBranch };

struct TSimBusFault {
    TSimFaultKind Kind = sfShort;
    TSimPlaceKind Place = spNone;
    QString ElementId;   // place element, or the element of an element fault
    char Wire = 'b';     // open: 'a', 'b', 'x' (both); series/aux: 'a'|'b'; ground: 'a','b','u' (AUX),'e' (ERT)
    int Aux = 1;         // aux, auxpm: AUX 1 or 2
    double Ohm = 1.0;    // short, series, ground (Ω), leak given in Ω
    double MilliAmp = 0; // leak given in mA, load
    int Register = 0;    // regfail
    QString Text() const;
};

// Reads a fault from its text; nullopt with *error when it does not parse.
std::optional<TSimBusFault> ParseSimBusFault(const QString& text, QString* error);

struct TSimBusLayout {
    double LineVoltage = 28.0;
    double WireDiameterMm = 0.8;
    TSimBusLine Line;
    std::optional<double> LoopM;
    TSimBusLine Stub2;
    QString AuxSplitAfter;
    bool NoTrip = false;
    bool AuxCouplingOnly = false;
    QList<TSimBusFault> Faults;

    // Every element in line order (stub 1 line with branches and taps depth first, then stub 2).
    QList<const TSimElementDesc*> Elements() const;
};

// Reads the "Bus" value (object or the round-1 list); the first fault names its key path.
bool ParseSimBusLayout(const QJsonValue& value, TSimBusLayout* layout, QString* error);
// The address text of an addressing ("classic", "rotary:17", ...).
QString SimAddressingText(TSimAddrMode mode, int setting);
bool ParseSimAddressing(const QString& text, TSimAddrMode* mode, int* setting);
