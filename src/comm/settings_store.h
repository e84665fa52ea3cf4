#pragma once
// The settings layer as the communication core sees it: sections and keys of the per-user ini file.
// The application provides the real ini file; tests use TMemorySettingsStore. Every key is read with
// its default, and readers fall back to the default on a value that does not parse.

#include <QHash>
#include <QString>
#include <climits>

class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;
    virtual bool ValueExists(const QString& section, const QString& key) const = 0;
    virtual QString ReadString(const QString& section, const QString& key, const QString& def) const = 0;
    virtual void WriteString(const QString& section, const QString& key, const QString& value) = 0;

    // "1"/"0" (also "true"/"false"); anything else gives the default.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    void WriteBool(const QString& section, const QString& key, bool value);
    // A decimal integer within [lo, hi]; anything else gives the default.
    int ReadInteger(const QString& section, const QString& key, int def, int lo = INT_MIN, int hi = INT_MAX) const;
    void WriteInteger(const QString& section, const QString& key, int value);
};

// Keeps the values in memory; for tests and for tools that run without an ini file.
class TMemorySettingsStore : public TSettingsStore {
public:
    bool ValueExists(const QString& section, const QString& key) const override;
    QString ReadString(const QString& section, const QString& key, const QString& def) const override;
    void WriteString(const QString& section, const QString& key, const QString& value) override;

private:
    QHash<QString, QString> FValues; // "section\nkey" -> value
};
