// The trigger window's controls: a trigger status fills them (unprogrammed reads as all 0, a short
// status is ignored), the controls build DTPMTriggerSet, and the rules between the boxes.

#include "module_test_util.h"
#include "trigger_engine.h"

#include <QSignalSpy>
#include <QTest>

using namespace kvxtest;

namespace {
using TBoxes = QList<int>;

// Collects the indices of the checked boxes in increasing order, so the expected lists must be
// written in that order too.
TBoxes CheckedBoxes(const TTriggerControls& c) {
    TBoxes out;
    for (int b = 0; b < tbCount; ++b)
        if (c.Checked(TTriggerBox(b))) out << b;
    return out;
}
} // namespace

class TstTriggerControls : public QObject {
    Q_OBJECT
private slots:
    void statusToControls_data() {
        QTest::addColumn<quint32>("mode");
        QTest::addColumn<int>("size");
        QTest::addColumn<TBoxes>("boxes");
        QTest::addColumn<QStringList>("texts");
        const QStringList zeros{"0", "0", "00", "00", "00"};
        const QStringList programmed{"3", "99", "12", "34", "AB"};
        // An unprogrammed status clears every box and shows zeros: decimal 0 for the addresses and
        // two hex digits for the data fields.
        QTest::newRow("unprogrammed") << quint32(TriggerUnprogrammed) << 18 << TBoxes{} << zeros;
        // Addresses show as decimal 3 and 99, and the data bytes as two hex digits each: 12, 34
        // and AB.
        QTest::newRow("no answer, notify") << quint32(TriggerBit(tmNoAnswer) | TriggerBit(tmTriggerNotify)) << 18
                                           << TBoxes{tbExtensionData, tbNoAnswer, tbNotifyDisplay} << programmed;
        QTest::newRow("command kinds") << quint32(TriggerBit(tmCommandWoExtension) | TriggerBit(tmCommandWExtension)) << 18
                                       << TBoxes{tbCommandWithoutExtension, tbCommandWithExtension, tbExtensionData}
                                       << programmed;
        // A 17-byte status is ignored: StatusTaken is not emitted, and the Sound box and the two
        // "7" addresses set earlier stay.
        QTest::newRow("17 bytes ignored") << quint32(TriggerBit(tmNoAnswer)) << 17 << TBoxes{tbSound} << QStringList{"7", "7", "00", "00", "00"};
    }
    void statusToControls() {
        QFETCH(quint32, mode);
        QFETCH(int, size);
        QFETCH(TBoxes, boxes);
        QFETCH(QStringList, texts);
        TCOM hub;
        TSentLog log;
        log.Attach(hub);
        TTriggerEngine engine(hub);
        engine.Start();
        // A state the status must replace, or keep when it is ignored.
        engine.Controls().SetChecked(tbSound, true);
        engine.Controls().SetText(tfAddress1, "7");
        engine.Controls().SetText(tfAddress2, "7");
        QSignalSpy taken(&engine, &TTriggerEngine::StatusTaken);
        TTriggerDatagram t;
        t.DType = DTMPTriggerStatus;
        t.Mode = mode;
        t.ExtensionCountMode = cmModeEqual | 2;
        t.AddressFirst = 3;
        t.AddressLast = 99;
        t.SendData[1] = 0x12;
        t.SendData[2] = 0x34;
        t.RecvData[1] = 0xAB;
        TDebugDatagram dg;
        t.Write(dg);
        // Size is overwritten after Write so that the status can be cut short.
        dg.Size = uint16_t(size);
        Feed(hub, dg);
        QCOMPARE(taken.count(), size >= 18 ? 1 : 0);
        TBoxes got = CheckedBoxes(engine.Controls());
        if (size >= 18) got.removeAll(tbSound); // "Sound" is the window's own
        QCOMPARE(got, boxes);
        QStringList gotTexts;
        for (int f = 0; f < tfCount; ++f) gotTexts << engine.Controls().Text(TTriggerField(f));
        QCOMPARE(gotTexts, texts);
    }

    // Address 250 goes out as fa, and the texts "1f" and "C3" are read as hex. The Sound box is
    // set but has no visible byte of its own in the datagram.
    void controlsToDatagram() {
        TCOM hub;
        TSentLog log;
        log.Attach(hub);
        TTriggerEngine engine(hub);
        TTriggerControls& c = engine.Controls();
        c.SetChecked(tbAddressRange, true);
        c.SetChecked(tbNoAnswer, true);
        c.SetChecked(tbNotifyDisplay, true);
        c.SetChecked(tbReceiveData, true);
        c.SetChecked(tbSound, true);
        c.SetText(tfAddress1, "5");
        c.SetText(tfAddress2, "250");
        c.SetText(tfCommand, "1f");
        c.SetText(tfRecvData, "C3");
        engine.SetTrigger();
        const QByteArray sent = log.Last(DTPMTriggerSet);
        QCOMPARE(sent.toHex(' '), QByteArray("00 12 00 80 00 01 05 fa 1f 00 00 00 00 c3 00 00 00 00"));
    }

