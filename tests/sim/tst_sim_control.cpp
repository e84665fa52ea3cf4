// The password rule for EEPROM and identification writes, the control commands of the console and of
// the C++ interface, and the trace (which never shows a password).

#include "sim_control.h"
#include "sim_module.h"
#include "sim_pty_link.h"
#include "sim_tcp_link.h"
#include "sim_test_client.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
QByteArray PasswordData(const QByteArray& pw) {
    TPasswordPacket p{pw};
    TDebugDatagram dg;
    p.Write(dg);
    return QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size);
}
QByteArray EepromWrite(uint16_t address, const QByteArray& bytes) {
    TEepromDataPacket p{DTPMEepromWrite, address, uint16_t(bytes.size()), bytes};
    TDebugDatagram dg;
    p.Write(dg);
    return QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size);
}
QByteArray IdWrite(const QByteArray& pcb) {
    TModuleIdWriteDatagram id;
    id.CanAddress = 7;
    id.ProductionData = {1, 2, 3};
    id.PcbIdNumber = pcb;
    id.PcbRelease = 4;
    id.ModuleIdNumber = "MOD1234567";
    id.PartsListRelease = 5;
    TDebugDatagram dg;
    id.Write(dg);
    return QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size);
}
} // namespace

class TstSimControl : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void passwordRule_data();
    void passwordRule();
    void passwordAllowsExactlyOneWrite();
    void passwordNeverInTrace();
    void statusMessageInjected();
    void stopAndResume();
    void resetIsSilentThenBack();
    void watchdogRequestResets();
    void driverPacketsHandedOutAtPoll();
    void malformedOutputOverTcp_data();
    void malformedOutputOverTcp();
    void streamCoalesceAndSplit();
    void consoleCommands_data();
    void consoleCommands();

private:
    std::unique_ptr<TSimModule> FModule;
    std::unique_ptr<TSimTcpLink> FTcp;
    std::unique_ptr<TSimTcpClient> FClient;
    std::unique_ptr<TSimControl> FControl;
};

