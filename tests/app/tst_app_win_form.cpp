// The tool window base: ini storage of each kind of control, the merged window menu, remembered
// windows, compatibility lists, the authority manager and context help.
#include "form_ini_storage.h"
#include "kvx_debug_form.h"
#include "test_host.h"
#include "um_edit.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

// A tool window with one control of every stored kind.
class TSampleForm : public TKVXDebugForm {
public:
    // name is the ini section and the window's name. A menuTag above 0 adds a window menu, placed
    // in the main menu bar by that tag; 0 or less gives no menu.
    TSampleForm(TWindowHost* host, const QString& name = "WinSample", int menuTag = 4)
        : TKVXDebugForm(host, name, "Sample Window") {
        auto* lay = new QVBoxLayout(this);
        CBOption = new QCheckBox("Option", this);
        CBOption->setObjectName("CBOption");
        lay->addWidget(CBOption);
        RGMode = new QButtonGroup(this);
        RGMode->setObjectName("RGMode");
        for (int i = 0; i < 3; ++i) {
            auto* r = new QRadioButton(QString("Mode %1").arg(i), this);
            RGMode->addButton(r, i);
            lay->addWidget(r);
        }
        RGMode->button(0)->setChecked(true);
        VName = new QLineEdit(this);
        VName->setObjectName("VName");
        lay->addWidget(VName);
        VPassword = new QLineEdit(this);
        VPassword->setObjectName("VPassword");
        VPassword->setEchoMode(QLineEdit::Password);
        lay->addWidget(VPassword);
        VAddr = new TumNumberEdit(this);
        VAddr->setObjectName("VAddr");
        lay->addWidget(VAddr);
        VLevel = new TumFloatEdit(this);
        VLevel->setObjectName("VLevel");
        lay->addWidget(VLevel);
        VCount = new QSpinBox(this);
        VCount->setObjectName("VCount");
        lay->addWidget(VCount);
        TBZoom = new QSlider(this);
        TBZoom->setObjectName("TBZoom");
        TBZoom->setRange(0, 10);
        lay->addWidget(TBZoom);
        VHost = new QComboBox(this);
        VHost->setObjectName("VHost");
        VHost->setEditable(true);
        VHost->addItem("localhost");
        lay->addWidget(VHost);
        // A page control placed by hand (no layout), so its geometry is the window's business.
        auto* free = new QWidget(this);
        lay->addWidget(free, 1);
        PageControl1 = new QTabWidget(free);
        PageControl1->setObjectName("PageControl1");
        // The pages are created without a parent; addTab reparents them into the tab widget.
        for (int i = 0; i < 3; ++i) PageControl1->addTab(new QWidget, QString("Page %1").arg(i));
        PageControl1->setGeometry(0, 0, 200, 100);
        // Its values are stored under keys that start with "OpenDialog1.", for example
        // OpenDialog1.FileName.
        OpenDialog1 = new TFileDialogState("OpenDialog1", "/default", this);
        if (menuTag > 0) {
            // The menu entry's caption is built from the tag and the title, for example "&4:
            // Sample Window". The View submenu and Log entry give the ini and shortcut tests items
            // to work on.
            QMenu* m = CreateWindowMenu(menuTag);
            QMenu* view = m->addMenu("&View");
            MIAutoScroll = view->addAction("Auto Scroll");
            MIAutoScroll->setObjectName("MIAutoScroll");
            MIAutoScroll->setCheckable(true);
            MIAutoScroll->setChecked(true);
            MILog = m->addAction("Log");
            MILog->setShortcut(QKeySequence("Ctrl+L"));
        }
        // FormCreate is called last, once every control, the menu and the design size exist.
        resize(400, 500);
        FormCreate();
    }
    QCheckBox* CBOption;
    QButtonGroup* RGMode;
    QLineEdit* VName;
    QLineEdit* VPassword;
    TumNumberEdit* VAddr;
    TumFloatEdit* VLevel;
    QSpinBox* VCount;
    QSlider* TBZoom;
    QComboBox* VHost;
    QTabWidget* PageControl1;
    TFileDialogState* OpenDialog1;
    QAction* MIAutoScroll = nullptr;
    QAction* MILog = nullptr;

protected:
    // The combo box is saved through this hook; after ChangeEverything adds two hosts to
    // "localhost", its stored ItemCount is 3.
    void SaveExtraToIni(TIniFileX&, const QString&) override { SaveComboBoxToIni(VHost); }
};

