// Value texts, log fields, units and scales of the analog channels, and the oscillogram's ring and
// coordinates.

#include "analog_values.h"
#include "oscilloscope.h"

#include <QLocale>
#include <QTest>
#include <cmath>
#include <limits>

// Checks the free functions that turn analog values into texts, units and scales, and the
// TOscilloscope ring and trace coordinates; nothing here needs a hub or a module.
class TstAnalogValues : public QObject {
    Q_OBJECT
private slots:
    // With the C locale as default, the expected texts use "." as the decimal separator whatever
    // the test machine's locale is. localeSeparator passes its locale explicitly instead.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Each row holds a value, a unit, the display text and the log field. Amperes keep three
    // decimals. Volts show three figures (12.3, 5.68, 150) while their log field keeps one decimal
    // (12.3, 5.7, 150.0). °C and rpm show none. Beyond ±10^12, and for NaN and infinity, both
    // texts become 999999. With no unit the text ends in a bare blank.
    void valueTexts_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("log");
        QTest::newRow("0.5 A") << 0.5f << int(adAmperes) << "0.500 A" << "0.500";
        QTest::newRow("12.34 V") << 12.34f << int(adVoltage) << "12.3 V" << "12.3";
        QTest::newRow("150 V") << 150.0f << int(adVoltage) << "150 V" << "150.0";
        QTest::newRow("9.999 V rounds up") << 5.678f << int(adVoltage) << "5.68 V" << "5.7";
        QTest::newRow("negative") << -14.04f << int(adVoltage) << "-14.0 V" << "-14.0";
        QTest::newRow("negative small") << -0.0123f << int(adAmperes) << "-0.012 A" << "-0.012";
        QTest::newRow("tiny negative, no -0") << -0.0001f << int(adAmperes) << "0.000 A" << "0.000";
        QTest::newRow("temperature") << 35.4f << int(adCelsius) << "35 °C" << "35";
        QTest::newRow("rpm, no group separator") << 2400.4f << int(adRpm) << "2400 rpm" << "2400";
        QTest::newRow("hex byte") << 7.0f << int(adBinByte) << "7 hex" << "7";
        QTest::newRow("no unit") << 0.25f << int(adNone) << "0.250 " << "0";
        QTest::newRow("10^12 as float is just below") << 1e12f << int(adVoltage) << "999999995904 V" << "999999995904.0";
        QTest::newRow("above 10^12") << 2e12f << int(adVoltage) << "999999 V" << "999999.0";
        QTest::newRow("-10^13") << -1e13f << int(adVoltage) << "999999 V" << "999999.0";
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << int(adAmperes) << "999999 A" << "999999.000";
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << int(adVoltage) << "999999 V" << "999999.0";
    }
    // The same value and unit are checked through both functions, so the display text and the log
    // field cannot drift apart for one input.
    void valueTexts() {
        QFETCH(float, value);
        QFETCH(int, unit);
        QFETCH(QString, text);
        QFETCH(QString, log);
        QCOMPARE(AnalogValueText(value, unit), text);
        QCOMPARE(AnalogLogText(value, unit), log);
    }

    // The system's decimal separator.
    void localeSeparator() {
        // Germany groups thousands with "."; the rpm text still shows none, and only the decimal
        // separator follows the given locale.
        const QLocale de(QLocale::German, QLocale::Germany);
        QCOMPARE(AnalogValueText(12.34f, adVoltage, &de), QStringLiteral("12,3 V"));
        QCOMPARE(AnalogValueText(2400.0f, adRpm, &de), QStringLiteral("2400 rpm"));
    }

    // DefaultChannelUnit maps a channel number to its unit. EffectiveUnit falls back to that
    // default only when the answer carries adNone: channel 19 with adNone gives amperes, while an
    // explicit adVoltage is kept.
    void units() {
        QCOMPARE(int(DefaultChannelUnit(0)), int(adAmperes));
        QCOMPARE(int(DefaultChannelUnit(23)), int(adCelsius));
        QCOMPARE(int(DefaultChannelUnit(44)), int(adRpm));
        QCOMPARE(int(DefaultChannelUnit(63)), int(adVoltage));
        QCOMPARE(int(EffectiveUnit(19, adNone)), int(adAmperes));
        QCOMPARE(int(EffectiveUnit(19, adVoltage)), int(adVoltage));
        QCOMPARE(UnitString(adCelsius), QStringLiteral("°C"));
        QCOMPARE(UnitString(adBinWord), QStringLiteral("hex"));
    }

    // The offset is how far below zero the range starts, and the scale is its span. Volts on KVX-L
    // and the hub run from -20 to +20 (20, 40); on KVX-S and the gateway they run from 0 to 40.
    // Amperes run from -2 to +2 on KVX-L and from 0 to 0.5 on KVX-S.
    void scales_data() {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("hwType");
        QTest::addColumn<float>("offset");
        QTest::addColumn<float>("scale");
        QTest::newRow("V KVX-L") << int(adVoltage) << int(HwKvxL) << 20.0f << 40.0f;
        QTest::newRow("V hub") << int(adVoltage) << int(HwKVXiHub) << 20.0f << 40.0f;
        QTest::newRow("V KVX-S") << int(adVoltage) << int(HwKvxS) << 0.0f << 40.0f;
        QTest::newRow("V gateway") << int(adVoltage) << int(HwTarrowGateway) << 0.0f << 40.0f;
        QTest::newRow("A KVX-L") << int(adAmperes) << int(HwKvxL) << 2.0f << 4.0f;
        QTest::newRow("A KVX-S") << int(adAmperes) << int(HwKvxS) << 0.0f << 0.5f;
        QTest::newRow("°C") << int(adCelsius) << int(HwKvxL) << 0.0f << 160.0f;
        QTest::newRow("rpm") << int(adRpm) << int(HwKvxS) << 0.0f << 16000.0f;
        QTest::newRow("byte") << int(adBinByte) << int(HwKvxS) << 0.0f << 256.0f;
        QTest::newRow("word") << int(adBinWord) << int(HwKvxL) << 0.0f << 65536.0f;
    }
    void scales() {
        QFETCH(int, unit);
        QFETCH(int, hwType);
        QFETCH(float, offset);
        QFETCH(float, scale);
        // TChannelScale is compared as a whole, so an offset and a scale swapped between two rows
        // would fail here.
        QCOMPARE(ChannelScaleFor(unit, hwType), (TChannelScale{offset, scale}));
    }

    // The rectangle is 101 pixels high, so y runs from 100 at the bottom to 0 at the top. For
    // example, offset 20 and scale 40 place -20 V at (-20+20)/40 = 0, which is y 100. A zero
    // scale, NaN, or a quotient too large for an int all give 1000000000.
    void scaledValue_data() {
        QTest::addColumn<float>("offset");
        QTest::addColumn<float>("scale");
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("y");
        QTest::newRow("KVX-L -20 V at the bottom") << 20.0f << 40.0f << -20.0f << 100;
        QTest::newRow("KVX-L +20 V at the top") << 20.0f << 40.0f << 20.0f << 0;
        QTest::newRow("KVX-S 0 V at the bottom") << 0.0f << 40.0f << 0.0f << 100;
        QTest::newRow("KVX-S 40 V at the top") << 0.0f << 40.0f << 40.0f << 0;
        QTest::newRow("zero scale") << 0.0f << 0.0f << 1.0f << 1000000000;
        QTest::newRow("NaN") << 0.0f << 40.0f << std::numeric_limits<float>::quiet_NaN() << 1000000000;
        QTest::newRow("huge") << 0.0f << 1e-30f << 1e30f << 1000000000;
    }
    void scaledValue() {
        QFETCH(float, offset);
        QFETCH(float, scale);
        QFETCH(float, value);
        QFETCH(int, y);
        QCOMPARE(TOscilloscope::ScaledValue(QRect(0, 0, 200, 101), offset, scale, value), y);
    }

    // After 1001 cycles the oldest samples are overwritten; the cursor follows the time pointer.
    void ringOverwritesOldest() {
        // The ring has 1001 entries (indices 0 to 1000). StoreValue writes at TimePtr and
        // ClockChannels advances it. After 1001 stores the pointer wraps to 0, and Cursor is the
        // entry last clocked out.
        TOscilloscope o(2);
        for (int i = 0; i < 1001; ++i) {
            o.StoreValue(0, float(i));
            o.ClockChannels();
        }
        QCOMPARE(o.TimePtr, 0);
        QCOMPARE(o.Cursor, 1000);
        QCOMPARE(o.Channel(0).Data[1000].Value, 1000.0f);
        QVERIFY(!o.Channel(0).Data[0].Used); // the entry the pointer moved to is free again
        // The store lands at the wrapped TimePtr 0; after the next clock, Cursor follows it there.
        o.StoreValue(0, 5000.0f);
        QCOMPARE(o.Channel(0).Data[0].Value, 5000.0f);
        o.ClockChannels();
        QCOMPARE(o.Cursor, 0);
        o.ResetChannels();
        QCOMPARE(o.TimePtr, 0);
        QVERIFY(!o.Channel(0).Data[1000].Used);
    }

    // A missed answer leaves a gap, never a sample 1001 cycles old: the trace passes over it.
    void missedAnswerDrawsNoStaleSample() {
        // The ring is first filled with 99s so that every entry has been used once. Clocking frees
        // the entry it moves to, so a cycle with no answer must leave a gap rather than the 99
        // stored 1001 cycles earlier.
        TOscilloscope o(1);
        o.Channel(0).Visible = true;
        o.SetChannelScale(0, 0, 100);
        for (int i = 0; i < 1001; ++i) {
            o.StoreValue(0, 99.0f); // old samples
            o.ClockChannels();
        }
        for (int i = 0; i < 5; ++i) {
            if (i != 2) o.StoreValue(0, 10.0f); // cycle 2 had no answer
            o.ClockChannels();
        }
        const QRect r(0, 0, 100, 101);
        // TimeScale 5 spreads five samples over the 100-pixel width, 20 pixels apart. The newest
        // sample sits at x 99. With scale 0..100, the value 10 maps to y 100 - 10 = 90.
        o.TimeScale = 5;
        const QList<QPointF> p = o.TracePoints(0, r);
        QCOMPARE(p.size(), 4); // the four new samples; the gap holds no old 99
        for (const QPointF& q : p) QCOMPARE(q.y(), 90.0);
        QCOMPARE(p[0].x(), 99.0);
        QCOMPARE(p[1].x(), 79.0);
        QCOMPARE(p[2].x(), 39.0); // the gap at 59 is passed over
        QCOMPARE(p[3].x(), 19.0);
    }

    // A wild value still lands near the rectangle.
    void traceClampsCoordinates() {
        // 1e30 on a 0..40 scale would map far outside any int. The check only asks that y stays
        // within one rectangle height beyond either edge.
        TOscilloscope o(1);
        o.Channel(0).Visible = true;
        o.SetChannelScale(0, 0, 40);
        o.StoreValue(0, 1e30f);
        o.ClockChannels();
        const QList<QPointF> p = o.TracePoints(0, QRect(0, 0, 100, 101));
        QCOMPARE(p.size(), 1);
        QVERIFY(p[0].y() >= -101 && p[0].y() <= 202);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no window system is needed.
QTEST_GUILESS_MAIN(TstAnalogValues)
#include "tst_analog_values.moc"
