// The port description reader (lines -> pins, bad lines -> problems) and the port test engine: the
// read pass's request sequence, the operating mode report and clicks on the layout's rectangles.

#include "module_test_util.h"
#include "port_test.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kvxtest;

namespace {
// Builds a byte array from a brace list of byte values. The size comes from the list and not from
// a terminator, so zero bytes inside the list are kept.
QByteArray B(std::initializer_list<uint8_t> b) { return QByteArray(reinterpret_cast<const char*>(std::data(b)), int(b.size())); }

// Bundles a hub, a log of what is sent through it and a port test engine on that hub. Hub is
// declared before Engine, so it is built first and is ready when the engine is constructed with
// it.
struct TRig {
    TCOM Hub;
    TSentLog Log;
    TPortTestEngine Engine{Hub, nullptr};
    TRig() {
        // The log is attached before Start, so anything Start sends is already recorded.
        Log.Attach(Hub);
        Engine.Start();
    }
    void Load(const QByteArray& text) {
        // Loads description text straight into the engine's own port table, so later passes and
        // clicks use these pins.
        Engine.Ports().LoadText(text);
    }
    // Answers every mode and status request of the pass as the module would, in order.
    void AnswerPass(QMap<int, QPair<int, int>> bits = {}) {
        // Acts as the module: it takes the oldest logged request, feeds the matching answer and
        // repeats. It relies on each fed answer making the engine log its next request, and it
        // ends when nothing more is logged. The 1000 limit only stops a pass that never ends from
        // hanging the test.
        for (int guard = 0; guard < 1000; ++guard) {
            if (Log.Sent.isEmpty()) return;
            const auto req = Log.Sent.takeFirst();
            Requests.append(req);
            // The port is the first payload byte, and an empty payload counts as port 0.
            const int port = req.second.isEmpty() ? 0 : uint8_t(req.second.at(0));
            // Ports missing from bits answer mode 1 and level 0. As passAppliesAnswers shows, mode
            // 0 reads as output and mode 1 as input, so the default answer makes every pin an
            // input at level 0.
            const auto [mode, level] = bits.value(port, {1, 0});
            // Requests of any other type are recorded in Requests but get no answer.
            if (req.first == DTPMHwAccBitModeRequest)
                Feed(Hub, MakeDatagram(DTMPHwAccBitModeRespond, {uint8_t(port), uint8_t(mode)}));
            else if (req.first == DTPMHwAccBitStatusRequest)
                Feed(Hub, MakeDatagram(DTMPHwAccBitStatusRespond, {uint8_t(port), uint8_t(level)}));
        }
    }
    // Every request AnswerPass took from the log, in the order it was sent.
    QList<QPair<int, QByteArray>> Requests;
    // Feeds an operating mode answer whose only byte is m.
    void Mode(uint8_t m) { Feed(Hub, MakeDatagram(DTMPModuleOperatingModeRespond, {m})); }
};

// The sample has a title with leading blanks and a trailing // comment, a blank line and a comment
// line. It then has pins 1, 2, 5 and 7, and a last line with no pin number, which readerPins shows
// adds neither a pin nor a problem.
const QByteArray cSample = "  KVX-L Controller  // title line\r\n"
                           "\r\n"
                           "// a comment line\r\n"
                           "1, L, 1, I, , 0, P0.1, RXD\r\n"
                           "2, L, 2, O, E, 1, P0.2, _RESET, second, third\r\n"
                           "5, R, 0, Out, X, 0, P1.7\r\n"
                           "7, Right, 1, I, E, 0, VCC\r\n"
                           ", L, 1, I\r\n";
} // namespace

