// The element search of the autodetection engine, headless on a hub without a link: the rotary switch
// codes, the initialisation forms with their address type rules, the bus type order by the options,
// the topology types, the element node texts, and the rows of the state machine that must finish the
// element and go on after an error status (never a second serial reading, no endless current reading).

#include "analog_mailbox.h"
#include "autodetect_engine.h"
#include "com_hub.h"
#include "datagram_types.h"
#include "driver_packets.h"
#include "kvx_texts.h"

#include <QtTest>

namespace {

// Renders a sent datagram as "<DType>: <hex bytes>". The payload length is Size minus the 8 that
// Answer adds, clamped at 0 so a short frame gives empty hex. A 3-byte payload on a single-step
// command therefore reads like "<type>: 02 05 3b".
QString Text(const TDebugDatagram& frame) {
    const int n = qMax(0, int(frame.Size) - 8);
    return QStringLiteral("%1: %2").arg(frame.DType).arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(frame.Data), n).toHex(' ')));
}
// Builds the expected text of a single-step bus command in the same form as Text, so it can be
// compared with Sent directly. The hex must be lowercase and space-separated, as
// QByteArray::toHex(' ') writes it.
QString Bus(const char* hex) { return QStringLiteral("%1: %2").arg(DTPMSingleStepCommandLL).arg(QLatin1String(hex)); }

// The element type names as shipped.
const TKVXTexts* ShippedTexts() {
    // Built once on the first call, so every TOffline in the process shares one texts object. Its
    // files come from the data directory under KVX_SOURCE_DIR, which must be set when the tests
    // run.
    static TKVXTexts* t = [] {
        auto* texts = new TKVXTexts;
        const QString data = qEnvironmentVariable("KVX_SOURCE_DIR") + QStringLiteral("/data/");
        texts->SetElementTypeFile(data + QStringLiteral("KVXElTyp.xml"));
        texts->SetDebugCommandsFile(data + QStringLiteral("KVXDebug.xml"));
        return texts;
    }();
    return t;
}

// An engine on a hub without a link; the datagrams it sends are recorded, the switch sequence and the
// run control are counted.
struct TOffline {
    // Members are initialised in declaration order, so Hub must stay above Packets, Mailbox and
    // Engine, which all take it in their initialisers.
    TCOM Hub;
    TDriverPacketService Packets{Hub};
    TAnalogMailbox Mailbox{Hub};
    TAutodetectEngine Engine{Hub, ShippedTexts(), &Packets, &Mailbox, nullptr};
    // Each datagram the engine sends to the DTPMData receiver, in Text form; tests clear it before
    // the step they check.
    QStringList Sent;
    // Each module switch state the engine asks for, in order of the requests.
    QList<int> Switched;
    // How many times the engine called OnFinishIt; setNextBusType expects exactly 1 when the run
    // ends.
    int Finished = 0;
    TOffline() {
        Hub.SetApplicationStarted(true);
        // Records what the engine sends instead of passing it to a link, so tests can compare
        // exact datagrams.
        Hub.RegisterReceiver(DTPMData, [this](const TDebugDatagram& d) { Sent << Text(d); });
        // Answers the engine's AUX 12 V question with yes.
        Engine.Aux12VChecked = [] { return true; };
        Engine.OnModuleSwitchControl = [this](TModuleSwitchState s) { Switched << int(s); };
        Engine.OnFinishIt = [this] { ++Finished; };
        // Activation may itself send datagrams; clearing Sent afterwards leaves each test only
        // what its own steps cause.
        Engine.SetActive(true);
        Sent.clear();
    }
    // Feeds a payload to the hub as a single-step response from the module. Size is raised by 8 to
    // match the header length that Text subtracts. In these tests the payload bytes are 02, the
    // element address, the command answered, a status (00 in good answers, 04 in error rows), then
    // the data.
    void Answer(const QByteArray& data) {
        TDebugDatagram d = MakeDatagram(DTMPSingleStepRespondLL, data);
        d.Size = uint16_t(d.Size + 8);
        Hub.DoTransceiveEvents(d, tcKVXModule);
    }
};

} // namespace

