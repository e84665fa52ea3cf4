/*
 * Turns a NeLog calculation into the window's resistance list and chart series.
 * TResistanceList::Check walks the segments and keeps a row for each segment that has warned since
 * the last Clear, refreshing its values on every call. BuildSideChart builds seven point series
 * for one loop side, running from Cn1 over the elements to Cn2. Values at or above cChartLeftOut,
 * and non-finite ones, become empty points.
 */
#include "creeping_evaluation.h"

#include "cables.h"
#include "creeping_types.h"

#include <algorithm>
#include <cmath>

namespace {
// Zero-padded to three digits: 7 gives "007". This makes plain string order match numeric order.
QString Nr3(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

bool RowLess(const TResistanceRow& a, const TResistanceRow& b) {
    // Captions starting with a letter sort first, so "cn1 - 001" comes before "001 - 002". The
    // rest sort as strings, which the zero padding makes numeric.
    const bool da = !a.Caption.isEmpty() && a.Caption[0].isDigit();
    const bool db = !b.Caption.isEmpty() && b.Caption[0].isDigit();
    if (da != db) return !da;
    return a.Caption < b.Caption;
}
} // namespace

// With 30 elements: e = 0 gives "cn1 - 001", e = 12 gives "012 - 013", and e = 30 gives "030 -
// cn2".
QString SegmentCaption(int e, int elementCount) {
    if (e == 0) return QStringLiteral("cn1 - ") + Nr3(e + 1);
    if (e == elementCount) return Nr3(e) + QStringLiteral(" - cn2");
    return Nr3(e) + QStringLiteral(" - ") + Nr3(e + 1);
}

TResistanceRow* TResistanceList::Find(const QString& caption) {
    for (auto& r : FRows)
        if (r.Caption == caption) return &r;
    return nullptr;
}

int TResistanceList::Check(const TNeLogCalc& calc, double threshold, double diameter) {
    int w = 0;
    const int n = calc.Log.ElementCount;
    bool added = false;
    for (int e = 0; e <= 254; ++e) {
        const bool w1 = calc.Log.Get(ChResAverage, 1, e) > threshold;
        const bool w2 = calc.Log.Get(ChResAverage, 2, e) > threshold;
        // The segment before the first element is judged on side 1 alone and the one after the
        // last element on side 2 alone; an inner segment needs both sides above the threshold.
        const bool warn = e == 0 ? w1 : (e == n ? w2 : (w1 && w2));
        const QString caption = SegmentCaption(e, n);
        TResistanceRow* row = Find(caption);
        // An existing row is refreshed even when the segment no longer warns, so a row stays until
        // Clear.
        if (!row && !warn) continue;
        if (!row) {
            TResistanceRow fresh;
            fresh.Caption = caption;
            FRows.append(fresh);
            // The pointer is taken again after each append, because appending can move the list's
            // rows.
            row = &FRows.last();
            added = true;
        }
        row->Segment = e;
        const double r = calc.GetSidesAverage(ChResAverage, e);
        // The level uses the average of both sides: below 20 Ω gives 0, 20 up to 70 Ω gives 1, and
        // 70 Ω or more gives 2. The returned warning is the highest level of any row refreshed.
        row->Image = r < 20 ? 0 : (r >= 70 ? 2 : 1);
        w = std::max(w, row->Image);
        row->Average = RoundStr(r, cRoundResistance);
        row->Length = RoundStr(CableLength(r, diameter), cRoundLength);
        row->Actual = RoundStr(calc.GetSidesAverage(ChResistance, e), cRoundResistance);
        row->Maximum = RoundStr(calc.GetSidesAverage(ChResMax, e), cRoundResistance);
    }
    // Sorted only when a row was added. A stable sort keeps equal captions in their existing
    // order.
    if (added) std::stable_sort(FRows.begin(), FRows.end(), RowLess);
    return w;
}

TSideChart BuildSideChart(const TNeLogCalc& calc, int side, const TChartOptions& o) {
    TSideChart c;
    c.Side = side;
    const bool s2 = side == 2;
    c.Title = s2 ? QStringLiteral("KVX1 < < < < < < < < KVX2") : QStringLiteral("KVX1 > > > > > > > > KVX2");
    c.Names = {QStringLiteral("Resistance"),
               QStringLiteral("Average resistance"),
               s2 ? QStringLiteral("Max. resistance.") : QStringLiteral("Max. resistance"),
               QStringLiteral("KVX bus resistance"),
               s2 ? QStringLiteral("Average KVX bus resistance.") : QStringLiteral("Average KVX bus resistance"),
               s2 ? QStringLiteral("Max. KVX bus resistance.") : QStringLiteral("Max. KVX bus resistance"),
               s2 ? QStringLiteral("Min. KVX bus resistance.") : QStringLiteral("Min. KVX bus resistance")};
    const int n = calc.Log.ElementCount;
    const double cur = calc.SendCurrent;
    auto value = [](double v) -> std::optional<double> {
        if (!std::isfinite(v) || v >= cChartLeftOut) return std::nullopt;
        return v;
    };
    // The Cn1 point is 0 on side 1 and empty on side 2; the Cn2 point is the reverse, so each
    // side's curve starts at its own connector.
    for (auto& s : c.Series) s.append({QStringLiteral("Cn1"), s2 ? std::nullopt : std::optional<double>(0.0)});
    std::array<double, 4> running = {0, 0, 0, 0};
    if (s2) running.fill(100000);
    for (int i = 1; i <= n; ++i) {
        const QString label = QString::number(i);
        // Side 2 runs from KVX2 back to KVX1, so element i reads segment i there and segment i − 1
        // on side 1.
        const int segIdx = s2 ? i : i - 1;
        c.Series[csResistance].append({label, value(calc.Log.Get(ChResistance, side, segIdx))});
        c.Series[csAverageResistance].append({label, value(calc.Log.Get(ChResAverage, side, segIdx))});
        c.Series[csMaxResistance].append({label, value(calc.Log.Get(ChResMax, side, segIdx))});
        const std::array<int, 4> busCh = {ChDiffVolt, ChDiffAverage, ChDiffMax, ChDiffMin};
        for (size_t k = 0; k < 4; ++k) {
            // The bus value is the voltage divided by the send current. A current of 0 gives
            // infinity, which value() leaves out.
            double v = cur != 0 ? calc.Log.Get(busCh[k], side, i) / cur : qInf();
            // Smoothing keeps the running maximum on side 1 and the running minimum on side 2, so
            // a bad or lower value is replaced by the last good one. Side 2 starts at 100000;
            // until it has a good value it gives 100000, which value() leaves out.
            if (o.Smoothed) {
                const bool leftOut = !std::isfinite(v) || v >= cChartLeftOut;
                if (!s2) {
                    if (leftOut || v < running[k]) v = running[k];
                    else running[k] = v;
                } else {
                    if (leftOut || v > running[k]) v = running[k];
                    else running[k] = v;
                }
            }
            c.Series[size_t(csBusResistance) + k].append({label, value(v)});
        }
    }
    for (auto& s : c.Series) s.append({QStringLiteral("Cn2"), s2 ? std::optional<double>(0.0) : std::nullopt});
    // Between elements shows the segment series; otherwise the bus series are shown, each optional
    // one switched by its option.
    if (o.BetweenElements) {
        c.Visible = {true, o.Average, o.Maximum, false, false, false, false};
    } else {
        c.Visible = {false, false, false, true, o.Average, o.Maximum, o.Minimum};
    }
    double ymax = 0;
    // The scale covers every series, including hidden ones, and is at least 100.
    for (size_t k = 0; k < c.Series.size(); ++k)
        for (const auto& p : c.Series[k])
            if (p.Value) ymax = std::max(ymax, *p.Value);
    c.YMax = std::max(ymax, 100.0);
    return c;
}
