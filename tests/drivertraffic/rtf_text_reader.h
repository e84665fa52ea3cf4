#pragma once
// A small reader that turns an RTF document back into its text, for the document writer's tests:
// paragraphs and line breaks become "\n", tabs "\t"; escapes (\\ \{ \} \'hh \uN) are decoded; font and
// colour tables, pictures and other destinations are skipped. It also checks that the groups balance.

#include <QByteArray>
#include <QString>

struct TRtfReadResult {
    QString Text;
    bool Balanced = true;  // every group closed, none closed too often
    bool HasHeader = false; // starts with {\rtf1
};

inline TRtfReadResult RtfToText(const QByteArray& rtf) {
    static const char16_t cp1252High[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    TRtfReadResult out;
    out.HasHeader = rtf.startsWith("{\\rtf1");
    int depth = 0;
    int skipDepth = -1; // inside a skipped destination opened at this depth
    int skipChars = 0;  // characters to drop after \uN
    qsizetype i = 0;
    const qsizetype n = rtf.size();
    auto put = [&](QChar c) {
        if (skipDepth >= 0) return;
        if (skipChars > 0) {
            --skipChars;
            return;
        }
        out.Text.append(c);
    };
    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
            ++i;
            continue;
        }
        if (c == '}') {
            if (skipDepth == depth) skipDepth = -1;
            --depth;
            if (depth < 0) out.Balanced = false;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n' || c == '\0') {
            ++i;
            continue;
        }
        if (c != '\\') {
            put(QChar(uchar(c)));
            ++i;
            continue;
        }
        // a control symbol or word
        ++i;
        if (i >= n) break;
        const char s = rtf[i];
        if (s == '\\' || s == '{' || s == '}') {
            put(QChar(uchar(s)));
            ++i;
            continue;
        }
        if (s == '\'') {
            const int b = rtf.mid(i + 1, 2).toInt(nullptr, 16);
            i += 3;
            if (b >= 0x80 && b < 0xA0)
                put(QChar(cp1252High[b - 0x80]));
            else
                put(QChar(b));
            continue;
        }
        if (s == '*') {
            if (skipDepth < 0) skipDepth = depth;
            ++i;
            continue;
        }
        QByteArray word;
        while (i < n && ((rtf[i] >= 'a' && rtf[i] <= 'z') || (rtf[i] >= 'A' && rtf[i] <= 'Z'))) word += rtf[i++];
        QByteArray num;
        if (i < n && rtf[i] == '-') num += rtf[i++];
        while (i < n && rtf[i] >= '0' && rtf[i] <= '9') num += rtf[i++];
        if (i < n && rtf[i] == ' ') ++i; // the delimiter
        if (word == "fonttbl" || word == "colortbl" || word == "pict" || word == "stylesheet") {
            if (skipDepth < 0) skipDepth = depth;
        } else if (word == "par" || word == "line") {
            put(QLatin1Char('\n'));
        } else if (word == "tab") {
            put(QLatin1Char('\t'));
        } else if (word == "u") {
            put(QChar(char16_t(int16_t(num.toInt()))));
            skipChars = 1;
        }
    }
    if (depth != 0) out.Balanced = false;
    return out;
}
