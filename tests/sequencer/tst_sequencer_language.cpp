// The script language without a link: line analysis, term values, display texts, messages,
// arithmetic with its errors, control flow and its mended endless loops, calls and interrupts.

#include "seq_recorder.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// An engine that steps a script line by line to its end, an error or a step limit.
struct TStepper {
    // The engine gets no hub, only the recording transport, so each step runs without a link.
    TRecordingTransport Transport;
    TSequencerEngine Engine{nullptr, &Transport};
    QList<int> Executed;
    QStringList Errors;
    TStepper() {
        // LineExecuted reports 0-based lines; they are stored 1-based, to match the expected
        // strings in the tests.
        QObject::connect(&Engine, &TSequencerEngine::LineExecuted, [this](int l) { Executed << l + 1; });
        QObject::connect(&Engine, &TSequencerEngine::ErrorRaised, [this](const QString& e) { Errors << e; });
        Engine.SetActive(true);
    }
    void Load(const QStringList& lines) { Engine.LoadBytes(Script(lines)); }
    // Steps at most limit times and stops at the first error or once the run mode is rmStopped.
    // The limit ends scripts that would loop forever.
    void RunAll(int limit = 500) {
        for (int i = 0; i < limit && Errors.isEmpty(); ++i) {
            Engine.Step();
            if (Engine.RunMode() == rmStopped) break;
        }
    }
    QString Var(const QString& name) const {
        const TSeqVariable* v = Engine.FindVariable(name);
        return v ? v->Text : QStringLiteral("<none>");
    }
};

// Turns executed lines into a string such as "1 3 4", for comparison with the expected text.
QString Joined(const QList<int>& l) {
    QStringList s;
    for (int i : l) s << QString::number(i);
    return s.join(QLatin1Char(' '));
}

} // namespace

class TstSequencerLanguage : public QObject {
    Q_OBJECT
private slots:
    void analysis_data();
    void analysis();
    void termValues_data();
    void termValues();
    void displayTexts_data();
    void displayTexts();
    void messages_data();
    void messages();
    void arithmetic_data();
    void arithmetic();
    void programs_data();
    void programs();
    void nestedCalls();
    void interrupts();
    void interruptStackOverflow();
};

// Params[0] is the rest of the line after the command, with blank runs outside quotes collapsed.
// The terms are split at blanks or commas, a "//" cuts the line even inside quotes, and the
// command is upper-cased.
void TstSequencerLanguage::analysis_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("param0");
    QTest::addColumn<QStringList>("terms");
    QTest::newRow("blank") << "SET A 5" << "SET" << "A 5" << QStringList{"A", "5"};
    QTest::newRow("comma") << "set A,5" << "SET" << "A,5" << QStringList{"A", "5"};
    QTest::newRow("blank comma blank") << "SET A , 5" << "SET" << "A , 5" << QStringList{"A", ",", "5"};
    QTest::newRow("double equals") << "IF A==5" << "IF" << "A==5" << QStringList{"A", "="};
    QTest::newRow("comment inside quotes") << "MESSAGE \"a//b\" c" << "MESSAGE" << "\"a" << QStringList{"\"a"};
    QTest::newRow("tabs and blank runs") << "\t SET \t  Abc   \t 17  " << "SET" << "Abc 17" << QStringList{"Abc", "17"};
    QTest::newRow("label") << ":Loop // here" << ":" << "oop" << QStringList{"oop"};
    QTest::newRow("comment only") << "   // nothing" << "" << "" << QStringList{};
    QTest::newRow("lone quote") << "MESSAGEEXT \"abc" << "MESSAGEEXT" << "\"abc" << QStringList{"\"abc"};
    QTest::newRow("quoted blanks kept") << "MESSAGE \"a   b\"  c" << "MESSAGE" << "\"a   b\" c" << QStringList{"\"a   b\"", "c"};
    QStringList many;
    QString line = QStringLiteral("SEND");
    for (int i = 1; i <= 51; ++i) {
        line += QStringLiteral(" %1").arg(i);
        if (i <= 50) many << QString::number(i);
    }
    // Of 51 terms only 50 are kept, while Params[0] is the text after "SEND " cut to 255
    // characters.
    QTest::newRow("51 terms, 50 kept") << line << "SEND" << line.mid(5, 255) << many;
    const QString longTerm(300, QLatin1Char('X'));
    // A term longer than 255 characters is cut to 255, both as a term and within Params[0].
    QTest::newRow("300-character term") << "SET " + longTerm + " 1" << "SET" << (longTerm + " 1").left(255)
                                        << QStringList{longTerm.left(255), "1"};
}

