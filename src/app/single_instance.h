#pragma once
// The single-instance rule: one running tool per settings file. The first instance holds a lock
// file and listens on a local socket; a second start sends the activation message over that socket
// and ends, and the first one brings its main window to the front.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class TSettingsStore;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // The lock and the socket are named after the settings file in use, so that two tools with
    // different settings files run side by side.
    explicit TSingleInstance(const QString& settingsFile, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // The local socket's path (and the base of the lock file name), in the user's runtime folder.
    QString ServerName() const { return FKey; }
    QString LockFileName() const;

    // Takes the lock and starts listening. False when another instance holds the lock.
    bool TryBecomeFirst();
    bool IsFirst() const { return FIsFirst; }
    // Sends the activation message to the first instance; false when it could not be reached.
    bool SignalFirstInstance(int timeoutMs = 3000);

    // The whole check before any window exists: true when this instance may run. Unless
    // "/ForceStart" is given or several instances are allowed, a second instance signals the first
    // and gets false (it should end at once).
    bool CheckMultipleInstances(const TSettingsStore& settings, const QStringList& arguments);

signals:
    // The main window brings itself to the front.
    void ActivationRequested();

private:
    void OnNewConnection();

    QString FKey;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer* FServer = nullptr;
    bool FIsFirst = false;
};

// The boolean "VAllowMultipleInstances" of section "WinProperties" (default false).
bool GetMultipleInstancesEnabled(const TSettingsStore& settings);
void SetMultipleInstancesEnable(TSettingsStore& settings, bool enable);
