// The pseudo-terminal link: the module answers only while the tool's port speed equals its own
// rate, switches on DTPMBaudSwitch, returns to the power-on rate after a reset, and survives
// malformed frames.

#include "sim_control.h"
#include "sim_module.h"
#include "sim_pty_link.h"
#include "sim_pty_speed.h"
#include "sim_test_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Drives a virtual module through a pseudo-terminal and checks that it answers only at its current
// rate, follows DTPMBaudSwitch and resets, and recovers from broken frames in both directions.
// Each test begins in init, which makes a fresh temporary directory and calls Start to build the
// module, then the terminal link on it, then the client. cleanup tears these down in reverse and
// checks that the symbolic link goes with the terminal. Dropped reads the receiver's count of
// discarded bytes, and the tests expect one life check sent at a wrong rate to add 8 to it.
class TstSimSerial : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void wrongSpeedIsNotAnswered_data();
    void wrongSpeedIsNotAnswered();
    void baudSwitch_data();
    void baudSwitch();
    void bytesBehindTheSwitchAreOldRate();
    void resetReturnsToPowerOnRate();
    void searchFindsThePowerOnRate();
    void anyBaudOption();
    void speedSetAsArbitraryRate();
    void malformedInputSurvived_data();
    void malformedInputSurvived();
    void frameInPiecesAndFramesTogether();
    void malformedOutputForTheTool_data();
    void malformedOutputForTheTool();
    void serialPortOpensTheLink();
    void existingFileIsNotReplaced();
    void hangUpLooksLikeALostDevice();

private:
    void Start(int powerOnBaud = 9600);
    // Counts the bytes the module side threw away on the current link; Start builds a new link, so
    // every test begins counting from a fresh receiver.
    quint64 Dropped() const { return FPty->Receiver().DroppedBytes(); }

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TSimModule> FModule;
    std::unique_ptr<TSimPtyLink> FPty;
    std::unique_ptr<TSimPtyClient> FClient;
};

void TstSimSerial::Start(int powerOnBaud) {
    // Tear down in reverse order of creation: the client closes its end first, and the link goes
    // before the module it was built on.
    FClient.reset();
    FPty.reset();
    FModule.reset();
    TSimScenario scenario = DefaultSimScenario();
    scenario.PowerOnBaud = powerOnBaud;
    TSimSettings settings;
    // A time scale of 0.01 keeps the module's timed steps short, such as the reset that
    // resetReturnsToPowerOnRate waits for.
    settings.TimeScale = 0.01;
    FModule = std::make_unique<TSimModule>(scenario, settings);
    FPty = std::make_unique<TSimPtyLink>(*FModule);
    QString error;
    // The link is a symbolic link inside the per-test directory; a failed Open fills error, which
    // becomes the failure message.
    QVERIFY2(FPty->Open(FDir->filePath(QStringLiteral("kvx-pty")), &error), qPrintable(error));
    QVERIFY(QFileInfo(FPty->LinkPath()).isSymLink());
    FClient = std::make_unique<TSimPtyClient>();
    // The client starts at the power-on rate, so the module answers until a test changes either
    // side.
    QVERIFY(FClient->Open(FPty->LinkPath(), powerOnBaud));
}

void TstSimSerial::init() {
    FDir = std::make_unique<QTemporaryDir>();
    Start();
}

void TstSimSerial::cleanup() {
    FClient.reset();
    // The path is read while the link object still exists, because the check runs after it is
    // destroyed.
    const QString link = FPty ? FPty->LinkPath() : QString();
    FPty.reset();
    if (!link.isEmpty()) QVERIFY(!QFileInfo(link).isSymLink()); // the link goes with the terminal
    FModule.reset();
    FDir.reset();
}

void TstSimSerial::wrongSpeedIsNotAnswered_data() {
    QTest::addColumn<int>("baud");
    // 9600, the default power-on rate, is left out, so every listed rate must go unanswered.
    for (int b : {2400, 4800, 19200, 38400, 115200}) QTest::addRow("%d", b) << b;
}