// The state of one kind of control as text, for comparing a stored window with a restored one.
static QString StateOf(TSampleForm& f, const QString& kind) {
    if (kind == "menu item") return f.MIAutoScroll->isChecked() ? "on" : "off";
    if (kind == "check box") return f.CBOption->isChecked() ? "on" : "off";
    if (kind == "radio group") return QString::number(f.RGMode->checkedId());
    if (kind == "edit") return f.VName->text();
    // The kind name is part of the state, so a restore must bring back hex mode as well as the
    // text.
    if (kind == "number edit") return NumberEditKindName(f.VAddr->Kind()) + ":" + f.VAddr->text();
    if (kind == "float edit") return f.VLevel->text();
    if (kind == "spin box") return QString::number(f.VCount->value());
    if (kind == "dialog") return f.OpenDialog1->InitialDir + "|" + f.OpenDialog1->FileName;
    if (kind == "page control") return QString::number(f.PageControl1->currentIndex());
    // "panel" reads the tab widget's own size, because it is placed by hand and its geometry is
    // stored under PageControl1.Width.
    if (kind == "panel") return QString("%1x%2").arg(f.PageControl1->width()).arg(f.PageControl1->height());
    if (kind == "track bar") return QString::number(f.TBZoom->value());
    if (kind == "combo box") {
        QStringList items;
        for (int i = 0; i < f.VHost->count(); ++i) items << f.VHost->itemText(i);
        return items.join(",") + "|" + f.VHost->currentText();
    }
    if (kind == "password") return f.VPassword->text();
    if (kind == "size") return QString("%1x%2").arg(f.FrameWidget()->width()).arg(f.FrameWidget()->height());
    return "?";
}

// Changes one value of every kind away from the design, so each data row compares a real change.
static void ChangeEverything(TSampleForm& f) {
    f.MIAutoScroll->setChecked(false);
    f.CBOption->setChecked(true);
    f.RGMode->button(2)->setChecked(true);
    f.VName->setText("hello");
    f.VPassword->setText("secret");
    f.VAddr->SetKind(neHex);
    f.VAddr->SetValue(0x1F);
    f.VLevel->SetText("2,5");
    f.VCount->setValue(42);
    f.OpenDialog1->InitialDir = "/data/traffic";
    f.OpenDialog1->FileName = "/data/traffic/a.trf";
    f.PageControl1->setCurrentIndex(2);
    f.PageControl1->setGeometry(0, 0, 321, 123);
    f.TBZoom->setValue(7);
    f.VHost->addItem("10.0.0.7");
    f.VHost->addItem("kvx-lab");
    f.VHost->setCurrentIndex(1);
    f.FrameWidget()->resize(456, 567);
}

class TstAppWinForm : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    int FCount = 0;
    // Each call gives a new file (form1.ini, form2.ini, …), so slots and data rows never share
    // stored sections.
    QString NewIni() { return FDir.filePath(QString("form%1.ini").arg(++FCount)); }

