// The single step, trigger and driver packet windows in the real main window against the virtual
// module started inside the tool (over its TCP link): single step mode with the module's switches,
// answers of a present and a missing element, the trigger firing on "no answer", back to normal
// operation, and driver packets polled until the module's continue flag clears.

#include "com_hub.h"
#include "kvx_application.h"
#include "kvx_texts.h"
#include "main_window.h"
#include "sim_bus.h"
#include "sim_module.h"
#include "sound_service.h"
#include "sim_trace_count.h"
#include "tool_start.h"
#include "win_can_test_packet.h"
#include "win_can_traffic.h"
#include "win_single_step.h"
#include "win_test_packet.h"
#include "win_trigger.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {
using kvxtest::CountIn;
} // namespace

// Each test slot drives one shared tool instance; Qt Test runs the slots in declaration order, so
// later slots start from whatever state the earlier ones left. After singleStepAndTrigger that
// means normal operation with the trigger window hidden.
class TstWinSingleStepTrigger : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    // FApp owns the tool started on the virtual module. Win and Sim below return its main window
    // and simulator, and every slot goes through them.
    std::unique_ptr<TKvxApplication> FApp;
    TKVXDebugWin* Win() { return FApp->MainWin(); }
    TSimModule* Sim() { return FApp->Simulator(); }
    // Looks a child up by object name and returns null with a warning naming it if none exists, so
    // the log shows which widget name was not found.
    template <typename T> T* Child(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        if (!c) qWarning("no child %s", name);
        return c;
    }
    void SetLevel(TAuthorityLevel level) {
        // Toggles the expert chord at most twice and stops as soon as the level matches. QCOMPARE
        // then fails the test if two toggles did not reach the wanted level.
        for (int i = 0; i < 2 && Win()->AuthorityLevel() != level; ++i) Win()->ToggleExpertChord();
        QCOMPARE(Win()->AuthorityLevel(), level);
    }
    // A key as the user types it: to the widget with the focus.
    void Key(int key, Qt::KeyboardModifiers mods) {
        // Falls back to the main window when no widget has the focus, so the key still reaches the
        // tool.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Win();
        QTest::keyClick(target, Qt::Key(key), mods);
    }
    // Returns the texts of every column of the last top-level row, or an empty list for an empty
    // tree. value(n) on that list gives an empty string, so QTRY comparisons keep waiting instead
    // of going out of range.
    QStringList LastRow(QTreeWidget* list) {
        QStringList r;
        if (list->topLevelItemCount() == 0) return r;
        QTreeWidgetItem* it = list->topLevelItem(list->topLevelItemCount() - 1);
        for (int c = 0; c < it->columnCount(); ++c) r << it->text(c);
        return r;
    }
    // Writes the address in decimal and clicks Init Poll. The answer row arrives later over the
    // link, which is why callers wait with QTRY.
    void InitPoll(TSingleStep* w, int address) {
        auto* a = Child<QLineEdit>(w, "VAddress");
        a->setText(QString::number(address));
        QTest::mouseClick(Child<QPushButton>(w, "BtnInitPoll"), Qt::LeftButton);
    }

