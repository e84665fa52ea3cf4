// The bus test window in the real main window against the virtual module started inside the tool:
// opening it reads the programme, keys edit the tree, Ctrl+W writes with the bus test mode warning,
// Ctrl+R resets, files load and save, and a showing over unsaved changes asks first.

#include "kvx_application.h"
#include "main_window.h"
#include "message_box.h"
#include "op_mode.h"
#include "sim_module.h"
#include "sim_trace_count.h"
#include "tool_start.h"
#include "um_edit.h"
#include "win_bus_test.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {
using kvxtest::CountIn;
} // namespace

class TstWinBusTest : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    std::unique_ptr<TKvxApplication> FApp;
    TKVXDebugWin* Win() { return FApp->MainWin(); }
    TSimModule* Sim() { return FApp->Simulator(); }
    TKVXBusTestWin* W() { return FApp->BusTestWin(); }
    TBusTestProgramme& Prog() { return W()->Engine().Programme(); }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Win();
        QTest::keyClick(target, Qt::Key(key), mods);
    }
    // A box of the window may hold the focus: the main window and the tree get it back.
    void FocusTree() {
        QApplication::setActiveWindow(Win());
        W()->Tree()->setFocus();
        QTRY_VERIFY(W()->Tree()->hasFocus());
    }
    void SelectAndFocus(TBusTestPos p) {
        QTreeWidgetItem* it = p.Child < 0 ? W()->Tree()->topLevelItem(p.Top) : W()->Tree()->topLevelItem(p.Top)->child(p.Child);
        W()->Tree()->setCurrentItem(it);
        FocusTree();
    }
    QString StatusText() { return W()->StatusText(); }