void TstSimSerial::wrongSpeedIsNotAnswered() {
    QFETCH(int, baud);
    QVERIFY(FClient->SetBaud(baud));
    QVERIFY(FClient->Send(DTPMLifeCheck));
    // The whole life check frame, 8 bytes, is discarded and nothing comes back.
    QTRY_COMPARE(Dropped(), quint64(8));
    QVERIFY(FClient->Received.isEmpty());
    // The module sees the speed the tool set on its own end of the terminal.
    QCOMPARE(FPty->ToolBaud(), baud);
    QVERIFY(FClient->SetBaud(9600));
    QVERIFY(FClient->Send(DTPMLifeCheck));
    // Back at 9600 the answer arrives, and the count that follows stays at 8, so the frame at the
    // right rate was read in full.
    QVERIFY(FClient->WaitFor(DTMPLifeCheck).has_value());
    QCOMPARE(Dropped(), quint64(8));
    QVERIFY(FClient->Received.isEmpty());
}

void TstSimSerial::baudSwitch_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("baud");
    const int rates[] = {2400, 4800, 9600, 19200, 38400, 115200};
    // The data byte of the switch is the position in this table, so index 5 selects 115200 and
    // index 2 keeps 9600.
    for (int i = 0; i < 6; ++i) QTest::addRow("%d", rates[i]) << i << rates[i];
}

void TstSimSerial::baudSwitch() {
    QFETCH(int, index);
    QFETCH(int, baud);
    QSignalSpy changed(FModule.get(), &TSimModule::BaudChanged);
    // The switch is sent at 9600, where the module still listens.
    QVERIFY(FClient->Send(DTPMBaudSwitch, QByteArray(1, char(index))));
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(FModule->CurrentBaud(), baud);
    // At 9600 the old rate is still the right one, so only the other rows expect a drop.
    if (baud != 9600) {
        // The old rate is garbage now.
        QVERIFY(FClient->Send(DTPMLifeCheck));
        QTRY_COMPARE(Dropped(), quint64(8));
    }
    // Once the tool follows the module, the life check is answered, and it is the first frame the
    // client gets.
    QVERIFY(FClient->SetBaud(baud));
    QVERIFY(FClient->Send(DTPMLifeCheck));
    const auto r = FClient->Next();
    QVERIFY(r.has_value());
    QCOMPARE(r->DType, int(DTMPLifeCheck)); // no answer to the switch itself
}

void TstSimSerial::bytesBehindTheSwitchAreOldRate() {
    // Both frames go out in one write. The switch to index 5 takes effect before the life check is
    // read, so the module reads those 9600-baud bytes at 115200 and drops all 8.
    QVERIFY(FClient->SendRaw(SerialFrameOf(MakeDatagram(DTPMBaudSwitch, {5})) + SerialFrameOf(MakeDatagram(DTPMLifeCheck))));
    QTRY_COMPARE(Dropped(), quint64(8));
    QCOMPARE(FModule->CurrentBaud(), 115200);
    QVERIFY(FClient->Received.isEmpty());
    // An index above 5 changes nothing.
    QVERIFY(FClient->SetBaud(115200));
    // 06 is one past the last table index.
    QVERIFY(FClient->Send(DTPMBaudSwitch, Hex("06")));
    QVERIFY(FClient->Send(DTPMLifeCheck));
    // The answer shows the link still works at 115200, so the bad index was ignored.
    QVERIFY(FClient->WaitFor(DTMPLifeCheck).has_value());
    QCOMPARE(FModule->CurrentBaud(), 115200);
}

void TstSimSerial::resetReturnsToPowerOnRate() {
    QVERIFY(FClient->Send(DTPMBaudSwitch, Hex("05")));
    QTRY_COMPARE(FModule->CurrentBaud(), 115200);
    QVERIFY(FClient->SetBaud(115200));
    QSignalSpy finished(FModule.get(), &TSimModule::ResetFinished);
    // DTPMHwTstRequest with this data byte starts a reset of the module.
    QVERIFY(FClient->Send(DTPMHwTstRequest, Hex("0b")));
    // The reset is seen in progress first, then its end is signalled once.
    QTRY_VERIFY(FModule->InReset());
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(FModule->CurrentBaud(), 9600);
    // Counting from here keeps the check independent of anything dropped earlier; the tool is
    // still at 115200, so the next life check must be dropped.
    const quint64 before = Dropped();
    QVERIFY(FClient->Send(DTPMLifeCheck));
    QTRY_COMPARE(Dropped(), before + 8);
    QVERIFY(FClient->Received.isEmpty());
    QVERIFY(FClient->SetBaud(9600));
    QVERIFY(FClient->Send(DTPMLifeCheck));
    QVERIFY(FClient->WaitFor(DTMPLifeCheck).has_value());
}

