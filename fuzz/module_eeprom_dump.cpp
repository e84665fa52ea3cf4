// Feeds arbitrary bytes to the EEPROM dump reader. A file it accepts must hold only lines within the
// EEPROM and the line limit, and writing those lines as rows must read back the same.

#include "eeprom_dump.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TEepromDumpParse p = ParseEepromDump(bytes);
    if (!p.Ok()) {
        if (!p.Lines.isEmpty() || p.Error.isEmpty() || p.ErrorLine < 1) abort();
        return 0;
    }
    QByteArray again;
    for (const TEepromDumpLine& l : p.Lines) {
        if (l.Address < 0 || l.Address > EepromLastAddress || l.Data.isEmpty() ||
            l.Data.size() > EepromDumpMaxLineBytes)
            abort();
        again += (EepromDumpRow(l.Address, l.Data) + QStringLiteral("\r\n")).toLatin1();
    }
    const TEepromDumpParse back = ParseEepromDump(again);
    if (!back.Ok() || back.Lines.size() != p.Lines.size()) abort();
    for (qsizetype i = 0; i < p.Lines.size(); ++i)
        if (back.Lines[i].Address != p.Lines[i].Address || back.Lines[i].Data != p.Lines[i].Data) abort();
    return 0;
}
