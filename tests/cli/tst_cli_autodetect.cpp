// `kvx autodetect` as a process on its own virtual module (--simulate, faster time scale): the
// default bus prints the tree as the window shows it and exits 0; --json gives every element with
// its address, mode, type and stub, and the errors; a run that ends with errors exits 1.

#include "cli_test_util.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace kvxtest;

class TstCliAutodetect : public QObject {
    Q_OBJECT
    QTemporaryDir FHome;
    TKvxRun Run(const QStringList& args) { return RunKvx(args, KvxEnvironment(FHome.path()), 60000); }

private slots:
    void defaultBusAsTree() {
        const TKvxRun r = Run({"autodetect", "--simulate", "--time-scale", "0.05"});
        QVERIFY2(r.Finished, r.Err.constData());
        QCOMPARE(r.Code, 0);
        const QStringList lines = QString::fromUtf8(r.Out).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() > 3, r.Out.constData());
        QCOMPARE(lines.first(), QStringLiteral("KVX 1"));
        QVERIFY2(lines.contains(QStringLiteral("1  classic  OD 3100 Optical Detector  S/N:0100234")), r.Out.constData());
        // The ZelBox's branch as n.1 to n.3, and the loop closes with the stub 2 node.
        QVERIFY2(r.Out.contains("4.3  classic"), r.Out.constData());
        QCOMPARE(lines.last(), QStringLiteral("KVX 2"));
    }

    void defaultBusAsJson() {
        const TKvxRun r = Run({"autodetect", "--simulate", "--time-scale", "0.05", "--json"});
        QVERIFY2(r.Finished, r.Err.constData());
        QCOMPARE(r.Code, 0);
        QJsonParseError pe;
        const QJsonObject o = QJsonDocument::fromJson(r.Out, &pe).object();
        QVERIFY2(pe.error == QJsonParseError::NoError, r.Out.constData());
        QCOMPARE(o.value("errors").toArray().size(), 0);
        const QJsonArray elements = o.value("elements").toArray();
        QCOMPARE(elements.size(), 15);
        const QJsonObject first = elements.first().toObject();
        QCOMPARE(first.value("address").toInt(), 1);
        QCOMPARE(first.value("serial").toInt(), 100234);
        QCOMPARE(first.value("stub").toString(), QStringLiteral("loop"));
        int inBranch = 0;
        for (const QJsonValue& v : elements) {
            const QJsonObject e = v.toObject();
            QVERIFY(e.value("type").toInt() > 0);
            QVERIFY(!e.value("mode").toString().isEmpty());
            inBranch += e.value("loopAddress").toString().contains(u'.');
        }
        QCOMPARE(inBranch, 3);
        QVERIFY(o.value("tree").toArray().size() > elements.size());
    }

    // More classic elements than the classic range holds: the run ends with an error, exit code 1.
    void errorsGiveExitCodeOne() {
        QStringList line;
        for (int i = 1; i <= 130; ++i) line << QStringLiteral("{\"Id\": \"e%1\", \"Type\": 6}").arg(i);
        const QString file = FHome.filePath(QStringLiteral("too-many.json"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("{\"HardwareType\": \"KVXiHub\", \"Bus\": [%1]}").arg(line.join(u',')).toUtf8());
        f.close();
        const TKvxRun r = Run({"autodetect", "--simulate", file, "--time-scale", "0.02", "--json"});
        QVERIFY2(r.Finished, r.Err.constData());
        QCOMPARE(r.Code, 1);
        const QJsonObject o = QJsonDocument::fromJson(r.Out).object();
        QVERIFY2(o.value("errors").toArray().contains(QJsonValue(QStringLiteral("TooManyClassicElem"))), r.Out.constData());
    }

    void badTimeScaleIsRefused() {
        const TKvxRun r = Run({"autodetect", "--simulate", "--time-scale", "5"});
        QCOMPARE(r.Code, 4);
    }
};

QTEST_GUILESS_MAIN(TstCliAutodetect)
#include "tst_cli_autodetect.moc"
