/*
 * Builds an RTF document, or the same content as plain text, as a list of lines. Each call becomes
 * either a control-word piece sent through WriteFormat or a text piece, and TLines turns those
 * pieces into lines under separate RTF and plain rules. FOut holds the output; in RTF mode FPlain
 * keeps a plain rendering beside it while FKeepPlain is set. A streamed document flushes its
 * finished lines to a QSaveFile once FOut reaches cStreamLines lines. StartDoc writes the header
 * and opens the body group; EndDoc closes it and then commits the stream, hands the result to the
 * clipboard sink or saves it whole.
 */
#include "doc_output.h"

#include "doc_pictures.h"

#include <QSaveFile>
#include <cmath>

namespace {

struct TRgb {
    int R, G, B;
};

// The fixed colour table after the automatic colour 0.
constexpr TRgb cRtfColors[16] = {
    {64, 64, 64},    {128, 128, 128}, {192, 192, 192}, {255, 255, 255}, {255, 0, 0},     {0, 255, 0},
    {0, 0, 255},     {255, 255, 0},   {255, 0, 255},   {0, 255, 255},   {255, 180, 180}, {180, 255, 180},
    {180, 180, 255}, {255, 255, 180}, {255, 180, 255}, {180, 255, 255},
};

// Characters of code page 1252 from 0x80 to 0x9F (0: no character).
constexpr char16_t cCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Plain text: "\par" and "\line" as whole control words ("\pard" is not a paragraph end).
bool HasControlWord(const QString& s, QLatin1StringView word) {
    // A match counts only when no letter follows it, and the search then resumes after it; in
    // "\pard\par" the hit at 0 is followed by 'd', and the hit at 5 reaches the end of the string,
    // so the result is true.
    qsizetype from = 0;
    while (true) {
        const qsizetype at = s.indexOf(word, from);
        if (at < 0) return false;
        const qsizetype after = at + word.size();
        if (after >= s.size() || !s.at(after).isLetter()) return true;
        from = after;
    }
}

// An empty piece also counts as ending a line, because indexOf returns -1, which equals size - 1.
bool EndsLineRtf(const QString& s) {
    return s.contains(QLatin1String("\\par")) || s.contains(QLatin1String("\\line")) ||
           s.indexOf(QLatin1Char('}')) == s.size() - 1;
}

// Splits a text at its line breaks (CR LF, or a lone CR or LF).
QStringList SplitLines(const QString& s) {
    // CR LF counts as one break, so "a\n\nb" gives "a", "", "b". The final append means that a
    // text ending in a break yields an empty last part, and an empty text yields one empty part.
    QStringList parts;
    QString cur;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            parts.append(cur);
            cur.clear();
            if (c == QLatin1Char('\r') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\n')) ++i;
        } else {
            cur.append(c);
        }
    }
    parts.append(cur);
    return parts;
}

// mid clips the last slice, so a 100-byte picture gives lines of 96, 96 and 8 hex digits.
QString Hex(const QByteArray& bytes, qsizetype from, qsizetype count) {
    return QString::fromLatin1(bytes.mid(from, count).toHex());
}

constexpr qsizetype cPictureBytesPerLine = 48; // 96 hexadecimal digits per line

} // namespace

int DocRound(double x) {
    const double r = std::round(x); // halves away from zero
    // Worked cases: 2.5 has floor 2, which is even, so the result is 2; 3.5 has floor 3, which is
    // odd, so the result is 4.
    if (std::fabs(x - std::trunc(x)) == 0.5) {
        // exact half: take the even neighbour
        const double lower = std::floor(x);
        return int(std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0);
    }
    return int(r);
}

// Characters below 0x80 and from 0xA0 to 0xFF keep their value as the byte. Any other character is
// looked up in cCp1252High, skipping its zero entries, and a match at index i yields 0x80 + i.
int DocCp1252Byte(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    for (int i = 0; i < 32; ++i)
        if (cCp1252High[i] != 0 && cCp1252High[i] == u) return 0x80 + i;
    return -1;
}

// Each character appends exactly one byte, and unmappable ones become '?', so the output length
// equals the string's length in UTF-16 units.
QByteArray DocToCp1252(const QString& s) {
    QByteArray out;
    out.reserve(s.size());
    for (QChar c : s) {
        const int b = DocCp1252Byte(c);
        out.append(b < 0 ? '?' : char(b));
    }
    return out;
}

