// The bus traffic log engine: decoding of every traffic datagram into entries (read back from the
// traffic file), cycle joining, abstraction markers, events, waveform attachment, the filter, element
// type learning, the exception message, the logging modes, display throttling and the write rate.

#include "traffic_log.h"
#include "test_support.h"
#include "traffic_test_util.h"

#include "ini_file_x.h"
#include "kvx_texts.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace bttest;

namespace {

// Collects what the engine sends.
class TRecordingSender : public TDebugDatagramSender {
public:
    bool SendDebugDatagram(const TDebugDatagram& dg) override {
        Sent.append({dg.DType, QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size)});
        return true;
    }
    QList<TDg> Sent;
    QStringList Texts() const {
        QStringList out;
        for (const auto& d : Sent) out << QStringLiteral("%1:%2").arg(d.Type).arg(QString::fromLatin1(d.Data.toHex()));
        return out;
    }
};

void Feed(TKVXTrafficLog& log, const TDg& d) {
    const TDebugDatagram dg = Datagram(d);
    switch (d.Type) {
    case DTMPTrafficLog: log.LogBusTraffic(dg); break;
    case DTMPWaveFromLog: log.RecvEdges(dg); break;
    case DTMPTrafficSendLog: log.LogBusSendTraffic(dg); break;
    case DTMPTrafficRecvLog: log.LogBusRecvTraffic(dg); break;
    case DTMPTrafficAbstractStartLog: log.LogBusStartAbstraction(dg); break;
    case DTMPTrafficAbstractStopLog: log.LogBusStopAbstraction(dg); break;
    case DTMPTrafficEventLog: log.LogBusEvent(dg); break;
    default: QFAIL("unknown datagram type");
    }
}

void Feed(TKVXTrafficLog& log, const QList<TDg>& list) {
    for (const auto& d : list) Feed(log, d);
}

// ActiveData of a send with address and command, waiting for its answer; of the answer part.
constexpr int cSend2 = 0x311F;
constexpr int cJoined2 = 0x375F;

} // namespace

class TstTrafficLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void decoding_data();
    void decoding();
    void waveform_data();
    void waveform();
    void waveformOfOtherCycleKeepsOpenSend();
    void edgesStopAtTwoGiB();
    void filterWithAbstractionBlock();
    void filterOnNeedsActiveSelection();
    void elementTypeLearning();
    void exceptionMessage_data();
    void exceptionMessage();
    void notLoggingDropsEntries();
    void loggingModes();
    void modeRequestsAtCommStart();
    void autoScroll();
    void displayThrottling();
    void writeRate();
    void clearListAndRestart();
    void startLoggingKeepsAWaitingSend();
    void writeFailureIsReportedOnce();
    void damagedTemporaryFileIsRecreated();
    void settingsRoundTrip();
    void realClockReadAgainAfterTheEventLoop();

private:
    QTemporaryDir FDir;
    std::unique_ptr<TKVXTexts> FTexts;
    TKVXTrafficLog* FLog = nullptr;
    TRecordingSender FSender;
    int FRun = 0;
};

void TstTrafficLog::initTestCase() {
    QVERIFY(FDir.isValid());
    FTexts = std::make_unique<TKVXTexts>();
}

void TstTrafficLog::init() {
    FTexts->KVXElementTypesClear();
    FSender.Sent.clear();
    FLog = new TKVXTrafficLog(FDir.filePath(QStringLiteral("~tmp%1").arg(++FRun)), FTexts.get());
    FLog->SetSender(&FSender);
    FLog->SetClock([] { return 0.25; });
    QCOMPARE(FLog->ViewMode(), vmLogView);
    QCOMPARE(FLog->TrafficFile().Count, qint64(0));
}

void TstTrafficLog::cleanup() {
    delete FLog;
    FLog = nullptr;
}

