/*
 * Runs test scripts against the module: a script is a list of text lines, each with a marker for a
 * breakpoint and for the current line, and each line is split into a command and terms that are
 * cached until the line is edited. A single-shot stepper timer runs one line per tick in run mode;
 * Step runs one line at once, and a step or a breakpoint on the next line ends in break mode.
 * Commands that go to the module through TSequencerTransport record the answer they expect, and
 * the run waits until the matching datagram arrives from the hub, is stored in variables and runs
 * the next line. Variables, labels with CALL and END on a fixed-size return stack, user timers and
 * action buttons that queue interrupts, and a message log complete the engine; a failing command
 * throws TScriptError, which ParseLine turns into ErrorRaised.
 */
#include "sequencer_engine.h"

#include "com_hub.h"
#include "datagram_types.h"
#include "frame.h"
#include "text_helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <limits>

// Constants entered at every reset; the entry with an empty name ends the table, and EnterDefaults
// stops there.
const TVarDefault VarDefaults[] = {
    {"RECVDATA_VALID", 0, vtConstant, vuDec}, {"RECVDATA_INVALID", 1, vtConstant, vuDec}, {"NO_RECVDATA", 2, vtConstant, vuDec},
    {"PAUSE_FET_EIN", 20, vtConstant, vuDec}, {"PAUSE_FET_AUS", 800, vtConstant, vuDec}, {"PAUSE_NORMAL", 4, vtConstant, vuDec},
    {"", 0, 0, 0},
};

// ---- Characters and terms ----

bool IsBlankChar(QChar c) { return c.unicode() <= 32; }

// Besides ASCII letters, digits, "$" and "_", every Latin-1 character from 128 to 255 counts as
// part of a name.
bool IsNameChar(QChar c) {
    const char16_t u = c.unicode();
    return u == '$' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || u == '_' || (u >= 'a' && u <= 'z') ||
           (u >= 128 && u <= 255);
}

// Every other Latin-1 character that is not blank and not a quote; runs of them form one term, so
// "<=" is read as a single operator.
bool IsSymbolChar(QChar c) { return c.unicode() <= 255 && !IsBlankChar(c) && !IsNameChar(c) && c != QLatin1Char('"'); }

namespace {
bool IsDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool IsAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}
// Letters, digits and "_", not starting with a digit.
bool ValidIdentifier(const QString& s) {
    // Empty fails; callers add a prefix first, so a user part such as "1s" gives the valid
    // "UserTimer_1s".
    if (s.isEmpty() || IsDigit(s[0])) return false;
    for (QChar c : s)
        if (!IsAsciiLetter(c) && !IsDigit(c) && c != QLatin1Char('_')) return false;
    return true;
}
const QString cTimerPrefix = QStringLiteral("UserTimer_");
const QString cButtonPrefix = QStringLiteral("UserButton_");
} // namespace

// Only a..z change; Latin-1 letters stay, so all name comparisons ignore case for ASCII letters
// only.
QString AsciiUpper(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() >= 'a' && c.unicode() <= 'z') c = QChar(char16_t(c.unicode() - 32));
    return out;
}

// Sizes are compared first, so strings of different lengths are never upper-cased.
bool SameAsciiNoCase(const QString& a, const QString& b) { return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b); }

QString NormaliseScriptLine(const QString& text) { return RemoveBlanks(RemoveComment(text)); }

// Takes one term from the front of text and leaves the rest in text: a run of name characters, a
// quoted string with its quotes, or a run of symbol characters.
QString ExtractTerm(QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && IsBlankChar(text[i])) ++i;
    // Only blanks left: text is emptied and the term is empty, which ends the term loop in
    // AnalyseScriptLine.
    if (i >= n) {
        text.clear();
        return {};
    }
    const qsizetype start = i;
    const QChar c = text[i++];
    if (IsNameChar(c)) {
        while (i < n && IsNameChar(text[i])) ++i;
    } else if (c == QLatin1Char('"')) {
        while (i < n && text[i] != QLatin1Char('"')) ++i;
        // The closing quote belongs to the term; an unclosed quote runs to the end of the text.
        if (i < n) ++i;
    } else {
        while (i < n && IsSymbolChar(text[i])) ++i;
    }
    // The term is cut to cMaxTermLength, but the whole run is still consumed.
    const QString term = text.mid(start, qMin<qsizetype>(i - start, cMaxTermLength));
    // The character behind the term goes with it, whatever it is.
    text = i + 1 < n ? text.mid(i + 1) : QString();
    return term;
}

TAnalysedLine AnalyseScriptLine(const QString& line) {
    TAnalysedLine a;
    QString text = NormaliseScriptLine(line);
    // The command is compared in upper case; for "x,y" the first term is "x", the comma goes with
    // it and "y" is left.
    a.Command = AsciiUpper(ExtractTerm(text));
    // Params[0] keeps the whole remainder after the command, which MESSAGE prints;
    // Params[1..ParamCount] hold its terms, at most maxParam of them.
    a.Params[0] = text.left(cMaxTermLength);
    while (!text.isEmpty() && a.ParamCount < maxParam) a.Params[size_t(++a.ParamCount)] = ExtractTerm(text);
    return a;
}