void TstSequencerLanguage::analysis() {
    QFETCH(QString, line);
    QFETCH(QString, command);
    QFETCH(QString, param0);
    QFETCH(QStringList, terms);
    const TAnalysedLine a = AnalyseScriptLine(line);
    QCOMPARE(a.Command, command);
    QCOMPARE(a.Params[0], param0);
    QStringList got;
    for (int i = 1; i <= a.ParamCount; ++i) got << a.Params[size_t(i)];
    QCOMPARE(got, terms);
}

// A trailing B, D or H picks the base, and a term without a leading digit is read as a variable.
// In "1210b" the 2 counts as 0 but keeps its place, giving 1010b = 10. Reading stops at the first
// foreign character, so "12X5" gives 12.
void TstSequencerLanguage::termValues_data() {
    QTest::addColumn<QString>("term");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("overflow");
    QTest::newRow("binary") << "1010B" << 10 << int(vuBin) << false;
    QTest::newRow("binary, other digits take a place") << "1210b" << 10 << int(vuBin) << false;
    QTest::newRow("decimal") << "10" << 10 << int(vuDec) << false;
    QTest::newRow("decimal marker") << "10D" << 10 << int(vuDec) << false;
    QTest::newRow("hex") << "0AH" << 10 << int(vuHex) << false;
    QTest::newRow("hex lower case") << "0ah" << 10 << int(vuHex) << false;
    QTest::newRow("AH is a variable") << "AH" << 0 << int(vuDec) << false;
    QTest::newRow("reading stops") << "12X5" << 12 << int(vuDec) << false;
    QTest::newRow("unknown notation") << "1F" << 0 << int(vuDec) << false;
    // Eight hex F's fill 32 bits and are read as the pattern −1. One digit more, in any base,
    // raises the overflow error instead.
    QTest::newRow("hex pattern") << "0FFFFFFFFH" << -1 << int(vuHex) << false;
    QTest::newRow("largest decimal") << "2147483647" << 2147483647 << int(vuDec) << false;
    QTest::newRow("decimal beyond 32 bits") << "2147483648" << 0 << int(vuDec) << true;
    QTest::newRow("hex beyond 32 bits") << "100000000H" << 0 << int(vuHex) << true;
    QTest::newRow("binary beyond 32 bits") << "100000000000000000000000000000000B" << 0 << int(vuBin) << true;
    QTest::newRow("binary leading zeros") << "000000000000000000000000000000000001B" << 1 << int(vuBin) << false;
    QTest::newRow("quoted string") << "\"5\"" << 0 << int(vuDec) << false;
    QTest::newRow("constant, case free") << "pause_fet_aus" << 800 << int(vuDec) << false;
}

void TstSequencerLanguage::termValues() {
    QFETCH(QString, term);
    QFETCH(int, value);
    QFETCH(int, unit);
    QFETCH(bool, overflow);
    // VarGet needs neither hub nor transport. An error comes as a TScriptError exception, whose
    // text is checked for the overflow rows.
    TSequencerEngine e(nullptr, nullptr);
    int32_t v = 0;
    int type = 0, u = 0;
    try {
        e.VarGet(term, v, type, u);
        QVERIFY2(!overflow, "no error raised");
    } catch (const TScriptError& err) {
        QVERIFY2(overflow, qPrintable(err.Text));
        QCOMPARE(err.Text, QStringLiteral("number %1 does not fit in 32 bits").arg(term));
        return;
    }
    QCOMPARE(v, value);
    QCOMPARE(u, unit);
}

// Binary is shown as 8-bit groups separated by blanks with a trailing "b": 4660 = 0x1234 gives
// "00010010 00110100b". Hex shows the 32-bit pattern in upper case with "h", so −1 gives
// "FFFFFFFFh". The string unit shows the decimal value.
void TstSequencerLanguage::displayTexts_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("text");
    QTest::newRow("5 binary") << 5 << int(vuBin) << "00000101b";
    QTest::newRow("4660 binary") << 4660 << int(vuBin) << "00010010 00110100b";
    QTest::newRow("0 binary") << 0 << int(vuBin) << "00000000b";
    QTest::newRow("255 hex") << 255 << int(vuHex) << "FFh";
    QTest::newRow("-1 hex") << -1 << int(vuHex) << "FFFFFFFFh";
    QTest::newRow("-7 decimal") << -7 << int(vuDec) << "-7";
    QTest::newRow("string unit") << 12 << int(vuStr) << "12";
}