// Each row lists datagrams in feed order and the entries the traffic file then holds, one string
// per entry as FileEntries renders it, so a row also shows which datagrams were joined, held back
// or dropped.
void TstTrafficLog::decoding_data() {
    QTest::addColumn<QList<TDg>>("input");
    QTest::addColumn<QStringList>("expected");

    // A send whose bytes count carries 1 << 3 waits for its answer, and the answer of the same
    // cycle number, 5, is folded into that entry; the send's fourth argument, 10, reappears as
    // p=10.
    QTest::newRow("send and answer joined")
        << QList<TDg>{Send(5, 6, 0x26, 10, 2 | 1 << 3, {16, 0x28}), Recv(5, 0, 1, {0x55})}
        << QStringList{"ts=-4 ad=375f am=6 a=16 el=26 c=28 sc=2 ext=0000000000 rs=0 x=1 rc=1 rd=5500000000 p=10"};
    // The bytes after address and command (AA BB) land in the five-byte ext field and the rest
    // stays zero; sc=4 counts address, command and both extension bytes.
    QTest::newRow("send with extension")
        << QList<TDg>{Send(1, 5, 0x26, 0, 4 | 2 << 3, {16, 0x30, 0xAA, 0xBB}), Recv(1, 0, 2, {1, 2})}
        << QStringList{"ts=-4 ad=377f am=5 a=16 el=26 c=30 sc=4 ext=aabb000000 rs=0 x=2 rc=2 rd=0102000000 p=0"};
    // The 0x80 flag in the bytes count writes the send at once (ts=0, rs=1), so the later answer
    // finds no open send and becomes an entry of its own.
    QTest::newRow("repeated send logged at once, answer alone")
        << QList<TDg>{Send(5, 6, 0x26, 0, 0x80 | 2, {16, 0x28}), Recv(5, 0, 1, {0x55})}
        << QStringList{"ts=0 ad=311f am=6 a=16 el=26 c=28 sc=2 ext=0000000000 rs=1 x=0 rc=0 rd=0000000000 p=0",
                       "ts=-4 ad=641 am=0 a=0 el=0 c=0 sc=0 ext=0000000000 rs=0 x=0 rc=1 rd=5500000000 p=0"};
    // The first send, still waiting, is written with rs=1 and rc=0 when the second send arrives;
    // only the second one joins the answer of cycle 2.
    QTest::newRow("send without answer flushed by next send")
        << QList<TDg>{Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Send(2, 6, 0x26, 0, 2 | 1 << 3, {17, 0x28}),
                      Recv(2, 0, 1, {0x77})}
        << QStringList{"ts=-4 ad=311f am=6 a=16 el=26 c=28 sc=2 ext=0000000000 rs=1 x=1 rc=0 rd=0000000000 p=0",
                       "ts=-4 ad=375f am=6 a=17 el=26 c=28 sc=2 ext=0000000000 rs=0 x=1 rc=1 rd=7700000000 p=0"};
    // The answer belongs to cycle 2 while cycle 1 waits, so the send is written unanswered and the
    // answer stands alone, carrying the Recv status -1 as rs=-1.
    QTest::newRow("answer of another cycle")
        << QList<TDg>{Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Recv(2, -1, 0x40 | 1, {0x55})}
        << QStringList{"ts=-4 ad=311f am=6 a=16 el=26 c=28 sc=2 ext=0000000000 rs=1 x=1 rc=0 rd=0000000000 p=0",
                       "ts=-2 ad=2641 am=0 a=0 el=0 c=0 sc=0 ext=0000000000 rs=-1 x=0 rc=1 rd=5500000000 p=0"};
    // Of three sends without telegram bytes only two entries appear; the second pause in a row
    // differs from the first only in ts=10.
    QTest::newRow("second pause in a row marked")
        << QList<TDg>{Send(1, 0, 0, 0, 0, {}), Send(2, 0, 0, 0, 0, {}), Send(3, 6, 0, 0, 0, {})}
        << QStringList{"ts=-4 ad=3103 am=0 a=0 el=0 c=0 sc=0 ext=0000000000 rs=1 x=0 rc=0 rd=0000000000 p=0",
                       "ts=10 ad=3103 am=0 a=0 el=0 c=0 sc=0 ext=0000000000 rs=1 x=0 rc=0 rd=0000000000 p=0"};
    // A zero command answered by a zero byte still joins into one entry, here marked with ts=11
    // rather than the -4 of the plain joined cycle.
    QTest::newRow("zero answer to zero command")
        << QList<TDg>{Send(1, 10, 0x26, 0, 2 | 1 << 3, {5, 0}), Recv(1, 0, 1, {0})}
        << QStringList{"ts=11 ad=375f am=10 a=5 el=26 c=0 sc=2 ext=0000000000 rs=0 x=1 rc=1 rd=0000000000 p=0"};
    // Start marker ts=-3, the inner cycle flagged 0x40 joins with ts=-2, and the stop marker is
    // its own entry with ts=-1 holding the stop's answer byte 22h.
    QTest::newRow("abstraction block")
        << QList<TDg>{AbsStart(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Send(2, 6, 0x26, 0, 0x40 | 2 | 1 << 3, {16, 0x29}),
                      Recv(2, 0, 0x40 | 1, {0x11}), AbsStop(3, 0, 1, {0x22})}
        << QStringList{"ts=-3 ad=511f am=6 a=16 el=26 c=28 sc=2 ext=0000000000 rs=1 x=1 rc=0 rd=0000000000 p=0",
                       "ts=-2 ad=b75f am=6 a=16 el=26 c=29 sc=2 ext=0000000000 rs=0 x=1 rc=1 rd=1100000000 p=0",
                       "ts=-1 ad=10640 am=0 a=0 el=0 c=0 sc=0 ext=0000000000 rs=0 x=0 rc=1 rd=2200000000 p=0"};
    // With the 0x80 flag the start and stop markers are written at once and carry ts=1 and ts=3
    // instead of -3 and -1.
    QTest::newRow("repeated abstraction start and stop")
        << QList<TDg>{AbsStart(1, 6, 0x26, 0, 0x80 | 2, {16, 0x28}), AbsStop(3, 0, 0x80, {})}
        << QStringList{"ts=1 ad=511f am=6 a=16 el=26 c=28 sc=2 ext=0000000000 rs=1 x=0 rc=0 rd=0000000000 p=0",
                       "ts=3 ad=10240 am=0 a=0 el=0 c=0 sc=0 ext=0000000000 rs=0 x=0 rc=0 rd=0000000000 p=0"};
    // The event flushes the waiting send unanswered; its first byte, 204, becomes am and its four
    // data bytes fill ext with sc=4; the answer that follows stands alone.
    QTest::newRow("event between send and answer")
        << QList<TDg>{Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Event(204, {1, 2, 3, 4}), Recv(1, 0, 1, {0x55})}
        << QStringList{"ts=-4 ad=311f am=6 a=16 el=26 c=28 sc=2 ext=0000000000 rs=1 x=1 rc=0 rd=0000000000 p=0",
                       "ts=-4 ad=2023 am=204 a=0 el=0 c=0 sc=4 ext=0102030400 rs=0 x=0 rc=0 rd=0000000000 p=0",
                       "ts=-4 ad=2641 am=0 a=0 el=0 c=0 sc=0 ext=0000000000 rs=0 x=0 rc=1 rd=5500000000 p=0"};
    // Short and oversized datagrams: only what arrived, counts limited to their fields.
    QTest::newRow("send without telegram bytes")
        << QList<TDg>{Raw(DTMPTrafficSendLog, {1, 6, 0x26, 0, 0, 0x80 | 3})}
        << QStringList{"ts=0 ad=3103 am=6 a=0 el=26 c=0 sc=0 ext=0000000000 rs=1 x=0 rc=0 rd=0000000000 p=0"};
    // The count claims 7 bytes but only address and command arrived, so sc is cut to 2.
    QTest::newRow("send cut after command")
        << QList<TDg>{Raw(DTMPTrafficSendLog, {1, 6, 0x26, 0, 0, 0x80 | 7, 16, 0x28})}
        << QStringList{"ts=0 ad=311f am=6 a=16 el=26 c=28 sc=2 ext=0000000000 rs=1 x=0 rc=0 rd=0000000000 p=0"};
    // Seven telegram bytes are address, command and five extension bytes, which exactly fill ext.
    QTest::newRow("send of seven bytes")
        << QList<TDg>{Send(1, 5, 0x26, 0, 0x80 | 7, {16, 0x28, 1, 2, 3, 4, 5})}
        << QStringList{"ts=0 ad=313f am=5 a=16 el=26 c=28 sc=7 ext=0102030405 rs=1 x=0 rc=0 rd=0000000000 p=0"};
    // The datagram ends before the bytes count, so no entry is written at all.
    QTest::newRow("send without bytes count dropped")
        << QList<TDg>{Raw(DTMPTrafficSendLog, {1, 6, 0x26, 0, 0})} << QStringList{};
    // The count claims 5 answer bytes but one arrived, so rc=1.
    QTest::newRow("answer cut after one byte")
        << QList<TDg>{Raw(DTMPTrafficRecvLog, {1, 0, 5, 0x42})}
        << QStringList{"ts=-4 ad=641 am=0 a=0 el=0 c=0 sc=0 ext=0000000000 rs=0 x=0 rc=1 rd=4200000000 p=0"};
    // The count 7 is above the five-byte answer field, so rc stops at 5.
    QTest::newRow("answer count above field")
        << QList<TDg>{Recv(1, 0, 7, {1, 2, 3, 4, 5})}
        << QStringList{"ts=-4 ad=641 am=0 a=0 el=0 c=0 sc=0 ext=0000000000 rs=0 x=0 rc=5 rd=0102030405 p=0"};
    QTest::newRow("answer without bytes count dropped") << QList<TDg>{Raw(DTMPTrafficRecvLog, {1, 0})} << QStringList{};
    QTest::newRow("empty event dropped") << QList<TDg>{Raw(DTMPTrafficEventLog, {})} << QStringList{};
    // The first byte is the event type (am=200) and the rest goes to ext, so sc=2.
    QTest::newRow("event of two bytes")
        << QList<TDg>{Raw(DTMPTrafficEventLog, {200, 7, 8})}
        << QStringList{"ts=-4 ad=23 am=200 a=0 el=0 c=0 sc=2 ext=0708000000 rs=0 x=0 rc=0 rd=0000000000 p=0"};
    // Eight data bytes are cut to the five that ext holds, so sc=5.
    QTest::newRow("event longer than field")
        << QList<TDg>{Raw(DTMPTrafficEventLog, {205, 1, 2, 3, 4, 5, 6, 7, 8})}
        << QStringList{"ts=-4 ad=23 am=205 a=0 el=0 c=0 sc=5 ext=0102030405 rs=0 x=0 rc=0 rd=0000000000 p=0"};
    // A whole cycle in one record: ext takes the five bytes after address and command, running
    // through AA BB into the answer count 2 and the answer bytes 55 66, which also appear as rc=2
    // and rd.
    QTest::newRow("cycle record")
        << QList<TDg>{Raw(DTMPTrafficLog, {3, 7, 5, 0x26, 4, 16, 0x28, 0xAA, 0xBB, 2, 0x55, 0x66})}
        << QStringList{"ts=4 ad=17bf am=7 a=16 el=26 c=28 sc=4 ext=aabb025566 rs=5 x=0 rc=2 rd=5566000000 p=0"};
    // With a header of two, the record carries no element-type byte, so el=0 and 9 and 1 are read
    // as address and command; status 0 gives ts=-4 where status 5 gave ts=4.
    QTest::newRow("cycle record status 0, two header bytes")
        << QList<TDg>{Raw(DTMPTrafficLog, {2, 6, 0, 2, 9, 1, 1, 0x44})}
        << QStringList{"ts=-4 ad=17bf am=6 a=9 el=0 c=1 sc=2 ext=0144000000 rs=0 x=0 rc=1 rd=4400000000 p=0"};
    // Status byte 85h is read as signed, 133 - 256 = -123; the count 6 is cut to the one byte that
    // arrived, so a=16, c=0 and sc=1.
    QTest::newRow("cycle record cut, status above 127")
        << QList<TDg>{Raw(DTMPTrafficLog, {3, 7, 0x85, 0x26, 6, 16})}
        << QStringList{"ts=4 ad=17bf am=7 a=16 el=26 c=0 sc=1 ext=0000000000 rs=-123 x=0 rc=0 rd=0000000000 p=0"};
    QTest::newRow("cycle record too short") << QList<TDg>{Raw(DTMPTrafficLog, {3, 7, 5})} << QStringList{};
    QTest::newRow("cycle record header below two") << QList<TDg>{Raw(DTMPTrafficLog, {1, 7, 5, 0x26})} << QStringList{};
}

// Feeds a row, compares the file's entries with the expected strings, then reads every entry back
// to check the fixed clock value set in init.
void TstTrafficLog::decoding() {
    QFETCH(QList<TDg>, input);
    QFETCH(QStringList, expected);
    Feed(*FLog, input);
    QCOMPARE(FileEntries(FLog->TrafficFile()), expected);
    // Every written entry carries the time.
    for (qint64 i = 0; i < FLog->TrafficFile().Count; ++i) {
        TKVXLogData e;
        QVERIFY(ReadTraffic(FLog->TrafficFile(), i, e));
        QCOMPARE(e.LTime, 0.25);
    }
}

// The filter column removes address 16 so that a matching cycle never reaches the file; entries
// counts every traffic entry written.
void TstTrafficLog::waveform_data() {
    // Which entries end up with an edges record (index in the file, -1 none), and how many edges
    // records the edges file holds.
    QTest::addColumn<QList<TDg>>("input");
    QTest::addColumn<bool>("filterAddress16Out");
    QTest::addColumn<QList<int>>("entriesWithEdges");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("edgesRecords");

    // Cycle 1 to address 16 that waits for its answer; every row starts with it.
    const TDg send1 = Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28});
    // Edges that arrive while the send still waits are attached once the answer joins it into
    // entry 0.
    QTest::newRow("edges before the answer")
        << QList<TDg>{send1, Edges(1, 12), Recv(1, 0, 1, {0x55})} << false << QList<int>{0} << 1 << 1;
    QTest::newRow("edges after the answer")
        << QList<TDg>{send1, Recv(1, 0, 1, {0x55}), Edges(1, 12)} << false << QList<int>{0} << 1 << 1;
    // The event is written after the cycle, yet the edges still go to entry 0, which is rewritten
    // in place; waveform checks this below.
    QTest::newRow("edges after an event behind the cycle")
        << QList<TDg>{send1, Recv(1, 0, 1, {0x55}), Event(204, {1, 2, 3, 4}), Edges(1, 12)} << false << QList<int>{0}
        << 2 << 1;
    QTest::newRow("cycle dropped by the filter")
        << QList<TDg>{send1, Recv(1, 0, 1, {0x55}), Edges(1, 12)} << true << QList<int>{} << 0 << 0;
    // An answer with status -1 and no bytes leaves nothing to attach the edges to, so no edges
    // record is written.
    QTest::newRow("no answer: edges dropped")
        << QList<TDg>{send1, Recv(1, -1, 0, {}), Edges(1, 12)} << false << QList<int>{} << 1 << 0;
    QTest::newRow("short circuit: edges dropped")
        << QList<TDg>{send1, Recv(1, 5, 0, {}), Edges(1, 12)} << false << QList<int>{} << 1 << 0;
    // Edges of cycle 7, which never appeared, get an entry of their own at index 1 after the
    // joined cycle.
    QTest::newRow("edges of another cycle: own entry")
        << QList<TDg>{send1, Recv(1, 0, 1, {0x55}), Edges(7, 3)} << false << QList<int>{1} << 2 << 1;
    // Entry 0 is the unanswered send and entry 1 the lone answer of cycle 2; the edges of cycle 2
    // still become a separate entry 2.
    QTest::newRow("edges of an answer of another cycle: own entry")
        << QList<TDg>{send1, Recv(2, 0, 1, {0x55}), Edges(2, 4)} << false << QList<int>{2} << 3 << 1;
    // The send was already written unanswered when the answer of cycle 2 came, so edges for cycle
    // 1 are dropped.
    QTest::newRow("edges of a send answered under another number dropped")
        << QList<TDg>{send1, Recv(2, 0, 1, {0x55}), Edges(1, 4)} << false << QList<int>{} << 2 << 0;
    // The event writes send 1 unanswered as entry 0 and itself as entry 1; the answer of cycle 1
    // then stands alone as entry 2 and takes the edges.
    QTest::newRow("send flushed by an event, answer takes the edges")
        << QList<TDg>{send1, Event(204, {1, 2, 3, 4}), Recv(1, 0, 1, {0x55}), Edges(1, 4)} << false << QList<int>{2}
        << 3 << 1;
    // The edges datagram is cut to 40 bytes, fewer than its edge count needs, so it is dropped.
    QTest::newRow("edges count beyond data dropped")
        << QList<TDg>{send1, Recv(1, 0, 1, {0x55}), TDg{DTMPWaveFromLog, Edges(1, 12).Data.left(40)}} << false
        << QList<int>{} << 1 << 0;
    // An edges datagram whose unit field is 0 is dropped.
    QTest::newRow("edges with unit 0 dropped")
        << QList<TDg>{send1, Recv(1, 0, 1, {0x55}), Edges(1, 12, 0)} << false << QList<int>{} << 1 << 0;
}

