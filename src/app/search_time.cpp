/*
 * Corrects a typed "hh:mm:ss" text field by field and turns it into a window of milliseconds of
 * the day. SearchTimeWindow normalizes its argument again, so raw text works as well.
 */
#include "search_time.h"

namespace {
constexpr qint64 cDayMs = 86400000;
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
} // namespace

QString NormalizeSearchTime(const QString& aText) {
    QString t = aText.left(8);
    while (t.size() < 8) t.append(QLatin1Char('x'));
    t[2] = QLatin1Char(':');
    t[5] = QLatin1Char(':');
    for (int i = 0; i < 8; ++i)
        if (i != 2 && i != 5 && !IsDigit(t[i])) t[i] = QLatin1Char('x');
    // Example: "7" is padded to "7xxxxxxx" and becomes "7x:xx:xx". Here the hours get "0" and read
    // "70:xx:xx", which the clamp below turns into "23:xx:xx".
    for (int p : {0, 3, 6}) {
        if (!IsDigit(t[p])) {
            t[p] = t[p + 1] = QLatin1Char('x');
        } else if (!IsDigit(t[p + 1])) {
            t[p + 1] = QLatin1Char('0');
        }
    }
    // Once a field is missing, every later field counts as missing too: "12:xx:30" becomes
    // "12:xx:xx".
    bool seenX = false;
    for (int i : {0, 1, 3, 4, 6, 7}) {
        if (t[i] == QLatin1Char('x'))
            seenX = true;
        else if (seenX)
            t[i] = QLatin1Char('x');
    }
    auto field = [&t](int p) { return (t[p].unicode() - '0') * 10 + (t[p + 1].unicode() - '0'); };
    if (IsDigit(t[0]) && field(0) > 23) t.replace(0, 2, QStringLiteral("23"));
    if (IsDigit(t[3]) && field(3) >= 60) t.replace(3, 2, QStringLiteral("59"));
    if (IsDigit(t[6]) && field(6) >= 60) t.replace(6, 2, QStringLiteral("59"));
    return t;
}

TSearchTimeWindow SearchTimeWindow(const QString& aNormalizedText) {
    const QString t = NormalizeSearchTime(aNormalizedText);
    auto field = [&t](int p) { return qint64((t[p].unicode() - '0') * 10 + (t[p + 1].unicode() - '0')); };
    TSearchTimeWindow w;
    // Without hours the default window stays: the whole day.
    if (!IsDigit(t[0])) return w;
    w.MinMs = field(0) * 3600000;
    w.MaxMs = w.MinMs + cDayMs;
    // Example: "08:30:xx" gives MinMs 8 * 3600000 + 30 * 60000 = 30600000 and MaxMs 34200000, one
    // hour later.
    if (IsDigit(t[3])) {
        w.MinMs += field(3) * 60000;
        w.MaxMs = w.MinMs + 3600000;
        if (IsDigit(t[6])) {
            w.MinMs += field(6) * 1000;
            w.MaxMs = w.MinMs + 60000;
        }
    }
    return w;
}
