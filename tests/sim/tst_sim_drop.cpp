// Lost answers on demand ("drop TYPE [N]") and the stopped module's status.

#include "sim_control.h"
#include "sim_module.h"
#include "sim_tcp_link.h"
#include "sim_test_client.h"

#include <QTest>

class TstSimDrop : public QObject {
    Q_OBJECT
private slots:
    // The setup is the same as in the control tests: scaled time, a known password, one accepted
    // TCP client, and a control with no pseudo-terminal link.
    void init() {
        TSimSettings settings;
        settings.TimeScale = 0.02;
        TSimScenario scenario = DefaultSimScenario();
        scenario.Password = "Secret42";
        FModule = std::make_unique<TSimModule>(scenario, settings);
        FTcp = std::make_unique<TSimTcpLink>(*FModule);
        QString error;
        QVERIFY2(FTcp->Listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        FClient = std::make_unique<TSimTcpClient>();
        QVERIFY(FClient->Connect(FTcp->Port()));
        QTRY_COMPARE(FTcp->ConnectionCount(), 1);
        FControl = std::make_unique<TSimControl>(*FModule, FTcp.get(), nullptr);
    }
    // Members are destroyed in the reverse order of init, so the module outlives everything built
    // on it.
    void cleanup() {
        FControl.reset();
        FClient.reset();
        FTcp.reset();
        FModule.reset();
    }

    // Two requests go unanswered, the third is answered; the life check between them is not touched.
    void dropsTheNextAnswers() {
        // 2031 is the type number of the EEPROM read request, as the
        // PendingDrops(DTPMEepromReadRequest) check at the end bears out.
        QVERIFY(FControl->Execute("drop 2031 2").contains("dropping the next 2 answers to 2031"));
        for (int i = 0; i < 3; ++i) {
            FClient->Send(DTPMEepromReadRequest, Hex("00 00 10 00 00 00 00 00"));
            FClient->Send(DTPMLifeCheck);
        }
        // The answers come in order: three status packets, and one EEPROM answer before the last.
        QList<int> types;
        // Datagrams are read until three life-check answers have come. With answers in order, this
        // stops right after the last one.
        while (types.count(DTMPLifeCheck) < 3) {
            const auto r = FClient->Next();
            QVERIFY(r.has_value());
            types << r->DType;
        }
        // The first two EEPROM reads were dropped, and the third is answered just before the third
        // life check.
        QCOMPARE(types, (QList<int>{DTMPLifeCheck, DTMPLifeCheck, DTMPEepromData, DTMPLifeCheck}));
        // Each dropped answer leaves one note in the trace. Both drops were used, so none stay
        // pending.
        int notes = 0;
        for (const TSimTraceEntry& e : FModule->TraceEntries())
            if (e.Direction == TSimTraceEntry::tdNote && e.Text.contains("answer to 2031 dropped")) ++notes;
        QCOMPARE(notes, 2);
        QCOMPARE(FModule->PendingDrops(DTPMEepromReadRequest), 0);
    }

    // The request still takes effect: a write after the password is stored though not answered.
    void effectsHappen() {
        FControl->Execute("drop 2030");
        TPasswordPacket pw{"Secret42"};
        TDebugDatagram d;
        pw.Write(d);
        FClient->Send(DTPMPasswordEepromWrite, QByteArray(reinterpret_cast<const char*>(d.Data), d.Size));
        // The same datagram buffer is used again for the write.
        TEepromDataPacket w{DTPMEepromWrite, 0x100, 2, QByteArray("\x12\x34", 2)};
        w.Write(d);
        FClient->Send(DTPMEepromWrite, QByteArray(reinterpret_cast<const char*>(d.Data), d.Size));
        FClient->Send(DTPMLifeCheck);
        // The first datagram back is the life-check answer, so no EEPROM write answer came before
        // it, yet the two bytes are stored.
        const auto r = FClient->Next();
        QVERIFY(r.has_value());
        QCOMPARE(r->DType, DTMPLifeCheck);
        QCOMPARE(FModule->Eeprom().Read(0x100, 2), QByteArray("\x12\x34", 2));
    }

    void clearCancels() {
        FControl->Execute("drop 2001 5");
        // "drop clear" cancels the five pending drops, so the operating-mode request is answered.
        QVERIFY(FControl->Execute("drop clear").contains("no answers dropped"));
        FClient->Send(DTPMModuleOperatingModeRequest);
        QVERIFY(FClient->WaitFor(DTMPModuleOperatingModeRespond).has_value());
    }

    // Every row must be rejected with the usage line: a missing type, a type that is not a number,
    // a count of zero, or an extra word.
    void usage_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("no type") << "drop";
        QTest::newRow("type not a number") << "drop eeprom";
        QTest::newRow("count zero") << "drop 2031 0";
        QTest::newRow("too many words") << "drop 2031 1 2";
    }
    void usage() {
        QFETCH(QString, line);
        QVERIFY(FControl->Execute(line).startsWith("usage: drop"));
    }

    void helpNamesDrop() { QVERIFY(TSimControl::HelpText().contains("drop TYPE [N]")); }

    // A stopped module (full stop) gives the hardware access free.
    void fullStopIsHardwareAccess() {
        // This operating-mode command puts the module into msHwAccess, after which the life-check
        // answer starts with 80 05.
        FClient->Send(DTPMModuleOperatingModeCommand, Hex("80"));
        QTRY_COMPARE(FModule->ModuleStatus(), msHwAccess);
        FClient->Send(DTPMLifeCheck);
        const auto r = FClient->WaitFor(DTMPLifeCheck);
        QVERIFY(r.has_value());
        QCOMPARE(r->Data.left(2), Hex("80 05"));
    }

private:
    std::unique_ptr<TSimModule> FModule;
    std::unique_ptr<TSimTcpLink> FTcp;
    std::unique_ptr<TSimTcpClient> FClient;
    std::unique_ptr<TSimControl> FControl;
};

QTEST_GUILESS_MAIN(TstSimDrop)
#include "tst_sim_drop.moc"