// ---- line building

void TDocOutput::TLines::NewLine() {
    Lines.append(QString());
}

void TDocOutput::TLines::Format(const QString& s) {
    if (Rtf) {
        // Pieces are packed into lines of at most 100 characters; a piece that would push the
        // current line past 100 starts a new line, but a single piece longer than 100 stays whole.
        if (Lines.isEmpty() || Lines.last().size() + s.size() > 100) NewLine();
        Lines.last() += s;
        // Text right after a control word needs a blank to end the word; after a brace or a
        // semicolon a blank would become part of the text.
        FormatWritten = !s.isEmpty() && (s.back().isLetterOrNumber() || s.back() == QLatin1Char('-'));
        // A line-ending piece closes the line here, so the next piece starts fresh and needs no
        // separating blank.
        if (EndsLineRtf(s)) {
            NewLine();
            FormatWritten = false;
        }
        return;
    }
    // Plain text: only a tab is written; paragraphs, line breaks and group ends start a new line.
    // A paragraph end right after a group end that already broke the line does not add a blank line.
    if (s == QLatin1String("\\tab")) {
        if (Lines.isEmpty()) NewLine();
        Lines.last() += QLatin1Char('\t');
        GroupBreak = false;
        return;
    }
    // lastEmpty is taken before any line is added; with no lines at all, the rendering counts as
    // empty.
    const bool lastEmpty = Lines.isEmpty() || Lines.last().isEmpty();
    // A paragraph end that follows a group-end break on a still empty line is absorbed. Otherwise
    // it adds one line, or two when nothing exists yet, which leaves an empty first line.
    if (HasControlWord(s, QLatin1String("\\par")) || HasControlWord(s, QLatin1String("\\line"))) {
        if (GroupBreak && lastEmpty) {
            GroupBreak = false;
        } else {
            if (Lines.isEmpty()) NewLine();
            NewLine();
            GroupBreak = false;
        }
    } else if (s.indexOf(QLatin1Char('}')) == s.size() - 1) {
        if (!lastEmpty) {
            NewLine();
            GroupBreak = true;
        }
    }
}

// Empty text changes nothing, not even the flags. In RTF a blank is inserted only after a piece
// ending in a letter, digit or '-', so "\b" followed by "Hi" gives "\b Hi".
void TDocOutput::TLines::Text(const QString& s) {
    if (s.isEmpty()) return;
    if (Lines.isEmpty()) NewLine();
    if (Rtf && FormatWritten) Lines.last() += QLatin1Char(' ');
    Lines.last() += s;
    FormatWritten = false;
    GroupBreak = false;
}

// The plain rendering ignores raw lines. The data reuses the current line if it is empty and opens
// one otherwise; a fresh line is always opened after it, so the next piece cannot join the hex
// digits.
void TDocOutput::TLines::RawLine(const QString& s) {
    if (!Rtf) return;
    if (Lines.isEmpty() || !Lines.last().isEmpty()) NewLine();
    Lines.last() = s;
    NewLine();
    FormatWritten = false;
}

// ---- document

TDocOutput::TDocOutput() {
    // FOut is RTF until StartDoc sets it from the mode; FPlain always follows the plain rules.
    FOut.Rtf = true;
    FPlain.Rtf = false;
}

// An unfinished streamed document is discarded here through CancelDoc, so its QSaveFile is never
// committed.
TDocOutput::~TDocOutput() { CancelDoc(); }

QString TDocOutput::EscapeText(const QString& s) const {
    if (FOutputMode != doRtf) return s;
    QString out;
    out.reserve(s.size() + 8);
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u < 0x80) {
            out += c;
        } else {
            const int b = DocCp1252Byte(c);
            if (b >= 0)
                out += QStringLiteral("\\'%1").arg(b, 2, 16, QLatin1Char('0'));
            else
                out += QStringLiteral("\\u%1?").arg(int(int16_t(u)));
        }
    }
    return out;
}