// Checks for every entry that the edges flag and a nonzero edges position go together, that each
// linked record reads back with edges and the receive timer unit, and which indices carry edges.
void TstTrafficLog::waveform() {
    QFETCH(QList<TDg>, input);
    QFETCH(bool, filterAddress16Out);
    QFETCH(QList<int>, entriesWithEdges);
    QFETCH(int, entries);
    QFETCH(int, edgesRecords);
    // Unchecking one address makes the selection active, which SetFilterOn needs before it
    // switches the filter on.
    if (filterAddress16Out) {
        FLog->Selection().List(skAddress).Items[16].Checked = false;
        FLog->SelectionChanged();
        FLog->SetFilterOn(true);
        QVERIFY(FLog->FilterOn());
    }
    QSignalSpy rewritten(FLog, &TKVXTrafficLog::EntryRewritten);
    Feed(*FLog, input);
    TLogFile& tf = FLog->TrafficFile();
    QCOMPARE(tf.Count, qint64(entries));
    QCOMPARE(FLog->EdgesFile().Count, qint64(edgesRecords));
    QList<int> withEdges;
    for (qint64 i = 0; i < tf.Count; ++i) {
        TKVXLogData e;
        QVERIFY(ReadTraffic(tf, i, e));
        QCOMPARE(e.Has(adEdges), e.PEdges > 0);
        if (!e.Has(adEdges)) continue;
        withEdges << int(i);
        TKVXLogEdges edges;
        QVERIFY(ReadEdges(FLog->EdgesFile(), e.PEdges, edges));
        QVERIFY(edges.TotalEdges > 0);
        QCOMPARE(edges.EdgesUnit, KVX_RECV_TIMER_FREQ);
    }
    QCOMPARE(withEdges, entriesWithEdges);
    // The event behind the cycle keeps its own contents.
    if (entries == 2 && entriesWithEdges == QList<int>{0}) {
        TKVXLogData ev;
        QVERIFY(ReadTraffic(tf, 1, ev));
        QCOMPARE(int(ev.AddrMode), 204);
        QVERIFY(!ev.Has(adEdges));
        QCOMPARE(rewritten.count(), 1);
        QCOMPARE(rewritten.at(0).at(0).toLongLong(), qint64(0));
    }
}

