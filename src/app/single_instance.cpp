/*
 * Allows one running instance per settings file. The constructor derives a key from a SHA-256 hash
 * of the settings file's absolute path. TryBecomeFirst takes the lock file and opens a local
 * server under that key. A later instance that cannot take the lock connects and writes the
 * activation line, which the first instance turns into ActivationRequested. CheckMultipleInstances
 * chains these steps, but skips them for "/ForceStart" or when the setting allows several
 * instances.
 */
#include "single_instance.h"

#include "app_params.h"
#include "settings_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
const QByteArray cActivationMessage = QByteArrayLiteral("activate\n");
}

TSingleInstance::TSingleInstance(const QString& settingsFile, QObject* parent) : QObject(parent) {
    const QString path = QFileInfo(settingsFile).absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    // The per-user runtime folder (mode 0700) keeps other users from taking or blocking the names.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Falls back to the system temporary folder when there is no runtime folder or it cannot be
    // created.
    if (base.isEmpty() || !QDir().mkpath(base)) base = QDir::tempPath();
    // The first 20 of the 64 hex digits name both the socket and, with ".lock", the lock file.
    FKey = base + QStringLiteral("/kvxtesttool-") + QString::fromLatin1(hash.left(20));
}

TSingleInstance::~TSingleInstance() {
    if (FServer) FServer->close();
    if (FLock) FLock->unlock();
}

QString TSingleInstance::LockFileName() const { return FKey + QStringLiteral(".lock"); }

bool TSingleInstance::TryBecomeFirst() {
    // A second call after success changes nothing.
    if (FIsFirst) return true;
    auto lock = std::make_unique<QLockFile>(LockFileName());
    // A running holder keeps the lock however long it runs; a crashed one is detected by its process id.
    lock->setStaleLockTime(0);
    // A wait of 0 makes the call return at once: a lock held by someone else means another
    // instance is first.
    if (!lock->tryLock(0)) return false;
    FLock = std::move(lock);
    FIsFirst = true;
    // A socket left behind by a crashed instance would block listening.
    QLocalServer::removeServer(FKey);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
    FServer->listen(FKey);
    return true;
}

void TSingleInstance::OnNewConnection() {
    while (QLocalSocket* sock = FServer->nextPendingConnection()) {
        // Each accepted socket deletes itself once either side disconnects.
        connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
        connect(sock, &QLocalSocket::readyRead, this, [this, sock]() {
            const QByteArray data = sock->readAll();
            // Compares against the message without its newline, so data that lacks the "\n" still
            // activates.
            if (data.contains(cActivationMessage.trimmed())) emit ActivationRequested();
            sock->disconnectFromServer();
        });
    }
}

bool TSingleInstance::SignalFirstInstance(int timeoutMs) {
    QLocalSocket sock;
    sock.connectToServer(FKey);
    if (!sock.waitForConnected(timeoutMs)) return false;
    sock.write(cActivationMessage);
    const bool ok = sock.waitForBytesWritten(timeoutMs);
    sock.disconnectFromServer();
    return ok;
}

bool TSingleInstance::CheckMultipleInstances(const TSettingsStore& settings, const QStringList& arguments) {
    if (ParamExists(arguments, QStringLiteral("/ForceStart"))) return true;
    if (GetMultipleInstancesEnabled(settings)) return true;
    if (TryBecomeFirst()) return true;
    // The result is not used: this instance gets false either way.
    SignalFirstInstance();
    return false;
}

bool GetMultipleInstancesEnabled(const TSettingsStore& settings) {
    return settings.ReadBool(QStringLiteral("WinProperties"), QStringLiteral("VAllowMultipleInstances"), false);
}

void SetMultipleInstancesEnable(TSettingsStore& settings, bool enable) {
    settings.WriteBool(QStringLiteral("WinProperties"), QStringLiteral("VAllowMultipleInstances"), enable);
}