// In plain mode FOut is itself the plain rendering, so FPlain is fed only in RTF mode and only
// while it is being kept. The flush check after each piece keeps the buffer near cStreamLines
// lines.
void TDocOutput::WriteFormat(const QString& s) {
    FOut.Format(s);
    if (FOutputMode == doRtf && FKeepPlain) FPlain.Format(s);
    if (FStream && FOut.Lines.size() >= cStreamLines) StreamLines(false);
}

void TDocOutput::StreamLines(bool final) {
    if (!FStream) return;
    QStringList& lines = FOut.Lines;
    // For example, with 256 lines in the middle of a document, 255 are written and removed, and
    // the open line becomes index 0.
    qsizetype n = lines.size();
    // The line being built stays; at the end an empty last line stays unwritten, as in Document().
    if (!final || (n > 0 && lines.last().isEmpty())) --n;
    if (n <= 0) return;
    QByteArray out;
    for (qsizetype i = 0; i < n; ++i) {
        out += DocToCp1252(lines.at(i));
        out += "\r\n";
    }
    FStream->write(out);
    lines.remove(0, n);
}

// Any earlier stream is abandoned first. StartDoc runs even when the name is empty or the open
// fails, leaving an in-memory document. Its header stays in FOut and goes out with the first
// flush. FKeepPlain is cleared only after a successful open, because a streamed document goes to
// the file and never reaches the clipboard branch of EndDoc.
bool TDocOutput::StartDocStream(const QString& aFileName, TDocOuputMode aMode) {
    CancelDoc();
    StartDoc(aFileName, aMode);
    if (aFileName.isEmpty()) {
        FLastError = QStringLiteral("No file name.");
        return false;
    }
    auto file = std::make_unique<QSaveFile>(aFileName);
    if (!file->open(QIODevice::WriteOnly)) {
        FLastError = file->errorString();
        return false;
    }
    FStream = std::move(file);
    FKeepPlain = false;
    return true;
}

// Does nothing for an in-memory document. For a stream, cancelWriting drops the pending QSaveFile
// output; FOut keeps its lines and FKeepPlain returns to its default.
void TDocOutput::CancelDoc() {
    if (!FStream) return;
    FStream->cancelWriting();
    FStream.reset();
    FKeepPlain = true;
}

// Resets both renderings and the block and frame state, then writes the header. The final "{"
// opens the body group that EndDoc's first "}" closes. In plain mode none of these pieces adds a
// line, so the plain rendering starts empty.
void TDocOutput::StartDoc(const QString& aFileName, TDocOuputMode aMode) {
    FOutputMode = aMode;
    FOut.Clear();
    FOut.Rtf = aMode == doRtf;
    FPlain.Clear();
    FKeepPlain = true;
    FOutFileName = aFileName;
    FTextStyleBlock = 0;
    FFrameClr = 0;
    FFrameBkClr = 4;
    FLastError.clear();

    WriteFormat(QStringLiteral("{"));
    WriteFormat(QStringLiteral("\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031"));
    WriteFormat(QStringLiteral("\\paperw11906\\paperh16838"));
    WriteFormat(QStringLiteral("{\\fonttbl{\\f0\\fnil Arial;}}"));
    WriteFormat(QStringLiteral("{\\colortbl ;"));
    for (int i = 0; i < 16; ++i) {
        const TRgb& c = cRtfColors[i];
        if (i == 0)
            WriteFormat(QStringLiteral("\\red064\\green064\\blue064;"));
        else
            WriteFormat(QStringLiteral("\\red%1\\green%2\\blue%3;").arg(c.R).arg(c.G).arg(c.B));
    }
    WriteFormat(QStringLiteral("}"));
    WriteFormat(QString()); // the empty default style
    WriteFormat(QStringLiteral("{"));
}

// For a streamed document this holds only the lines not yet flushed.
QByteArray TDocOutput::Document() const {
    QByteArray out;
    const QStringList& lines = FOut.Lines;
    qsizetype n = lines.size();
    if (n > 0 && lines.last().isEmpty()) --n; // the line started after the last word stays unwritten
    for (qsizetype i = 0; i < n; ++i) {
        out += DocToCp1252(lines.at(i));
        out += "\r\n";
    }
    return out;
}

