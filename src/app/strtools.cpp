/*
 * Small string and number helpers. They parse decimal and "$"-prefixed hexadecimal numbers and
 * take numbers or comma-separated parts off the front of a text. They also format fixed-width
 * hexadecimal, binary and decimal text and the log time stamp. A time stamp goes from a fraction
 * of a day through MsOfDayFraction to whole milliseconds. One formatter writes those into a
 * 12-character buffer, which is either returned as a string or written to the caller's memory.
 */
#include "strtools.h"

#include <QDateTime>
#include <cmath>

namespace {
bool IsHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}
} // namespace

qint64 StrInt(const QString& text, bool* ok) {
    const QString t = text.trimmed();
    bool good = false;
    qint64 v = 0;
    if (t.startsWith(QLatin1Char('$'))) {
        const QString digits = t.mid(1);
        bool allHex = !digits.isEmpty();
        for (QChar c : digits) allHex = allHex && IsHexDigit(c);
        // At most 16 digits fit 64 bits. The unsigned value is cast, so "$FFFFFFFFFFFFFFFF" gives
        // -1.
        if (allHex && digits.size() <= 16) v = qint64(digits.toULongLong(&good, 16));
    } else {
        v = t.toLongLong(&good, 10);
    }
    // A failed conversion yields 0 in both branches.
    if (!good) v = 0;
    if (ok) *ok = good;
    return v;
}

QString hex_b(uint8_t value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }
QString hex_w(uint16_t value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }
QString hex_p(quintptr value) {
    return QStringLiteral("%1").arg(quint32(value), 8, 16, QLatin1Char('0')).toUpper();
}

QString hex_buf(const uint8_t* data, qsizetype count, int spacing) {
    if (!data || count <= 0) return QString();
    // Built in place: the monitors format every byte they log with it.
    static constexpr char digits[] = "0123456789ABCDEF";
    // Example: spacing 3 gives one blank after each pair, so bytes 0x0A 0xFF give "0A FF " with a
    // trailing blank. A spacing below 3 packs the pairs together.
    const qsizetype pad = spacing >= 3 ? spacing - 2 : 0;
    QString r(count * (2 + pad), QLatin1Char(' '));
    QChar* out = r.data();
    for (qsizetype i = 0; i < count; ++i) {
        *out++ = QLatin1Char(digits[data[i] >> 4]);
        *out++ = QLatin1Char(digits[data[i] & 0x0F]);
        out += pad;
    }
    return r;
}

QString hex_buf(const QByteArray& data, int spacing) {
    return hex_buf(reinterpret_cast<const uint8_t*>(data.constData()), data.size(), spacing);
}

QString dezstr(qint64 value, int width) {
    QString digits = QString::number(value < 0 ? -value : value);
    // A minus sign takes one place of the width: dezstr(-5, 3) gives "-05".
    const int w = value < 0 ? width - 1 : width;
    if (digits.size() < w) digits = QString(w - digits.size(), QLatin1Char('0')) + digits;
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString set_len(const QString& text, int width) {
    return text.size() >= width ? text : text + QString(width - text.size(), QLatin1Char(' '));
}

qint64 get_word(QString& text, QString* notANumber) {
    if (notANumber) notANumber->clear();
    qsizetype start = 0;
    while (start < text.size() && text[start] != QLatin1Char('$') && !IsHexDigit(text[start])) ++start;
    if (start >= text.size()) return 0;
    qsizetype end = start + 1;
    while (end < text.size() && IsHexDigit(text[end])) ++end;
    bool ok = false;
    const qint64 v = StrInt(text.mid(start, end - start), &ok);
    if (!ok) {
        if (notANumber) *notANumber = text.mid(start, end - start);
        return 0;
    }
    while (end < text.size() && text[end] == QLatin1Char(' ')) ++end;
    // One delimiter character (",", ";" and the like). The first character of the next number is no
    // delimiter, so that numbers separated by blanks alone are all read.
    if (end < text.size() && text[end] != QLatin1Char('$') && !IsHexDigit(text[end])) ++end;
    // Example: "12, 34" returns 12 and leaves " 34", because the comma is the delimiter. The next
    // call skips the blank and returns 34.
    text.remove(0, end);
    return v;
}

QString TrimBlanks(const QString& text) {
    qsizetype a = 0, b = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (a < b && blank(text[a])) ++a;
    while (b > a && blank(text[b - 1])) --b;
    return text.mid(a, b - a);
}

QString GetSubString(QString& text) {
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    QString r;
    if (comma < 0) {
        r = text;
        text.clear();
    } else {
        r = text.left(comma);
        text.remove(0, comma + 1);
    }
    return r;
}

qint64 GetNrOutOfString(const QString& text) {
    QString digits;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    if (digits.size() > 18) digits = digits.left(18); // keep the value representable
    return digits.isEmpty() ? 0 : digits.toLongLong();
}

QString FormatHexString(const QString& text, int& caret) {
    QString r;
    int newCaret = caret;
    int digits = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!IsHexDigit(c)) {
            if (i < caret) --newCaret;
            continue;
        }
        // Example: "abc" with caret 3 gives "AB C" and caret 4, since the blank goes in before the
        // third digit, which lies left of the caret. Each dropped character left of the caret
        // moves it back one.
        if (digits > 0 && digits % 2 == 0) {
            r += QLatin1Char(' ');
            if (i < caret) ++newCaret;
        }
        r += c.toUpper();
        ++digits;
    }
    caret = qBound(0, newCaret, int(r.size()));
    return r;
}