// The edges of cycle 9 become their own entry (ad=800) written ahead of the waiting send, which
// stays open and still joins its answer into the second entry.
void TstTrafficLog::waveformOfOtherCycleKeepsOpenSend() {
    Feed(*FLog, {Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Edges(9, 4), Recv(1, 0, 1, {0x55})});
    const QStringList entries = FileEntries(FLog->TrafficFile());
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0], QStringLiteral("ts=-5 ad=800 am=0 a=0 el=0 c=0 sc=0 ext=0000000000 rs=0 x=0 rc=0 rd=0000000000 p=0"));
    QCOMPARE(entries[1], QStringLiteral("ts=-4 ad=375f am=6 a=16 el=26 c=28 sc=2 ext=0000000000 rs=0 x=1 rc=1 rd=5500000000 p=0"));
}

void TstTrafficLog::edgesStopAtTwoGiB() {
    // An edges file just below 2 GiB (sparse): one more record would not fit the signed position.
    TLogFile& ef = FLog->EdgesFile();
    ef.Close();
    // The file is only resized, so it stays sparse on disk, and reopening it gives a nonzero
    // record count.
    QVERIFY(QFile::resize(ef.Name, TKVXTrafficLog::cMaxEdgesFileSize - 100));
    QVERIFY(ef.Open());
    QVERIFY(ef.Count > 0);
    QSignalSpy title(FLog, &TKVXTrafficLog::TitleChanged);
    // Cycles 1 and 2 join with their answers, but neither their edges nor the foreign edges of
    // cycle 9 may be written once the next record would pass the size limit.
    Feed(*FLog, {Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Recv(1, 0, 1, {0x55}), Edges(1, 4), Edges(9, 4),
                 Send(2, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Recv(2, 0, 1, {0x55}), Edges(2, 4)});
    QVERIFY(FLog->EdgesStopped());
    QVERIFY(title.count() >= 1);
    QVERIFY(FLog->Title().contains(QStringLiteral("edges file full")));
    // The cycles are logged without waveforms; no entry of its own for the foreign edges.
    QCOMPARE(FLog->TrafficFile().Count, qint64(2));
    for (qint64 i = 0; i < 2; ++i) {
        TKVXLogData e;
        QVERIFY(ReadTraffic(FLog->TrafficFile(), i, e));
        QVERIFY(!e.Has(adEdges));
        QCOMPARE(e.PEdges, 0);
    }
    // Nothing was appended: the edges file keeps the size it was given above.
    QCOMPARE(QFileInfo(ef.Name).size(), TKVXTrafficLog::cMaxEdgesFileSize - 100);
    // A new log attaches waveforms again.
    FLog->ClearList();
    QVERIFY(!FLog->EdgesStopped());
    Feed(*FLog, {Send(3, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Recv(3, 0, 1, {0x55}), Edges(3, 4)});
    TKVXLogData e;
    QVERIFY(ReadTraffic(FLog->TrafficFile(), 0, e));
    // After ClearList the edges file is empty again, so the first edges record starts right after
    // the header at offset TrafficFileHeader.
    QCOMPARE(e.PEdges, TrafficFileHeader);
}

// Only address 16 is checked: an abstraction block whose start passes keeps every entry inside it,
// even a cycle to address 20 and an event, until its stop.
void TstTrafficLog::filterWithAbstractionBlock() {
    auto& addr = FLog->Selection().List(skAddress);
    addr.SetAll(false);
    addr.Items[16].Checked = true;
    FLog->SelectionChanged();
    FLog->SetFilterOn(true);
    QVERIFY(FLog->FilterOn());
    Feed(*FLog, {
                    Event(204, {1, 2, 3, 4}),                               // no address: dropped
                    Send(1, 6, 0x26, 0, 2 | 1 << 3, {20, 0x28}), Recv(1, 0, 1, {1}), // address 20: dropped
                    AbsStart(2, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}),       // passes: block logged whole
                    Send(3, 6, 0x26, 0, 0x40 | 2 | 1 << 3, {20, 0x29}), Recv(3, 0, 0x40 | 1, {2}),
                    Event(204, {5, 6, 7, 8}),
                    AbsStop(4, 0, 1, {3}),
                    Send(5, 6, 0x26, 0, 2 | 1 << 3, {20, 0x28}), Recv(5, 0, 1, {4}), // dropped again
                    Send(6, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Recv(6, 0, 1, {5}), // passes
                });
    QStringList kinds;
    for (qint64 i = 0; i < FLog->TrafficFile().Count; ++i) {
        TKVXLogData e;
        ReadTraffic(FLog->TrafficFile(), i, e);
        // Events have no address, so they are listed as 0; the status tells start, inner cycle,
        // stop and plain entries apart.
        kinds << QStringLiteral("%1/%2").arg(e.TrafficStatus).arg(e.IsEvent() ? 0 : e.Address);
    }
    QCOMPARE(kinds, (QStringList{"-3/16", "-2/20", "-4/0", "-1/0", "-4/16"}));
    // After the stop marker the block no longer overrides the filter.
    QVERIFY(!FLog->AbstractionFilterActive());
}

// SetFilterOn(true) is refused while every list is fully checked; unchecking one command makes the
// selection active, and checking all again switches the filter off by itself.
void TstTrafficLog::filterOnNeedsActiveSelection() {
    FLog->SetFilterOn(true);
    QVERIFY(!FLog->FilterOn());
    FLog->Selection().List(skCommand).Items[3].Checked = false;
    FLog->SelectionChanged();
    FLog->SetFilterOn(true);
    QVERIFY(FLog->FilterOn());
    // Only the command list is active: an entry without a command still passes it.
    QVERIFY(FLog->Selection().IsCommandSelected(3, false));
    QVERIFY(!FLog->Selection().IsCommandSelected(3, true));
    QVERIFY(FLog->Selection().IsAddressSelected(7, false));
    FLog->Selection().List(skCommand).SetAll(true);
    FLog->SelectionChanged();
    QVERIFY(!FLog->FilterOn());
}

// The address table in FTexts is shared by all tests, which is why init clears it before each one.
void TstTrafficLog::elementTypeLearning() {
    // Read-type command to address 9 answered with type 42h.
    Feed(*FLog, {Send(1, 4, 0, 0, 2 | 1 << 3, {9, cNEReadType}), Recv(1, 0, 1, {0x42})});
    QCOMPARE(int(FTexts->KVXElementTypes[9]), 0x42);
    // A later cycle to address 9 without a type takes the learned one; a known type stays.
    Feed(*FLog, {Send(2, 6, 0, 0, 2 | 1 << 3, {9, 0x20}), Recv(2, 0, 1, {0x01}),
                 Send(3, 6, 0x31, 0, 2 | 1 << 3, {9, 0x20}), Recv(3, 0, 1, {0x01})});
    TKVXLogData e;
    // Entry 0 is the teaching cycle itself, which was logged with element type 0; only later
    // cycles get the learned type.
    ReadTraffic(FLog->TrafficFile(), 0, e);
    QCOMPARE(int(e.ElType), 0);
    ReadTraffic(FLog->TrafficFile(), 1, e);
    QCOMPARE(int(e.ElType), 0x42);
    ReadTraffic(FLog->TrafficFile(), 2, e);
    QCOMPARE(int(e.ElType), 0x31);
    // Only a read-type cycle of exactly two bytes with one answer byte teaches.
    Feed(*FLog, {Send(4, 4, 0, 0, 3 | 1 << 3, {11, cNEReadType, 0}), Recv(4, 0, 1, {0x55})});
    QCOMPARE(int(FTexts->KVXElementTypes[11]), 0);
    FLog->ClearElementTypes();
    QCOMPARE(int(FTexts->KVXElementTypes[9]), 0);
}

// Each row gives the authority level, the event type fed, whether logging runs, and the message
// text expected (empty means no signal).
void TstTrafficLog::exceptionMessage_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("eventType");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<QString>("text");
    QTest::newRow("expert, stopped") << int(alExpert) << 231 << false << "Exception: Watchdog Reset";
    QTest::newRow("developer, logging") << int(alDeveloper) << 235 << true << "Exception: EEPROM Checksum Error";
    QTest::newRow("standard level") << int(alNormal) << 231 << true << "";
    QTest::newRow("event 230 is no exception") << int(alExpert) << 230 << true << "";
    QTest::newRow("unknown exception number") << int(alExpert) << 250 << false << "250";
}

void TstTrafficLog::exceptionMessage() {
    QFETCH(int, level);
    QFETCH(int, eventType);
    QFETCH(bool, logging);
    QFETCH(QString, text);
    // The engine asks this source for the level when an event arrives, so each row sees only its
    // own level.
    FLog->SetAuthorityLevelSource([level] { return TAuthorityLevel(level); });
    if (!logging) FLog->StopLogging();
    QSignalSpy spy(FLog, &TKVXTrafficLog::ExceptionMessage);
    // The message is checked whether or not logging runs; a stopped log still reports exceptions.
    Feed(*FLog, Event(eventType, {0, 0, 0, 0}));
    QCOMPARE(spy.count(), text.isEmpty() ? 0 : 1);
    if (!text.isEmpty()) QCOMPARE(spy.at(0).at(0).toString(), text);
    // The event itself is logged only while logging.
    if (!logging) FLog->StartLogging();
    QCOMPARE(FLog->TrafficFile().Count, qint64(logging ? 1 : 0));
}

// While stopped, a send, edges and a cycle record are all discarded; starting again adds none of
// them.
void TstTrafficLog::notLoggingDropsEntries() {
    FLog->StopLogging();
    QCOMPARE(FLog->ViewMode(), vmStopped);
    Feed(*FLog, {Send(1, 6, 0x26, 0, 0x80 | 2, {16, 0x28}), Edges(1, 3), Raw(DTMPTrafficLog, {2, 6, 0, 2, 9, 1})});
    FLog->StartLogging();
    QCOMPARE(FLog->TrafficFile().Count, qint64(0));
    QCOMPARE(FLog->EdgesFile().Count, qint64(0));
}

void TstTrafficLog::loggingModes() {
    QCOMPARE(int(FLog->TrafficModeByte()), 0);
    // Each datagram shows as type:payload; switching traffic on sends a 104 request with 00
    // followed by a 100 request with 02.
    FLog->OptionClick(loLogTraffic, true);
    QCOMPARE(FSender.Texts(), (QStringList{"104:00", "100:02"}));
    FSender.Sent.clear();
    // Checking "Triggered only" unchecks "Always" and sends exactly one mode request.
    FLog->OptionClick(loLogTriggeredTraffic, true);
    QVERIFY(!FLog->Option(loLogTraffic));
    QVERIFY(FLog->Option(loLogTriggeredTraffic));
    // Triggered traffic differs from Always only in the 100 payload, 03 instead of 02.
    QCOMPARE(FSender.Texts(), (QStringList{"104:00", "100:03"}));
    // The send counter is back to 0 after each click, so no request is left half sent.
    QCOMPARE(FLog->SendSemaphore(), 0);
    FSender.Sent.clear();
    FLog->OptionClick(loLogWaveForm, true);
    FLog->OptionClick(loLogTriggeredWaveform, true);
    FLog->OptionClick(loLogTriggeredWaveform, false);
    // Waveform always, triggered and off map to 102 with 02, 03 and 00, one datagram per click.
    QCOMPARE(FSender.Texts(), (QStringList{"102:02", "102:03", "102:00"}));
    QCOMPARE(FLog->SendSemaphore(), 0);
    // Checking traffic "Always" forgets a cycle that waits for its answer.
    Feed(*FLog, Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}));
    QVERIFY(FLog->WaitingForRecvData());
    FLog->OptionClick(loLogTraffic, true);
    QVERIFY(!FLog->WaitingForRecvData());
}

