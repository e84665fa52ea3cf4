#pragma once
// The script sequencer: the script language (line analysis, terms, variables, commands) and its run
// control (run modes, the stepping timer, waiting for the module's answers, breakpoints, the call and
// interrupt stacks, user timers and user actions), the script file and the message log. Headless
// (QtCore): the "Script" window shows it and forwards the user's actions; `kvx script run` drives it
// without a window.
//
// It reaches the module only through a TSequencerTransport and hears the answers through the hub's
// receivers for 331, 311 and 321, which act only while the engine is active (window shown).

#include "sequencer_transport.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <map>
#include <memory>
#include <vector>

class TCOM;
struct TDebugDatagram;

// Variable types (icon and sort key) and units (display format).
enum : int { vtDefault = -1, vtVariable = 0, vtVarFets = 1, vtVarSend = 2, vtVarRecv = 3, vtVarElement = 4, vtConstant = 5 };
enum : int { vuDefault = -1, vuDec = 0, vuBin = 1, vuHex = 2, vuStr = 3, vuNE = 4 };
// Line markers.
enum : int { ImgNone = -1, ImgActual = 0, ImgBreak = 1, ImgBreakActual = 2 };

enum TRunMode : uint8_t { rmStopped = 0, rmBreak = 1, rmStep = 2, rmRun = 3 };
enum TBreakpointMode : uint8_t { bpDisable = 0, bpEnable = 1, bpToggle = 2 };

constexpr int maxParam = 50;
constexpr int StackSize = 20;
constexpr int cMaxTermLength = 255;
constexpr char cLabel = ':';
constexpr char VarBinMarker = 'B', VarDecMarker = 'D', VarHexMarker = 'H';
constexpr qint64 cMaxScriptFileSize = 16 * 1024 * 1024;

using TParameters = std::array<QString, maxParam + 1>;

struct TScriptLine {
    QString Text;
    int Marker = ImgNone;
};

struct TSeqVariable {
    QString Name;
    int32_t Value = 0;
    int Type = vtVariable;
    int Unit = vuDec;
    QString Text; // the display text
};

struct TVarDefault {
    const char* mName;
    int32_t mValue;
    int mType;
    int mUnit;
};
extern const TVarDefault VarDefaults[];

struct TStackEntry {
    int32_t Line = 0;
};
struct TStack {
    int32_t SPtr = 0;
    std::array<TStackEntry, StackSize> Entry{};
};
// A pending interrupt: the user timer or the user action button that raised it, by name
// ("UserTimer_..." or "UserButton_...").
struct TInterruptStack {
    int32_t SPtr = 0;
    std::array<QString, StackSize> Entry{};
};

// The analysis of one line.
struct TAnalysedLine {
    QString Command;
    TParameters Params;
    int ParamCount = 0;
};

// Character classes of the language (8-bit codes; characters above 255 are in no class).
bool IsBlankChar(QChar c);
bool IsNameChar(QChar c);
bool IsSymbolChar(QChar c);

// Line normalisation, term extraction and analysis, shared by the engine, its tests and the fuzzer.
QString NormaliseScriptLine(const QString& text);
QString ExtractTerm(QString& text);
TAnalysedLine AnalyseScriptLine(const QString& text);
// The display text of a value by unit.
QString VarDisplayText(int32_t value, int unit);
// Upper-casing and case-free comparison of ASCII letters only.
QString AsciiUpper(const QString& s);
bool SameAsciiNoCase(const QString& a, const QString& b);

// A line that cannot be executed: the message without the line number.
struct TScriptError {
    QString Text;
};

class TSequencerEngine : public QObject {
    Q_OBJECT
public:
    // hub may be null (then answers come only through the Recv operations).
    TSequencerEngine(TCOM* hub, TSequencerTransport* transport, QObject* parent = nullptr);
    ~TSequencerEngine() override;

    // ---- Window shown ----
    // The receivers act only while active. Going inactive destroys the user timers, pauses a running
    // script and sets the module back to normal operation.
    void SetActive(bool active);
    bool Active() const { return FActive; }
    void SetStepInterval(int ms);
    int StepInterval() const { return FStepInterval; }
    // The message log is kept in Log() unless switched off (then only emitted).
    void SetKeepLog(bool keep) { FKeepLog = keep; }
    const QStringList& Log() const { return FLog; }

    // ---- Script ----
    const QList<TScriptLine>& Lines() const { return FLines; }
    int ActLine = 0;
    bool Changed() const { return FChanged; }
    // The lines of a script file's bytes (Latin-1, CR LF or LF, a leading digit is the marker).
    void LoadBytes(const QByteArray& bytes);
    // Loads a script file; false with *error when it cannot be read (the script then stays).
    bool LoadSequence(const QString& fileName, QString* error = nullptr);
    // The script as a file's bytes, and saving it through a temporary file.
    QByteArray ScriptBytes() const;
    bool SaveSequence(const QString& fileName, QString* error = nullptr);
    QByteArray LogBytes() const;
    bool SaveLog(const QString& fileName, QString* error = nullptr);
    void SequenceClear();
    // Edits: the text of a line, "__" appended, "__" inserted above a line, a line deleted (the last
    // two only while stopped, so that return lines stay valid).
    void SetLineText(int line, const QString& text);
    void AppendLine(const QString& text = QStringLiteral("__"));
    bool SeqInsertLine(int line);
    bool DeleteLine(int line);

