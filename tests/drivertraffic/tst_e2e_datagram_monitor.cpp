// The datagram monitor end to end: the hub on the virtual module over loopback TCP and over its
// pseudo-terminal, the module's "burst" command, the list bound and the text file with every data
// byte, and the life check lines with the link's current rate.

#include "datagram_monitor.h"
#include "kvx_texts.h"
#include "module_e2e_rig.h"
#include "strtools.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int cBurst = 5000;
constexpr int cBurstLength = 40;
constexpr int cBurstType = 2999;

// The data text of the k-th datagram of a burst: lengths cycle 0..40, bytes count up from k.
QString BurstData(int k) {
    const int n = k % (cBurstLength + 1);
    QByteArray b;
    for (int i = 0; i < n; ++i) b.append(char(uint8_t(k + i)));
    QString s;
    for (int first = 0; first < n; first += 16)
        s += hex_buf(reinterpret_cast<const uint8_t*>(b.constData()) + first, qMin(16, n - first), 3);
    return s;
}
} // namespace

class TestE2eDatagramMonitor : public QObject {
    Q_OBJECT
    TKVXTexts FTexts;

    // The hub's datagrams of the burst type arrived (a receiver counts them).
    static bool WaitForBurst(const int& got, int count) {
        return QTest::qWaitFor([&] { return got >= count; }, 30000);
    }

private slots:
    void initTestCase() {
        FTexts.LoadTextLists();
        QVERIFY2(FTexts.ActivateDocuments(), qPrintable(FTexts.XmlFailureMessage()));
    }

    // "burst 5000 40" with "log to File": exactly 5000 lines of the type, each with all its groups.
    void burstToFile() {
        kvxtest::TModuleRig rig;
        int got = 0;
        rig.Hub.RegisterReceiver(cBurstType, [&got](const TDebugDatagram&) { ++got; });
        QVERIFY(rig.Start());
        QTemporaryDir dir;
        TDatagramMonitor m(&rig.Hub, &FTexts);
        m.SetFileFolder(dir.path());
        m.Visible = true;
        m.RegisterHooks();
        QVERIFY(m.StartFileLog());
        QCOMPARE(rig.Control->Execute(QStringLiteral("burst 5000 40")), QStringLiteral("5000 datagrams of type 2999 sent"));
        QVERIFY(WaitForBurst(got, cBurst));
        m.StopFileLog();
        QFile f(dir.filePath("KVXTrafficMonitor.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList burst;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString line = QString::fromLatin1(raw);
            if (line.mid(12, 10) == QLatin1String(" KVX 2999 ")) burst << line;
        }
        QCOMPARE(burst.size(), cBurst);
        for (int k = 0; k < cBurst; ++k) {
            const QString expected = QStringLiteral(" KVX 2999 ") + QString(15, QLatin1Char(' ')) + BurstData(k) + "\r";
            if (burst[k].mid(12) != expected) QFAIL(qPrintable(QStringLiteral("line %1: %2").arg(k).arg(burst[k])));
        }
    }

    // "log to Screen": the list holds what the bound leaves, the newest last, announced in a few
    // batches, not per datagram.
    void burstToScreen() {
        kvxtest::TModuleRig rig;
        int got = 0;
        rig.Hub.RegisterReceiver(cBurstType, [&got](const TDebugDatagram&) { ++got; });
        QVERIFY(rig.Start());
        TDatagramMonitor m(&rig.Hub, &FTexts);
        m.Visible = true;
        m.RegisterHooks();
        QSignalSpy batches(&m, &TDatagramMonitor::EntriesChanged);
        rig.Control->Execute(QStringLiteral("burst 5000 40"));
        QVERIFY(WaitForBurst(got, cBurst));
        QTRY_VERIFY(!batches.isEmpty());
        QCOMPARE(m.Count(), 2000); // 1002 + (5000 - 2002) % 1000
        QVERIFY2(batches.count() < 100, qPrintable(QString::number(batches.count())));
        const TMonitorRecord& last = m.Record(m.Count() - 1);
        QCOMPARE(int(last.DType), cBurstType);
        QCOMPARE(TDatagramMonitor::DataGroupTexts(last).join(QString()), BurstData(cBurst - 1));
        QCOMPARE(TDatagramMonitor::DataGroupTexts(m.Record(0)).join(QString()), BurstData(3000));
        QCOMPARE(m.DataGroups(), 3);
    }

    // Over the pseudo-terminal a sent life check shows the rate the link runs at, also after a switch.
    void lifeCheckShowsRate() {
        kvxtest::TModuleRig rig(HwKVXiHub, true);
        rig.Settings.WriteBool("COM", "CBLifeTest.Checked", true);
        rig.Settings.WriteString("COM", "VLifeTest.Text", "2");
        QVERIFY(rig.Start());
        rig.Hub.SetShowLifeTest(true);
        TDatagramMonitor m(&rig.Hub, &FTexts);
        m.Visible = true;
        m.RegisterHooks();
        auto lastSentLifeCheck = [&m]() -> QString {
            for (int i = m.Count() - 1; i >= 0; --i) {
                const TMonitorRecord& r = m.Record(i);
                if (r.Sent && r.DType == DTPMLifeCheck) return TDatagramMonitor::DataGroupTexts(r).value(0);
            }
            return {};
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastSentLifeCheck(), QStringLiteral("Baud 115200"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (int i = 0; i < m.Count(); ++i)
                if (!m.Record(i).Sent && m.Record(i).DType == DTMPLifeCheck) return true;
            return false;
        }(), 10000);
        rig.Hub.SetBaudIndex(BaudRateIndexOf(9600));
        QTRY_COMPARE_WITH_TIMEOUT(rig.Hub.PortStatus().Baudrate, 9600, 10000);
        m.ClearList();
        QTRY_COMPARE_WITH_TIMEOUT(lastSentLifeCheck(), QStringLiteral("Baud 9600"), 10000);
    }
};

QTEST_GUILESS_MAIN(TestE2eDatagramMonitor)
#include "tst_e2e_datagram_monitor.moc"
