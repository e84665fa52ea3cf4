// Update search: versions from file names, the best candidate, the change list, signature checks
// and the start of a verified private copy; temporary files of one instance.
#include "temp_files.h"
#include "update_search.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TstUpdateSearch : public QObject {
    Q_OBJECT
    static void Touch(const QString& path, const QByteArray& content = "x") {
        // Creates or overwrites the file; the one-byte default makes it exist and be non-empty.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

private slots:
    // The first version part is printed as is and later parts with two digits, joined by the
    // separator; more than 4 parts is capped at 4.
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

    // Only the setup name with a version after "-" or "_" and ending in ".run" is valid. A missing
    // version, a part as large as 99999 or another base name is invalid, and ShortText gives three
    // parts.
    void versionFromName() {
        QVERIFY(VersionFromFileName("/x/KvxTestToolSetup-1.4.4.0.run").Valid);
        QCOMPARE(VersionFromFileName("KvxTestToolSetup_2.0.1.run").ShortText(), QString("2.0.1"));
        QVERIFY(!VersionFromFileName("KvxTestToolSetup.run").Valid);
        QVERIFY(!VersionFromFileName("KvxTestToolSetup-1.99999.0.0.run").Valid);
        QVERIFY(!VersionFromFileName("OtherSetup-9.0.0.0.run").Valid);
    }

    // Every folder is scanned, missing folders and unparsable names are skipped, and the highest
    // version above the running one is chosen. Versions are reported with three parts, but the
    // file returned is the one with the higher build number.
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
        // Only a strictly higher version counts, so a folder holding just the running version
        // finds nothing.
        QVERIFY(!SearchUpdateFolders({same.path()}, current).Found());
    }

    // Without History.txt only the heading between carriage returns remains. Otherwise the title
    // and version lines are skipped and the lines up to the first blank line are taken, with CRLF
    // and LF both accepted and each line ended by a carriage return.
    void latestChanges() {
        QTemporaryDir d;
        QCOMPARE(LatestChanges(d.path()), QString("\rLatest Changes\r"));
        Touch(d.filePath("History.txt"), "KVX Test Tool history\r\nV1.4.5\r\n- fixed A\r\n  more on A\r\n- added B\n\r\n- old entry\r\n");
        QCOMPARE(LatestChanges(d.path()), QString("\rLatest Changes\r- fixed A\r  more on A\r- added B\r"));
        TUpdateCandidate c{"1.4.4", "1.4.5", "/x"};
        // The prompt shows both versions with a V prefix and puts the change text before the
        // question.
        QCOMPARE(UpdateMessageText(c, "\rLatest Changes\r"),
                 QString("New version of KVX Test Tool found.\r\rCurrent Version:\tV1.4.4\rNew Version:\tV1.4.5\r"
                         "\rLatest Changes\r\rWould you like to update now ?"));
    }

    // Runs the installer on file and waits for its result; *started gets the file it started.
    static TSignatureCheck Install(const QString& file, const QString& keyring, const QString& folder,
                                   QString* started = nullptr) {
        // A fresh installer for each call, so results of earlier calls cannot carry over.
        TUpdateInstaller installer;
        QSignalSpy done(&installer, &TUpdateInstaller::Finished);
        installer.Start(file, keyring, folder);
        // Finished may already have come during Start, so the spy is checked before waiting; a
        // timeout maps to scNotStarted. Argument 0 of the signal is the check result and argument
        // 1 the started file.
        if (done.isEmpty() && !done.wait(40000)) return scNotStarted;
        if (started) *started = done.at(0).at(1).toString();
        return done.at(0).at(0).value<TSignatureCheck>();
    }

    // Each missing piece is reported in turn: no keyring, then no ".sig" next to the file, then a
    // signature that does not check out. For the last case the test accepts either result, and
    // nothing may be started.
    void unverifiableUpdatesAreRefused() {
        QTemporaryDir d;
        const QString file = d.filePath("KvxTestToolSetup-9.0.0.0.run");
        const QString copies = d.filePath("private");
        Touch(file);
        QCOMPARE(Install(file, QString(), copies), scNoKeyring);
        const QString keyring = d.filePath("publisher.gpg");
        Touch(keyring, "not a keyring");
        QCOMPARE(Install(file, keyring, copies), scNoSignature);
        Touch(file + ".sig", "not a signature");
        QString started;
        const TSignatureCheck r = Install(file, keyring, copies, &started);
        QVERIFY(r == scBadSignature || r == scNoVerifier);
        QVERIFY(started.isEmpty());
        QVERIFY(!SignatureCheckText(r).isEmpty());
        QVERIFY(QDir(copies).entryList(QDir::Files).isEmpty()); // a refused copy does not stay
    }

    // A file signed with a throw-away key: the check runs without blocking, the private copy is
    // started (not the file on the share), and a file changed after signing is refused.
    void signedUpdateRunsFromAPrivateCopy() {
        const QString gpg = QStandardPaths::findExecutable("gpg");
        // Skips unless both gpg and gpgv are on the path.
        if (gpg.isEmpty() || QStandardPaths::findExecutable("gpgv").isEmpty()) QSKIP("gpg and gpgv are needed");
        QTemporaryDir d, gnupg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A temporary GNUPGHOME keeps the throw-away key out of the user's own key store.
        env.insert("GNUPGHOME", gnupg.path());
        auto run = [&](const QStringList& args) {
            QProcess p;
            p.setProcessEnvironment(env);
            // Batch mode with loopback pinentry and an empty passphrase lets gpg run without
            // prompting.
            p.start(gpg, QStringList{"--batch", "--quiet", "--pinentry-mode", "loopback", "--passphrase", ""} + args);
            return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        // Creates an ed25519 signing key that never expires, then exports its public key as the
        // keyring.
        QVERIFY(run({"--quick-gen-key", "Update Test <update@test.invalid>", "ed25519", "sign", "never"}));
        const QString keyring = d.filePath("publisher.gpg");
        QVERIFY(run({"--output", keyring, "--export"}));
        const QString marker = d.filePath("ran-from");
        const QString share = d.filePath("share");
        QDir().mkpath(share);
        const QString file = share + "/KvxTestToolSetup-9.0.0.0.run";
        // The update is a shell script that writes its own path ($0) into the marker, so the test
        // can see which copy actually ran.
        Touch(file, "#!/bin/sh\necho \"$0\" > '" + marker.toLocal8Bit() + "'\n");
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A detached signature beside the file, as ".sig", is where the installer looks for it.
        QVERIFY(run({"--output", file + ".sig", "--detach-sign", file}));

        const QString copies = d.filePath("private");
        TUpdateInstaller installer;
        QSignalSpy done(&installer, &TUpdateInstaller::Finished);
        QVERIFY(installer.Start(file, keyring, copies));
        QVERIFY(done.isEmpty()); // the check runs in the background
        QVERIFY(installer.Busy());
        QVERIFY(done.wait(40000));
        QCOMPARE(done.at(0).at(0).value<TSignatureCheck>(), scOK);
        const QString started = done.at(0).at(1).toString();
        // The started file lies in the private folder, and that folder grants no rights to group
        // or others; 0x0077 covers exactly those permission bits.
        QCOMPARE(QFileInfo(started).absolutePath(), QFileInfo(copies).absoluteFilePath());
        QCOMPARE(QFileInfo(copies).permissions() & 0x0077, QFileDevice::Permissions());
        // The script runs on its own, so the marker is polled for up to 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 20000);
        QFile m(marker);
        QVERIFY(m.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(m.readAll()).trimmed(), started);

        // Changed after signing: refused, nothing runs.
        QFile::remove(marker);
        QFile f(file);
        QVERIFY(f.open(QIODevice::Append));
        f.write("echo changed\n");
        f.close();
        QString again;
        QCOMPARE(Install(file, keyring, copies, &again), scBadSignature);
        QVERIFY(again.isEmpty());
        QVERIFY(!QFileInfo::exists(marker));

        QProcess kill;
        // Stops the agent started for the temporary GNUPGHOME so no process is left behind.
        kill.setProcessEnvironment(env);
        kill.start("gpgconf", {"--kill", "gpg-agent"});
        kill.waitForFinished(10000);
    }

    // The base name is "~tmp" plus eight characters, 12 in all. When the object is destroyed it
    // removes its own files with any extension and leaves other instances' files alone.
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

    // Files of an instance without a live lock are moved to Recovered; a running instance's files
    // (its lock held) stay; empty leftovers are simply removed; recovered files go after 7 days.
    void leftoversKeptAndPurged() {
        QTemporaryDir d;
        // "running" stays alive through the test, so its lock is held while "next" recovers
        // leftovers.
        TTempFiles running(d.path());
        Touch(running.GetAppTempFile() + ".trf", "live log");
        Touch(d.filePath("~tmp0000DEAD.trf"), "log of a dead instance");
        Touch(d.filePath("~tmp0000DEAD.trc"), "");
        Touch(d.filePath("notours.trf"), "x");
        TTempFiles next(d.path());
        // Creating TTempFiles leaves the folder with no rights for group or others.
        QCOMPARE(QFileInfo(d.path()).permissions() & 0x0077, QFileDevice::Permissions());
        const QStringList kept = next.RecoverLeftovers();
        // Only the non-empty file of the dead instance is kept, moved into RecoveredPath. Its
        // empty file is deleted, and names outside the pattern are not touched.
        QCOMPARE(kept, QStringList{next.RecoveredPath() + "/~tmp0000DEAD.trf"});
        QVERIFY(QFileInfo::exists(running.GetAppTempFile() + ".trf"));
        QVERIFY(!QFileInfo::exists(d.filePath("~tmp0000DEAD.trf")));
        QVERIFY(!QFileInfo::exists(d.filePath("~tmp0000DEAD.trc")));
        QVERIFY(QFileInfo::exists(d.filePath("notours.trf")));
        QVERIFY(next.RecoverLeftovers().isEmpty()); // told once

        const QString old = next.RecoveredPath() + "/~tmp0000BEEF.trf";
        Touch(old, "older log");
        QFile f(old);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Ages the file past the 7-day limit; PurgeRecovered returns how many files it removed,
        // and the newer recovered file stays.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-8), QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(next.PurgeRecovered(), 1);
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo::exists(kept.constFirst()));
    }
};

QTEST_GUILESS_MAIN(TstUpdateSearch)
#include "tst_app_update_search.moc"