// Each xxx_data slot supplies the rows that QtTest runs through the slot xxx of the same name.
class TstAutodetectSearch : public QObject {
    Q_OBJECT
private slots:
    void rotaryCodes_data();
    void rotaryCodes();
    void initializeNE_data();
    void initializeNE();
    void setNextBusType_data();
    void setNextBusType();
    void topologyType_data();
    void topologyType();
    void nodeTexts_data();
    void nodeTexts();
    void errorRowsFinishTheElement_data();
    void errorRowsFinishTheElement();
    void zeroCurrentIsReadThreeTimes();
    void fullCurrentPath();
};

// Each row pairs an address with the lo and hi values AddressToRotarySwitch must return. lo is
// written as low nibble plus 16 times high nibble; 17 gives 3 + 16*14 = 227 = 0xe3, which is the
// last byte of the "rotary 17" datagram in initializeNE_data.
void TstAutodetectSearch::rotaryCodes_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("hi");
    QTest::newRow("1") << 1 << 14 << 0;
    QTest::newRow("17") << 17 << 3 + 16 * 14 << 0;
    QTest::newRow("280") << 280 << 0 + 16 * 8 << 1;
    QTest::newRow("299") << 299 << 7 + 16 * 7 << 1;
    QTest::newRow("100") << 100 << 0 << 2;
}

// AddressToRotarySwitch is static, so no engine is built here.
void TstAutodetectSearch::rotaryCodes() {
    QFETCH(int, address);
    QFETCH(int, lo);
    QFETCH(int, hi);
    const TRotarySwitch r = TAutodetectEngine::AddressToRotarySwitch(address);
    QCOMPARE(int(r.lo), lo);
    QCOMPARE(int(r.hi), hi);
}

// Rows give the mode, the entry's address type before and after, and the one datagram expected. An
// empty sent means InitializeNE must send nothing and return false. The address shows in the
// datagram: 5 appears as 85 in the first classic row and as 05 with the FET, and 130 as 82 in the
// neo form. Only the FET rows expect the send delay to start.
void TstAutodetectSearch::initializeNE_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("topology");
    QTest::addColumn<int>("before"); // the entry's AddressType before
    QTest::addColumn<int>("manual");
    QTest::addColumn<bool>("fet");
    QTest::addColumn<QString>("sent"); // empty: nothing sent, false
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("delay");
    // With topology detection on and a stopped entry, a classic init uses the two-byte form; the
    // "second try" row shows that a classic entry without topology detection is re-sent in the neo
    // form and becomes amNeoClassic.
    QTest::newRow("classic, first") << int(amClassic) << 5 << true << int(amStopped) << 0 << false << Bus("01 85") << int(amClassic) << 0;
    QTest::newRow("classic with FET") << int(amClassic) << 5 << true << int(amStopped) << 0 << true << Bus("01 05") << int(amClassic) << 100;
    QTest::newRow("classic, second try as neo") << int(amClassic) << 5 << false << int(amClassic) << 0 << false << Bus("02 05 3b")
                                                << int(amNeoClassic) << 0;
    QTest::newRow("classic above 127") << int(amClassic) << 130 << true << int(amStopped) << 0 << false << Bus("02 82 3b")
                                       << int(amNeoClassic) << 0;
    QTest::newRow("classic poll of 0") << int(amClassic) << 0 << true << int(amStopped) << 0 << false << Bus("01 80") << int(amClassic) << 0;
    QTest::newRow("classic beyond the limit") << int(amClassic) << 255 << true << int(amStopped) << 0 << false << QString()
                                              << int(amStopped) << 0;
    QTest::newRow("neo while the type is open") << int(amNeoClassic) << 5 << true << int(amStopped) << 0 << false << Bus("02 05 3b")
                                                << int(amNeoClassic) << 0;
    QTest::newRow("neo with FET") << int(amNeoClassic) << 5 << true << int(amStopped) << 0 << true << Bus("02 05 3a")
                                  << int(amNeoClassic) << 100;
    QTest::newRow("neo after a classic init") << int(amNeoClassic) << 5 << false << int(amClassic) << 0 << false << Bus("02 05 3b")
                                              << int(amNeoClassic) << 0;
    QTest::newRow("neo goes classic") << int(amNeoClassic) << 5 << false << int(amStopped) << 0 << false << Bus("01 85")
                                      << int(amClassic) << 0;
    QTest::newRow("rotary 17") << int(amRotarySwitch) << 17 << false << int(amStopped) << 0 << false << Bus("03 11 b8 e3")
                               << int(amRotarySwitch) << 0;
    QTest::newRow("rotary, manual 280") << int(amRotarySwitch) << 5 << false << int(amStopped) << 280 << false << Bus("03 05 b9 80")
                                        << int(amRotarySwitch) << 0;
    QTest::newRow("rotary 0") << int(amRotarySwitch) << 0 << false << int(amStopped) << 0 << false << QString() << int(amStopped) << 0;
    QTest::newRow("binary 200") << int(amBinarySwitch) << 200 << false << int(amStopped) << 0 << false << Bus("03 c8 bc c8")
                                << int(amBinarySwitch) << 0;
    QTest::newRow("mixed") << int(amMixed) << 5 << false << int(amStopped) << 0 << false << QString() << int(amStopped) << 0;
}

