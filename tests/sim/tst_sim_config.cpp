// The virtual module's configuration store: a download staged and stored with its CRC in the EEPROM
// image (kept in the EEPROM file), the answer to a CRC request, a bad end with the configuration
// fault, and the faults of the console.

#include "config_packets.h"
#include "sim_control.h"
#include "sim_module.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A port that keeps the driver packets the module sends.
class TKeepPort : public TSimPort {
public:
    void SendDatagram(const TDebugDatagram& dg) override {
        if (dg.DType == DTCanMessage) Got << TCanPacket::Read(dg);
    }
    void SendRaw(const QByteArray&) override {}
    TSimLinkKind LinkKind() const override { return slkTcp; }
    QString PortName() const override { return QStringLiteral("keep"); }
    QList<TCanPacket> Got;
};

using TRecord = std::array<uint8_t, 6>;

// A configuration as the tool sends it: module lines of the text, elements, extended records.
struct TConfig {
    QList<TRecord> Modules;
    QList<TRecord> Elements;
    QList<TRecord> Extended;
    uint16_t Crc() const {
        uint16_t c;
        CrcInit(c);
        for (const auto* list : {&Modules, &Elements, &Extended})
            for (const TRecord& r : *list) CrcCalculateBuffer(c, r.data(), 6);
        CrcFinish(c);
        return c;
    }
    // The packets after the CRC request: always three module packets.
    QList<TCanPacket> Records() const {
        QList<TCanPacket> out;
        for (int i = 1; i <= 3; ++i) {
            TKvxConfigModuleDataPacket m;
            m.LineNr = i;
            m.Data = i <= Modules.size() ? Modules[i - 1] : TRecord{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            out << m.ToPacket();
        }
        for (const TRecord& e : Elements) {
            TKvxConfigDataPacket d;
            d.ElementNr = e[0];
            for (int k = 0; k < 5; ++k) d.Data[size_t(k)] = e[size_t(k + 1)];
            out << d.ToPacket();
        }
        for (const TRecord& x : Extended) {
            TKvxConfigExtDataPacket p;
            p.Data = x;
            out << p.ToPacket();
        }
        return out;
    }
};

TConfig Sample() {
    TConfig c;
    c.Modules = {{1, 9, 0, 33, 31, 0}};
    c.Elements = {{1, 0, 1, 0xC0, 0, 0}, {2, 1, 2, 0xC0, 0, 0}};
    return c;
}

struct TRig {
    QTemporaryDir Dir;
    TSimSettings Settings;
    std::unique_ptr<TSimModule> Module;
    TKeepPort Port;
    std::unique_ptr<TSimControl> Control;
    explicit TRig(const QString& eepromFile = {}) {
        Settings.TimeScale = 0.01;
        Module = std::make_unique<TSimModule>(DefaultSimScenario(), Settings);
        if (!eepromFile.isEmpty()) {
            QString err;
            if (!Module->BindEepromFile(eepromFile, &err)) qWarning() << err;
        }
        Module->AttachPort(&Port);
        Control = std::make_unique<TSimControl>(*Module, nullptr, nullptr);
    }
    // Sends a packet; returns the answer's type and result, or -1 when none came.
    QPair<int, int> Send(const TCanPacket& p) {
        const int before = Port.Got.size();
        TDebugDatagram dg;
        p.Write(dg);
        Module->HandleDatagram(dg, &Port);
        if (Port.Got.size() == before) return {-1, -1}; // answered at once or not at all
        return {Port.Got.last().PacketType, Port.Got.last().Data[0]};
    }
    // A whole download; the results of every answer in order (-1 for none).
    QList<int> Download(const TConfig& c, uint16_t endCrc) {
        QList<int> results;
        results << Send(TKvxConfigStartPacket{0, c.Crc()}.ToPacket()).second;
        for (const TCanPacket& p : c.Records()) results << Send(p).second;
        results << Send(TKvxConfigEndPacket{0, endCrc, 0, 0}.ToPacket()).second;
        return results;
    }
};

QList<int> Results(int first, int records, int last, int n) {
    QList<int> l{first};
    for (int i = 0; i < n; ++i) l << records;
    l << last;
    return l;
}

} // namespace

