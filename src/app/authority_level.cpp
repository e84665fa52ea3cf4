/*
 * Maps passwords to authority levels and protects the stored user level. A password hash is a
 * string of algorithm tag, iteration count, hex salt and hex key. SplitHash parses and checks it
 * for both IsWellFormed and Verify, and Verify derives the key again and compares it in constant
 * time. TAuthorityPasswords starts from built-in hashes and replaces each one only with a
 * well-formed hash read from the settings file. The user level is stored as its digit plus an HMAC
 * tag keyed by the machine identity, and it is accepted only when the tag recomputes exactly.
 */
#include "authority_level.h"

#include "ini_file_x.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSysInfo>

namespace {
// Hashes of the delivered passwords (the values are documented for the administrators).
const char* const cDefaultExpertHash =
    "pbkdf2-sha256$20000$0b946f797ce5efa5bd5c2d815a26bea9$"
    "3eba09f6143e51c568a72c40feb8111da5bb71f41c3f17836bf8063028af7f7a";
const char* const cDefaultDeveloperHash =
    "pbkdf2-sha256$20000$685e57a1532c22d35ae9afb34c677b06$"
    "ca808889af4a112139b04b95d41e247aac43c235639956226970cf17a80e3b17";
// Length of the derived key: 32 bytes, written as 64 hex digits.
const int cHashBytes = 32;
} // namespace

QString AuthorityLevelName(TAuthorityLevel level) {
    switch (level) {
    case alExpert: return QStringLiteral("expert");
    case alDeveloper: return QStringLiteral("developer");
    // alNormal falls through to "standard", as does any unknown value.
    case alNormal: break;
    }
    return QStringLiteral("standard");
}

QStringList AuthorityLevelList(TAuthorityLevel maxLevel) {
    QStringList r{AuthorityLevelName(alNormal)};
    // Relies on the order normal < expert < developer. alExpert gives the first two names,
    // alDeveloper all three.
    if (maxLevel >= alExpert) r << AuthorityLevelName(alExpert);
    if (maxLevel >= alDeveloper) r << AuthorityLevelName(alDeveloper);
    return r;
}

QString TPasswordHash::Make(const QString& password, const QByteArray& salt, int iterations) {
    const QByteArray dk = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                                             iterations, cHashBytes);
    // Iterations and salt are kept in the string, so Verify can repeat the derivation with the
    // same parameters.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(dk.toHex()));
}

QString TPasswordHash::Make(const QString& password) {
    QByteArray salt(16, Qt::Uninitialized);
    // 16 bytes from the system generator, each drawn from 0..255.
    for (char& c : salt) c = char(QRandomGenerator::system()->bounded(256));
    return Make(password, salt);
}

namespace {
bool SplitHash(const QString& hash, int& iterations, QByteArray& salt, QByteArray& dk) {
    const QStringList parts = hash.trimmed().split(QLatin1Char('$'));
    // Requires exactly four '$'-separated fields, the first being the algorithm tag.
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256")) return false;
    bool ok = false;
    iterations = parts[1].toInt(&ok);
    // Counts outside 1000..10000000 are rejected, which bounds the work of one Verify.
    if (!ok || iterations < 1000 || iterations > 10000000) return false;
    salt = QByteArray::fromHex(parts[2].toLatin1());
    dk = QByteArray::fromHex(parts[3].toLatin1());
    // fromHex skips invalid characters. Encoding the result again and comparing it with the
    // lowercased field therefore rejects anything that is not pure hex of even length. The salt
    // needs at least 8 bytes and the key exactly 32.
    return salt.size() >= 8 && salt.toHex() == parts[2].toLatin1().toLower() && dk.size() == cHashBytes &&
           dk.toHex() == parts[3].toLatin1().toLower();
}
} // namespace

bool TPasswordHash::IsWellFormed(const QString& hash) {
    int it = 0;
    QByteArray salt, dk;
    return SplitHash(hash, it, salt, dk);
}

bool TPasswordHash::Verify(const QString& password, const QString& hash) {
    int it = 0;
    QByteArray salt, dk;
    if (!SplitHash(hash, it, salt, dk)) return false;
    const QByteArray test = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                                               it, cHashBytes);
    // Compare all bytes so the time taken does not tell how many matched.
    unsigned char diff = 0;
    for (int i = 0; i < cHashBytes; ++i) diff |= uchar(test[i]) ^ uchar(dk[i]);
    return diff == 0;
}

