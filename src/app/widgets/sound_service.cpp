#include "sound_service.h"

#include <QApplication>

void TSoundService::Play(const QString& aSoundName) {
    ++FCounts[aSoundName];
    ++FTotal;
    // The bell returns at once: the sound plays while the program goes on.
    if (!FMuted) QApplication::beep();
    emit Played(aSoundName);
}

int TSoundService::PlayedCount(const QString& aSoundName) const {
    return aSoundName.isEmpty() ? FTotal : FCounts.value(aSoundName);
}
