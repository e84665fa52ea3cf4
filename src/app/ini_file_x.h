#pragma once
// The tool's per-user ini file: plain "key=value" lines in "[section]"s, 8-bit text (Latin-1), CR LF
// line ends (LF-only files are read too), sections and keys compared without regard to case.
//
// Callers pair Open and Close around their reads and writes. The first Open loads the file, nested
// pairs share that one copy, and the last Close writes it back when something changed. A read or
// write outside any Open/Close pair opens and closes the file around itself, so a plain write is
// written through at once. A file that is missing, unreadable or malformed simply yields defaults.

#include "settings_store.h"

#include <QList>
#include <QString>
#include <QStringList>

class TIniFileX : public TSettingsStore {
public:
    // The largest number of list entries read back from the file.
    static constexpr int IniFileListMax = 1000;
    // Check list marks held by one key.
    static constexpr int CheckListChunk = 128;
    // Files larger than this are not read (they cannot be ours); the defaults apply.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    explicit TIniFileX(const QString& fileName);
    ~TIniFileX() override;
    TIniFileX(const TIniFileX&) = delete;
    TIniFileX& operator=(const TIniFileX&) = delete;

    QString FileName() const { return FFileName; }

    void Open();
    void Close();
    int OpenCount() const { return FOpenCount; }
    bool IsLoaded() const { return FLoaded; }
    // The error of the last write-back, empty when it succeeded.
    QString LastError() const { return FLastError; }

    // TSettingsStore
    bool ValueExists(const QString& section, const QString& key) const override;
    QString ReadString(const QString& section, const QString& key, const QString& def) const override;
    void WriteString(const QString& section, const QString& key, const QString& value) override;

    bool SectionExists(const QString& section) const;
    QStringList ReadSections() const;
    // The keys of a section in file order (as spelt in the file).
    QStringList ReadSection(const QString& section) const;
    // The key/value pairs of a section in file order.
    QList<QPair<QString, QString>> ReadSectionValues(const QString& section) const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);
    // A floating point value within [lo, hi]; '.' or ',' as decimal separator.
    double ReadFloat(const QString& section, const QString& key, double def, double lo, double hi) const;

    // The items of a drop-down list as keys name0, name1, ...: reading stops at the first missing
    // key or after IniFileListMax items; writing writes every non-empty item under its index and
    // leaves other keys alone.
    QStringList ReadCombo(const QString& section, const QString& name) const;
    void WriteCombo(const QString& section, const QString& name, const QStringList& items);
    // A string list as keys "Line0", "Line1", ...: read only when "Line0" exists (returns false
    // otherwise and leaves the list alone); writing erases the section first and writes every
    // non-empty line under its index.
    bool ReadStrings(const QString& section, QStringList& list) const;
    void WriteStrings(const QString& section, const QStringList& list);
    // Check marks as strings of "1" and "0" under name1, name2, ..., each holding up to 128 marks.
    // Reading checks every item first, then applies the stored marks until all items are set or a
    // key is missing.
    void ReadCheckList(const QString& section, const QString& name, QList<bool>& checks) const;
    void WriteCheckList(const QString& section, const QString& name, const QList<bool>& checks);

    // Parses ini text (as bytes of the file) into the in-memory image; used by the loader and the
    // fuzz target. Never fails: lines that are not sections or assignments are skipped.
    void ParseText(const QByteArray& bytes);
    // The file image as it would be written.
    QByteArray ToText() const;

private:
    struct TEntry {
        QString Key;
        QString Value;
    };
    struct TSection {
        QString Name;
        QList<TEntry> Entries;
    };

    // Scoped use of the file for a single read or write outside an Open/Close pair.
    class TAutoOpen {
    public:
        explicit TAutoOpen(const TIniFileX* ini) : FIni(const_cast<TIniFileX*>(ini)) { FIni->Open(); }
        ~TAutoOpen() { FIni->Close(); }

    private:
        TIniFileX* FIni;
    };

    void Load();
    bool Save();
    const TSection* FindSection(const QString& section) const;
    TSection* FindSection(const QString& section);
    static const TEntry* FindEntry(const TSection& s, const QString& key);

    QString FFileName;
    QList<TSection> FSections;
    int FOpenCount = 0;
    bool FLoaded = false;
    bool FDirty = false;
    QString FLastError;
};

// The ini file of the tool for this user: GenericDataLocation + "/Velmora/KVXTestTool/KVXTestTool.ini".
QString DefaultIniFileName();
// The ini file given by "--settings FILE" (or "--settings=FILE") in the arguments, else the default.
QString IniFileNameFromArguments(const QStringList& arguments);
