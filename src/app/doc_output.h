#pragma once
// The document writer: builds a Rich Text Format document (or the same document as plain text) line
// by line from calls that open styles, write texts, tabs and paragraphs, frames, lists and trees, and
// saves it to a file or hands it to the clipboard. Windows use it to export lists, tables and trees.
//
// Texts written into an RTF document are escaped as the format prescribes (backslash, braces, and
// characters outside 7-bit ASCII as \'hh in code page 1252), so that an exported document always
// opens. In plain text mode texts are written unchanged.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QSaveFile;

enum TDocOuputMode { doText = 0, doRtf = 1 };

// Fixed colour table of every document (index into "\colortbl").
enum TRtfColor {
    rtfBlack = 0, // automatic
    rtfGray25 = 1,
    rtfGray50 = 2,
    rtfGray75 = 3,
    rtfWhite = 4,
    rtfRed = 5,
    rtfGreen = 6,
    rtfBlue = 7,
    rtfYellow = 8,
    rtfMagenta = 9,
    rtfCyan = 10,
    rtfLightRed = 11,
    rtfLightGreen = 12,
    rtfLightBlue = 13,
    rtfLightYellow = 14,
    rtfLightMagenta = 15,
    rtfLightCyan = 16,
};

enum TRtfSymbols {
    symRtfSendRepetitive = 0,
    symRtfError = 1,
    symRtfLowestPriority = 2,
    symRtfLowPriority = 3,
    symRtfMiddlePriority = 4,
    symRtfHighPriority = 5,
};

enum TTreeImage { imTreeVertical = 0, imTreeVerticalRight = 1, imTreeTopRight = 2 };

enum TDocAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

// Font style members, combined as bits.
enum TDocFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TDocFontStyles = unsigned;

// One column of an exported list: its caption, its width unit (the header's tag; negative: centred
// tab stop, 0: no tab stop) and its alignment.
struct TDocColumn {
    QString Caption;
    int Tag = 0;
    TDocAlignment Alignment = taLeftJustify;
};

struct TDocListItem {
    QString Caption;
    QStringList SubItems;
};

// A list as a window shows it: columns in display order and the items.
struct TDocList {
    QList<TDocColumn> Columns;
    QList<TDocListItem> Items;
};

// A device-independent bitmap (info header, colour table and bits), as "\dibitmap" embeds it.
// Empty: no bitmap.
using TDocBitmap = QByteArray;

// A tree node; StateIndex and ImageIndex refer to the tree's image lists (-1: no picture).
struct TDocTreeNode {
    QString Text;
    int StateIndex = -1;
    int ImageIndex = -1;
    QList<TDocTreeNode> Children;
};

struct TDocTree {
    QList<TDocTreeNode> Nodes;       // top-level nodes
    QList<TDocBitmap> Images;        // the tree's image list
    QList<TDocBitmap> StateImages;   // the tree's state image list
};

// Rounds to the nearest integer, an exact half to the even neighbour.
int DocRound(double x);

// Receives a finished document that has no file name: the plain text rendering and the RTF bytes
// (ending with a zero byte; empty for a plain text document). Returns whether it was accepted.
using TDocClipboardSink = std::function<bool(const QString& plainText, const QByteArray& rtf)>;

class TDocOutput {
public:
    TDocOutput();
    ~TDocOutput();
    TDocOutput(const TDocOutput&) = delete;
    TDocOutput& operator=(const TDocOutput&) = delete;

    // Document
    void StartDoc(const QString& aFileName, TDocOuputMode aMode);
    // Starts a document that goes into its file while it is built: completed lines leave memory at
    // once, so a document of any length takes little memory (OutList and Document then hold only the
    // lines not yet written, and no plain rendering is kept). EndDoc finishes the file; until then the
    // file keeps its old content. False (LastError) when the file cannot be created.
    bool StartDocStream(const QString& aFileName, TDocOuputMode aMode);
    // Abandons a streamed document: the file stays as it was before.
    void CancelDoc();
    // Ends the document and saves it to the file, or hands it to the clipboard sink when there is no
    // file name. Returns false (with LastError) when the file could not be written or no sink took it.
    bool EndDoc();
    void BlockStart();
    void BlockEnd();
    void BlocksEndAll();

    // Sections and paragraphs
    void SectionA4Landscape();
    void SectionEnd();
    void SectionDefault();
    void ParagraphKeep();
    void ParagraphKeepWithNext();
    void ParagraphFormatDefault();
    void NewPage();

