// The sequencer's module commands against a recording transport, the answers it takes, its run
// control under the event loop and its script file.

#include "seq_recorder.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Drives the sequencer engine through a recording transport that keeps each sent frame as a text
// line in Sent, so each slot loads a script, steps or runs it and compares frames, variables, log,
// line markers and run mode. TRig wires one engine to its transport, gathers every ErrorRaised
// message in Errors and activates the engine before any script is loaded. Step executes one line
// at once, while Run advances lines from the event loop, so run tests poll with the QTRY macros or
// wait on LineExecuted. Module answers are fed by hand through Answer331, RecvKVXSwitch and
// RecvERTSwitch. File handling is checked through LoadBytes, ScriptBytes, SaveSequence and
// LoadSequence.
struct TRig {
    TRecordingTransport Transport;
    TSequencerEngine Engine{nullptr, &Transport};
    QStringList Errors;
    TRig() {
        QObject::connect(&Engine, &TSequencerEngine::ErrorRaised, [this](const QString& e) { Errors << e; });
        Engine.SetActive(true);
    }
    void Load(const QStringList& lines) { Engine.LoadBytes(Script(lines)); }
    int Value(const QString& name) const {
        const TSeqVariable* v = Engine.FindVariable(name);
        // -999 marks a missing variable, which keeps it apart from the -1 the engine stores for
        // fields an answer lacks.
        return v ? v->Value : -999;
    }
    // Wraps raw answer bytes in a single-step respond datagram, the kind a SEND line waits for.
    void Answer331(const QByteArray& data) { Engine.RecvNEAnswer(MakeDatagram(DTMPSingleStepRespondLL, data)); }
};

} // namespace

class TstSequencerRun : public QObject {
    Q_OBJECT
private slots:
    void sendForms_data();
    void sendForms();
    void answers_data();
    void answers();
    void runClearsLogAndWatchList();
    void breakpoints();
    void waitingLastLine();
    void strayAnswerDoesNotAdvance();
    void heldCommandWaits();
    void intervalZeroWithTimer();
    void resetAndPauseStopEndlessLoop();
    void hidePauses();
    void actionClicks();
    void fileMarkers_data();
    void fileMarkers();
    void fileRoundTrip();
    void goldenSave();
    void unreadableFileKeepsScript();
    void actionErrors();
};

void TstSequencerRun::sendForms_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("error");
    // Each sent string is the frame name, the bracketed bytes with a leading count, then the
    // delay: "SEND 5 1 20" gives count 02, address 05, command 01 and delay 20, while a bare SEND
    // gives count 00 and delay 0.
    QTest::newRow("SEND without parameters") << "SEND" << QStringList{"330 [00] 0"} << "";
    QTest::newRow("SEND delay only") << "SEND 10" << QStringList{"330 [00] 10"} << "";
    QTest::newRow("SEND address, command, delay") << "SEND 5 1 20" << QStringList{"330 [02 05 01] 20"} << "";
    // A trailing H reads the value as hex, so 85H is sent as 85.
    QTest::newRow("SEND three bytes") << "SEND 85H 1 2 0" << QStringList{"330 [03 85 01 02] 0"} << "";
    QTest::newRow("SENDEXEC") << "SENDEXEC 5 0 30" << QStringList{"330x [02 05 00] 30"} << "";
    // A refused value sends nothing, and the error names the 1-based line.
    QTest::newRow("256 refused") << "SEND 5 256 0" << QStringList{} << "Line 1: value 256 out of range 0..255";
    QTest::newRow("KVX switches") << "SWITCHKVXFETS 0AH 100" << QStringList{"310 [ff 0a] 100"} << "";
    // Only the low four bits of 1FH are kept, giving 0f.
    QTest::newRow("AUX switches, four bits") << "SWITCHAUXFETS 1FH 0" << QStringList{"320 [0f 0f] 0"} << "";
    QTest::newRow("AUX switch byte out of range") << "SWITCHAUXFETS 300 0" << QStringList{} << "Line 1: value 300 out of range 0..255";
    QTest::newRow("single step") << "SINGLESTEP" << QStringList{"single step"} << "";
    QTest::newRow("normal operation") << "NORMALOPERATION" << QStringList{"normal"} << "";
}

