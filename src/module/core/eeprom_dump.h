#pragma once
// The EEPROM dump file (".eep", 8-bit text, CR LF): one line per row, the address as four
// hexadecimal digits, ": ", then each byte as two upper-case hexadecimal digits followed by a blank.
// The reader checks the whole file before anything is written to the module, so that a broken line
// never leaves a half-written EEPROM.

#include <QByteArray>
#include <QList>
#include <QString>

constexpr int EepromLastAddress = 0x1FFF;
constexpr int EepromDumpMaxLineBytes = 85; // 255 characters of data

struct TEepromDumpLine {
    int LineNr = 0; // 1-based line of the file
    int Address = 0;
    QByteArray Data;
    bool operator==(const TEepromDumpLine&) const = default;
};

struct TEepromDumpParse {
    QList<TEepromDumpLine> Lines; // the lines that carry data, in file order
    int ErrorLine = 0;            // 0: the file is good
    QString Error;                // the fault of that line
    bool Ok() const { return ErrorLine == 0; }
};

// Reads a dump: every line must start with four hexadecimal digits (0..1FFF); from the 7th character
// on come pairs of hexadecimal digits, each followed by one blank or the line's end, at most 85.
// Empty lines and lines without data are skipped. LF or CR LF.
TEepromDumpParse ParseEepromDump(const QByteArray& contents);

// One row of a dump: "0010: 4B 56 58 " (upper case, a blank after each byte), without the line end.
QString EepromDumpRow(int address, const QByteArray& bytes);
