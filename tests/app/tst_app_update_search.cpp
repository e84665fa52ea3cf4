// Update search: versions from file names, the best candidate, the change list, signature checks.
#include "temp_files.h"
#include "update_search.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstUpdateSearch : public QObject {
    Q_OBJECT
    static void Touch(const QString& path, const QByteArray& content = "x") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

private slots:
    void versionInfoStr_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("parts");
        QTest::addColumn<QString>("text");
        QTest::newRow("three parts") << "1.4.4.0" << 3 << "1.04.04";
        QTest::newRow("four parts") << "1.4.4.7" << 4 << "1.04.04.07";
        QTest::newRow("one part") << "2.1.0.0" << 1 << "2";
        QTest::newRow("capped at four") << "1.2.3.4" << 9 << "1.02.03.04";
    }
    void versionInfoStr() {
        QFETCH(QString, version);
        QFETCH(int, parts);
        QFETCH(QString, text);
        QCOMPARE(GetVersionInfoStr(ParseVersion(version), parts, "."), text);
    }

    void versionFromName() {
        QVERIFY(VersionFromFileName("/x/KvxTestToolSetup-1.4.4.0.run").Valid);
        QCOMPARE(VersionFromFileName("KvxTestToolSetup_2.0.1.run").ShortText(), QString("2.0.1"));
        QVERIFY(!VersionFromFileName("KvxTestToolSetup.run").Valid);
        QVERIFY(!VersionFromFileName("KvxTestToolSetup-1.99999.0.0.run").Valid);
        QVERIFY(!VersionFromFileName("OtherSetup-9.0.0.0.run").Valid);
    }

    void bestNewerCandidateAcrossFolders() {
        QTemporaryDir a, b;
        Touch(a.filePath("KvxTestToolSetup-1.4.4.0.run"));  // same as running: not offered
        Touch(a.filePath("KvxTestToolSetup-1.4.5.0.run"));
        Touch(b.filePath("KvxTestToolSetup-1.4.5.2.run"));  // higher build wins
        Touch(b.filePath("KvxTestToolSetup-1.4.5.2.run.sig"));
        Touch(b.filePath("KvxTestToolSetup-garbage.run"));
        const TFileVersion current = ParseVersion("1.4.4.0");
        TUpdateCandidate c = SearchUpdateFolders({a.path(), "/nonexistent/folder", b.path()}, current);
        QVERIFY(c.Found());
        QCOMPARE(c.CurrentVersion, QString("1.4.4"));
        QCOMPARE(c.UpdateVersion, QString("1.4.5"));
        QCOMPARE(c.UpdateVersionFile, QDir(b.path()).absoluteFilePath("KvxTestToolSetup-1.4.5.2.run"));

        QTemporaryDir same;
        Touch(same.filePath("KvxTestToolSetup-1.4.4.0.run"));
        QVERIFY(!SearchUpdateFolders({same.path()}, current).Found());
    }

    void latestChanges() {
        QTemporaryDir d;
        QCOMPARE(LatestChanges(d.path()), QString("\rLatest Changes\r"));
        Touch(d.filePath("History.txt"), "KVX Test Tool history\r\nV1.4.5\r\n- fixed A\r\n  more on A\r\n- added B\n\r\n- old entry\r\n");
        QCOMPARE(LatestChanges(d.path()), QString("\rLatest Changes\r- fixed A\r  more on A\r- added B\r"));
        TUpdateCandidate c{"1.4.4", "1.4.5", "/x"};
        QCOMPARE(UpdateMessageText(c, "\rLatest Changes\r"),
                 QString("New version of KVX Test Tool found.\r\rCurrent Version:\tV1.4.4\rNew Version:\tV1.4.5\r"
                         "\rLatest Changes\r\rWould you like to update now ?"));
    }

    void unverifiableUpdatesAreRefused() {
        QTemporaryDir d;
        const QString file = d.filePath("KvxTestToolSetup-9.0.0.0.run");
        Touch(file);
        QCOMPARE(VerifyUpdateSignature(file, QString()), scNoKeyring);
        const QString keyring = d.filePath("publisher.gpg");
        Touch(keyring, "not a keyring");
        QCOMPARE(VerifyUpdateSignature(file, keyring), scNoSignature);
        Touch(file + ".sig", "not a signature");
        const TSignatureCheck r = VerifyUpdateSignature(file, keyring);
        QVERIFY(r == scBadSignature || r == scNoVerifier);
        QVERIFY(!SignatureCheckText(r).isEmpty());
    }

    void tempFilesOfThisInstanceOnly() {
        QTemporaryDir d;
        Touch(d.filePath("~tmp0000ABCD.txt")); // another instance's file
        QString mine;
        {
            TTempFiles t(d.path());
            QVERIFY(t.TempFileName().startsWith("~tmp"));
            QCOMPARE(t.TempFileName().size(), 12);
            QVERIFY(t.TempFileName() != "~tmp0000ABCD");
            mine = t.GetAppTempFile();
            Touch(mine + ".rtf");
            Touch(mine + ".csv");
        }
        QVERIFY(!QFile::exists(mine + ".rtf"));
        QVERIFY(!QFile::exists(mine + ".csv"));
        QVERIFY(QFile::exists(d.filePath("~tmp0000ABCD.txt")));
    }
};

QTEST_GUILESS_MAIN(TstUpdateSearch)
#include "tst_app_update_search.moc"
