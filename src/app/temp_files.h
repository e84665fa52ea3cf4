#pragma once
// Temporary files of one running instance. The folder is private to the user (mode 0700, never a
// shared temporary directory); the base name is "~tmp" followed by eight hexadecimal digits, chosen
// so that no file of that name with any extension exists yet. Callers append their own extension.
//
// Each instance holds the lock file "<base>.lock" for its whole run, so another instance can tell a
// running instance's files from the files of one that died. At the end an instance deletes only the
// files that begin with its own base name. The files of a dead instance are not thrown away:
// RecoverLeftovers moves them to the "Recovered" folder, where PurgeRecovered removes them after a
// few days.

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <memory>

class TTempFiles {
public:
    // Days a recovered file is kept.
    static constexpr int RecoveredKeepDays = 7;

    explicit TTempFiles(const QString& folder);
    ~TTempFiles();
    TTempFiles(const TTempFiles&) = delete;
    TTempFiles& operator=(const TTempFiles&) = delete;

    QString GetAppTempPath() const { return FTempPath; }
    // The full path of the unique base name (without extension).
    QString GetAppTempFile() const { return FTempPath + QLatin1Char('/') + FTempFile; }
    QString TempFileName() const { return FTempFile; }
    // The folder that keeps the files of instances that died.
    QString RecoveredPath() const { return FTempPath + QStringLiteral("/Recovered"); }

    // Deletes this instance's temporary files; files that cannot be deleted are skipped. Also runs
    // on destruction. Returns the number deleted.
    int CleanUp();

    // Moves the "~tmp" files of instances that no longer run (no live lock) into RecoveredPath()
    // and returns their new paths. Files of running instances are left alone.
    QStringList RecoverLeftovers();
    // Removes recovered files older than days; returns the number removed.
    int PurgeRecovered(int days = RecoveredKeepDays);

    // "~tmp" and eight hexadecimal digits not yet used by any file (with any extension) in folder.
    static QString CreateUniqueFileName(const QString& folder);
    // Creates folder (and its parents) when missing and makes it private to the user (0700).
    static bool MakePrivateFolder(const QString& folder);

private:
    QString FTempPath;
    QString FTempFile;
    std::unique_ptr<QLockFile> FLock;
};

// The per-user folder of the tool's own files (ini file, debug files): below the user's data folder.
QString DefaultUserWorkFolder();
// The folder of the temporary files that belong to an ini file: "Temp" beside it.
QString TempFolderForIni(const QString& iniFile);