// In RTF mode FPlain is used; while streaming it receives nothing new, because FKeepPlain is off.
// Lines end in LF only, unlike the CR LF of Document.
QString TDocOutput::PlainText() const {
    const QStringList& lines = FOutputMode == doRtf ? FPlain.Lines : FOut.Lines;
    qsizetype n = lines.size();
    if (n > 0 && lines.last().isEmpty()) --n;
    QString out;
    for (qsizetype i = 0; i < n; ++i) {
        out += lines.at(i);
        out += QLatin1Char('\n');
    }
    return out;
}

// Closes the body group, ends the last paragraph and closes the document group; BlocksEndAll then
// brings FTextStyleBlock back to zero.
bool TDocOutput::EndDoc() {
    WriteFormat(QStringLiteral("}"));
    WriteFormat(QStringLiteral("\\par"));
    WriteFormat(QStringLiteral("}"));
    BlocksEndAll();

    // All remaining lines are flushed before commit, and the stream is released whether or not
    // commit succeeds.
    if (FStream) {
        StreamLines(true);
        const bool ok = FStream->commit();
        if (!ok) FLastError = FStream->errorString();
        FStream.reset();
        FKeepPlain = true;
        return ok;
    }
    // The clipboard path: the RTF bytes gain a trailing zero byte and stay empty in plain mode,
    // while the plain text comes from PlainText in both modes.
    if (FOutFileName.isEmpty()) {
        QByteArray rtf;
        if (FOutputMode == doRtf) {
            rtf = Document();
            rtf.append('\0');
        }
        if (!FClipboardSink) {
            FLastError = QStringLiteral("No clipboard available.");
            return false;
        }
        if (!FClipboardSink(PlainText(), rtf)) {
            FLastError = QStringLiteral("The document could not be put on the clipboard.");
            return false;
        }
        return true;
    }
    // QSaveFile replaces the target file only when commit succeeds.
    QSaveFile file(FOutFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        FLastError = file.errorString();
        return false;
    }
    file.write(Document());
    if (!file.commit()) {
        FLastError = file.errorString();
        return false;
    }
    return true;
}

void TDocOutput::BlockStart() {
    WriteFormat(QStringLiteral("{"));
    ++FTextStyleBlock;
}

// Writes "}" even when the count is zero, but never lets FTextStyleBlock go negative.
void TDocOutput::BlockEnd() {
    WriteFormat(QStringLiteral("}"));
    if (FTextStyleBlock > 0) --FTextStyleBlock;
}

void TDocOutput::BlocksEndAll() {
    while (FTextStyleBlock > 0) BlockEnd();
}

void TDocOutput::SectionA4Landscape() {
    WriteFormat(QStringLiteral("\\sect\\lndscpsxn\\pgwsxn16838\\pghsxn11906"));
}
void TDocOutput::SectionEnd() { WriteFormat(QStringLiteral("\\sect")); }
void TDocOutput::SectionDefault() { WriteFormat(QStringLiteral("\\sectd")); }
void TDocOutput::ParagraphKeep() { WriteFormat(QStringLiteral("\\keep")); }
void TDocOutput::ParagraphKeepWithNext() { WriteFormat(QStringLiteral("\\keepn")); }
void TDocOutput::ParagraphFormatDefault() { WriteFormat(QStringLiteral("\\pard")); }
void TDocOutput::NewPage() { WriteFormat(QStringLiteral("\\page")); }

// \fs takes half-points, so size 10 gives \fs20. Style bits may combine and are appended in a
// fixed order. TextStyleEnd closes the block opened here.
void TDocOutput::TextStyleStart(int aColor, int aSize, TDocFontStyles aStyle, TDocAlignment aAlignment) {
    BlockStart();
    QString s = QStringLiteral("\\cf%1\\fs%2").arg(aColor).arg(2 * aSize);
    if (aStyle & fsBold) s += QStringLiteral("\\b");
    if (aStyle & fsItalic) s += QStringLiteral("\\i");
    if (aStyle & fsUnderline) s += QStringLiteral("\\ul");
    if (aStyle & fsStrikeOut) s += QStringLiteral("\\strike");
    switch (aAlignment) {
    case taLeftJustify: s += QStringLiteral("\\ql"); break;
    case taRightJustify: s += QStringLiteral("\\qr"); break;
    case taCenter: s += QStringLiteral("\\qc"); break;
    }
    WriteFormat(s);
}

