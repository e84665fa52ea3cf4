// The analog inputs engine against answers fed to the hub: request cycles in row order, answers that
// belong to another row or kind, the log file byte for byte, the old log moved aside, an unwritable
// folder, the mailbox while hidden, the settings and the cycle time.

#include "analog_inputs.h"
#include "datagram_records.h"
#include "kvx_texts.h"
#include "module_state.h"
#include "module_test_util.h"
#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kvxtest;

namespace {
TDebugDatagram FloatAnswer(int channel, float value, uint8_t unit = adNone) {
    TRecvFloatDatagram r;
    r.Channel = uint8_t(channel);
    r.VUnit = unit;
    r.Value = value;
    TDebugDatagram dg;
    r.Write(dg);
    return dg;
}
TDebugDatagram IntAnswer(int channel, int value) {
    TRecvIntegerDatagram r;
    r.Channel = uint8_t(channel);
    r.Value = uint16_t(value);
    TDebugDatagram dg;
    r.Write(dg);
    return dg;
}
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// One engine on a hub without a link, with rows 0, 2 and 7 showing channels 23, 19 and 3.
struct TAnalogFixture {
    TCOM Hub;
    TSentLog Log;
    TModuleStateKeeper State{Hub};
    TKVXTexts Texts;
    QTemporaryDir Dir;
    std::unique_ptr<TAnalogInputsEngine> E;
    TAnalogFixture() {
        Log.Attach(Hub);
        Texts.AdcInputsKvxS.Add(QStringLiteral("Supply voltage"), 3);
        Texts.AdcInputsKvxS.Add(QStringLiteral("KVX stub 1 current"), 19);
        Texts.AdcInputsKvxS.Add(QStringLiteral("Board temperature °C"), 23);
        E = std::make_unique<TAnalogInputsEngine>(Hub, State, Texts);
        E->SetLogFolder(Dir.path());
        TMemorySettingsStore s;
        for (auto [row, ch] : {std::pair{0, 23}, {2, 19}, {7, 3}}) {
            s.WriteBool("AnalogInputs", QStringLiteral("Channel%1_Active").arg(row), true);
            s.WriteInteger("AnalogInputs", QStringLiteral("Channel%1_Nr").arg(row), ch);
        }
        E->ReadSettings(s);
    }
    QList<int> Requested(int dtype = DTPMAnalogRequest) const {
        QList<int> r;
        for (const auto& p : Log.Sent)
            if (p.first == dtype) r << uint8_t(p.second.at(0));
        return r;
    }
};

class TstAnalogInputs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void noActiveRowSendsNothing() {
        TCOM hub;
        TSentLog log;
        log.Attach(hub);
        TModuleStateKeeper state(hub);
        TKVXTexts texts;
        TAnalogInputsEngine e(hub, state, texts);
        QSignalSpy cycles(&e, &TAnalogInputsEngine::CycleFinished);
        e.SetShown(true);
        e.RequestChannels();
        QCOMPARE(log.Count(DTPMAnalogRequest) + log.Count(DTPMAnalogIntRequest), 0);
        QCOMPARE(cycles.count(), 0);
        QVERIFY(!e.CycleWaiting());
    }

