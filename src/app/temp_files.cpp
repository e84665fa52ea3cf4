#include "temp_files.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

TTempFiles::TTempFiles(const QString& folder) : FTempPath(QDir(folder).absolutePath()) {
    QDir().mkpath(FTempPath);
    FTempFile = CreateUniqueFileName(FTempPath);
}

TTempFiles::~TTempFiles() { CleanUp(); }

QString TTempFiles::CreateUniqueFileName(const QString& folder) {
    const QDir dir(folder);
    for (;;) {
        const quint32 a = QRandomGenerator::global()->bounded(0x10000u);
        const quint32 b = QRandomGenerator::global()->bounded(0x10000u);
        const QString name = QStringLiteral("~tmp%1%2")
                                 .arg(a, 4, 16, QLatin1Char('0'))
                                 .arg(b, 4, 16, QLatin1Char('0'))
                                 .toUpper()
                                 .replace(QStringLiteral("~TMP"), QStringLiteral("~tmp"));
        if (QFile::exists(dir.filePath(name))) continue;
        if (!dir.entryList({name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System).isEmpty())
            continue;
        return name;
    }
}

int TTempFiles::CleanUp() {
    const QDir dir(FTempPath);
    int n = 0;
    const QStringList mine = dir.entryList({FTempFile, FTempFile + QStringLiteral("*")},
                                           QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& f : mine)
        if (QFile::remove(dir.filePath(f))) ++n;
    return n;
}

QString DefaultUserWorkFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Velmora/KVXTestTool");
}