class TstPortTest : public QObject {
    Q_OBJECT
private slots:
    void readerPins() {
        TIoPorts ports;
        ports.LoadText(cSample);
        QCOMPARE(ports.FPortsTitle, QStringLiteral("KVX-L Controller"));
        QCOMPARE(ports.PinNumbers(), (QList<int>{1, 2, 5, 7}));
        QVERIFY(ports.Problems.isEmpty());
        const TIoPort* p1 = ports.Port(1);
        QCOMPARE(p1->FLeftRight, coLeft);
        // A spacing field of 1 gives 16, 2 gives 24 and 0 gives 10.
        QCOMPARE(p1->FSpacing, 16);
        QCOMPARE(p1->FMode, ioInput);
        QVERIFY(!p1->FModeEnabled);
        QVERIFY(!p1->FControlEnabled);
        // "P0.1" gives port 1. The digits after P are joined and the dot is dropped, so "P1.7"
        // gives 17 and, in portNumberIsDigits, "P2.5" gives 25.
        QCOMPARE(p1->FPortNr, 1);
        QCOMPARE(p1->Names[pnName1], QStringLiteral("RXD"));
        const TIoPort* p2 = ports.Port(2);
        QCOMPARE(p2->FSpacing, 24);
        QCOMPARE(p2->FMode, ioOutput);
        // The "E" field turns on both the mode and the control flag. Pin 1's empty field and pin
        // 5's "X" leave the mode flag off.
        QVERIFY(p2->FModeEnabled);
        QVERIFY(p2->FControlEnabled);
        QCOMPARE(p2->FControl, 1);
        QCOMPARE(p2->FPortNr, 2);
        // A leading underscore is not shown, but it marks the name as underlined.
        QCOMPARE(TIoPort::ShownName(p2->Names[pnName1]), QStringLiteral("RESET"));
        QVERIFY(TIoPort::Underlined(p2->Names[pnName1]));
        QCOMPARE(p2->Names[pnName3], QStringLiteral("third"));
        const TIoPort* p5 = ports.Port(5);
        QCOMPARE(p5->FLeftRight, coRight);
        QCOMPARE(p5->FSpacing, 10); // 0.6 of a row
        QCOMPARE(p5->FPortNr, 17);
        QVERIFY(!p5->FModeEnabled);
        const TIoPort* p7 = ports.Port(7);
        QCOMPARE(p7->FLeftRight, coRight);
        // A power name such as VCC in the port column leaves the pin without a port.
        QVERIFY(!p7->HasPort());
        // Rows on each side follow each other with their spacing.
        QCOMPARE(ports.RowTop(2) - ports.RowTop(1), 16);
        QCOMPARE(ports.RowTop(7) - ports.RowTop(5), 10);
        // The left side holds pins 1 and 2, so its height is 16 + 24 = 40.
        QCOMPARE(ports.FHeightL, 40);
    }