// Builds a module with time scale 0.02 and the password "Secret42", a TCP link listening on a
// local port the system picks (port 0), one client connected to it, and a control that gets the
// TCP link but no pseudo-terminal link. QTRY_COMPARE waits until the link has accepted the client,
// so every test starts with one served connection.
void TstSimControl::init() {
    TSimSettings settings;
    settings.TimeScale = 0.02;
    TSimScenario scenario = DefaultSimScenario();
    scenario.Password = "Secret42";
    FModule = std::make_unique<TSimModule>(scenario, settings);
    FTcp = std::make_unique<TSimTcpLink>(*FModule);
    QString error;
    QVERIFY2(FTcp->Listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
    FClient = std::make_unique<TSimTcpClient>();
    QVERIFY(FClient->Connect(FTcp->Port()));
    QTRY_COMPARE(FTcp->ConnectionCount(), 1);
    // The null pseudo-terminal argument is why the console line "serial pieces 3 20" in
    // consoleCommands answers "no pseudo-terminal".
    FControl = std::make_unique<TSimControl>(*FModule, FTcp.get(), nullptr);
}

// Destroys the members in the reverse order of init, so the module goes last, after the control,
// the client and the link that were built on it.
void TstSimControl::cleanup() {
    FControl.reset();
    FClient.reset();
    FTcp.reset();
    FModule.reset();
}

// Each of the two protected writes gets five rows: no password, one that differs only in letter
// case, one with its last character cut off, the right one, and the right one followed by a life
// check. Only the last two may write.
void TstSimControl::passwordRule_data() {
    QTest::addColumn<QByteArray>("password"); // empty: no password datagram
    QTest::addColumn<bool>("lifeCheckBetween");
    QTest::addColumn<int>("write");
    QTest::addColumn<bool>("allowed");
    for (int write : {int(DTPMEepromWrite), int(DTPMModuleHwIdSet)}) {
        const char* w = write == DTPMEepromWrite ? "eeprom" : "identification";
        QTest::addRow("%s without password", w) << QByteArray() << false << write << false;
        QTest::addRow("%s wrong password", w) << QByteArray("secret42") << false << write << false;
        QTest::addRow("%s password cut short", w) << QByteArray("Secret4") << false << write << false;
        QTest::addRow("%s right password", w) << QByteArray("Secret42") << false << write << true;
        QTest::addRow("%s life check in between", w) << QByteArray("Secret42") << true << write << true;
    }
}

// Sends the password datagram if there is one, then an optional life check whose answer is
// awaited, then the write. The outcome is checked both in the module's answer and in its stored
// state.
void TstSimControl::passwordRule() {
    QFETCH(QByteArray, password);
    QFETCH(bool, lifeCheckBetween);
    QFETCH(int, write);
    QFETCH(bool, allowed);
    if (!password.isEmpty()) FClient->Send(DTPMPasswordEepromWrite, PasswordData(password));
    // Waiting for the life-check answer shows that an unrelated request between password and write
    // neither uses up nor cancels the permission.
    if (lifeCheckBetween) {
        FClient->Send(DTPMLifeCheck);
        QVERIFY(FClient->WaitFor(DTMPLifeCheck).has_value());
    }
    if (write == DTPMEepromWrite) {
        // The old bytes are read first, so a refused write can be checked against them.
        const QByteArray before = FModule->Eeprom().Read(0x200, 4);
        FClient->Send(DTPMEepromWrite, EepromWrite(0x200, Hex("de ad be ef")));
        // Every write is answered, with the bytes as now stored.
        const auto r = FClient->WaitFor(DTMPEepromData);
        QVERIFY(r.has_value());
        // Worked case: if refused, the reply is the fixed prefix 00 02 04 00 followed by the
        // unchanged old bytes. If allowed, the prefix is followed by de ad be ef.
        const QByteArray stored = allowed ? Hex("de ad be ef") : before;
        QCOMPARE(r->Data, Hex("00 02 04 00") + stored);
        QCOMPARE(FModule->Eeprom().Read(0x200, 4), stored);
    } else {
        const QByteArray pcbBefore = FModule->Identification().PcbIdNumber;
        // The write and a read-back request go out back to back. The write gets no answer, so the
        // first datagram received must be the identification response.
        FClient->Send(DTPMModuleHwIdSet, IdWrite("PCB0000001"));
        FClient->Send(DTPMModuleHwIdRequest);
        const auto first = FClient->Next();
        QVERIFY(first.has_value());
        QCOMPARE(first->DType, int(DTMPModuleHwIdRespond)); // the write itself is not answered
        // The received payload is wrapped again as a response datagram, so the datagram reader can
        // decode it.
        TDebugDatagram dg = MakeDatagram(DTMPModuleHwIdRespond, first->Data);
        const auto id = TModuleHwIdRespondDatagram::Read(dg);
        QCOMPARE(id.PcbIdNumber, allowed ? QByteArray("PCB0000001") : pcbBefore);
        // IdWrite sets no hardware type, so HwKVXiHub is expected whether or not the write was
        // allowed.
        QCOMPARE(id.HardwareType, uint8_t(HwKVXiHub));
        if (allowed) {
            QCOMPARE(id.CanAddress, 7);
            QCOMPARE(id.ModuleIdNumber, QByteArray("MOD1234567"));
            QCOMPARE(id.PartsListRelease, uint8_t(5));
        }
    }
    // After every row no permission is left armed: the write used it, a wrong password withheld
    // it, or it was never granted.
    QVERIFY(!FModule->PasswordArmed());
}

// A permission is consumed by the first protected write of either kind, is withdrawn by a
// following wrong password, and never covers more than one write.
void TstSimControl::passwordAllowsExactlyOneWrite() {
    FClient->Send(DTPMPasswordEepromWrite, PasswordData("Secret42"));
    FClient->Send(DTPMModuleHwIdSet, IdWrite("PCB0000001"));
    FClient->Send(DTPMEepromWrite, EepromWrite(0x300, Hex("01"))); // the permission is used up
    auto r = FClient->WaitFor(DTMPEepromData);
    QVERIFY(r.has_value());
    // The reply ends in ff, so the byte at 0x300 was not written, because the identification write
    // before it took the permission.
    QCOMPARE(r->Data, Hex("00 03 01 00 ff"));
    // The identification write that used the permission did take effect.
    QCOMPARE(FModule->Identification().PcbIdNumber, QByteArray("PCB0000001"));

    // A wrong password after a right one takes the permission back.
    FClient->Send(DTPMPasswordEepromWrite, PasswordData("Secret42"));
    FClient->Send(DTPMPasswordEepromWrite, PasswordData("nope"));
    FClient->Send(DTPMEepromWrite, EepromWrite(0x300, Hex("01")));
    r = FClient->WaitFor(DTMPEepromData);
    QVERIFY(r.has_value());
    // This is the same refused reply as above: the later wrong password cancelled the earlier
    // right one.
    QCOMPARE(r->Data, Hex("00 03 01 00 ff"));

    // One permission per password datagram: two writes need two passwords.
    for (int i = 0; i < 2; ++i) {
        FClient->Send(DTPMPasswordEepromWrite, PasswordData("Secret42"));
        FClient->Send(DTPMEepromWrite, EepromWrite(uint16_t(0x310 + i), Hex("5a")));
        r = FClient->WaitFor(DTMPEepromData);
        QVERIFY(r.has_value());
        // mid(4) skips the four-byte prefix of the reply and leaves the one stored byte. The two
        // passes write 0x310 and then 0x311.
        QCOMPARE(r->Data.mid(4), Hex("5a"));
    }
}

// Trace and log output are collected into one list. A right and a wrong password are sent, and the
// life-check answer serves as a barrier, because it arrives only after both passwords were
// handled.
void TstSimControl::passwordNeverInTrace() {
    QStringList lines;
    FModule->SetTraceSink([&lines](const QString& l) { lines << l; });
    FModule->SetLogSink([&lines](const QString& l) { lines << l; });
    FClient->Send(DTPMPasswordEepromWrite, PasswordData("Secret42"));
    FClient->Send(DTPMPasswordEepromWrite, PasswordData("Wrong1"));
    FClient->Send(DTPMLifeCheck);
    QVERIFY(FClient->WaitFor(DTMPLifeCheck).has_value());
    int masked = 0;
    // Each password datagram must appear in the trace as a masked entry with no data. Two were
    // sent, so the count must be exactly two.
    for (const TSimTraceEntry& e : FModule->TraceEntries()) {
        if (e.DType == DTPMPasswordEepromWrite) {
            QVERIFY(e.Masked);
            QVERIFY(e.Data.isEmpty());
            ++masked;
        }
    }
    QCOMPARE(masked, 2);
    const QString all = lines.join(u'\n');
    QVERIFY(all.contains(QStringLiteral("password masked")));
    // Neither password nor any of the listed byte texts may appear, in any letter case. The
    // module's state text must not contain the configured password either.
    for (const char* secret : {"Secret42", "Wrong1", "53 65 63 72 65 74", "536563726574"})
        QVERIFY2(!all.contains(QLatin1String(secret), Qt::CaseInsensitive), secret);
    QVERIFY(!FModule->StateText().contains(QStringLiteral("Secret42")));
}

// The console line "status TYPE NR SOURCE" reaches the client as a common status message. Its
// decoded fields match the command (2, 4711, 5), and its payload is 9 bytes.
void TstSimControl::statusMessageInjected() {
    QCOMPARE(FControl->Execute(QStringLiteral("status 2 4711 5")), QStringLiteral("status message 2/4711 sent"));
    const auto r = FClient->WaitFor(DTMPCommonStatusMessage);
    QVERIFY(r.has_value());
    const auto m = TStatusMessageDatagram::Read(MakeDatagram(DTMPCommonStatusMessage, r->Data));
    QCOMPARE(m.MessageType, uint8_t(2));
    QCOMPARE(m.MessageNr, 4711);
    QCOMPARE(m.MessageSource, 5);
    QCOMPARE(r->Data.size(), 9);
    // Every connection gets it.
    TSimTcpClient second;
    QVERIFY(second.Connect(FTcp->Port()));
    QTRY_COMPARE(FTcp->ConnectionCount(), 2);
    // A message injected through the module itself reaches both connections, shown by each client
    // receiving a status message.
    FModule->InjectStatusMessage(0, -1, 1);
    QVERIFY(FClient->WaitFor(DTMPCommonStatusMessage).has_value());
    QVERIFY(second.WaitFor(DTMPCommonStatusMessage).has_value());
}

// While stopped, the module reports that it is not answering and counts both incoming requests as
// ignored. QTRY_COMPARE waits until both have arrived.
void TstSimControl::stopAndResume() {
    FControl->Execute(QStringLiteral("stop"));
    QVERIFY(!FModule->Answering());
    FClient->Send(DTPMLifeCheck);
    FClient->Send(DTPMEepromReadRequest, Hex("00 00 10 00 00 00 00 00"));
    QTRY_COMPARE(FModule->IgnoredDatagrams(), quint64(2));
    FControl->Execute(QStringLiteral("resume"));
    // On one TCP stream answers arrive in order, so a late answer to either ignored request would
    // come before this one.
    FClient->Send(DTPMModuleOperatingModeRequest);
    const auto first = FClient->Next();
    QVERIFY(first.has_value());
    QCOMPARE(first->DType, int(DTMPModuleOperatingModeRespond)); // nothing from the stopped time
}

// During a reset the module is silent both ways. The incoming life check is ignored, and the
// injected status message never reaches the client: its first datagram after ResetFinished is the
// operating-mode answer.
void TstSimControl::resetIsSilentThenBack() {
    QSignalSpy finished(FModule.get(), &TSimModule::ResetFinished);
    QCOMPARE(FControl->Execute(QStringLiteral("reset")), QStringLiteral("module reset"));
    QVERIFY(FModule->InReset());
    FClient->Send(DTPMLifeCheck); // falls into the silence
    FModule->InjectStatusMessage(1, 1, 1); // the module cannot send either
    // Only the incoming life check is counted, giving 1. The injected outgoing message does not
    // add to the ignored count.
    QTRY_COMPARE(FModule->IgnoredDatagrams(), quint64(1));
    QTRY_COMPARE(finished.count(), 1);
    FClient->Send(DTPMModuleOperatingModeRequest);
    const auto first = FClient->Next();
    QVERIFY(first.has_value());
    QCOMPARE(first->DType, int(DTMPModuleOperatingModeRespond));
    // The module status returns to msOperation some time after the reset ends, so it is polled
    // rather than compared once.
    QTRY_COMPARE(FModule->ModuleStatus(), msOperation);
}

// The one-byte hardware-test request makes the module go through a reset, seen as exactly one
// ResetStarted and one ResetFinished signal.
void TstSimControl::watchdogRequestResets() {
    QSignalSpy started(FModule.get(), &TSimModule::ResetStarted);
    QSignalSpy finished(FModule.get(), &TSimModule::ResetFinished);
    FClient->Send(DTPMHwTstRequest, Hex("0b"));
    QTRY_COMPARE(started.count(), 1);
    QTRY_COMPARE(finished.count(), 1);
    // The life-check answer being the first datagram after the reset shows that the request itself
    // got none.
    FClient->Send(DTPMLifeCheck);
    const auto first = FClient->Next();
    QVERIFY(first.has_value());
    QCOMPARE(first->DType, int(DTMPLifeCheck)); // no answer to the watchdog request itself
}

// Two driver packets are queued from the console, and each CAN poll hands out one of them.
void TstSimControl::driverPacketsHandedOutAtPoll() {
    QCOMPARE(FControl->Execute(QStringLiteral("driver 34 5 1 2 3")), QStringLiteral("driver packet queued (1 waiting)"));
    FControl->Execute(QStringLiteral("driver 35 0"));
    FClient->Send(DTCanMessage, Hex("01"));
    auto r = FClient->WaitFor(DTCanMessage);
    QVERIFY(r.has_value());
    // Worked case: "driver 34 5 1 2 3" gives 34 = 0x22, plus the top bit as the continue flag,
    // making 0xa2. Then come 05 01 02 03, zero-padded to eight bytes.
    QCOMPARE(r->Data, Hex("a2 05 01 02 03 00 00 00")); // continue flag: one more waits
    FClient->Send(DTCanMessage, Hex("01"));
    r = FClient->WaitFor(DTCanMessage);
    QVERIFY(r.has_value());
    // The last queued packet, 35 = 0x23, comes without the top bit because nothing waits behind
    // it.
    QCOMPARE(r->Data, Hex("23 00 00 00 00 00 00 00"));
    FClient->Send(DTCanMessage, Hex("01"));
    // A poll with an empty queue is followed by a life check. The life-check answer arriving first
    // shows the poll went unanswered.
    FClient->Send(DTPMLifeCheck);
    r = FClient->Next();
    QVERIFY(r.has_value());
    QCOMPARE(r->DType, int(DTMPLifeCheck)); // nothing left: no answer to the poll
}

// Each malformed-output kind is paired with the framing error the client should report for it.
void TstSimControl::malformedOutputOverTcp_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("short") << QStringLiteral("short") << int(pkSizeLoError);
    QTest::newRow("long") << QStringLiteral("long") << int(pkSizeHiError);
}

