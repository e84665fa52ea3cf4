// Dynamic data end to end against the virtual module: every row of the shipped layouts filled from
// the module's answers, the hub's operating time, the reset of the counters, a lost answer and an
// oversized one.

#include "dyn_data.h"
#include "module_e2e_rig.h"
#include "test_support.h"

#include <QTest>

using namespace kvxtest;

namespace {
QString Layout(int version) {
    return SourceDir() + QStringLiteral("/data/KVXDyn%1.msg").arg(version);
}

struct TDynRig {
    TModuleRig Rig;
    TKVXDynData Engine{Rig.Hub};
    explicit TDynRig(int hwType, bool serial = false, int version = 2) : Rig(hwType, serial) {
        Engine.RegisterReceivers(Rig.Hub);
        Engine.SetHardwareTypeSource([hwType] { return hwType; });
        Engine.SetMsgFileName(Layout(version));
    }
    QString CommonValue(const QString& caption) const {
        for (const TDynRow& r : Engine.CommonRows)
            if (r.Caption == caption) return r.Texts.value(0);
        return QStringLiteral("<none>");
    }
};
} // namespace

class TstE2eDynData : public QObject {
    Q_OBJECT
private slots:
    // Every entry of each shipped layout lies inside the data the module sends for that version.
    void everyRowFilled_data() {
        QTest::addColumn<int>("hwType");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<int>("version");
        QTest::newRow("hub tcp v2") << int(HwKVXiHub) << false << 2;
        QTest::newRow("hub tcp v1") << int(HwKVXiHub) << false << 1;
        QTest::newRow("KVX-L pty v2") << int(HwKvxL) << true << 2;
    }
    void everyRowFilled() {
        QFETCH(int, hwType);
        QFETCH(bool, serial);
        QFETCH(int, version);
        TDynRig r(hwType, serial, version);
        QVERIFY(r.Rig.Start());
        r.Engine.SendRequest();
        QCOMPARE(r.Engine.ActFormatVersion, version);
        QTRY_COMPARE_WITH_TIMEOUT(r.Engine.Panel1, QStringLiteral("Ready"), 15000);
        const int elements = int(r.Rig.Module->Bus().Truth().size());
        QVERIFY(elements > 0);
        QCOMPARE(r.Engine.ElementRows.size(), elements);
        QCOMPARE(r.CommonValue(QStringLiteral("Number of elements")), QString::number(elements));
        for (const TDynRow& row : r.Engine.CommonRows) {
            QVERIFY2(row.Texts.value(0) != u"???" && row.Texts.value(0) != u"-", qPrintable(row.Caption));
        }
        for (const TDynRow& row : r.Engine.ElementRows) {
            QVERIFY(!row.Texts.contains(QStringLiteral("???")));
            QCOMPARE(row.Texts.size(), r.Engine.ElementDynTypes.Count() - 1);
        }
        const QString opTime = r.CommonValue(TKVXDynData::OperatingTimeCaption());
        if (hwType == HwKVXiHub)
            QVERIFY2(opTime.startsWith(QStringLiteral("2d 03:0")), qPrintable(opTime));
        else
            QCOMPARE(opTime, QStringLiteral("<none>"));
        // The element requests asked for elements 1..n with the layout's version.
        const auto in = r.Rig.In();
        int n = 0;
        for (const auto& [type, data] : in) {
            if (type != DTPMElementDynRequest) continue;
            ++n;
            QCOMPARE(data, QByteArray() + char(version) + char(n));
        }
        QCOMPARE(n, elements);
        QCOMPARE(r.Rig.CountIn(DTPCGetValues), hwType == HwKVXiHub ? 1 : 0);
    }

    void resetRestartsCounters() {
        TDynRig r(HwKVXiHub);
        QVERIFY(r.Rig.Start());
        for (int i = 0; i < 20; ++i) QVERIFY(r.Rig.Probe()); // traffic: the counters grow
        r.Engine.SendRequest();
        QTRY_COMPARE(r.Engine.Panel1, QStringLiteral("Ready"));
        const qint64 before = r.CommonValue(QStringLiteral("Bus cycles")).toLongLong();
        const QString pollsBefore = r.Engine.ElementRows.first().Texts.value(1);
        QVERIFY(before >= 60);
        r.Engine.ResetData();
        QTRY_COMPARE(r.Engine.Panel1, QStringLiteral("Ready"));
        QCOMPARE(r.Rig.CountIn(DTPMDynDataReset), 1);
        const qint64 after = r.CommonValue(QStringLiteral("Bus cycles")).toLongLong();
        QVERIFY2(after < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        QVERIFY(r.Engine.ElementRows.first().Texts.value(1).toLongLong() < pollsBefore.toLongLong());
    }

    // A lost element answer stops the chain: panel 1 keeps its last text, nothing more is asked.
    void lostAnswerStopsChain() {
        TDynRig r(HwKVXiHub);
        QVERIFY(r.Rig.Start());
        QCOMPARE(r.Rig.Control->Execute(QStringLiteral("drop 503")), QStringLiteral("dropping the next 1 answers to 503"));
        r.Engine.SendRequest();
        QTRY_COMPARE(r.Rig.CountIn(DTPMElementDynRequest), 1);
        QVERIFY(r.Rig.Probe()); // everything sent before is answered (or dropped) by now
        QCOMPARE(r.Engine.Panel1, QStringLiteral("Common Dynamical Data"));
        QVERIFY(r.Engine.Reading());
        QCOMPARE(r.Rig.CountIn(DTPMElementDynRequest), 1);
        QCOMPARE(r.Engine.ElementRows.size(), 0);
    }

    // An answer of 1100 bytes: the formatter gets no bytes, every common value is "???".
    void oversizedAnswer() {
        TDynRig r(HwKVXiHub);
        QVERIFY(r.Rig.Start());
        QVERIFY(r.Rig.Control->Execute(QStringLiteral("dyndata oversize")).contains(QStringLiteral("1100")));
        r.Engine.SendRequest();
        QTRY_COMPARE(r.Engine.Panel1, QStringLiteral("Ready"));
        QVERIFY(r.Engine.OrgDynData[0].has_value());
        QCOMPARE(int(r.Engine.OrgDynData[0]->Size), 1100);
        for (int i = 0; i < r.Engine.CommonDynTypes.Count(); ++i) QCOMPARE(r.Engine.CommonRows[i].Texts.value(0), QStringLiteral("???"));
        // The count still came through: every element was read, normally.
        QCOMPARE(r.Engine.ElementRows.size(), int(r.Rig.Module->Bus().Truth().size()));
        QVERIFY(!r.Engine.ElementRows.first().Texts.contains(QStringLiteral("???")));
    }
};

QTEST_GUILESS_MAIN(TstE2eDynData)
#include "tst_e2e_dyn_data.moc"