    // Problem texts begin with the file name only, not the path. Line numbers count from 1,
    // including the title line. A skipped line never blocks the lines after it.
    void readerProblems_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("pins");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("not decimal") << QByteArray("T\n1,L,1,I,,0,P1\nx3,L,1,I,,0,P3\n") << QList<int>{1}
                                     << QStringList{"f.msg, line 3: pin number \"x3\" is not a decimal number (line skipped)"};
        // Pins 0 and 101 are refused and 100 is kept, so the accepted range is 1..100 inclusive.
        QTest::newRow("out of range") << QByteArray("T\n0,L,1,I,,0,P1\n101,R,1,I,,0,P2\n100,R,1,I,,0,P3\n")
                                      << QList<int>{100}
                                      << QStringList{"f.msg, line 2: pin number 0 is outside 1..100 (line skipped)",
                                                     "f.msg, line 3: pin number 101 is outside 1..100 (line skipped)"};
        // The first use of a pin number wins, and a later line with the same number is reported.
        QTest::newRow("used twice") << QByteArray("T\n4,L,1,I,,0,P1\n4,R,1,I,,0,P2\n") << QList<int>{4}
                                    << QStringList{"f.msg, line 3: pin 4 is already used (line skipped)"};
        // "P25.6" joins to 256 and is refused like "P256". The eleven-digit number is reported
        // with all its digits rather than wrapping into range.
        QTest::newRow("port above 255") << QByteArray("T\n1,L,1,I,,0,P256\n2,L,1,I,,0,P25.6\n3,L,1,I,,0,P99999999999\n")
                                        << QList<int>{}
                                        << QStringList{"f.msg, line 2: port 256 is above 255 (line skipped)",
                                                       "f.msg, line 3: port 256 is above 255 (line skipped)",
                                                       "f.msg, line 4: port 99999999999 is above 255 (line skipped)"};
        // Trailing // comments are cut from the title and pin lines, a line that begins with // is
        // skipped, and "P003" reads as port 3.
        QTest::newRow("LF only, comments") << QByteArray("T // x\n// 1,L\n3,L,1,I,,0,P003 // c\n") << QList<int>{3}
                                           << QStringList{};
        // Blank lines before the title are passed over, and a file with only a title gives no pins
        // and no problems.
        QTest::newRow("only a title") << QByteArray("\n\nTitle\n") << QList<int>{} << QStringList{};
        QTest::newRow("empty") << QByteArray() << QList<int>{} << QStringList{};
    }
    void readerProblems() {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, pins);
        QFETCH(QStringList, problems);
        // The temporary directory is removed when dir goes out of scope at the end of the row.
        QTemporaryDir dir;
        const QString path = dir.filePath("f.msg");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        TIoPorts ports;
        // Skipped lines do not make LoadFile fail: it returns true and sets ConfigFileLoaded even
        // when every pin line is refused or the text is empty.
        QVERIFY(ports.LoadFile(path));
        QVERIFY(ports.ConfigFileLoaded);
        QCOMPARE(ports.PinNumbers(), pins);
        QCOMPARE(ports.ProblemTexts(), problems);
    }

    // Rows are stacked in file order, not pin order. Pin 9 is first at FTop, pin 2 follows 16
    // lower (pin 9's spacing), and pin 5 follows a further 24 lower (pin 2's spacing).
    void rowsInFileOrder() {
        TIoPorts ports;
        ports.LoadText("T\n9,L,1,I,,0,P1\n2,L,2,I,,0,P2\n5,L,1,I,,0,P3\n");
        QCOMPARE(ports.RowTop(9), ports.FTop);
        QCOMPARE(ports.RowTop(2), ports.FTop + 16);
        QCOMPARE(ports.RowTop(5), ports.FTop + 16 + 24);
        // The level rectangles of neighbouring rows must not overlap, or a click could hit two
        // pins at once.
        QVERIFY(!ports.LevelRect(2).intersects(ports.LevelRect(5)));
    }

    void portNumberIsDigits() {
        TIoPorts ports;
        ports.LoadText("T\n1,L,1,I,,0,P2.5\n");
        QCOMPARE(ports.Port(1)->FPortNr, 25);
        QVERIFY(ports.Problems.isEmpty());
    }

    // A missing file makes LoadFile return false and leaves one problem that starts with the file
    // name.
    void missingFile() {
        QTemporaryDir dir;
        TIoPorts ports;
        QVERIFY(!ports.LoadFile(dir.filePath("PortConfigNone.msg")));
        QVERIFY(!ports.ConfigFileLoaded);
        QVERIFY(ports.PinNumbers().isEmpty());
        QCOMPARE(ports.ProblemTexts().size(), 1);
        QVERIFY(ports.ProblemTexts()[0].startsWith("PortConfigNone.msg: "));
    }

    // A valid pin line followed by cMaxDescriptionFileSize blanks makes the file too large. The
    // whole file is refused, so even the valid first pin is not loaded.
    void bigFileRefused() {
        QTemporaryDir dir;
        const QString path = dir.filePath("PortConfigBig.msg");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("T\n1,L,1,I,,0,P1\n");
        f.write(QByteArray(cMaxDescriptionFileSize, ' '));
        f.close();
        TIoPorts ports;
        QVERIFY(!ports.LoadFile(path));
        QVERIFY(ports.PinNumbers().isEmpty());
    }

    // A pass asks only for pins that have a port, in file order. It starts at the first such pin
    // rather than pin 1 and passes over power pins such as GND and VCC.
    void readPass_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("ports"); // ports asked for, in order
        QTest::newRow("pins 1, 2, 5") << QByteArray("T\n1,L,1,I,,0,P10\n2,L,1,I,,0,P11\n5,R,1,I,,0,P12\n")
                                      << QList<int>{10, 11, 12};
        QTest::newRow("starts at pin 3") << QByteArray("T\n3,L,1,I,,0,P3\n4,L,1,I,,0,P4\n") << QList<int>{3, 4};
        QTest::newRow("power pin passed over") << QByteArray("T\n1,L,1,I,,0,GND\n2,L,1,I,,0,P7\n3,L,1,I,,0,VCC\n")
                                               << QList<int>{7};
    }
    void readPass() {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, ports);
        TRig r;
        r.Load(text);
        QSignalSpy done(&r.Engine, &TPortTestEngine::PassDone);
        // Starting the update logs the first request, and AnswerPass answers that one and each
        // request that follows.
        r.Engine.StartPortsUpdate();
        r.AnswerPass();
        // Each port gets a mode request followed by a status request, each with the port number as
        // its single payload byte.
        QList<QPair<int, QByteArray>> expected;
        for (int p : ports) {
            expected.append({DTPMHwAccBitModeRequest, B({uint8_t(p)})});
            expected.append({DTPMHwAccBitStatusRequest, B({uint8_t(p)})});
        }
        QCOMPARE(r.Requests, expected);
        // When the pass ends, PassDone is emitted once, UpdatePinNr is back at 0 and Reading
        // reports false.
        QCOMPARE(done.count(), 1);
        QCOMPARE(r.Engine.UpdatePinNr, 0);
        QVERIFY(!r.Engine.Reading());
    }

    void passAppliesAnswers() {
        TRig r;
        r.Load("T\n1,L,1,I,E,0,P10\n2,L,1,I,,0,P11\n");
        r.Engine.StartPortsUpdate();
        // Port 10 answers mode 0 and level 1, and port 11 answers mode 1 and level 1.
        r.AnswerPass({{10, {0, 1}}, {11, {1, 1}}});
        // Mode 0 makes pin 1 an output, and level 1 is stored as its state.
        QCOMPARE(r.Engine.Ports().Port(1)->FMode, ioOutput);
        QVERIFY(r.Engine.Ports().Port(1)->FControlEnabled);
        QCOMPARE(r.Engine.Ports().Port(1)->FState, 1);
        QCOMPARE(r.Engine.Ports().Port(2)->FMode, ioInput);
        // Pin 2 reads back as an input and its control stays disabled.
        QVERIFY(!r.Engine.Ports().Port(2)->FControlEnabled);
    }

    void foreignAnswerDoesNotAdvance() {
        TRig r;
        r.Load("T\n1,L,1,I,,0,P10\n2,L,1,I,,0,P11\n");
        r.Engine.StartPortsUpdate();
        // After the start only the first pin's mode request, for port 10, is outstanding.
        QCOMPARE(r.Log.Sent.size(), 1);
        // An answer for port 11 does not match the request the pass is waiting for.
        Feed(r.Hub, MakeDatagram(DTMPHwAccBitModeRespond, {11, 0})); // another port's answer
        // The foreign answer sends no next request, so the pass does not move on.
        QCOMPARE(r.Log.Sent.size(), 1);
        QCOMPARE(r.Engine.Ports().Port(2)->FMode, ioOutput); // still applied to its pin
        // "Update" during a pass starts again from the first pin.
        r.Log.Sent.clear();
        r.Engine.StartPortsUpdate();
        // The spy is made after the restart, so it counts only the end of the new pass.
        QSignalSpy done(&r.Engine, &TPortTestEngine::PassDone);
        r.AnswerPass();
        // The restarted pass covers both pins, a mode and a status request each, for 4 requests.
        QCOMPARE(r.Requests.size(), 4);
        QCOMPARE(done.count(), 1);
    }

    void operatingMode_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        // 0x80 and 0x81 give different texts and enabled states. 2 and 3 name the two test modes,
        // and the unlisted value 7 reads like 0x80: "Stopped" with the ports enabled.
        QTest::newRow("full stop") << 0x80 << "Stopped" << true;
        QTest::newRow("running with autostart") << 0x81 << "Running" << false;
        QTest::newRow("EMC") << 2 << "EMC Test" << false;
        QTest::newRow("T-Tap") << 3 << "T-Tap Test" << false;
        QTest::newRow("other") << 7 << "Stopped" << true;
    }
    void operatingMode() {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        TRig r;
        // Before any mode answer has come, the ports are not enabled.
        QVERIFY(!r.Engine.IoPortsEnabled());
        QSignalSpy redraw(&r.Engine, &TPortTestEngine::PinsChanged);
        r.Mode(uint8_t(mode));
        QCOMPARE(r.Engine.OperatingModeText(), text);
        QCOMPARE(r.Engine.IoPortsEnabled(), enabled);
        QCOMPARE(redraw.count(), 1);
        r.Mode(uint8_t(mode));
        QCOMPARE(redraw.count(), 1); // the same mode again redraws nothing
    }

    // Pin 1 is an input without E and pin 2 an output with E, both on the left. Pin 5 is a right
    // side output with control 1 and pin 6 a power pin. A level click sends the opposite of the
    // pin's control value: pin 2 goes from 0 to 1 and pin 5 from 1 to 0.
    void clicks_data() {
        QTest::addColumn<int>("pin");
        QTest::addColumn<bool>("level"); // the level control, else the direction control
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<int>("command"); // 0: nothing sent
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("output level") << 2 << true << true << DTPMHwAccBitControlCommand << B({11, 1});
        // Pin 2 is an output, and its direction click sends mode 1, which reads back as input.
        QTest::newRow("changeable direction") << 2 << false << true << DTPMHwAccBitModeCommand << B({11, 1});
        QTest::newRow("input level") << 1 << true << true << 0 << QByteArray();
        QTest::newRow("fixed direction") << 1 << false << true << 0 << QByteArray();
        QTest::newRow("output level while running") << 2 << true << false << 0 << QByteArray();
        QTest::newRow("right side output") << 5 << true << true << DTPMHwAccBitControlCommand << B({12, 0});
        QTest::newRow("power pin") << 6 << true << true << 0 << QByteArray();
    }
    void clicks() {
        QFETCH(int, pin);
        QFETCH(bool, level);
        QFETCH(bool, stopped);
        QFETCH(int, command);
        QFETCH(QByteArray, bytes);
        TRig r;
        r.Load("T\n1,L,1,I,,0,P10\n2,L,1,O,E,0,P11\n5,R,1,O,,1,P12\n6,R,1,O,,1,VCC\n");
        // Stopped rows feed mode 0, the others mode 1, and in mode 1 no click is sent.
        r.Mode(stopped ? 0 : 1);
        // Anything sent before the click is dropped, so only the click's own telegrams are
        // checked.
        r.Log.Sent.clear();
        const TIoPorts& ports = r.Engine.Ports();
        const QRect rect = level ? ports.LevelRect(pin) : ports.DirectionRect(pin);
        // The rectangle is checked even for rows that expect no command, so a refused click is the
        // engine's own decision and not a click that missed the control.
        QVERIFY(!rect.isEmpty());
        // ClickAt returns whether it sent a command.
        const bool sent = r.Engine.ClickAt(rect.center());
        QCOMPARE(sent, command != 0);
        if (command == 0) {
            QVERIFY(r.Log.Sent.isEmpty());
            return;
        }
        QCOMPARE(r.Log.Sent.first().first, command);
        QCOMPARE(r.Log.Sent.first().second, bytes);
        // The pin is read back at once.
        QCOMPARE(r.Log.Count(DTPMHwAccBitStatusRequest), 1);
    }

    void commStartAsksForMode() {
        TRig r;
        // The start of communication asks the module once for its operating mode.
        r.Hub.DoCommStartEvents();
        QCOMPARE(r.Log.Count(DTPMModuleOperatingModeRequest), 1);
    }
};

QTEST_GUILESS_MAIN(TstPortTest)
#include "tst_port_test.moc"