void TDocOutput::TextStyleEnd() { BlockEnd(); }

void TDocOutput::TextUpDown(int aPos) {
    if (aPos < 0)
        WriteFormat(QStringLiteral("\\dn%1\\sub").arg(-aPos));
    else
        WriteFormat(QStringLiteral("\\up%1\\sub").arg(aPos));
}

// The position is multiplied by 20 for \tx, so 36 gives \tx720, preceded by the alignment word.
void TDocOutput::SetTabStop(int aPosition, TDocAlignment aAlignment) {
    QString s;
    switch (aAlignment) {
    case taLeftJustify: s = QStringLiteral("\\tql"); break;
    case taRightJustify: s = QStringLiteral("\\tqr"); break;
    case taCenter: s = QStringLiteral("\\tqc"); break;
    }
    WriteFormat(s + QStringLiteral("\\tx%1").arg(20 * aPosition));
}

void TDocOutput::Tab() { WriteFormat(QStringLiteral("\\tab")); }

// Top and bottom borders use aSpaceTB, left and right use aSpaceRL. Only the border colour is
// written; aFrameBkColor is just recorded in FFrameBkClr.
void TDocOutput::FrameFormat(int aWidth, int aSpaceTB, int aSpaceRL, int aFrameColor, int aFrameBkColor) {
    FFrameClr = aFrameColor;
    FFrameBkClr = aFrameBkColor;
    WriteFormat(QStringLiteral("\\brdrt\\brdrs\\brdrw%1\\brsp%2").arg(aWidth).arg(aSpaceTB));
    WriteFormat(QStringLiteral("\\brdrl\\brdrs\\brdrw%1\\brsp%2").arg(aWidth).arg(aSpaceRL));
    WriteFormat(QStringLiteral("\\brdrb\\brdrs\\brdrw%1\\brsp%2").arg(aWidth).arg(aSpaceTB));
    WriteFormat(QStringLiteral("\\brdrr\\brdrs\\brdrw%1\\brsp%2").arg(aWidth).arg(aSpaceRL));
    WriteFormat(QStringLiteral("\\brdrcf%1").arg(aFrameColor));
    WriteFormat(QStringLiteral("\\brdrbtw\\brdrs\\brdrw%1\\brsp%2").arg(aWidth).arg(aSpaceTB));
    WriteFormat(QStringLiteral("\\brdrcf%1").arg(aFrameColor));
}

void TDocOutput::FrameWithSpaceLine() { WriteFormat(QStringLiteral("\\brdrbtw")); }

void TDocOutput::FrameColor(int aFrameColor) { WriteFormat(QStringLiteral("\\brdrcf%1").arg(aFrameColor)); }

// With aSpaceLine the border colour goes back to the colour of the last FrameFormat; otherwise
// index 3 is used.
void TDocOutput::FrameBackground(int aFrameBkColor, bool aSpaceLine) {
    FFrameBkClr = aFrameBkColor;
    WriteFormat(QStringLiteral("\\cbpat%1").arg(aFrameBkColor));
    WriteFormat(QStringLiteral("\\brdrcf%1").arg(aSpaceLine ? FFrameClr : 3));
}

// The border width is 15/8 of the font size, rounded half to even: size 10 gives 18.75, which
// rounds to 19, and size 4 gives 7.5, which rounds to 8.
void TDocOutput::WriteFrameBegin(int aFontSize) {
    FrameFormat(DocRound(aFontSize * 15 / 8.0), 20, 60, 0, 4);
}

void TDocOutput::WriteFrameEnd() {}

// Embedded breaks become "\par" pieces between the parts, so "a\r\nb" writes a, \par, b. FOut gets
// escaped text and FPlain raw text. The flush check is repeated because Text does not pass through
// WriteFormat.
void TDocOutput::WriteText(const QString& s) {
    const QStringList parts = SplitLines(s);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) WriteFormat(QStringLiteral("\\par"));
        FOut.Text(EscapeText(parts.at(i)));
        if (FOutputMode == doRtf && FKeepPlain) FPlain.Text(parts.at(i));
    }
    if (FStream && FOut.Lines.size() >= cStreamLines) StreamLines(false);
}

void TDocOutput::WriteParagraph() { WriteFormat(QStringLiteral("\\par")); }

