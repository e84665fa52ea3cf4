// Malformed and unexpected input never stops the virtual module: broken TCP streams cost only their
// connection, short datagrams are refused by size, random bytes on either link are survived.

#include "sim_module.h"
#include "sim_receivers.h"
#include "sim_tcp_link.h"
#include "sim_test_client.h"

#include <QTest>
#include <random>

namespace {
// A port that only counts what the module sends.
class TCountingPort : public TSimPort {
public:
    // Checks that malformed or random input leaves the virtual module running: TCP streams with
    // out-of-range size fields, requests of every type cut short, the largest accepted datagram,
    // and random bytes on a TCP link or fed straight into the serial and TCP receivers. Most tests
    // share one module and TCP listener made in init, and end by calling StillAnswers, which
    // connects a new client and retries a life check. The receiver test instead builds a fresh
    // module each round, with two counting ports attached in place of real links. These ports
    // record only how many datagrams the module sent and how many exceeded DebugDataSize.
    explicit TCountingPort(TSimLinkKind kind) : FKind(kind) {}
    void SendDatagram(const TDebugDatagram& dg) override {
        ++Datagrams;
        if (dg.Size > DebugDataSize) ++Oversized;
    }
    void SendRaw(const QByteArray&) override {}
    TSimLinkKind LinkKind() const override { return FKind; }
    QString PortName() const override { return QStringLiteral("counting"); }
    int Datagrams = 0;
    int Oversized = 0;

private:
    TSimLinkKind FKind;
};

// The request type numbers walked by shortDatagramsOfEveryType and drawn from for the frames
// planted in randomBytesIntoTheReceivers.
const int RequestTypes[] = {100, 102, 104, 300, 310, 320, 330, 400, 401, 500, 501, 503, 600, 602, 650, 652, 654, 656, 658,
                            700, 703, 800, 802, 804, 1000, 1002, 2000, 2001, 2020, 2021, 2023, 2024, 2030, 2031,
                            2040, 2041, 2100, 2101, 2200, 3010, 3030, 3050, 3070, 3080, 3090};
} // namespace

class TstSimRobust : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void brokenStreamDropsOnlyItsConnection_data();
    void brokenStreamDropsOnlyItsConnection();
    void shortDatagramsOfEveryType();
    void largestDatagramIsTaken();
    void randomBytesOverTcp();
    void randomBytesIntoTheReceivers();

private:
    bool StillAnswers();
    std::unique_ptr<TSimModule> FModule;
    std::unique_ptr<TSimTcpLink> FTcp;
};

void TstSimRobust::init() {
    TSimSettings settings;
    settings.TimeScale = 0.001;
    FModule = std::make_unique<TSimModule>(DefaultSimScenario(), settings);
    FTcp = std::make_unique<TSimTcpLink>(*FModule);
    QString error;
    QVERIFY2(FTcp->Listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
}

void TstSimRobust::cleanup() {
    FTcp.reset();
    FModule.reset();
}

// True only if some life check reply arrives within the 50 attempts and the client recorded no
// errors; a failed connect gives false at once.
bool TstSimRobust::StillAnswers() {
    TSimTcpClient c;
    if (!c.Connect(FTcp->Port())) return false;
    // A reset started by the random input may still be running: ask until it is over.
    for (int i = 0; i < 50; ++i) {
        c.Send(DTPMLifeCheck);
        if (c.WaitFor(DTMPLifeCheck, 100)) return c.Errors.isEmpty();
    }
    return false;
}

// The first two bytes read as a little-endian size field: 00 00 is 0, 03 00 is 3, 02 20 is 8194
// and ff ff is 65535. 8194 is one past the 8193 that largestDatagramIsTaken sends.
void TstSimRobust::brokenStreamDropsOnlyItsConnection_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("size 0") << Hex("00 00 bc 02");
    QTest::newRow("size 3") << Hex("03 00 bc 02");
    QTest::newRow("size 8194") << Hex("02 20 bc 02");
    QTest::newRow("size 65535") << Hex("ff ff bc 02");
}

// A valid life check follows the broken header. The module must close the connection without
// answering even that, drop its count from 2 to 1, and go on answering the bystander.
void TstSimRobust::brokenStreamDropsOnlyItsConnection() {
    QFETCH(QByteArray, bytes);
    TSimTcpClient bystander;
    QVERIFY(bystander.Connect(FTcp->Port()));
    TSimTcpClient broken;
    QVERIFY(broken.Connect(FTcp->Port()));
    QTRY_COMPARE(FTcp->ConnectionCount(), 2);
    QVERIFY(broken.SendRaw(bytes + TcpBytesOf(MakeDatagram(DTPMLifeCheck))));
    QTRY_COMPARE(broken.Socket().state(), QAbstractSocket::UnconnectedState);
    QVERIFY(broken.Received.isEmpty());
    QTRY_COMPARE(FTcp->ConnectionCount(), 1);
    bystander.Send(DTPMLifeCheck);
    QVERIFY(bystander.WaitFor(DTMPLifeCheck).has_value());
}

