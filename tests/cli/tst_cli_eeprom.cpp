// `kvx eeprom` as a process against the virtual module in this process: reading a range, saving it
// to a dump file, writing a dump file back line by line with the password from the environment, and
// every way these end early, each with its exit code and what the module received.

#include "cli_test_util.h"
#include "datagram_types.h"
#include "eeprom_dump.h"
#include "sim_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QtTest>

using namespace kvxtest;

namespace {
const QByteArray cPassword = "kvxsim";

// The virtual module's identification area with one changed byte, and a line beyond it.
QByteArray EditedDump(const QByteArray& image) {
    QByteArray first = image.left(16);
    first[15] = char(0x5A);
    return (EepromDumpRow(0x0000, first) + "\r\n" + EepromDumpRow(0x0100, QByteArray::fromHex("A1B2C3")) + "\r\n")
        .toLatin1();
}
} // namespace

class TstCliEeprom : public QObject {
    Q_OBJECT
    QTemporaryDir FHome;

    static int Count(TSimServer& sim, int dtype) {
        int n = 0;
        for (const TSimTraceEntry& e : sim.Module()->TraceEntries())
            if (e.DType == dtype && e.Direction == TSimTraceEntry::tdIn) ++n;
        return n;
    }

private slots:
    void eeprom_data();
    void eeprom();
};

void TstCliEeprom::eeprom_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("password"); // in the environment; "" = none
    QTest::addColumn<QString>("file");        // the dump file to write: "edited", "broken", "empty"
    QTest::addColumn<int>("drop");            // a request type whose answer the module leaves out
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("stdoutText");
    QTest::addColumn<QString>("stderrText");
    QTest::addColumn<int>("reads");  // read requests the module received
    QTest::addColumn<int>("writes"); // password and write datagrams the module received (each)
    // The module's EEPROM afterwards: 0 unchanged, 1 holding the file's bytes, 2 not checked (a
    // write whose answer was lost took effect on the module).
    QTest::addColumn<int>("image");

    QTest::newRow("read 14h bytes: two requests, 32 bytes")
        << QStringList{"eeprom", "read", "--count", "14"} << QByteArray() << "" << 0 << 0 << "0010: " << "" << 2 << 0
        << 0;
    QTest::newRow("read json") << QStringList{"eeprom", "read", "--address", "0x20", "--count", "10", "--json"}
                               << QByteArray() << "" << 0 << 0 << "\"address\":\"0020\"" << "" << 1 << 0 << 0;
    QTest::newRow("dump") << QStringList{"eeprom", "dump", "--out", "%OUT%", "--count", "40"} << QByteArray() << ""
                          << 0 << 0 << "out.eep saved" << "" << 4 << 0 << 0;
    QTest::newRow("dump, an answer lost: no file")
        << QStringList{"eeprom", "dump", "--out", "%OUT%"} << QByteArray() << "" << DTPMEepromReadRequest << 1 << ""
        << "No answer from the module for address 0000" << 1 << 0 << 0;
    QTest::newRow("write with the password") << QStringList{"eeprom", "write", "%FILE%", "--json"} << cPassword
                                             << "edited" << 0 << 0 << "\"differingLines\":0" << "" << 0 << 2 << 1;
    QTest::newRow("write with a wrong password: lines differ")
        << QStringList{"eeprom", "write", "%FILE%"} << QByteArray("wrong") << "edited" << 0 << 1 << "differs"
        << "2 of 2 lines differ, first at 0000" << 0 << 2 << 0;
    QTest::newRow("write without a password: nothing sent")
        << QStringList{"eeprom", "write", "%FILE%"} << QByteArray() << "edited" << 0 << 1 << ""
        << "KVX_WRITE_PASSWORD" << 0 << 0 << 0;
    QTest::newRow("write a broken file: nothing sent")
        << QStringList{"eeprom", "write", "%FILE%"} << cPassword << "broken" << 0 << 1 << "" << "line 2:" << 0 << 0
        << 0;
    QTest::newRow("write, an answer lost") << QStringList{"eeprom", "write", "%FILE%"} << cPassword << "edited"
                                           << DTPMEepromWrite << 1 << "" << "No answer from the module for address 0000"
                                           << 0 << 1 << 2;
    QTest::newRow("write a file without data") << QStringList{"eeprom", "write", "%FILE%"} << cPassword << "empty" << 0
                                               << 0 << "0 lines written" << "" << 0 << 0 << 0;
    QTest::newRow("range beyond the end") << QStringList{"eeprom", "read", "--address", "1FF0", "--count", "20"}
                                          << QByteArray() << "" << 0 << 4 << "" << "1FFF" << 0 << 0 << 0;
    QTest::newRow("no action") << QStringList{"eeprom"} << QByteArray() << "" << 0 << 4 << "" << "read" << 0 << 0
                               << 0;
    QTest::newRow("dump without --out") << QStringList{"eeprom", "dump"} << QByteArray() << "" << 0 << 4 << ""
                                        << "--out" << 0 << 0 << 0;
    QTest::newRow("password on the command line")
        << QStringList{"eeprom", "write", "%FILE%", "--password", "kvxsim"} << QByteArray() << "edited" << 0 << 4 << ""
        << "KVX_WRITE_PASSWORD" << 0 << 0 << 0;
}