class TstSimConfig : public QObject {
    Q_OBJECT
private slots:
    void goodDownloadIsStoredAndKept() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("module.eep"));
        const TConfig c = Sample();
        {
            TRig r(file);
            QVERIFY(!r.Module->ConfigStore().HasConfiguration());
            QCOMPARE(r.Send(TKvxConfigStartPacket{0, c.Crc()}.ToPacket()), qMakePair(int(KvxConfigCrcAck_60), 2));
            for (const TCanPacket& p : c.Records()) QCOMPARE(r.Send(p), qMakePair(int(KvxConfigDataAck_60), 1));
            QCOMPARE(r.Send(TKvxConfigEndPacket{0, c.Crc(), 0, 0}.ToPacket()), qMakePair(int(KvxConfigEndAck_60), 1));
            TSimConfigStore& s = r.Module->ConfigStore();
            QVERIFY(s.HasConfiguration());
            QCOMPARE(s.StoredCrc(), c.Crc());
            QCOMPARE(s.StoredElements(), 2);
            QCOMPARE(s.StoredModuleLines(), 3); // as received
            QCOMPARE(s.StoredElementRecords().value(1), c.Elements[1]);
            // In the EEPROM area, CRC little-endian at its start.
            QCOMPARE(r.Module->Eeprom().At(TSimConfigStore::CrcAddress), uint8_t(c.Crc() & 0xFF));
            QVERIFY(r.Control->Execute(QStringLiteral("state")).contains(
                QStringLiteral("configuration: CRC %1").arg(c.Crc(), 4, 16, QLatin1Char('0'))));
            // The default scenario has autostart: the bus starts again with the new configuration.
            QCOMPARE(r.Module->ModuleStatus(), msBusInit);
        }
        TRig again(file);
        QCOMPARE(again.Module->ConfigStore().StoredCrc(), c.Crc());
        QCOMPARE(again.Send(TKvxConfigStartPacket{0, c.Crc()}.ToPacket()), qMakePair(int(KvxConfigCrcAck_60), 1));
        QCOMPARE(again.Send(TKvxConfigStartPacket{0, uint16_t(c.Crc() + 1)}.ToPacket()).second, 2);
    }

    // Extended records and a text with all three module lines enter the CRC as sent; trailing module
    // packets of 0xFF fill do not.
    void crcOrder_data() {
        QTest::addColumn<int>("modules");
        QTest::addColumn<bool>("extended");
        QTest::newRow("one module line") << 1 << false;
        QTest::newRow("three module lines") << 3 << false;
        QTest::newRow("extended records") << 1 << true;
    }
    void crcOrder() {
        QFETCH(int, modules);
        QFETCH(bool, extended);
        TConfig c = Sample();
        c.Modules = {{1, 2, 3, 4, 5, uint8_t(extended ? 1 : 0)}, {7, 7, 7, 7, 7, 7}, {8, 8, 8, 8, 8, 8}};
        c.Modules = c.Modules.mid(0, modules);
        if (extended) c.Extended = {{0, 0, 0, 0, 0, 0}, {5, 6, 7, 8, 9, 10}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
        TRig r;
        QCOMPARE(r.Download(c, c.Crc()), Results(2, 1, 1, int(c.Records().size())));
    }

    void badEndKeepsTheStoredConfiguration() {
        TRig r;
        const TConfig c = Sample();
        r.Download(c, c.Crc());
        TConfig other = c;
        other.Elements[0][3] = 0x11;
        // The end carries a CRC the records do not give.
        QCOMPARE(r.Download(other, uint16_t(other.Crc() ^ 0x0101)).last(), 2);
        QCOMPARE(r.Module->ConfigStore().StoredCrc(), c.Crc());
        QCOMPARE(r.Module->ModuleStatus(), msConfigFault);
        QCOMPARE(r.Module->StatusPacket().ModuleOperatingStatus, uint8_t(msConfigFault));
        // A warm start ends the fault report.
        TCanPacket warm;
        warm.PacketType = dvpSetModuleControl;
        warm.Data[0] = 0;
        r.Send(warm);
        QVERIFY(r.Module->ModuleStatus() != msConfigFault);
        // So does a good download.
        r.Download(other, uint16_t(other.Crc() ^ 1));
        QCOMPARE(r.Module->ModuleStatus(), msConfigFault);
        QCOMPARE(r.Download(other, other.Crc()).last(), 1);
        QVERIFY(r.Module->ModuleStatus() != msConfigFault);
        QCOMPARE(r.Module->ConfigStore().StoredCrc(), other.Crc());
    }

    void malformedTransfers_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("record without a request") << "norequest";
        QTest::newRow("module line out of order") << "order";
        QTest::newRow("end at once: no records") << "endonly";
    }
    void malformedTransfers() {
        QFETCH(QString, kind);
        TRig r;
        const TConfig c = Sample();
        QList<TCanPacket> records = c.Records();
        if (kind != u"norequest") r.Send(TKvxConfigStartPacket{0, c.Crc()}.ToPacket());
        if (kind == u"order") records.swapItemsAt(0, 1);
        if (kind == u"endonly") records.clear();
        QList<int> got;
        for (const TCanPacket& p : records) got << r.Send(p).second;
        if (kind != u"endonly") QVERIFY(got.contains(2));
        QCOMPARE(r.Send(TKvxConfigEndPacket{0, c.Crc(), 0, 0}.ToPacket()).second, 2);
        QVERIFY(!r.Module->ConfigStore().HasConfiguration());
        QCOMPARE(r.Module->ModuleStatus(), msConfigFault);
    }

    void newRequestDropsAnUnfinishedTransfer() {
        TRig r;
        const TConfig c = Sample();
        r.Send(TKvxConfigStartPacket{0, c.Crc()}.ToPacket());
        r.Send(c.Records()[0]);
        r.Send(c.Records()[1]);
        QVERIFY(r.Module->ConfigStore().Staging());
        QCOMPARE(r.Download(c, c.Crc()).last(), 1);
    }

    void consoleFaults() {
        TRig r;
        const TConfig c = Sample();
        const int n = int(c.Records().size());
        // No answer to the third packet: the module packet 2.
        QVERIFY(r.Control->Execute(QStringLiteral("config drop 3")).startsWith(QStringLiteral("no answer")));
        QList<int> res = r.Download(c, c.Crc());
        QCOMPARE(res[2], -1);
        QCOMPARE(res.last(), 1); // only the answer was lost
        // A changed byte in record 4 (the first element): the end fails.
        r.Control->Execute(QStringLiteral("config erase"));
        QVERIFY(!r.Module->ConfigStore().HasConfiguration());
        r.Control->Execute(QStringLiteral("config corrupt 4"));
        QCOMPARE(r.Download(c, c.Crc()), Results(2, 1, 2, n));
        QCOMPARE(r.Module->ModuleStatus(), msConfigFault);
        // The next answer with another type.
        r.Control->Execute(QStringLiteral("config wrong 98"));
        QCOMPARE(r.Send(TKvxConfigStartPacket{0, c.Crc()}.ToPacket()).first, 98);
        QCOMPARE(r.Send(TKvxConfigStartPacket{0, c.Crc()}.ToPacket()).first, int(KvxConfigCrcAck_60));
        // Clear takes back the faults still waiting.
        r.Control->Execute(QStringLiteral("config drop 1"));
        r.Control->Execute(QStringLiteral("config clear"));
        QCOMPARE(r.Download(c, c.Crc()), Results(2, 1, 1, n));
        QVERIFY(r.Control->Execute(QStringLiteral("config drop x")).startsWith(QStringLiteral("usage")));
        QVERIFY(r.Control->Execute(QStringLiteral("config")).startsWith(QStringLiteral("usage")));
    }
};

QTEST_GUILESS_MAIN(TstSimConfig)
#include "tst_sim_config.moc"
