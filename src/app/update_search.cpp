/*
 * Finds the newest setup file above the running version in a list of folders, builds the update
 * message text, and verifies and starts a chosen file. VersionFromFileName and ParseVersion take
 * versions from file names, and they are compared part by part. TUpdateInstaller::Start runs the
 * early checks and makes the copies, then launches gpgv without waiting for it. The finished,
 * errorOccurred and timeout paths each end in Done, which starts the copy on success and otherwise
 * removes both copies before emitting Finished.
 */
#include "update_search.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

QString TFileVersion::ShortText() const {
    return QStringLiteral("%1.%2.%3").arg(Part[0]).arg(Part[1]).arg(Part[2]);
}

TFileVersion ParseVersion(const QString& text) {
    TFileVersion v;
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    // Three or four dot-separated parts are required; a missing fourth part stays 0, so "1.4.4"
    // gives 1,4,4,0.
    if (parts.size() < 3 || parts.size() > 4) return v;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint n = parts[i].toUInt(&ok);
        // A bad part returns at once, with Valid still false, even though earlier parts may
        // already be filled in.
        if (!ok || n > 65535 || parts[i].isEmpty()) return v;
        v.Part[size_t(i)] = quint16(n);
    }
    v.Valid = true;
    return v;
}

TFileVersion VersionFromFileName(const QString& fileName) {
    static const QRegularExpression re(QStringLiteral("^KvxTestToolSetup[-_ ]?v?(\\d+\\.\\d+\\.\\d+(?:\\.\\d+)?)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QFileInfo(fileName).fileName());
    return m.hasMatch() ? ParseVersion(m.captured(1)) : TFileVersion{};
}

QString GetVersionInfoStr(const TFileVersion& version, int parts, const QString& delimiter) {
    QString r = QString::number(version.Part[0]);
    // Every part after the first gets the delimiter and a literal "0" whatever its width, so a
    // part 12 becomes "012". When parts is 1 or less, only the major number is returned.
    for (int i = 1; i < qMin(parts, 4); ++i) r += delimiter + QLatin1Char('0') + QString::number(version.Part[size_t(i)]);
    return r;
}

TUpdateCandidate SearchUpdateFolders(const QStringList& folders, const TFileVersion& current) {
    TUpdateCandidate c;
    // An invalid current version yields an empty candidate, which Found reports as false.
    if (!current.Valid) return c;
    c.CurrentVersion = current.ShortText();
    // best starts at the current version, so only strictly newer files count. On a tie, the file
    // found first, in folder order, is kept.
    TFileVersion best = current;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (folder.trimmed().isEmpty() || !dir.exists()) continue;
        const QStringList files = dir.entryList({QStringLiteral("KvxTestToolSetup*")}, QDir::Files, QDir::Name);
        for (const QString& f : files) {
            // Signature files match the name pattern too and are skipped here.
            if (f.endsWith(QLatin1String(".sig")) || f.endsWith(QLatin1String(".asc"))) continue;
            const TFileVersion v = VersionFromFileName(f);
            if (!v.Valid || !(v > best)) continue;
            best = v;
            c.UpdateVersionFile = dir.absoluteFilePath(f);
            c.UpdateVersion = v.ShortText();
        }
    }
    return c;
}

QString LatestChanges(const QString& folder) {
    QString r = QStringLiteral("\rLatest Changes\r");
    QFile f(QDir(folder).filePath(QStringLiteral("History.txt")));
    if (!f.open(QIODevice::ReadOnly)) return r;
    bool started = false;
    int lines = 0;
    // Reading stops at the first blank line, even before any "-" line has been seen, or after
    // 10000 lines.
    while (!f.atEnd() && lines < 10000) {
        const QString line = QString::fromLatin1(f.readLine(4096)).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        ++lines;
        if (line.trimmed().isEmpty()) break;
        if (!started && line.startsWith(QLatin1Char('-'))) started = true;
        if (started) r += line + QLatin1Char('\r');
    }
    return r;
}

QString UpdateMessageText(const TUpdateCandidate& c, const QString& changes) {
    return QStringLiteral("New version of KVX Test Tool found.\r\rCurrent Version:\tV") + c.CurrentVersion +
           QStringLiteral("\rNew Version:\tV") + c.UpdateVersion + QStringLiteral("\r") + changes +
           QStringLiteral("\rWould you like to update now ?");
}

QString SignatureCheckText(TSignatureCheck result) {
    switch (result) {
    // scOK has no message, so the caller gets an empty string.
    case scOK: return QString();
    case scNoKeyring: return QStringLiteral("The update cannot be verified: no publisher key is configured.");
    case scNoSignature: return QStringLiteral("The update cannot be verified: its signature file is missing.");
    case scBadSignature: return QStringLiteral("The update cannot be verified: its signature is not valid.");
    case scNoVerifier: return QStringLiteral("The update cannot be verified: gpgv is not available.");
    case scNotStarted: return QStringLiteral("The update could not be copied to a private folder and started.");
    }
    return QString();
}

TUpdateInstaller::TUpdateInstaller(QObject* parent) : QObject(parent), FTimeout(new QTimer(this)) {
    FTimeout->setSingleShot(true);
    FTimeout->setInterval(VerifyTimeoutMs);
    connect(FTimeout, &QTimer::timeout, this, [this] {
        // A killed process finishes with a crash status, which the finished handler in Start turns
        // into scBadSignature.
        if (FProcess) FProcess->kill(); // reported as a bad signature by the finished handler
    });
}

TUpdateInstaller::~TUpdateInstaller() {
    if (FProcess) {
        // Disconnected first, so the finished handler cannot call Done and emit while the object
        // is being destroyed; the kill then waits up to one second.
        FProcess->disconnect(this);
        FProcess->kill();
        FProcess->waitForFinished(1000);
    }
}

bool TUpdateInstaller::Start(const QString& file, const QString& keyring, const QString& privateFolder) {
    // Returns false only while a check runs. Every other path returns true and reports through
    // Finished, either at once through Done or later from the process.
    if (FProcess) return false;
    // Cleared so that a failure before copying leaves Done nothing to remove.
    FCopy.clear();
    FCopySig.clear();
    if (keyring.trimmed().isEmpty() || !QFileInfo(keyring).isFile()) {
        Done(scNoKeyring);
        return true;
    }
    QString sig = file + QStringLiteral(".sig");
    // A ".sig" file is preferred; ".asc" is tried only when no ".sig" exists.
    if (!QFileInfo(sig).isFile()) sig = file + QStringLiteral(".asc");
    if (!QFileInfo(sig).isFile()) {
        Done(scNoSignature);
        return true;
    }
    const QString gpgv = QStandardPaths::findExecutable(QStringLiteral("gpgv"));
    if (gpgv.isEmpty()) {
        Done(scNoVerifier);
        return true;
    }
    // The private copy: nobody but this user can change it between the check and the start.
    if (!QDir().mkpath(privateFolder) ||
        !QFile::setPermissions(privateFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        Done(scNotStarted);
        return true;
    }
    const QDir dir(privateFolder);
    FCopy = dir.filePath(QFileInfo(file).fileName());
    FCopySig = dir.filePath(QFileInfo(sig).fileName());
    for (const QString& f : {FCopy, FCopySig})
        if (QFileInfo::exists(f)) QFile::remove(f);
    if (!QFile::copy(file, FCopy) || !QFile::copy(sig, FCopySig)) {
        Done(scNotStarted);
        return true;
    }
    // Owner-only read, write and execute, so the copy can be started by startDetached later.
    QFile::setPermissions(FCopy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FProcess = new QProcess(this);
    FProcess->setProcessChannelMode(QProcess::MergedChannels);
    connect(FProcess, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        FTimeout->stop();
        const bool ok = status == QProcess::NormalExit && code == 0; // a check that ran out of time was killed
        FProcess->deleteLater();
        FProcess = nullptr;
        Done(ok ? scOK : scBadSignature);
    });
    connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Only a failed start is handled here, and the FProcess check keeps it from being handled
        // twice. Other errors are left to the finished handler.
        if (e != QProcess::FailedToStart || !FProcess) return;
        FTimeout->stop();
        FProcess->deleteLater();
        FProcess = nullptr;
        Done(scNoVerifier);
    });
    // Arguments go straight to the program; no shell sees the file names.
    FProcess->start(gpgv, {QStringLiteral("--keyring"), QFileInfo(keyring).absoluteFilePath(), QStringLiteral("--"),
                           FCopySig, FCopy});
    // The timeout covers the whole check from the moment the process is started.
    FTimeout->start();
    return true;
}

void TUpdateInstaller::Done(TSignatureCheck result) {
    QString started;
    if (result == scOK) {
        // The copy runs detached, in its own folder; if it cannot be started, the result becomes
        // scNotStarted.
        if (QProcess::startDetached(FCopy, {}, QFileInfo(FCopy).absolutePath())) {
            started = FCopy;
        } else {
            result = scNotStarted;
        }
    }
    if (result != scOK) {
        // Any result other than scOK deletes both copies, so no unverified copy stays in the
        // private folder.
        if (!FCopy.isEmpty()) QFile::remove(FCopy);
        if (!FCopySig.isEmpty()) QFile::remove(FCopySig);
    }
    emit Finished(result, started);
}