private slots:
    void iniRoundTripByControlKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // "<absent>" when the key must not be written
        QTest::newRow("menu item") << "menu item" << "MIAutoScroll" << "0";
        QTest::newRow("check box") << "check box" << "CBOption" << "1";
        QTest::newRow("radio group") << "radio group" << "RGMode" << "2";
        QTest::newRow("edit") << "edit" << "VName" << "hello";
        QTest::newRow("number edit") << "number edit" << "VAddr.Kind" << "neHex";
        QTest::newRow("float edit") << "float edit" << "VLevel" << "2,5";
        QTest::newRow("spin box") << "spin box" << "VCount" << "42";
        QTest::newRow("dialog") << "dialog" << "OpenDialog1.FileName" << "/data/traffic/a.trf";
        QTest::newRow("page control") << "page control" << "PageControl1.ActivePageIndex" << "2";
        QTest::newRow("panel") << "panel" << "PageControl1.Width" << "321";
        QTest::newRow("track bar") << "track bar" << "TBZoom.Position" << "7";
        QTest::newRow("combo box") << "combo box" << "VHost.ItemCount" << "3";
        QTest::newRow("password field") << "password" << "VPassword" << "<absent>";
        QTest::newRow("window size") << "size" << "Width" << "456";
    }
    // Window a is shown, changed and closed with FormDestroy, and its state is saved to the ini. A
    // new window b must show the design state until ShowForm and the changed state after it. The
    // password is the exception: it is never written, so b comes back with the design value.
    void iniRoundTripByControlKind() {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        TTestHost host(NewIni());
        host.Main().show();
        QString designed, changed;
        {
            TSampleForm a(&host);
            designed = StateOf(a, kind);
            a.ShowForm();
            ChangeEverything(a);
            changed = StateOf(a, kind);
            a.FormDestroy();
        }
        QCOMPARE(host.Ini().ReadString("WinSample", key, "<absent>"), stored);
        TSampleForm b(&host);
        QCOMPARE(StateOf(b, kind), designed);
        b.ShowForm();
        const QString expected = kind == "password" ? designed : changed;
        QCOMPARE(StateOf(b, kind), expected);
    }

    // A window that was never shown does not overwrite its section when destroyed, so the value
    // from the previous run survives.
    void neverShownWindowKeepsItsSection() {
        TTestHost host(NewIni());
        host.Ini().WriteString("WinSample", "VName", "from last run");
        { TSampleForm f(&host); }
        QCOMPARE(host.Ini().ReadString("WinSample", "VName", ""), QString("from last run"));
    }

    // With no section in the ini, ShowForm changes nothing: the size set before showing, the
    // combo's design text and the checked menu item all remain.
    void firstShowWithoutSectionKeepsDesign() {
        TTestHost host(NewIni());
        host.Main().show();
        TSampleForm f(&host);
        f.FrameWidget()->resize(333, 444);
        f.ShowForm();
        QCOMPARE(f.FrameWidget()->size(), QSize(333, 444));
        QCOMPARE(f.VHost->currentText(), QString("localhost"));
        QVERIFY(f.MIAutoScroll->isChecked());
    }

    // Bad values fall back as follows: width "3" comes out as 10; height "lots" leaves the height
    // unchanged; RGMode 99 selects button 0; the unknown kind neOct gives neDec; "xyz" gives "0";
    // position -5 gives 0, the slider's minimum; and page index 12 gives page 0.
    void badIniValuesAreHarmless() {
        TTestHost host(NewIni());
        host.Main().show();
        TIniFileX& ini = host.Ini();
        ini.Open();
        ini.WriteString("WinSample", "Width", "3");
        ini.WriteString("WinSample", "Height", "lots");
        ini.WriteString("WinSample", "State", "7");
        ini.WriteString("WinSample", "RGMode", "99");
        ini.WriteString("WinSample", "VAddr.Kind", "neOct");
        ini.WriteString("WinSample", "VAddr", "xyz");
        ini.WriteString("WinSample", "TBZoom.Position", "-5");
        ini.WriteString("WinSample", "PageControl1.ActivePageIndex", "12");
        ini.Close();
        TSampleForm f(&host);
        const int h = f.FrameWidget()->height();
        f.ShowForm();
        QCOMPARE(f.FrameWidget()->width(), 10);
        QCOMPARE(f.FrameWidget()->height(), h);
        QCOMPARE(f.RGMode->checkedId(), 0);
        QCOMPARE(f.VAddr->Kind(), neDec);
        QCOMPARE(f.VAddr->text(), QString("0"));
        QCOMPARE(f.TBZoom->value(), 0);
        QCOMPARE(f.PageControl1->currentIndex(), 0);
    }

    // Window menus are inserted after File and Settings and ordered by tag, so WinTwo (tag 2)
    // comes before WinFour (tag 4). A menu is visible only while its window is shown and the level
    // is expert or developer, and the window's NewItem is enabled only after such a show.
    void windowMenuMergedByTagAndLevel() {
        TTestHost host(NewIni());
        host.Main().show();
        TSampleForm four(&host, "WinFour", 4);
        TSampleForm two(&host, "WinTwo", 2);
        QMenuBar* bar = host.MainMenuBar();
        QStringList names;
        for (QAction* a : bar->actions()) names << (a->menu() ? a->menu()->objectName() : a->objectName());
        QCOMPARE(names, QStringList({"MIFile", "MISettings", "MISub_WinTwo", "MISub_WinFour"}));
        QVERIFY(!four.NewItem()->isEnabled());

        four.ShowForm(); // standard level: no window menu
        QCOMPARE(host.VisibleMenuEntries(), QStringList({"&File", "&Settings"}));
        four.HideForm();
        host.Level = alExpert;
        four.ShowForm();
        QCOMPARE(host.VisibleMenuEntries(), QStringList({"&File", "&Settings", "&4: Sample Window"}));
        QVERIFY(four.NewItem()->isEnabled());
        four.HideForm();
        QCOMPARE(host.VisibleMenuEntries(), QStringList({"&File", "&Settings"}));
        // A change of level applies to the windows already open.
        four.ShowForm();
        // Applying a new level reaches windows that are already open: at normal level the menu
        // disappears, and at developer level it comes back.
        host.Manager().ApplyWindowMenus(alNormal);
        QCOMPARE(host.VisibleMenuEntries(), QStringList({"&File", "&Settings"}));
        host.Manager().ApplyWindowMenus(alDeveloper);
        QCOMPARE(host.VisibleMenuEntries(), QStringList({"&File", "&Settings", "&4: Sample Window"}));
        four.HideForm();
        // Closing the frame hides the window; showing it again works.
        four.ShowForm();
        four.SubWindow()->close();
        QVERIFY(!four.IsFormVisible());
        QCOMPARE(host.VisibleMenuEntries(), QStringList({"&File", "&Settings"}));
        four.ShowForm();
        QVERIFY(four.IsFormVisible());
    }

    // Both windows use Ctrl+L. With the WidgetWithChildrenShortcut context, each action fires only
    // while focus is inside its own window, so the two never clash.
    void windowShortcutsActOnlyInTheirWindow() {
        TTestHost host(NewIni());
        host.Level = alDeveloper;
        host.Main().show();
        // The main window must be active before focus and key events reach the child widgets.
        QVERIFY(QTest::qWaitForWindowActive(&host.Main()));
        TSampleForm a(&host, "WinA", 3), b(&host, "WinB", 5);
        a.ShowForm();
        b.ShowForm();
        QSignalSpy spyA(a.MILog, &QAction::triggered), spyB(b.MILog, &QAction::triggered);
        QCOMPARE(a.MILog->shortcutContext(), Qt::WidgetWithChildrenShortcut);
        a.VName->setFocus();
        QTRY_VERIFY(a.VName->hasFocus());
        QTest::keyClick(a.VName, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(spyA.count(), 1);
        QCOMPARE(spyB.count(), 0);
        b.VName->setFocus();
        QTRY_VERIFY(b.VName->hasFocus());
        QTest::keyClick(b.VName, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(spyA.count(), 1);
        QCOMPARE(spyB.count(), 1);
    }

    // Only windows that have SaveWindowTag and are visible when saved are remembered. WinKept is
    // kept; WinPlain has no tag and WinHidden was never shown. Saving also hides the open windows.
    void recentWindowsRememberedAndReopened() {
        const QString ini = NewIni();
        {
            TTestHost host(ini);
            host.Main().show();
            TSampleForm kept(&host, "WinKept"), plain(&host, "WinPlain"), hidden(&host, "WinHidden");
            kept.SetTag(TKVXDebugForm::SaveWindowTag);
            hidden.SetTag(TKVXDebugForm::SaveWindowTag);
            kept.ShowForm();
            plain.ShowForm();
            host.Manager().SaveRecentWindows();
            QVERIFY(!kept.IsFormVisible());
            QVERIFY(!plain.IsFormVisible());
            QCOMPARE(host.Ini().ReadSection("ActiveWindows"), QStringList({"WinKept"}));
            QCOMPARE(host.Ini().ReadString("ActiveWindows", "WinKept", ""), QString("1"));
        }
        TTestHost host(ini);
        host.Main().show();
        TSampleForm kept(&host, "WinKept"), plain(&host, "WinPlain");
        // The second host reads the ActiveWindows section, and ShowRecentWindows opens WinKept but
        // not WinPlain.
        host.Manager().ShowRecentWindows(); // no USB supervision: at once
        QVERIFY(kept.IsFormVisible());
        QVERIFY(!plain.IsFormVisible());
    }

    void recentWindowsWaitForTheModule_data() {
        QTest::addColumn<QString>("finalStatus");
        QTest::addColumn<bool>("reopened");
        QTest::newRow("module answers") << "COM /dev/ttyUSB0 OK" << true;
        QTest::newRow("no answer") << "COM /dev/ttyUSB0 NOK" << false;
    }
    // With USB supervision on, ShowRecentWindows waits on host.Status. While the status ends in
    // "?", RecentWindowsShown is not emitted. With "OK" the window reopens. With "NOK" the signal
    // still comes, but the window stays closed.
    void recentWindowsWaitForTheModule() {
        QFETCH(QString, finalStatus);
        QFETCH(bool, reopened);
        TTestHost host(NewIni());
        host.Main().show();
        host.UsbSupervision = true;
        host.Ini().WriteBool("ActiveWindows", "WinKept", true);
        TSampleForm kept(&host, "WinKept");
        QSignalSpy done(&host.Manager(), &TWindowManager::RecentWindowsShown);
        // A 5 ms interval lets the 30 ms wait cover several polls before the verdict on the
        // status.
        host.Manager().PollInterval = 5;
        host.Manager().ShowRecentWindows();
        QVERIFY(!kept.IsFormVisible());
        host.Status = "COM /dev/ttyUSB0 ?";
        QTest::qWait(30);
        QCOMPARE(done.count(), 0);
        host.Status = finalStatus;
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(kept.IsFormVisible(), reopened);
    }

    // diag owns the list. PreCheck returns the titles of listed windows that are visible, or of
    // listed controls that are checked. It returns an empty string when nothing conflicts or when
    // the window owns no list.
    void compatibilityClosesConflictingWindows() {
        TTestHost host(NewIni());
        host.Main().show();
        TSampleForm diag(&host, "WinCreepingOpen"), auto1(&host, "WinAutoDetect"), log(&host, "WinCanTraffic");
        auto1.setWindowTitle("Autodetection");
        log.setWindowTitle("KVX Bus Traffic");
        TComponentCompatibility cc;
        cc.NewList(&diag);
        cc.AddComponent(&auto1, false);
        cc.AddComponent(&log, false);
        cc.AddComponent(log.CBOption, false); // the log's logging check box
        QCOMPARE(cc.PreCheck(&diag), QString());
        auto1.ShowForm();
        log.ShowForm();
        log.CBOption->setChecked(true);
        // Titles are joined with ", \r". The checked log check box adds no entry of its own beside
        // its window's title.
        QCOMPARE(cc.PreCheck(&diag), QString("Autodetection, \rKVX Bus Traffic"));
        QCOMPARE(cc.PreCheck(&auto1), QString()); // not the sender of any list
        diag.ShowForm();
        // Check closes the conflicting windows and unchecks the listed check box, while the owner
        // window stays shown.
        cc.Check(&diag);
        QVERIFY(!auto1.IsFormVisible());
        QVERIFY(!log.IsFormVisible());
        QVERIFY(!log.CBOption->isChecked());
        QVERIFY(diag.IsFormVisible());

        // Through the host, showing a window runs the check by itself.
        host.Compatibility = &cc;
        auto1.ShowForm();
        diag.HideForm();
        diag.ShowForm();
        QVERIFY(!auto1.IsFormVisible());
    }

    // Registered controls below the given level are hidden and disabled, and those at or above it
    // are shown and enabled. Menu actions are handled the same way as widgets.
    void authorityManagerShowsAndHidesATree() {
        TTestHost host(NewIni());
        host.Main().show();
        TSampleForm f(&host);
        f.ShowForm();
        auto* expertPanel = new QWidget(&f);
        expertPanel->setObjectName("SplRight1");
        auto* inner = new QCheckBox("inner", expertPanel);
        auto* devButton = new QCheckBox("developer only", expertPanel);
        auto* logWindow = new QWidget(&f);
        logWindow->setObjectName("LogWindow");
        TAuthorityManager am;
        am.AddComponent(expertPanel, alExpert);
        am.AddComponent(devButton, alDeveloper);
        am.AddComponent(f.MIAutoScroll, alDeveloper);
        am.AddComponent(f.NewItem(), alExpert);

        am.Check(&host.Main(), alNormal);
        QVERIFY(expertPanel->isHidden() && !expertPanel->isEnabled());
        QVERIFY(!f.MIAutoScroll->isVisible() && !f.MIAutoScroll->isEnabled());
        // Check also sets a "tag" property: 1 on the registered panel and 2 on LogWindow, which
        // was never added.
        QCOMPARE(expertPanel->property("tag").toInt(), 1);
        QCOMPARE(logWindow->property("tag").toInt(), 2);

        am.Check(&host.Main(), alExpert);
        QVERIFY(!expertPanel->isHidden() && expertPanel->isEnabled());
        // inner was never registered; it shows because its parent panel does.
        QVERIFY(inner->isVisible());
        QVERIFY(devButton->isHidden());
        QVERIFY(!f.MIAutoScroll->isVisible());

        am.Check(alDeveloper); // from the application object
        QVERIFY(!devButton->isHidden() && devButton->isEnabled());
        QVERIFY(f.MIAutoScroll->isVisible() && f.MIAutoScroll->isEnabled());

        delete devButton; // entries of deleted controls are skipped
        am.Check(alNormal);
        QVERIFY(expertPanel->isHidden());
    }

    // F1 reports the window's help context, 1301, for a control without its own, and the control's
    // "helpContext" property, 1305, when it has one. The host records each topic as text.
    void contextHelpByNumber() {
        TTestHost host(NewIni());
        host.Main().show();
        QVERIFY(QTest::qWaitForWindowActive(&host.Main()));
        TSampleForm f(&host);
        f.SetHelpContext(1301);
        f.VCount->setProperty("helpContext", 1305);
        f.ShowForm();
        f.VName->setFocus();
        QTRY_VERIFY(f.VName->hasFocus());
        QTest::keyClick(f.VName, Qt::Key_F1);
        f.VCount->setFocus();
        QTRY_VERIFY(f.VCount->hasFocus());
        // The key goes to whatever widget holds focus after VCount->setFocus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QCOMPARE(host.HelpTopics, QStringList({"1301", "1305"}));
    }

    // ShowWindow finds the window by name without regard to case, so "windyndata" matches. Passing
    // false hides the window again.
    void showWindowByName() {
        TTestHost host(NewIni());
        host.Main().show();
        TSampleForm f(&host, "WinDynData");
        host.Manager().ShowWindow("windyndata", true);
        QVERIFY(f.IsFormVisible());
        host.Manager().ShowWindow("WinDynData", false);
        QVERIFY(!f.IsFormVisible());
    }
};

QTEST_MAIN(TstAppWinForm)
#include "tst_app_win_form.moc"
