/*
 * Manages one instance's temporary files in a private folder. The constructor picks an unused
 * "~tmp" base name and holds "<base>.lock" for the object's life, and CleanUp deletes the other
 * files with that base. RecoverLeftovers moves the files of any base whose lock can be taken into
 * the Recovered folder. PurgeRecovered deletes files there that are older than the given number of
 * days. The lock file is what tells live instances from dead ones, so each loop over files skips
 * it, and only unlocking removes it.
 */
#include "temp_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

namespace {
const QString cLockExt = QStringLiteral(".lock");
constexpr int cBaseLength = 12; // "~tmp" + 8 hexadecimal digits

bool IsBaseName(const QString& base) {
    if (base.size() != cBaseLength || !base.startsWith(QLatin1String("~tmp"))) return false;
    for (qsizetype i = 4; i < base.size(); ++i)
        if (!isxdigit(base[i].toLatin1())) return false;
    return true;
}
} // namespace

TTempFiles::TTempFiles(const QString& folder) : FTempPath(QDir(folder).absolutePath()) {
    MakePrivateFolder(FTempPath);
    // The lock is taken before any file of this name exists, so no other instance can take the
    // name's files for leftovers.
    for (int attempt = 0; attempt < 100; ++attempt) {
        FTempFile = CreateUniqueFileName(FTempPath);
        auto lock = std::make_unique<QLockFile>(QDir(FTempPath).filePath(FTempFile + cLockExt));
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            FLock = std::move(lock);
            break;
        }
    }
}

TTempFiles::~TTempFiles() {
    CleanUp();
    if (FLock) FLock->unlock();
}

bool TTempFiles::MakePrivateFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) return false;
    return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString TTempFiles::CreateUniqueFileName(const QString& folder) {
    const QDir dir(folder);
    for (;;) {
        const quint32 a = QRandomGenerator::global()->bounded(0x10000u);
        const quint32 b = QRandomGenerator::global()->bounded(0x10000u);
        // Upper-casing turns the prefix into "~TMP"; the replace restores "~tmp" and leaves the
        // hex digits upper-case.
        const QString name = QStringLiteral("~tmp%1%2")
                                 .arg(a, 4, 16, QLatin1Char('0'))
                                 .arg(b, 4, 16, QLatin1Char('0'))
                                 .toUpper()
                                 .replace(QStringLiteral("~TMP"), QStringLiteral("~tmp"));
        if (QFile::exists(dir.filePath(name))) continue;
        // Also refuses a name when any "<name>.<ext>" file exists, so files left by another
        // instance are never taken over.
        if (!dir.entryList({name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System).isEmpty())
            continue;
        return name;
    }
}

int TTempFiles::CleanUp() {
    const QDir dir(FTempPath);
    int n = 0;
    // The pattern list matches the bare base name and every name that begins with it.
    const QStringList mine = dir.entryList({FTempFile, FTempFile + QStringLiteral("*")},
                                           QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& f : mine) {
        if (f == FTempFile + cLockExt) continue; // held until the instance ends
        if (QFile::remove(dir.filePath(f))) ++n;
    }
    return n;
}

QStringList TTempFiles::RecoverLeftovers() {
    const QDir dir(FTempPath);
    QSet<QString> bases;
    for (const QString& f : dir.entryList({QStringLiteral("~tmp*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString base = f.left(cBaseLength);
        // Skips this instance's own base and any name that is not exactly "~tmp" plus eight hex
        // digits.
        if (base != FTempFile && IsBaseName(base)) bases.insert(base);
    }
    QStringList kept;
    for (const QString& base : bases) {
        // A lock that can be taken belongs to nobody: that instance is gone. Held, it is alive.
        QLockFile lock(dir.filePath(base + cLockExt));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0)) continue;
        const QStringList files = dir.entryList({base + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& f : files) {
            if (f == base + cLockExt) continue;
            const QString from = dir.filePath(f);
            if (QFileInfo(from).size() == 0) { // nothing in it worth keeping
                QFile::remove(from);
                continue;
            }
            MakePrivateFolder(RecoveredPath());
            const QString to = QDir(RecoveredPath()).filePath(f);
            // An earlier recovered file of the same name is replaced.
            if (QFile::exists(to)) QFile::remove(to);
            if (QFile::rename(from, to)) {
                // The age counts from the recovery, so the user has the whole period to find it.
                QFile moved(to);
                if (moved.open(QIODevice::ReadWrite)) moved.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
                kept << to;
            }
        }
        lock.unlock(); // removes the dead instance's lock file
    }
    kept.sort();
    return kept;
}

int TTempFiles::PurgeRecovered(int days) {
    const QDir dir(RecoveredPath());
    if (!dir.exists()) return 0;
    // Example: with days 7, a file last modified more than seven days before now is removed.
    const QDateTime limit = QDateTime::currentDateTime().addDays(-days);
    int n = 0;
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (fi.lastModified() < limit && QFile::remove(fi.absoluteFilePath())) ++n;
    return n;
}

QString DefaultUserWorkFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Velmora/KVXTestTool");
}

QString TempFolderForIni(const QString& iniFile) {
    return QFileInfo(iniFile).absoluteDir().filePath(QStringLiteral("Temp"));
}