// The limit of 254 makes 255 the only address here beyond it. The checks are the return value,
// exactly one datagram or none, the entry's address type after the call and whether the send delay
// runs.
void TstAutodetectSearch::initializeNE() {
    QFETCH(int, mode);
    QFETCH(int, address);
    QFETCH(bool, topology);
    QFETCH(int, before);
    QFETCH(int, manual);
    QFETCH(bool, fet);
    QFETCH(QString, sent);
    QFETCH(int, after);
    QFETCH(int, delay);
    TOffline o;
    TAutodetectEngine& e = o.Engine;
    e.iMaxAutodetectElements = 254;
    e.bTopologyDetect = topology;
    e.DetectedElements[size_t(address)].AddressType = TAutodetectMode(before);
    e.DetectedElements[size_t(address)].ManualAddress = manual;
    QCOMPARE(e.InitializeNE(address, fet, TAutodetectMode(mode)), !sent.isEmpty());
    QCOMPARE(o.Sent, sent.isEmpty() ? QStringList() : QStringList{sent});
    QCOMPARE(int(e.DetectedElements[size_t(address)].AddressType), after);
    QCOMPARE(e.SendDelayRunning(), delay > 0);
}

// Rows trace the bus type order. Classic comes first, then neo without T-TAP or rotary with it,
// and binary after rotary. When nothing is left, after neo or with neo unchecked, the run finishes
// with the mode amMixed. "classic unchecked ends the run" moves to amClassic yet still finishes.
void TstAutodetectSearch::setNextBusType_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("classic");
    QTest::addColumn<bool>("ttap");
    QTest::addColumn<bool>("neo");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("finished");
    QTest::newRow("start: classic") << int(amStopped) << true << false << true << int(amClassic) << 127 << false;
    QTest::newRow("classic unchecked ends the run") << int(amStopped) << false << true << true << int(amClassic) << 254 << true;
    QTest::newRow("after classic without T-TAP") << int(amClassic) << true << false << true << int(amNeoClassic) << 254 << false;
    QTest::newRow("after classic with T-TAP") << int(amClassic) << true << true << true << int(amRotarySwitch) << 254 << false;
    QTest::newRow("rotary then binary") << int(amRotarySwitch) << true << true << true << int(amBinarySwitch) << 254 << false;
    QTest::newRow("nothing after classic") << int(amClassic) << true << false << false << int(amMixed) << 127 << true;
    QTest::newRow("after neo") << int(amNeoClassic) << true << true << true << int(amMixed) << 127 << true;
}

