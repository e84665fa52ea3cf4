// Every request the tool sends is answered with the layout the tool reads, or (where the tool expects
// nothing) not answered at all; over the TCP link and over the pseudo-terminal alike.

#include "sim_module.h"
#include "sim_pty_link.h"
#include "sim_tcp_link.h"
#include "sim_test_client.h"

#include <QTemporaryDir>
#include <QTest>

// Drives one virtual module from the default scenario over a TCP listener and a pseudo-terminal at
// once, and checks each reply against expected bytes. init builds the module, then both links on
// it, then one client per link, and waits until the TCP link has accepted its client. cleanup
// tears these down client first and module last, so nothing outlives what it was built on. The
// data-driven answers test follows every request with a life check, whose reply marks the point by
// which the request's answer must already have come. The other tests cover operating modes,
// standby start and EEPROM bounds over TCP only.
class TstSimRequests : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void answers_data();
    void answers();
    void analogAnswersKeepRequestOrder();
    void operatingModeCommandAndWarmStart();
    void kvxStartFromStandbyIsAcknowledged();
    void eepromReadStopsAtTheEnd();

private:
    TSimTestClient* Client(const QString& link);

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TSimModule> FModule;
    std::unique_ptr<TSimTcpLink> FTcp;
    std::unique_ptr<TSimPtyLink> FPty;
    std::unique_ptr<TSimTcpClient> FTcpClient;
    std::unique_ptr<TSimPtyClient> FPtyClient;
};