// Hexadecimal and binary start at the highest non-zero byte and always show at least one byte:
// 0x1234 gives "1234h", 5 in binary gives "00000101b", and -1 in hexadecimal gives "FFFFFFFFh".
QString VarDisplayText(int32_t value, int unit) {
    if (unit != vuBin && unit != vuHex) return QString::number(value);
    const uint32_t v = uint32_t(value);
    int first = 3;
    while (first > 0 && ((v >> (first * 8)) & 0xFF) == 0) --first;
    QString out;
    for (int b = first; b >= 0; --b) {
        const uint32_t byte = (v >> (b * 8)) & 0xFF;
        if (unit == vuBin) {
            // Binary bytes are separated by a blank: 0x0105 gives "00000001 00000101b".
            if (b != first) out += QLatin1Char(' ');
            out += QStringLiteral("%1").arg(byte, 8, 2, QLatin1Char('0'));
        } else {
            out += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out + (unit == vuBin ? QLatin1Char('b') : QLatin1Char('h'));
}

// ---- Engine ----

TSequencerEngine::TSequencerEngine(TCOM* hub, TSequencerTransport* transport, QObject* parent)
    : QObject(parent), FTransport(transport) {
    // Single shot: every further tick is started explicitly by Run, ParseLine, Answered or a user
    // action.
    FStepper.setSingleShot(true);
    FStepper.setInterval(FStepInterval);
    connect(&FStepper, &QTimer::timeout, this, &TSequencerEngine::StepperTimer);
    EnterDefaults();
    if (hub) Register(*hub);
}

TSequencerEngine::~TSequencerEngine() {
    if (FAlive) *FAlive = nullptr; // the receivers stay registered but do nothing any more
}

// The registry cannot give a single receiver back: each one holds a token that the destructor clears.
void TSequencerEngine::Register(TCOM& hub) {
    // Each receiver closure holds a copy of this shared pointer; the destructor sets the pointee
    // to null, so late datagrams are ignored.
    FAlive = std::make_shared<TSequencerEngine*>(this);
    const auto reg = [this, &hub](int dtype, void (TSequencerEngine::*method)(const TDebugDatagram&)) {
        auto alive = FAlive;
        hub.RegisterReceiver(dtype, [alive, method](const TDebugDatagram& dg) {
            if (*alive) ((*alive)->*method)(dg);
        });
    };
    // Each of the three answer datagram types goes to its own handler; all three check FActive and
    // the expected answer.
    reg(DTMPSingleStepRespondLL, &TSequencerEngine::RecvNEAnswer);
    reg(DTMPKVXSwitchStatus, &TSequencerEngine::RecvKVXSwitch);
    reg(DTMPERTSwitchStatus, &TSequencerEngine::RecvERTSwitch);
}

void TSequencerEngine::SetActive(bool active) {
    if (FActive == active) return;
    FActive = active;
    // Becoming active only records the flag, which the answer handlers check.
    if (active) return;
    // Hidden: the timers go, a running script pauses (its answers would be ignored), and the module
    // goes back to normal operation.
    RemoveUserTimers();
    if (FRunMode == rmRun) SetRunMode(rmBreak);
    FStepper.stop();
    SetModuleSingleStepMode(false);
}

void TSequencerEngine::SetStepInterval(int ms) {
    // Negative intervals become 0, which runs the next line at the next turn of the event loop.
    FStepInterval = qMax(0, ms);
    FStepper.setInterval(FStepInterval);
}

// ---- Script and files ----

QString TSequencerEngine::LineText(int line) const { return line >= 0 && line < FLines.size() ? FLines[line].Text : QString(); }

// Everything of the old script goes before parsing: actions, run state, stacks, variables and
// lines.
void TSequencerEngine::LoadBytes(const QByteArray& bytes) {
    RemoveUserActions();
    ResetSequence();
    FLines.clear();
    SetRunMode(rmStopped);
    QList<QByteArray> rows = bytes.split('\n');
    // A final newline would leave an empty last row; it is not a script line.
    if (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
    int fileLine = 0;
    for (QByteArray row : rows) {
        ++fileLine;
        // Lines ending in CR LF lose the CR, so files from either line-end style load alike.
        if (row.endsWith('\r')) row.chop(1);
        TScriptLine l;
        l.Text = QString::fromLatin1(row);
        // A leading digit is a marker, not text: "1SEND 5" gives a breakpoint and the text "SEND
        // 5"; any other digit is stripped with no marker.
        if (!l.Text.isEmpty() && IsDigit(l.Text[0])) {
            const int d = l.Text[0].unicode() - '0';
            // 1 and 2 mark a breakpoint; the current line is made anew below.
            l.Marker = d == 1 || d == 2 ? ImgBreak : ImgNone;
            l.Text.remove(0, 1);
        }
        FLines.append(l);
        const QString norm = NormaliseScriptLine(l.Text);
        // Every ":Action" line adds a user action button named by the rest of the line; fileLine
        // is 1-based for its error message.
        if (norm.size() >= 7 && SameAsciiNoCase(norm.left(7), QStringLiteral(":Action"))) AddUserAction(norm.mid(7), fileLine);
    }
    Invalidate();
    ActLine = 0;
    GotoLine(0);
    FChanged = false;
    emit LinesChanged();
    emit ActionsChanged();
}

bool TSequencerEngine::LoadSequence(const QString& fileName, QString* error) {
    if (fileName.isEmpty()) return false;
    // The file is read whole before anything is cleared: a file that cannot be read leaves the script.
    QFile f(fileName);
    QString reason;
    QByteArray bytes;
    // Size is checked before reading and again after reading one byte more than the limit, which
    // catches a file that grows in between.
    if (!f.open(QIODevice::ReadOnly)) reason = f.errorString();
    else if (f.size() > cMaxScriptFileSize) reason = QStringLiteral("the file is larger than 16 MiB");
    else {
        bytes = f.read(cMaxScriptFileSize + 1);
        if (f.error() != QFileDevice::NoError) reason = f.errorString();
        else if (bytes.size() > cMaxScriptFileSize) reason = QStringLiteral("the file is larger than 16 MiB");
    }
    if (!reason.isEmpty()) {
        if (error) *error = QStringLiteral("Cannot load \"%1\": %2").arg(fileName, reason);
        return false;
    }
    LoadBytes(bytes);
    return true;
}

QByteArray TSequencerEngine::ScriptBytes() const {
    QByteArray out;
    for (const TScriptLine& l : FLines) {
        // A marked line starts with the marker's number, which LoadBytes reads back as a single
        // leading digit.
        if (l.Marker != ImgNone) out += QByteArray::number(l.Marker);
        // A line that begins with a digit gets a blank, so the digit is not read back as a marker.
        else if (!l.Text.isEmpty() && IsDigit(l.Text[0])) out += ' ';
        out += l.Text.toLatin1();
        // Lines end in CR LF; LoadBytes strips the CR again.
        out += "\r\n";
    }
    return out;
}

// The log is written in Latin-1, one message per CR LF line.
QByteArray TSequencerEngine::LogBytes() const {
    QByteArray out;
    for (const QString& m : FLog) out += m.toLatin1() + "\r\n";
    return out;
}

namespace {
bool WriteFileSafely(const QString& fileName, const QByteArray& bytes, QString* error) {
    QSaveFile f(fileName);
    // QSaveFile replaces the target only on commit, so a short write or an open failure leaves an
    // existing file as it was.
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit()) return true;
    if (error) *error = QStringLiteral("Cannot save \"%1\": %2").arg(fileName, f.errorString());
    return false;
}
} // namespace

bool TSequencerEngine::SaveSequence(const QString& fileName, QString* error) {
    if (!WriteFileSafely(fileName, ScriptBytes(), error)) return false;
    // The changed flag is cleared only after the file was written.
    FChanged = false;
    return true;
}

bool TSequencerEngine::SaveLog(const QString& fileName, QString* error) { return WriteFileSafely(fileName, LogBytes(), error); }

// Like LoadBytes with no content: the run stops, defaults return and no line is current.
void TSequencerEngine::SequenceClear() {
    RemoveUserActions();
    ResetSequence();
    FLines.clear();
    Invalidate();
    ActLine = 0;
    FChanged = false;
    emit LinesChanged();
    emit ActionsChanged();
}

void TSequencerEngine::SetLineText(int line, const QString& text) {
    // Out-of-range lines and unchanged text are ignored, so nothing is marked changed.
    if (line < 0 || line >= FLines.size() || FLines[line].Text == text) return;
    FLines[line].Text = text;
    // Only this line's analysis is dropped; the label cache always goes, since the edit may add or
    // remove a label.
    Invalidate(line);
    FChanged = true;
    emit LineChanged(line);
}

void TSequencerEngine::AppendLine(const QString& text) {
    FLines.append({text, ImgNone});
    Invalidate();
    FChanged = true;
    // The first line of an empty script becomes current.
    if (FLines.size() == 1) GotoLine(0);
    emit LinesChanged();
}

bool TSequencerEngine::SeqInsertLine(int line) {
    // Only allowed while stopped; line equal to the line count appends, and the new line holds the
    // placeholder "__".
    if (FRunMode != rmStopped || line < 0 || line > FLines.size()) return false;
    FLines.insert(line, {QStringLiteral("__"), ImgNone});
    Invalidate();
    // Inserting at or above the current line keeps the same line current: ActLine 3 with an insert
    // at 2 becomes 4.
    if (FLines.size() == 1) GotoLine(0);
    else if (ActLine >= line) ++ActLine;
    FChanged = true;
    emit LinesChanged();
    return true;
}

bool TSequencerEngine::DeleteLine(int line) {
    if (FRunMode != rmStopped || line < 0 || line >= FLines.size()) return false;
    const bool wasCurrent = line == ActLine;
    FLines.removeAt(line);
    Invalidate();
    // Removing a line above the current one keeps the same line current.
    if (ActLine > line) --ActLine;
    // When the current line itself goes, the line that moves into its place, or the new last line,
    // gets the current marker: five lines with ActLine 4 deleted leave ActLine 3.
    if (wasCurrent && !FLines.isEmpty()) {
        ActLine = qMin<int>(ActLine, int(FLines.size()) - 1);
        int& m = FLines[ActLine].Marker;
        if (m == ImgNone) m = ImgActual;
        else if (m == ImgBreak) m = ImgBreakActual;
    }
    if (FLines.isEmpty()) ActLine = 0;
    FChanged = true;
    emit LinesChanged();
    return true;
}

// ---- Variables ----

const TSeqVariable* TSequencerEngine::FindVariable(const QString& name) const {
    // Linear search ignoring ASCII case; the first match wins.
    for (const TSeqVariable& v : FVariables)
        if (SameAsciiNoCase(v.Name, name)) return &v;
    return nullptr;
}

// Sorted by type, then by upper-cased name; stable, so equal keys keep their order.
void TSequencerEngine::SortVariables() {
    std::stable_sort(FVariables.begin(), FVariables.end(), [](const TSeqVariable& a, const TSeqVariable& b) {
        if (a.Type != b.Type) return a.Type < b.Type;
        return AsciiUpper(a.Name) < AsciiUpper(b.Name);
    });
}

void TSequencerEngine::EnterDefaults() {
    // Appends without clearing; ResetSequence clears FVariables first, and the constructor starts
    // empty.
    for (const TVarDefault* d = VarDefaults; d->mName[0]; ++d) {
        TSeqVariable v;
        v.Name = QString::fromLatin1(d->mName);
        v.Value = d->mValue;
        v.Type = d->mType;
        v.Unit = d->mUnit;
        v.Text = VarDisplayText(v.Value, v.Unit);
        FVariables.append(v);
    }
    SortVariables();
}

// Every script error leaves through this exception, which ParseLine catches.
void TSequencerEngine::Throw(const QString& text) const { throw TScriptError{text}; }

namespace {
// A number in the given base up to the first character that does not belong to it.
bool ReadNumber(const QString& digits, int base, uint64_t limit, uint64_t* out) {
    // Reads up to the first character that is not a digit of the base and fails only when the
    // running value passes limit: "12Z" in base 10 gives 12, and an empty string gives 0.
    uint64_t v = 0;
    for (QChar c : digits) {
        // Only upper-case A..F count, so callers pass AsciiUpper text.
        const int d = IsDigit(c) ? c.unicode() - '0' : base == 16 && c.unicode() >= 'A' && c.unicode() <= 'F' ? c.unicode() - 'A' + 10 : -1;
        if (d < 0) break;
        v = v * uint64_t(base) + uint64_t(d);
        if (v > limit) return false;
    }
    *out = v;
    return true;
}
} // namespace

void TSequencerEngine::VarGet(const QString& term, int32_t& value, int& type, int& unit) {
    const QString t = AsciiUpper(term);
    // A term that does not start with a digit is a variable name; an unknown name reads as 0,
    // default type, decimal, without an error.
    if (t.isEmpty() || !IsDigit(t[0])) {
        if (const TSeqVariable* v = FindVariable(term)) {
            value = v->Value;
            type = v->Type;
            unit = v->Unit;
        } else {
            value = 0;
            type = vtDefault;
            unit = vuDec;
        }
        return;
    }
    type = vtDefault;
    const QChar last = t.back();
    // The body is the term without its last character, which is the base marker.
    const QString body = t.left(t.size() - 1);
    const auto tooBig = [&] { Throw(QStringLiteral("number %1 does not fit in 32 bits").arg(term)); };
    uint64_t v = 0;
    // A term ending in a digit is plain decimal, up to 2147483647; it is read up to the first
    // non-digit, so "12A3" gives 12.
    if (IsDigit(last)) {
        if (!ReadNumber(t, 10, 2147483647u, &v)) tooBig();
        unit = vuDec;
    } else if (last == QLatin1Char(VarDecMarker)) {
        if (!ReadNumber(body, 10, 2147483647u, &v)) tooBig();
        unit = vuDec;
    } else if (last == QLatin1Char(VarHexMarker)) {
        // Hexadecimal takes the full 32 bits, and 0xFFFFFFFF comes back as -1 after the cast
        // below.
        if (!ReadNumber(body, 16, 0xFFFFFFFFu, &v)) tooBig();
        unit = vuHex;
    } else if (last == QLatin1Char(VarBinMarker)) {
        // Binary is read from the right and only "1" sets a bit, so "101" with the binary marker
        // gives 5; a "1" at place 32 or higher throws, while zeros there are allowed.
        for (qsizetype i = body.size() - 1, place = 0; i >= 0; --i, ++place) {
            if (body[i] != QLatin1Char('1')) continue;
            if (place >= 32) tooBig();
            v |= uint64_t(1) << place;
        }
        unit = vuBin;
    } else {
        // A number ending in any other character reads as decimal 0.
        unit = vuDec;
    }
    value = int32_t(uint32_t(v));
}

int32_t TSequencerEngine::VarGet(const QString& term) {
    int32_t v = 0;
    int type = 0, unit = 0;
    VarGet(term, v, type, unit);
    return v;
}

// Text form for MESSAGEEXT: a number is returned as written, a quoted term without its quotes, and
// a variable as its display text.
bool TSequencerEngine::VarGet(const QString& term, QString& text) {
    if (!term.isEmpty() && IsDigit(term[0])) {
        text = term;
        return true;
    }
    if (!term.isEmpty() && term[0] == QLatin1Char('"')) {
        text = term.size() >= 2 ? term.mid(1, term.size() - 2) : QString();
        return true;
    }
    const TSeqVariable* v = FindVariable(term);
    // An unknown name returns false, and MESSAGEEXT leaves it out.
    if (!v) return false;
    text = v->Text;
    return true;
}

void TSequencerEngine::VarSet(const QString& name, const QString& valueTerm, int type) {
    int32_t value = 0;
    int t = 0, unit = 0;
    // The value term's own type is not used; the caller's type applies while the unit comes from
    // the term.
    VarGet(valueTerm, value, t, unit);
    VarSet(name, value, type, unit);
}

void TSequencerEngine::VarSet(const QString& name, int32_t value, int type, int unit) {
    TSeqVariable* found = nullptr;
    // Names match ignoring ASCII case; an existing variable keeps its stored spelling.
    for (TSeqVariable& v : FVariables)
        if (SameAsciiNoCase(v.Name, name)) found = &v;
    if (!found) {
        FVariables.append(TSeqVariable{name, 0, type, unit, {}});
        found = &FVariables.last();
    }
    found->Value = value;
    found->Type = type;
    found->Unit = unit;
    found->Text = VarDisplayText(value, unit);
    // Each set re-sorts, because a new variable or a changed type moves it in the list.
    SortVariables();
    emit VariablesChanged();
}

void TSequencerEngine::TraceMessage(const QString& text) {
    // The log used by SaveLog keeps messages only while FKeepLog is set; MessageAppended is
    // emitted for every message.
    if (FKeepLog) FLog.append(text);
    emit MessageAppended(text);
}

void TSequencerEngine::ClearMessages() {
    FLog.clear();
    emit MessagesCleared();
}

// ---- Line analysis ----

void TSequencerEngine::Invalidate(int line) {
    // The label cache always goes; a negative line drops the analysis of every line.
    FLabels.reset();
    if (line < 0) FAnalysis.clear();
    else if (size_t(line) < FAnalysis.size()) FAnalysis[size_t(line)].reset();
}

const TAnalysedLine& TSequencerEngine::Analysis(int line) const {
    static const TAnalysedLine empty;
    if (line < 0 || line >= FLines.size()) return empty;
    // The cache is emptied and resized whenever its size no longer matches the line count, as
    // after an insert or delete.
    if (FAnalysis.size() != size_t(FLines.size())) {
        FAnalysis.clear();
        FAnalysis.resize(size_t(FLines.size()));
    }
    auto& slot = FAnalysis[size_t(line)];
    // A line is analysed on first use and reused until Invalidate drops it.
    if (!slot) slot = std::make_unique<TAnalysedLine>(AnalyseScriptLine(FLines[line].Text));
    return *slot;
}

// Copies the line's analysis into the ActCommand and ActParams fields that the command methods
// read.
void TSequencerEngine::GetLine(int line) {
    const TAnalysedLine& a = Analysis(line);
    ActCommand = a.Command;
    ActParams = a.Params;
    ActParamCount = a.ParamCount;
}

// ---- Run control ----

void TSequencerEngine::SetRunMode(TRunMode mode) {
    FRunMode = mode;
    // Stopping removes the user timers; any mode but run stops the stepper. RunModeChanged is
    // emitted even when the mode stays the same.
    if (mode == rmStopped) RemoveUserTimers();
    if (mode != rmRun) FStepper.stop();
    emit RunModeChanged(mode);
}

void TSequencerEngine::GotoLine(int line) {
    if (FLines.isEmpty()) return;
    // A negative line stops the run and moves no marker.
    if (line < 0) {
        SetRunMode(rmStopped);
        return;
    }
    if (line >= FLines.size()) {
        line = int(FLines.size()) - 1;
        SetRunMode(rmStopped);
    }
    // The old current line loses its current marker but keeps a breakpoint.
    if (ActLine >= 0 && ActLine < FLines.size()) {
        int& m = FLines[ActLine].Marker;
        if (m == ImgActual) {
            m = ImgNone;
        } else if (m == ImgBreakActual) {
            m = ImgBreak;
        }
        emit LineChanged(ActLine);
    }
    int& m = FLines[line].Marker;
    if (m == ImgNone) m = ImgActual;
    else if (m == ImgBreak) m = ImgBreakActual;
    ActLine = line;
    emit LineChanged(line);
    emit CurrentLineChanged(line);
}

// Empties both the return stack and the interrupt stack.
void TSequencerEngine::InitStack() {
    FStack = TStack();
    FInterrupts = TInterruptStack();
}

void TSequencerEngine::ResetSequence() {
    SetRunMode(rmStopped);
    InitStack();
    if (FExpect != ewNone) SetExpect(ewNone);
    GotoLine(0);
    ClearMessages();
    FVariables.clear();
    EnterDefaults();
    emit VariablesChanged();
}

void TSequencerEngine::Run() {
    // A stopped script starts from a fresh reset; a paused one continues at its current line.
    if (FRunMode == rmStopped) ResetSequence();
    // Run and step modes are left alone.
    if (FRunMode != rmStopped && FRunMode != rmBreak) return;
    SetRunMode(rmRun);
    FStepper.start(FStepInterval);
}

// Forcing the stopped mode makes Run reset before it starts.
void TSequencerEngine::ResetAndRun() {
    SetRunMode(rmStopped);
    Run();
}

void TSequencerEngine::Step() {
    if (FRunMode == rmStopped) ResetSequence();
    if (FRunMode != rmStopped && FRunMode != rmBreak) return;
    SetRunMode(rmStep);
    // The line runs at once; ParseLine then switches to break mode.
    ParseLine();
}

void TSequencerEngine::JumpToCursor(int line) {
    // The current line moves only while stopped or paused, and only to an existing line.
    if ((FRunMode == rmStopped || FRunMode == rmBreak) && line >= 0 && line < FLines.size()) GotoLine(line);
}

void TSequencerEngine::SetBreakPoint(int line, TBreakpointMode mode) {
    if (line < 0 || line >= FLines.size()) return;
    int& m = FLines[line].Marker;
    const int old = m;
    const bool on = m == ImgBreak || m == ImgBreakActual;
    const bool actual = m == ImgActual || m == ImgBreakActual;
    // bpEnable and bpDisable set the breakpoint; any other mode toggles it.
    const bool want = mode == bpEnable ? true : mode == bpDisable ? false : !on;
    // The current-line part is kept: ImgActual toggled gives ImgBreakActual.
    if (want != on) m = want ? (actual ? ImgBreakActual : ImgBreak) : (actual ? ImgActual : ImgNone);
    if (m != old) emit LineChanged(line);
}

void TSequencerEngine::ClearAllBreaks() {
    for (int i = 0; i < FLines.size(); ++i) SetBreakPoint(i, bpDisable);
}

void TSequencerEngine::StepperTimer() {
    FStepper.stop();
    // Ticks outside run mode do nothing.
    if (FRunMode == rmRun) ParseLine();
}

void TSequencerEngine::SetModuleSingleStepMode(bool on) {
    FSingleStep = on;
    emit SingleStepModeChanged(on);
    if (FTransport) FTransport->SetModuleSingleStepMode(on);
}

// The six commands that send to the module; ParseLine holds them back while the transport still
// holds a delayed command.
bool TSequencerEngine::SendingCommand(const QString& c) const {
    return c == QLatin1String("SEND") || c == QLatin1String("SENDEXEC") || c == QLatin1String("SWITCHKVXFETS") ||
           c == QLatin1String("SWITCHAUXFETS") || c == QLatin1String("SINGLESTEP") || c == QLatin1String("NORMALOPERATION");
}

void TSequencerEngine::Fail(const QString& text) {
    FStepper.stop();
    emit ErrorRaised(QStringLiteral("Line %1: %2").arg(FExecLine + 1).arg(text));
}

void TSequencerEngine::ParseLine() {
    // A line already executing is not entered again; the guard below clears the flag on every
    // return.
    if (FInParse) return;
    FInParse = true;
    struct TGuard {
        bool& b;
        ~TGuard() { b = false; }
    } guard{FInParse};
    // An empty script ends at once.
    if (FLines.isEmpty()) {
        SetRunMode(rmStopped);
        emit Ended();
        return;
    }
    // Another line runs: an answer still expected is no longer awaited.
    if (FExpect != ewNone) SetExpect(ewNone);
    // A pending timer or action interrupt moves the current line to its label before the line is
    // run.
    TakeInterrupt();
    // A sending line would replace a command of the script still held behind a send delay: it
    // waits and is tried again at the next tick.
    if (FTransport && FTransport->CommandHeld() && SendingCommand(Analysis(ActLine).Command)) {
        if (FRunMode == rmRun) FStepper.start(FStepInterval);
        else if (FRunMode == rmStep) SetRunMode(rmBreak);
        return;
    }
    // Recorded before execution, because the command moves ActLine and errors must name the line
    // that ran.
    FExecLine = ActLine;
    bool waits = false;
    try {
        // True when the line sent a command and the run must wait for its answer.
        waits = ExecuteCommand(ActLine);
    } catch (const TScriptError& e) {
        if (FExpect != ewNone) SetExpect(ewNone);
        Fail(e.Text);
        emit LineExecuted(FExecLine);
        return;
    }
    emit LineExecuted(FExecLine);
    // A line that stopped the run, such as END with an empty return stack or a jump past the end,
    // ends the script.
    if (FRunMode == rmStopped) {
        SetRunMode(rmStopped);
        emit Ended();
    } else if (FRunMode == rmBreak || FRunMode == rmStep || FLines[ActLine].Marker == ImgBreak ||
               FLines[ActLine].Marker == ImgBreakActual) {
        // Break mode also follows a step, and a breakpoint on the new current line stops the run
        // before that line executes.
        SetRunMode(rmBreak);
    } else if (FRunMode == rmRun && !waits && !FStepper.isActive()) {
        // The next tick starts only when no answer is awaited and no tick is pending; a waiting
        // line resumes from Answered.
        FStepper.start(FStepInterval);
    }
}

// ---- Commands ----

bool TSequencerEngine::ExecuteCommand(int line) {
    // Returns true only for SEND, SENDEXEC, SWITCHKVXFETS and SWITCHAUXFETS, whose answers the run
    // waits for; every other command returns false.
    GetLine(line);
    const QString& c = ActCommand;
    // Most commands end by moving to the next line; GOTO, IF, ELSE, CALL and END choose their own
    // line.
    const auto next = [this] { GotoLine(ActLine + 1); };
    // A missing label throws and the current line stays where it was.
    if (c == QLatin1String("GOTO")) {
        if (!GotoLabel(ActParams[1])) Throw(QStringLiteral("label \"%1\" not found").arg(ActParams[1]));
    } else if (c == QLatin1String("IF")) {
        DoIf();
    } else if (c == QLatin1String("ELSEIF") || c == QLatin1String("ELSE")) {
        DoElse();
    } else if (c == QLatin1String("CALL")) {
        DoCall();
    } else if (c == QLatin1String("END")) {
        DoEnd();
    } else if (c == QLatin1String("SEND") || c == QLatin1String("SENDEXEC")) {
        // The command is sent first and the next line made current, so the answer continues from
        // there.
        SendKvxData(c == QLatin1String("SENDEXEC"));
        next();
        return true;
    } else if (c == QLatin1String("RECV")) {
        // RECV only moves on; the answer values are set when the datagram arrives.
        next();
    } else if (c == QLatin1String("SWITCHKVXFETS")) {
        SwitchKvxFets();
        next();
        return true;
    } else if (c == QLatin1String("SWITCHAUXFETS")) {
        SwitchAuxFets();
        next();
        return true;
    } else if (c == QLatin1String("SET")) {
        // The value term is read as a number or a variable, and the target gets type vtVariable.
        VarSet(ActParams[1], ActParams[2], vtVariable);
        next();
    } else if (c == QLatin1String("ADD")) {
        // Operation numbers for Arith: 0 add, 1 subtract, 2 and, 3 or, 4 multiply, 5 divide.
        Arith(0), next();
    } else if (c == QLatin1String("SUB")) {
        Arith(1), next();
    } else if (c == QLatin1String("AND")) {
        Arith(2), next();
    } else if (c == QLatin1String("OR")) {
        Arith(3), next();
    } else if (c == QLatin1String("MUL")) {
        Arith(4), next();
    } else if (c == QLatin1String("DIV")) {
        Arith(5), next();
    } else if (c == QLatin1String("MESSAGE")) {
        TraceMessage(ActParams[0]);
        next();
    } else if (c == QLatin1String("MESSAGEEXT")) {
        // Each readable term is added after a blank: x holding 5 and "ab" give " 5 ab"; unknown
        // names are left out.
        QString msg, text;
        for (int i = 1; i <= ActParamCount; ++i)
            if (VarGet(ActParams[size_t(i)], text)) msg += QLatin1Char(' ') + text;
        TraceMessage(msg);
        next();
    } else if (c == QLatin1String("WAIT")) {
        next();
    } else if (c == QLatin1String("SINGLESTEP") || c == QLatin1String("NORMALOPERATION")) {
        // SINGLESTEP switches the module to single-step mode and NORMALOPERATION back, both
        // through the transport.
        SetModuleSingleStepMode(c == QLatin1String("SINGLESTEP"));
        next();
    } else if (c == QLatin1String("STARTTIMER")) {
        // The first term is the timer name, the second its interval term.
        StartUserTimer(ActParams[1], ActParams[2]);
        next();
    } else if (c == QLatin1String("STOPTIMER")) {
        StopUserTimer(ActParams[1]);
        next();
    } else if (c == QLatin1String("ENDIF") || c == QChar::fromLatin1(cLabel) || c.isEmpty()) {
        // A label line's command is the label character alone; like ENDIF and empty lines it only
        // moves on.
        next();
    } else {
        // An unknown command is only logged, and the script goes on.
        TraceMessage(QStringLiteral("Wrong command: ") + c);
        next();
    }
    return false;
}

// An unknown target starts from 0 with type vtVariable; the result takes the unit of the second
// operand.
void TSequencerEngine::Arith(int op) {
    const QString name = ActParams[1];
    const TSeqVariable* var = FindVariable(name);
    // Computing in 64 bits lets the range check catch 32-bit overflow: 2147483647 plus 1 throws.
    const int64_t a = var ? var->Value : 0;
    const int type = var ? var->Type : vtVariable;
    int32_t b = 0;
    int bt = 0, unit = 0;
    VarGet(ActParams[2], b, bt, unit);
    int64_t r = 0;
    switch (op) {
    case 0: r = a + b; break;
    case 1: r = a - b; break;
    case 2: r = a & b; break;
    case 3: r = a | b; break;
    case 4: r = a * b; break;
    // Division by zero yields 999999 instead of failing; other divisions truncate toward zero.
    default: r = b == 0 ? 999999 : a / b; break;
    }
    if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) Throw(QStringLiteral("arithmetic overflow"));
    VarSet(name, int32_t(r), type, unit);
}

bool TSequencerEngine::Condition(const QString& a, const QString& op, const QString& b, bool* known) {
    // Both sides go through VarGet, so unknown names compare as 0, and the comparison is signed.
    const int32_t x = VarGet(a), y = VarGet(b);
    *known = true;
    if (op == QLatin1String("=")) return x == y;
    if (op == QLatin1String("<")) return x < y;
    if (op == QLatin1String(">")) return x > y;
    if (op == QLatin1String("<=")) return x <= y;
    if (op == QLatin1String(">=")) return x >= y;
    if (op == QLatin1String("!=")) return x != y;
    *known = false;
    return false;
}

// A true condition enters the next line; a false one scans forward for the branch to run, counting
// nested IF lines.
void TSequencerEngine::DoIf() {
    bool known = false;
    const bool holds = Condition(ActParams[1], ActParams[2], ActParams[3], &known);
    // An operator other than the six known ones throws before any line is chosen.
    if (!known) Throw(QStringLiteral("unknown operator \"%1\"").arg(ActParams[2]));
    if (holds) {
        GotoLine(ActLine + 1);
        return;
    }
    // Depth counts open IF blocks: IF, IF, ENDIF, ELSE reaches the ELSE at depth 1 and runs the
    // line after it.
    int depth = 1;
    for (int l = ActLine + 1; l < FLines.size(); ++l) {
        const TAnalysedLine& a = Analysis(l);
        if (a.Command == QLatin1String("IF")) {
            ++depth;
        } else if (a.Command == QLatin1String("ELSE") && depth <= 1) {
            // An ELSE at the outer depth takes the false branch.
            GotoLine(l + 1);
            return;
        } else if (a.Command == QLatin1String("ELSEIF") && depth == 1 && a.ParamCount >= 3) {
            // An ELSEIF with a condition of its own: the first that holds runs its branch.
            bool k = false;
            const bool h = Condition(a.Params[1], a.Params[2], a.Params[3], &k);
            if (!k) Throw(QStringLiteral("unknown operator \"%1\"").arg(a.Params[2]));
            if (h) {
                GotoLine(l + 1);
                return;
            }
        } else if (a.Command == QLatin1String("ENDIF")) {
            // The matching ENDIF with no branch taken continues after it.
            if (--depth <= 0) {
                GotoLine(l + 1);
                return;
            }
        }
    }
    // No matching ENDIF before the end of the script throws.
    Throw(QStringLiteral("no matching ENDIF"));
}

// Reached when a taken branch runs into its ELSE or ELSEIF: every further branch is skipped up to
// the matching ENDIF.
void TSequencerEngine::DoElse() {
    int depth = 1;
    for (int l = ActLine + 1; l < FLines.size(); ++l) {
        const TAnalysedLine& a = Analysis(l);
        if (a.Command == QLatin1String("IF")) ++depth;
        else if (a.Command == QLatin1String("ENDIF") && --depth <= 0) {
            GotoLine(l + 1);
            return;
        }
    }
    Throw(QStringLiteral("no matching ENDIF"));
}

int TSequencerEngine::FindLabel(const QString& label) const {
    // The map is built on first use and kept until Invalidate drops it.
    if (!FLabels) {
        // A label line: ":" and a name, nothing else; the first of each name counts.
        FLabels = std::make_unique<QHash<QString, int>>();
        for (int l = 0; l < FLines.size(); ++l) {
            const QString& t = FLines[l].Text;
            // Lines without the label character are skipped before normalisation.
            if (!t.contains(QLatin1Char(cLabel))) continue;
            const QString n = NormaliseScriptLine(t);
            if (n.startsWith(QLatin1Char(cLabel)) && !FLabels->contains(n)) FLabels->insert(n, l);
        }
    }
    // Keys include the label character and are compared with case, so GOTO needs the exact
    // spelling.
    return FLabels->value(QChar::fromLatin1(cLabel) + label, -1);
}

bool TSequencerEngine::GotoLabel(const QString& label) {
    const int l = FindLabel(label);
    if (l < 0) return false;
    GotoLine(l);
    return true;
}

bool TSequencerEngine::PushLine(int line) {
    // On overflow the caller decides: CALL throws and an interrupt is dropped.
    if (FStack.SPtr >= StackSize) {
        TraceMessage(QStringLiteral("Stack overflow in line %1(%2)").arg(ActLine).arg(LineText(ActLine)));
        return false;
    }
    FStack.Entry[size_t(FStack.SPtr++)].Line = line;
    return true;
}

// Returns -1 on an empty stack; DoEnd then stops the script.
int TSequencerEngine::PopLine() { return FStack.SPtr <= 0 ? -1 : FStack.Entry[size_t(--FStack.SPtr)].Line; }

void TSequencerEngine::DoCall() {
    const int target = FindLabel(ActParams[1]);
    if (target < 0) Throw(QStringLiteral("label \"%1\" not found").arg(ActParams[1]));
    // The line after CALL is pushed so END returns there.
    if (!PushLine(ActLine + 1)) Throw(QStringLiteral("call depth above %1").arg(StackSize));
    GotoLine(target);
}

// END with no return address stops the script; otherwise it returns to the pushed line.
void TSequencerEngine::DoEnd() {
    const int l = PopLine();
    if (l < 0) SetRunMode(rmStopped);
    else GotoLine(l);
}

// ---- Interrupts ----

void TSequencerEngine::PushInterrupt(const QString& source) {
    // A source already waiting is not queued again, so a timer firing twice before it is taken
    // runs once.
    for (int i = 0; i < FInterrupts.SPtr; ++i)
        if (FInterrupts.Entry[size_t(i)] == source) return;
    if (FInterrupts.SPtr >= StackSize) {
        TraceMessage(QStringLiteral("Interrupt stack overflow"));
        return;
    }
    // The stack is last in, first out: the most recent source runs first.
    FInterrupts.Entry[size_t(FInterrupts.SPtr++)] = source;
}

QString TSequencerEngine::PopInterrupt() {
    if (FInterrupts.SPtr <= 0) return {};
    // The slot is emptied as it is popped, so the entry is not kept.
    return std::exchange(FInterrupts.Entry[size_t(--FInterrupts.SPtr)], QString());
}

void TSequencerEngine::TakeInterrupt() {
    const QString source = PopInterrupt();
    if (source.isEmpty()) return;
    // "UserTimer_X" jumps to label "X"; "UserButton_Go" jumps to "ActionGo", the ":ActionGo" line
    // that created the button.
    const QString label = source.startsWith(cTimerPrefix) ? source.mid(cTimerPrefix.size())
                                                          : QStringLiteral("Action") + source.mid(cButtonPrefix.size());
    const int target = FindLabel(label);
    if (target < 0) {
        // Nothing is pushed: a later END must not return to the interrupted line.
        TraceMessage(QStringLiteral("Interrupt label \"%1\" not found").arg(label));
        return;
    }
    // The line about to run is pushed, so END in the handler resumes it.
    if (!PushLine(ActLine)) return;
    GotoLine(target);
}

void TSequencerEngine::OnUserTimer(const QString& timerName) {
    // Ticks outside run mode are dropped, not queued.
    if (FRunMode == rmRun && timerName.startsWith(cTimerPrefix)) PushInterrupt(timerName);
}

void TSequencerEngine::MIUserActionClick(int index) {
    if (index < 0 || index >= FActions.size()) return;
    // A click sets run mode directly, without ResetSequence, so the script goes on from its
    // current state.
    if (FRunMode != rmRun) SetRunMode(rmRun);
    PushInterrupt(cButtonPrefix + FActions[index]);
    // The action runs at the next tick, unless an answer is awaited: then it runs when it comes.
    if (FExpect == ewNone && !FStepper.isActive()) FStepper.start(FStepInterval);
}

// ---- User timers and actions ----

void TSequencerEngine::StartUserTimer(const QString& name, const QString& intervalTerm) {
    // The name is checked together with its prefix; the key is upper-cased, so timer names ignore
    // ASCII case.
    const QString full = cTimerPrefix + name;
    if (name.isEmpty() || !ValidIdentifier(full)) Throw(QStringLiteral("invalid timer name \"%1\"").arg(name));
    const int32_t interval = VarGet(intervalTerm);
    if (interval < 0) Throw(QStringLiteral("timer interval %1 is negative").arg(interval));
    // Starting an existing timer again stops it and applies the new interval.
    const QString key = AsciiUpper(full);
    auto it = FTimers.find(key);
    if (it == FTimers.end()) {
        auto t = std::make_unique<QTimer>();
        t->setObjectName(full);
        QTimer* raw = t.get();
        // The timeout passes the timer's object name, which keeps the spelling of its first start.
        connect(raw, &QTimer::timeout, this, [this, raw] { OnUserTimer(raw->objectName()); });
        it = FTimers.emplace(key, std::move(t)).first;
    }
    QTimer& t = *it->second;
    t.stop();
    t.setInterval(interval);
    if (interval > 0) t.start(); // an interval of 0 never fires
}

// An unknown timer name is ignored.
void TSequencerEngine::StopUserTimer(const QString& name) {
    const auto it = FTimers.find(AsciiUpper(cTimerPrefix + name));
    if (it != FTimers.end()) it->second->stop();
}

void TSequencerEngine::RemoveUserTimers() {
    // A timer may be removed from inside its own tick: it is deleted later.
    for (auto& [key, t] : FTimers) {
        t->stop();
        // release() hands each timer to deleteLater, so clear() only destroys the emptied
        // pointers.
        t.release()->deleteLater();
    }
    FTimers.clear();
}

QStringList TSequencerEngine::UserTimerNames() const {
    QStringList out;
    for (const auto& [key, t] : FTimers) out << t->objectName();
    return out;
}

void TSequencerEngine::RemoveUserActions() {
    // ActionsChanged is emitted only when a button was removed.
    if (FActions.isEmpty()) return;
    FActions.clear();
    emit ActionsChanged();
}

void TSequencerEngine::AddUserAction(const QString& name, int fileLine) {
    const QString n = name.left(cMaxTermLength);
    // The name is cut to cMaxTermLength, must form a valid identifier with its prefix, and must
    // differ from every existing action ignoring ASCII case; "Go-1" fails on the "-".
    bool ok = ValidIdentifier(cButtonPrefix + n);
    for (const QString& a : FActions)
        if (SameAsciiNoCase(a, n)) ok = false;
    if (!ok) {
        emit ActionError(QStringLiteral("Error creating User Action Button \"%1\" (line %2)").arg(n).arg(fileLine));
        return;
    }
    FActions << n;
}

// ---- Module commands ----

int32_t TSequencerEngine::ByteValue(const QString& term) {
    // Values outside 0..255 throw, for example 256.
    const int32_t v = VarGet(term);
    if (v < 0 || v > 255) Throw(QStringLiteral("value %1 out of range 0..255").arg(v));
    return v;
}

void TSequencerEngine::SetExpect(TExpect e, const QByteArray& echo) {
    const bool was = FExpect != ewNone;
    FExpect = e;
    FExpectEcho = echo;
    // WaitingChanged is emitted only when waiting starts or ends, not when one awaited answer
    // replaces another.
    if (was != (e != ewNone)) emit WaitingChanged(e != ewNone);
}

// Terms 1..n-1 are data bytes and term n the delay: "5,3,100" gives data {2,5,3} and delay 100;
// with one term the data is {0} and that term is the delay.
void TSequencerEngine::SendKvxData(bool execute) {
    const int n = ActParamCount;
    QByteArray data;
    data.append(char(0));
    for (int i = 1; i < n; ++i) data.append(char(ByteValue(ActParams[size_t(i)])));
    data[0] = char(n > 1 ? n - 1 : 0);
    const int32_t delay = n >= 1 ? VarGet(ActParams[size_t(n)]) : 0;
    TSendDelayCommand cmd;
    cmd.bExecute = execute;
    cmd.iDelay = delay;
    cmd.Packet = MakeDatagram(DTPMSingleStepCommandLL, data);
    // The expected answer and its echo are set before the send, so an answer that comes back at
    // once is recognised.
    SetExpect(ewSingleStep, data);
    if (!FTransport || !FTransport->SendCommandAndSetDelay(cmd)) Throw(QStringLiteral("the command was not sent to the module"));
}

void TSequencerEngine::SwitchKvxFets() {
    // The first term is the switch byte, the second the delay.
    const uint8_t s = uint8_t(ByteValue(ActParams[1]));
    const int32_t delay = VarGet(ActParams[2]);
    SetExpect(ewKvx);
    if (!FTransport || !FTransport->SendStubFetCommand(s, delay)) Throw(QStringLiteral("the command was not sent to the module"));
}

void TSequencerEngine::SwitchAuxFets() {
    // Only the low four bits are sent: 0x1F sends 0x0F.
    const uint8_t s = uint8_t(ByteValue(ActParams[1]) & 0x0F);
    const int32_t delay = VarGet(ActParams[2]);
    SetExpect(ewErt);
    if (!FTransport || !FTransport->SendAuxFetCommand(s, delay)) Throw(QStringLiteral("the command was not sent to the module"));
}

// ---- Answers ----

void TSequencerEngine::Answered() {
    // The answer is no longer awaited; outside run mode nothing more happens.
    SetExpect(ewNone);
    if (FRunMode != rmRun) return;
    // An answer that arrives while a line executes (a transport answering at once) runs the next
    // line at the next turn of the event loop instead of inside it.
    if (FInParse) FStepper.start(0);
    else ParseLine();
}

// Layout: Data[0] is the sent count n, Data[1..n] echo the sent bytes, Data[n+1] is the status,
// Data[n+2] the receive count and the received bytes follow.
void TSequencerEngine::RecvNEAnswer(const TDebugDatagram& dg) {
    if (!FActive || FExpect != ewSingleStep) return;
    const int size = dg.Size;
    if (size < 1) return;
    const int n = dg.Data[0];
    if (size < n + 2) return; // without its status byte
    // The first n+1 bytes must equal the data SendKvxData sent, or the datagram answers another
    // command.
    if (QByteArray(reinterpret_cast<const char*>(dg.Data), n + 1) != FExpectEcho) return; // not the answer to our command
    const auto byte = [&](int i) { return i < size ? int(dg.Data[i]) : -1; };
    // Bytes past the end read -1, so an answer without a receive count gives RecvDataCount 0 and
    // RecvData1 -1.
    const int m = byte(n + 2);
    VarSet(QStringLiteral("SendDataCount"), n, vtVarSend, vuDec);
    // The first sent byte is taken as the address, and the second as the first data byte.
    VarSet(QStringLiteral("SendAddress"), n > 0 ? byte(1) : -1, vtVarSend, vuDec);
    VarSet(QStringLiteral("SendData1"), n > 1 ? byte(2) : -1, vtVarSend, vuHex);
    VarSet(QStringLiteral("RecvStatus"), byte(n + 1), vtVarRecv, vuDec);
    VarSet(QStringLiteral("RecvDataCount"), qMax(0, m), vtVarRecv, vuDec);
    VarSet(QStringLiteral("RecvData1"), m > 0 ? byte(n + 3) : -1, vtVarRecv, vuHex);
    Answered();
}

void TSequencerEngine::RecvKVXSwitch(const TDebugDatagram& dg) {
    if (!FActive || FExpect != ewKvx || dg.Size < 1) return;
    // The first byte of the status is the whole switch mask, shown in hexadecimal.
    VarSet(QStringLiteral("KvxFets"), dg.Data[0], vtVarFets, vuHex);
    Answered();
}

void TSequencerEngine::RecvERTSwitch(const TDebugDatagram& dg) {
    if (!FActive || FExpect != ewErt || dg.Size < 1) return;
    // As for KVX, the first byte becomes AuxFets in hexadecimal.
    VarSet(QStringLiteral("AuxFets"), dg.Data[0], vtVarFets, vuHex);
    Answered();
}
