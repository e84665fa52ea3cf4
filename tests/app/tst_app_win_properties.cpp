// The "Properties" window: password and level chooser, the time-out, the stored level, update timing
// and the update search.
#include "message_box.h"
#include "test_host.h"
#include "win_properties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Each slot builds the properties window on a test host backed by its own ini file.
class TstAppWinProperties : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    int FCount = 0;
    // Numbered per call (props1.ini, props2.ini, ...), so no slot sees settings left by another.
    QString NewIni() { return FDir.filePath(QString("props%1.ini").arg(++FCount)); }
    // Texts of all combo entries in list order.
    static QStringList Entries(const QComboBox* c) {
        QStringList r;
        for (int i = 0; i < c->count(); ++i) r << c->itemText(i);
        return r;
    }
    // Passed as the running program's version; found setups are compared against it.
    static TFileVersion Current() { return ParseVersion("1.4.4.0"); }

private slots:
    // Each password opens its level and all below it; any other text, even the expert password
    // with one extra character, leaves only "standard".
    void passwordOffersLevelsAndTimesOut_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("expert") << "kvxTst26-expert" << QStringList{"standard", "expert"};
        QTest::newRow("developer") << "kvxTst26-engineer" << QStringList{"standard", "expert", "developer"};
        QTest::newRow("wrong") << "kvxTst26-expertx" << QStringList{"standard"};
    }
    void passwordOffersLevelsAndTimesOut() {
        QFETCH(QString, password);
        QFETCH(QStringList, offered);
        TTestHost host(NewIni());
        TWinProperties p(&host, TAuthorityPasswords(), "machine", Current());
        // Before any password only the lowest level is offered.
        QCOMPARE(Entries(p.VAuthorityLevel), QStringList({"standard"}));
        QTest::keyClicks(p.VPassword, password);
        // Checked once when typing pauses, not at every key.
        QTRY_COMPARE(p.CheckCount(), 1);
        QCOMPARE(Entries(p.VAuthorityLevel), offered);
        // The highest level the password opens is preselected.
        QCOMPARE(p.VAuthorityLevel->currentText(), offered.last());
        QVERIFY(p.PasswordTimeout->isActive());
        // The opened levels stay on offer for 10 s unless a level is chosen.
        QCOMPARE(p.PasswordTimeout->interval(), 10000);
        // Let the time-out run out (shortened for the test).
        p.PasswordTimeout->start(20);
        // When the time-out runs out the password is wiped and the list falls back to "standard".
        QTRY_VERIFY(p.VPassword->text().isEmpty());
        QCOMPARE(Entries(p.VAuthorityLevel), QStringList({"standard"}));
        QVERIFY(!p.PasswordTimeout->isActive());
    }

    void choosingStopsTheTimeoutAndOkStoresTheLevel() {
        const QString ini = NewIni();
        TTestHost host(ini);
        host.Main().show();
        {
            TWinProperties p(&host, TAuthorityPasswords(), "machine-a", Current());
            p.ShowForm();
            QTest::keyClicks(p.VPassword, "kvxTst26-engineer");
            QTest::keyClick(p.VPassword, Qt::Key_Return); // Enter checks at once
            QCOMPARE(p.CheckCount(), 1);
            QCOMPARE(p.VAuthorityLevel->count(), 3);
            // setCurrentIndex does not emit activated, so the user's choice is emitted by hand;
            // choosing stops the time-out.
            p.VAuthorityLevel->setCurrentIndex(1);
            emit p.VAuthorityLevel->activated(1);
            QVERIFY(!p.PasswordTimeout->isActive());
            QSignalSpy applied(&p, &TWinProperties::AuthorityLevelApplied);
            QTest::mouseClick(p.BtnOk, Qt::LeftButton);
            QCOMPARE(applied.count(), 1);
            // Index 1 in the list is alExpert.
            QCOMPARE(p.AuthorityLevel(), alExpert);
            QVERIFY(p.VPassword->text().isEmpty());
            QVERIFY(!p.IsFormVisible());
            // Showing again offers the levels up to the current one.
            p.ShowForm();
            // No password is needed to be offered the levels up to the one already applied.
            QCOMPARE(Entries(p.VAuthorityLevel), QStringList({"standard", "expert"}));
        }
        const QString stored = host.Ini().ReadString("WinProperties", "UserLevel", "");
        // The stored value starts with the level index and a colon and does not hold the password.
        QVERIFY(stored.startsWith("1:"));
        QVERIFY(!stored.contains("kvxTst26"));
        TWinProperties same(&host, TAuthorityPasswords(), "machine-a", Current());
        QCOMPARE(same.AuthorityLevel(), alExpert);
        // The stored level is bound to the machine name: the same ini read for another machine
        // gives back alNormal.
        TWinProperties other(&host, TAuthorityPasswords(), "machine-b", Current());
        QCOMPARE(other.AuthorityLevel(), alNormal);
    }

    void settingsReadWithDefaults() {
        TTestHost host(NewIni());
        TIniFileX& ini = host.Ini();
        // "2" lacks the "level:" form and is ignored, so the level stays normal; "maybe" is no
        // boolean and leaves the design default; "true" is read as checked.
        ini.WriteString("WinProperties", "UserLevel", "2");
        ini.WriteString("WinProperties", "CBUpdateOnStart", "maybe");
        ini.WriteString("WinProperties", "VAllowMultipleInstances", "true");
        TWinProperties p(&host, TAuthorityPasswords(), "m", Current());
        QCOMPARE(p.AuthorityLevel(), alNormal);
        QVERIFY(p.CBUpdateOnStart->isChecked()); // the design state
        QVERIFY(!p.CBAutoUpdate->isChecked());
        QVERIFY(p.VAllowMultipleInstances->isChecked());
    }

    void updateTiming() {
        TTestHost host(NewIni());
        TWinProperties p(&host, TAuthorityPasswords(), "m", Current());
        // "On Start" alone: one search 3 s after start.
        QVERIFY(p.UpdateTimer->isActive());
        QCOMPARE(p.UpdateTimer->interval(), 3000);
        // After the one start search the timer stops and takes the 60 s interval used for repeated
        // searches.
        p.UpdateTimerFired();
        QVERIFY(!p.UpdateTimer->isActive());
        QCOMPARE(p.UpdateTimer->interval(), 60000);
        // "Auto" forces "On Start" and keeps searching.
        p.CBAutoUpdate->setChecked(true);
        QVERIFY(p.CBUpdateOnStart->isChecked());
        QVERIFY(!p.CBUpdateOnStart->isEnabled());
        QVERIFY(p.UpdateTimer->isActive());
        p.UpdateTimerFired();
        QVERIFY(p.UpdateTimer->isActive());
        p.CBAutoUpdate->setChecked(false);
        QVERIFY(p.CBUpdateOnStart->isEnabled());
        // With Auto off, clearing "On Start" stops the timer.
        p.CBUpdateOnStart->setChecked(false);
        QVERIFY(!p.UpdateTimer->isActive());
    }

    void updateSearchOnlyForDevelopersAndNeverUnverified() {
        QTemporaryDir share;
        QFile f(share.filePath("KvxTestToolSetup-1.5.0.0.run"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        TTestHost host(NewIni());
        host.Ini().WriteString("WinProperties", "UserLevel", EncodeUserLevel(alExpert, "m"));
        host.Ini().WriteString("WinProperties", "VUpdateLink0", share.path());
        {
            TWinProperties p(&host, TAuthorityPasswords(), "m", Current());
            // At expert level the search does not run and finds no file.
            QVERIFY(!p.SearchUpdates());
            QVERIFY(p.UpdateVersionFile.isEmpty());
        }
        host.Ini().WriteString("WinProperties", "UserLevel", EncodeUserLevel(alDeveloper, "m"));
        TWinProperties p(&host, TAuthorityPasswords(), "m", Current());
        QVERIFY(p.SearchUpdates());
        // Versions are compared and shown with three parts.
        QCOMPARE(p.CurrentVersion, QString("1.4.4"));
        QCOMPARE(p.UpdateVersion, QString("1.5.0"));
        QSignalSpy started(&p, &TWinProperties::UpdateStarted);
        p.BtnUpdateNowClick();
        QVERIFY(p.UpdateBox->isVisible());
        QVERIFY(p.UpdateBox->Text().startsWith("New version of KVX Test Tool found."));
        QCOMPARE(p.UpdateBox->windowTitle(), QString("KVX Test Tool Update"));
        // Yes is accepted, but without a keyring the setup cannot be checked: the box stays up
        // with that message and UpdateStarted is not emitted.
        QTest::mouseClick(p.UpdateBox->Button(1), Qt::LeftButton); // Yes, but no keyring configured
        QVERIFY(p.UpdateBox->isVisible());
        QVERIFY(p.UpdateBox->Text().contains("cannot be verified"));
        QCOMPARE(started.count(), 0);
    }

    void versionInfoOfTheRunningProgram() {
        TTestHost host(NewIni());
        TWinProperties p(&host, TAuthorityPasswords(), "m", Current());
        QCOMPARE(p.GetVersionInfoStr(QCoreApplication::applicationFilePath(), 3, "."), QString("1.04.04"));
        QCOMPARE(p.GetVersionInfoStr("/x/KvxTestToolSetup-2.1.3.4.run", 4, "."), QString("2.01.03.04"));
    }
};

QTEST_MAIN(TstAppWinProperties)
#include "tst_app_win_properties.moc"
