#pragma once
// String and number conversions used by every window.

#include <QByteArray>
#include <QString>
#include <QTime>
#include <cstdint>

// The value of a decimal text, or of a hexadecimal text that begins with "$"; 0 when it does not
// convert (ok tells).
qint64 StrInt(const QString& text, bool* ok = nullptr);
QString hex_b(uint8_t value);
QString hex_w(uint16_t value);
QString hex_p(quintptr value); // 8 digits (the low 32 bits)
// The bytes as pairs of hexadecimal digits, each followed by spacing - 2 blanks when spacing >= 3.
QString hex_buf(const uint8_t* data, qsizetype count, int spacing);
QString hex_buf(const QByteArray& data, int spacing);
// Decimal text of at least width characters, padded with "0" on the left.
QString dezstr(qint64 value, int width);
// The text left-aligned in a field of width characters (padded, never cut).
QString set_len(const QString& text, int width);
// Removes and returns the first number of the text: decimal, or hexadecimal with a leading "$",
// followed by blanks and at most one delimiter character, which are removed with it. A
// candidate that does not convert (hexadecimal digits without "$", a lone "$", too many digits) gives
// 0, stays in the text and is handed to notANumber; otherwise notANumber is cleared.
qint64 get_word(QString& text, QString* notANumber = nullptr);
// The text without leading and trailing blanks and tabs. (The line normalisation of the text lists,
// which also folds inner runs of blanks, is RemoveBlanks in src/texts.)
QString TrimBlanks(const QString& text);
// Removes and returns the part before the first comma (the whole text when there is none).
QString GetSubString(QString& text);
// The number formed by all decimal digits of the text, in order (0 when there are none).
qint64 GetNrOutOfString(const QString& text);
// Keeps only hexadecimal digits (upper-case) with a blank after every two; moves the caret past an
// inserted blank.
QString FormatHexString(const QString& text, int& caret);

// Conversions of the number entry fields.
QString DecToHex(quint32 value);
quint32 HexToDec(const QString& text, bool* ok = nullptr);
QString DecToBin(quint32 value);
quint32 BinToDec(const QString& text, bool* ok = nullptr);
QString HexByte(uint8_t value);
QString HexWord(uint16_t value);
QString BinByte(uint8_t value);
QString BinWord(uint16_t value);

// The one time stamp of the log windows: hours (width 2, blank padded), ":", minutes, ":",
// seconds (two digits each), ".", milliseconds (three digits), each part truncated.
// From a time of day as a fraction of a day (the logs' LTime): a fraction of 1 or more (a date with
// its time of day, or a damaged file) shows its time of day; a negative or undefined time shows 0.
QString TimeStampStr(double time);
QString TimeStampStr(const QTime& time);
// The same time stamp as TimeStampChars characters written to out, without a string (for writers
// of many lines).
constexpr int TimeStampChars = 12;
void TimeStampToChars(double time, char* out);
// The current local time of day as a fraction of a day (the logs' LTime). Cheap enough for every
// logged entry: the system clock in UTC plus the local offset, which is looked up once a minute
// (offsets change only at whole minutes).
double TimeOfDayNow();
