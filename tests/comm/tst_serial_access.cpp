// Why a serial port cannot be opened: the message for each cause, the facts read from a real
// pseudo-terminal, and the hub telling the user once when its port is held by another program.

#include "com_hub.h"
#include "serial_access.h"
#include "settings_store.h"
#include "test_support.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Registers the facts struct with Qt's meta-type system, which QTest::addColumn and QFETCH need to
// store it in a data row.
Q_DECLARE_METATYPE(TSerialDeviceFacts)

class TstSerialAccess : public QObject {
    Q_OBJECT

    static TSerialDeviceFacts Facts(bool exists, bool accessible, unsigned mode, bool inNow, bool inDb,
                                    const QString& holder = {}) {
        // Device, group and user stay fixed so each expected text can name them literally; only
        // the flags, the mode and the holder text vary between rows.
        TSerialDeviceFacts f;
        f.Device = QStringLiteral("/dev/ttyUSB0");
        f.Exists = exists;
        f.Accessible = accessible;
        f.Mode = mode;
        f.Group = QStringLiteral("dialout");
        f.User = QStringLiteral("anna");
        f.InGroupNow = inNow;
        f.InGroupDatabase = inDb;
        f.Holder = holder;
        return f;
    }

private slots:
    void messages_data() {
        QTest::addColumn<TSerialDeviceFacts>("facts");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("not in the group")
            << Facts(true, false, 0660, false, false) << int(sakPermission)
            << "/dev/ttyUSB0 belongs to group dialout; you are not in it. Run: sudo usermod -aG dialout anna, "
               "then log in again.";
        // In the group database but not in the running session: the advice is to log in again, not
        // to run usermod.
        QTest::newRow("added, not logged in again")
            << Facts(true, false, 0660, false, true) << int(sakPermission)
            << "/dev/ttyUSB0 belongs to group dialout; you were added to it but have not logged in again since. "
               "Log out and in again (or restart) to use the port.";
        // The user is in the group both now and in the database, yet mode 0600 grants the group
        // nothing, so the mode is reported, written as three octal digits.
        QTest::newRow("no group access at all")
            << Facts(true, false, 0600, true, true) << int(sakPermission)
            << "/dev/ttyUSB0 cannot be opened: its permissions (600) give nobody but its owner access. Run: sudo "
               "chmod 660 /dev/ttyUSB0";
        // Mode 000 with the user outside the group still yields the mode text, not the usermod
        // advice: a mode that grants the group nothing wins over missing membership.
        QTest::newRow("mode 000") << Facts(true, false, 0, false, false) << int(sakPermission)
                                  << "/dev/ttyUSB0 cannot be opened: its permissions (000) give nobody but its owner "
                                     "access. Run: sudo chmod 660 /dev/ttyUSB0";
        // An existing, accessible device is classified as busy; a non-empty holder text is
        // inserted after a colon.
        QTest::newRow("busy, holder known")
            << Facts(true, true, 0660, true, true, "minicom (process 4711)") << int(sakBusy)
            << "/dev/ttyUSB0 is in use by another program: minicom (process 4711). Close it there, then try again.";
        // With an empty holder the colon and the holder part drop out of the sentence.
        QTest::newRow("busy, holder unknown") << Facts(true, true, 0660, true, true) << int(sakBusy)
                                              << "/dev/ttyUSB0 is in use by another program. Close it there, then "
                                                 "try again.";
        QTest::newRow("absent") << Facts(false, false, 0, false, false) << int(sakAbsent)
                                << "/dev/ttyUSB0 does not exist: the test unit is not plugged in, or its USB bridge "
                                   "was not recognised.";
    }
    void messages() {
        QFETCH(TSerialDeviceFacts, facts);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QCOMPARE(int(ClassifySerialAccess(facts)), kind);
        QCOMPARE(SerialAccessMessage(facts), message);
    }

