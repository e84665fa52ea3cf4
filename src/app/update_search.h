#pragma once
// Search for newer versions of the tool in the update folders. On Linux the version of a setup file
// comes from its name ("KvxTestToolSetup-1.4.4.0.run"); the running program's version is given by
// the application. A candidate is started only after its detached signature verified against the
// publisher keyring configured in the settings.

#include <QString>
#include <QStringList>
#include <array>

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

enum TSignatureCheck { scOK, scNoKeyring, scNoSignature, scBadSignature, scNoVerifier };
// Verifies "<file>.sig" (or "<file>.asc") with gpgv against the keyring. The file is never started
// by this function.
TSignatureCheck VerifyUpdateSignature(const QString& file, const QString& keyring, int timeoutMs = 30000);
QString SignatureCheckText(TSignatureCheck result);