// Analog noise is turned off because the analog rows pin exact value bytes. Port 0 lets the system
// choose a free TCP port, which the client reads back through Port().
void TstSimRequests::init() {
    FDir = std::make_unique<QTemporaryDir>();
    TSimSettings settings;
    settings.TimeScale = 0.01;
    FModule = std::make_unique<TSimModule>(DefaultSimScenario(), settings);
    FModule->Analog().SetNoiseOn(false); // the answers below are compared byte for byte
    FTcp = std::make_unique<TSimTcpLink>(*FModule);
    QString error;
    QVERIFY2(FTcp->Listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
    FPty = std::make_unique<TSimPtyLink>(*FModule);
    // The pty link path sits inside the temporary directory, so it goes away with FDir.
    QVERIFY2(FPty->Open(FDir->filePath(QStringLiteral("kvx-pty")), &error), qPrintable(error));
    FTcpClient = std::make_unique<TSimTcpClient>();
    QVERIFY(FTcpClient->Connect(FTcp->Port()));
    FPtyClient = std::make_unique<TSimPtyClient>();
    QVERIFY(FPtyClient->Open(FPty->LinkPath(), 9600));
    // Without this wait a test could send before the listener has taken the connection.
    QTRY_COMPARE(FTcp->ConnectionCount(), 1);
}

// Clients go first, then the links, then the module both links were built on, and the directory
// holding the pty path last.
void TstSimRequests::cleanup() {
    FTcpClient.reset();
    FPtyClient.reset();
    FPty.reset();
    FTcp.reset();
    FModule.reset();
    FDir.reset();
}

// Any name other than "tcp" selects the pty client; the rows only ever use "tcp" and "pty".
TSimTestClient* TstSimRequests::Client(const QString& link) {
    if (link == u"tcp") return FTcpClient.get();
    return FPtyClient.get();
}

// Size is the full answer length, while the pattern may cover fewer bytes: the software version
// row pins 13 of 103. When answer is -1, size and pattern are not read.
void TstSimRequests::answers_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("answer"); // -1: no answer
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("pattern");

    // Data is given as space-separated hex and turned into bytes by Hex() when each row is added.
    struct TRow {
        const char* Name;
        int Request;
        const char* Data;
        int Answer;
        int Size;
        const char* Pattern;
    };
    // The default scenario: a hub, KVX-L identification, firmware 3.2.7, build 4711, channels as
    // listed there, EEPROM text at 0x100.
    const TRow rows[] = {
        {"life check", 700, "", 701, 8, "81 ?? 00 00 00 00 00 83"},
        {"operating mode", 2001, "", 2002, 1, "81"},
        {"software version", 650, "", 651, 103, "03 02 07 4b 56 58 20 6d 61 73 74 65 72"},
        {"software date", 652, "", 653, 100, "4e 6f 76 20 30 37 20 32 30 32 36 00"},
        {"software time", 654, "", 655, 100, "31 34 3a 30 35 3a 33 33 00"},
        {"build number", 658, "", 659, 102, "67 12 76 69 72 74"},
        {"build type", 656, "", 657, 101, "01 52 65 6c 65 61 73 65 00"},
        {"hardware identification", 600, "", 601, 30,
         "01 00 00 00 26 11 07 36 32 30 33 34 39 30 33 33 35 03 36 32 30 33 34 39 33 37 36 38 02 03"},
        {"controller version", 3010, "", 3011, 103, "01 04 00 4b 56 58 69 48 75 62"},
        {"controller life check", 3090, "", 3091, 4, "00 01 01 01"},
        {"eeprom read", 2031, "00 01 10 00 00 00 00 00", 2032, 20, "00 01 10 00 4b 56 58 20 76 69 72 74 75 61 6c 00 ff"},
        {"analog temperature", 800, "17", 801, 6, "17 03 00 00 0c 42"},
        {"analog bus current", 800, "00", 801, 6, "00 02"},
        {"analog fan", 800, "2c", 801, 6, "2c 04 00 00 16 45"},
        {"analog voltage", 800, "01", 801, 6, "01 01 ?? ?? ?? 41"},
        {"analog raw", 802, "17", 803, 3, "17 66 01"},
        {"controller AUX 1", 3050, "05", 3055, 4, "9a 99 41 41"},
        {"controller AUX 2", 3050, "04", 3054, 4, "00 00 40 41"},
        {"short detector", 2040, "03 00 00 00 00", 2042, 5, "03 00 00 00 00"},
        {"AUX plus-minus short", 2040, "07 00 00 00 00", 2042, 5, "07 00 00 00 00"},
        {"ground fault query", 2040, "12 00 00 00 00", 2042, 5, "12 00 00 00 00"},
        {"ground fault data get", 2041, "12", 2042, 5, "12 00 00 00 00"},
        {"short threshold echoed", 2040, "04 00 00 00 40", 2042, 5, "04 00 00 00 40"},
        {"element log mode", 104, "01", 105, 1, "01"},
        {"single step on", 300, "02 00", 301, 1, "02"},
        {"KVX switches", 310, "ff 0f", 311, 1, "0f"},
        {"ERT switches", 320, "0f 0f", 321, 1, "0f"},
        {"driver poll, nothing queued", 1002, "01", -1, 0, ""},
        {"baud switch index 6 ignored", 703, "06", -1, 0, ""},
        {"password", 2200, "03 61 62 63 00 00 00 00 00 00 00", -1, 0, ""},
        {"calibration point", 804, "2e 00 0a d7 23 3c", -1, 0, ""},
        {"AUX relay", 3080, "01", -1, 0, ""},
        {"creeping check off", 1002, "17 00 08 00 00 00", -1, 0, ""},
        {"module control reset loop", 1002, "17 00 01 00 00 00 00 00", -1, 0, ""},
        {"operating mode command", 2000, "01", -1, 0, ""},
        {"layer-1 settings", 2040, "08 ff 02 00 00", -1, 0, ""},
        {"driver logging on", 1000, "03", -1, 0, ""},
        {"traffic logging on", 100, "01", -1, 0, ""},
        {"identification write without password", 602, "", -1, 0, ""},
        {"unknown type", 9999, "01 02", -1, 0, ""},
        {"line measurement relay", 3070, "01", -1, 0, ""},
    };
    // Every row is added once per link, so the 41 rows become 82 cases named like "tcp: life
    // check" and "pty: life check".
    for (const char* link : {"tcp", "pty"})
        for (const TRow& r : rows)
            QTest::addRow("%s: %s", link, r.Name) << QString::fromLatin1(link) << r.Request << Hex(r.Data) << r.Answer
                                                  << r.Size << QString::fromLatin1(r.Pattern);
}

