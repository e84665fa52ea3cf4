// The single step service: the telegrams of its commands, the answer rows (only bytes that arrived),
// the data field's input rule and history, switch states to boxes without sending, and the AUX 12 V
// guard's refusal reaching the caller.

#include "module_test_util.h"
#include "single_step.h"
#include "switch_datagrams.h"

#include <QSignalSpy>
#include <QTest>

using namespace kvxtest;

Q_DECLARE_METATYPE(TSingleStepRow)

namespace {
// Builds the expected telegram payloads byte by byte from a list of values.
QByteArray Bytes(std::initializer_list<uint8_t> b) {
    QByteArray out;
    for (uint8_t x : b) out.append(char(x));
    return out;
}
// A hub, a log attached to it and a single step engine that is started only after the log is
// attached.
struct TRig {
    TCOM Hub;
    TSentLog Log;
    TSingleStepEngine Engine{Hub, nullptr};
    TRig() {
        Log.Attach(Hub);
        Engine.Start();
    }
};
} // namespace

class TstSingleStep : public QObject {
    Q_OBJECT
private slots:
    // The first byte counts the bytes after it: the address 5 plus any data. "12 34" gives 3, and
    // "none" or an empty text gives 1, which is the address alone. In "AB C" the lone C is
    // dropped, so only 0xAB goes out. Exec sends the single byte 0, and SetCurrent sends 0x12 with
    // the value and then an exec.
    void commands_data() {
        QTest::addColumn<int>("command"); // 0 send, 1 init poll, 2 exec, 3 set
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::newRow("send 12 34") << 0 << "12 34" << QList<QByteArray>{Bytes({3, 5, 0x12, 0x34})};
        QTest::newRow("send none") << 0 << "none" << QList<QByteArray>{Bytes({1, 5})};
        QTest::newRow("send empty") << 0 << "" << QList<QByteArray>{Bytes({1, 5})};
        QTest::newRow("lone last digit not sent") << 0 << "AB C" << QList<QByteArray>{Bytes({2, 5, 0xAB})};
        QTest::newRow("init poll") << 1 << "" << QList<QByteArray>{Bytes({1, 5})};
        QTest::newRow("exec") << 2 << "" << QList<QByteArray>{Bytes({2, 5, 0})};
        QTest::newRow("set current") << 3 << "" << QList<QByteArray>{Bytes({3, 5, 0x12, 0x2A}), Bytes({2, 5, 0})};
    }
    void commands() {
        QFETCH(int, command);
        QFETCH(QString, text);
        QFETCH(QList<QByteArray>, sent);
        TRig r;
        switch (command) {
        case 0: r.Engine.Send(5, text); break;
        case 1: r.Engine.InitPoll(5); break;
        case 2: r.Engine.Exec(5); break;
        default: r.Engine.SetCurrent(5, 0x2A); break;
        }
        QList<QByteArray> got;
        // Every one of these commands goes out as a DTPMSingleStepCommandLL telegram.
        for (const auto& s : r.Log.Sent) {
            QCOMPARE(s.first, DTPMSingleStepCommandLL);
            got << s.second;
        }
        QCOMPARE(got, sent);
    }

