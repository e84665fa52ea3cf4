#pragma once
// Plays the system sounds of the tool (a notification's "SYSTEMASTERISK") and counts what it
// played, so a test can tell whether a sound was due without hearing it.

#include <QHash>
#include <QObject>
#include <QString>

class TSoundService : public QObject {
    Q_OBJECT
public:
    explicit TSoundService(QObject* parent = nullptr) : QObject(parent) {}

    // Plays a named system sound without waiting for it. "SYSTEMASTERISK" (and every other name)
    // sounds as the desktop's bell.
    void Play(const QString& aSoundName);
    // How many sounds were played: of one name, or of all names when aSoundName is empty.
    int PlayedCount(const QString& aSoundName = QString()) const;
    // Mutes the speaker (tests); sounds are still counted.
    void SetMuted(bool muted) { FMuted = muted; }

signals:
    void Played(const QString& aSoundName);

private:
    QHash<QString, int> FCounts;
    int FTotal = 0;
    bool FMuted = false;
};

// The sound of a notification.
inline const QString cSoundSystemAsterisk = QStringLiteral("SYSTEMASTERISK");
