/*
 * Finds the data folder by trying an override, an environment variable and then two folders near
 * the program, and resolves relative data file names against the result.
 */
#include "data_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString& OverrideDir() {
    static QString dir;
    return dir;
}

QString ProgramDir() {
    // Without an application object applicationDirPath cannot be asked, so the working directory
    // is used instead.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}
} // namespace

QString KvxDataDir() {
    if (!OverrideDir().isEmpty()) return OverrideDir();
    const QByteArray env = qgetenv("KVX_DATA_DIR");
    if (!env.isEmpty()) return QDir::cleanPath(QString::fromLocal8Bit(env));
    const QString program = ProgramDir();
    const QString beside = program + QStringLiteral("/data");
    if (QFileInfo(beside).isDir()) return beside;
    const QString installed = QDir::cleanPath(program + QStringLiteral("/../share/kvxtesttool/data"));
    if (QFileInfo(installed).isDir()) return installed;
    // When neither folder exists, the folder beside the program is still returned, so later
    // lookups name that path.
    return beside;
}

void SetKvxDataDir(const QString& dir) {
    OverrideDir() = dir.isEmpty() ? QString() : QDir::cleanPath(dir);
}

QString ResolveDataFile(const QString& fileName) {
    if (fileName.isEmpty() || QDir::isAbsolutePath(fileName)) return fileName;
    return QDir::cleanPath(KvxDataDir() + QLatin1Char('/') + fileName);
}