void TstSequencerRun::sendForms() {
    QFETCH(QString, line);
    QFETCH(QStringList, sent);
    QFETCH(QString, error);
    TRig r;
    r.Load({line, "END"});
    r.Engine.Step();
    QCOMPARE(r.Transport.Sent, sent);
    // value(0) yields an empty string when nothing was raised, so rows without an error compare
    // against "".
    QCOMPARE(r.Errors.value(0), error);
    // A line that ran moves ActLine on to 1; a failed line leaves it on 0.
    QCOMPARE(r.Engine.ActLine, error.isEmpty() ? 1 : 0);
}

void TstSequencerRun::answers_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("variables"); // SendDataCount SendAddress SendData1 RecvStatus RecvDataCount RecvData1
    // Answer layout traced from the rows: 01 is n, 05 the address, 00 the status, 01 is m and 07
    // the first received byte.
    QTest::newRow("n 1, m 1") << "SEND 5 0" << QByteArray::fromHex("0105000107") << "1 5 -1 0 1 7";
    // With n 0 there is no address byte, so 00 01 00 reads as n 0, status 1, m 0, and the absent
    // fields read -1.
    QTest::newRow("n 0: no address") << "SEND 0" << QByteArray::fromHex("000100") << "0 -1 -1 1 0 -1";
    // n 3 carries 05 01 02, then status 00, m 2 and data 09 0a, so RecvData1 is 9.
    QTest::newRow("n 3, m 2") << "SEND 5 1 2 0" << QByteArray::fromHex("03050102000209 0a") << "3 5 1 0 2 9";
    // m says 2 but only 09 follows; the answer is still taken and RecvDataCount keeps 2.
    QTest::newRow("m 2, one byte arrived") << "SEND 5 1 0" << QByteArray::fromHex("020501000209") << "2 5 1 0 2 9";
    QTest::newRow("status only") << "SEND 5 0" << QByteArray::fromHex("010504") << "1 5 -1 4 0 -1";
    // Ignored answers create no variables and leave the engine awaiting an answer.
    QTest::newRow("without status: ignored") << "SEND 5 0" << QByteArray::fromHex("0105") << "";
    QTest::newRow("another command's answer: ignored") << "SEND 5 0" << QByteArray::fromHex("0106000107") << "";
    QTest::newRow("empty: ignored") << "SEND 5 0" << QByteArray() << "";
}

void TstSequencerRun::answers() {
    QFETCH(QString, line);
    QFETCH(QByteArray, answer);
    QFETCH(QString, variables);
    TRig r;
    r.Load({line, "END"});
    r.Engine.Step();
    QVERIFY(r.Engine.AnswerAwaited());
    r.Answer331(answer);
    QStringList got;
    // An ignored answer creates no RecvStatus, so got stays empty and matches the empty
    // expectation.
    if (r.Engine.FindVariable(QStringLiteral("RecvStatus")))
        for (const char* n : {"SendDataCount", "SendAddress", "SendData1", "RecvStatus", "RecvDataCount", "RecvData1"})
            got << QString::number(r.Value(QString::fromLatin1(n)));
    QCOMPARE(got.join(QLatin1Char(' ')), variables);
    QCOMPARE(r.Engine.AnswerAwaited(), variables.isEmpty());
    // Switch answers fill their variables.
    TRig s;
    // The first Step sends only the KVX line, so the ERT answer below is not the awaited one and
    // creates no AuxFets.
    s.Load({"SWITCHKVXFETS 0AH 0", "SWITCHAUXFETS 3 0"});
    s.Engine.Step();
    s.Engine.RecvERTSwitch(MakeDatagram(DTMPERTSwitchStatus, {3})); // not the awaited one
    QVERIFY(!s.Engine.FindVariable(QStringLiteral("AuxFets")));
    s.Engine.RecvKVXSwitch(MakeDatagram(DTMPKVXSwitchStatus, {0x0A}));
    QCOMPARE(s.Value(QStringLiteral("KvxFets")), 0x0A);
    // Text holds the value in hex with a trailing h.
    QCOMPARE(s.Engine.FindVariable(QStringLiteral("KvxFets"))->Text, QStringLiteral("0Ah"));
}

