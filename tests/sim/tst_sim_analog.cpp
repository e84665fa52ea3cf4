// The virtual module's analog channels: plausible inputs, seeded noise, the converter's error on the
// calibration channels, calibration points in the EEPROM and the readings that follow them.

#include "datagram_records.h"
#include "datagram_types.h"
#include "sim_control.h"
#include "sim_module.h"
#include "sim_tcp_link.h"
#include "sim_test_client.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {
// A fixed seed makes the noise repeatable: sameSeedSameNoise shows two modules with equal seeds
// give equal readings.
TSimSettings SeedSettings(quint32 seed) {
    TSimSettings s;
    s.TimeScale = 0.02;
    s.Seed = seed;
    return s;
}

float FloatOf(const QByteArray& b, int offset) {
    // The bits are read little-endian and copied into a float, which keeps NaN and infinity
    // patterns intact for nanOnlyByName.
    const quint32 bits = qFromLittleEndian<quint32>(b.constData() + offset);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Builds the calibration request's data bytes by writing the record into a datagram and keeping
// only its data part.
QByteArray CalibrationBytes(int channel, int point, float value) {
    TCalibrationDatagram c;
    c.Channel = uint8_t(channel);
    c.CPoint = uint8_t(point);
    c.Value = value;
    TDebugDatagram dg;
    c.Write(dg);
    return QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size);
}
} // namespace

