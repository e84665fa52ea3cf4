// The datagram monitor's engine: row texts and file lines of every kind of datagram, the filters, the
// lamps, the bounded list and its batched announcements, the masked password, the text file and the
// save of the list.

#include "com_hub.h"
#include "datagram_monitor.h"
#include "kvx_texts.h"
#include "strtools.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A datagram as the hooks see it: Size holds the frame length.
TDebugDatagram HookFrame(int dtype, const QByteArray& data) {
    // The monitor works out the data length from Size less SerialFrameOverhead, so setting Size
    // here is what makes the data visible. The uint16_t cast keeps only the low 16 bits of the
    // sum; the tests use at most 40 bytes.
    TDebugDatagram d = MakeDatagram(dtype, data);
    d.Size = uint16_t(data.size() + SerialFrameOverhead);
    return d;
}

// Bytes 0, 1, 2 … n−1 give a dump that can be predicted: n = 3 shows "00 01 02 ", and n = 40 fills
// two full groups of 16 and a third of 8.
QByteArray Counting(int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i) b.append(char(i));
    return b;
}

// Four data bytes with the datagram's number.
QByteArray Numbered(int k) {
    // The number is stored least significant byte first, so k = 1000 becomes E8 03 00 00.
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((k >> (8 * i)) & 0xFF);
    return b;
}

int NumberOf(const TMonitorRecord& r) {
    int k = 0;
    // This reverses Numbered. The uint8_t cast stops a byte such as E8h from sign-extending and
    // spoiling the upper bits. Data shorter than four bytes reads only the bytes that are present.
    for (int i = 0; i < 4 && i < r.Data.size(); ++i) k |= int(uint8_t(r.Data[i])) << (8 * i);
    return k;
}

// Builds the runs of padding blanks that the expected row and file texts need.
QString Sp(int n) { return QString(n, QLatin1Char(' ')); }

