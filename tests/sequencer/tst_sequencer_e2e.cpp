// The sequencer against the virtual module over TCP, through the autodetection engine as its
// transport: every shipped script ends normally with results that match the bus, and an answer the
// script did not ask for does not advance it.

#include "analog_mailbox.h"
#include "autodetect_engine.h"
#include "driver_packets.h"
#include "sequencer_engine.h"
#include "sim_bus_rig.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QString ScriptPath(const QString& name) {
    return QString::fromLocal8Bit(qgetenv("KVX_SOURCE_DIR")) + QStringLiteral("/data/scripts/") + name;
}

struct TE2e {
    TSimBusRig Rig;
    std::unique_ptr<TDriverPacketService> Packets;
    std::unique_ptr<TAutodetectEngine> Auto;
    std::unique_ptr<TAutodetectTransport> Transport;
    std::unique_ptr<TSequencerEngine> Engine;
    QStringList Errors;
    bool Start() {
        if (!Rig.Start(DefaultSimScenario(), 0.01)) return false;
        Packets = std::make_unique<TDriverPacketService>(Rig.Hub);
        Auto = std::make_unique<TAutodetectEngine>(Rig.Hub, nullptr, Packets.get(), nullptr, nullptr);
        Auto->SetTimeScale(0.01);
        Transport = std::make_unique<TAutodetectTransport>(*Auto);
        Engine = std::make_unique<TSequencerEngine>(&Rig.Hub, Transport.get());
        QObject::connect(Engine.get(), &TSequencerEngine::ErrorRaised, [this](const QString& e) { Errors << e; });
        Engine->SetStepInterval(0);
        Engine->SetActive(true);
        return true;
    }
    int Value(const QString& name) const {
        const TSeqVariable* v = Engine->FindVariable(name);
        return v ? v->Value : -999;
    }
};

} // namespace

class TstSequencerE2e : public QObject {
    Q_OBJECT
private slots:
    void shippedScripts_data();
    void shippedScripts();
    void foreignAnswerDoesNotAdvance();
};

void TstSequencerE2e::shippedScripts_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("read-element-types") << "read-element-types.seq";
    QTest::newRow("init-classic") << "init-classic.seq";
    QTest::newRow("switches") << "switches.seq";
    QTest::newRow("timer-and-action") << "timer-and-action.seq";
}

void TstSequencerE2e::shippedScripts() {
    QFETCH(QString, file);
    TE2e e;
    QVERIFY2(e.Start(), qPrintable(e.Rig.Error));
    QString error;
    QSignalSpy actionErrors(e.Engine.get(), &TSequencerEngine::ActionError);
    QVERIFY2(e.Engine->LoadSequence(ScriptPath(file), &error), qPrintable(error));
    QCOMPARE(actionErrors.size(), 0);
    QSignalSpy ended(e.Engine.get(), &TSequencerEngine::Ended);
    const QList<TSimTruthEntry> truth = e.Rig.Bus().Truth();
    e.Engine->Run();
    if (file.startsWith(QLatin1String("timer"))) {
        QCOMPARE(e.Engine->UserActions(), QStringList{"Stop"});
        QTRY_VERIFY(e.Value("TICKS") >= 2);
        e.Engine->MIUserActionClick(0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || !e.Errors.isEmpty(), 20000);
    QVERIFY2(e.Errors.isEmpty(), qPrintable(e.Errors.join(';')));
    QCOMPARE(e.Engine->RunMode(), rmStopped);
    const QString log = e.Engine->Log().join('\n');
    if (file.startsWith(QLatin1String("read"))) {
        QCOMPARE(e.Value("ERRORS"), 0);
        QCOMPARE(e.Value("ADDR") - 1, int(truth.size()));
        // Every element of the bus answered with its type, or 0FFh while locked.
        for (const TSimTruthEntry& t : truth) {
            const QString seen = QStringLiteral("Address %1 type ").arg(t.Address);
            QVERIFY2(log.contains(seen + VarDisplayText(t.Type, vuHex)) || log.contains(seen + QStringLiteral("FFh")), qPrintable(log));
        }
    } else if (file.startsWith(QLatin1String("init"))) {
        // Every element along the line (not those behind a branch switch, which stays open).
        int line = 0;
        for (const TSimTruthEntry& t : truth) line += t.ZelBox.isEmpty() ? 1 : 0;
        QCOMPARE(e.Value("N"), line);
        QVERIFY2(log.endsWith(QStringLiteral("Elements found: %1").arg(line)), qPrintable(log));
    } else if (file.startsWith(QLatin1String("switches"))) {
        QCOMPARE(e.Value("ERRORS"), 0);
        QCOMPARE(e.Value("KvxFets"), 0xFF);
        QCOMPARE(e.Value("AuxFets"), 0);
    } else {
        QVERIFY(log.contains(QStringLiteral("Stop pressed")));
        QVERIFY(e.Value("TICKS") < 10);
    }
    // The module is back in normal operation at the end.
    e.Engine->SetActive(false);
    QTRY_COMPARE(e.Rig.Module().ModuleStatus(), msOperation);
}

// While the script waits for its answer (dropped by the module), a 330 sent by someone else is
// answered; that answer does not advance the script.
void TstSequencerE2e::foreignAnswerDoesNotAdvance() {
    TE2e e;
    QVERIFY2(e.Start(), qPrintable(e.Rig.Error));
    e.Engine->LoadBytes("SEND 3 1 0\r\nMESSAGE after\r\n");
    e.Rig.Module().DropAnswers(DTPMSingleStepCommandLL, 1);
    QSignalSpy executed(e.Engine.get(), &TSequencerEngine::LineExecuted);
    e.Engine->Run();
    QTRY_COMPARE(e.Rig.Module().PendingDrops(DTPMSingleStepCommandLL), 0);
    QVERIFY(e.Engine->AnswerAwaited());
    const auto foreign = e.Rig.Telegram(QByteArray::fromHex("0201"));
    QCOMPARE(foreign.Sent, QByteArray::fromHex("0201"));
    QVERIFY(!executed.wait(50));
    QCOMPARE(executed.size(), 1);
    QVERIFY(e.Engine->AnswerAwaited());
    QVERIFY(!e.Engine->FindVariable(QStringLiteral("RecvStatus")));
}

QTEST_GUILESS_MAIN(TstSequencerE2e)
#include "tst_sequencer_e2e.moc"
