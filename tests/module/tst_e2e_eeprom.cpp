// Memory access end to end against the virtual module: reads in requests of 16 bytes, writes after
// the password, dump files saved and written back line by line with every line verified, and the
// limits of waiting for the module.

#include "eeprom_access.h"
#include "module_e2e_rig.h"
#include "strtools.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace kvxtest;

namespace {
// Returns the marker "(missing)" instead of an empty array when the file cannot be opened, so a
// comparison can tell an absent file from an empty one; lostAnswerEndsSave relies on this marker.
QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}
// Counts as success only when the file opens and every byte goes out in one write; a short write
// returns false.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
// Reference dump of 40h bytes from address 0100, four lines of 16 bytes; the save, edit,
// broken-file and late-answer tests all build on it, so changing its length changes their expected
// counts.
QByteArray Golden() { return FileBytes(SourceDir() + "/tests/module/golden/eeprom_0100.eep"); }
// Joins the shown rows in list order, so the result lines up with a contiguous read only when the
// rows arrive in address order.
QByteArray RowBytes(const TEepromAccess& e) {
    QByteArray all;
    for (const TEepromRow& row : e.Rows()) all += row.Bytes;
    return all;
}
} // namespace

// Each test builds its own rig and access object, and most wait with QTRY until EepromState
// returns to eeReady, because requests and answers travel through the event loop.
class TstE2eEeprom : public QObject {
    Q_OBJECT
private slots:
    // 14h bytes: two requests of 16, each announcing 8 data bytes; 32 bytes shown.
    void readRoundsUp() {
        TModuleRig r;
        QVERIFY(r.Start());
        TEepromAccess e(r.Hub);
        e.Start();
        // 14h = 20 bytes need two requests of 16, at 0100 and 0110; the address goes low byte
        // first (00 01, then 10 01), and 10h = 16 is the requested length.
        e.Read(0x100, 0x14);
        QTRY_COMPARE(e.EepromState(), eeReady);
        QCOMPARE(r.InTypes(), (QList<int>{DTPMEepromReadRequest, DTPMEepromReadRequest}));
        QCOMPARE(r.In()[0].second, QByteArray::fromHex("0001100000000000"));
        QCOMPARE(r.In()[1].second, QByteArray::fromHex("1001100000000000"));
        QCOMPARE(e.Rows().size(), 2);
        QCOMPARE(RowBytes(e), r.Module->Eeprom().Read(0x100, 32));
        // A dump row is the four-digit address, a colon, then every byte as two hex digits
        // followed by a blank, including the last one.
        QCOMPARE(EepromDumpRow(e.Rows()[0].Address, e.Rows()[0].Bytes), QStringLiteral("0100: 4B 56 58 20 76 69 72 74 75 61 6C 00 FF FF FF FF "));
    }

    // "1 2" typed becomes "12" and writes one byte 12h after the password.
    void writeFromField() {
        TModuleRig r;
        QVERIFY(r.Start());
        r.Hub.SetPassword("Secret42");
        TEepromAccess e(r.Hub);
        e.Start();
        int caret = 3;
        const QString field = FormatHexString("1 2", caret);
        QCOMPARE(field, QStringLiteral("12"));
        QByteArray bytes;
        // The parsed field yields the single byte 12h; no error text is asked for here.
        QVERIFY(TEepromAccess::ParseWriteField(field, &bytes, nullptr));
        QVERIFY(e.WriteData(0x200, bytes));
        // WriteData returns at once with the state at eeWriting; only the module's answer brings
        // it back to eeReady.
        QCOMPARE(e.EepromState(), eeWriting);
        QTRY_COMPARE(e.EepromState(), eeReady);
        QCOMPARE(r.InTypes(), (QList<int>{DTPMPasswordEepromWrite, DTPMEepromWrite}));
        // Four bytes precede the data: the address 0200 low byte first, the count 01 and a 00,
        // which matches the 4 + 16 size checked for file writes below.
        QCOMPARE(r.In()[1].second, QByteArray::fromHex("0002010012"));
        QCOMPARE(r.Module->Eeprom().At(0x200), uint8_t(0x12));
        QCOMPARE(e.Rows().size(), 1);
        QCOMPARE(e.Rows()[0].Bytes, QByteArray::fromHex("12"));
        // The bytes read back equal the bytes sent, so the row is not marked.
        QVERIFY(!e.Rows()[0].Differs);
    }

    // Without a password WriteData refuses, and Probe makes sure any queued traffic would have
    // reached the module before the empty trace is checked.
    void writeWithoutPasswordSendsNothing() {
        TModuleRig r;
        QVERIFY(r.Start());
        TEepromAccess e(r.Hub);
        e.Start();
        QVERIFY(!e.WriteData(0x200, QByteArray::fromHex("12")));
        QCOMPARE(e.EepromState(), eeReady);
        QVERIFY(r.Probe());
        QVERIFY(r.In().isEmpty());
    }

