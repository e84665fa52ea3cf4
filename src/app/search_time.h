#pragma once
// What the searches of both traffic logs share: the direction, the outcome, and the time field
// "hh:mm:ss" with the window of times it stands for.

#include <QString>
#include <QtGlobal>

enum TSearchDirection { sdForwards = 0, sdBackwards = 1 };

enum TSearchOutcome {
    soFound = 0,
    soNotFound = 1,     // "Search criteria not found."
    soStopped = 2,      // stopped by the user: no message
    soNoItemChosen = 3, // a checked list criterion without a chosen item matches nothing
};

// The time field "hh:mm:ss" corrected as it is typed: non-digits become "x", a field with one digit
// gets "0" as its second digit, a field without a first digit becomes "xx", digits after the first
// "x" become "x", hours above 23 become 23 and minutes or seconds of 60 or more become 59.
QString NormalizeSearchTime(const QString& aText);

// The time window of a corrected time text, in milliseconds of the day: hours given: from that hour
// for a day; hours and minutes: from that minute for an hour; all three: from that second for a
// minute; no hours: the whole day.
struct TSearchTimeWindow {
    qint64 MinMs = 0;
    qint64 MaxMs = 86400000;
    double TimeMin() const { return double(MinMs) / 86400000.0; }
    double TimeMax() const { return double(MaxMs) / 86400000.0; }
};
TSearchTimeWindow SearchTimeWindow(const QString& aNormalizedText);