// SetOption only records the options, since nothing is sent until the two request calls, which
// send the current modes in their fixed order.
void TstTrafficLog::modeRequestsAtCommStart() {
    FLog->SetOption(loLogTraffic, true);
    FLog->SetOption(loLogTriggeredWaveform, true);
    FLog->SendTrafficRequest();
    FLog->SendWaveformRequest();
    QCOMPARE(FSender.Texts(), (QStringList{"104:00", "100:02", "102:03"}));
}

// With ten page lines and 25 entries the view starts at 25 - 10 = 15 and focus sits on the last
// entry, 24.
void TstTrafficLog::autoScroll() {
    FLog->SetPageLines(10);
    for (int i = 0; i < 25; ++i) Feed(*FLog, Send(i, 6, 0x26, 0, 0x80 | 2, {16, 0x28}));
    QCOMPARE(FLog->TrafficFile().Count, qint64(25));
    QCOMPARE(FLog->TrafficFile().DisplayStart, qint64(15));
    QCOMPARE(FLog->TrafficFile().ItemFocused, qint64(24));
    // With auto scroll off, a new entry moves neither the view start set by hand nor the focus.
    FLog->SetAutoScroll(false);
    FLog->TrafficFile().DisplayStart = 3;
    Feed(*FLog, Send(30, 6, 0x26, 0, 0x80 | 2, {16, 0x28}));
    QCOMPARE(FLog->TrafficFile().DisplayStart, qint64(3));
    QCOMPARE(FLog->TrafficFile().ItemFocused, qint64(24));
}