void TstSequencerLanguage::displayTexts() {
    QFETCH(int, value);
    QFETCH(int, unit);
    QFETCH(QString, text);
    QCOMPARE(VarDisplayText(value, unit), text);
}

// MESSAGEEXT puts a blank before each shown item and drops the quotes of literals. It shows
// variables in their unit, keeps number literals as written, and skips unknown names, so "Count:"
// and 0FFH give " Count: FFh".
void TstSequencerLanguage::messages_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("MESSAGE collapses blanks, drops the comment")
        << QStringList{"MESSAGE Hello,   world // note"} << QStringList{"Hello, world"};
    QTest::newRow("MESSAGE keeps quotes") << QStringList{"MESSAGE \"a  b\"  c"} << QStringList{"\"a  b\" c"};
    QTest::newRow("MESSAGEEXT") << QStringList{"SET A 0FFH", "MESSAGEEXT \"Count:\" A"} << QStringList{" Count: FFh"};
    QTest::newRow("MESSAGEEXT literal as written, unknown skipped")
        << QStringList{"MESSAGEEXT 0ah Nobody \"x\""} << QStringList{" 0ah x"};
    QTest::newRow("MESSAGEEXT all skipped") << QStringList{"MESSAGEEXT Nobody"} << QStringList{""};
    // An unknown command is logged upper-cased, while blank and comment-only lines add nothing to
    // the log.
    QTest::newRow("wrong command") << QStringList{"frobnicate 1", "   ", "// c"} << QStringList{"Wrong command: FROBNICATE"};
}

void TstSequencerLanguage::messages() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, log);
    TStepper s;
    s.Load(script);
    s.RunAll();
    QVERIFY2(s.Errors.isEmpty(), qPrintable(s.Errors.join(';')));
    QCOMPARE(s.Engine.Log(), log);
}

// A result takes the unit of the second operand: 0FH + 1 shows as "16", and 10 − 11B = 7 shows as
// "00000111b". DIV by 0 gives 999999 without an error, DIV truncates toward zero (−7 / 2 = −3),
// and an overflow leaves X unchanged.
void TstSequencerLanguage::arithmetic_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("text");  // display text of X
    QTest::addColumn<QString>("error"); // the error of the last line
    QTest::newRow("ADD decimal to hex variable") << QStringList{"SET X 0FH", "ADD X 1"} << "16" << "";
    QTest::newRow("SUB takes the unit") << QStringList{"SET X 10", "SUB X 11B"} << "00000111b" << "";
    QTest::newRow("AND OR") << QStringList{"SET X 0F0H", "OR X 0FH", "AND X 3CH"} << "3Ch" << "";
    QTest::newRow("MUL") << QStringList{"SET X 7", "MUL X 6"} << "42" << "";
    QTest::newRow("DIV truncates") << QStringList{"SET X 0", "SUB X 7", "DIV X 2"} << "-3" << "";
    QTest::newRow("DIV 0") << QStringList{"SET X 5", "DIV X 0"} << "999999" << "";
    QTest::newRow("new variable counts as 0") << QStringList{"ADD X 3"} << "3" << "";
    QTest::newRow("ADD overflow") << QStringList{"SET X 2147483647", "ADD X 1"} << "2147483647" << "Line 2: arithmetic overflow";
    QTest::newRow("SUB overflow") << QStringList{"SET X 0", "SUB X 2147483647", "SUB X 2"} << "-2147483647"
                                  << "Line 3: arithmetic overflow";
    QTest::newRow("MUL overflow") << QStringList{"SET X 65536", "MUL X 65536"} << "65536" << "Line 2: arithmetic overflow";
    // 80000000H is the smallest 32-bit value, and dividing it by −1 would give +2147483648, one
    // above the largest.
    QTest::newRow("DIV min by -1") << QStringList{"SET X 80000000H", "SET M 0FFFFFFFFH", "DIV X M"} << "80000000h"
                                   << "Line 3: arithmetic overflow";
    QTest::newRow("literal beyond 32 bits") << QStringList{"SET X 1", "ADD X 4294967296"} << "1"
                                            << "Line 2: number 4294967296 does not fit in 32 bits";
}