    // A refused write comes back with the old bytes and is marked.
    void refusedWriteMarked() {
        TModuleRig r;
        QVERIFY(r.Start());
        // The module refuses the wrong password, so the verifying read returns the old byte and
        // the row is marked as differing.
        r.Hub.SetPassword("wrong");
        TEepromAccess e(r.Hub);
        e.Start();
        QVERIFY(e.WriteData(0x200, QByteArray::fromHex("12")));
        QTRY_COMPARE(e.EepromState(), eeReady);
        QCOMPARE(e.Rows().size(), 1);
        QVERIFY(e.Rows()[0].Differs);
    }

    // Saved, edited and written back: one password and one write per line; the image equals the file.
    void saveEditWriteBack() {
        TModuleRig r;
        QVERIFY(r.Start());
        r.Hub.SetPassword("Secret42");
        TEepromAccess e(r.Hub);
        e.Start();
        QSignalSpy messages(&e, &TEepromAccess::Message);
        const QString path = r.Dir.filePath("dump.eep");
        QString error;
        QVERIFY2(e.SaveToFile(path, 0x100, 0x40, &error), qPrintable(error));
        QVERIFY(e.FileTransfer());
        QTRY_COMPARE(e.EepromState(), eeReady);
        QCOMPARE(FileBytes(path), Golden());
        QCOMPARE(messages.size(), 1);

        QByteArray edited = Golden().replace("0110: FF FF", "0110: 01 A2");
        QVERIFY(WriteBytes(path, edited));
        // Clearing the trace leaves only the write-back's traffic in In() and InTypes().
        r.Module->ClearTrace();
        QVERIFY2(e.WriteFile(path, &error), qPrintable(error));
        QVERIFY(e.FileTransfer());
        QTRY_COMPARE(e.EepromState(), eeReady);
        QList<int> expected;
        // 40h bytes at 16 per line give four lines, each sent as one password packet followed by
        // one write.
        for (int i = 0; i < 4; ++i) expected << DTPMPasswordEepromWrite << DTPMEepromWrite;
        QCOMPARE(r.InTypes(), expected);
        for (const auto& in : r.In())
            if (in.first == DTPMEepromWrite) QCOMPARE(in.second.size(), 4 + 16);
        QByteArray image;
        for (const TEepromDumpLine& l : ParseEepromDump(edited).Lines) image += l.Data;
        QCOMPARE(r.Module->Eeprom().Read(0x100, 0x40), image);
        QCOMPARE(e.DifferingLines(), 0);
        QCOMPARE(messages.last()[0].toString(), QStringLiteral("4 lines written, all verified"));
    }

    // A line the module stores differently (cut at the end of the EEPROM) is marked and counted.
    void differingLineCounted() {
        TModuleRig r;
        QVERIFY(r.Start());
        r.Hub.SetPassword("Secret42");
        TEepromAccess e(r.Hub);
        e.Start();
        QSignalSpy messages(&e, &TEepromAccess::Message);
        const QString path = r.Dir.filePath("end.eep");
        // The line at 1FF8 carries 10 bytes, but the module keeps only 8 of them (1FF8 to 1FFF),
        // so the verify finds a difference on that line alone.
        QVERIFY(WriteBytes(path, "0000: 11 22 \r\n1FF8: 01 02 03 04 05 06 07 08 09 0A \r\n0010: 33 \r\n"));
        QString error;
        QVERIFY2(e.WriteFile(path, &error), qPrintable(error));
        QTRY_COMPARE(e.EepromState(), eeReady);
        QCOMPARE(r.CountIn(DTPMEepromWrite), 3); // the transfer goes on after the differing line
        QCOMPARE(e.DifferingLines(), 1);
        QCOMPARE(messages.last()[0].toString(), QStringLiteral("1 of 3 lines differ, first at 1FF8"));
        QCOMPARE(e.Rows().size(), 3);
        QVERIFY(!e.Rows()[0].Differs);
        QVERIFY(e.Rows()[1].Differs);
        // The marked row shows what the module actually stored, not what the file asked for.
        QCOMPARE(e.Rows()[1].Bytes, QByteArray::fromHex("0102030405060708"));
        QVERIFY(!e.Rows()[2].Differs);
    }

    // A broken line anywhere: nothing goes out, the message names file and line.
    void brokenFileSendsNothing() {
        TModuleRig r;
        QVERIFY(r.Start());
        r.Hub.SetPassword("Secret42");
        TEepromAccess e(r.Hub);
        e.Start();
        const QString path = r.Dir.filePath("broken.eep");
        QVERIFY(WriteBytes(path, Golden() + "0140: 0102 \r\n"));
        QString error;
        QVERIFY(!e.WriteFile(path, &error));
        QCOMPARE(error, QStringLiteral("broken.eep, line 5: a blank expected after the byte at column 7. Nothing was written."));
        QCOMPARE(e.EepromState(), eeReady);
        QVERIFY(r.Probe());
        QVERIFY(r.In().isEmpty());
    }