void TstAutodetectSearch::setNextBusType() {
    QFETCH(int, from);
    QFETCH(bool, classic);
    QFETCH(bool, ttap);
    QFETCH(bool, neo);
    QFETCH(int, to);
    QFETCH(int, limit);
    QFETCH(bool, finished);
    TOffline o;
    TAutodetectEngine& e = o.Engine;
    e.Options.Classic = classic;
    e.Options.TTap = ttap;
    e.Options.NeoClassic = neo;
    // The starting limit is 254 only for a start without classic and 127 otherwise. The finishing
    // rows then check the limit is left as it was, while continuing rows expect 254.
    e.iMaxAutodetectElements = from == amStopped && !classic ? 254 : 127;
    e.AutodetectMode = TAutodetectMode(from);
    // A nonzero start address makes the reset visible: 1 when a next bus type starts, 0 when the
    // run finishes.
    e.iActAddress = 9;
    e.ActStub = Stub2; // the end of the run does not reach back to stub 1
    QCOMPARE(e.SetNextBusType(), !finished);
    QCOMPARE(int(e.AutodetectMode), to);
    QCOMPARE(int(e.LastAutodetectMode), to);
    QCOMPARE(e.iActAddress, finished ? 0 : 1);
    QCOMPARE(e.iMaxAutodetectElements, limit);
    QCOMPARE(o.Finished, finished ? 1 : 0);
}

// Type 38 gives ttBranch whether or not a branch search is running. Another type gives ttInBranch,
// and is marked in a branch, only while iBranchElement is set in a neo search. In rotary mode the
// first element in a node is the T-tap switch element, and in binary mode it is a plain T-tap. A
// stopped engine gives ttNone.
void TstAutodetectSearch::topologyType_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("branchElement");
    QTest::addColumn<bool>("firstInNode");
    QTest::addColumn<int>("topology");
    QTest::addColumn<bool>("inBranch");
    QTest::newRow("classic") << int(amClassic) << 6 << 0 << false << int(ttClassic) << false;
    QTest::newRow("ZelBox") << int(amClassic) << 38 << 0 << false << int(ttBranch) << false;
    QTest::newRow("ZelBox inside a branch search") << int(amNeoClassic) << 38 << 3 << false << int(ttBranch) << false;
    QTest::newRow("behind a ZelBox") << int(amNeoClassic) << 6 << 3 << false << int(ttInBranch) << true;
    QTest::newRow("T-tap switch element") << int(amRotarySwitch) << 6 << 0 << true << int(ttTTapSwitch) << false;
    QTest::newRow("T-tap element") << int(amBinarySwitch) << 6 << 0 << false << int(ttTTap) << false;
    QTest::newRow("stopped") << int(amStopped) << 6 << 0 << false << int(ttNone) << false;
}

void TstAutodetectSearch::topologyType() {
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(int, branchElement);
    QFETCH(bool, firstInNode);
    QFETCH(int, topology);
    QFETCH(bool, inBranch);
    TOffline o;
    TAutodetectEngine& e = o.Engine;
    e.AutodetectMode = TAutodetectMode(mode);
    e.iBranchElement = branchElement;
    e.bFirstElementInNode = firstInNode;
    e.DetectedElements[4].byNeType = uint8_t(type);
    // Presetting bInBranch to the opposite of the expected value proves that NETopologyType writes
    // the flag in both directions.
    e.DetectedElements[4].bInBranch = !inBranch;
    QCOMPARE(int(e.NETopologyType(4)), topology);
    QCOMPARE(e.DetectedElements[4].bInBranch, inBranch);
}

// Texts hold the place, the bus kind, the type name and, for a positive serial, "S/N:" with the
// serial padded as shown (100234 as 0100234, 1234567 unchanged). Address 5 is "3.2", second in the
// branch of element 3, and 7 is "4" because the branch counts as one place. A manual address of
// 280 replaces the place and adds the out-of-range note.
void TstAutodetectSearch::nodeTexts_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("serial");
    QTest::addColumn<int>("manual");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("serial with its leading 0") << 1 << 100234 << 0 << int(amClassic)
                                               << QStringLiteral("1  classic  OD 3100 Optical Detector  S/N:0100234");
    QTest::newRow("seven digits") << 1 << 1234567 << 0 << int(amClassic) << QStringLiteral("1  classic  OD 3100 Optical Detector  S/N:1234567");
    QTest::newRow("no serial") << 1 << -1 << 0 << int(amNeoClassic) << QStringLiteral("1  KVXi  OD 3100 Optical Detector");
    QTest::newRow("second in the branch of the third") << 5 << 0 << 0 << int(amClassic) << QStringLiteral("3.2  classic  OD 3100 Optical Detector");
    QTest::newRow("after the branch") << 7 << 0 << 0 << int(amClassic) << QStringLiteral("4  classic  OD 3100 Optical Detector");
    QTest::newRow("switch address out of range") << 2 << 0 << 280 << int(amRotarySwitch)
                                                 << QStringLiteral("280  T-Tap  OD 3100 Optical Detector  - address switch out of range");
}