// Every listed type gets data sizes 0 to 12 filled with 0x5a. The hardware test and baud switch
// are left out, since they would start a reset or change the rate.
void TstSimRobust::shortDatagramsOfEveryType() {
    TSimTcpClient c;
    QVERIFY(c.Connect(FTcp->Port()));
    // Every request type with every data size up to its layout, filled with a marker byte.
    for (int type : RequestTypes) {
        if (type == DTPMHwTstRequest || type == DTPMBaudSwitch) continue; // reset and rate change: below
        for (int size = 0; size <= 12; ++size) QVERIFY(c.Send(type, QByteArray(size, '\x5a')));
    }
    c.Send(DTPMLifeCheck);
    QVERIFY(c.WaitFor(DTMPLifeCheck).has_value());
    QVERIFY(c.Errors.isEmpty());
    // Short EEPROM and identification writes leave the image as it was, even after a password.
    const QByteArray image = FModule->Eeprom().Image();
    for (int size = 0; size < 4; ++size) {
        c.Send(DTPMPasswordEepromWrite, Hex("06 6b 76 78 73 69 6d 00 00 00 00")); // the default password
        c.Send(DTPMEepromWrite, QByteArray(size, '\x5a'));
    }
    c.Send(DTPMPasswordEepromWrite, Hex("06 6b 76 78 73 69 6d 00 00 00 00"));
    c.Send(DTPMModuleHwIdSet, QByteArray(28, '\x5a'));
    c.Send(DTPMLifeCheck);
    QVERIFY(c.WaitFor(DTMPLifeCheck).has_value());
    QCOMPARE(FModule->Eeprom().Image(), image);
    // The baud switch was skipped, so the rate must still be 9600 and no reset may be running.
    QCOMPARE(FModule->CurrentBaud(), 9600);
    QVERIFY(!FModule->InReset());
}

// The datagram is accepted only if the trace shows an incoming type 9999 entry whose data holds
// all DebugDataSize bytes. On failure, the last 30 trace entries, cut to 150 characters each, are
// printed.
void TstSimRobust::largestDatagramIsTaken() {
    TSimTcpClient c;
    QVERIFY(c.Connect(FTcp->Port()));
    c.Send(9999, QByteArray(DebugDataSize, '\x02')); // size field 8193
    c.Send(DTPMLifeCheck);
    QVERIFY(c.WaitFor(DTMPLifeCheck).has_value());
    bool seen = false;
    for (const TSimTraceEntry& e : FModule->TraceEntries())
        if (e.Direction == TSimTraceEntry::tdIn && e.DType == 9999 && e.Data.size() == DebugDataSize) seen = true;
    if (!seen) // show what the module saw instead
        for (const TSimTraceEntry& e : FModule->TraceEntries().mid(qMax<qsizetype>(0, FModule->TraceEntries().size() - 30)))
            qDebug() << e.Format().left(150);
    QVERIFY(seen);
}

void TstSimRobust::randomBytesOverTcp() {
    // The fixed seed makes every run send the same bytes.
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 10; ++round) {
        TSimTcpClient c;
        QVERIFY(c.Connect(FTcp->Port()));
        QByteArray junk(2048, '\0');
        for (char& ch : junk) ch = char(byte(rng));
        c.SendRaw(junk);
        // Closing makes the module read everything first; then its side of the connection ends.
        c.Socket().disconnectFromHost();
        // Each of the 10 rounds must end with no connection left, whether the module refused the
        // stream or read it to the close, before the next round connects.
        QTRY_COMPARE(FTcp->ConnectionCount(), 0);
    }
    QVERIFY(StillAnswers());
}

// The rounds alternate StrictFrames on even rounds and cycle through 9600, 2400 and 115200 baud.
// Each round uses a new module, so nothing carries over between them.
void TstSimRobust::randomBytesIntoTheReceivers() {
    std::mt19937 rng(815);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> chunk(1, 64);
    const int bauds[] = {9600, 2400, 115200};
    for (int round = 0; round < 200; ++round) {
        TSimSettings settings;
        settings.StrictFrames = round % 2 == 0;
        TSimModule module(DefaultSimScenario(), settings);
        TCountingPort serialPort(slkSerial), tcpPort(slkTcp);
        module.AttachPort(&serialPort);
        module.AttachPort(&tcpPort);
        TSimSerialReceiver serial(module, &serialPort);
        TSimTcpReceiver tcp(module, &tcpPort);
        QByteArray junk(4096, '\0');
        for (char& ch : junk) ch = char(byte(rng));
        // Sprinkle in frames that look right, so that the dispatcher gets exercised too.
        for (int i = 0; i < 8; ++i) {
            // The eight planted frames go in at offsets byte * 14, which is 0 to 3570 in steps of
            // 14. Each holds a listed type with 0 to 11 data bytes of one repeated value.
            const int t = RequestTypes[size_t(byte(rng)) % std::size(RequestTypes)];
            const QByteArray f = SerialFrameOf(MakeDatagram(t, QByteArray(byte(rng) % 12, char(byte(rng)))));
            junk.replace(byte(rng) * 14, f.size(), f);
        }
        qsizetype pos = 0;
        bool tcpAlive = true;
        qint64 now = 0;
        // Both receivers get the same chunks of 1 to 64 bytes, with the clock moving on by 3 per
        // chunk. Once Feed on the TCP receiver returns false, it is not fed again.
        while (pos < junk.size()) {
            const qsizetype n = qMin<qsizetype>(chunk(rng), junk.size() - pos);
            const auto* p = reinterpret_cast<const uint8_t*>(junk.constData() + pos);
            serial.Feed(p, n, bauds[round % 3], now);
            if (tcpAlive) tcpAlive = tcp.Feed(p, n);
            pos += n;
            now += 3;
        }
        // The only check is that neither port ever sent a datagram larger than DebugDataSize.
        QCOMPARE(serialPort.Oversized + tcpPort.Oversized, 0);
    }
}

QTEST_GUILESS_MAIN(TstSimRobust)
#include "tst_sim_robust.moc"
