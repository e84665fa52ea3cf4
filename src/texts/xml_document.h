#pragma once
// One XML document of the protocol texts, read with QtXml and indexed once after loading. Lists are
// addressed by absolute element paths such as "/KvxDebug/AddressMode": the first segment names the
// document element, each further segment the first child element of that name. A list's entries are
// its child elements (of any name) with the attributes "ID" (a decimal integer) and "Text".

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QString>
#include <QVector>

struct TXmlListEntry {
    QString IdText; // the "ID" attribute as written
    int Id = -1;    // its decimal value, -1 when it is not a decimal integer
    bool bIdValid = false;
    QString Text; // the "Text" attribute
};

class TKvxXmlDocument {
public:
    // Loads the document; false with ErrorText() set when the file is missing or not well-formed XML.
    bool LoadFile(const QString& path);
    bool LoadBytes(const QByteArray& bytes);
    bool IsLoaded() const { return FLoaded; }
    QString ErrorText() const { return FError; }
    void Clear();

    // The element at an absolute path, or a null element.
    QDomElement FindPath(const QString& path) const;
    // The entries of the list at the path in document order (empty when the path does not exist).
    // The result is cached per path.
    const QVector<TXmlListEntry>& ListEntries(const QString& path) const;
    // The "Text" of the first entry of the list whose ID equals id; *found tells whether there was one.
    QString ListText(const QString& path, qint64 id, bool* found = nullptr) const;

    // The first child of the document element whose "ID" read as a decimal integer equals id.
    QDomElement ChildById(qint64 id) const;

    // A decimal integer attribute value; -1 when the text is not one.
    static int DecimalId(const QString& text, bool* ok = nullptr);

private:
    struct TListCache {
        QVector<TXmlListEntry> Entries;
        QHash<int, int> FirstById; // ID -> index of its first entry
    };
    const TListCache& Cache(const QString& path) const;

    QDomDocument FDoc;
    bool FLoaded = false;
    QString FError;
    QHash<int, QDomElement> FChildById; // first child of the document element per ID
    mutable QHash<QString, TListCache> FLists;
};
