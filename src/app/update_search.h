#pragma once
// Search for newer versions of the tool in the update folders. On Linux the version of a setup file
// comes from its name ("KvxTestToolSetup-1.4.4.0.run"); the running program's version is given by
// the application. A candidate is started only after its detached signature verified against the
// publisher keyring configured in the settings.

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <array>

class QTimer;

struct TFileVersion {
    std::array<quint16, 4> Part{}; // major, minor, release, build
    bool Valid = false;

    bool operator>(const TFileVersion& o) const { return Part > o.Part; }
    // Major, minor and release in plain decimals joined by ".".
    QString ShortText() const;
};

// "1.4.4.0", "1.4.4" (build 0); parts above 65535 or non-digits make it invalid.
TFileVersion ParseVersion(const QString& text);
// The version in a setup file's name, e.g. "KvxTestToolSetup-1.4.4.0.run"; invalid when none.
TFileVersion VersionFromFileName(const QString& fileName);
// The major number, then for each further part up to `parts` (at most 4) the delimiter, "0" and the
// number: 1.4.4.0 with 3 parts and "." gives "1.04.04".
QString GetVersionInfoStr(const TFileVersion& version, int parts, const QString& delimiter);

struct TUpdateCandidate {
    QString CurrentVersion;
    QString UpdateVersion;
    QString UpdateVersionFile;
    bool Found() const {
        return !CurrentVersion.isEmpty() && !UpdateVersion.isEmpty() && !UpdateVersionFile.isEmpty();
    }
};

// Every "KvxTestToolSetup*" file in the folders whose version is above the running one and above
// every other candidate. Missing folders and names without a version are skipped.
TUpdateCandidate SearchUpdateFolders(const QStringList& folders, const TFileVersion& current);

// "\rLatest Changes\r" and, from "History.txt" in folder, the lines from the first one beginning
// with "-" up to the first empty line, each followed by "\r".
QString LatestChanges(const QString& folder);
// The text of the "KVX Test Tool Update" box.
QString UpdateMessageText(const TUpdateCandidate& c, const QString& changes);

// The result of checking an update file's detached signature ("<file>.sig" or ".asc") with gpgv
// against the publisher keyring.
enum TSignatureCheck { scOK, scNoKeyring, scNoSignature, scBadSignature, scNoVerifier, scNotStarted };
Q_DECLARE_METATYPE(TSignatureCheck)
QString SignatureCheckText(TSignatureCheck result);

// Installs an update the safe way: the setup file and its signature are copied into a private
// folder first, the copy is verified with gpgv without blocking the caller, and only that copy is
// started, so a file swapped on the share after the check never runs. Finished reports the result
// (scOK: the copy was started, the tool should end).
class TUpdateInstaller : public QObject {
    Q_OBJECT
public:
    static constexpr int VerifyTimeoutMs = 30000;

    explicit TUpdateInstaller(QObject* parent = nullptr);
    ~TUpdateInstaller() override;

    // Copies file and "<file>.sig" (or ".asc") into privateFolder (created, mode 0700) and starts
    // the check. Failures found before the check (no keyring, no signature, copy failed) are
    // reported at once; the check itself reports later. Returns false when a check is running.
    bool Start(const QString& file, const QString& keyring, const QString& privateFolder);
    bool Busy() const { return FProcess != nullptr; }
    // The copy that was checked (and, on success, started).
    QString CopiedFile() const { return FCopy; }

signals:
    void Finished(TSignatureCheck result, const QString& startedFile);

private:
    void Done(TSignatureCheck result);

    QPointer<QProcess> FProcess;
    QTimer* FTimeout = nullptr;
    QString FCopy;
    QString FCopySig;
};