void TstSimSerial::searchFindsThePowerOnRate() {
    // Rebuild everything with a power-on rate of 38400, as a tool searching for the rate would
    // meet it.
    Start(38400);
    int found = 0;
    // Rates are tried from slowest to fastest, so 2400, 4800, 9600 and 19200 are each dropped
    // before 38400 answers.
    for (int baud : {2400, 4800, 9600, 19200, 38400, 115200}) {
        QVERIFY(FClient->SetBaud(baud));
        const quint64 before = Dropped();
        QVERIFY(FClient->Send(DTPMLifeCheck));
        // Either the bytes are dropped or the answer comes; both happen while the bytes are read.
        QTRY_VERIFY(Dropped() > before || !FClient->Received.isEmpty());
        if (!FClient->Received.isEmpty()) {
            found = baud;
            break;
        }
    }
    QCOMPARE(found, 38400);
}

void TstSimSerial::anyBaudOption() {
    // With this option on, the module answers at a rate that differs from its own.
    FModule->SetBaudAgnostic(true);
    QVERIFY(FClient->SetBaud(2400));
    QVERIFY(FClient->Send(DTPMLifeCheck));
    QVERIFY(FClient->WaitFor(DTMPLifeCheck).has_value());
}

void TstSimSerial::speedSetAsArbitraryRate() {
    // A serial layer may set even a standard rate as a plain number; the module reads it all the same.
    QVERIFY(SimSetTerminalBaudExact(FClient->Fd(), 9600));
    // ToolBaud reports the exact number set, not only values from the standard list.
    QCOMPARE(FPty->ToolBaud(), 9600);
    QVERIFY(FClient->Send(DTPMLifeCheck));
    QVERIFY(FClient->WaitFor(DTMPLifeCheck).has_value());
    // 9700 is not the module's rate, so the same frame is now dropped.
    QVERIFY(SimSetTerminalBaudExact(FClient->Fd(), 9700));
    QCOMPARE(FPty->ToolBaud(), 9700);
    QVERIFY(FClient->Send(DTPMLifeCheck));
    QTRY_COMPARE(Dropped(), quint64(8));
    QVERIFY(FClient->Received.isEmpty());
}

void TstSimSerial::malformedInputSurvived_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("lax");
    QTest::addColumn<bool>("versionAnswered");
    // A data-less version request; the rows below treat offset 5 as its checksum and offset 7 as
    // its end flag.
    const QByteArray version = SerialFrameOf(MakeDatagram(DTPMSwVersionGet));
    QByteArray badSum = version;
    badSum[5] = char(badSum[5] + 1);
    QByteArray badEnd = version;
    badEnd[7] = 0;
    QTest::newRow("wrong checksum") << badSum << false << false;
    QTest::newRow("wrong end flag") << badEnd << false << false;
    // In lax mode the wrong checksum is accepted, so the version request is answered.
    QTest::newRow("wrong checksum, lax") << badSum << true << true;
    // The second and third bytes are the length, low byte first: 07 00 is 7, f5 01 is 501 and 00
    // 00 is 0, and all three are rejected.
    QTest::newRow("length 7") << Hex("02 07 00 8a 02 00 00") << false << false;
    QTest::newRow("length 501") << Hex("02 f5 01 8a 02") << false << false;
    QTest::newRow("length 0") << Hex("02 00 00") << false << false;
    QTest::newRow("truncated frame") << version.left(6) << false << false;
    QTest::newRow("garbage with sync bytes") << Hex("ff 02 13 02 99 00 02 02 02 41 42 43 03 03") << false << false;
    // A valid frame behind leading garbage is still found and answered.
    QTest::newRow("garbage then a frame") << Hex("41 42 43 44") + version << false << true;
    // 492 data bytes plus the 8 of a data-less frame make 500, the largest frame. Every data byte
    // equals the frame's first byte, and the unknown type brings no version answer.
    QByteArray longest = SerialFrameOf(MakeDatagram(9999, QByteArray(492, '\x02')));
    QTest::newRow("longest frame of an unknown type") << longest << false << false;
    // Requests of every listed type with no data; as the row expects, none of them makes the
    // module send its software version.
    QTest::newRow("every request type without data") << [] {
        QByteArray all;
        for (int t : {600, 602, 703, 800, 802, 804, 1002, 2000, 2030, 2031, 2040, 2041, 2200, 300, 310, 320, 3050, 3080})
            all += SerialFrameOf(MakeDatagram(t));
        return all;
    }() << false << false;
}