void TstSequencerRun::runClearsLogAndWatchList() {
    TRig r;
    r.Load({"MESSAGE one", "SET A 1"});
    r.Engine.Run();
    QTRY_COMPARE(r.Engine.RunMode(), rmStopped);
    QCOMPARE(r.Engine.Log(), QStringList{"one"});
    QCOMPARE(r.Value("A"), 1);
    r.Engine.Run();
    // Checked straight after Run, before the event loop turns, so the log and variables are
    // cleared by Run itself.
    QVERIFY(r.Engine.Log().isEmpty());
    QVERIFY(!r.Engine.FindVariable("A"));
    // Only the six constants stay.
    QCOMPARE(r.Engine.Variables().size(), 6); // the constants
    r.Engine.ResetSequence();
    // Step executes one line and leaves the mode rmBreak.
    r.Engine.Step();
    QCOMPARE(r.Engine.RunMode(), rmBreak);
    QCOMPARE(r.Engine.Log(), QStringList{"one"});
}

// A breakpoint on line 0 does not stop Run from stopped; one on a later line does, before it.
void TstSequencerRun::breakpoints() {
    TRig r;
    r.Engine.LoadBytes("1SET A 1\r\nSET A 2\r\n1SET A 3\r\nEND\r\n");
    QSignalSpy executed(&r.Engine, &TSequencerEngine::LineExecuted);
    r.Engine.Run();
    QTRY_COMPARE(r.Engine.RunMode(), rmBreak);
    QCOMPARE(executed.size(), 2);
    QCOMPARE(r.Engine.ActLine, 2);
    QCOMPARE(r.Engine.Lines()[2].Marker, int(ImgBreakActual));
    // Run from the break line passes its own breakpoint and runs to the end, so A ends at 3.
    r.Engine.Run();
    QTRY_COMPARE(r.Engine.RunMode(), rmStopped);
    QCOMPARE(r.Value("A"), 3);
    r.Engine.ClearAllBreaks();
    r.Engine.SetBreakPoint(1, bpToggle);
    QCOMPARE(r.Engine.Lines()[0].Marker, int(ImgNone));
    QCOMPARE(r.Engine.Lines()[1].Marker, int(ImgBreak));
    QCOMPARE(r.Engine.Lines()[3].Marker, int(ImgActual));
}

// The script ends on its waiting last line; the answer after the stop is stored, nothing resets.
void TstSequencerRun::waitingLastLine() {
    TRig r;
    r.Load({"MESSAGE go", "SEND 7 1 0"});
    r.Engine.Run();
    QTRY_COMPARE(r.Engine.RunMode(), rmStopped);
    // The last line sent and the run stopped, yet the answer is still awaited.
    QVERIFY(r.Engine.AnswerAwaited());
    r.Answer331(QByteArray::fromHex("020701000107"));
    QCOMPARE(r.Value("RecvData1"), 7);
    QCOMPARE(r.Engine.Log(), QStringList{"go"});
    QCOMPARE(r.Engine.RunMode(), rmStopped);
}

