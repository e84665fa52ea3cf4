// `kvx dyndata` as a process against the virtual module in this process over TCP: the text and the
// JSON output with every element row and the sums, another layout, saving the reading, and a lost
// answer ending with exit code 1.

#include "cli_test_util.h"
#include "datagram_types.h"
#include "sim_bus.h"
#include "sim_control.h"
#include "sim_module.h"
#include "sim_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace kvxtest;

// One virtual module, started in initTestCase, serves every test over TCP.
class TstCliDynData : public QObject {
    Q_OBJECT
    QTemporaryDir FHome;
    TSimServer FSim;

    QStringList Link() const { return {"--tcp", QStringLiteral("127.0.0.1:%1").arg(FSim.TcpPort())}; }
    TKvxRun Run(const QStringList& args) { return RunKvx(args, KvxEnvironment(FHome.path())); }
    // The module's bus truth gives the number of elements, and every output must have exactly one
    // row per element.
    int Elements() { return int(FSim.Module()->Bus().Truth().size()); }

private slots:
    void initTestCase() {
        TSimServerOptions o;
        o.Settings.TimeScale = 0.05;
        QString error;
        QVERIFY2(FSim.Start(o, &error), qPrintable(error));
    }

    void text() {
        const TKvxRun r = Run(QStringList{"dyndata"} + Link());
        QVERIFY(r.Finished);
        QVERIFY2(r.Code == 0, r.Err.constData());
        const QList<QByteArray> lines = r.Out.split('\n');
        QCOMPARE(lines.value(0), QByteArray("Version 2"));
        QVERIFY2(r.Out.contains("Number of elements:"), r.Out.constData());
        QVERIFY(r.Out.contains("DPolls - polls of the element since the reset:"));
        QVERIFY(r.Out.contains("KVXiHub Microcontroller operating time:"));
        // The header must match a whole line, with tab-separated column names.
        const qsizetype header = lines.indexOf("Address\tType\tPolls\tMissing\tShorts\tStatus\tPowered\tInputs");
        QVERIFY2(header > 0, r.Out.constData());
        // Rows follow the header, then one final empty line. For example, a header at index 10
        // with 20 elements gives a size of 32, and 32 - 10 - 2 = 20.
        QCOMPARE(lines.size() - header - 2, Elements()); // the rows, then the final empty line
        QVERIFY(!r.Out.contains("???"));
    }

    void jsonWithLayoutAndSave() {
        const QString saved = FHome.filePath("reading.dyn");
        const QString layout = QCoreApplication::applicationDirPath() + QStringLiteral("/../data/KVXDyn1.msg");
        const TKvxRun r = Run(QStringList{"dyndata", "--json", "--layout", layout, "--save", saved} + Link());
        QVERIFY2(r.Code == 0, r.Err.constData());
        const QJsonObject j = QJsonDocument::fromJson(r.Out.trimmed()).object();
        QCOMPARE(j.value("formatVersion").toInt(), 1);
        QCOMPARE(j.value("complete").toBool(), true);
        QCOMPARE(j.value("elements").toArray().size(), Elements());
        // The layout file defines five columns, and each element row has one value per column.
        QCOMPARE(j.value("columns").toArray().size(), 5);
        QCOMPARE(j.value("elements").toArray().first().toArray().size(), 5);
        const QJsonObject sums = j.value("sums").toObject();
        // QJsonObject returns its keys in sorted order, which is why the expected list is
        // alphabetical.
        QCOMPARE(sums.keys(), (QStringList{"Missing", "Polls", "Shorts"}));
        qint64 polls = 0;
        // Column 2 holds the polls as strings. They are summed as qint64 and must equal the
        // "Polls" sum.
        for (const QJsonValue& row : j.value("elements").toArray()) polls += row.toArray().at(2).toString().toLongLong();
        QCOMPARE(sums.value("Polls").toString().toLongLong(), polls);
        QCOMPARE(j.value("saved").toString(), saved);
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The length 18 covers the two control bytes and the 16 letters, so the whole leading
        // marker is compared.
        QVERIFY(f.readAll().startsWith(QByteArray("\x11KVXDynamicalData\x1A", 18)));
    }

    void lostAnswerFails() {
        // The control runs text commands against the shared module. The drop is cleared right
        // after the run so later tests get their answers again.
        TSimControl control(*FSim.Module(), nullptr, nullptr);
        control.Execute(QStringLiteral("drop 503"));
        // A one-second timeout keeps the failing run short. The error must name "Common Dynamical
        // Data" as the reading that failed.
        const TKvxRun r = Run(QStringList{"dyndata", "--json", "--timeout", "1"} + Link());
        control.Execute(QStringLiteral("drop clear"));
        QCOMPARE(r.Code, 1);
        const QJsonObject j = QJsonDocument::fromJson(r.Out.trimmed()).object();
        QCOMPARE(j.value("complete").toBool(), false);
        QVERIFY2(j.value("error").toString().contains(QStringLiteral("Common Dynamical Data")), r.Out.constData());
    }

    void helpAndBadOption() {
        TKvxRun r = Run({"dyndata", "--help"});
        QCOMPARE(r.Code, 0);
        QVERIFY(r.Out.contains("kvx dyndata [--layout FILE.msg] [--save FILE.dyn]"));
        // --force is not a dyndata option, so the run is refused with usage exit code 4.
        r = Run({"dyndata", "--force"});
        QCOMPARE(r.Code, 4);
    }
};

QTEST_GUILESS_MAIN(TstCliDynData)
#include "tst_cli_dyn_data.moc"
