/*
 * Turns a .msg file into Latin-1 lines and fills the caller's value-text lists from its bracketed
 * sections. ReadMsgSections resolves the name against the data folder, reads the lines with
 * ReadMsgFileLines, and hands them to ReadMsgSectionLines, which finds each wanted section line
 * and lets ReadStrList consume its body. Both share one line index, so ReadStrList stops on the
 * next section line and the outer loop resumes exactly there. File failures become warnings and
 * leave the lists alone. GetFormatVersion follows the same read path but only scans for the
 * FormatVersion line.
 */
#include "msg_reader.h"

#include "data_dir.h"
#include "text_helpers.h"

#include <QFile>
#include <QFileInfo>

// Splits on LF and drops one CR before it. A final LF adds no empty line, because the loop ends
// once start reaches the size. Example: "a\r\nb\n" gives "a" and "b", while "\n\n" gives two empty
// lines. Latin-1 maps each byte to exactly one character.
QStringList SplitMsgLines(const QByteArray& bytes) {
    QStringList lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool last = end < 0;
        if (last) end = bytes.size();
        qsizetype len = end - start;
        if (len > 0 && bytes.at(start + len - 1) == '\r') --len;
        lines.append(QString::fromLatin1(bytes.constData() + start, len));
        start = end + 1;
    }
    return lines;
}

TMsgFileStatus ReadMsgFileLines(const QString& path, QStringList& lines) {
    lines.clear();
    const QFileInfo info(path);
    // An empty path counts as not found; a directory does exist, so it falls through to
    // mfCannotOpen.
    if (path.isEmpty() || !info.exists()) return mfNotFound;
    QFile f(path);
    if (info.isDir() || !f.open(QIODevice::ReadOnly)) return mfCannotOpen;
    lines = SplitMsgLines(f.readAll());
    return mfOk;
}

QString MsgFileNotFoundWarning(const QString& path) {
    return QStringLiteral("File not found:\r") + path;
}
QString MsgFileCannotOpenWarning(const QString& path) {
    return QStringLiteral("Cannot open:\r") + path;
}

namespace {
QString CleanLine(const QString& line) {
    return RemoveBlanks(RemoveComment(line));
}

// The section name of a section line: the cleaned line without "!" and what follows it.
QString SectionName(const QString& cleaned) {
    QString name = cleaned;
    const qsizetype bang = name.indexOf(QLatin1Char('!'));
    if (bang >= 0) name.truncate(bang);
    return name.trimmed();
}
} // namespace

QStringList ReadStrList(const QStringList& lines, qsizetype& pos, TValueStringList& list,
                        const TStrListOptions& options) {
    QStringList errors;
    for (; pos < lines.size(); ++pos) {
        const QString l = CleanLine(lines.at(pos));
        if (l.contains(QLatin1Char('['))) break;
        if (l.isEmpty()) continue;
        const qsizetype sep = l.indexOf(options.Separator);
        // sep 0 means an empty value and -1 means no separator; both lines are skipped silently,
        // unlike out-of-range values.
        if (sep <= 0) continue;
        qint64 value = 0;
        if (!ParseMsgValue(l.left(sep), value, options.bAllow0x)) continue;
        try {
            list.Add(l.mid(sep + 1), value);
        } catch (const TStrValueBoundsError& e) {
            errors.append(e.Message());
        }
    }
    return errors;
}

TMsgReadResult ReadMsgSectionLines(const QStringList& lines, const TMsgSectionMap& sections,
                                   const TStrListOptions& options) {
    TMsgReadResult result;
    qsizetype i = 0;
    while (i < lines.size()) {
        const QString l = CleanLine(lines.at(i));
        ++i;
        if (!l.contains(QLatin1Char('['))) continue; // outside any section
        const QString name = SectionName(l);
        TValueStringList* list = sections.value(name, nullptr);
        if (!list) continue; // an unknown section: its lines are skipped by the loop
        list->Clear();
        result.SectionsRead.append(name);
        // i already points past the section line. ReadStrList advances it to the next line
        // containing "[", which the loop then examines as a possible section start, so adjacent
        // sections are all seen.
        result.Warnings += ReadStrList(lines, i, *list, options);
    }
    return result;
}

TMsgReadResult ReadMsgSections(const QString& fileName, const TMsgSectionMap& sections,
                               const TStrListOptions& options) {
    const QString path = ResolveDataFile(fileName);
    QStringList lines;
    const TMsgFileStatus status = ReadMsgFileLines(path, lines);
    TMsgReadResult result;
    // On a failed read no list is cleared or filled, so each keeps whatever the caller had in it.
    if (status == mfOk)
        result = ReadMsgSectionLines(lines, sections, options);
    else if (status == mfNotFound)
        result.Warnings.append(MsgFileNotFoundWarning(path));
    else
        result.Warnings.append(MsgFileCannotOpenWarning(path));
    result.Status = status;
    result.Path = path;
    return result;
}

int FormatVersionOfLines(const QStringList& lines) {
    for (const QString& line : lines) {
        const QString l = CleanLine(line);
        const QStringList words = l.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty() || words.first() != QLatin1String("FormatVersion")) continue;
        // Only the first FormatVersion line counts: a missing or non-decimal second word gives 0
        // without looking at later lines.
        if (words.size() < 2) return 0;
        bool ok = false;
        const int v = words.at(1).toInt(&ok, 10);
        return ok ? v : 0;
    }
    return 0;
}

int GetFormatVersion(const QString& fileName, QString* warning) {
    const QString path = ResolveDataFile(fileName);
    QStringList lines;
    switch (ReadMsgFileLines(path, lines)) {
    case mfNotFound:
        if (warning) *warning = MsgFileNotFoundWarning(path);
        return 0;
    case mfCannotOpen:
        if (warning) *warning = MsgFileCannotOpenWarning(path);
        return 0;
    case mfOk:
        break;
    }
    // Cleared on success so a warning left from an earlier call does not remain in *warning.
    if (warning) warning->clear();
    return FormatVersionOfLines(lines);
}