void TstSequencerRun::strayAnswerDoesNotAdvance() {
    TRig r;
    r.Load({"SEND 5 0", "MESSAGE after"});
    QSignalSpy executed(&r.Engine, &TSequencerEngine::LineExecuted);
    r.Engine.Run();
    QTRY_VERIFY(r.Engine.AnswerAwaited());
    // Address 06 does not match SEND 5, and the switch status is not awaited, so neither moves the
    // script on.
    r.Answer331(QByteArray::fromHex("0106000106"));
    r.Engine.RecvKVXSwitch(MakeDatagram(DTMPKVXSwitchStatus, {1}));
    // No further line runs within 60 ms.
    QVERIFY(!executed.wait(60));
    QCOMPARE(executed.size(), 1);
    // The matching answer releases the run, which logs "after".
    r.Answer331(QByteArray::fromHex("0105000105"));
    QTRY_COMPARE(r.Engine.RunMode(), rmStopped);
    QCOMPARE(r.Engine.Log(), QStringList{"after"});
}

// A sending line waits while the script's command is held behind a send delay.
void TstSequencerRun::heldCommandWaits() {
    TRig r;
    r.Load({"SET A 1", "SINGLESTEP", "SET A 2"});
    // Held makes the transport keep the command back, so the SINGLESTEP line cannot run.
    r.Transport.Held = true;
    QSignalSpy executed(&r.Engine, &TSequencerEngine::LineExecuted);
    r.Engine.Run();
    QTRY_COMPARE(executed.size(), 1);
    // Only SET A 1 ran; the run stays in rmRun with nothing sent until the hold is lifted.
    QVERIFY(!executed.wait(60));
    QVERIFY(r.Transport.Sent.isEmpty());
    QCOMPARE(r.Engine.RunMode(), rmRun);
    r.Transport.Held = false;
    QTRY_COMPARE(r.Engine.RunMode(), rmStopped);
    QCOMPARE(r.Transport.Sent, QStringList{"single step"});
    QCOMPARE(r.Value("A"), 2);
}

// At interval 0 the loop runs at each turn of the event loop, silently, while a 20 ms timer fires.
void TstSequencerRun::intervalZeroWithTimer() {
    TRig r;
    r.Engine.SetStepInterval(0);
    // The loop spins until the Tick label has added 1 five times, one per 20 ms timer shot.
    r.Load({"SET N 0", "STARTTIMER Tick 20", ":Loop", "IF N < 5", "GOTO Loop", "ENDIF", "STOPTIMER Tick", "END", ":Tick",
            "ADD N 1", "END"});
    r.Engine.Run();
    // Generous timeout, as the five timer shots depend on the event loop serving the timer between
    // loop turns.
    QTRY_COMPARE_WITH_TIMEOUT(r.Engine.RunMode(), rmStopped, 10000);
    QVERIFY2(r.Errors.isEmpty(), qPrintable(r.Errors.join(';')));
    QCOMPARE(r.Value("N"), 5);
    // Nothing was logged at interval 0.
    QVERIFY(r.Engine.Log().isEmpty());
    // STOPTIMER removed the only timer.
    QVERIFY(r.Engine.UserTimerNames().isEmpty());
}

void TstSequencerRun::resetAndPauseStopEndlessLoop() {
    TRig r;
    r.Load({":Loop", "ADD N 1", "GOTO Loop"});
    QSignalSpy executed(&r.Engine, &TSequencerEngine::LineExecuted);
    r.Engine.Run();
    QTRY_VERIFY(executed.size() > 10);
    r.Engine.Pause(); // F3
    QCOMPARE(r.Engine.RunMode(), rmBreak);
    executed.clear();
    // No line runs while paused.
    QVERIFY(!executed.wait(60));
    r.Engine.Run(); // goes on
    QTRY_VERIFY(executed.size() > 3);
    r.Engine.ResetSequence(); // F2
    QCOMPARE(r.Engine.RunMode(), rmStopped);
    executed.clear();
    QVERIFY(!executed.wait(60));
}

