#pragma once
// Authority levels of the user and the passwords that unlock them.
//
// The expert and developer passwords are kept only as salted PBKDF2 hashes, in a system-wide file
// that only an administrator can write ("/etc/kvxtesttool/authority.ini", section "Authority", keys
// "ExpertPassword" and "DeveloperPassword"); built-in hashes of the delivered values apply when the
// file or a key is absent. The per-user ini file never holds a password.
//
// The chosen level is stored per user as "UserLevel" together with a keyed hash over the level and
// the machine's identity, so a level copied with an ini file to another computer (or typed into the
// file by hand) falls back to the standard level.

#include <QByteArray>
#include <QString>
#include <QStringList>

enum TAuthorityLevel { alNormal = 0, alExpert = 1, alDeveloper = 2 };

// "standard", "expert", "developer".
QString AuthorityLevelName(TAuthorityLevel level);
// The entries of the level chooser up to maxLevel.
QStringList AuthorityLevelList(TAuthorityLevel maxLevel);

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
class TPasswordHash {
public:
    static constexpr int DefaultIterations = 20000;
    static QString Make(const QString& password, const QByteArray& salt, int iterations = DefaultIterations);
    // A new random salt.
    static QString Make(const QString& password);
    // False for a hash string that does not parse.
    static bool Verify(const QString& password, const QString& hash);
    static bool IsWellFormed(const QString& hash);
};

class TAuthorityPasswords {
public:
    static QString DefaultConfigFile() { return QStringLiteral("/etc/kvxtesttool/authority.ini"); }
    // The delivered hashes.
    TAuthorityPasswords();
    // Reads the system-wide file. With requireAdminOwned the file counts only when it belongs to the
    // administrator and nobody else may write it; a hash that does not parse is ignored.
    bool Load(const QString& fileName, bool requireAdminOwned = true);

    QString ExpertHash() const { return FExpertHash; }
    QString DeveloperHash() const { return FDeveloperHash; }
    void SetHashes(const QString& expertHash, const QString& developerHash);

    // The highest level that the password allows; alNormal for anything else.
    TAuthorityLevel MaxLevelForPassword(const QString& password) const;

private:
    QString FExpertHash;
    QString FDeveloperHash;
};

// The machine's identity: /etc/machine-id (or the D-Bus copy), else Qt's unique machine id.
QByteArray MachineIdentity();
// The stored form of "UserLevel": the level digit, ":" and the keyed hash.
QString EncodeUserLevel(TAuthorityLevel level, const QByteArray& machineId);
// The level of a stored "UserLevel"; any mismatch, a bare number or garbage gives alNormal.
TAuthorityLevel DecodeUserLevel(const QString& stored, const QByteArray& machineId);