void TstSequencerLanguage::arithmetic() {
    QFETCH(QStringList, script);
    QFETCH(QString, text);
    QFETCH(QString, error);
    TStepper s;
    s.Load(script);
    s.RunAll();
    QCOMPARE(s.Errors.value(0), error);
    QCOMPARE(s.Var("X"), text);
    // After an error ActLine, counted from 0, still points at the failing line, which here is the
    // last one.
    if (!error.isEmpty()) {
        // The failing line stays current.
        QCOMPARE(s.Engine.ActLine, int(script.size()) - 1);
    }
}

// Expected lines are counted from 1. In the true case, ELSE jumps past ENDIF straight to END (1 2
// 3 4 7). In the false case, IF jumps to the line after ELSE, and ENDIF then runs (1 2 5 6 7). A
// false IF skips whole nested blocks, and labels must match the entire line, case included.
void TstSequencerLanguage::programs_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("executed");
    QTest::addColumn<QString>("error");
    QTest::newRow("IF true with ELSE") << QStringList{"SET A 5", "IF A = 5", "SET B 1", "ELSE", "SET B 2", "ENDIF", "END"}
                                       << "1 2 3 4 7" << "";
    QTest::newRow("IF false with ELSE") << QStringList{"SET A 5", "IF A != 5", "SET B 1", "ELSE", "SET B 2", "ENDIF", "END"}
                                        << "1 2 5 6 7" << "";
    QTest::newRow("nested IF skipped") << QStringList{"IF 1 > 2", "IF 1 = 1", "ELSE", "ENDIF", "SET B 1", "ELSE", "SET B 2", "ENDIF"}
                                       << "1 7 8" << "";
    QTest::newRow("ELSEIF with a condition that holds")
        << QStringList{"IF 1 = 2", "SET B 1", "ELSEIF 2 = 2", "SET B 2", "ELSE", "SET B 3", "ENDIF"} << "1 4 5" << "";
    QTest::newRow("ELSEIF with a condition that fails")
        << QStringList{"IF 1 = 2", "SET B 1", "ELSEIF 2 = 3", "SET B 2", "ELSE", "SET B 3", "ENDIF"} << "1 6 7" << "";
    QTest::newRow("bare ELSEIF passed over") << QStringList{"IF 1 = 2", "SET B 1", "ELSEIF", "SET B 2", "ENDIF", "END"} << "1 6" << "";
    QTest::newRow("GOTO and labels") << QStringList{"GOTO Skip", "SET B 1", ":Skip", "END"} << "1 3 4" << "";
    QTest::newRow("label with more text not found") << QStringList{"GOTO Skip", ":Skip x", "END"} << "1"
                                                    << "Line 1: label \"Skip\" not found";
    QTest::newRow("labels match with case") << QStringList{"GOTO skip", ":Skip"} << "1" << "Line 1: label \"skip\" not found";
    QTest::newRow("CALL missing label") << QStringList{"CALL Nowhere", "END"} << "1" << "Line 1: label \"Nowhere\" not found";
    QTest::newRow("unknown operator") << QStringList{"IF 1 == 1", "END"} << "1" << "Line 1: unknown operator \"==\"";
    QTest::newRow("false IF without ENDIF") << QStringList{"SET A 1", "IF A = 2", "SET B 1"} << "1 2" << "Line 2: no matching ENDIF";
    QTest::newRow("ELSE without ENDIF") << QStringList{"IF 1 = 1", "ELSE", "SET B 1"} << "1 2" << "Line 2: no matching ENDIF";
    QTest::newRow("ELSEIF without ENDIF") << QStringList{"IF 1 = 1", "ELSEIF", "SET B 1"} << "1 2" << "Line 2: no matching ENDIF";
    // END inside a called label returns to the line after CALL, so the order is 1 3 4 5, then 2,
    // whose END stops the run.
    QTest::newRow("CALL and END") << QStringList{"CALL Sub", "END", ":Sub", "SET B 1", "END"} << "1 3 4 5 2" << "";
    QTest::newRow("past the last line") << QStringList{"SET B 1", "SET C 2"} << "1 2" << "";
    QTest::newRow("timer name invalid") << QStringList{"STARTTIMER $x 10"} << "1" << "Line 1: invalid timer name \"$x\"";
    QTest::newRow("timer name empty") << QStringList{"STARTTIMER"} << "1" << "Line 1: invalid timer name \"\"";
    QTest::newRow("timer interval negative") << QStringList{"SET N 0", "SUB N 5", "STARTTIMER T N"} << "1 2 3"
                                             << "Line 3: timer interval -5 is negative";
}

