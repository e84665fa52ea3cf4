// Calibration end to end against the virtual module over TCP: the uncalibrated reading is a little
// off, two points with their references bring the readings onto the input, nothing is sent without
// the point's command, and "FETs, Bypass, ..." sends its bytes in order in both AUX modes.

#include "calibrate_engine.h"
#include "calibration_prep.h"
#include "kvx_texts.h"
#include "module_e2e_rig.h"
#include "module_state.h"
#include "test_support.h"

#include <QLocale>
#include <QSignalSpy>
#include <cmath>

using namespace kvxtest;

namespace {
// Strips the spaces first, so the byte strings in the expectations can be written in readable
// groups.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
using TSentList = QList<QPair<int, QByteArray>>;
} // namespace

class TstE2eCalibrate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The C locale fixes the decimal point used in the formatted texts that are compared, such
        // as "0.01 A".
        QLocale::setDefault(QLocale::c());
        // Select and IndexOfValue below work on CalInputsKvxL, so the list must have loaded with
        // at least one entry.
        QVERIFY(FTexts.ReadTextList(DataDir() + "/AnalogInputs.msg").Ok() && FTexts.CalInputsKvxL.Count() > 0);
    }

    void pointsBringReadingsOntoTheInput() {
        TModuleRig rig;
        // With noise off the module answers the same value every time, so the mean can be compared
        // to within 1e-5.
        rig.Module->Analog().SetNoiseOn(false);
        TModuleStateKeeper state(rig.Hub);
        TCalibrateEngine e(rig.Hub, state, FTexts);
        QVERIFY(rig.Start());
        QTRY_VERIFY_WITH_TIMEOUT(state.HaveStatus(), 5000);
        e.SetShown(true);
        QCOMPARE(e.ActHwType(), int(HwKVXiHub));
        QCOMPARE(e.ChannelAt(0), 0); // the first entry is selected
        QCOMPARE(e.SelectedChannel(), 0);
        // An index above 0 means channel 19 is not the entry selected at start, so Select really
        // changes the selection.
        const int idx19 = FTexts.CalInputsKvxL.IndexOfValue(19);
        QVERIFY(idx19 > 0);
        e.Select(idx19);
        QCOMPARE(e.ActualText(), QStringLiteral("--"));

        rig.Control->Execute("analog 19 0.01");
        float mean = 0;
        for (int i = 0; i < 3; ++i) {
            // Each pass waits for one more analog answer from the module than before the request,
            // so an old answer cannot satisfy the wait.
            const int before = ReadingsOf(rig);
            e.RequestValue();
            QTRY_VERIFY(ReadingsOf(rig) > before && e.MeanReading(&mean));
        }
        QTRY_VERIFY(std::fabs(mean - 0.0104f) < 1e-5f); // uncalibrated: a little off
        // Building the confirmation text sends nothing, which is the "No" path checked next. The
        // text names the channel, the reference and the current mean.
        const QString ask = e.ConfirmText(0, 0.01f);
        QVERIFY2(ask.contains("19") && ask.contains("0.01 A") && ask.contains("0.0104 A"), qPrintable(ask));
        // "No": nothing goes out.
        QVERIFY(rig.Probe());
        QCOMPARE(rig.InTypes().count(DTPMAnCalibrateCommand), 0);

        // Point 0 is stored with reference 0.01. The last datagram the module received is compared
        // byte for byte.
        e.Calibrate(0, 0.01f);
        QTRY_COMPARE(rig.Module->CalibrationPoint(19, 0), 0.01f);
        QCOMPARE(rig.In().last(), qMakePair(int(DTPMAnCalibrateCommand), Hex("13 00 0a d7 23 3c")));
        rig.Control->Execute("analog 19 0.2");
        WaitForReading(rig, e);
        QCOMPARE(e.ActualText(), QStringLiteral("0.21 A")); // offset only after one point
        e.Calibrate(1, 0.2f);
        QTRY_COMPARE(rig.Module->CalibrationPoint(19, 1), 0.2f);
        WaitForReading(rig, e);
        QCOMPARE(e.ActualText(), QStringLiteral("0.20 A"));
        QVERIFY(e.MeanReading(&mean));
        rig.Control->Execute("analog 19 0.1");
        // Three new readings at input 0.1 fill the mean after both points, and it must land on the
        // input.
        for (int i = 0; i < 3; ++i) WaitForReading(rig, e);
        QVERIFY(e.MeanReading(&mean));
        QVERIFY(std::fabs(mean - 0.1f) < 1e-5f);
    }

    // Channel 46 asks for the first entry's channel instead.
    void channel46AsksTheFirstEntry() {
        TModuleRig rig;
        TModuleStateKeeper state(rig.Hub);
        TCalibrateEngine e(rig.Hub, state, FTexts);
        QVERIFY(rig.Start());
        QTRY_VERIFY_WITH_TIMEOUT(state.HaveStatus(), 5000);
        e.SetShown(true);
        e.Select(FTexts.CalInputsKvxL.IndexOfValue(46));
        QCOMPARE(e.SelectedChannel(), 46);
        QCOMPARE(e.RequestChannel(), 0);
    }

    void preparationSequence_data() {
        QTest::addColumn<bool>("aux12V");
        QTest::addColumn<int>("channel");
        QTest::addColumn<TSentList>("expected");
        // Both rows start with the same two datagrams. The 12 V AUX row differs in two payloads
        // and has an extra type 3080 datagram before the final type 300.
        const QList<QPair<int, QByteArray>> head = {{300, Hex("02 00")}, {2040, Hex("04 00 00 00 40")}};
        QTest::newRow("28 V, channel 19")
            << false << 19
            << (head + QList<QPair<int, QByteArray>>{{2040, Hex("08 ff 02 00 00")}, {310, Hex("ff ff")}, {320, Hex("0f 0f")},
                                                      {300, Hex("00 00")}});
        QTest::newRow("12 V AUX, channel 20")
            << true << 20
            << (head + QList<QPair<int, QByteArray>>{{2040, Hex("08 00 02 00 00")}, {310, Hex("ff ff")}, {320, Hex("0f 00")},
                                                      {3080, Hex("01")}, {300, Hex("00 00")}});
    }
    // The bytes and their order, as the module received them.
    void preparationSequence() {
        QFETCH(bool, aux12V);
        QFETCH(int, channel);
        QFETCH(TSentList, expected);
        TModuleRig rig;
        TModuleStateKeeper state(rig.Hub);
        TCalibrateEngine e(rig.Hub, state, FTexts);
        QVERIFY(rig.Start());
        QTRY_VERIFY_WITH_TIMEOUT(state.HaveStatus(), 5000);
        state.SetAux12VChecked(aux12V);
        e.SetShown(true);
        e.Select(FTexts.CalInputsKvxL.IndexOfValue(channel));
        // The window is hidden again before RunPreparation, so the sequence runs while the engine
        // is not shown.
        e.SetShown(false);
        QSignalSpy done(&e, &TCalibrateEngine::PreparationFinished);
        e.RunPreparation();
        // The preparation is still running right after the call, so its datagrams go out over time
        // and PreparationFinished marks the end.
        QVERIFY(e.PreparationRunning());
        QVERIFY(done.wait(2000));
        const QSet<int> types = {300, 2040, 310, 320, 3080};
        QList<QPair<int, QByteArray>> got;
        // The list is rebuilt on each poll from the module's trace. It keeps incoming datagrams of
        // the five types but skips type 2040 payloads that start with 0x03. Waiting for at least
        // as many entries as expected lets the exact comparison then catch extra or reordered
        // ones.
        QTRY_VERIFY([&] {
            got.clear();
            for (const TSimTraceEntry& t : rig.Module->TraceEntries())
                if (t.Direction == TSimTraceEntry::tdIn && types.contains(t.DType) && !(t.DType == 2040 && t.Data.startsWith('\x03')))
                    got.append({t.DType, t.Data});
            return got.size() >= expected.size();
        }());
        QCOMPARE(got, expected);
    }

    // The pure sequence: the delays before the AUX switches and before leaving single step mode.
    void preparationDelays() {
        const QList<TTimedDatagram> s = CalibrationPrepSequence(19, true);
        QList<int> delays;
        for (const TTimedDatagram& t : s) delays << t.DelayMs;
        // The sequence has seven entries, as many as the 12 V AUX row expects.
        QCOMPARE(delays, (QList<int>{0, 0, 0, 0, 100, 0, 100}));
    }

private:
    // Counts the analog answers the module has sent. Comparing this count before and after a
    // request shows that a new reading arrived.
    static int ReadingsOf(TModuleRig& rig) {
        int n = 0;
        for (const TSimTraceEntry& t : rig.Module->TraceEntries()) n += t.Direction == TSimTraceEntry::tdOut && t.DType == DTMPAnalogRespond;
        return n;
    }
    static void WaitForReading(TModuleRig& rig, TCalibrateEngine& e) {
        // The spy is created before the request so that an ActualChanged emitted quickly is not
        // missed.
        QSignalSpy spy(&e, &TCalibrateEngine::ActualChanged);
        const int before = ReadingsOf(rig);
        e.RequestValue();
        QVERIFY(QTest::qWaitFor([&] { return ReadingsOf(rig) > before && spy.count() > 0; }, 5000));
    }
    TKVXTexts FTexts;
};

QTEST_GUILESS_MAIN(TstE2eCalibrate)
#include "tst_e2e_calibrate.moc"
