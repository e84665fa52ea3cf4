/*
 * Parses an EEPROM dump file into address-and-bytes lines and formats one dump row.
 * ParseEepromDump works through the text line by line and stops at the first broken line. It then
 * returns only the error with that line's 1-based number and no lines, so the caller gets either
 * every data line or none. EepromDumpRow writes the row format that the parser reads back.
 */
#include "eeprom_dump.h"

#include "strtools.h"

namespace {
// Returns the value of one hexadecimal digit in either case, or -1, which every caller treats as a
// broken line.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

TEepromDumpParse ParseEepromDump(const QByteArray& contents) {
    TEepromDumpParse r;
    const QList<QByteArray> lines = contents.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines[n];
        if (line.endsWith('\r')) line.chop(1);
        const int lineNr = int(n) + 1;
        // Clears the lines collected so far, so a result that carries an error never carries part
        // of the data.
        auto fail = [&](const QString& error) {
            r.Lines.clear();
            r.ErrorLine = lineNr;
            r.Error = error;
            return r;
        };
        if (line.isEmpty()) continue;
        if (line.size() < 4) return fail(QStringLiteral("address of four hexadecimal digits expected"));
        int address = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = HexValue(line[i]);
            if (v < 0) return fail(QStringLiteral("address of four hexadecimal digits expected"));
            address = address * 16 + v;
        }
        if (address > EepromLastAddress) return fail(QStringLiteral("address %1 beyond 1FFF").arg(QString::fromLatin1(line.left(4))));
        if (line.size() <= 6) continue; // no data
        const QByteArray data = line.mid(6);
        TEepromDumpLine l;
        l.LineNr = lineNr;
        l.Address = address;
        // Steps over the "XX " groups, with columns counted 1-based from the line start: for
        // "0010: 4B 56" the bytes are checked at columns 7 and 10, and the last byte may lack its
        // blank.
        for (qsizetype i = 0; i < data.size(); i += 3) {
            const int column = int(i) + 7;
            if (i + 1 >= data.size() || HexValue(data[i]) < 0 || HexValue(data[i + 1]) < 0)
                return fail(QStringLiteral("two hexadecimal digits expected at column %1").arg(column));
            if (i + 2 < data.size() && data[i + 2] != ' ')
                return fail(QStringLiteral("a blank expected after the byte at column %1").arg(column));
            // The count is checked before appending, so the 86th byte of a line fails it.
            if (l.Data.size() >= EepromDumpMaxLineBytes)
                return fail(QStringLiteral("more than %1 bytes").arg(EepromDumpMaxLineBytes));
            l.Data.append(char(HexValue(data[i]) << 4 | HexValue(data[i + 1])));
        }
        r.Lines.append(l);
    }
    return r;
}

QString EepromDumpRow(int address, const QByteArray& bytes) {
    return hex_w(uint16_t(address)) + QStringLiteral(": ") + hex_buf(bytes, 3);
}