void TstSimSerial::malformedInputSurvived() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, lax);
    QFETCH(bool, versionAnswered);
    // Checksums are checked strictly in every row except the lax one.
    FModule->SetStrictFrames(!lax);
    QVERIFY(FClient->SendRaw(bytes));
    // Zero bytes fill whatever frame the bytes started (at most 500) and fail its check; the life
    // check behind them is then a frame of its own.
    QVERIFY(FClient->SendRaw(QByteArray(MaxInBufferSize, '\0')));
    QVERIFY(FClient->Send(DTPMLifeCheck));
    QVERIFY(FClient->WaitFor(DTMPLifeCheck).has_value());
    bool sawVersion = false;
    // The module's trace shows whether a software version went out, whatever the client picked up.
    for (const TSimTraceEntry& e : FModule->TraceEntries())
        if (e.Direction == TSimTraceEntry::tdOut && e.DType == DTMPSwVersion) sawVersion = true;
    QCOMPARE(sawVersion, versionAnswered);
    // No malformed input may change the rate.
    QCOMPARE(FModule->CurrentBaud(), 9600);
    QVERIFY(FClient->Errors.isEmpty()); // whatever came in, what goes out is well formed
}

void TstSimSerial::frameInPiecesAndFramesTogether() {
    // An EEPROM read request sent one byte per write, which the module must assemble across reads.
    const QByteArray frame = SerialFrameOf(MakeDatagram(DTPMEepromReadRequest, Hex("00 01 10 00 00 00 00 00")));
    for (char c : frame) QVERIFY(FClient->SendRaw(QByteArray(1, c)));
    auto r = FClient->WaitFor(DTMPEepromData);
    QVERIFY(r.has_value());
    // The answer to this request carries 20 data bytes.
    QCOMPARE(r->Data.size(), 20);

    // Three frames in one write must give three answers in the order of the requests.
    QVERIFY(FClient->SendRaw(SerialFrameOf(MakeDatagram(DTPMLifeCheck)) + SerialFrameOf(MakeDatagram(DTPMSwVersionGet)) +
                             SerialFrameOf(MakeDatagram(DTPMModuleOperatingModeRequest))));
    const int expected[] = {DTMPLifeCheck, DTMPSwVersion, DTMPModuleOperatingModeRespond};
    for (int t : expected) {
        r = FClient->Next();
        QVERIFY(r.has_value());
        QCOMPARE(r->DType, t);
    }
}

void TstSimSerial::malformedOutputForTheTool_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status"); // the fault the tool's assembler reports, -1 for none
    QTest::addColumn<bool>("statusPacketFollows");
    QTest::newRow("checksum") << "checksum" << int(pkChecksumError) << false;
    QTest::newRow("endflag") << "endflag" << int(pkDataError) << false;
    QTest::newRow("short") << "short" << int(pkSizeLoError) << false;
    QTest::newRow("long") << "long" << int(pkSizeHiError) << false;
    // Garbage yields no assembler fault; a life check follows it instead.
    QTest::newRow("garbage") << "garbage" << -1 << true;
}

void TstSimSerial::malformedOutputForTheTool() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(bool, statusPacketFollows);
    TSimMalformKind k;
    QVERIFY(SimMalformKindOf(kind, &k));
    // The module sends the client one malformed frame of the given kind.
    FModule->SendMalformed(k);
    if (status >= 0) {
        QTRY_VERIFY(!FClient->Errors.isEmpty());
        // The first fault the client's assembler recorded must be the expected one.
        QCOMPARE(int(FClient->Errors.first()), status);
    }
    if (statusPacketFollows) {
        // With no fault expected, the life check that follows must arrive and leave Errors empty.
        QVERIFY(FClient->WaitFor(DTMPLifeCheck).has_value());
        QVERIFY(FClient->Errors.isEmpty());
    }
    // The link is usable afterwards.
    FClient->Errors.clear();
    // An operating mode request is answered after the bad frame, so the link still works.
    QVERIFY(FClient->Send(DTPMModuleOperatingModeRequest));
    QVERIFY(FClient->WaitFor(DTMPModuleOperatingModeRespond).has_value());
}

