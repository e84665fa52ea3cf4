// The analog inputs engine against the virtual module over TCP: a cycle of three rows in row order
// with the module's values, a lost answer abandons the cycle after 2 s without a log line, and the
// mailbox gets its channel while the window is hidden and a cycle runs.

#include "analog_inputs.h"
#include "kvx_texts.h"
#include "module_e2e_rig.h"
#include "module_state.h"
#include "settings_store.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>

using namespace kvxtest;

class TstE2eAnalogInputs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        QVERIFY(FTexts.ReadTextList(DataDir() + "/AnalogInputs.msg").Ok());
    }

    void cycleAndLostAnswer() {
        TModuleRig rig;
        rig.Module->Analog().SetNoiseOn(false);
        TModuleStateKeeper state(rig.Hub);
        TAnalogInputsEngine e(rig.Hub, state, FTexts);
        e.SetLogFolder(rig.Dir.path());
        TMemorySettingsStore s;
        for (auto [row, ch] : {std::pair{0, 23}, {1, 44}, {4, 3}}) {
            s.WriteBool("AnalogInputs", QStringLiteral("Channel%1_Active").arg(row), true);
            s.WriteInteger("AnalogInputs", QStringLiteral("Channel%1_Nr").arg(row), ch);
        }
        e.ReadSettings(s);
        QVERIFY(rig.Start());
        QTRY_VERIFY_WITH_TIMEOUT(state.HaveStatus(), 5000);
        e.SetLogToFile(true);
        QSignalSpy cycles(&e, &TAnalogInputsEngine::CycleFinished);
        e.SetShown(true);
        QVERIFY(cycles.wait(3000));
        QCOMPARE(e.Row(0).ValueText(), QStringLiteral("35 °C"));
        QCOMPARE(e.Row(1).ValueText(), QStringLiteral("2400 rpm"));
        QCOMPARE(e.Row(4).ValueText(), QStringLiteral("27.6 V"));
        QList<QByteArray> asked;
        for (const auto& p : rig.In())
            if (p.first == DTPMAnalogRequest) asked << p.second;
        QCOMPARE(asked, (QList<QByteArray>{"\x17", "\x2c", "\x03"}));

        // The module loses the answer to the first row: the cycle is given up after 2 s, no line.
        rig.Control->Execute("drop 800");
        QSignalSpy abandoned(&e, &TAnalogInputsEngine::CycleAbandoned);
        QElapsedTimer clock;
        clock.start();
        e.RequestChannels();
        QVERIFY(abandoned.wait(4000));
        QVERIFY(clock.elapsed() >= 1900);
        QCOMPARE(cycles.count(), 1);
        QFile log(rig.Dir.filePath("KvxAnalog.csv"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().count("\r\n"), 2); // the header and the one finished cycle
        QVERIFY(!e.CycleWaiting());
        e.RequestChannels();
        QVERIFY(cycles.wait(3000));
    }

    void mailboxWhileHidden() {
        TModuleRig rig;
        rig.Module->Analog().SetNoiseOn(false);
        TModuleStateKeeper state(rig.Hub);
        TAnalogInputsEngine e(rig.Hub, state, FTexts);
        QVERIFY(rig.Start());
        rig.Control->Execute("analog 5 3.25");
        float got = 0;
        bool done = false;
        e.RequestExternalValue(5, 2000, [&](bool ok, float v) {
            done = ok;
            got = v;
        });
        QCOMPARE(e.ExternalRequestAnalogValue(), TAnalogInputsEngine::NoValue);
        QTRY_VERIFY(done);
        QCOMPARE(got, 3.25f);
        QCOMPARE(e.ExternalRequestAnalogValue(), 3.25f);
    }

private:
    TKVXTexts FTexts;
};

QTEST_GUILESS_MAIN(TstE2eAnalogInputs)
#include "tst_e2e_analog_inputs.moc"
