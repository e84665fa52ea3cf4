#pragma once
// Temporary files of one running instance. The folder is a per-user writable folder (the program
// folder may not be writable); the base name is "~tmp" followed by eight hexadecimal digits, chosen
// so that no file of that name with any extension exists yet. Callers append their own extension.
// At the end an instance deletes only the files that begin with its own base name, so instances
// that share the folder never delete each other's files.

#include <QString>

class TTempFiles {
public:
    explicit TTempFiles(const QString& folder);
    ~TTempFiles();
    TTempFiles(const TTempFiles&) = delete;
    TTempFiles& operator=(const TTempFiles&) = delete;

    QString GetAppTempPath() const { return FTempPath; }
    // The full path of the unique base name (without extension).
    QString GetAppTempFile() const { return FTempPath + QLatin1Char('/') + FTempFile; }
    QString TempFileName() const { return FTempFile; }

    // Deletes this instance's temporary files; files that cannot be deleted are skipped. Also runs
    // on destruction. Returns the number deleted.
    int CleanUp();

    // "~tmp" and eight hexadecimal digits not yet used by any file (with any extension) in folder.
    static QString CreateUniqueFileName(const QString& folder);

private:
    QString FTempPath;
    QString FTempFile;
};

// The per-user folder for temporary and debug files: "<folder of the ini file>/temp" style paths
// are chosen by the application; this is the default below the user's data folder.
QString DefaultUserWorkFolder();