// Hiding pauses a running script and sets the module back to normal operation; Run goes on.
void TstSequencerRun::hidePauses() {
    TRig r;
    r.Load({"STARTTIMER T 1000", "SEND 5 0", "ADD N 1", "GOTO x"});
    r.Engine.Run();
    QTRY_VERIFY(r.Engine.AnswerAwaited());
    // User timers are listed with the UserTimer_ prefix.
    QCOMPARE(r.Engine.UserTimerNames(), QStringList{"UserTimer_T"});
    // Deactivating pauses the run, drops the user timers and sends the normal-operation frame.
    r.Engine.SetActive(false);
    QCOMPARE(r.Engine.RunMode(), rmBreak);
    QVERIFY(r.Engine.UserTimerNames().isEmpty());
    QCOMPARE(r.Transport.Sent.last(), QStringLiteral("normal"));
    r.Answer331(QByteArray::fromHex("0105000105")); // ignored while hidden
    QVERIFY(!r.Engine.FindVariable("RecvStatus"));
    r.Engine.SetActive(true);
    r.Engine.Run();
    QTRY_COMPARE(r.Errors, QStringList{"Line 4: label \"x\" not found"});
    QCOMPARE(r.Value("N"), 1);
    QCOMPARE(r.Engine.RunMode(), rmRun); // a failed line keeps the mode, stepping off
    QVERIFY(!r.Engine.Stepping());
}

void TstSequencerRun::actionClicks() {
    // Stopped: the click starts stepping without a reset.
    TRig r;
    r.Load({"MESSAGE main", "END", ":ActionGo", "MESSAGE go", "END"});
    // Index 0 is the first action, Go from the :ActionGo label.
    r.Engine.MIUserActionClick(0);
    // The mode switches to rmRun at once; the lines follow from the event loop.
    QCOMPARE(r.Engine.RunMode(), rmRun);
    QTRY_COMPARE(r.Engine.RunMode(), rmStopped);
    // The action's message comes before the main script's.
    QCOMPARE(r.Engine.Log(), (QStringList{"go", "main"}));
    // Waiting for an answer: the action runs when it comes, before the next line.
    TRig w;
    w.Load({"SEND 5 0", "MESSAGE after", "END", ":ActionGo", "MESSAGE go", "END"});
    QSignalSpy executed(&w.Engine, &TSequencerEngine::LineExecuted);
    w.Engine.Run();
    QTRY_VERIFY(w.Engine.AnswerAwaited());
    w.Engine.MIUserActionClick(0);
    // The click alone runs nothing while the answer is awaited.
    QVERIFY(!executed.wait(60));
    w.Answer331(QByteArray::fromHex("0105000105"));
    QTRY_COMPARE(w.Engine.RunMode(), rmStopped);
    QCOMPARE(w.Engine.Log(), (QStringList{"go", "after"}));
    // Paused: the click runs the action and the script goes on.
    TRig p;
    p.Load({"SET A 1", "MESSAGE main", "END", ":ActionGo", "MESSAGE go", "END"});
    // Step runs SET A 1 and leaves the engine in rmBreak before the click.
    p.Engine.Step();
    p.Engine.MIUserActionClick(0);
    QTRY_COMPARE(p.Engine.RunMode(), rmStopped);
    QCOMPARE(p.Engine.Log(), (QStringList{"go", "main"}));
}

void TstSequencerRun::fileMarkers_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CR LF") << QByteArray("0A\r\n1B\r\n2C\r\n3D\r\nE\r\n");
    QTest::newRow("LF") << QByteArray("0A\n1B\n2C\n3D\nE");
}

void TstSequencerRun::fileMarkers() {
    QFETCH(QByteArray, bytes);
    TRig r;
    r.Engine.LoadBytes(bytes);
    QStringList got;
    for (const TScriptLine& l : r.Engine.Lines()) got << QStringLiteral("%1:%2").arg(l.Marker).arg(l.Text);
    // Traced: a leading 0 gives marker 0, 1 and 2 give 1, 3 or no digit gives -1, and the digit is
    // stripped from the text.
    QCOMPARE(got, (QStringList{"0:A", "1:B", "1:C", "-1:D", "-1:E"}));
}