void TstSimControl::malformedOutputOverTcp() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    FControl->Execute(QStringLiteral("malformed ") + kind);
    // The client records framing errors of the output it receives, and only the first one is
    // compared.
    QTRY_VERIFY(!FClient->Errors.isEmpty());
    QCOMPARE(int(FClient->Errors.first()), status);
    // The module itself goes on: a new connection is served.
    TSimTcpClient again;
    QVERIFY(again.Connect(FTcp->Port()));
    again.Send(DTPMLifeCheck);
    QVERIFY(again.WaitFor(DTMPLifeCheck).has_value());
}

// All three stream modes are checked on the single connection, through its record of write sizes.
void TstSimControl::streamCoalesceAndSplit() {
    QCOMPARE(FTcp->Connections().size(), 1);
    const TSimTcpConnection* conn = FTcp->Connections().first();
    QCOMPARE(FControl->Execute(QStringLiteral("stream coalesce")), QStringLiteral("TCP stream coalesce"));
    // Three requests are sent in one raw write. In coalesce mode their three answers must leave in
    // one write.
    FClient->SendRaw(TcpBytesOf(MakeDatagram(DTPMLifeCheck)) + TcpBytesOf(MakeDatagram(DTPMModuleOperatingModeRequest)) +
                     TcpBytesOf(MakeDatagram(DTPMSwVersionGet)));
    QVERIFY(FClient->WaitFor(DTMPLifeCheck).has_value());
    QVERIFY(FClient->WaitFor(DTMPModuleOperatingModeRespond).has_value());
    QVERIFY(FClient->WaitFor(DTMPSwVersion).has_value());
    // The sum counts the three answers. 12 is confirmed below as a lone life-check answer, and 107
    // as the split of 53 + 54.
    QCOMPARE(conn->WriteSizes().last(), 12 + 5 + 107); // three datagrams in one write

    FControl->Execute(QStringLiteral("stream split"));
    const qsizetype writesBefore = conn->WriteSizes().size();
    FClient->Send(DTPMSwVersionGet);
    const auto r = FClient->WaitFor(DTMPSwVersion);
    QVERIFY(r.has_value());
    // The 103-byte payload takes 107 bytes on TCP, and split mode cuts them into writes of 53 and
    // 54.
    QCOMPARE(r->Data.size(), 103);
    QCOMPARE(conn->WriteSizes().mid(writesBefore), (QList<int>{53, 54})); // one datagram over two writes

    FControl->Execute(QStringLiteral("stream normal"));
    FClient->Send(DTPMLifeCheck);
    QVERIFY(FClient->WaitFor(DTMPLifeCheck).has_value());
    // Back in normal mode one datagram makes one write, here the 12 bytes of a life-check answer.
    QCOMPARE(conn->WriteSizes().last(), 12);
    // None of the three modes broke the client's framing.
    QVERIFY(FClient->Errors.isEmpty());
}