void TstSimSerial::serialPortOpensTheLink() {
    // Close the test client so the QSerialPort is the only tool-side handle on the terminal.
    FClient.reset();
    QSerialPort port;
    port.setPortName(FPty->LinkPath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QVERIFY(port.setBaudRate(9600));
    // One assembler serves both calls of lifeCheck. Each pass feeds it everything read so far and
    // removes the bytes it consumed, so a partial frame carries over to the next read.
    TSerialFrameAssembler assembler;
    const auto lifeCheck = [&]() -> bool {
        port.write(SerialFrameOf(MakeDatagram(DTPMLifeCheck)));
        port.flush();
        QByteArray in;
        // Give up after five seconds.
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10); // the module runs in this thread
            in += port.readAll();
            const TAssemblyStep step = assembler.Consume(reinterpret_cast<const uint8_t*>(in.constData()), in.size());
            in.remove(0, step.Consumed);
            // The first complete frame decides: the result is true only if it is the life check
            // answer.
            if (step.Kind == TAssemblyStep::akFrame) return assembler.Frame().Msg.Datagram.DType == DTMPLifeCheck;
        }
        return false;
    };
    QVERIFY(lifeCheck());
    // The speed set on the port reaches the module's side of the terminal, so at 2400 the frame is
    // dropped.
    QVERIFY(port.setBaudRate(2400));
    QCOMPARE(FPty->ToolBaud(), 2400);
    port.write(SerialFrameOf(MakeDatagram(DTPMLifeCheck)));
    port.flush();
    // 8 is the whole count, because the first life check at 9600 dropped nothing.
    QTRY_COMPARE(Dropped(), quint64(8));
    QVERIFY(port.setBaudRate(9600));
    QVERIFY(lifeCheck());
}

void TstSimSerial::existingFileIsNotReplaced() {
    const QString path = FDir->filePath(QStringLiteral("plain-file"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    TSimPtyLink other(*FModule);
    QString error;
    // Open must refuse a path that already exists as a regular file, and say why.
    QVERIFY(!other.Open(path, &error));
    QVERIFY(error.contains(QStringLiteral("not a symbolic link")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file's content is left as it was.
    QCOMPARE(f.readAll(), QByteArray("keep me"));
}

void TstSimSerial::hangUpLooksLikeALostDevice() {
    QSerialPort port;
    port.setPortName(FPty->LinkPath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QVERIFY(port.setBaudRate(9600));
    QSignalSpy errors(&port, &QSerialPort::errorOccurred);
    const QString before = FPty->DevicePath();
    // A control bound to the module and this terminal link; its hangup command replaces the
    // terminal.
    TSimControl control(*FModule, nullptr, FPty.get());
    QVERIFY(control.Execute(QStringLiteral("hangup")).startsWith(QStringLiteral("new pseudo-terminal")));
    // A new device path shows the terminal itself was replaced.
    QVERIFY(FPty->DevicePath() != before);
    // Linux reports the hung-up terminal as end of input, which the port shows as a read error (a
    // vanished USB device gives a resource error instead).
    QTRY_VERIFY(!errors.isEmpty());
    const auto kind = errors.first().at(0).value<QSerialPort::SerialPortError>();
    QVERIFY(kind == QSerialPort::ReadError || kind == QSerialPort::ResourceError);
    port.close();
    // The link leads to the new terminal, which answers.
    FClient = std::make_unique<TSimPtyClient>();
    // The same link path now reaches the new device.
    QVERIFY(FClient->Open(FPty->LinkPath(), 9600));
    QVERIFY(FClient->Send(DTPMLifeCheck));
    QVERIFY(FClient->WaitFor(DTMPLifeCheck).has_value());
}

QTEST_GUILESS_MAIN(TstSimSerial)
#include "tst_sim_serial.moc"