    // Rows in order; a stray answer (another channel, or the right channel of the other kind) updates
    // its row's text and advances nothing; the cycle's end clocks the oscillogram.
    void rowsInOrderStrayAnswersAdvanceNothing() {
        TAnalogFixture f;
        QSignalSpy cycles(f.E.get(), &TAnalogInputsEngine::CycleFinished);
        f.E->SetShown(true);
        QCOMPARE(f.Requested(), QList<int>{23});
        f.E->RequestChannels(); // a tick while waiting is skipped
        QCOMPARE(f.Requested(), QList<int>{23});
        Feed(f.Hub, FloatAnswer(19, 0.5f)); // another row's channel: text only
        QCOMPARE(f.E->Row(2).ValueText(), QStringLiteral("0.500 A"));
        QCOMPARE(f.Requested(), QList<int>{23});
        Feed(f.Hub, IntAnswer(23, 358)); // the right channel, the wrong kind
        QCOMPARE(f.Requested(), QList<int>{23});
        Feed(f.Hub, FloatAnswer(40, 1.0f)); // no row shows it
        Feed(f.Hub, FloatAnswer(64, 1.0f)); // no such channel
        QCOMPARE(f.Requested(), QList<int>{23});
        Feed(f.Hub, FloatAnswer(23, 35.2f));
        QCOMPARE(f.E->Row(0).ValueText(), QStringLiteral("35 °C"));
        QCOMPARE(f.Requested(), (QList<int>{23, 19}));
        Feed(f.Hub, FloatAnswer(19, 0.0123f, adAmperes));
        QCOMPARE(f.Requested(), (QList<int>{23, 19, 3}));
        QCOMPARE(cycles.count(), 0);
        Feed(f.Hub, FloatAnswer(3, 27.63f));
        QCOMPARE(cycles.count(), 1);
        QVERIFY(!f.E->CycleWaiting());
        QCOMPARE(f.E->Row(7).ValueText(), QStringLiteral("27.6 V"));
        QCOMPARE(f.E->Oscilloscope().TimePtr, 1);
        QCOMPARE(f.E->Oscilloscope().Channel(2).Data[0].Value, 0.0123f);
        QCOMPARE(f.E->Oscilloscope().Channel(7).ValueOffset, 0.0f); // KVX-S: 0..40 V
        QVERIFY(f.E->ActLogLine().endsWith(QStringLiteral("\t35\t0.012\t27.6\t")));
    }

    void rawValues() {
        TAnalogFixture f;
        f.E->SetAnalog(false);
        QCOMPARE(f.E->Oscilloscope().ValueScaleMain, 1024.0f);
        f.E->SetShown(true);
        QCOMPARE(f.Requested(DTPMAnalogIntRequest), QList<int>{23});
        Feed(f.Hub, FloatAnswer(23, 35.0f)); // a float answer does not end a raw row
        QCOMPARE(f.Requested(DTPMAnalogIntRequest), QList<int>{23});
        Feed(f.Hub, IntAnswer(23, 358));
        QCOMPARE(f.E->Row(0).ValueText(), QStringLiteral("358"));
        QCOMPARE(f.E->Oscilloscope().Channel(0).ValueScale, 1024.0f);
        QCOMPARE(f.Requested(DTPMAnalogIntRequest), (QList<int>{23, 19}));
    }

    // Header and line byte for byte: tabs, the trailing tab, CR LF, "°C" in Latin-1.
    void logFileBytes() {
        TAnalogFixture f;
        f.E->SetLogToFile(true);
        QVERIFY(f.E->LogNotice().isEmpty());
        f.E->SetShown(true);
        Feed(f.Hub, FloatAnswer(23, 35.0f));
        Feed(f.Hub, FloatAnswer(19, 0.0125f));
        Feed(f.Hub, FloatAnswer(3, -14.04f));
        const QByteArray bytes = ReadAll(f.Dir.filePath("KvxAnalog.csv"));
        const QByteArray header = "Date/Time\tBoard temperature \xB0" "C\tKVX stub 1 current\tSupply voltage\t\r\n";
        QVERIFY2(bytes.startsWith(header), bytes.constData());
        const QByteArray line = bytes.mid(header.size());
        QVERIFY2(line.endsWith("\t35\t0.013\t-14.0\t\r\n") || line.endsWith("\t35\t0.012\t-14.0\t\r\n"), line.constData());
        QCOMPARE(line.count('\n'), 1);
        QCOMPARE(line.count('\t'), 4);
    }