private slots:
    // Waits up to 15 s each for the life check panel to end in " OK" and for the module to reach
    // msOperation, so the slots begin with a live link in normal operation.
    void initTestCase() {
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
        Win()->activateWindow();
        QApplication::setActiveWindow(Win());
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(Sim()->ModuleStatus(), msOperation, 15000);
    }

    void singleStepAndTrigger() {
        SetLevel(alDeveloper);
        Win()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Win()));
        Win()->MdiArea()->setFocus();
        QTRY_VERIFY(QApplication::focusWidget());
        // Alt+S goes to the focused MDI area and opens the single step window. Opening it takes
        // the module out of msOperation into msAutodetect, as checked below.
        Key(Qt::Key_S, Qt::AltModifier);
        TSingleStep* w = FApp->SingleStepWin();
        QTRY_VERIFY(w->IsFormVisible());
        QVERIFY(Win()->Action(QStringLiteral("MISingleStep"))->isChecked());
        QTRY_COMPARE(Sim()->ModuleStatus(), msAutodetect);
        // The boxes show the module's switches.
        const uint8_t kvx = Sim()->KvxSwitches();
        // Waiting on bit 1 first lets the boxes fill from the module's switch status. Each of bits
        // 0 to 7 is then compared exactly; with switches 0x05, only CBKvx0 and CBKvx2 must be
        // checked.
        QTRY_COMPARE(Child<QCheckBox>(w, "CBKvx1")->isChecked(), bool(kvx & 0x02));
        for (int bit = 0; bit < 8; ++bit)
            QCOMPARE(w->findChild<QCheckBox*>(QStringLiteral("CBKvx%1").arg(bit))->isChecked(), bool((kvx >> bit) & 1));

        // A present element answers; a missing one gives "no answer".
        int present = -1;
        // Takes the first powered element with a nonzero address from the simulated bus, so the
        // poll below has an element that answers.
        for (const TSimTruthEntry& e : Sim()->Bus().Truth())
            if (e.Address > 0 && e.Powered) {
                present = e.Address;
                break;
            }
        QVERIFY(present > 0);
        auto* list = Child<QTreeWidget>(w, "LVAnswer");
        InitPoll(w, present);
        // An answer from a present element shows its address in column 0 and "-" in column 1.
        // Column 3 holds a non-empty text that differs from RecvErrorStr(1), the text a missing
        // element gets further down.
        QTRY_COMPARE(LastRow(list).value(0), QString::number(present));
        QCOMPARE(LastRow(list).value(1), QStringLiteral("-"));
        QVERIFY(LastRow(list).value(3) != FApp->Texts().RecvErrorStr(1));
        QVERIFY(!LastRow(list).value(3).isEmpty());

        // The trigger: "no answer" and "Notify Display", set, close.
        // Alt+T from inside the single step window opens the trigger window.
        w->setFocus();
        QTRY_VERIFY(QApplication::focusWidget());
        Key(Qt::Key_T, Qt::AltModifier);
        TTriggerWin* t = FApp->TriggerWin();
        QTRY_VERIFY(t->IsFormVisible());
        // Opening the trigger window must have sent at least one trigger status request to the
        // module.
        QTRY_VERIFY(CountIn(*Sim(), DTPMTriggerStatusRequest) >= 1);
        QTest::mouseClick(Child<QCheckBox>(t, "CBNoAnswer"), Qt::LeftButton);
        QTest::mouseClick(Child<QCheckBox>(t, "CBNotifyDisplay"), Qt::LeftButton);
        QVERIFY(Child<QCheckBox>(t, "CBSound")->isVisible());
        QTest::mouseClick(Child<QCheckBox>(t, "CBSound"), Qt::LeftButton);
        // Muting keeps the sound silent while PlayedCount still counts. played is read before the
        // trigger is set, so the check at the end sees exactly the one sound from the trigger
        // firing.
        FApp->Sounds().SetMuted(true);
        const int played = FApp->Sounds().PlayedCount(QStringLiteral("SYSTEMASTERISK"));
        QTest::mouseClick(Child<QPushButton>(t, "BtnSetTrigger"), Qt::LeftButton);
        // Set Trigger must leave the simulator's trigger programmed, with the no answer condition
        // among its flags.
        QTRY_VERIFY(Sim()->Trigger().Programmed());
        QVERIFY(Sim()->Trigger().Trigger().Has(tmNoAnswer));
        QTest::mouseClick(Child<QPushButton>(t, "BtnClose"), Qt::LeftButton);
        QTRY_VERIFY(!t->IsFormVisible());
        QVERIFY(!Win()->Action(QStringLiteral("MITrigger"))->isChecked());

        // No element answers at address 99. The row shows RecvErrorStr(1), the armed no answer
        // trigger reopens its window with the lamp on, and SYSTEMASTERISK counts one more play.
        InitPoll(w, 99);
        QTRY_COMPARE(LastRow(list).value(0), QStringLiteral("99"));
        QCOMPARE(LastRow(list).value(3), FApp->Texts().RecvErrorStr(1));
        QTRY_VERIFY(t->IsFormVisible());
        QVERIFY(t->LampOn());
        QCOMPARE(FApp->Sounds().PlayedCount(QStringLiteral("SYSTEMASTERISK")), played + 1);

        // "&Run Normal": normal operation again.
        QTest::mouseClick(Child<QPushButton>(w, "BtnRunNormal"), Qt::LeftButton);
        // Run Normal hides the single step window, the module returns to msOperation within 10 s,
        // and the menu item is unchecked.
        QTRY_VERIFY(!w->IsFormVisible());
        QTRY_COMPARE_WITH_TIMEOUT(Sim()->ModuleStatus(), msOperation, 10000);
        QVERIFY(!Win()->Action(QStringLiteral("MISingleStep"))->isChecked());
        // The firing reopened the trigger window, so it is hidden here by hand.
        t->HideForm();

        // "KVX Switches" rows come also while the window is hidden, and the list stays trimmed.
        for (int i = 0; i < 450; ++i) {
            // The datagrams are fed into the hub as if received from the module, with
            // SerialFrameOverhead added to their size. uint8_t(i) wraps, so i = 449 carries 449 −
            // 256 = 193 = 0xC1.
            TDebugDatagram dg = MakeDatagram(DTMPKVXSwitchStatus, {uint8_t(i)});
            dg.Size = uint16_t(dg.Size + SerialFrameOverhead);
            FApp->Hub().DoTransceiveEvents(dg, tcKVXModule);
        }
        // 450 rows went in, yet the list stays at most one row above SingleStepMaxRows and keeps
        // more than half of that limit.
        QVERIFY(list->topLevelItemCount() <= SingleStepMaxRows + 1);
        QVERIFY(list->topLevelItemCount() > SingleStepMaxRows / 2);
        QCOMPARE(LastRow(list).value(0), QStringLiteral("KVX Switches"));
        // The last row comes from i = 449 and shows the switch byte as "C1".
        QCOMPARE(LastRow(list).value(1), QStringLiteral("C1")); // 449
    }

    // Polls driver packets through the CAN test packet window and checks the exchanges in the CAN
    // traffic log.
    void driverPacketsPolledUntilTheContinueFlagClears() {
        TWinCanTestPacket* w = FApp->CanTestPacketWin();
        Win()->Action(QStringLiteral("MISendDriverPackets"))->trigger();
        QTRY_VERIFY(w->IsFormVisible());
        QCOMPARE(w->FrameWidget()->width() >= TWinCanTestPacket::cWidth, true);
        // With polling off, the hub must have no CAN message polls running before the test starts.
        Child<QCheckBox>(w, "CBPoll")->setChecked(false);
        QCOMPARE(FApp->Hub().CanMessagePollCount(), 0);
        Child<QCheckBox>(w, "CBTrafficWindow")->setChecked(true);
        QTRY_VERIFY(FApp->CanTraffic()->IsFormVisible());
        // Clearing the traffic log means only this exchange is counted below.
        FApp->CanTraffic()->Log().ClearList();
        // Queues three driver packets in the simulator, each of type 40, at addresses 1, 2 and 3.
        for (int i = 0; i < 3; ++i) {
            TCanPacket p;
            p.PacketType = 40;
            p.Address = uint8_t(i + 1);
            Sim()->QueueDriverPacket(p);
        }
        // A single click on Poll is enough: QueuedDriverPackets reaching 0 shows that polling went
        // on until all three packets had been fetched.
        QTest::mouseClick(Child<QPushButton>(w, "BtnPoll"), Qt::LeftButton);
        QTRY_COMPARE(Sim()->QueuedDriverPackets(), 0);
        int driver = 0, module = 0;
        // The lambda recounts the whole log on every QTRY retry, comparing only the low 7 bits of
        // the packet type. It expects three driver entries of type 1 and three module entries of
        // type 40.
        QTRY_VERIFY([&] {
            driver = module = 0;
            TCanLogData d;
            for (int i = 0; FApp->CanTraffic()->Log().ReadEntry(i, d); ++i) {
                if (d.Source == csDriver && (d.PacketType & 0x7F) == 1) ++driver;
                if (d.Source == csModule && (d.PacketType & 0x7F) == 40) ++module;
            }
            return driver == 3 && module == 3;
        }());
        w->HideForm();
        QTRY_VERIFY(!w->IsFormVisible());
    }

    void testPacketWindow() {
        TTestPacketWin* w = FApp->TestPacketWin();
        Win()->MdiArea()->setFocus();
        // Ctrl+T from the focused MDI area opens the test packet window.
        Key(Qt::Key_T, Qt::ControlModifier);
        QTRY_VERIFY(w->IsFormVisible());
        QVERIFY(Win()->Action(QStringLiteral("MITestPacket"))->isChecked());
        Child<QLineEdit>(w, "VPacketNumber")->setText(QStringLiteral("4000"));
        // The type combos set the encoding. "1234" as short hex becomes the bytes 34 12, low byte
        // first, and "7" as byte dec becomes 07. The packet type comes from VPacketNumber, here
        // 4000.
        Child<QComboBox>(w, "CBType1")->setCurrentIndex(tvShortHex);
        Child<QLineEdit>(w, "VValue1")->setText(QStringLiteral("1234"));
        Child<QComboBox>(w, "CBType2")->setCurrentIndex(tvByteDec);
        Child<QLineEdit>(w, "VValue2")->setText(QStringLiteral("7"));
        const TDebugDatagram dg = w->Packet();
        QCOMPARE(int(dg.DType), 4000);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size).toHex(' '), QByteArray("34 12 07"));
        QTest::mouseClick(Child<QPushButton>(w, "BtnClose"), Qt::LeftButton);
        QTRY_VERIFY(!w->IsFormVisible());
    }
};

QTEST_MAIN(TstWinSingleStepTrigger)
#include "tst_win_single_step_trigger.moc"