// Each row gives a console line and text its reply must contain, and an empty expectation means
// the reply must be empty. Bad arguments answer with the command's usage line instead of acting.
void TstSimControl::consoleCommands_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("replyContains");
    QTest::newRow("help") << "help" << "malformed KIND";
    QTest::newRow("state") << "state" << "hardware type: 3 (KVXiHub)";
    QTest::newRow("state names the TCP link") << "state" << "connections";
    QTest::newRow("unknown") << "fly away" << "unknown command \"fly\"";
    QTest::newRow("status without number") << "status 1" << "usage: status TYPE NR [SOURCE]";
    QTest::newRow("status type too large") << "status 300 1" << "usage:";
    QTest::newRow("malformed unknown kind") << "malformed nice" << "usage: malformed";
    QTest::newRow("stream unknown mode") << "stream sideways" << "usage: stream";
    QTest::newRow("serial unknown mode") << "serial sideways" << "usage: serial";
    QTest::newRow("serial one piece") << "serial pieces 1" << "usage: serial";
    QTest::newRow("serial negative stretch") << "serial stretch -5" << "usage: serial";
    QTest::newRow("serial extra word") << "serial noise 3" << "usage: serial";
    QTest::newRow("serial without a terminal") << "serial pieces 3 20" << "no pseudo-terminal";
    QTest::newRow("driver byte too large") << "driver 1 2 256" << "usage: driver";
    QTest::newRow("time scale zero") << "timescale 0" << "usage: timescale";
    QTest::newRow("time scale") << "timescale 0.5" << "time scale 0.5";
    QTest::newRow("any baud") << "anybaud on" << "anybaud on";
    QTest::newRow("lax") << "lax on" << "lax on";
    // A line of only blanks gives an empty reply.
    QTest::newRow("empty line") << "   " << "";
    QTest::newRow("quit") << "quit" << "bye";
}

// The quit flag may be set only for "quit". Rows that change a setting are also checked against
// the module's settings.
void TstSimControl::consoleCommands() {
    QFETCH(QString, line);
    QFETCH(QString, replyContains);
    bool quit = false;
    const QString reply = FControl->Execute(line, &quit);
    if (replyContains.isEmpty())
        QVERIFY(reply.isEmpty());
    else
        QVERIFY2(reply.contains(replyContains), qPrintable(reply));
    QCOMPARE(quit, line == u"quit");
    if (line == u"anybaud on") QVERIFY(FModule->Settings().BaudAgnostic);
    if (line == u"lax on") QVERIFY(!FModule->Settings().StrictFrames);
    if (line == u"timescale 0.5") QCOMPARE(FModule->Settings().TimeScale, 0.5);
}

QTEST_GUILESS_MAIN(TstSimControl)
#include "tst_sim_control.moc"
