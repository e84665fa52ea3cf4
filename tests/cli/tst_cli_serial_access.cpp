// kvx on a serial port it cannot use: the one line on stderr says why and how to fix it, and the exit
// code is "test unit not found".

#include "cli_test_util.h"
#include "test_support.h"

#include <QSerialPort>
#include <QtTest>

using namespace kvxtest;

class TstCliSerialAccess : public QObject {
    Q_OBJECT
    QTemporaryDir FHome;

private slots:
    void missingDevice() {
        const TKvxRun r = RunKvx({"status", "--serial", "/nonexistent/ttyUSB9", "--timeout", "1"},
                                 KvxEnvironment(FHome.path()));
        QVERIFY(r.Finished);
        QCOMPARE(r.Code, 2);
        QVERIFY2(r.Err.contains("/nonexistent/ttyUSB9 does not exist: the test unit is not plugged in"), r.Err.constData());
    }

    // Another program holds the port (this test, through its own serial port object).
    void deviceHeldByAnotherProgram() {
        TPtyPair pty;
        QVERIFY(pty.IsOpen());
        QSerialPort holder;
        holder.setPortName(pty.SlavePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        const TKvxRun r = RunKvx({"status", "--serial", pty.SlavePath(), "--timeout", "2"}, KvxEnvironment(FHome.path()));
        QVERIFY(r.Finished);
        QCOMPARE(r.Code, 2);
        const QByteArray expected = (pty.SlavePath() + QStringLiteral(" is in use by another program: ")).toLocal8Bit();
        QVERIFY2(r.Err.contains(expected), r.Err.constData());
        QVERIFY2(r.Err.contains(QByteArray::number(QCoreApplication::applicationPid())), r.Err.constData());
    }
};

QTEST_GUILESS_MAIN(TstCliSerialAccess)
#include "tst_cli_serial_access.moc"