    // A row change starts a new log; the old one is kept under a dated name.
    void oldLogMovedAside() {
        TAnalogFixture f;
        {
            QFile old(f.Dir.filePath("KvxAnalog.csv"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("yesterday\r\n");
        }
        f.E->SetLogToFile(true);
        QVERIFY(!f.E->MovedLogPath().isEmpty());
        QCOMPARE(ReadAll(f.E->MovedLogPath()), QByteArray("yesterday\r\n"));
        QVERIFY(QFileInfo(f.E->MovedLogPath()).fileName().startsWith("KvxAnalog-"));
        const QString first = f.E->MovedLogPath();
        f.E->SetTimerOn(true);
        f.E->OnChannelChange(2, false, 19);
        QVERIFY(f.E->MovedLogPath() != first);
        QVERIFY(QFile::exists(first));
        QVERIFY(ReadAll(f.E->MovedLogPath()).startsWith("Date/Time\tBoard"));
        QCOMPARE(ReadAll(f.Dir.filePath("KvxAnalog.csv")), QByteArray("Date/Time\tBoard temperature \xB0" "C\tSupply voltage\t\r\n"));
        QCOMPARE(QDir(f.Dir.path()).entryList({"KvxAnalog*.csv"}).size(), 3);
    }

    // An unwritable folder: the notice names the path and the reason, once; the box stays checked.
    void unwritableFolderGivesNotice() {
        TAnalogFixture f;
        QFile blocker(f.Dir.filePath("plain-file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.E->SetLogFolder(blocker.fileName());
        QSignalSpy notices(f.E.get(), &TAnalogInputsEngine::LogNoticeChanged);
        f.E->SetLogToFile(true);
        QCOMPARE(notices.count(), 1);
        QVERIFY(f.E->LogNotice().contains(QDir::toNativeSeparators(blocker.fileName() + "/KvxAnalog.csv")));
        QVERIFY(f.E->LogToFile());
        f.E->SetShown(true);
        Feed(f.Hub, FloatAnswer(23, 35.0f));
        Feed(f.Hub, FloatAnswer(19, 0.0125f));
        Feed(f.Hub, FloatAnswer(3, 27.6f));
        QCOMPARE(notices.count(), 1); // said once
    }

    // The mailbox hands out the channel asked for only, also while the window is hidden.
    void mailboxWhileHidden() {
        TAnalogFixture f;
        QVERIFY(!f.E->Shown());
        float got = 0;
        bool ok = false;
        int calls = 0;
        f.E->RequestExternalValue(19, 1000, [&](bool o, float v) {
            ok = o;
            got = v;
            ++calls;
        });
        QCOMPARE(f.E->ExternalRequestAnalogValue(), TAnalogInputsEngine::NoValue);
        QCOMPARE(f.Requested(), QList<int>{19});
        Feed(f.Hub, FloatAnswer(23, 35.0f));
        QCOMPARE(calls, 0);
        QCOMPARE(f.E->ExternalRequestAnalogValue(), TAnalogInputsEngine::NoValue);
        Feed(f.Hub, FloatAnswer(19, 0.02f));
        QCOMPARE(calls, 1);
        QVERIFY(ok);
        QCOMPARE(got, 0.02f);
        QCOMPARE(f.E->ExternalRequestAnalogValue(), 0.02f);
        // The time limit.
        f.E->RequestExternalValue(5, 30, [&](bool o, float) {
            ok = o;
            ++calls;
        });
        QTRY_COMPARE(calls, 2);
        QVERIFY(!ok);
    }

    void settingsRoundTrip() {
        TAnalogFixture f;
        TMemorySettingsStore s;
        f.E->WriteSettings(s);
        QCOMPARE(s.ReadString("AnalogInputs", "Channel7_Nr", ""), QStringLiteral("3"));
        QCOMPARE(s.ReadBool("AnalogInputs", "Channel7_Active", false), true);
        QCOMPARE(s.ReadBool("AnalogInputs", "Channel1_Active", true), false);
        s.WriteString("AnalogInputs", "Channel7_Nr", "64");
        s.WriteString("AnalogInputs", "Channel2_Nr", "x");
        s.WriteString("AnalogInputs", "Channel0_Active", "maybe");
        f.E->ReadSettings(s);
        QCOMPARE(f.E->Row(7).ADChannelNr, 7);
        QCOMPARE(f.E->Row(2).ADChannelNr, 2);
        QVERIFY(!f.E->Row(0).Active);
        QVERIFY(f.E->Row(7).Active);
    }

    void cycleTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ms");
        QTest::newRow("1,0") << "1,0" << 1000;
        QTest::newRow("0.5") << "0.5" << 500;
        QTest::newRow("0,25") << " 0,25 " << 250;
        QTest::newRow("not a number") << "abc" << 1000;
        QTest::newRow("empty") << "" << 1000;
        QTest::newRow("zero") << "0" << 10;
        QTest::newRow("below 0,01") << "0,001" << 10;
        QTest::newRow("negative") << "-3" << 10;
        QTest::newRow("huge") << "1e300" << 24 * 3600 * 1000;
    }
    void cycleTime() {
        QFETCH(QString, text);
        QFETCH(int, ms);
        QCOMPARE(TAnalogInputsEngine::CycleMsOf(text), ms);
    }
};

QTEST_GUILESS_MAIN(TstAnalogInputs)
#include "tst_analog_inputs.moc"
