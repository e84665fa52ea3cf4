/*
 * Keeps the whole ini file in memory as an ordered list of sections, each an ordered list of
 * key/value entries, but only while an open count is above zero. Open loads the file on the first
 * call; Close saves it on the last call when FDirty is set, then drops the image, so the next Open
 * rereads the disk. Every public read and write runs inside a TAutoOpen, and the list helpers hold
 * one across their loop so that all their nested calls share one load. Writes clean their section,
 * key and value so that a written name or value cannot start a new line or key.
 */
#include "ini_file_x.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Line breaks inside a value or key would create new lines (and new keys) in the file; they are
// written as blanks instead. '=' cannot be part of a key, ']' not part of a section name.
QString CleanValue(const QString& s) {
    QString r = s;
    for (QChar& c : r)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0)) c = QLatin1Char(' ');
    return r;
}

// A key starting with '[' would read back as a section header and one starting with ';' as a
// comment, so that first character becomes '_'; an '=' anywhere would split the key, e.g. "a=b" is
// stored as "a_b".
QString CleanKey(const QString& s) {
    QString r = CleanValue(s).trimmed();
    r.replace(QLatin1Char('='), QLatin1Char('_'));
    if (r.startsWith(QLatin1Char('['))) r[0] = QLatin1Char('_');
    if (r.startsWith(QLatin1Char(';'))) r[0] = QLatin1Char('_');
    return r;
}

// ParseText ends a section name at its first ']', so "a]b" is stored as "a_b" instead of reading
// back as "a".
QString CleanSection(const QString& s) {
    QString r = CleanValue(s).trimmed();
    r.replace(QLatin1Char(']'), QLatin1Char('_'));
    return r;
}

} // namespace

TIniFileX::TIniFileX(const QString& fileName) : FFileName(fileName) {}

// An object destroyed with Opens still unpaired writes its pending changes here, since no last
// Close will do it.
TIniFileX::~TIniFileX() {
    if (FOpenCount > 0 && FDirty) Save();
}

void TIniFileX::Open() {
    // Only the outermost Open loads; nested pairs share the image and its unsaved changes.
    if (FOpenCount == 0) Load();
    ++FOpenCount;
}

void TIniFileX::Close() {
    if (FOpenCount <= 0) return; // unpaired Close: nothing to free
    // The last Close saves and drops the image, so the next Open sees changes made to the file in
    // the meantime; FLastError tells why a save failed, and the image is cleared either way.
    if (FOpenCount == 1) {
        if (FDirty) Save();
        FSections.clear();
        FLoaded = false;
        FDirty = false;
    }
    --FOpenCount;
}

void TIniFileX::Load() {
    FSections.clear();
    FDirty = false;
    // FLoaded is set even when the file is missing, unreadable or too large, so each of these
    // reads as an empty file.
    FLoaded = true;
    QFile f(FFileName);
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return;
    if (f.size() > MaxFileSize) return;
    ParseText(f.readAll());
}

void TIniFileX::ParseText(const QByteArray& bytes) {
    FSections.clear();
    TSection* current = nullptr;
    // Each byte becomes one character, so no input can fail to decode.
    const QString text = QString::fromLatin1(bytes);
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0) end = text.size();
        QString line = text.mid(pos, end - pos);
        // pos moves past the LF; a last line without an LF ends at the end of the text.
        pos = end + 1;
        line = line.trimmed(); // also drops the CR of CR LF
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Text after the first ']' is ignored, e.g. "[ Main ] x" opens section "Main"; a name
            // repeated in any case continues the first section of that name.
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            if (close < 0) continue;
            const QString name = line.mid(1, close - 1).trimmed();
            current = FindSection(name);
            if (!current) {
                FSections.append(TSection{name, {}});
                current = &FSections.last();
            }
            continue;
        }
        if (!current) continue; // assignments before the first section belong nowhere
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq is 0 when the line starts with '=', which leaves no key; a line without '=' is
        // skipped too.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty()) continue;
        if (FindEntry(*current, key)) continue; // the first of duplicate keys counts
        // Blanks around the value are dropped, so a value written with leading or trailing blanks
        // reads back without them.
        current->Entries.append(TEntry{key, line.mid(eq + 1).trimmed()});
    }
}