void TstSequencerRun::fileRoundTrip() {
    QByteArray all;
    // Every byte from 1 to 255 except CR, LF and digits.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n' && !(b >= '0' && b <= '9')) all += char(b);
    const QByteArray bytes = "MESSAGE " + all + "\r\n" + "2SET A 1\r\n";
    TRig r;
    r.Engine.LoadBytes(bytes);
    QTemporaryDir dir;
    const QString file = dir.filePath("s.seq");
    QString error;
    QVERIFY2(r.Engine.SaveSequence(file, &error), qPrintable(error));
    TRig back;
    QVERIFY(back.Engine.LoadSequence(file, &error));
    QCOMPARE(back.Engine.Lines().size(), 2);
    // Decoding as Latin-1 gives back the same text.
    QCOMPARE(back.Engine.Lines()[0].Text, QString::fromLatin1("MESSAGE " + all));
    QCOMPARE(back.Engine.Lines()[1].Text, QStringLiteral("SET A 1"));
    // The leading 2 reads back as a breakpoint.
    QCOMPARE(back.Engine.Lines()[1].Marker, int(ImgBreak));
}

// The markers as digits, a line that begins with a digit written behind a blank, CR LF.
void TstSequencerRun::goldenSave() {
    TRig r;
    r.Engine.LoadBytes("SET A 1\nMESSAGE x\n:L\n");
    r.Engine.SetBreakPoint(2, bpEnable);
    r.Engine.SetLineText(1, QStringLiteral("5 apples"));
    QVERIFY(r.Engine.Changed());
    // The line that begins with a digit is written behind a blank with no marker digit, so the 5
    // is not read back as a marker; each line ends in CR LF.
    QCOMPARE(r.Engine.ScriptBytes(), QByteArray("0SET A 1\r\n 5 apples\r\n1:L\r\n"));
    TRig back;
    back.Engine.LoadBytes(r.Engine.ScriptBytes());
    // On reload the blank stays part of the text, and the line gets no marker.
    QCOMPARE(back.Engine.Lines()[1].Text, QStringLiteral(" 5 apples"));
    QCOMPARE(back.Engine.Lines()[1].Marker, int(ImgNone));
}

void TstSequencerRun::unreadableFileKeepsScript() {
    TRig r;
    r.Load({"SET A 1"});
    QString error;
    // The directory does not exist, so loading must fail.
    const QString missing = QDir::temp().filePath("no-such-dir-kvx/none.seq");
    QVERIFY(!r.Engine.LoadSequence(missing, &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot load \"%1\": ").arg(missing)), qPrintable(error));
    // A failed load keeps the script already loaded.
    QCOMPARE(r.Engine.Lines().size(), 1);
    // An empty file name also fails.
    QVERIFY(!r.Engine.LoadSequence(QString(), &error));
}

void TstSequencerRun::actionErrors() {
    TRig r;
    QSignalSpy errors(&r.Engine, &TSequencerEngine::ActionError);
    // ":actionGO" and ":Action Bad" raise errors, while Go and Stop become actions in order.
    r.Load({":ActionGo", "END", ":actionGO", ":Action Bad", ":ActionStop"});
    QCOMPARE(r.Engine.UserActions(), (QStringList{"Go", "Stop"}));
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors[0][0].toString(), QStringLiteral("Error creating User Action Button \"GO\" (line 3)"));
    QCOMPARE(errors[1][0].toString(), QStringLiteral("Error creating User Action Button \" Bad\" (line 4)"));
    // A reload removes the old buttons.
    r.Load({"END"});
    QVERIFY(r.Engine.UserActions().isEmpty());
}

QTEST_GUILESS_MAIN(TstSequencerRun)
#include "tst_sequencer_run.moc"