    // With no password WriteFile still returns true, but it sends nothing and the state stays at
    // eeReady.
    void fileWriteWithoutPasswordEnds() {
        TModuleRig r;
        QVERIFY(r.Start());
        TEepromAccess e(r.Hub);
        e.Start();
        const QString path = r.Dir.filePath("dump.eep");
        QVERIFY(WriteBytes(path, Golden()));
        QString error;
        QVERIFY(e.WriteFile(path, &error));
        QCOMPARE(e.EepromState(), eeReady);
        QVERIFY(r.Probe());
        QVERIFY(r.In().isEmpty());
    }

    // A lost answer ends the save after the time limit; no file is left, an old one stays as it was.
    void lostAnswerEndsSave_data() {
        QTest::addColumn<bool>("oldFile");
        QTest::newRow("no file before") << false;
        QTest::newRow("old file kept") << true;
    }
    void lostAnswerEndsSave() {
        QFETCH(bool, oldFile);
        TModuleRig r;
        QVERIFY(r.Start());
        TEepromAccess e(r.Hub);
        e.Start();
        QSignalSpy messages(&e, &TEepromAccess::Message);
        const QString path = r.Dir.filePath("dump.eep");
        if (oldFile) QVERIFY(WriteBytes(path, "old"));
        // Drops the module's next answer, so the save stops after its first read request and waits
        // until the time limit runs out.
        r.Control->Execute("drop 2031");
        r.Module->ClearTrace();
        QString error;
        QVERIFY(e.SaveToFile(path, 0x100, 0x40, &error));
        // The extra 3000 ms leaves room beyond the access object's own answer time limit.
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), TEepromAccess::AnswerTimeoutMs + 3000);
        QCOMPARE(messages.last()[0].toString(), QStringLiteral("No answer from the module for address 0100; dump.eep was not written."));
        QCOMPARE(e.EepromState(), eeReady);
        QVERIFY(!e.FileTransfer());
        QCOMPARE(r.CountIn(DTPMEepromReadRequest), 1);
        QCOMPARE(FileBytes(path), oldFile ? QByteArray("old") : QByteArray("(missing)"));
        // Hidden files are listed too, so a half-written file left beside the target would also
        // fail this comparison.
        QCOMPARE(QDir(r.Dir.path()).entryList(QDir::Files | QDir::Hidden), oldFile ? QStringList{"dump.eep"} : QStringList{});
    }

    // An answer for another address (a late one) shows in the list but never lands in the file.
    void lateAnswerNotInFile() {
        TModuleRig r;
        QVERIFY(r.Start());
        TEepromAccess e(r.Hub);
        e.Start();
        const QString path = r.Dir.filePath("dump.eep");
        QString error;
        QVERIFY(e.SaveToFile(path, 0x100, 0x40, &error));
        // A made-up 16-byte answer for address 0000 is fed into the hub as if it came from the
        // module, while the save is asking for 0100 onwards.
        TEepromDataPacket late{DTMPEepromData, 0x0000, 16, QByteArray(16, 'L')};
        TDebugDatagram d;
        late.Write(d);
        d.Size = uint16_t(d.Size + SerialFrameOverhead);
        r.Hub.DoTransceiveEvents(d, tcKVXModule);
        QTRY_COMPARE(e.EepromState(), eeReady);
        QCOMPARE(FileBytes(path), Golden());
        // Four rows come from the save and one from the late answer; the late row comes first.
        QCOMPARE(e.Rows().size(), 5);
        QCOMPARE(e.Rows()[0].Address, 0);
    }

    // Cancelling a save keeps no half file.
    void cancelKeepsNoFile() {
        TModuleRig r;
        QVERIFY(r.Start());
        TEepromAccess e(r.Hub);
        e.Start();
        QSignalSpy messages(&e, &TEepromAccess::Message);
        // Drops the next 100 answers, so the save is still waiting when Cancel is called.
        r.Control->Execute("drop 2031 100");
        const QString path = r.Dir.filePath("dump.eep");
        QString error;
        QVERIFY(e.SaveToFile(path, 0, 0x40, &error));
        // Cancel acts at once: the state and the message are checked without waiting for the event
        // loop.
        e.Cancel();
        QCOMPARE(e.EepromState(), eeReady);
        QCOMPARE(messages.last()[0].toString(), QStringLiteral("Cancelled; dump.eep was not written."));
        QVERIFY(!QFile::exists(path));
    }

    // The rig is not started; creating the file fails before any request, and the error begins
    // with the file name alone.
    void saveToUnwritableFolder() {
        TModuleRig r;
        TEepromAccess e(r.Hub);
        QString error;
        QVERIFY(!e.SaveToFile(r.Dir.filePath("no/such/folder/dump.eep"), 0, 16, &error));
        QVERIFY(error.startsWith("dump.eep cannot be created"));
        QCOMPARE(e.EepromState(), eeReady);
    }
};

QTEST_GUILESS_MAIN(TstE2eEeprom)
#include "tst_e2e_eeprom.moc"
