/*
 * Typed reads and writes built only on the virtual ReadString and WriteString, so a store supplies
 * just the three string calls. The memory store keeps every value in one hash under section and
 * key joined by a newline: ("Com", "Port") is stored as "Com\nPort".
 */
#include "settings_store.h"

bool TSettingsStore::ReadBool(const QString& section, const QString& key, bool def) const {
    // Trimmed and lower-cased first, so " TRUE " reads as true; "yes" or an empty value gives def.
    const QString v = ReadString(section, key, QString()).trimmed().toLower();
    if (v == QLatin1String("1") || v == QLatin1String("true")) return true;
    if (v == QLatin1String("0") || v == QLatin1String("false")) return false;
    return def;
}

void TSettingsStore::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

int TSettingsStore::ReadInteger(const QString& section, const QString& key, int def, int lo, int hi) const {
    bool ok = false;
    // Parsed as a 64-bit integer so that a value beyond the int range fails the lo/hi test instead
    // of wrapping. "12abc" does not parse, and "300" with hi 255 is out of range; both give def.
    const qlonglong v = ReadString(section, key, QString()).trimmed().toLongLong(&ok);
    if (!ok || v < lo || v > hi) return def;
    return int(v);
}

void TSettingsStore::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

bool TMemorySettingsStore::ValueExists(const QString& section, const QString& key) const {
    return FValues.contains(section + QLatin1Char('\n') + key);
}

QString TMemorySettingsStore::ReadString(const QString& section, const QString& key, const QString& def) const {
    return FValues.value(section + QLatin1Char('\n') + key, def);
}

void TMemorySettingsStore::WriteString(const QString& section, const QString& key, const QString& value) {
    FValues.insert(section + QLatin1Char('\n') + key, value);
}