QString DecToHex(quint32 value) { return QString::number(value, 16).toUpper(); }

quint32 HexToDec(const QString& text, bool* ok) {
    bool good = false;
    const qulonglong v = text.trimmed().toULongLong(&good, 16);
    // Values above 32 bits count as failures and give 0.
    good = good && v <= 0xFFFFFFFFull;
    if (ok) *ok = good;
    return good ? quint32(v) : 0;
}

QString DecToBin(quint32 value) { return QString::number(value, 2); }

quint32 BinToDec(const QString& text, bool* ok) {
    bool good = false;
    const qulonglong v = text.trimmed().toULongLong(&good, 2);
    good = good && v <= 0xFFFFFFFFull;
    if (ok) *ok = good;
    return good ? quint32(v) : 0;
}

QString HexByte(uint8_t value) { return hex_b(value); }
QString HexWord(uint16_t value) { return hex_w(value); }
QString BinByte(uint8_t value) { return QStringLiteral("%1").arg(value, 8, 2, QLatin1Char('0')); }
QString BinWord(uint16_t value) { return QStringLiteral("%1").arg(value, 16, 2, QLatin1Char('0')); }

namespace {
// "hh:mm:ss.zzz" of milliseconds, the day wrapped, hours blank-padded.
void TimeStampOfMs(qint64 ms, char* out) {
    // The remainder keeps the sign of ms, so a negative input is set to 0 on the next line.
    ms %= 86400000;
    if (ms < 0) ms = 0;
    const int h = int(ms / 3600000), m = int(ms / 60000 % 60), sec = int(ms / 1000 % 60), z = int(ms % 1000);
    // Hours below 10 get a leading blank: 5 h 3 min gives " 5:03:00.000".
    out[0] = h >= 10 ? char('0' + h / 10) : ' ';
    out[1] = char('0' + h % 10);
    out[2] = ':';
    out[3] = char('0' + m / 10);
    out[4] = char('0' + m % 10);
    out[5] = ':';
    out[6] = char('0' + sec / 10);
    out[7] = char('0' + sec % 10);
    out[8] = '.';
    out[9] = char('0' + z / 100);
    out[10] = char('0' + z / 10 % 10);
    out[11] = char('0' + z % 10);
}

QString TimeStampOfMs(qint64 ms) {
    char text[TimeStampChars];
    TimeStampOfMs(ms, text);
    return QString::fromLatin1(text, TimeStampChars);
}

qint64 MsOfDayFraction(double time) {
    if (!std::isfinite(time) || time < 0) time = 0;
    // Milliseconds of the day, truncated (a tiny allowance keeps a representation error just below a
    // millisecond from showing the one before).
    double scaled = time * 86400000.0 + 1e-6;
    if (scaled >= 9.0e18) { // beyond a 64-bit count of milliseconds: only the time of day matters
        time -= std::floor(time);
        scaled = time * 86400000.0 + 1e-6;
    }
    // A fraction of 1 or more gives more than a day of milliseconds, which TimeStampOfMs wraps:
    // 1.25 gives 108000000, shown as " 6:00:00.000".
    return qint64(std::floor(scaled));
}
} // namespace

QString TimeStampStr(double time) { return TimeStampOfMs(MsOfDayFraction(time)); }

void TimeStampToChars(double time, char* out) { TimeStampOfMs(MsOfDayFraction(time), out); }

// An invalid QTime shows as midnight.
QString TimeStampStr(const QTime& time) { return TimeStampOfMs(time.isValid() ? time.msecsSinceStartOfDay() : 0); }

double TimeOfDayNow() {
    // The cache is kept per thread, so threads do not share it. validUntil is the start of the
    // next UTC minute after a lookup.
    thread_local qint64 offsetMs = 0;
    thread_local qint64 validUntil = 0;
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    // Looks the offset up again at the next minute, or when the clock has gone back before the
    // cached minute.
    if (utc >= validUntil || utc < validUntil - 60000) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utc).offsetFromUtc()) * 1000;
        validUntil = utc - utc % 60000 + 60000;
    }
    // C++ % keeps the sign, so a time before the epoch is moved into range on the next line.
    qint64 ms = (utc + offsetMs) % 86400000;
    if (ms < 0) ms += 86400000;
    return double(ms) / 86400000.0;
}