void TstSequencerLanguage::programs() {
    QFETCH(QStringList, script);
    QFETCH(QString, executed);
    QFETCH(QString, error);
    TStepper s;
    s.Load(script);
    s.RunAll();
    QCOMPARE(Joined(s.Executed), executed);
    QCOMPARE(s.Errors.value(0), error);
    if (error.isEmpty()) QCOMPARE(s.Engine.RunMode(), rmStopped);
}

// 20 nested calls are held; the 21st logs the overflow and fails its line without pushing.
void TstSequencerLanguage::nestedCalls() {
    TStepper s;
    s.Load({"SET D 0", ":Deeper", "ADD D 1", "CALL Deeper"});
    s.RunAll();
    QCOMPARE(s.Engine.Stack().SPtr, 20);
    QCOMPARE(s.Var("D"), QStringLiteral("21"));
    QCOMPARE(s.Engine.Log(), QStringList{"Stack overflow in line 3(CALL Deeper)"});
    QCOMPARE(s.Errors, QStringList{"Line 4: call depth above 20"});
    QCOMPARE(s.Engine.ActLine, 3);
}

// An interrupt returns to the interrupted line; one with a missing label pushes nothing.
void TstSequencerLanguage::interrupts() {
    TStepper s;
    s.Load({"SET A 1", "SET A 2", "END", ":ActionGo", "MESSAGE go", "END", ":ActionLost"});
    // Labels named Action… become the user actions, in script order and without the prefix.
    QCOMPARE(s.Engine.UserActions(), (QStringList{"Go", "Lost"}));
    s.Engine.Step(); // line 1
    s.Engine.MIUserActionClick(0);
    s.Engine.Pause();
    s.RunAll();
    QCOMPARE(Joined(s.Executed), QStringLiteral("1 4 5 6 2 3"));
    QCOMPARE(s.Engine.Log(), QStringList{"go"});
    // A missing label: the message, nothing pushed, the line runs.
    TStepper t;
    t.Load({"SET A 1", "SET A 2", "END"});
    t.Engine.Step();
    t.Engine.OnUserTimer(QStringLiteral("UserTimer_Tick")); // ignored outside Run
    QCOMPARE(t.Engine.InterruptStack().SPtr, 0);
    t.Engine.Run();
    // Only during Run does a timer event look for its label, named after the part behind
    // "UserTimer_". A missing label is logged and pushes nothing, so the script runs on as 1 2 3.
    t.Engine.OnUserTimer(QStringLiteral("UserTimer_Tick"));
    t.Engine.Pause();
    t.RunAll();
    QCOMPARE(t.Engine.Log(), QStringList{"Interrupt label \"Tick\" not found"});
    QCOMPARE(Joined(t.Executed), QStringLiteral("1 2 3"));
    QCOMPARE(t.Engine.Stack().SPtr, 0);
}

void TstSequencerLanguage::interruptStackOverflow() {
    TStepper s;
    QStringList lines{"SET A 1"};
    // 21 action labels give 21 user actions, one more than the interrupt stack holds.
    for (int i = 0; i < 21; ++i) lines << QStringLiteral(":ActionA%1").arg(i) << "END";
    s.Load(lines);
    QCOMPARE(s.Engine.UserActions().size(), 21);
    for (int i = 0; i < 21; ++i) s.Engine.MIUserActionClick(i);
    s.Engine.MIUserActionClick(3); // pending already: nothing
    // Twenty clicks are pushed and the 21st logs the overflow once. The repeated click on an
    // action already pending adds neither an entry nor a log line.
    QCOMPARE(s.Engine.InterruptStack().SPtr, 20);
    QCOMPARE(s.Engine.Log(), QStringList{"Interrupt stack overflow"});
}

QTEST_GUILESS_MAIN(TstSequencerLanguage)
#include "tst_sequencer_language.moc"