// A file that cannot be opened yields an empty array, so comparisons fail and polling checks keep
// retrying instead of crashing.
QByteArray ReadAll(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name, and each row builds a new fixture.
class TestDatagramMonitor : public QObject {
    Q_OBJECT
    TKVXTexts FTexts;

    // A monitor of a shown window on a hub that is not started.
    struct TFixture {
        // Hub is declared before Monitor, so it is built first and destroyed last, and the pointer
        // the monitor receives stays valid for the monitor's whole life.
        TCOM Hub;
        TDatagramMonitor Monitor;
        explicit TFixture(const TKVXTexts* texts) : Monitor(&Hub, texts) {
            // A hidden monitor lists nothing, as pausedOrHidden checks. Both show flags are
            // switched on so that life-check and L3 datagrams are listed unless a test switches
            // them off.
            Monitor.Visible = true;
            Hub.SetShowLifeTest(true);
            Hub.SetShowL3Packets(true);
        }
    };

private slots:
    void initTestCase() {
        // Runs once before every test. The loaded texts supply names such as DTPMSwVersionGet, and
        // a failed activation stops the run with the XML message.
        FTexts.LoadTextLists();
        QVERIFY2(FTexts.ActivateDocuments(), qPrintable(FTexts.XmlFailureMessage()));
    }

    void rowAndFileLine_data() {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("dtype");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("descriptions");
        QTest::addColumn<bool>("comError");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QString>("fileTail"); // the file line behind its 12-character time stamp

        // Each byte takes three characters ("XX "), and 16 bytes make one group of 48 characters.
        // With Counting, g0, g1 and g2 are the groups of a 40-byte datagram.
        const QString g0 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ";
        const QString g1 = "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ";
        const QString g2 = "20 21 22 23 24 25 26 27 ";
        // In every file tail the part from the leading blank through the padded type is 25
        // characters wide. Here 1 + "PC " + 1 + "DTPMSwVersionGet " (17) + 3 = 25. With µC the
        // direction takes one character less and the type one more: 1 + 2 + 1 + 14 + 7.
        QTest::newRow("sent, description") << true << 650 << 3 << true << false << true << "PC" << "DTPMSwVersionGet"
                                           << QStringList{"00 01 02 "}
                                           << " PC  DTPMSwVersionGet " + Sp(3) + "00 01 02 ";
        QTest::newRow("sent, number") << true << 650 << 1 << false << false << true << "PC" << "00650"
                                      << QStringList{"00 "} << " PC  00650 " + Sp(14) + "00 ";
        QTest::newRow("received, no data") << false << 651 << 0 << true << false << true << "KVX" << "DTMPSwVersion"
                                           << QStringList{} << " KVX DTMPSwVersion " + Sp(6);
        QTest::newRow("received, number without blank")
            << false << 701 << 2 << false << false << true << "KVX" << "00701" << QStringList{"00 01 "}
            << " KVX 00701" + Sp(15) + "00 01 ";
        // The row shows the direction as "µC " with a trailing blank, while the file line puts a
        // single blank after µC.
        QTest::newRow("controller 3031") << false << 3031 << 16 << true << false << true << "\u00B5C " << "DTCPGetValues"
                                         << QStringList{g0} << " \u00B5C DTCPGetValues " + Sp(7) + g0;
        QTest::newRow("controller, number") << false << 3031 << 2 << false << false << true << "\u00B5C " << "03031"
                                            << QStringList{"00 01 "} << " \u00B5C 03031" + Sp(16) + "00 01 ";
        // With the port error flagged, " !!! ComError" takes the place of the padding, so the data
        // no longer starts at column 25.
        QTest::newRow("port error") << false << 651 << 1 << true << true << true << "KVX" << "DTMPSwVersion"
                                    << QStringList{"00 "} << " KVX DTMPSwVersion  !!! ComError00 ";
        // Type 2999 has no text, so even with descriptions on it shows as plain "2999" rather than
        // the zero-padded five digits used when descriptions are off.
        QTest::newRow("all groups, no text") << false << 2999 << 40 << true << false << true << "KVX" << "2999"
                                             << QStringList{g0, g1, g2} << " KVX 2999 " + Sp(15) + g0 + g1 + g2;
        QTest::newRow("exactly 16") << true << 2999 << 16 << true << false << true << "PC" << "2999" << QStringList{g0}
                                    << " PC  2999 " + Sp(15) + g0;
        // A sent life check shows the baud rate instead of data. The serial flag chooses "Baud
        // 9600" or "Baud TCP", while a received one (the last row) shows its data bytes.
        QTest::newRow("life check on serial") << true << 700 << 0 << true << false << true << "PC" << "DTPMLifeCheck"
                                              << QStringList{"Baud 9600"} << " PC  DTPMLifeCheck " + Sp(6) + "Baud 9600";
        QTest::newRow("life check on TCP") << true << 700 << 0 << true << false << false << "PC" << "DTPMLifeCheck"
                                           << QStringList{"Baud TCP"} << " PC  DTPMLifeCheck " + Sp(6) + "Baud TCP";
        QTest::newRow("received life check shows data") << false << 701 << 1 << true << false << true << "KVX"
                                                        << "DTMPLifeCheck" << QStringList{"00 "}
                                                        << " KVX DTMPLifeCheck " + Sp(6) + "00 ";
    }

    void rowAndFileLine() {
        QFETCH(bool, sent);
        QFETCH(int, dtype);
        QFETCH(int, n);
        QFETCH(bool, descriptions);
        QFETCH(bool, comError);
        QFETCH(bool, serial);
        QFETCH(QString, direction);
        QFETCH(QString, type);
        QFETCH(QStringList, groups);
        QFETCH(QString, fileTail);
        TFixture f(&FTexts);
        f.Hub.SetSerialInterface(serial);
        f.Monitor.ShowDescriptions = descriptions;
        const TDebugDatagram d = HookFrame(dtype, Counting(n));
        // The row chooses which hook gets the datagram, so direction and filter go the same way as
        // they do in real traffic.
        sent ? f.Monitor.TXDEvent(d) : f.Monitor.RXDEvent(d);
        QCOMPARE(f.Monitor.Count(), 1);
        const TMonitorRecord& r = f.Monitor.Record(0);
        QCOMPARE(f.Monitor.RowTexts(0), QStringList({TimeStampStr(r.Time), direction, type}) + groups);
        // The port error is passed in here, so this checks the formatting alone, apart from the
        // ComError callback that the file log uses.
        const QString line = f.Monitor.FileLine(r, comError);
        QCOMPARE(line.left(12), TimeStampStr(r.Time));
        QCOMPARE(line.mid(12), fileTail);
    }

    // The line written to the file is the one built for the record, with the port error read at
    // each datagram; µ is the byte B5h and lines end with CR LF.
    void fileLogWritesLines() {
        QTemporaryDir dir;
        TFixture f(&FTexts);
        bool comError = false;
        // The callback captures the flag by reference, so switching it later affects only the
        // datagrams that follow.
        f.Monitor.ComError = [&comError] { return comError; };
        f.Monitor.SetFileFolder(dir.path());
        // This record is listed first; starting the file log empties the list, which the next
        // count checks.
        f.Monitor.RXDEvent(HookFrame(651, Counting(1))); // listed, then cleared by "log to File"
        QString error;
        QVERIFY2(f.Monitor.StartFileLog(&error), qPrintable(error));
        QCOMPARE(f.Monitor.Count(), 0);
        QVERIFY(f.Monitor.bLogFileCreated());
        f.Monitor.RXDEvent(HookFrame(3031, Counting(2)));
        comError = true;
        f.Monitor.TXDEvent(HookFrame(650, Counting(40)));
        QCOMPARE(f.Monitor.Count(), 0); // nothing listed while the file is written
        f.Monitor.StopFileLog();
        QVERIFY(!f.Monitor.bLogFileCreated());
        // The file ends with a line feed, so splitting gives an empty last element. Three elements
        // therefore mean exactly two lines.
        const QList<QByteArray> lines = ReadAll(dir.filePath("KVXTrafficMonitor.txt")).split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[2].isEmpty());
        QVERIFY(lines[0].endsWith('\r') && lines[1].endsWith('\r'));
        // The file is Latin-1, so µ is the single byte B5h, and the padding after DTCPGetValues
        // matches the seven blanks of the row test.
        QCOMPARE(lines[0].mid(12), QByteArray(" \xB5" "C DTCPGetValues        00 01 \r"));
        // The flag was raised after the 3031 datagram, so only this second line carries the error
        // marker.
        QVERIFY(lines[1].mid(12).startsWith(" PC  DTPMSwVersionGet  !!! ComError"));
        QVERIFY(lines[1].contains("20 21 22 23 24 25 26 27 \r")); // the last group too
    }

    // Lines reach the file while it stays open (the buffer is written at least twice a second).
    void fileWrittenWhileOpen() {
        QTemporaryDir dir;
        TFixture f(&FTexts);
        f.Monitor.SetFileFolder(dir.path());
        QVERIFY(f.Monitor.StartFileLog());
        f.Monitor.RXDEvent(HookFrame(651, Counting(1)));
        // QTRY polls while running the event loop for up to 2 s, which lets a timer-driven write
        // reach the disk while the file stays open.
        QTRY_VERIFY_WITH_TIMEOUT(ReadAll(dir.filePath("KVXTrafficMonitor.txt")).endsWith("00 \r\n"), 2000);
        QVERIFY(f.Monitor.bLogFileCreated());
    }

    void filters_data() {
        QTest::addColumn<int>("dtype");
        QTest::addColumn<bool>("showLife");
        QTest::addColumn<bool>("showL3");
        QTest::addColumn<bool>("listed");
        // Each row sets the other show flag to the opposite value, which proves that only
        // ShowLifeTest governs these six types.
        for (int t : {700, 701, 2001, 2002, 3090, 3091}) {
            QTest::addRow("%d hidden", t) << t << false << true << false;
            QTest::addRow("%d shown", t) << t << true << false << true;
        }
        // Types 1000 through 1099 follow ShowL3Packets alone.
        for (int t : {1000, 1002, 1099}) {
            QTest::addRow("%d hidden", t) << t << true << false << false;
            QTest::addRow("%d shown", t) << t << false << true << true;
        }
        // With both flags off, the values just outside the filtered ranges (999, 1100 and 702)
        // must still be listed.
        QTest::newRow("999") << 999 << false << false << true;
        QTest::newRow("1100") << 1100 << false << false << true;
        QTest::newRow("702") << 702 << false << false << true;
    }

    void filters() {
        QFETCH(int, dtype);
        QFETCH(bool, showLife);
        QFETCH(bool, showL3);
        QFETCH(bool, listed);
        TFixture f(&FTexts);
        f.Hub.SetShowLifeTest(showLife);
        f.Hub.SetShowL3Packets(showL3);
        // The same type is sent through both hooks, so a listed type counts 2 and a filtered one
        // counts 0.
        f.Monitor.TXDEvent(HookFrame(dtype, {}));
        f.Monitor.RXDEvent(HookFrame(dtype, {}));
        QCOMPARE(f.Monitor.Count(), listed ? 2 : 0);
    }

    void pausedOrHidden_data() {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("paused");
        // The two rows cover paused while shown and hidden while not paused, which checks each
        // condition alone.
        QTest::newRow("paused") << true << true;
        QTest::newRow("hidden") << false << false;
    }

    // RXD lights, TXD stays dark, nothing is listed; a lit lamp goes out again.
    void pausedOrHidden() {
        QFETCH(bool, visible);
        QFETCH(bool, paused);
        TFixture f(&FTexts);
        f.Monitor.Visible = visible;
        f.Monitor.bPaused = paused;
        f.Monitor.TXDEvent(HookFrame(650, {}));
        QVERIFY(!f.Monitor.TxdLamp());
        QVERIFY(!f.Monitor.RxdLamp());
        f.Monitor.RXDEvent(HookFrame(651, {}));
        QVERIFY(f.Monitor.RxdLamp());
        QVERIFY(!f.Monitor.TxdLamp());
        QCOMPARE(f.Monitor.Count(), 0);
        // The lamp goes out through a timer, so the wait must let the event loop run for up to 5
        // s.
        QTRY_VERIFY_WITH_TIMEOUT(!f.Monitor.RxdLamp(), 5000);
    }

    void lampsWhileShown() {
        TFixture f(&FTexts);
        QSignalSpy lamps(&f.Monitor, &TDatagramMonitor::LampsChanged);
        // A hundred datagrams in a row still raise LampsChanged only once, and the second signal
        // comes when the lamp goes out.
        for (int i = 0; i < 100; ++i) f.Monitor.TXDEvent(HookFrame(650, {}));
        QVERIFY(f.Monitor.TxdLamp());
        QVERIFY(!f.Monitor.RxdLamp());
        QCOMPARE(lamps.count(), 1); // lit once, not once per datagram
        QTRY_VERIFY_WITH_TIMEOUT(!f.Monitor.TxdLamp(), 5000);
        QCOMPARE(lamps.count(), 2);
    }

    void bound_data() {
        QTest::addColumn<int>("datagrams");
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("oldest");
        // The list holds up to 2001 records. The 2002nd datagram drops the oldest 1000, leaving
        // 1002. For n > 2001 it holds 1002 + (n − 2002) % 1000, so 100000 gives 1002 + 998 = 2000,
        // and the oldest is 100000 − 2000 = 98000.
        QTest::newRow("2000") << 2000 << 2000 << 0;
        QTest::newRow("2001") << 2001 << 2001 << 0;
        QTest::newRow("2002") << 2002 << 1002 << 1000;
        QTest::newRow("3001") << 3001 << 2001 << 1000;
        QTest::newRow("3002") << 3002 << 1002 << 2000;
        QTest::newRow("100000") << 100000 << 2000 << 98000;
    }

    void bound() {
        QFETCH(int, datagrams);
        QFETCH(int, held);
        QFETCH(int, oldest);
        TFixture f(&FTexts);
        // Each datagram carries its own number, so the order and the oldest survivor can be read
        // back from the list.
        for (int k = 0; k < datagrams; ++k) f.Monitor.RXDEvent(HookFrame(2999, Numbered(k)));
        QCOMPARE(f.Monitor.Count(), held);
        QCOMPARE(NumberOf(f.Monitor.Record(0)), oldest);
        QCOMPARE(NumberOf(f.Monitor.Record(held - 1)), datagrams - 1);
    }

    // However many datagrams arrive in one event-loop turn, the list hears of them once: the rows
    // removed from the front, the rows added.
    void oneAnnouncementPerTurn() {
        TFixture f(&FTexts);
        // Each signal carries the number of rows removed from the front and the number of rows
        // added since the last announcement.
        QSignalSpy spy(&f.Monitor, &TDatagramMonitor::EntriesChanged);
        for (int k = 0; k < 1500; ++k) f.Monitor.RXDEvent(HookFrame(2999, Numbered(k)));
        // Nothing is sent while the hooks run; the announcement waits until the event loop turns.
        QCOMPARE(spy.count(), 0);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), QVariantList({0, 1500}));
        for (int k = 1500; k < 6500; ++k) f.Monitor.RXDEvent(HookFrame(2999, Numbered(k)));
        QTRY_COMPARE(spy.count(), 2);
        // 6500 datagrams leave 1002 + 4498 % 1000 = 1500 entries, the oldest being 5000: all 1500
        // rows known before went, all 1500 held are new.
        QCOMPARE(f.Monitor.Count(), 1500);
        QCOMPARE(spy.at(1), QVariantList({1500, 1500}));
        // The same number is listed again, so records are not deduplicated, and the third
        // announcement adds one row and removes none.
        f.Monitor.RXDEvent(HookFrame(2999, Numbered(0)));
        QTRY_COMPARE(spy.count(), 3);
        QCOMPARE(spy.at(2), QVariantList({0, 1}));
    }

    void dataGroupsGrow() {
        TFixture f(&FTexts);
        // The group count only grows and announces only an increase. A first datagram of 16 bytes
        // raises no signal, so the count starts at one group or more.
        QSignalSpy spy(&f.Monitor, &TDatagramMonitor::DataGroupsChanged);
        f.Monitor.RXDEvent(HookFrame(2999, Counting(16)));
        QCOMPARE(f.Monitor.DataGroups(), 1);
        f.Monitor.RXDEvent(HookFrame(2999, Counting(40)));
        QCOMPARE(f.Monitor.DataGroups(), 3);
        f.Monitor.RXDEvent(HookFrame(2999, Counting(20)));
        QCOMPARE(f.Monitor.DataGroups(), 3);
        QCOMPARE(spy.count(), 1);
        // Group i covers bytes 16i to 16i+15; only the first group has the plain caption "Data".
        QCOMPARE(TDatagramMonitor::GroupCaption(0), QStringLiteral("Data"));
        QCOMPARE(TDatagramMonitor::GroupCaption(1), QStringLiteral("Data 16..31"));
        QCOMPARE(TDatagramMonitor::GroupCaption(2), QStringLiteral("Data 32..47"));
    }

    // A frame shorter than its header (a damaged hook input) gives a datagram without data.
    void shortFrame() {
        TFixture f(&FTexts);
        TDebugDatagram d = MakeDatagram(2999, Counting(4));
        // Size overrides what MakeDatagram set, so it falls below the frame overhead and the four
        // data bytes must be ignored.
        d.Size = 3;
        f.Monitor.RXDEvent(d);
        QCOMPARE(f.Monitor.Count(), 1);
        QCOMPARE(f.Monitor.Record(0).Data.size(), 0);
    }

    // The write password is shown as its length byte and "**" per character in row, file and save;
    // the list does not even keep it.
    void passwordMasked() {
        QTemporaryDir dir;
        TFixture f(&FTexts);
        // The count byte 6, six characters, four zero bytes and a final 77h make 12 bytes. The ten
        // after the count byte are masked, zeros too, and the last byte is shown.
        QByteArray data("\x06secret\0\0\0\0\x77", 12);
        f.Monitor.TXDEvent(HookFrame(DTPMPasswordEepromWrite, data));
        const QString masked = "06 ** ** ** ** ** ** ** ** ** ** 77 ";
        QCOMPARE(f.Monitor.RowTexts(0).value(3), masked);
        // The stored record already holds the mask, so every output made from it, the save
        // included, cannot show the characters.
        QVERIFY(!f.Monitor.Record(0).Data.contains("secret"));
        QVERIFY(f.Monitor.FileLine(f.Monitor.Record(0), false).endsWith(masked));
        const QString saved = dir.filePath("saved.txt");
        QVERIFY(f.Monitor.SaveList(saved));
        QVERIFY(ReadAll(saved).contains(masked.toLatin1()));
        // A short one (count byte and two characters) is masked as far as it goes.
        f.Monitor.TXDEvent(HookFrame(DTPMPasswordEepromWrite, QByteArray("\x02pw", 3)));
        QCOMPARE(f.Monitor.RowTexts(1).value(3), QStringLiteral("02 ** ** "));
        f.Monitor.SetFileFolder(dir.path());
        QVERIFY(f.Monitor.StartFileLog());
        // This checks the file log on its own path, because the earlier file check used FileLine
        // directly.
        f.Monitor.TXDEvent(HookFrame(DTPMPasswordEepromWrite, data));
        f.Monitor.StopFileLog();
        const QByteArray file = ReadAll(dir.filePath("KVXTrafficMonitor.txt"));
        QVERIFY(file.contains(masked.toLatin1()));
        QVERIFY(!file.contains("73 65 63")); // "sec"
    }

    // Fields of 14, 5 and 22 characters, padded and never cut, then every group; Latin-1, CR LF.
    void saveLines() {
        QTemporaryDir dir;
        TFixture f(&FTexts);
        // The 17 bytes go past one group, yet a saved line puts every group on the same line.
        f.Monitor.RXDEvent(HookFrame(3031, Counting(17)));
        f.Monitor.RXDEvent(HookFrame(DTPMPasswordEepromWriteRespond, Counting(1))); // a 30-character text
        const QString name = dir.filePath("list.txt");
        QString error;
        QVERIFY2(f.Monitor.SaveList(name, &error), qPrintable(error));
        const QList<QByteArray> lines = ReadAll(name).split('\n');
        QCOMPARE(lines.size(), 3);
        const TMonitorRecord& r0 = f.Monitor.Record(0);
        // The line is the 12-character time stamp and two blanks (14), "µC" padded to 5,
        // "DTCPGetValues" padded to 22, then the data.
        QCOMPARE(lines[0], (TimeStampStr(r0.Time) + Sp(2)).toLatin1() + "\xB5" "C   DTCPGetValues         " +
                               "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 \r");
        // The 30-character text is longer than its 22-character field and is written whole, so the
        // data follows with no blank between them.
        QCOMPARE(lines[1].mid(14), QByteArray("KVX  DTPMPasswordEepromWriteRespond00 \r"));
    }

    void saveFails() {
        QTemporaryDir dir;
        TFixture f(&FTexts);
        f.Monitor.RXDEvent(HookFrame(2999, {}));
        QString error;
        // A folder's path cannot be opened as a file, so the save fails and fills in the error
        // text.
        QVERIFY(!f.Monitor.SaveList(dir.path(), &error)); // a folder
        QVERIFY(!error.isEmpty());
    }

    void fileNotCreatable() {
        QTemporaryDir dir;
        // A directory that takes the log file's name stops the file from being created.
        QVERIFY(QDir(dir.path()).mkdir("KVXTrafficMonitor.txt"));
        TFixture f(&FTexts);
        f.Monitor.SetFileFolder(dir.path());
        QString error;
        QVERIFY(!f.Monitor.StartFileLog(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!f.Monitor.bLogFileCreated());
        f.Monitor.RXDEvent(HookFrame(2999, {}));
        // A failed start leaves the monitor listing as before.
        QCOMPARE(f.Monitor.Count(), 1); // still listed
    }

    // A failing write is reported once, however many lines fail after it.
    void writeFailureReportedOnce() {
        // Every write to /dev/full fails for lack of space. It exists only on Linux-like systems,
        // so the test is skipped elsewhere.
        if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full");
        QTemporaryDir dir;
        // The log file name is a link to the device, so opening succeeds and only the writes fail.
        QVERIFY(QFile::link("/dev/full", dir.filePath("KVXTrafficMonitor.txt")));
        TFixture f(&FTexts);
        f.Monitor.SetFileFolder(dir.path());
        QSignalSpy failed(&f.Monitor, &TDatagramMonitor::WriteFailed);
        QVERIFY(f.Monitor.StartFileLog());
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 10; ++i) f.Monitor.RXDEvent(HookFrame(2999, Counting(8)));
            // Forces the buffer out in each round, so the failure shows up three times.
            f.Monitor.FlushFile();
        }
        QCOMPARE(failed.count(), 1);
        QVERIFY(f.Monitor.WriteFailing());
        // All 30 lines are counted as lost even though WriteFailed was sent only once.
        QCOMPARE(f.Monitor.LostLines(), qint64(30));
        f.Monitor.StopFileLog();
    }

    // The hooks registered with the hub reach the monitor while it lives and nothing after.
    void hooksGuarded() {
        TCOM hub;
        hub.SetApplicationStarted(true);
        // A started hub with its test loop on echoes each sent datagram back as a received one.
        // That gives both directions from a single send.
        hub.SetTestLoop(true);
        auto* m = new TDatagramMonitor(&hub, &FTexts);
        m->Visible = true;
        m->RegisterHooks();
        hub.SendDebugDatagram(MakeDatagram(650, Counting(2)));
        QCOMPARE(m->Count(), 2); // sent ("PC") and looped back ("KVX")
        QCOMPARE(m->RowTexts(0).value(1), QStringLiteral("PC"));
        QCOMPARE(m->RowTexts(1).value(1), QStringLiteral("KVX"));
        QCOMPARE(m->Record(0).Data, Counting(2));
        // Deleting the monitor must take it off the hub's hooks; the next send must not call into
        // freed memory.
        delete m;
        hub.SendDebugDatagram(MakeDatagram(650, Counting(2))); // no call into the destroyed monitor
    }
};

// Provides main with a QCoreApplication and no GUI, which gives the event loop that the timers and
// QTRY need. The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDatagramMonitor)
#include "tst_datagram_monitor.moc"
