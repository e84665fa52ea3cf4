/*
 * Explains why a serial device could not be opened. ReadSerialDeviceFacts gathers existence,
 * access, permission bits, group, user and group membership from stat and the user and group
 * databases, and looks in /proc for a process holding the device. ClassifySerialAccess reduces
 * these facts to absent, permission or busy. SerialAccessMessage words the case, splitting
 * permission problems into wrong mode bits, a group join not yet in effect, and missing group
 * membership.
 */
#include "serial_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// A process of this machine that holds the device open, found through /proc (only the processes this
// user may look into). Returns "name (process N)" or an empty text.
QString FindHolder(const QString& device) {
    // Resolving symbolic links makes the comparison with the fd link targets work for aliases of
    // the device; a missing device gives an empty path and no search.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty()) return {};
    const QDir proc(QStringLiteral("/proc"));
    // Only numeric entries of /proc are processes.
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric) continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // QDir::System is needed because the fd entries are links to devices, sockets and pipes
        // rather than plain files.
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            // The fd directories of processes this user may not read list nothing, so those
            // processes are skipped.
            if (fd.symLinkTarget() != target) continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
            if (name.isEmpty()) name = QStringLiteral("a program");
            return QStringLiteral("%1 (process %2)").arg(name, pid);
        }
    }
    return {};
}

} // namespace

QString SerialDevicePath(const QString& portName) {
    // An absolute path is kept as given.
    if (portName.startsWith(QLatin1Char('/'))) return portName;
    return QStringLiteral("/dev/") + portName;
}

TSerialDeviceFacts ReadSerialDeviceFacts(const QString& portName) {
    TSerialDeviceFacts f;
    f.Device = SerialDevicePath(portName);
    const QByteArray path = QFile::encodeName(f.Device);
    struct stat st {};
    // When stat fails, Exists stays false and every other fact keeps its default.
    if (::stat(path.constData(), &st) != 0) return f;
    f.Exists = true;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
    f.Mode = st.st_mode & 07777;
    f.Accessible = ::access(path.constData(), R_OK | W_OK) == 0;

    if (const group* g = ::getgrgid(st.st_gid)) f.Group = QString::fromLocal8Bit(g->gr_name);
    else f.Group = QString::number(st.st_gid);
    const uid_t uid = ::geteuid();
    const passwd* pw = ::getpwuid(uid);
    f.User = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);

    // The effective group counts as well as the supplementary groups listed below.
    f.InGroupNow = ::getegid() == st.st_gid;
    // Called with 0, getgroups returns only how many groups there are.
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(n));
        const int got = ::getgroups(n, groups.data());
        for (int i = 0; i < got; ++i)
            if (groups[size_t(i)] == st.st_gid) f.InGroupNow = true;
    }
    // Holding the group now implies the database lists the user, so the database is only asked
    // otherwise.
    f.InGroupDatabase = f.InGroupNow;
    if (pw && !f.InGroupDatabase) {
        int count = 64;
        std::vector<gid_t> listed(static_cast<size_t>(count));
        // When 64 entries are too few, the call fails and sets count to the size needed; the
        // second call fills the enlarged list.
        if (::getgrouplist(pw->pw_name, pw->pw_gid, listed.data(), &count) < 0 && count > 0) {
            listed.resize(size_t(count));
            ::getgrouplist(pw->pw_name, pw->pw_gid, listed.data(), &count);
        }
        for (int i = 0; i < count && i < int(listed.size()); ++i)
            if (listed[size_t(i)] == st.st_gid) f.InGroupDatabase = true;
    }
    // The holder is only looked for when permissions allow opening, because only then can the
    // failure mean busy.
    if (f.Accessible) f.Holder = FindHolder(f.Device);
    return f;
}

TSerialAccessKind ClassifySerialAccess(const TSerialDeviceFacts& f) {
    if (!f.Exists) return sakAbsent;
    if (!f.Accessible) return sakPermission;
    // An existing, accessible device that still failed to open is taken as held elsewhere.
    return sakBusy;
}

QString SerialAccessMessage(const TSerialDeviceFacts& f) {
    switch (ClassifySerialAccess(f)) {
    case sakAbsent:
        return QStringLiteral("%1 does not exist: the test unit is not plugged in, or its USB bridge was not "
                              "recognised.")
            .arg(f.Device);
    case sakBusy:
        if (f.Holder.isEmpty())
            return QStringLiteral("%1 is in use by another program. Close it there, then try again.").arg(f.Device);
        return QStringLiteral("%1 is in use by another program: %2. Close it there, then try again.")
            .arg(f.Device, f.Holder);
    case sakPermission:
        break;
    }
    // 0060 requires both group read and group write; 0640, for example, fails here.
    const bool groupMayUse = (f.Mode & 0060) == 0060;
    if (!groupMayUse) {
        return QStringLiteral("%1 cannot be opened: its permissions (%2) give nobody but its owner access. Run: "
                              "sudo chmod 660 %1")
            .arg(f.Device, QString::number(f.Mode, 8).rightJustified(3, QLatin1Char('0')));
    }
    // The database lists the user but the process lacks the group, so the session began before the
    // user was added to it.
    if (f.InGroupDatabase && !f.InGroupNow) {
        return QStringLiteral("%1 belongs to group %2; you were added to it but have not logged in again since. "
                              "Log out and in again (or restart) to use the port.")
            .arg(f.Device, f.Group);
    }
    return QStringLiteral("%1 belongs to group %2; you are not in it. Run: sudo usermod -aG %2 %3, then log in again.")
        .arg(f.Device, f.Group, f.User);
}
