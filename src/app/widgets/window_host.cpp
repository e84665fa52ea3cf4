/*
 * Supplies the default dialog folder, the user's home directory, for hosts that do not override
 * it.
 */
#include "window_host.h"

#include <QDir>

QString TWindowHost::DefaultDialogFolder() const { return QDir::homePath(); }