void TstAutodetectSearch::nodeTexts() {
    QFETCH(int, address);
    QFETCH(int, serial);
    QFETCH(int, manual);
    QFETCH(int, mode);
    QFETCH(QString, text);
    TOffline o;
    TAutodetectEngine& e = o.Engine;
    // 1, 2, a ZelBox at 3 with a branch of 4, 5, 6, then 7 on the loop.
    for (int a = 1; a <= 7; ++a) {
        e.DetectedElements[size_t(a)].byNeType = 6;
        e.DetectedElements[size_t(a)].byKvxChipCurrentValue = 2;
        e.DetectedElements[size_t(a)].bInBranch = a >= 4 && a <= 6;
    }
    // Making element 3 type 38 turns 4 to 6, marked in a branch above, into its branch.
    e.DetectedElements[3].byNeType = 38;
    TElement& el = e.DetectedElements[size_t(address)];
    el.iSerialNo = serial;
    el.ManualAddress = manual;
    el.AddressType = TAutodetectMode(mode);
    QCOMPARE(e.ElementNodeText(address), text);
}

// A row with an error status logs it with the status text and finishes the element: the search goes
// on (here to the end of the stub, the element being neo-classic) and no serial number is read again.
void TstAutodetectSearch::errorRowsFinishTheElement_data() {
    // Columns: the state the engine waits in, the command the error answer names, the serial held
    // before, and the index of the log message expected. Rows from the APL version on start with a
    // partial serial (0, 34h, 1234h).
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("serial");
    QTest::addColumn<int>("log");
    QTest::newRow("sub type") << int(asSubTypeGet) << 0x83 << -1 << int(clmErrorGetNeType);
    QTest::newRow("dummy setup 1") << int(asDummyFapSetup1) << 0x00 << -1 << int(clmErrorGetNeType);
    QTest::newRow("dummy setup 2") << int(asDummyFapSetup2) << 0x00 << -1 << int(clmErrorGetNeType);
    QTest::newRow("dummy setup 3") << int(asDummyFapSetup3) << 0x00 << -1 << int(clmErrorGetNeType);
    QTest::newRow("sub type 2") << int(asSubType2Get) << 0x87 << -1 << int(clmErrorGetNeType);
    QTest::newRow("branch switch 2") << int(asZelFet2On) << 0x00 << -1 << int(clmErrorFetOn);
    QTest::newRow("APL version") << int(asGetAPLVersion) << 0x83 << 0 << int(clmGetAPLVersion);
    QTest::newRow("serial low") << int(asGetSerialNoLow) << 0x84 << 0 << int(clmGetSerialLow);
    QTest::newRow("serial mid") << int(asGetSerialNoMid) << 0x85 << 0x34 << int(clmGetSerialMid);
    QTest::newRow("serial high") << int(asGetSerialNoHigh) << 0x86 << 0x1234 << int(clmGetSerialHigh);
}