    // A bare name gains the /dev/ prefix; a path that already contains a slash is kept unchanged.
    void devicePaths() {
        QCOMPARE(SerialDevicePath("ttyUSB0"), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(SerialDevicePath("/tmp/x/module"), QStringLiteral("/tmp/x/module"));
    }

    void factsOfAMissingDevice() {
        const TSerialDeviceFacts f = ReadSerialDeviceFacts(QStringLiteral("/nonexistent/ttyUSB9"));
        QVERIFY(!f.Exists);
        QCOMPARE(ClassifySerialAccess(f), sakAbsent);
    }

    // A pseudo-terminal with mode 000 seen by a user without rights. As root (CI) the check runs in a
    // child process that drops to an unprivileged user, since root may open anything.
    void factsOfARefusedDevice() {
        kvxtest::TPtyPair pty;
        QVERIFY(pty.IsOpen());
        const QByteArray path = QFile::encodeName(pty.SlavePath());
        // The original mode is saved so it can be restored; masking with 07777 keeps the
        // permission, setuid, setgid and sticky bits and drops the file type bits.
        struct stat st {};
        QVERIFY(::stat(path.constData(), &st) == 0);
        QVERIFY(::chmod(path.constData(), 0) == 0);
        // Without root the refusal shows in this process. The mode is restored before the checks,
        // since a failing QVERIFY returns at once and would leave the slave at 000.
        if (::geteuid() != 0) {
            const TSerialDeviceFacts f = ReadSerialDeviceFacts(pty.SlavePath());
            ::chmod(path.constData(), st.st_mode & 07777);
            QVERIFY(f.Exists);
            QVERIFY(!f.Accessible);
            QCOMPARE(f.Mode, 0u);
            QCOMPARE(ClassifySerialAccess(f), sakPermission);
            return;
        }
        // The child cannot report through QTest, so it writes its findings as one line of text
        // into a pipe that the parent reads.
        int pipeFds[2];
        QVERIFY(::pipe(pipeFds) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            // nobody:nogroup, without the supplementary groups of root.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            const TSerialDeviceFacts f = ReadSerialDeviceFacts(QString::fromLocal8Bit(path));
            // Exists, Accessible, cause and InGroupNow as integers separated by spaces, then the
            // message; the parent matches this prefix.
            const QByteArray out = QByteArray::number(int(f.Exists)) + ' ' + QByteArray::number(int(f.Accessible)) +
                                   ' ' + QByteArray::number(int(ClassifySerialAccess(f))) + ' ' +
                                   QByteArray::number(int(f.InGroupNow)) + ' ' + SerialAccessMessage(f).toUtf8();
            [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], out.constData(), size_t(out.size()));
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        // Reads until end of file, which comes once the child exits, because the parent has
        // already closed its own write end.
        QByteArray got;
        char buf[512];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
        ::close(pipeFds[0]);
        // The child is reaped and the mode restored before any check can return early.
        int status = 0;
        ::waitpid(child, &status, 0);
        ::chmod(path.constData(), st.st_mode & 07777);
        // Exit status 2 comes from a failed setgroups, setgid or setuid in the child.
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child could not drop its rights");
        // 1 0 <permission kind> 0: the node exists, is not accessible, the cause is permission,
        // and the unprivileged user is not in the group now.
        QVERIFY2(got.startsWith("1 0 " + QByteArray::number(int(sakPermission)) + " 0 "), got.constData());
        QVERIFY2(got.contains("permissions (000)"), got.constData());
    }

    // The hub's port is held by another open: the user learns which program holds it, once.
    void hubTellsWhoHoldsItsPort() {
        // The test holds the slave open first, so the hub's own open finds the port busy.
        kvxtest::TPtyPair pty;
        QVERIFY(pty.IsOpen());
        QSerialPort holder;
        holder.setPortName(pty.SlavePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));

        // The in-memory store turns the serial interface on; the lister returns no candidates, so
        // the hub only knows the path given to VPortChange.
        TMemorySettingsStore s;
        s.WriteBool("COM", "CBSerialIF.Checked", true);
        TCOM hub;
        hub.SetPortLister([] { return QList<TSerialPortCandidate>(); });
        hub.SetDriverServerPort(0);
        QSignalSpy problem(&hub, &TCOM::SerialAccessProblem);
        // The port is chosen once before Start and once after, with the holder still open;
        // together they may raise only one signal.
        hub.VPortChange(pty.SlavePath());
        hub.Start(&s);
        hub.VPortChange(pty.SlavePath());
        QVERIFY(!hub.SerialPortOpen());
        QCOMPARE(problem.size(), 1); // the same cause again is not told twice
        const QString text = problem.first().first().toString();
        QVERIFY2(text.startsWith(pty.SlavePath() + QStringLiteral(" is in use by another program")), qPrintable(text));
        // The holder is this test process itself, so its own pid must appear in the text.
        QVERIFY2(text.contains(QStringLiteral("(process %1)").arg(QCoreApplication::applicationPid())), qPrintable(text));
        QCOMPARE(hub.SerialAccessNote(), text);

        // Once the other program lets go, the port opens and the note is gone.
        holder.close();
        // Choosing the same path again retries the open; success clears the note.
        hub.VPortChange(pty.SlavePath());
        QVERIFY(hub.SerialPortOpen());
        QVERIFY(hub.SerialAccessNote().isEmpty());
    }
};


QTEST_GUILESS_MAIN(TstSerialAccess)
#include "tst_serial_access.moc"