    // The data bytes are the count n, the address, n - 1 command and extension bytes, a status
    // byte, the answer length m and the answer bytes. Fields whose bytes did not arrive show "-".
    // A non-zero status shows "error" with its value in place of the answer. When m reaches past
    // the end, only the bytes present are shown.
    void answerRows_data() {
        QTest::addColumn<int>("dtype");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("hasRow");
        QTest::addColumn<QStringList>("row");
        const QStringList none;
        // A zero count gives no row, and so does a telegram of only two bytes.
        QTest::newRow("n = 0") << DTMPSingleStepRespondLL << Bytes({0, 5, 0, 0}) << false << none;
        QTest::newRow("two bytes") << DTMPSingleStepRespondLL << Bytes({1, 5}) << false << none;
        QTest::newRow("n = 1, m = 2") << DTMPSingleStepRespondLL << Bytes({1, 3, 0, 2, 0xAB, 0xCD}) << true
                                      << QStringList{"3", "-", "-", "AB CD"};
        QTest::newRow("command and extension") << DTMPSingleStepRespondLL << Bytes({4, 7, 0x12, 0x34, 0x56, 0, 1, 0x0F})
                                               << true << QStringList{"7", "12", "34 56", "0F"};
        QTest::newRow("status text") << DTMPSingleStepRespondLL << Bytes({1, 99, 0x01, 0}) << true
                                     << QStringList{"99", "-", "-", "error 01h"};
        QTest::newRow("341 like 331") << DTMPSingleStepRespond << Bytes({2, 4, 0x21, 0, 1, 0x80}) << true
                                      << QStringList{"4", "21", "-", "80"};
        QTest::newRow("no answer bytes yet") << DTMPSingleStepRespondLL << Bytes({2, 4, 0x21, 0}) << true
                                             << QStringList{"4", "21", "-", "-"};
        QTest::newRow("m beyond the end") << DTMPSingleStepRespondLL << Bytes({1, 4, 0, 3, 0x11}) << true
                                          << QStringList{"4", "-", "-", "11"};
        QTest::newRow("extension cut") << DTMPSingleStepRespondLL << Bytes({5, 4, 0x21, 0x01}) << true
                                       << QStringList{"4", "21", "01", "-"};
        // The outgoing command type also gives a row, with the bytes it holds and no answer.
        QTest::newRow("330 back through the loop") << DTPMSingleStepCommandLL << Bytes({3, 5, 0x12, 0x34}) << true
                                                   << QStringList{"5", "12", "34", "-"};
    }
    void answerRows() {
        QFETCH(int, dtype);
        QFETCH(QByteArray, data);
        QFETCH(bool, hasRow);
        QFETCH(QStringList, row);
        TDebugDatagram dg = MakeDatagram(dtype, data);
        // Bytes behind Size must never show.
        std::memset(dg.Data + dg.Size, 0xEE, 16);
        const auto got = TSingleStepEngine::AnswerRow(dg, nullptr);
        QCOMPARE(got.has_value(), hasRow);
        if (!hasRow) return;
        QCOMPARE((QStringList{got->Address, got->Command, got->Extension, got->Answer}), row);
    }

    void answersOnlyWhileVisible() {
        TRig r;
        // Answer rows are only reported while the window is shown.
        QSignalSpy rows(&r.Engine, &TSingleStepEngine::AnswerRowAdded);
        Feed(r.Hub, MakeDatagram(DTMPSingleStepRespondLL, {1, 3, 0, 1, 0x42}));
        QCOMPARE(rows.count(), 0);
        r.Engine.SetVisible(true);
        Feed(r.Hub, MakeDatagram(DTMPSingleStepRespondLL, {1, 3, 0, 1, 0x42}));
        QCOMPARE(rows.count(), 1);
    }

    // Showing the window sends the mode {2, 0} and then resets the KVX and ERT switches to {0, 0}.
    // Hiding it sends the mode {1, 0} and calls OnLeft once.
    void showAndHide() {
        TRig r;
        int left = 0;
        r.Engine.OnLeft = [&left] { ++left; };
        r.Engine.SetVisible(true);
        QCOMPARE(r.Log.Types(), (QList<int>{DTPMSingleStepMode, DTPMKVXSwitchSet, DTPMERTSwitchSet}));
        QCOMPARE(r.Log.Last(DTPMSingleStepMode), Bytes({2, 0}));
        QCOMPARE(r.Log.Last(DTPMKVXSwitchSet), Bytes({0, 0}));
        QCOMPARE(r.Log.Last(DTPMERTSwitchSet), Bytes({0, 0}));
        r.Engine.SetVisible(false);
        QCOMPARE(r.Log.Last(DTPMSingleStepMode), Bytes({1, 0}));
        QCOMPARE(left, 1);
    }