void TDocOutput::WriteParagraph(const QString& s) {
    WriteText(s);
    WriteParagraph();
}

// aNewLine counts every paragraph end, including the first: 2 adds one empty paragraph, while 0 or
// 1 give just the one.
void TDocOutput::WriteParagraph(const QString& s, int aNewLine) {
    WriteParagraph(s);
    for (int i = 1; i < aNewLine; ++i) WriteParagraph();
}

void TDocOutput::WriteLine() { WriteFormat(QStringLiteral("\\line")); }

void TDocOutput::WriteLine(const QString& s) {
    WriteText(s);
    WriteLine();
}

// Each entry is followed by a tab, so the last column of a row ends in one too.
void TDocOutput::WriteTableEntry(const QString& s) {
    WriteText(s);
    Tab();
}

// Writes straight to FOut, so FPlain gets nothing and no flush check runs here. The metafile hex
// is written 96 digits per line, and picw and pich both take aSize.
void TDocOutput::WriteSymbol(TRtfSymbols aSymbol, int aSize) {
    // Pictures belong to the RTF document only; the plain rendering shows nothing for them.
    if (FOutputMode != doRtf) return;
    const QByteArray wmf = SymbolMetafile(aSymbol);
    FOut.Format(QStringLiteral("{"));
    FOut.Format(QStringLiteral("\\dn1\\sub"));
    FOut.Format(QStringLiteral("{"));
    FOut.Format(QStringLiteral("\\pict\\picw%1\\pich%1\\wmetafile8").arg(aSize));
    for (qsizetype at = 0; at < wmf.size(); at += cPictureBytesPerLine)
        FOut.RawLine(Hex(wmf, at, cPictureBytesPerLine));
    FOut.Format(QStringLiteral("}"));
    FOut.Format(QStringLiteral("}"));
}

// Only the exact value 255 maps to red; every other value gives black.
int TDocOutput::ColorToRtf(unsigned aColor) { return aColor == 255 ? rtfRed : rtfBlack; }

// Tab stops accumulate, each nonzero Tag adding round(fontSize * |Tag| / 8). With font 10 and tags
// 16 and -8, the stops are at 20 (left) and 30 (centred). Columns with Tag 0 get no stop but still
// write a caption and a tab.
void TDocOutput::WriteColumnHeaders(const QList<TDocColumn>& aColumns, int aHeaderClr, int aFontSize,
                                    TDocFontStyles aHeaderStyle) {
    int position = 0;
    for (const TDocColumn& col : aColumns) {
        if (col.Tag == 0) continue;
        position += DocRound(aFontSize * std::abs(col.Tag) / 8.0);
        SetTabStop(position, col.Tag < 0 ? taCenter : taLeftJustify);
    }
    FrameBackground(3, true);
    TextStyleStart(aHeaderClr, aFontSize, aHeaderStyle, taLeftJustify);
    for (const TDocColumn& col : aColumns) WriteTableEntry(col.Caption);
    TextStyleEnd();
    WriteParagraph();
}

// Every row takes the first column's alignment, falling back to left when there are no columns.
// Headers and rows sit inside the one block opened here.
void TDocOutput::WriteList(const TDocList& aList, int aHeaderClr, int aFontSize, TDocFontStyles aHeaderStyle,
                           int aListClr, TDocFontStyles aListStyle) {
    const TDocAlignment firstAlign = aList.Columns.isEmpty() ? taLeftJustify : aList.Columns.first().Alignment;
    BlockStart();
    WriteFrameBegin(aFontSize);
    WriteColumnHeaders(aList.Columns, aHeaderClr, aFontSize, aHeaderStyle);
    for (const TDocListItem& item : aList.Items) {
        FrameBackground(4, true);
        TextStyleStart(aListClr, aFontSize, aListStyle, firstAlign);
        WriteTableEntry(item.Caption);
        for (const QString& sub : item.SubItems) WriteTableEntry(sub);
        TextStyleEnd();
        WriteParagraph();
    }
    BlockEnd();
    WriteParagraph();
}

