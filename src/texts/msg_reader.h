#pragma once
// The reader of the ".msg" text list files: 8-bit text (Latin-1), CR LF or LF line ends.
//
// A line that contains "[" starts a section; on such a line everything from "!" on is dropped before
// it is compared with the section names the caller asks for. Inside a wanted section every line has
// its comment ("//" to the end) removed and its blanks normalised (RemoveComment, RemoveBlanks); a
// non-empty line is a value, a separator (a blank) and a text. The value is a signed decimal or, with
// a leading "$", a hexadecimal integer; a line whose value does not read is skipped, and so is a line
// without a separator. Reading a section first clears its list, so a section named twice keeps the
// last one read. Lines outside wanted sections are ignored.
//
// ReadStrList is the section body reader on its own, for files that find their section lines in
// another way (the module state descriptions).

#include "value_string_list.h"

#include <QHash>
#include <QString>
#include <QStringList>

enum TMsgFileStatus { mfOk, mfNotFound, mfCannotOpen };

// The lines of an 8-bit text file, each without its line end.
TMsgFileStatus ReadMsgFileLines(const QString& path, QStringList& lines);
// The lines of 8-bit text in memory.
QStringList SplitMsgLines(const QByteArray& bytes);

// The warnings of a text list file that could not be read.
QString MsgFileNotFoundWarning(const QString& path);   // "File not found:\r" + path
QString MsgFileCannotOpenWarning(const QString& path); // "Cannot open:\r" + path

struct TStrListOptions {
    QChar Separator = QLatin1Char(' ');
    bool bAllow0x = false; // also read "0x" hexadecimal values
};

// Reads entries into `list` (appending) from lines[pos] on, up to the next line that contains "[" (pos
// then points at it) or the end of the lines. Returns the messages of entries whose value is out of
// the string value range; those entries are left out and reading goes on.
QStringList ReadStrList(const QStringList& lines, qsizetype& pos, TValueStringList& list,
                        const TStrListOptions& options = {});

// Wanted sections: the exact section line (for example "[DriverSource]") and the list it fills.
using TMsgSectionMap = QHash<QString, TValueStringList*>;

struct TMsgReadResult {
    TMsgFileStatus Status = mfOk;
    QString Path;             // the full path that was read or tried
    QStringList Warnings;     // file warnings and out-of-range messages, in the order they arose
    QStringList SectionsRead; // the section lines read, in file order
    bool Ok() const { return Status == mfOk; }
};

// Reads the wanted sections of a ".msg" file. A name that is not absolute is taken relative to the
// data folder. A missing file or one that cannot be opened reads nothing and leaves the lists as they
// are; the result then carries the warning.
TMsgReadResult ReadMsgSections(const QString& fileName, const TMsgSectionMap& sections,
                               const TStrListOptions& options = {});
// The same over lines already in memory.
TMsgReadResult ReadMsgSectionLines(const QStringList& lines, const TMsgSectionMap& sections,
                                   const TStrListOptions& options = {});

// The format version of a ".msg" file: the second word of the first line whose first word is
// "FormatVersion" (decimal). 0 when the file is missing or cannot be opened (the warning then goes to
// *warning) or has no such line.
int GetFormatVersion(const QString& fileName, QString* warning = nullptr);
int FormatVersionOfLines(const QStringList& lines);
