#pragma once
// Why a serial port cannot be opened, told so that the user can fix it: the device is missing, the
// user may not open it (on Debian the USB serial devices belong to the group "dialout"), or another
// program holds it. The facts are read from the system; the message is built from them alone, so
// every case can be shown without the system in that state.

#include <QString>

enum TSerialAccessKind { sakAbsent, sakPermission, sakBusy };

struct TSerialDeviceFacts {
    QString Device;               // full path, e.g. /dev/ttyUSB0
    bool Exists = false;
    bool Accessible = false;      // this process may open it for reading and writing
    unsigned Mode = 0;            // permission bits of the device
    QString Group;                // the device's group
    QString User;                 // the user this process runs as
    bool InGroupNow = false;      // the process has the device's group
    bool InGroupDatabase = false; // the group database lists the user in it (maybe not logged in again)
    QString Holder;               // "name (process N)" of a process that holds the device open
};

// The device path of a port name as QSerialPort takes it ("ttyUSB0" → "/dev/ttyUSB0"; paths stay).
QString SerialDevicePath(const QString& portName);

// Reads the facts about a device from the system: existence, access, group, the user and its groups,
// and (when the device is accessible) a process that holds it open.
TSerialDeviceFacts ReadSerialDeviceFacts(const QString& portName);

// Why opening the device failed: missing, not accessible to this user, or else held by another
// program (named when one of this user's processes holds it).
TSerialAccessKind ClassifySerialAccess(const TSerialDeviceFacts& facts);

// One or two sentences for the user about a device that could not be opened.
QString SerialAccessMessage(const TSerialDeviceFacts& facts);