QByteArray TIniFileX::ToText() const {
    QString out;
    bool first = true;
    for (const TSection& s : FSections) {
        // A blank line separates sections; a section without entries is written as its header
        // alone.
        if (!first) out += QLatin1String("\r\n");
        first = false;
        out += QLatin1Char('[') + s.Name + QLatin1String("]\r\n");
        for (const TEntry& e : s.Entries) out += e.Key + QLatin1Char('=') + e.Value + QLatin1String("\r\n");
    }
    // Characters beyond Latin-1 cannot be held by toLatin1, so they do not come back unchanged
    // after a reload.
    return out.toLatin1();
}

bool TIniFileX::Save() {
    FLastError.clear();
    const QFileInfo fi(FFileName);
    // The file's folder is created first; QSaveFile writes a temporary file and commit replaces
    // the target only when everything was written, so a failed save leaves the old file as it was.
    QDir().mkpath(fi.absolutePath());
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly)) {
        FLastError = f.errorString();
        return false;
    }
    f.write(ToText());
    if (!f.commit()) {
        FLastError = f.errorString();
        return false;
    }
    FDirty = false;
    return true;
}

const TIniFileX::TSection* TIniFileX::FindSection(const QString& section) const {
    for (const TSection& s : FSections)
        if (s.Name.compare(section, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

TIniFileX::TSection* TIniFileX::FindSection(const QString& section) {
    for (TSection& s : FSections)
        if (s.Name.compare(section, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

const TIniFileX::TEntry* TIniFileX::FindEntry(const TSection& s, const QString& key) {
    for (const TEntry& e : s.Entries)
        if (e.Key.compare(key, Qt::CaseInsensitive) == 0) return &e;
    return nullptr;
}

bool TIniFileX::ValueExists(const QString& section, const QString& key) const {
    TAutoOpen open(this);
    const TSection* s = FindSection(section);
    return s && FindEntry(*s, key);
}

QString TIniFileX::ReadString(const QString& section, const QString& key, const QString& def) const {
    TAutoOpen open(this);
    const TSection* s = FindSection(section);
    if (!s) return def;
    const TEntry* e = FindEntry(*s, key);
    return e ? e->Value : def;
}

void TIniFileX::WriteString(const QString& section, const QString& key, const QString& value) {
    // Names are cleaned before the lookup, so an entry is found under its cleaned spelling; a key
    // that cleans to nothing is not written at all.
    const QString sec = CleanSection(section);
    const QString k = CleanKey(key);
    if (k.isEmpty()) return;
    TAutoOpen open(this);
    TSection* s = FindSection(sec);
    if (!s) {
        FSections.append(TSection{sec, {}});
        s = &FSections.last();
    }
    const QString v = CleanValue(value);
    for (TEntry& e : s->Entries) {
        // An existing key keeps its stored spelling; only a changed value sets FDirty, so
        // rewriting the same value causes no save.
        if (e.Key.compare(k, Qt::CaseInsensitive) == 0) {
            if (e.Value != v) {
                e.Value = v;
                FDirty = true;
            }
            return;
        }
    }
    s->Entries.append(TEntry{k, v});
    FDirty = true;
}

bool TIniFileX::SectionExists(const QString& section) const {
    TAutoOpen open(this);
    return FindSection(section) != nullptr;
}

QStringList TIniFileX::ReadSections() const {
    TAutoOpen open(this);
    QStringList r;
    for (const TSection& s : FSections) r << s.Name;
    return r;
}

QStringList TIniFileX::ReadSection(const QString& section) const {
    TAutoOpen open(this);
    QStringList r;
    if (const TSection* s = FindSection(section))
        for (const TEntry& e : s->Entries) r << e.Key;
    return r;
}

QList<QPair<QString, QString>> TIniFileX::ReadSectionValues(const QString& section) const {
    TAutoOpen open(this);
    QList<QPair<QString, QString>> r;
    if (const TSection* s = FindSection(section))
        for (const TEntry& e : s->Entries) r.append({e.Key, e.Value});
    return r;
}

void TIniFileX::EraseSection(const QString& section) {
    TAutoOpen open(this);
    for (qsizetype i = 0; i < FSections.size(); ++i) {
        // Only the first match is removed; ParseText and WriteString merge names that differ only
        // in case, so there is no second one.
        if (FSections[i].Name.compare(section, Qt::CaseInsensitive) == 0) {
            FSections.removeAt(i);
            FDirty = true;
            return;
        }
    }
}

void TIniFileX::DeleteKey(const QString& section, const QString& key) {
    TAutoOpen open(this);
    TSection* s = FindSection(section);
    if (!s) return;
    for (qsizetype i = 0; i < s->Entries.size(); ++i) {
        if (s->Entries[i].Key.compare(key, Qt::CaseInsensitive) == 0) {
            s->Entries.removeAt(i);
            FDirty = true;
            return;
        }
    }
}

double TIniFileX::ReadFloat(const QString& section, const QString& key, double def, double lo, double hi) const {
    QString t = ReadString(section, key, QString()).trimmed();
    // Both decimal separators work by turning ',' into '.', e.g. "2,5" reads as 2.5; a missing or
    // empty value fails to parse and gives def.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !(v >= lo && v <= hi)) return def; // also refuses NaN
    return v;
}

QStringList TIniFileX::ReadCombo(const QString& section, const QString& name) const {
    TAutoOpen open(this);
    QStringList items;
    // Reading stops at the first gap: WriteCombo skips empty items, so writing {"a", "", "c"}
    // stores name0 and name2 and reads back as {"a"}.
    for (int i = 0; i < IniFileListMax; ++i) {
        const QString key = name + QString::number(i);
        if (!ValueExists(section, key)) break;
        items << ReadString(section, key, QString());
    }
    return items;
}

void TIniFileX::WriteCombo(const QString& section, const QString& name, const QStringList& items) {
    TAutoOpen open(this);
    for (qsizetype i = 0; i < items.size(); ++i)
        if (!items[i].isEmpty()) WriteString(section, name + QString::number(i), items[i]);
}

bool TIniFileX::ReadStrings(const QString& section, QStringList& list) const {
    TAutoOpen open(this);
    // An empty first line is never written, so a list starting with one reads back as absent.
    if (!ValueExists(section, QStringLiteral("Line0"))) return false;
    list.clear();
    for (int i = 0; i < IniFileListMax; ++i) {
        const QString key = QStringLiteral("Line") + QString::number(i);
        if (!ValueExists(section, key)) break;
        list << ReadString(section, key, QString());
    }
    return true;
}

void TIniFileX::WriteStrings(const QString& section, const QStringList& list) {
    TAutoOpen open(this);
    // Erasing first drops the lines of a longer earlier list; a gap left by an empty line still
    // ends a later read at that index.
    EraseSection(section);
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!list[i].isEmpty()) WriteString(section, QStringLiteral("Line") + QString::number(i), list[i]);
}

void TIniFileX::ReadCheckList(const QString& section, const QString& name, QList<bool>& checks) const {
    TAutoOpen open(this);
    for (bool& c : checks) c = true;
    qsizetype item = 0;
    // item is the first index not covered by the keys read so far, so the loop stops after the
    // last key the list needs; e.g. 300 items use name1 (items 0-127), name2 (128-255) and name3
    // (256-299).
    for (int key = 1; item < checks.size(); ++key) {
        const QString k = name + QString::number(key);
        if (!ValueExists(section, k)) break;
        const QString marks = ReadString(section, k, QString());
        // Each key holds the marks of its own 128 items, however many characters it has.
        const qsizetype base = qsizetype(key - 1) * CheckListChunk;
        for (qsizetype i = 0; i < CheckListChunk && base + i < checks.size(); ++i) {
            // Any character other than '0' counts as checked; items past the end of a short string
            // keep the true set above.
            if (i < marks.size()) checks[base + i] = marks[i] != QLatin1Char('0');
        }
        item = base + CheckListChunk;
    }
}

void TIniFileX::WriteCheckList(const QString& section, const QString& name, const QList<bool>& checks) {
    TAutoOpen open(this);
    // 300 items give name1 and name2 with 128 marks each and name3 with 44; an empty list writes
    // nothing and leaves older keys in place.
    for (qsizetype base = 0, key = 1; base < checks.size(); base += CheckListChunk, ++key) {
        QString marks;
        for (qsizetype i = base; i < checks.size() && i < base + CheckListChunk; ++i)
            marks += checks[i] ? QLatin1Char('1') : QLatin1Char('0');
        WriteString(section, name + QString::number(key), marks);
    }
}

QString DefaultIniFileName() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/Velmora/KVXTestTool");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/KVXTestTool.ini");
}

QString IniFileNameFromArguments(const QStringList& arguments) {
    // Index 0 is the program itself; a "--settings" that is the last argument has no file after it
    // and the search goes on.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--settings") && i + 1 < arguments.size()) return arguments[i + 1];
        // "--settings=" is 11 characters long; with nothing after it the result is an empty file
        // name.
        if (a.startsWith(QLatin1String("--settings="))) return a.mid(11);
    }
    return DefaultIniFileName();
}