// The first five entries are drawn at once; the sixth switches to timed mode, and from then on
// only timer ticks redraw.
void TstTrafficLog::displayThrottling() {
    QSignalSpy redraw(FLog, &TKVXTrafficLog::RedrawRequested);
    QSignalSpy active(FLog, &TKVXTrafficLog::LoggingActiveChanged);
    for (int i = 0; i < 5; ++i) Feed(*FLog, Send(i, 6, 0x26, 0, 0x80 | 2, {16, 0x28}));
    QCOMPARE(redraw.count(), 5); // drawn at once while quiet
    QCOMPARE(FLog->DisplayControl().Mode, dmAtOnce);
    Feed(*FLog, Send(5, 6, 0x26, 0, 0x80 | 2, {16, 0x28}));
    QCOMPARE(FLog->DisplayControl().Mode, dmTimed);
    QCOMPARE(redraw.count(), 5); // the sixth waits for the timer
    // Twenty more entries while timed cause no redraw; the next tick draws them all at once.
    for (int i = 0; i < 20; ++i) Feed(*FLog, Send(i, 6, 0x26, 0, 0x80 | 2, {16, 0x28}));
    QCOMPARE(redraw.count(), 5);
    FLog->DisplayUpdateTimerTimer();
    QCOMPARE(redraw.count(), 6);
    QCOMPARE(FLog->DisplayControl().Mode, dmTimed);
    QVERIFY(FLog->LoggingActiv());
    QCOMPARE(active.count(), 1);
    // A quiet half second switches back; the logging flag stays while entries arrived within the
    // last five periods (2.5 s): the busy one and four quiet ones.
    for (int i = 0; i < 4; ++i) {
        FLog->DisplayUpdateTimerTimer();
        QCOMPARE(FLog->DisplayControl().Mode, dmAtOnce);
        QVERIFY(FLog->LoggingActiv());
    }
    FLog->DisplayUpdateTimerTimer();
    QVERIFY(!FLog->LoggingActiv());
    QCOMPARE(active.count(), 2);
    QCOMPARE(redraw.count(), 6);
}