    // Text style
    void TextStyleStart(int aColor, int aSize, TDocFontStyles aStyle, TDocAlignment aAlignment);
    void TextStyleEnd();
    void TextUpDown(int aPos);

    // Tabs
    void SetTabStop(int aPosition, TDocAlignment aAlignment);
    void Tab();

    // Frames
    void FrameFormat(int aWidth, int aSpaceTB, int aSpaceRL, int aFrameColor, int aFrameBkColor);
    void FrameWithSpaceLine();
    void FrameColor(int aFrameColor);
    void FrameBackground(int aFrameBkColor, bool aSpaceLine);
    void WriteFrameBegin(int aFontSize);
    void WriteFrameEnd();

    // Text
    void WriteText(const QString& s);
    void WriteParagraph();
    void WriteParagraph(const QString& s);
    void WriteParagraph(const QString& s, int aNewLine);
    void WriteLine();
    void WriteLine(const QString& s);
    void WriteTableEntry(const QString& s);
    void WriteSymbol(TRtfSymbols aSymbol, int aSize);
    static int ColorToRtf(unsigned aColor);

    // Lists and trees
    void WriteColumnHeaders(const QList<TDocColumn>& aColumns, int aHeaderClr, int aFontSize,
                            TDocFontStyles aHeaderStyle);
    void WriteList(const TDocList& aList, int aHeaderClr, int aFontSize, TDocFontStyles aHeaderStyle,
                   int aListClr, TDocFontStyles aListStyle);
    void WriteTree(const TDocTree& aTree, const QString& aHeader, int aHeaderClr, int aHeaderFontSize,
                   TDocFontStyles aHeaderStyle, int aItemsClr, int aItemsFontSize, TDocFontStyles aItemsStyle);
    void BitmapToRTF(const TDocBitmap& pict, int aFontSize);

    // A control word (or several) written as one piece; in plain text mode only "\tab" is written.
    void WriteFormat(const QString& s);

    // State
    TDocOuputMode OutputMode() const { return FOutputMode; }
    const QStringList& OutList() const { return FOut.Lines; }
    QString OutFileName() const { return FOutFileName; }
    int TextStyleBlock() const { return FTextStyleBlock; }
    int FrameClr() const { return FFrameClr; }
    int FrameBkClr() const { return FFrameBkClr; }
    QString LastError() const { return FLastError; }

    // The document as saved: every line followed by CR LF, 8-bit (code page 1252).
    QByteArray Document() const;
    // The same document rendered as plain text (equal to the document in plain text mode).
    QString PlainText() const;

    void SetClipboardSink(TDocClipboardSink aSink) { FClipboardSink = std::move(aSink); }

    // Picture data of the fixed pictures (exposed for the tests).
    static const QList<TDocBitmap>& TreeImages();
    static QByteArray SymbolMetafile(TRtfSymbols aSymbol);

private:
    // One rendering of the document under the line building rules.
    struct TLines {
        bool Rtf = true;
        QStringList Lines;
        bool FormatWritten = false;
        bool GroupBreak = false; // plain text: the last line break came from a group end
        void Clear() {
            Lines.clear();
            FormatWritten = false;
            GroupBreak = false;
        }
        void Format(const QString& s);
        void Text(const QString& s);
        void RawLine(const QString& s); // a line of its own (picture data)
        void NewLine();
    };

    QString EscapeText(const QString& s) const;
    // Writes the completed lines of a streamed document (all of them at the end).
    void StreamLines(bool final);
    static constexpr qsizetype cStreamLines = 256;
    void WriteTreeNodes(const TDocTree& aTree, const QList<TDocTreeNode>& nodes, QList<bool>& ancestorsHaveNext,
                        int aFontSize);

    TDocOuputMode FOutputMode = doRtf;
    TLines FOut;
    TLines FPlain; // plain rendering beside an RTF document
    QString FOutFileName;
    int FTextStyleBlock = 0;
    int FFrameClr = 0;
    int FFrameBkClr = 4;
    QString FLastError;
    TDocClipboardSink FClipboardSink;
    std::unique_ptr<QSaveFile> FStream; // the file of a streamed document
    bool FKeepPlain = true;              // the plain rendering is kept (for the clipboard)
};

// Encodes a text as 8-bit code page 1252; characters it cannot hold become '?'.
QByteArray DocToCp1252(const QString& s);
// The code page 1252 byte of a character, or -1 when it has none.
int DocCp1252Byte(QChar c);