    void statusRequest() {
        TCOM hub;
        TSentLog log;
        log.Attach(hub);
        TTriggerEngine engine(hub);
        // RequestStatus needs no Start and sends exactly one status request.
        engine.RequestStatus();
        QCOMPARE(log.Types(), QList<int>{DTPMTriggerStatusRequest});
    }

    void triggered() {
        TCOM hub;
        TTriggerEngine engine(hub);
        engine.Start();
        QSignalSpy fired(&engine, &TTriggerEngine::Triggered);
        // The application is marked as started before the triggered datagram is fed, and the
        // signal then fires once.
        hub.SetApplicationStarted(true);
        Feed(hub, MakeDatagram(DTMPTriggered, {1, 0, 0, 0, 4, 99, 0}));
        QCOMPARE(fired.count(), 1);
    }

    // Command and execute exclude each other unless the address range is checked, and turning the
    // range off clears execute. Two command kinds with command checked keep only the one clicked,
    // no kind clears command, and turning "with extension" off clears the extension data box.
    void rules_data() {
        QTest::addColumn<TBoxes>("before");
        QTest::addColumn<int>("clicked"); // its state is flipped, then the rule runs
        QTest::addColumn<TBoxes>("after");
        QTest::newRow("command clears execute") << TBoxes{tbCommandWithExtension, tbExecute} << int(tbCommand)
                                                << TBoxes{tbCommandWithExtension, tbCommand};
        QTest::newRow("execute clears command") << TBoxes{tbCommandWithExtension, tbCommand} << int(tbExecute)
                                                << TBoxes{tbCommandWithExtension, tbExecute};
        QTest::newRow("with a range both stay") << TBoxes{tbCommandWithExtension, tbAddressRange, tbCommand}
                                                << int(tbExecute)
                                                << TBoxes{tbCommandWithExtension, tbAddressRange, tbCommand, tbExecute};
        QTest::newRow("range off with command clears execute")
            << TBoxes{tbCommandWithExtension, tbAddressRange, tbCommand, tbExecute} << int(tbAddressRange)
            << TBoxes{tbCommandWithExtension, tbCommand};
        QTest::newRow("both kinds with command: other off")
            << TBoxes{tbCommandWithoutExtension, tbCommand} << int(tbCommandWithExtension)
            << TBoxes{tbCommandWithExtension, tbCommand};
        QTest::newRow("both kinds without command stay")
            << TBoxes{tbCommandWithoutExtension} << int(tbCommandWithExtension)
            << TBoxes{tbCommandWithoutExtension, tbCommandWithExtension};
        QTest::newRow("no kind clears command") << TBoxes{tbCommandWithoutExtension, tbCommand}
                                                << int(tbCommandWithoutExtension) << TBoxes{};
        QTest::newRow("with extension off clears extension data")
            << TBoxes{tbCommandWithoutExtension, tbCommandWithExtension, tbExtensionData} << int(tbCommandWithExtension)
            << TBoxes{tbCommandWithoutExtension};
    }
    void rules() {
        QFETCH(TBoxes, before);
        QFETCH(int, clicked);
        QFETCH(TBoxes, after);
        TTriggerControls c;
        for (int b : before) c.SetChecked(TTriggerBox(b), true);
        // The clicked box is flipped first, as a check box would do itself, and Click then applies
        // the rules.
        c.SetChecked(TTriggerBox(clicked), !c.Checked(TTriggerBox(clicked)));
        c.Click(TTriggerBox(clicked));
        QCOMPARE(CheckedBoxes(c), after);
        // Clicking is false again once Click has returned.
        QVERIFY(!c.Clicking());
    }

    // By default the address, command and receive fields are disabled and Sound is hidden. The
    // address range enables both address fields and the notify box shows Sound, while the
    // extension field stays disabled.
    void enabledAndVisible() {
        TTriggerControls c;
        QVERIFY(!c.Enabled(tfAddress1) && !c.Enabled(tfCommand) && !c.Enabled(tfRecvData) && !c.SoundVisible());
        c.SetChecked(tbAddressRange, true);
        c.SetChecked(tbNotifyDisplay, true);
        QVERIFY(c.Enabled(tfAddress1) && c.Enabled(tfAddress2) && !c.Enabled(tfExtension) && c.SoundVisible());
    }

    // The last address follows the first when the two were equal or when the new first address
    // lies above it. Otherwise the range is kept.
    void address1Changes_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("lastAfter");
        QTest::newRow("single address follows") << "5" << "5" << "8" << "8";
        QTest::newRow("range kept") << "5" << "20" << "8" << "20";
        QTest::newRow("above the last follows") << "5" << "20" << "30" << "30";
    }
    void address1Changes() {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, typed);
        QFETCH(QString, lastAfter);
        TTriggerControls c;
        c.SetText(tfAddress1, first);
        c.SetText(tfAddress2, last);
        c.Address1Changed(typed);
        QCOMPARE(c.Text(tfAddress1), typed);
        QCOMPARE(c.Text(tfAddress2), lastAfter);
    }
};

QTEST_GUILESS_MAIN(TstTriggerControls)
#include "tst_trigger_controls.moc"
