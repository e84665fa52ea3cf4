/*
 * Loads the module's status description texts into eight value lists, one per section header, and
 * turns a status value into its display text and icon type. Loading reads the file's lines, finds
 * each header and hands the lines after it to ReadStrList. GetDescriptionStr looks a number up in
 * one list and strips a leading type digit. GetModuleStatusStr builds on it and fills the
 * placeholders from the packet's two parameters, looking into the history error and hardware error
 * lists. A number missing from a list is shown as two hexadecimal digits.
 */
#include "module_state_texts.h"

#include "data_dir.h"
#include "msg_reader.h"
#include "text_helpers.h"

namespace {
// What follows a placeholder is kept up to this many characters.
constexpr int cPlaceholderTail = 255;

// Replaces the first occurrence of aName in s.
void ReplaceFirst(QString& s, const QString& aName, const QString& aBy) {
    const qsizetype at = s.indexOf(aName);
    if (at < 0) return;
    // Only the first occurrence changes, so a second "NEX" stays as written; the length argument
    // of mid keeps at most 255 characters of what followed the placeholder.
    s = s.left(at) + aBy + s.mid(at + aName.size(), cPlaceholderTail);
}

// found lets a caller tell a missing entry from an entry whose text is empty.
QString PlainText(const TValueStringList& aList, int aNumber, bool* found = nullptr) {
    const int i = aList.IndexOfValue(aNumber);
    if (found) *found = i >= 0;
    return i >= 0 ? RemoveMsgType(aList.Text(i)) : QString();
}
} // namespace

// The odd numbers (the unchecked menu icons) and imNotify, imSound fall to scNone.
TStatusClass StatusClassOf(int aType) {
    switch (aType) {
    case imInfo:
    case imInfoQuestion:
    case imInfoOK: return scInformation;
    case imInfoNotOK:
    case imInfoAttention:
    case imAttention: return scAttention;
    case imFault:
    case imError: return scFault;
    default: return scNone;
    }
}

const QStringList& TModuleStateTexts::SectionHeaders() {
    static const QStringList headers = {
        QStringLiteral("[ModuleStatusNames]"), QStringLiteral("[ModuleOperatingModes]"),
        QStringLiteral("[ModuleOperatingStatus]"), QStringLiteral("[BusStatus]"),
        QStringLiteral("[HistoryEvents]"), QStringLiteral("[HistoryErrors]"),
        QStringLiteral("[HardwareErrors]"), QStringLiteral("[ModuleControl]")};
    return headers;
}

QString TModuleStateTexts::LoadDescriptionFile(const QString& aFileName) {
    const QString path = ResolveDataFile(aFileName);
    QStringList lines;
    // On either failure no line is parsed, so the lists keep what an earlier load put in them.
    switch (ReadMsgFileLines(path, lines)) {
    case mfNotFound: return MsgFileNotFoundWarning(path);
    case mfCannotOpen: return MsgFileCannotOpenWarning(path);
    case mfOk: break;
    }
    LoadDescriptionLines(lines);
    return QString();
}

void TModuleStateTexts::LoadDescriptionLines(const QStringList& aLines) {
    TStrListOptions options;
    options.bAllow0x = true;
    qsizetype pos = 0;
    while (pos < aLines.size()) {
        // A header line is cut at "//" and must then match a section line exactly.
        QString line = aLines.at(pos);
        const qsizetype comment = line.indexOf(QLatin1String("//"));
        if (comment >= 0) line.truncate(comment);
        ++pos;
        // A section header that appears twice is cleared and read again, so the later section
        // wins; lines before the first header are skipped.
        const int section = int(SectionHeaders().indexOf(line));
        if (section < 0) continue;
        FLists[section].Clear();
        // The body ends at a line with "[", which is then read as the next header.
        ReadStrList(aLines, pos, FLists[section], options);
    }
}

TStatusText TModuleStateTexts::GetDescriptionStr(const TValueStringList& aList, int aNumber) {
    TStatusText r;
    bool found = false;
    r.Text = PlainText(aList, aNumber, &found);
    // Only the low byte is shown, e.g. 0x1A5 gives "A5"; such a fallback keeps the default type
    // imInfoAttention.
    if (!found) r.Text = HexStr(aNumber & 0xFF, 2);
    r.Type = imInfoAttention;
    // A text "3 Bus fault" gives type 4 + 2 × 3 = 10 (imInfoNotOK) and text "Bus fault"; digits
    // 0..9 map to 4..22. The ASCII check excludes other Unicode digits, and the length of at least
    // 3 keeps some text after the two characters go.
    if (r.Text.size() >= 3 && r.Text.at(0).isDigit() && r.Text.at(0).unicode() < 128 && r.Text.at(1) == QLatin1Char(' ')) {
        r.Type = imInfo + 2 * (r.Text.at(0).unicode() - '0');
        r.Text.remove(0, 2);
    }
    return r;
}

TStatusText TModuleStateTexts::GetModuleStatusStr(const TValueStringList& aList, int aValue, int aParam1, int aParam2) const {
    TStatusText r = GetDescriptionStr(aList, aValue);
    ReplaceFirst(r.Text, QStringLiteral("NEX"), QString::number(aParam1));
    ReplaceFirst(r.Text, QStringLiteral("NEY"), QString::number(aParam2));
    if (r.Text.contains(QLatin1String("HISTORYERROR"))) {
        bool found = false;
        // The history error key joins both numbers, e.g. value 7 and aParam1 12 give 712; without
        // an entry aParam1 is shown as a plain number.
        const QString err = PlainText(HistoryErrorsStrList(), aValue * 100 + aParam1, &found);
        ReplaceFirst(r.Text, QStringLiteral("HISTORYERROR"), found ? err : QString::number(aParam1));
    }
    if (r.Text.contains(QLatin1String("HWERROR"))) {
        // aParam1 is the low byte, aParam2 the high byte: 0x05 and 0x01 give 0x0105, bits 0, 2 and
        // 8, three names joined by commas; a bit without a name shows as four hex digits and "h",
        // e.g. "0100h".
        const int e = (aParam1 & 0xFF) + 256 * (aParam2 & 0xFF);
        QString hw;
        if (e == 0) {
            hw = QStringLiteral("none");
            // No hardware error overrides whatever type the text's digit gave.
            r.Type = imInfoOK;
        } else {
            QStringList parts;
            for (int bit = 0; bit < 16; ++bit) {
                const int v = 1 << bit;
                if (!(e & v)) continue;
                bool found = false;
                const QString t = PlainText(HwErrorsStrList(), v, &found);
                parts << (found ? t : HexStr(v, 4) + QLatin1Char('h'));
            }
            hw = parts.join(QLatin1Char(','));
        }
        ReplaceFirst(r.Text, QStringLiteral("HWERROR"), hw);
    }
    return r;
}

QString TModuleStateTexts::StatusCaption(int aItem) const {
    // A missing name shows the item number in hex, e.g. item 5 gives "05:".
    return GetDescriptionStr(ModStatusNamesStrList(), aItem).Text + QLatin1Char(':');
}
