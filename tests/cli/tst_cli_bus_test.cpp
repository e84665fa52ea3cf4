// `kvx bustest` as a process against the virtual module in this process: reading the programme
// (text and JSON, saved as a bus test file), writing a file, refusing an incomplete one, and a write
// whose answer is lost, each with its exit code and what the module received.

#include "bus_test_programme.h"
#include "cli_test_util.h"
#include "datagram_types.h"
#include "sim_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace kvxtest;

namespace {
// Two cycles: address 5 with command 10h, address 6; the loop restarts at cycle 2.
QByteArray ProgrammeFile(bool withAddress = true) {
    // Starts from the default programme and edits it by cycle index and field position.
    TBusTestProgramme p = TBusTestProgramme::Defaults();
    p.AddItem({p.CycleIndex(1), -1});
    p.SetValue({p.CycleIndex(1), 0}, 5);
    p.AddItem({p.CycleIndex(1), 0});
    p.SetValue({p.CycleIndex(1), p.FindField(p.CycleIndex(1), "Command")}, 0x10);
    // Field 0 of cycle 2 holds its address, 6.
    p.SetValue({p.CycleIndex(2), 0}, 6);
    p.SetLoopRestart({p.CycleIndex(2), -1});
    // Without the address, cycle 2 loses the child holding the 6 set above. The write run then
    // expects the refusal "Cycle 2 has no \"Address\"" and no cycle sent.
    if (!withAddress) p.Nodes()[p.CycleIndex(2)].Children.removeAt(0);
    return p.ToFile(1);
}
} // namespace

class TstCliBusTest : public QObject {
    Q_OBJECT
    QTemporaryDir FHome;

    // Counts only datagrams of the type that the module received, as recorded in its trace, not
    // the ones it sent.
    static int Count(TSimServer& sim, int dtype) {
        int n = 0;
        for (const TSimTraceEntry& e : sim.Module()->TraceEntries())
            if (e.DType == dtype && e.Direction == TSimTraceEntry::tdIn) ++n;
        return n;
    }

private slots:
    void bustest_data() {
        // An empty file column writes no input file, which is how the "missing file" row gets a
        // path that cannot be read.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file"); // "good", "noaddress"
        // A non-zero drop is a datagram type whose answer the module loses.
        QTest::addColumn<int>("drop");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stdoutText");
        QTest::addColumn<QString>("stderrText");
        // cycleSets is the number of cycle set datagrams the module must have received. It is 2
        // for a good write, 1 when the answer to the first set is lost, and 0 when the file is
        // refused.
        QTest::addColumn<int>("cycleSets");
        // Reading the module's own programme shows cycle 1 as the loop restart, with address 1.
        QTest::newRow("read") << QStringList{"bustest", "read"} << "" << 0 << 0 << "Cycle 1  (loop restart)\n  Address: 1 \n" << "" << 0;
        QTest::newRow("read json, saved") << QStringList{"bustest", "read", "--save", "%OUT%", "--json"} << "" << 0 << 0
                                          << "\"Short Circuit Limit (mA)\":300" << "" << 0;
        QTest::newRow("write") << QStringList{"bustest", "write", "%FILE%"} << "good" << 0 << 0
                               << "Cycle 2  (loop restart)\n  Address: 6 " << "" << 2;
        QTest::newRow("write json") << QStringList{"bustest", "write", "%FILE%", "--json"} << "good" << 0 << 0 << "\"ok\":true" << "" << 2;
        QTest::newRow("no address: nothing sent") << QStringList{"bustest", "write", "%FILE%"} << "noaddress" << 0 << 1 << ""
                                                  << "Cycle 2 has no \"Address\"" << 0;
        QTest::newRow("lost answer names the cycle") << QStringList{"bustest", "write", "%FILE%"} << "good" << int(DTPMBusTestCycleSet) << 1
                                                     << "" << "did not answer for cycle 1" << 1;
        QTest::newRow("missing file") << QStringList{"bustest", "write", "%FILE%"} << "" << 0 << 1 << "" << "cannot be read" << 0;
    }
    void bustest() {
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        QFETCH(int, drop);
        QFETCH(int, code);
        QFETCH(QString, stdoutText);
        QFETCH(QString, stderrText);
        QFETCH(int, cycleSets);

        TSimServer sim;
        TSimServerOptions o;
        o.Settings.TimeScale = 0.05;
        QString error;
        QVERIFY2(sim.Start(o, &error), qPrintable(error));
        // DropAnswers receives the row's datagram type, so that row's answer never comes.
        if (drop) sim.Module()->DropAnswers(drop, 1);
        QTemporaryDir dir;
        const QString out = dir.filePath("out.kbt");
        const QString in = dir.filePath("in.kbt");
        if (!file.isEmpty()) {
            QFile f(in);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The "good" file keeps cycle 2's address; any other non-empty value writes the file
            // without it.
            f.write(ProgrammeFile(file == "good"));
        }
        // args is this row's own copy from QFETCH, so the placeholders are filled in place once
        // the paths are known.
        for (QString& a : args) {
            a.replace("%OUT%", out);
            a.replace("%FILE%", in);
        }
        // The link to the in-process module goes last, pointing at its TCP port on the loopback
        // address.
        args << "--tcp" << QStringLiteral("127.0.0.1:%1").arg(sim.TcpPort());
        const TKvxRun r = RunKvx(args, KvxEnvironment(FHome.path()));
        QVERIFY(r.Finished);
        // QVERIFY2 is used instead of QCOMPARE so that stderr is printed when the exit code
        // differs.
        QVERIFY2(r.Code == code, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(r.Code).arg(QString::fromUtf8(r.Err))));
        // An empty expected text is contained in any output, so rows with "" check nothing there.
        QVERIFY2(r.Out.contains(stdoutText.toUtf8()), r.Out.constData());
        QVERIFY2(r.Err.contains(stderrText.toUtf8()), r.Err.constData());
        QCOMPARE(Count(sim, DTPMBusTestCycleSet), cycleSets);
        if (args.contains("--json")) {
            const QJsonObject j = QJsonDocument::fromJson(r.Out.trimmed()).object();
            QCOMPARE(j.value("ok").toBool(), code == 0);
            if (code == 0) QVERIFY(!j.value("cycles").toArray().isEmpty());
        }
        if (args.contains("--save")) {
            QFile f(out);
            QVERIFY(f.open(QIODevice::ReadOnly));
            TBusTestProgramme p;
            int loop = 0;
            TBusTestFileError e;
            // The saved file must parse back as a bus test programme with a single cycle entry, as
            // read from the module.
            QVERIFY(p.FromFile(f.readAll(), &loop, &e));
            QCOMPARE(p.CycleEntries(), 1);
        }
        if (file == "good" && code == 0) {
            // A successful good write is also checked in the module's EEPROM at two fixed offsets.
            QCOMPARE(sim.Module()->Eeprom().At(0x0800), uint8_t(2));
            QCOMPARE(sim.Module()->Eeprom().At(0x0807), uint8_t(1));
        }
    }
};

QTEST_GUILESS_MAIN(TstCliBusTest)
#include "tst_cli_bus_test.moc"