void TstCliEeprom::eeprom() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, password);
    QFETCH(QString, file);
    QFETCH(int, drop);
    QFETCH(int, code);
    QFETCH(QString, stdoutText);
    QFETCH(QString, stderrText);
    QFETCH(int, reads);
    QFETCH(int, writes);
    QFETCH(int, image);

    TSimServer sim;
    TSimServerOptions o;
    o.Settings.TimeScale = 0.05;
    QString error;
    QVERIFY2(sim.Start(o, &error), qPrintable(error));
    const QByteArray before = sim.Module()->Eeprom().Image();
    if (drop) sim.Module()->DropAnswers(drop, 1);

    QTemporaryDir dir;
    const QString out = dir.filePath("out.eep");
    const QString dumpName = dir.filePath("in.eep");
    QByteArray dump;
    if (file == "edited") dump = EditedDump(before);
    // The broken line comes last: the line before it must not be written either.
    if (file == "broken") dump = EepromDumpRow(0, QByteArray(3, 'x')).toLatin1() + "\r\n0200: 1\r\n";
    if (file == "empty") dump = "\r\n0300:\r\n";
    if (!file.isEmpty()) {
        QFile f(dumpName);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(dump);
    }
    for (QString& a : args) {
        a.replace("%OUT%", out);
        a.replace("%FILE%", dumpName);
    }
    args << "--tcp" << QStringLiteral("127.0.0.1:%1").arg(sim.TcpPort());
    QProcessEnvironment env = KvxEnvironment(FHome.path());
    if (!password.isEmpty()) env.insert("KVX_WRITE_PASSWORD", QString::fromLatin1(password));
    const TKvxRun r = RunKvx(args, env);
    QVERIFY(r.Finished);
    QVERIFY2(r.Code == code, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(r.Code).arg(QString::fromUtf8(r.Err))));
    QVERIFY2(r.Out.contains(stdoutText.toUtf8()), r.Out.constData());
    QVERIFY2(r.Err.contains(stderrText.toUtf8()), r.Err.constData());
    if (code != 0) QVERIFY(!r.Err.trimmed().isEmpty());
    // The password is never printed.
    if (!password.isEmpty()) QVERIFY(!r.Out.contains(password) && !r.Err.contains(password));

    QCOMPARE(Count(sim, DTPMEepromReadRequest), reads);
    QCOMPARE(Count(sim, DTPMPasswordEepromWrite), writes);
    QCOMPARE(Count(sim, DTPMEepromWrite), writes);

    // A dump appears only whole: the rows of the module's image, upper case, CR LF.
    const bool dumped = args.contains("dump") && code == 0;
    QCOMPARE(QFile::exists(out), dumped);
    if (dumped) {
        QByteArray golden;
        for (int a = 0; a < 0x40; a += 16) golden += EepromDumpRow(a, before.mid(a, 16)).toLatin1() + "\r\n";
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), golden);
    }
    if (args.contains("read") && code == 0 && !args.contains("--json")) {
        // 14h bytes are read as two whole rows.
        QCOMPARE(QString::fromLatin1(r.Out),
                 EepromDumpRow(0, before.mid(0, 16)) + "\n" + EepromDumpRow(16, before.mid(16, 16)) + "\n");
    }
    if (args.contains("--json") && code == 0) {
        const QJsonObject j = QJsonDocument::fromJson(r.Out).object();
        QVERIFY(j.value("ok").toBool());
        QVERIFY(!j.value("rows").toArray().isEmpty());
    }
    const QByteArray after = sim.Module()->Eeprom().Image();
    if (image == 1) {
        const TEepromDumpParse parse = ParseEepromDump(dump);
        QVERIFY(parse.Ok());
        QByteArray expected = before;
        for (const TEepromDumpLine& l : parse.Lines) expected.replace(l.Address, l.Data.size(), l.Data);
        QCOMPARE(after, expected);
    } else if (image == 0) {
        QCOMPARE(after, before);
    }
    // Nothing but the dump file (when whole) and the file written from is left in the folder.
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll("in.eep");
    QCOMPARE(left, dumped ? QStringList{"out.eep"} : QStringList{});
}

QTEST_GUILESS_MAIN(TstCliEeprom)
#include "tst_cli_eeprom.moc"