void TstAutodetectSearch::errorRowsFinishTheElement() {
    QFETCH(int, state);
    QFETCH(int, command);
    QFETCH(int, serial);
    QFETCH(int, log);
    TOffline o;
    TAutodetectEngine& e = o.Engine;
    e.AutodetectMode = amNeoClassic;
    e.ActStub = Stub1;
    e.AutodetectState = TAutodetectState(state);
    e.iActAddress = 3;
    e.iElementCount = 3;
    e.iMaxAutodetectElements = 254;
    // Element 3 is the last one counted and is neo-classic, so finishing it runs the search on to
    // the end of stub 1.
    TElement& el = e.DetectedElements[3];
    el.AddressType = amNeoClassic;
    el.byNeType = 7;
    el.ChipCurrentState = ccsTypeSpecific;
    el.iSerialNo = serial;
    el.Node = e.AddNode(-1, QStringLiteral("3"), 3);
    // Builds "02 03 <cmd> 04 00"; rightJustified keeps command 0 as "00", so 0x83 gives 02 03 83
    // 04 00 and 0 gives 02 03 00 04 00.
    o.Answer(QByteArray::fromHex(QByteArray::number(command, 16).rightJustified(2, '0').prepend("0203") + "0400"));
    // The error is logged exactly once.
    QCOMPARE(e.LogLines().size(), 1);
    // Only the part of the message before its %1 is compared, since the engine fills the rest in.
    QVERIFY2(e.LogLines().first().contains(TAutodetectTexts::LogMessages()[log].section(QStringLiteral("%1"), 0, 0)),
             qPrintable(e.LogLines().first()));
    // Messages with a placeholder must carry the receive error text for a wrong command answer.
    if (TAutodetectTexts::LogMessages()[log].contains(QLatin1String("%1")))
        QVERIFY2(e.LogLines().first().contains(ShippedTexts()->RecvErrorStr(rsWrongCmdAnswer)), qPrintable(e.LogLines().first()));
    // The only switch request is loop switch 1, at the end of stub 1; the element is finished, not
    // retried.
    QCOMPARE(o.Switched, QList<int>{int(lsLoopSwitch1)});
    // No sent datagram may read the APL version or the low serial byte of element 3 again.
    for (const QString& s : o.Sent) QVERIFY2(!s.contains(QLatin1String(" 03 83")) && !s.contains(QLatin1String(" 03 84")), qPrintable(s));
    // Relies on the serial states following asGetAPLVersion in the enum: the partial serial is
    // dropped to -1.
    if (state >= asGetAPLVersion) QCOMPARE(el.iSerialNo, -1);
}

// A chip current read as 0 is asked again twice; the third zero is taken as an error.
void TstAutodetectSearch::zeroCurrentIsReadThreeTimes() {
    TOffline o;
    TAutodetectEngine& e = o.Engine;
    e.AutodetectMode = amNeoClassic;
    e.ActStub = Stub1;
    e.AutodetectState = asCurrentGet;
    e.iActAddress = 3;
    e.iElementCount = 3;
    TElement& el = e.DetectedElements[3];
    el.AddressType = amNeoClassic;
    el.byNeType = 16;
    el.ChipCurrentState = ccsTypeSpecific;
    el.iSerialNo = -1;
    el.Node = e.AddNode(-1, QStringLiteral("3"), 3);
    // An answer to the current command 82h with value 0.
    const QByteArray zero = QByteArray::fromHex("0203820001" "00");
    o.Answer(zero);
    o.Answer(zero);
    // The first two zeros each only resend the current command for element 3, with nothing logged.
    QCOMPARE(o.Sent, (QStringList{Bus("02 03 82"), Bus("02 03 82")}));
    QVERIFY(e.LogLines().isEmpty());
    o.Sent.clear();
    // The third zero is the error: one log line, then the element is finished.
    o.Answer(zero);
    QCOMPARE(e.LogLines().size(), 1);
    QVERIFY(e.LogLines().first().contains(QLatin1String("while reading current")));
    // The element is finished and the search goes on: its line switch on.
    QCOMPARE(o.Sent, QStringList{Bus("02 03 21")});
    // The engine now waits for the answer to the line switch command.
    QCOMPARE(int(e.AutodetectState), int(asFetOn));
}