    void switchStatusSendsNothing() {
        TRig r;
        QSignalSpy kvx(&r.Engine, &TSingleStepEngine::KvxSwitchStatus);
        QSignalSpy rows(&r.Engine, &TSingleStepEngine::SwitchRowAdded);
        // A box handler that reacts to the update while it runs sends nothing.
        connect(&r.Engine, &TSingleStepEngine::KvxSwitchStatus, this, [&](uint8_t bits) { r.Engine.SendKvxSwitches(bits); });
        // KVX status 0x0A sets exactly the Main1B and Main1A bits.
        Feed(r.Hub, MakeDatagram(DTMPKVXSwitchStatus, {0x0A}));
        QCOMPARE(kvx.count(), 1);
        const uint8_t bits = kvx.at(0).at(0).value<uint8_t>();
        QVERIFY(bits & KvxSwitchMain1B);
        QVERIFY(bits & KvxSwitchMain1A);
        QCOMPARE(bits & ~(KvxSwitchMain1B | KvxSwitchMain1A), 0);
        // The handler's send made while the status is being applied is suppressed, so nothing is
        // sent.
        QCOMPARE(r.Log.Sent.size(), 0);
        // The "KVX Switches" row comes also while the window is hidden.
        QCOMPARE(rows.count(), 1);
        // The switch row shows the status byte as two hex digits.
        QCOMPARE(rows.at(0).at(0).toString(), QStringLiteral("0A"));
        // A click afterwards sends all switches.
        r.Engine.SendKvxSwitches(KvxSwitchPre1B);
        // Outside the status handler the send goes out as the two bytes FF 01.
        QCOMPARE(r.Log.Last(DTPMKVXSwitchSet), Bytes({0xFF, 0x01}));
    }

    void ertRefusedByTheAuxGuard() {
        TRig r;
        TAux12VGuardInputs guard;
        // Reporting the AUX 12 V box as checked makes the guard refuse closing an ERT switch.
        guard.Aux12VChecked = [] { return true; };
        r.Hub.SetAux12VGuard(guard);
        // The refusal reaches the caller as false, and nothing is sent.
        QVERIFY(!r.Engine.SendErtSwitches(ErtSwitch1B));
        QCOMPARE(r.Log.Count(DTPMERTSwitchSet), 0);
        r.Engine.SendErtSwitches(0); // opening is always allowed
        QCOMPARE(r.Log.Count(DTPMERTSwitchSet), 1);
    }

    // Each typed character is first checked by DataFieldChar, which gives upper case hex digits
    // and null for anything else. The field is then regrouped into pairs separated by blanks. In
    // the last row, twelve digits become five pairs of 14 characters and "66" is dropped.
    void dataFieldInput_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::newRow("lower case to hex pairs") << "ab12" << "AB 12" << 5;
        QTest::newRow("other letters dropped") << "1g2z3" << "12 3" << 4;
        QTest::newRow("cut at 14 characters") << "112233445566" << "11 22 33 44 55" << 14;
    }
    void dataFieldInput() {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, caret);
        QString field;
        int pos = 0;
        for (QChar c : typed) {
            const QChar k = TSingleStepEngine::DataFieldChar(c);
            if (k.isNull()) continue;
            field.insert(pos, k);
            ++pos;
            field = TSingleStepEngine::FormatDataField(field, pos);
        }
        QCOMPARE(field, text);
        // The caret can run past a field that was cut, so it is compared after clamping to the
        // field's length.
        QCOMPARE(qMin(pos, int(field.size())), caret);
    }

    // Item 0 ("none") always stays first. A text sent from item 0 or 1 leaves the list unchanged,
    // a text already further down moves up to item 1, and a new text goes in at item 1. The field
    // is set to the sent text.
    void dataHistory_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("empty list") << QStringList{} << "12" << QStringList{"12"};
        QTest::newRow("new text at 1") << QStringList{"none", "AA"} << "12" << QStringList{"none", "12", "AA"};
        QTest::newRow("at 2 moves to 1") << QStringList{"none", "AA", "12"} << "12" << QStringList{"none", "12", "AA"};
        QTest::newRow("at 0 stays") << QStringList{"none", "AA"} << "none" << QStringList{"none", "AA"};
        QTest::newRow("at 1 stays") << QStringList{"none", "AA"} << "AA" << QStringList{"none", "AA"};
    }
    void dataHistory() {
        QFETCH(QStringList, before);
        QFETCH(QString, sent);
        QFETCH(QStringList, after);
        QString field;
        QCOMPARE(TSingleStepEngine::PutDataHistory(before, sent, &field), after);
        QCOMPARE(field, sent);
    }

    void dataHistoryIsCut() {
        QStringList items{"none"};
        // After 25 sends the list is cut to maxComboCount, with "none" still first and the newest
        // text, "24", at item 1.
        for (int i = 0; i < 25; ++i) items = TSingleStepEngine::PutDataHistory(items, QString::number(i), nullptr);
        QCOMPARE(items.size(), maxComboCount);
        QCOMPARE(items.at(1), QStringLiteral("24"));
        QCOMPARE(items.at(0), QStringLiteral("none"));
    }
};

QTEST_GUILESS_MAIN(TstSingleStep)
#include "tst_single_step.moc"