// Both links serve the same module, so a row behaves the same whichever client sends it.
void TstSimRequests::answers() {
    QFETCH(QString, link);
    QFETCH(int, request);
    QFETCH(QByteArray, data);
    QFETCH(int, answer);
    QFETCH(int, size);
    QFETCH(QString, pattern);
    TSimTestClient* c = Client(link);
    // The rows assume a module in operation; QTRY_COMPARE polls until it reports msOperation, or
    // fails on timeout.
    QTRY_COMPARE(FModule->ModuleStatus(), msOperation);

    QVERIFY(c->Send(request, data));
    // A life check behind the request: its answer comes after the request's answer, if there is one.
    QVERIFY(c->Send(DTPMLifeCheck));
    const auto first = c->Next();
    QVERIFY(first.has_value());
    // With no answer expected, the first datagram back must be the life check reply, which shows
    // the request produced nothing ahead of it.
    if (answer < 0) {
        QCOMPARE(first->DType, int(DTMPLifeCheck));
    } else {
        QCOMPARE(first->DType, answer);
        QCOMPARE(first->Data.size(), size);
        // On a mismatch the failure message shows the received data as hex, so the differing byte
        // can be seen.
        QVERIFY2(MatchesPattern(first->Data, pattern), qPrintable(QString::fromLatin1(first->Data.toHex(' '))));
        // The life check reply must still follow the request's answer.
        QVERIFY(c->WaitFor(DTMPLifeCheck).has_value());
    }
    QVERIFY(c->Errors.isEmpty());
}

// Channel numbers run 0 to 34, so i % 64 equals i here. For i = 23 the request asks for channel
// 0x17, and the answer must echo 0x17 in Data[0] and DefaultUnitOf(23) in Data[1]. All 35 requests
// go out in one SendRaw, and the answers must come back in that same order.
void TstSimRequests::analogAnswersKeepRequestOrder() {
    // 15 + 20 values back to back, as the line-length step reads them.
    QByteArray burst;
    for (int i = 0; i < 35; ++i) burst += TcpBytesOf(MakeDatagram(DTPMAnalogRequest, {uint8_t(i % 64)}));
    QVERIFY(FTcpClient->SendRaw(burst));
    for (int i = 0; i < 35; ++i) {
        const auto r = FTcpClient->Next();
        QVERIFY(r.has_value());
        QCOMPARE(r->DType, int(DTMPAnalogRespond));
        QCOMPARE(int(uint8_t(r->Data[0])), i % 64);
        QCOMPARE(int(uint8_t(r->Data[1])), int(TSimModule::DefaultUnitOf(i % 64)));
    }
}