// 100 sends written at once plus one joined cycle make 101 entries at 37 bytes each, and the
// five-edge record adds 310 bytes to the byte counter.
void TstTrafficLog::writeRate() {
    QSignalSpy title(FLog, &TKVXTrafficLog::TitleChanged);
    for (int i = 0; i < 100; ++i) Feed(*FLog, Send(i, 6, 0x26, 0, 0x80 | 2, {16, 0x28}));
    Feed(*FLog, {Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Recv(1, 0, 1, {0x55}), Edges(1, 5)});
    QCOMPARE(FLog->SaveBytesPerTime(), qint64(101 * 37 + 310));
    // The timer tick turns the counted bytes into the rate text and restarts the count; the title
    // then shows the rate after the source and file name.
    FLog->SaveBytesTimerTimer();
    // (101 * 37 + 310) bytes in 10 s = 1456.9 kByte/h
    QCOMPARE(FLog->RateText(), QStringLiteral("1457 kByte/h"));
    QCOMPARE(FLog->SaveBytesPerTime(), qint64(0));
    QCOMPARE(FLog->Title(), QStringLiteral("KVX Traffic  (KVX Module -> temp.trf --- 1457 kByte/h)"));
    QVERIFY(title.count() >= 1);
}

// Entries mark the log changed; ClearList empties the file, keeps the log view and clears the
// changed flag.
void TstTrafficLog::clearListAndRestart() {
    Feed(*FLog, {Send(1, 6, 0x26, 0, 0x80 | 2, {16, 0x28}), Send(2, 6, 0x26, 0, 0x80 | 2, {16, 0x28})});
    QVERIFY(FLog->Changed());
    QSignalSpy reset(FLog, &TKVXTrafficLog::LogReset);
    FLog->ClearList();
    QVERIFY(reset.count() >= 1);
    QCOMPARE(FLog->TrafficFile().Count, qint64(0));
    QCOMPARE(FLog->ViewMode(), vmLogView);
    QVERIFY(!FLog->Changed());
    // Stopping and starting again continues the temporary log as it is.
    Feed(*FLog, Send(3, 6, 0x26, 0, 0x80 | 2, {16, 0x28}));
    FLog->StopLogging();
    // LoggingModeClick after a stop resumes the same temporary file, so the entry from before the
    // stop stays as index 0 and the new one follows.
    FLog->LoggingModeClick();
    QCOMPARE(FLog->ViewMode(), vmLogView);
    QCOMPARE(FLog->TrafficFile().Count, qint64(1));
    Feed(*FLog, Send(4, 6, 0x26, 0, 0x80 | 2, {17, 0x28}));
    QCOMPARE(FLog->TrafficFile().Count, qint64(2));
    TKVXLogData e;
    ReadTraffic(FLog->TrafficFile(), 1, e);
    QCOMPARE(int(e.Address), 17);
}

// A send waiting for its answer is not in the file; StartLogging writes it with the waiting flag
// instead of dropping it.
void TstTrafficLog::startLoggingKeepsAWaitingSend() {
    // Showing the window starts logging again while a send waits for its answer: the send is kept.
    Feed(*FLog, Send(1, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}));
    QVERIFY(FLog->SendCyclePending());
    QCOMPARE(FLog->TrafficFile().Count, qint64(0));
    FLog->StartLogging();
    QVERIFY(!FLog->SendCyclePending());
    QCOMPARE(FLog->TrafficFile().Count, qint64(1));
    TKVXLogData e;
    ReadTraffic(FLog->TrafficFile(), 0, e);
    QCOMPARE(int(e.Address), 16);
    QCOMPARE(int(e.Command), 0x28);
    QVERIFY(e.Has(adWaitingForRecvData));
    // Started again from a stopped log nothing is pending and nothing is added.
    FLog->StopLogging();
    FLog->StartLogging();
    QCOMPARE(FLog->TrafficFile().Count, qint64(1));
}

namespace {
// Limits the size of every file this process writes, so that a write beyond it really fails (EFBIG
// instead of the signal); the old limit comes back at the end of the scope.
class TFileSizeLimit {
public:
    // Sets only the soft limit of the process and records whether setrlimit succeeded in Ok; the
    // limit is per process, so it applies to the log's files too.
    explicit TFileSizeLimit(rlim_t bytes) {
        // With SIGXFSZ ignored, a write past the limit returns an error rather than ending the
        // process.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit l = FOld;
        l.rlim_cur = bytes;
        Ok = setrlimit(RLIMIT_FSIZE, &l) == 0;
    }
    // Puts the old limit back first and only then the old signal handler, so the ignored signal
    // covers the whole limited span.
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    bool Ok = false;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};
} // namespace