class TstSimAnalog : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a new module with seed 1, a TCP link on a free loopback port (port 0) and one
    // connected client. The link must count the connection before the console control is built on
    // module and link.
    void init() {
        FModule = std::make_unique<TSimModule>(DefaultSimScenario(), SeedSettings(1));
        FTcp = std::make_unique<TSimTcpLink>(*FModule);
        QString error;
        QVERIFY2(FTcp->Listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        FClient = std::make_unique<TSimTcpClient>();
        QVERIFY(FClient->Connect(FTcp->Port()));
        QTRY_COMPARE(FTcp->ConnectionCount(), 1);
        FControl = std::make_unique<TSimControl>(*FModule, FTcp.get(), nullptr);
    }
    // Torn down in reverse of construction: the control and the client go before the link and the
    // module they refer to.
    void cleanup() {
        FControl.reset();
        FClient.reset();
        FTcp.reset();
        FModule.reset();
    }

    void sameSeedSameNoise() {
        TSimModule a(DefaultSimScenario(), SeedSettings(7)), b(DefaultSimScenario(), SeedSettings(7)),
            c(DefaultSimScenario(), SeedSettings(8));
        QVERIFY(a.Analog().NoiseOn()); // the built-in scenario is noisy
        bool differs = false, varies = false;
        // Every module takes its first reading before the loop so a, b and c stay in step. Then a
        // (seed 7) must match b reading for reading, differ from c (seed 8) somewhere, and change
        // over time on channel 3.
        float first = a.AnalogValue(3);
        b.AnalogValue(3);
        c.AnalogValue(3);
        for (int i = 0; i < 60; ++i)
            for (int ch : {3, 19, 23, 44}) {
                const float va = a.AnalogValue(ch);
                QCOMPARE(va, b.AnalogValue(ch));
                differs |= va != c.AnalogValue(ch);
                if (ch == 3) varies |= va != first;
            }
        QVERIFY(differs);
        QVERIFY(varies);
    }

    // Every channel gives a value fitting its name, with the noise on.
    void plausibleValues_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("bus current") << 0 << 0.0 << 0.05;
        QTest::newRow("supply") << 3 << 27.3 << 27.9;
        QTest::newRow("AUX 1 off") << 4 << -0.1 << 0.1;
        QTest::newRow("reference") << 6 << 2.4 << 2.6;
        QTest::newRow("logic 5 V") << 13 << 4.9 << 5.1;
        QTest::newRow("stub current") << 19 << 0.0 << 0.05;
        QTest::newRow("board temperature") << 23 << 33.0 << 37.0;
        QTest::newRow("fan") << 44 << 2300.0 << 2500.0;
        QTest::newRow("unused") << 63 << -0.1 << 0.1;
    }
    void plausibleValues() {
        QFETCH(int, channel);
        QFETCH(double, low);
        QFETCH(double, high);
        // Fifty readings per channel check that the whole noise spread stays in range, not one
        // draw.
        for (int i = 0; i < 50; ++i) {
            const float v = FModule->AnalogValue(channel);
            QVERIFY2(v >= low && v <= high, qPrintable(QString::number(v)));
        }
    }

    // Noise off: the scenario's values exactly, the calibration channels with their small error.
    void noiseOffGivesExactValues() {
        QCOMPARE(FControl->Execute("analog noise off"), QStringLiteral("analog noise off"));
        // An exact float comparison is intended: with the noise off the scenario value comes back
        // unchanged.
        QCOMPARE(FModule->AnalogValue(23), 35.0f);
        QCOMPARE(FModule->AnalogValue(3), 27.6f);
        // Channel 19 is a calibration channel: the reading carries a 3 % gain error and a 0.0001
        // offset, so 0.015 reads 0.015 * 1.03 + 0.0001 = 0.01555.
        QCOMPARE(FModule->AnalogValue(19), float(0.015 * 1.03 + 0.0001));
        FControl->Execute("analog noise on");
        QVERIFY(FModule->Analog().NoiseOn());
    }

    // Point 1 corrects the offset, point 2 the gain; the raw 803 answer stays uncorrected; the points
    // sit in the EEPROM with the noise-free uncorrected reading.
    void calibrationPointsCorrectReadings() {
        FControl->Execute("analog noise off");
        // With 0.01 pinned, channel 19 reads 0.01 * 1.03 + 0.0001 = 0.0104 before calibration.
        FControl->Execute("analog 19 0.01");
        const float off = FModule->AnalogValue(19);
        QVERIFY(std::fabs(off - 0.0104f) < 1e-6f);
        QVERIFY(FClient->Send(DTPMAnCalibrateCommand, CalibrationBytes(19, 0, 0.01f)));
        // The calibration request has no answer, so the test waits until the module has stored the
        // point.
        QTRY_COMPARE(FModule->CalibrationPoint(19, 0), 0.01f);
        QVERIFY(std::fabs(FModule->AnalogValue(19) - 0.01f) < 1e-6f);
        // Each channel has two 8-byte slots at 0x0400 + (channel * 2 + point) * 8, holding the raw
        // reading then the reference as floats. Channel 19's point 0 is at 0x0530, and the point 1
        // slot is still all 0xFF.
        const QByteArray point = FModule->Eeprom().Read(0x0400 + 19 * 2 * 8, 8);
        QCOMPARE(FloatOf(point, 0), off);
        QCOMPARE(FloatOf(point, 4), 0.01f);
        QCOMPARE(FModule->Eeprom().Read(0x0400 + (19 * 2 + 1) * 8, 8), QByteArray(8, char(0xFF)));

        FControl->Execute("analog 19 0.2");
        // With point 0 alone the correction is a shift of 0.0104 - 0.01 = 0.0004: 0.2 reads 0.2 *
        // 1.03 + 0.0001 - 0.0004 = 0.2057.
        const float offsetOnly = FModule->AnalogValue(19); // one point: an offset
        QVERIFY(std::fabs(offsetOnly - (0.2f * 1.03f + 0.0001f - 0.0004f)) < 1e-5f);
        QVERIFY(FClient->Send(DTPMAnCalibrateCommand, CalibrationBytes(19, 1, 0.2f)));
        QTRY_COMPARE(FModule->CalibrationPoint(19, 1), 0.2f);
        // Two points fix gain and offset: the line through raw 0.0104 -> 0.01 and raw 0.2061 ->
        // 0.2 also maps 0.1's raw 0.1031 back to 0.1.
        QVERIFY(std::fabs(FModule->AnalogValue(19) - 0.2f) < 1e-6f);
        FControl->Execute("analog 19 0.1");
        QVERIFY(std::fabs(FModule->AnalogValue(19) - 0.1f) < 1e-6f);

        // The integer answer stays uncorrected: raw 0.1031 as a 10-bit count is lround(0.1031 *
        // 1023) = 105, read little-endian from byte offset 1.
        QVERIFY(FClient->Send(DTPMAnalogIntRequest, QByteArray(1, char(19))));
        const auto raw = FClient->WaitFor(DTMPAnalogIntRespond);
        QVERIFY(raw.has_value());
        QCOMPARE(qFromLittleEndian<quint16>(raw->Data.constData() + 1), quint16(std::lround(0.1031 * 1023)));
    }

    // Two points of equal readings: an offset only, no division by zero.
    void equalReadingsGiveOffsetOnly() {
        FControl->Execute("analog noise off");
        // Both points are sent with channel 20 at the same pinned 0.05, so their raw readings are
        // equal; the result must stay finite and land on the first point's reference.
        FControl->Execute("analog 20 0.05");
        FClient->Send(DTPMAnCalibrateCommand, CalibrationBytes(20, 0, 0.05f));
        FClient->Send(DTPMAnCalibrateCommand, CalibrationBytes(20, 1, 0.06f));
        QTRY_COMPARE(FModule->CalibrationPoint(20, 1), 0.06f);
        const float v = FModule->AnalogValue(20);
        QVERIFY(std::isfinite(v));
        QVERIFY(std::fabs(v - 0.05f) < 1e-6f);
    }

    // With an EEPROM file the points survive a reset and a new module.
    void calibrationKeptWithEepromFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("eeprom.bin");
        {
            TSimModule m(DefaultSimScenario(), SeedSettings(1));
            QString error;
            QVERIFY2(m.BindEepromFile(path, &error), qPrintable(error));
            m.Analog().SetNoiseOn(false);
            m.PinAnalog(21, 0.01);
            TDebugDatagram dg;
            TCalibrationDatagram c{21, 0, 0.01f};
            c.Write(dg);
            // The datagram goes straight into the module, with no link, and the point is stored
            // before the call returns.
            m.HandleDatagram(dg, nullptr);
            QCOMPARE(m.CalibrationPoint(21, 0), 0.01f);
            m.Reset();
            QCOMPARE(m.CalibrationPoint(21, 0), 0.01f);
        }
        TSimModule m(DefaultSimScenario(), SeedSettings(1));
        QString error;
        QVERIFY2(m.BindEepromFile(path, &error), qPrintable(error));
        m.Analog().SetNoiseOn(false);
        m.PinAnalog(21, 0.01);
        QCOMPARE(m.CalibrationPoint(21, 0), 0.01f);
        QVERIFY(std::fabs(m.AnalogValue(21) - 0.01f) < 1e-6f);
    }

    // NaN and infinity come only from the console, by name; the answer carries them.
    void nanOnlyByName() {
        // 1e400 is out of double range and is refused with usage text, while the names nan and
        // -inf are pinned.
        QVERIFY(FControl->Execute("analog 5 1e400").startsWith("usage"));
        QVERIFY(FControl->Execute("analog 5 nan").contains("pinned"));
        FClient->Send(DTPMAnalogRequest, QByteArray(1, char(5)));
        auto a = FClient->WaitFor(DTMPAnalogRespond);
        QVERIFY(a.has_value());
        // The float starts at byte 2 of the analog answer.
        QVERIFY(std::isnan(FloatOf(a->Data, 2)));
        FControl->Execute("analog 5 -inf");
        FClient->Send(DTPMAnalogRequest, QByteArray(1, char(5)));
        a = FClient->WaitFor(DTMPAnalogRespond);
        QVERIFY(a.has_value());
        QVERIFY(std::isinf(FloatOf(a->Data, 2)) && FloatOf(a->Data, 2) < 0);
        // Only on and off are accepted as noise settings.
        QVERIFY(FControl->Execute("analog noise maybe").startsWith("usage"));
    }

private:
    std::unique_ptr<TSimModule> FModule;
    std::unique_ptr<TSimTcpLink> FTcp;
    std::unique_ptr<TSimTcpClient> FClient;
    std::unique_ptr<TSimControl> FControl;
};

QTEST_GUILESS_MAIN(TstSimAnalog)
#include "tst_sim_analog.moc"