TAuthorityPasswords::TAuthorityPasswords()
    : FExpertHash(QString::fromLatin1(cDefaultExpertHash)), FDeveloperHash(QString::fromLatin1(cDefaultDeveloperHash)) {}

bool TAuthorityPasswords::Load(const QString& fileName, bool requireAdminOwned) {
    const QFileInfo fi(fileName);
    // Returns false without changing the hashes when the file is missing or is not a regular file.
    // With requireAdminOwned, it also returns false when the file is not owned by uid 0 or is
    // writable by group or others. True means the file was read, not that a hash was taken from
    // it.
    if (!fi.exists() || !fi.isFile()) return false;
    if (requireAdminOwned) {
        const auto perms = fi.permissions();
        if (fi.ownerId() != 0 || (perms & (QFileDevice::WriteGroup | QFileDevice::WriteOther))) return false;
    }
    TIniFileX ini(fileName);
    ini.Open();
    const QString e = ini.ReadString(QStringLiteral("Authority"), QStringLiteral("ExpertPassword"), QString());
    const QString d = ini.ReadString(QStringLiteral("Authority"), QStringLiteral("DeveloperPassword"), QString());
    ini.Close();
    // Each key is taken on its own. A missing or malformed key keeps the hash already held.
    if (TPasswordHash::IsWellFormed(e)) FExpertHash = e.trimmed();
    if (TPasswordHash::IsWellFormed(d)) FDeveloperHash = d.trimmed();
    return true;
}

void TAuthorityPasswords::SetHashes(const QString& expertHash, const QString& developerHash) {
    // Unlike Load, nothing is checked here. A malformed hash makes Verify fail, so no password
    // reaches that level.
    FExpertHash = expertHash;
    FDeveloperHash = developerHash;
}

TAuthorityLevel TAuthorityPasswords::MaxLevelForPassword(const QString& password) const {
    // Developer is checked first, so a password matching both hashes yields the higher level.
    if (password.isEmpty()) return alNormal;
    if (TPasswordHash::Verify(password, FDeveloperHash)) return alDeveloper;
    if (TPasswordHash::Verify(password, FExpertHash)) return alExpert;
    return alNormal;
}

QByteArray MachineIdentity() {
    // The first file with non-blank content wins; at most 256 bytes are read.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray id = f.read(256).trimmed();
            if (!id.isEmpty()) return id;
        }
    }
    return QSysInfo::machineUniqueId();
}

namespace {
QByteArray LevelMac(int level, const QByteArray& machineId) {
    // The message binds the level digit and the key binds the machine. A stored value is therefore
    // valid only for the same level on the same machine.
    const QByteArray msg = QByteArrayLiteral("KVXTestTool/UserLevel/") + QByteArray::number(level);
    // HMAC-SHA256 cut to its first 32 hex digits, which is 128 bits of the tag.
    return QMessageAuthenticationCode::hash(msg, QByteArrayLiteral("KVXTestTool:") + machineId, QCryptographicHash::Sha256)
        .toHex()
        .left(32);
}
} // namespace

QString EncodeUserLevel(TAuthorityLevel level, const QByteArray& machineId) {
    return QString::number(int(level)) + QLatin1Char(':') + QString::fromLatin1(LevelMac(int(level), machineId));
}

TAuthorityLevel DecodeUserLevel(const QString& stored, const QByteArray& machineId) {
    const QString s = stored.trimmed();
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    // The colon must be the second character, which limits the level to one digit. A bare number
    // has no colon and decodes as alNormal.
    if (colon != 1) return alNormal;
    const int level = s.at(0).digitValue();
    // digitValue gives -1 for a non-digit. This range test rejects that, along with 3 to 9.
    if (level < int(alNormal) || level > int(alDeveloper)) return alNormal;
    // Lowering the stored tag makes the comparison case-insensitive; the computed tag is already
    // lowercase hex.
    if (s.mid(2).toLatin1().toLower() != LevelMac(level, machineId)) return alNormal;
    return TAuthorityLevel(level);
}
