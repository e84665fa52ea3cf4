// Password hashes, the system-wide password file and the machine-bound stored level.
#include "authority_level.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstAuthorityLevel : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a password with the highest level it must unlock. Matching is whole-string
    // and case-sensitive: only the part before the dash, an upper-cased copy or an empty string
    // all fall back to the normal level.
    void deliveredPasswordsUnlockTheirLevels_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("level");
        QTest::newRow("expert") << "kvxTst26-expert" << int(alExpert);
        QTest::newRow("developer") << "kvxTst26-engineer" << int(alDeveloper);
        QTest::newRow("main part only") << "kvxTst26" << int(alNormal);
        QTest::newRow("wrong case") << "KVXTST26-EXPERT" << int(alNormal);
        QTest::newRow("empty") << "" << int(alNormal);
    }
    void deliveredPasswordsUnlockTheirLevels() {
        QFETCH(QString, password);
        QFETCH(int, level);
        TAuthorityPasswords pw;
        QCOMPARE(int(pw.MaxLevelForPassword(password)), level);
        // The stored expert hash text must not contain the password itself. An empty password is
        // checked as "x" instead, because every string contains the empty string.
        QVERIFY(!pw.ExpertHash().contains(password.isEmpty() ? QString("x") : password));
    }

    // Writes a CRLF ini file with a new expert hash and an unparsable developer entry. The file is
    // then loaded twice: first with the file check on after making it writable by others, then
    // with the check off.
    void systemFileReplacesHashes() {
        QTemporaryDir dir;
        const QString p = dir.filePath("authority.ini");
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(("[Authority]\r\nExpertPassword=" + TPasswordHash::Make("new-expert") +
                 "\r\nDeveloperPassword=garbage\r\n")
                    .toLatin1());
        f.close();
        TAuthorityPasswords pw;
        // Writable by others (or not owned by the administrator): ignored.
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::WriteOther));
        // The second argument turns the ownership and permission check on. A refused load keeps
        // the delivered hashes, so the new password still gives only the normal level.
        QVERIFY(!pw.Load(p, true));
        QCOMPARE(int(pw.MaxLevelForPassword("new-expert")), int(alNormal));
        QVERIFY(pw.Load(p, false));
        QCOMPARE(int(pw.MaxLevelForPassword("new-expert")), int(alExpert));
        // Once the file is accepted, its expert hash replaces the delivered one, so the old expert
        // password no longer unlocks anything.
        QCOMPARE(int(pw.MaxLevelForPassword("kvxTst26-expert")), int(alNormal));
        // A developer hash that does not parse keeps the delivered one.
        QCOMPARE(int(pw.MaxLevelForPassword("kvxTst26-engineer")), int(alDeveloper));
    }

    // Each row is a hash that must be rejected: empty, another scheme prefix, too few iterations,
    // a key shorter than 64 hex digits, or a salt with non-hex characters. Scheme, iterations,
    // salt and key are separated by dollar signs.
    void malformedHashesNeverMatch_data() {
        QTest::addColumn<QString>("hash");
        QTest::newRow("empty") << "";
        QTest::newRow("other scheme") << "md5$1$aa$bb";
        QTest::newRow("few iterations") << "pbkdf2-sha256$1$0011223344556677$" + QString(64, 'a');
        QTest::newRow("short key") << "pbkdf2-sha256$20000$0011223344556677$abcd";
        QTest::newRow("bad hex") << "pbkdf2-sha256$20000$zz11223344556677$" + QString(64, 'a');
    }
    void malformedHashesNeverMatch() {
        QFETCH(QString, hash);
        QVERIFY(!TPasswordHash::IsWellFormed(hash));
        // A malformed hash never verifies, not even against an empty password.
        QVERIFY(!TPasswordHash::Verify("", hash));
        QVERIFY(!TPasswordHash::Verify("x", hash));
    }

    // The stored level carries a check bound to the machine identity. A value moved to another
    // machine, a plain number typed by hand, the old default or a damaged entry all decode to the
    // normal level.
    void storedLevelIsBoundToTheMachine() {
        const QByteArray here = "machine-a", there = "machine-b";
        for (TAuthorityLevel l : {alNormal, alExpert, alDeveloper})
            QCOMPARE(DecodeUserLevel(EncodeUserLevel(l, here), here), l);
        QCOMPARE(DecodeUserLevel(EncodeUserLevel(alDeveloper, here), there), alNormal);
        QCOMPARE(DecodeUserLevel("2", here), alNormal);           // hand-edited ini file
        QCOMPARE(DecodeUserLevel("0", here), alNormal);           // the old default
        QCOMPARE(DecodeUserLevel("9:abc", here), alNormal);
        QString forged = EncodeUserLevel(alExpert, here);
        // Only the level character is replaced while the check part stays, so the check over level
        // and machine no longer matches.
        forged[0] = '2';                                            // level changed, hash kept
        QCOMPARE(DecodeUserLevel(forged, here), alNormal);
        QVERIFY(!MachineIdentity().isEmpty());
    }

    void levelList() {
        // AuthorityLevelList names every level from the lowest up to and including the given one.
        QCOMPARE(AuthorityLevelList(alNormal), QStringList({"standard"}));
        QCOMPARE(AuthorityLevelList(alDeveloper), QStringList({"standard", "expert", "developer"}));
    }
};

QTEST_GUILESS_MAIN(TstAuthorityLevel)
#include "tst_app_authority_level.moc"