// An element that answers 0FFh goes through full current, reset, panel version, type, current and sub
// type, version 0 and its type's current value, then its serial number; each executed command is
// followed by the execute command, whose answer drives the next step.
void TstAutodetectSearch::fullCurrentPath() {
    TOffline o;
    TAutodetectEngine& e = o.Engine;
    // Shrinks the engine's waits, such as the delay after the type, so each step sends well within
    // the 2000 ms wait below.
    e.SetTimeScale(0.01);
    e.AutodetectMode = amNeoClassic;
    e.ActStub = Stub1;
    e.iMaxAutodetectElements = 254;
    e.AutodetectState = asNeTypeGet;
    e.iActAddress = 2;
    e.iElementCount = 2;
    TElement& el = e.DetectedElements[2];
    el.AddressType = amNeoClassic;
    el.Node = e.AddNode(-1, QStringLiteral("2"), 2);
    // The answer of element 2 to command `command`; then the one command that follows.
    const auto step = [&](int command, int a, const QString& expect) {
        o.Sent.clear();
        o.Answer(QByteArray::fromHex("0202") + char(command) + char(0) + char(1) + char(a));
        if (!QTest::qWaitFor([&] { return !o.Sent.isEmpty(); }, 2000)) return QStringLiteral("nothing sent after %1").arg(command);
        return o.Sent == QStringList{expect} ? QString() : QStringLiteral("after %1: %2").arg(command).arg(o.Sent.join(u'|'));
    };
    // Prints the mismatch as a warning, so a failing QVERIFY shows what the engine actually sent.
    const auto check = [&](int command, int a, const char* expect) {
        const QString r = step(command, a, Bus(expect));
        if (!r.isEmpty()) qWarning("%s", qPrintable(r));
        return r.isEmpty();
    };
    QVERIFY(check(0x01, 0xFF, "03 02 12 3f")); // type 0FFh: full chip current, executed
    QCOMPARE(int(el.ChipCurrentState), int(ccsFull));
    QVERIFY(check(0x12, 0x02, "02 02 00"));    // its execute (after the type delay)
    QVERIFY(check(0x00, 0x02, "02 02 28"));    // application reset, executed
    QVERIFY(check(0x28, 0x02, "02 02 00"));
    QVERIFY(check(0x00, 0x02, "03 02 47 80")); // panel version 80h
    QVERIFY(check(0x47, 0x02, "02 02 00"));
    QVERIFY(check(0x00, 0x02, "02 02 01"));    // type again
    // Type 10h = 16 is the standard sensor; it is kept both as the type and as the full current
    // type.
    QVERIFY(check(0x01, 0x10, "02 02 82"));    // a standard sensor: chip current
    QCOMPARE(int(el.byNeType), 16);
    QCOMPARE(int(el.byFullCurrNeType), 16);
    // The current answer 45h leaves byKvxChipCurrentValue at 5.
    QVERIFY(check(0x82, 0x45, "02 02 83"));    // sub type
    QCOMPARE(int(el.byKvxChipCurrentValue), 5);
    // The sub type is answered by hand because the command that follows is checked only by its
    // prefix; its value byte is the type's current value and is not fixed here.
    o.Sent.clear();
    o.Answer(QByteArray::fromHex("020283000101"));
    QCOMPARE(int(el.bySubType), 1);
    // Type 16 keeps its panel version; its chip current goes to the type's value.
    QCOMPARE(o.Sent.size(), 1);
    QVERIFY2(o.Sent.first().startsWith(Bus("03 02 12")), qPrintable(o.Sent.first()));
    QCOMPARE(int(el.ChipCurrentState), int(ccsTypeSpecific));
    QVERIFY(check(0x12, 0x02, "02 02 00"));
    QVERIFY(check(0x00, 0x02, "02 02 83")); // the application version, for the serial number
    QCOMPARE(int(e.AutodetectState), int(asGetAPLVersion));
    // APL version 03, then the serial bytes 34h low and 12h mid.
    QVERIFY(check(0x83, 0x03, "02 02 84"));
    QVERIFY(check(0x84, 0x34, "02 02 85"));
    QVERIFY(check(0x85, 0x12, "02 02 86"));
    o.Sent.clear();
    // The high byte 00 completes the serial 0x1234 = 4660, which the node text shows as 04660. It
    // is answered by hand so the serial, the node text and the next send can all be checked.
    o.Answer(QByteArray::fromHex("020286000100"));
    QCOMPARE(el.iSerialNo, 0x1234);
    QVERIFY2(e.Nodes()[el.Node].Text.endsWith(QLatin1String("S/N:04660")), qPrintable(e.Nodes()[el.Node].Text));
    // Done: its line switch goes on, executed.
    QCOMPARE(o.Sent, QStringList{Bus("02 02 21")});
    QCOMPARE(int(e.AutodetectState), int(asFetOn));
    // No module switch is requested while this element is searched.
    QVERIFY(o.Switched.isEmpty());
}

// Runs every private slot in declaration order, each test once per row of its data slot.
QTEST_MAIN(TstAutodetectSearch)
#include "tst_autodetect_search.moc"