    // ---- Language ----
    QString ActCommand;
    TParameters ActParams;
    int ActParamCount = 0;
    void GetLine(int line);
    int32_t VarGet(const QString& term);
    void VarGet(const QString& term, int32_t& value, int& type, int& unit);
    bool VarGet(const QString& term, QString& text);
    void VarSet(const QString& name, const QString& valueTerm, int type);
    void VarSet(const QString& name, int32_t value, int type, int unit);
    const QList<TSeqVariable>& Variables() const { return FVariables; }
    const TSeqVariable* FindVariable(const QString& name) const;
    void TraceMessage(const QString& text);
    void ClearMessages();

    // ---- Run control ----
    TRunMode RunMode() const { return FRunMode; }
    void Run();
    void Step();
    void Pause() { SetRunMode(rmBreak); }
    void ResetSequence();
    void ResetAndRun();
    void JumpToCursor(int line);
    void SetBreakPoint(int line, TBreakpointMode mode);
    void ClearAllBreaks();
    void ParseLine();
    bool AnswerAwaited() const { return FExpect != ewNone; }
    bool Stepping() const { return FStepper.isActive(); }
    // The single step / normal operation pair of the window.
    void SetModuleSingleStepMode(bool on);
    bool SingleStepMode() const { return FSingleStep; }

    // ---- Stacks, timers, actions ----
    const TStack& Stack() const { return FStack; }
    const TInterruptStack& InterruptStack() const { return FInterrupts; }
    QStringList UserTimerNames() const;
    // The action names of the loaded script, in order (buttons "A1", "A2", ...).
    const QStringList& UserActions() const { return FActions; }
    void MIUserActionClick(int index);
    // A user timer's tick (the timers call it; tests may too).
    void OnUserTimer(const QString& timerName);

    // ---- Receivers ----
    void RecvNEAnswer(const TDebugDatagram& dg);
    void RecvKVXSwitch(const TDebugDatagram& dg);
    void RecvERTSwitch(const TDebugDatagram& dg);

signals:
    void MessageAppended(const QString& text);
    void MessagesCleared();
    void VariablesChanged();
    void LinesChanged();
    void LineChanged(int line); // a marker or a text
    void CurrentLineChanged(int line);
    void RunModeChanged(TRunMode mode);
    // A line failed (the text with its line number), or an action could not be declared.
    void ErrorRaised(const QString& text);
    void ActionError(const QString& text);
    void ActionsChanged();
    void SingleStepModeChanged(bool on);
    // The script ended by itself (past its last line or "END" with an empty call stack).
    void Ended();
    // A waiting command went out (true) or its answer came or another line ran (false).
    void WaitingChanged(bool waiting);
    // A line was executed (its index), for the command line's bounds.
    void LineExecuted(int line);

private:
    enum TExpect : uint8_t { ewNone, ewSingleStep, ewKvx, ewErt };
    bool ExecuteCommand(int line); // true when the command waits for an answer
    void SetRunMode(TRunMode mode);
    void GotoLine(int line);
    bool GotoLabel(const QString& label);
    int FindLabel(const QString& label) const;
    void DoIf();
    void DoElse();
    void DoCall();
    void DoEnd();
    bool Condition(const QString& a, const QString& op, const QString& b, bool* known);
    void Arith(int op);
    void SendKvxData(bool execute);
    void SwitchKvxFets();
    void SwitchAuxFets();
    void StartUserTimer(const QString& name, const QString& intervalTerm);
    void StopUserTimer(const QString& name);
    void RemoveUserTimers();
    void RemoveUserActions();
    void AddUserAction(const QString& name, int fileLine);
    bool PushLine(int line);
    int PopLine();
    void InitStack();
    void PushInterrupt(const QString& source);
    QString PopInterrupt();
    void TakeInterrupt();
    void StepperTimer();
    void SetExpect(TExpect e, const QByteArray& echo = {});
    void Answered();
    void Fail(const QString& text);
    int32_t ByteValue(const QString& term);
    bool SendingCommand(const QString& command) const;
    void Register(TCOM& hub);
    void EnterDefaults();
    void SortVariables();
    [[noreturn]] void Throw(const QString& text) const;
    // A line's analysis, kept until its text changes; the first line of each label.
    const TAnalysedLine& Analysis(int line) const;
    void Invalidate(int line = -1);
    QString LineText(int line) const;

    TSequencerTransport* FTransport;
    QList<TScriptLine> FLines;
    QList<TSeqVariable> FVariables;
    QStringList FLog;
    QStringList FActions;
    TStack FStack;
    TInterruptStack FInterrupts;
    std::map<QString, std::unique_ptr<QTimer>> FTimers; // keyed by the upper-cased name
    QTimer FStepper;
    TRunMode FRunMode = rmStopped;
    TExpect FExpect = ewNone;
    QByteArray FExpectEcho; // a 331's count and sent bytes
    int FStepInterval = 10;
    int FExecLine = 0; // the line being executed, for messages
    bool FActive = false;
    bool FKeepLog = true;
    bool FChanged = false;
    bool FSingleStep = false;
    bool FInParse = false;
    std::shared_ptr<TSequencerEngine*> FAlive;
    mutable std::vector<std::unique_ptr<TAnalysedLine>> FAnalysis;
    mutable std::unique_ptr<QHash<QString, int>> FLabels;
};