// Nothing is written for an empty picture or in plain mode. The scale is fontSize * 150, so font
// 10 gives \picscalex1500; like WriteSymbol, this bypasses WriteFormat.
void TDocOutput::BitmapToRTF(const TDocBitmap& pict, int aFontSize) {
    if (pict.isEmpty() || FOutputMode != doRtf) return;
    const int s = DocRound(aFontSize * 1500 / 10.0);
    FOut.Format(QStringLiteral("{\\dn3 {\\pict\\dibitmap\\wbmwidthbytes16\\picw15\\pich15\\picwgoal15"
                               "\\pichgoal15\\picscalex%1\\picscaley%1 ")
                    .arg(s));
    for (qsizetype at = 0; at < pict.size(); at += cPictureBytesPerLine)
        FOut.RawLine(Hex(pict, at, cPictureBytesPerLine));
    FOut.Format(QStringLiteral(" }}"));
}

// ancestorsHaveNext holds one flag per open level, and its size is the depth. Index 0 belongs to
// the top level, which draws no line, so prefix columns start at 1; a grandchild whose parent has
// a later sibling begins with "|  ".
void TDocOutput::WriteTreeNodes(const TDocTree& aTree, const QList<TDocTreeNode>& nodes,
                                QList<bool>& ancestorsHaveNext, int aFontSize) {
    const QList<TDocBitmap>& lines = TreeImages();
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const TDocTreeNode& node = nodes.at(i);
        const bool hasNext = i + 1 < nodes.size();
        const qsizetype depth = ancestorsHaveNext.size();
        // Tree lines from the outermost level inwards; the top level draws none.
        QString plainPrefix;
        for (qsizetype a = 1; a < depth; ++a) {
            BitmapToRTF(ancestorsHaveNext.at(a) ? lines.at(imTreeVertical) : DocEmptyTreePicture(), aFontSize);
            plainPrefix += ancestorsHaveNext.at(a) ? QStringLiteral("|  ") : QStringLiteral("   ");
        }
        if (depth > 0) {
            BitmapToRTF(lines.at(hasNext ? imTreeVerticalRight : imTreeTopRight), aFontSize);
            plainPrefix += hasNext ? QStringLiteral("|- ") : QStringLiteral("`- ");
        }
        // Indexes out of range, including -1, draw nothing.
        if (node.StateIndex >= 0 && node.StateIndex < aTree.StateImages.size())
            BitmapToRTF(aTree.StateImages.at(node.StateIndex), aFontSize);
        if (node.ImageIndex >= 0 && node.ImageIndex < aTree.Images.size())
            BitmapToRTF(aTree.Images.at(node.ImageIndex), aFontSize);
        // The plain rendering draws the tree lines with characters.
        if (FOutputMode != doRtf)
            FOut.Text(plainPrefix);
        else if (FKeepPlain)
            FPlain.Text(plainPrefix);
        WriteParagraph(node.Text);
        // The flag is pushed for the children and removed afterwards, so later siblings see the
        // list unchanged.
        if (!node.Children.isEmpty()) {
            ancestorsHaveNext.append(hasNext);
            WriteTreeNodes(aTree, node.Children, ancestorsHaveNext, aFontSize);
            ancestorsHaveNext.removeLast();
        }
    }
}

void TDocOutput::WriteTree(const TDocTree& aTree, const QString& aHeader, int aHeaderClr, int aHeaderFontSize,
                           TDocFontStyles aHeaderStyle, int aItemsClr, int aItemsFontSize,
                           TDocFontStyles aItemsStyle) {
    BlockStart();
    TextStyleStart(aHeaderClr, aHeaderFontSize, aHeaderStyle, taCenter);
    WriteParagraph(aHeader, 2);
    TextStyleEnd();
    TextStyleStart(aItemsClr, aItemsFontSize, aItemsStyle, taLeftJustify);
    QList<bool> ancestors;
    WriteTreeNodes(aTree, aTree.Nodes, ancestors, aItemsFontSize);
    TextStyleEnd();
    BlockEnd();
    WriteParagraph();
}

// Built once on first use and shared by every document.
const QList<TDocBitmap>& TDocOutput::TreeImages() {
    static const QList<TDocBitmap> images = DocTreeLinePictures();
    return images;
}

QByteArray TDocOutput::SymbolMetafile(TRtfSymbols aSymbol) { return DocSymbolMetafile(aSymbol); }
