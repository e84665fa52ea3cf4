/*
 * Loads an XML text document and serves text lookups from two indexes: FChildById, built once in
 * LoadBytes from the document element's children, and FLists, a per-path cache that Cache fills
 * lazily through FindPath the first time a list is asked for. Every load starts with Clear, so a
 * new document never sees entries cached from the previous one. Lookups check FLoaded and return
 * null elements or empty texts when nothing is loaded.
 */
#include "xml_document.h"

#include <QFile>
#include <QFileInfo>

int TKvxXmlDocument::DecimalId(const QString& text, bool* ok) {
    bool good = false;
    const int v = text.toInt(&good, 10);
    if (ok) *ok = good;
    // -1 is also a valid decimal ID, so callers that must tell the two apart read *ok.
    return good ? v : -1;
}

void TKvxXmlDocument::Clear() {
    // FError is left as it is here; LoadBytes clears it only on success.
    FDoc = QDomDocument();
    FLoaded = false;
    FChildById.clear();
    FLists.clear();
}

bool TKvxXmlDocument::LoadFile(const QString& path) {
    Clear();
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        FError = QStringLiteral("File not found");
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        FError = QStringLiteral("Cannot open");
        return false;
    }
    return LoadBytes(f.readAll());
}

bool TKvxXmlDocument::LoadBytes(const QByteArray& bytes) {
    Clear();
    QString message;
    int line = 0;
    int column = 0;
    if (!FDoc.setContent(bytes, &message, &line, &column)) {
        FError = QStringLiteral("XML error in line %1, column %2: %3").arg(line).arg(column).arg(message);
        // Reset so that no half-parsed tree is kept while FLoaded stays false.
        FDoc = QDomDocument();
        return false;
    }
    if (FDoc.documentElement().isNull()) {
        FError = QStringLiteral("XML document without a document element");
        FDoc = QDomDocument();
        return false;
    }
    FError.clear();
    FLoaded = true;
    for (QDomElement e = FDoc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        bool ok = false;
        const int id = DecimalId(e.attribute(QStringLiteral("ID")), &ok);
        // Children without a decimal ID are not indexed, and for a repeated ID the first child in
        // document order wins.
        if (ok && !FChildById.contains(id)) FChildById.insert(id, e);
    }
    return true;
}

QDomElement TKvxXmlDocument::FindPath(const QString& path) const {
    if (!FLoaded) return {};
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A relative path, or one made only of slashes, finds nothing. Empty segments from doubled
    // slashes are skipped, so "//KvxDebug//AddressMode" equals "/KvxDebug/AddressMode".
    if (parts.isEmpty() || !path.startsWith(QLatin1Char('/'))) return {};
    QDomElement e = FDoc.documentElement();
    if (e.tagName() != parts.first()) return {};
    for (qsizetype i = 1; i < parts.size() && !e.isNull(); ++i)
        e = e.firstChildElement(parts.at(i));
    return e;
}

const TKvxXmlDocument::TListCache& TKvxXmlDocument::Cache(const QString& path) const {
    auto it = FLists.find(path);
    if (it != FLists.end()) return it.value();
    // A path that does not exist is cached too, as an empty list, so the search runs only once per
    // path until the next load.
    TListCache cache;
    const QDomElement list = FindPath(path);
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        TXmlListEntry entry;
        entry.IdText = e.attribute(QStringLiteral("ID"));
        entry.Id = DecimalId(entry.IdText, &entry.bIdValid);
        entry.Text = e.attribute(QStringLiteral("Text"));
        if (entry.bIdValid && !cache.FirstById.contains(entry.Id))
            cache.FirstById.insert(entry.Id, int(cache.Entries.size()));
        cache.Entries.append(entry);
    }
    return FLists.insert(path, cache).value();
}

const QVector<TXmlListEntry>& TKvxXmlDocument::ListEntries(const QString& path) const {
    return Cache(path).Entries;
}

QString TKvxXmlDocument::ListText(const QString& path, qint64 id, bool* found) const {
    if (found) *found = false;
    // The range check keeps the int cast of id from wrapping onto a different ID.
    if (!FLoaded || id < INT_MIN || id > INT_MAX) return QString();
    const TListCache& cache = Cache(path);
    const auto it = cache.FirstById.constFind(int(id));
    if (it == cache.FirstById.constEnd()) return QString();
    if (found) *found = true;
    return cache.Entries.at(it.value()).Text;
}

QDomElement TKvxXmlDocument::ChildById(qint64 id) const {
    if (!FLoaded || id < INT_MIN || id > INT_MAX) return {};
    return FChildById.value(int(id));
}