// Mode 00 has no bit 7, so after the warm start the module stops in msHwAccess. Mode 01 in the
// next test stops in msStandby instead.
void TstSimRequests::operatingModeCommandAndWarmStart() {
    QTRY_COMPARE(FModule->ModuleStatus(), msOperation);
    // Without bit 7: stored, reported at once, takes effect at the next warm start.
    FTcpClient->Send(DTPMModuleOperatingModeCommand, Hex("00"));
    FTcpClient->Send(DTPMModuleOperatingModeRequest);
    auto r = FTcpClient->WaitFor(DTMPModuleOperatingModeRespond);
    QVERIFY(r.has_value());
    QCOMPARE(r->Data, Hex("00"));
    QCOMPARE(FModule->ModuleStatus(), msOperation);
    FTcpClient->Send(DTCanMessage, Hex("17 00 00 00 00 00 00 00")); // warm start
    QTRY_COMPARE(FModule->ModuleStatus(), msHwAccess); // a stopped module gives the hardware free
    FTcpClient->Send(DTPMLifeCheck);
    r = FTcpClient->WaitFor(DTMPLifeCheck);
    QVERIFY(r.has_value());
    // Only the first two bytes are compared, because the rest of the life check reply is not what
    // this test is about.
    QCOMPARE(r->Data.left(2), Hex("00 05"));

    // With bit 7: at once, and the report carries the autostart bit.
    FTcpClient->Send(DTPMModuleOperatingModeCommand, Hex("83"));
    QTRY_COMPARE(FModule->ModuleStatus(), msOperation);
    FTcpClient->Send(DTPMLifeCheck);
    r = FTcpClient->WaitFor(DTMPLifeCheck);
    QVERIFY(r.has_value());
    QCOMPARE(r->Data.left(2), Hex("83 03"));

    // Standby by module control 4.
    FTcpClient->Send(DTCanMessage, Hex("17 00 04 00 00 00 00 00"));
    QTRY_COMPARE(FModule->ModuleStatus(), msStandby);
}

// Storing mode 01 first makes the warm start end in standby. The CAN message starting with 6e is
// then acknowledged by one starting with 6f, with the other seven bytes zero, and the module moves
// on to operation.
void TstSimRequests::kvxStartFromStandbyIsAcknowledged() {
    FTcpClient->Send(DTPMModuleOperatingModeCommand, Hex("01")); // normal, no autostart
    FTcpClient->Send(DTCanMessage, Hex("17 00 00 00 00 00 00 00"));
    QTRY_COMPARE(FModule->ModuleStatus(), msStandby);
    FTcpClient->Send(DTCanMessage, Hex("6e 00 00 00 00 00 00 00"));
    const auto ack = FTcpClient->WaitFor(DTCanMessage);
    QVERIFY(ack.has_value());
    QCOMPARE(ack->Data, Hex("6f 00 00 00 00 00 00 00"));
    QTRY_COMPARE(FModule->ModuleStatus(), msOperation);
    // Not in standby: no second acknowledgement.
    FTcpClient->Send(DTCanMessage, Hex("6e 00 00 00 00 00 00 00"));
    FTcpClient->Send(DTPMLifeCheck);
    // Next() rather than WaitFor: the life check reply has to be the very next datagram, so no
    // acknowledgement can have slipped in before it.
    const auto next = FTcpClient->Next();
    QVERIFY(next.has_value());
    QCOMPARE(next->DType, int(DTMPLifeCheck));
}

// Request data starts with a little-endian address and count. f8 1f 10 00 asks for 16 bytes at
// 0x1ff8, but only 8 come back, with the answer header echoing the address and carrying count 8.
// The read therefore ends at 0x2000, where a request gets just the 4-byte header with count 0.
void TstSimRequests::eepromReadStopsAtTheEnd() {
    FTcpClient->Send(DTPMEepromReadRequest, Hex("f8 1f 10 00 00 00 00 00"));
    auto r = FTcpClient->WaitFor(DTMPEepromData);
    QVERIFY(r.has_value());
    QCOMPARE(r->Data.size(), 4 + 8);
    QCOMPARE(r->Data.left(4), Hex("f8 1f 08 00"));
    FTcpClient->Send(DTPMEepromReadRequest, Hex("00 20 10 00 00 00 00 00"));
    r = FTcpClient->WaitFor(DTMPEepromData);
    QVERIFY(r.has_value());
    QCOMPARE(r->Data, Hex("00 20 00 00"));
    // A count above the answer's room is cut to 257 bytes.
    FTcpClient->Send(DTPMEepromReadRequest, Hex("00 00 00 04 00 00 00 00"));
    r = FTcpClient->WaitFor(DTMPEepromData);
    QVERIFY(r.has_value());
    QCOMPARE(r->Data.size(), 4 + 257);
}

QTEST_GUILESS_MAIN(TstSimRequests)
#include "tst_sim_requests.moc"