// The failure signal must come once however many writes fail, and recovery once, at the first
// write that succeeds again.
void TstTrafficLog::writeFailureIsReportedOnce() {
    QSignalSpy failed(FLog, &TKVXTrafficLog::LogWriteFailed);
    QSignalSpy recovered(FLog, &TKVXTrafficLog::LogWriteRecovered);
    // One more entry than fits in 64 KiB, so three of these fill more than three append blocks and
    // surely pass the 8 KiB limit.
    const qint64 perBlock = 64 * 1024 / cKVXLogDataSize + 1; // entries that fill one append block
    {
        TFileSizeLimit limit(8 * 1024);
        QVERIFY(limit.Ok);
        for (qint64 i = 0; i < 3 * perBlock; ++i) Feed(*FLog, Send(int(i), 6, 0x26, 0, 0x80 | 2, {16, 0x28}));
        // The timer tick forces buffered entries out while the limit still holds.
        FLog->DisplayUpdateTimerTimer();
    }
    QCOMPARE(failed.count(), 1);
    QVERIFY(!failed.at(0).at(0).toString().isEmpty());
    QVERIFY(FLog->WriteFailed());
    QCOMPARE(recovered.count(), 0);
    // Only what reached the file is counted, and it reads back.
    TLogFile& f = FLog->TrafficFile();
    // Count stays below what 8 KiB holds, so entries that never reached the file are not counted.
    QVERIFY(f.Count < 8 * 1024 / cKVXLogDataSize);
    TKVXLogData e;
    QVERIFY(ReadTraffic(f, f.Count - 1, e));
    QCOMPARE(int(e.Address), 16);
    // The next write that reaches the file ends the failure.
    const qint64 before = f.Count;
    // The limit is gone here; this entry to address 17 and the tick that flushes it end the
    // failure.
    Feed(*FLog, Send(1, 6, 0x26, 0, 0x80 | 2, {17, 0x28}));
    FLog->DisplayUpdateTimerTimer();
    QCOMPARE(recovered.count(), 1);
    QCOMPARE(f.Count, before + 1);
    QVERIFY(ReadTraffic(f, before, e));
    QCOMPARE(int(e.Address), 17);
    QCOMPARE(failed.count(), 1);
}

// Overwriting the start of the stopped log's file breaks its header; StartLogging must then
// recreate both files empty rather than append to them.
void TstTrafficLog::damagedTemporaryFileIsRecreated() {
    Feed(*FLog, Send(1, 6, 0x26, 0, 0x80 | 2, {16, 0x28}));
    FLog->StopLogging();
    {
        QFile f(FLog->TrafficFileName());
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.write("garbage");
    }
    FLog->StartLogging();
    QVERIFY(FLog->TrafficFile().HeaderValid());
    QCOMPARE(FLog->TrafficFile().Count, qint64(0));
    // The edges of the new cycle must attach, which shows the edges file was rebuilt along with
    // the traffic file.
    Feed(*FLog, {Send(2, 6, 0x26, 0, 2 | 1 << 3, {16, 0x28}), Recv(2, 0, 1, {0x55}), Edges(2, 5)});
    QCOMPARE(FLog->TrafficFile().Count, qint64(1));
    TKVXLogData e;
    QVERIFY(ReadTraffic(FLog->TrafficFile(), 0, e));
    QVERIFY(e.Has(adEdges));
    TKVXLogEdges edges;
    QVERIFY(ReadEdges(FLog->EdgesFile(), e.PEdges, edges));
    QCOMPARE(int(edges.TotalEdges), 5);
    QVERIFY(!FLog->WriteFailed());
}

// Settings written from one log and read into a second one in the same directory must give back
// the filter, options and auto scroll.
void TstTrafficLog::settingsRoundTrip() {
    const QString iniName = FDir.filePath(QStringLiteral("settings.ini"));
    {
        TIniFileX ini(iniName);
        FLog->Selection().List(skRecvStatus).Items[0].Checked = false;
        FLog->SelectionChanged();
        FLog->SetFilterOn(true);
        FLog->SetOption(loLogTriggeredTraffic, true);
        FLog->SetOption(loLogWaveForm, true);
        FLog->SetAutoScroll(false);
        FLog->WriteSettings(ini);
    }
    TKVXTrafficLog other(FDir.filePath(QStringLiteral("~other")), FTexts.get());
    TIniFileX ini(iniName);
    other.ReadSettings(ini);
    QVERIFY(other.FilterOn());
    QVERIFY(!other.Selection().List(skRecvStatus).Items[0].Checked);
    QVERIFY(other.Selection().List(skRecvStatus).Items[1].Checked);
    QVERIFY(other.Option(loLogTriggeredTraffic));
    QVERIFY(other.Option(loLogWaveForm));
    QVERIFY(!other.Option(loLogTraffic));
    QVERIFY(!other.AutoScroll());
    // The mode bytes follow from the options read: triggered traffic gives 3 and waveform always
    // gives 2, the same values the mode requests carry.
    QCOMPARE(int(other.TrafficModeByte()), 3);
    QCOMPARE(int(other.WaveformModeByte()), 2);
}

// Without a test clock the log reads the time of day once for the datagrams of one pass of the
// event loop; an entry after the loop has waited gets its own, later time.
void TstTrafficLog::realClockReadAgainAfterTheEventLoop() {
    // An empty clock switches to the real time of day, read once per pass of the event loop.
    FLog->SetClock({});
    // Milliseconds from entry a to entry b, across midnight too.
    auto gap = [this](qint64 a, qint64 b) {
        TKVXLogData ea, eb;
        ReadTraffic(FLog->TrafficFile(), a, ea);
        ReadTraffic(FLog->TrafficFile(), b, eb);
        return std::fmod((eb.LTime - ea.LTime) * 86400000.0 + 86400000.0, 86400000.0);
    };
    const QList<TDg> pair{Send(5, 6, 0x26, 10, 2 | 1 << 3, {16, 0x28}), Recv(5, 0, 1, {0x55})};
    // Forty joined cycles inside one pass must all lie within a second of the first and of each
    // other.
    for (int i = 0; i < 40; ++i) Feed(*FLog, pair); // more entries than one clock reading serves
    QCOMPARE(FLog->TrafficFile().Count, qint64(40));
    for (qint64 i = 1; i < 40; ++i) QVERIFY(gap(0, i) < 1000 && gap(i - 1, i) < 1000);
    QVERIFY(kvxtest::LetTimePass(40)); // the event loop waits; the clock moves on
    Feed(*FLog, pair);
    QCOMPARE(FLog->TrafficFile().Count, qint64(41));
    // After the loop has waited, the next entry gets a fresh reading at least 30 ms after entry
    // 39.
    QVERIFY2(gap(39, 40) >= 30, qPrintable(QString::number(gap(39, 40))));
}

// Runs the test class without a GUI application, since only signals and the event loop are needed.
QTEST_GUILESS_MAIN(TstTrafficLog)
#include "tst_traffic_log.moc"
