#pragma once
// The evaluation of a creeping-open store: the resistance list (one row per cable segment that is or
// was above the threshold, kept until reset) and the chart model (per loop side the segment and bus
// resistance series as points). Both headless; the window only shows them.

#include "nelog_store.h"

#include <QList>
#include <QString>
#include <optional>

struct TResistanceRow {
    QString Caption;  // "cn1 - 001", "012 - 013", "030 - cn2"
    int Segment = 0;
    QString Actual, Average, Maximum, Length;
    int Image = 0;    // 0 none, 1 increased, 2 highly increased
    bool operator==(const TResistanceRow&) const = default;
};

constexpr int cRoundResistance = 10;
constexpr int cRoundLength = 100;

class TResistanceList {
public:
    // Rows sorted: captions not beginning with a digit first, then plain string order.
    const QList<TResistanceRow>& Rows() const { return FRows; }
    void Clear() { FRows.clear(); }
    // Evaluates every segment 0..254 against the threshold (Ω); returns the warning level 0..2.
    int Check(const TNeLogCalc& calc, double threshold, double diameter);

private:
    TResistanceRow* Find(const QString& caption);
    QList<TResistanceRow> FRows;
};

// The captions of segment e for an element count.
QString SegmentCaption(int e, int elementCount);

// The chart model of one side.
enum TChartSeries : uint8_t {
    csResistance,
    csAverageResistance,
    csMaxResistance,
    csBusResistance,
    csAverageBusResistance,
    csMaxBusResistance,
    csMinBusResistance,
    csSeriesCount,
};
struct TChartPoint {
    QString Label;
    std::optional<double> Value; // none: an empty point or a left-out value
};
struct TChartOptions {
    bool BetweenElements = false; // false: "KVX-Bus"
    bool Average = true, Maximum = true, Minimum = true;
    bool Smoothed = false;
};
struct TSideChart {
    int Side = 1;
    QString Title;
    std::array<QString, csSeriesCount> Names;
    std::array<QList<TChartPoint>, csSeriesCount> Series;
    std::array<bool, csSeriesCount> Visible{};
    double YMax = 100;
};
constexpr double cChartLeftOut = 2000.0;
TSideChart BuildSideChart(const TNeLogCalc& calc, int side, const TChartOptions& options);