private slots:
    void initTestCase() {
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
        Win()->activateWindow();
        QApplication::setActiveWindow(Win());
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
        QVERIFY(W());
        for (int i = 0; i < 2 && Win()->AuthorityLevel() != alDeveloper; ++i) Win()->ToggleExpertChord();
        QCOMPARE(Win()->AuthorityLevel(), alDeveloper);
    }

    // The unprogrammed module: defaults and "Cycle 1" after the menu item opened the window.
    void openReadsTheProgramme() {
        QAction* item = Win()->Action("MIBusTest");
        QVERIFY(item && item->isEnabled());
        QCOMPARE(item->text(), QStringLiteral("&KVX Bus Test (Endless Loop)"));
        item->trigger();
        QTRY_VERIFY(W()->IsFormVisible());
        QCOMPARE(W()->windowTitle(), QStringLiteral("KVX Bus Test (send cyclic data)"));
        QCOMPARE(W()->HelpContext(), 1601);
        QTRY_COMPARE(StatusText(), QStringLiteral("1 cycles read"));
        QTreeWidget* t = W()->Tree();
        QCOMPARE(t->topLevelItemCount(), 4);
        QCOMPARE(t->topLevelItem(2)->text(0), QStringLiteral("Short Circuit Limit (mA): 300 "));
        QCOMPARE(t->topLevelItem(3)->text(0), QStringLiteral("Cycle 1"));
        QCOMPARE(t->topLevelItem(3)->child(0)->text(0), QStringLiteral("Address: 1 "));
        QVERIFY(t->topLevelItem(3)->isExpanded());
        QCOMPARE(CountIn(*Sim(), DTPMBusTestCommonGet), 1);
        QVERIFY(W()->LoopInput().HasLoop);
    }

    void keysEditTheTree() {
        const int c1 = Prog().CycleIndex(1);
        // Enter edits "Address" in place; Enter accepts
        SelectAndFocus({c1, 0});
        Key(Qt::Key_Return);
        QVERIFY(W()->Editor()->isVisible());
        QVERIFY(W()->Editor()->hasFocus());
        QCOMPARE(W()->Editor()->Kind(), neDec);
        QCOMPARE(W()->Editor()->MaxValue(), 255u);
        QTest::keyClicks(W()->Editor(), "12");
        Key(Qt::Key_Return);
        QVERIFY(!W()->Editor()->isVisible());
        QVERIFY(W()->Tree()->hasFocus());
        QCOMPARE(W()->Tree()->topLevelItem(c1)->child(0)->text(0), QStringLiteral("Address: 12 "));
        QCOMPARE(W()->Engine().DataState(), dsChanged);
        // Insert on a field adds "Command"; releasing Insert edits it (hexadecimal)
        Key(Qt::Key_Insert);
        QCOMPARE(W()->Tree()->topLevelItem(c1)->child(1)->text(0), QStringLiteral("Command: 00h"));
        QVERIFY(W()->Editor()->isVisible());
        QCOMPARE(W()->Editor()->Kind(), neHex);
        // Esc drops the edit
        Key(Qt::Key_Escape);
        QVERIFY(!W()->Editor()->isVisible());
        // Insert on the cycle: a new cycle 1
        SelectAndFocus({c1, -1});
        Key(Qt::Key_Insert);
        QCOMPARE(Prog().CycleEntries(), 2);
        int v = 0;
        QVERIFY(Prog().FieldValue(Prog().CycleIndex(2), TBusTestProgramme::cAddress, &v));
        QCOMPARE(v, 12);
        // "=" on cycle 2 sets the loop restart, "L" on cycle 1 too
        SelectAndFocus({Prog().CycleIndex(2), 0});
        Key(Qt::Key_Equal);
        QCOMPARE(Prog().LoopCycle(), 2);
        SelectAndFocus({Prog().CycleIndex(1), -1});
        Key(Qt::Key_L);
        QCOMPARE(Prog().LoopCycle(), 1);
        SelectAndFocus({Prog().CycleIndex(2), -1});
        Key(Qt::Key_Plus, Qt::KeypadModifier);
        QCOMPARE(Prog().LoopCycle(), 2);
        // Delete on "Command" of cycle 2 removes it
        const int c2 = Prog().CycleIndex(2);
        SelectAndFocus({c2, Prog().FindField(c2, "Command")});
        Key(Qt::Key_Delete);
        QCOMPARE(Prog().FindField(c2, "Command"), -1);
        // a click on a value starts editing it
        QTreeWidgetItem* delay = W()->Tree()->topLevelItem(c2)->child(Prog().FindField(c2, TBusTestProgramme::cSendDelay));
        QTest::mouseClick(W()->Tree()->viewport(), Qt::LeftButton, {}, W()->Tree()->visualItemRect(delay).center());
        QVERIFY(W()->Editor()->isVisible());
        QCOMPARE(W()->Editor()->MaxValue(), 10000u);
        QCOMPARE(W()->EditNode(), (TBusTestPos{c2, Prog().FindField(c2, TBusTestProgramme::cSendDelay)}));
        Key(Qt::Key_Escape);
    }

    // Ctrl+W: the mode warning once, the write goes ahead; Yes sets the bus test mode.
    void writeWithTheModeWarning() {
        QVERIFY(FApp->OpModeControl().ActOperatingMode != OpModeBusTest);
        W()->Tree()->setFocus();
        const int sets = CountIn(*Sim(), DTPMBusTestCycleSet);
        Key(Qt::Key_W, Qt::ControlModifier);
        QVERIFY(W()->ModeBox());
        TMessageBox* box = W()->ModeBox();
        QVERIFY(box->Text().startsWith("The module is NOT in 'KVX bus test mode'!"));
        QCOMPARE(box->windowTitle(), QStringLiteral("KVX Bus Test - Warning"));
        QTRY_COMPARE(StatusText(), QStringLiteral("2 cycles written"));
        QCOMPARE(CountIn(*Sim(), DTPMBusTestCycleSet), sets + 2);
        QCOMPARE(Sim()->Eeprom().At(0x0800), uint8_t(2));
        QCOMPARE(Sim()->Eeprom().At(0x0807), uint8_t(1)); // loop restart on cycle 2
        // a second write while the box is open: still one box
        FocusTree();
        Key(Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(W()->ModeBox(), box);
        QTRY_COMPARE(CountIn(*Sim(), DTPMBusTestCycleSet), sets + 4);
        QTRY_VERIFY(!W()->Engine().Busy());
        const int modeCommands = CountIn(*Sim(), DTPMModuleOperatingModeCommand);
        QTest::mouseClick(box->Button(1), Qt::LeftButton);
        QTRY_COMPARE(CountIn(*Sim(), DTPMModuleOperatingModeCommand), modeCommands + 1);
        QTRY_VERIFY(!W()->ModeBox());
    }

    void resetSendsTheWarmStart() {
        W()->Tree()->setFocus();
        const int packets = CountIn(*Sim(), DTCanMessage);
        Key(Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(CountIn(*Sim(), DTCanMessage) > packets);
        bool warm = false;
        for (const TSimTraceEntry& e : Sim()->TraceEntries())
            if (e.Direction == TSimTraceEntry::tdIn && e.DType == DTCanMessage && e.Data.size() >= 3 && uint8_t(e.Data[0]) == 23 &&
                e.Data[2] == 0)
                warm = true;
        QVERIFY(warm);
        if (W()->ModeBox()) W()->ModeBox()->close();
    }

    void filesLoadAndSave() {
        const QString good = FDir.filePath("prog.kbt");
        W()->ChooseFile = [&](bool) { return good; };
        FocusTree();
        Key(Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(StatusText(), QStringLiteral("prog.kbt saved"));
        QFile f(good);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("CycleLoop\r\n"));
        f.close();
        const TBusTestProgramme saved = Prog();
        // a broken file is refused with its line; the tree stays
        const QString bad = FDir.filePath("bad.kbt");
        QFile b(bad);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write("CycleLoop\r\n\tx\r\n");
        b.close();
        W()->ChooseFile = [&](bool) { return bad; };
        Key(Qt::Key_L, Qt::ControlModifier);
        QVERIFY2(StatusText().startsWith("bad.kbt, line 2:"), qPrintable(StatusText()));
        QVERIFY(Prog() == saved);
        W()->ChooseFile = [&](bool) { return good; };
        Key(Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(StatusText(), QStringLiteral("prog.kbt loaded"));
        QVERIFY(Prog() == saved);
    }

    // Unwritten, unsaved changes: the next showing asks before reading over them.
    void showingOverChangesAsks() {
        SelectAndFocus({Prog().CycleIndex(1), -1});
        Key(Qt::Key_Insert);
        QVERIFY(W()->Engine().Unsaved());
        const int gets = CountIn(*Sim(), DTPMBusTestCommonGet);
        W()->HideForm();
        Win()->Action("MIBusTest")->trigger();
        QTRY_VERIFY(W()->AskBox());
        QCOMPARE(CountIn(*Sim(), DTPMBusTestCommonGet), gets);
        QTest::mouseClick(W()->AskBox()->Button(1), Qt::LeftButton);
        QTRY_COMPARE(CountIn(*Sim(), DTPMBusTestCommonGet), gets + 1);
        QTRY_VERIFY(!W()->Engine().Busy());
        QCOMPARE(Prog().CycleEntries(), 2);
        QVERIFY(!W()->Engine().Unsaved());
    }

    void cleanupTestCase() { FApp.reset(); }
};

QTEST_MAIN(TstWinBusTest)
#include "tst_win_bus_test.moc"
