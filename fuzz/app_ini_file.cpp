// Parses arbitrary bytes as an ini file, reads keys of every kind back, writes the image again and
// checks that the written image parses to the same content.
#include "ini_file_x.h"

#include <QtGlobal>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TIniFileX ini(QStringLiteral("/nonexistent/fuzz.ini"));
    ini.ParseText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QByteArray image = ini.ToText();
    for (const QString& section : ini.ReadSections()) {
        for (const QString& key : ini.ReadSection(section)) {
            (void)ini.ReadBool(section, key, false);
            (void)ini.ReadInteger(section, key, 0, -100, 100);
            (void)ini.ReadFloat(section, key, 0, -1e9, 1e9);
        }
        (void)ini.ReadCombo(section, QStringLiteral("VHost"));
        QStringList lines;
        (void)ini.ReadStrings(section, lines);
        QList<bool> marks(300);
        ini.ReadCheckList(section, QStringLiteral("CLB"), marks);
    }
    TIniFileX again(QStringLiteral("/nonexistent/fuzz2.ini"));
    again.ParseText(image);
    if (again.ToText() != image) __builtin_trap();
    return 0;
}
