// The analog inputs and the calibration windows in the real main window against the virtual module
// started inside the tool: menus, clicks, the confirmation before a calibration point, and the
// oscillogram drawn into an image.

#include "analog_inputs.h"
#include "calibrate_engine.h"
#include "calibrate_win.h"
#include "kvx_application.h"
#include "main_window.h"
#include "oscilloscope_view.h"
#include "sim_module.h"
#include "sim_trace_count.h"
#include "tool_start.h"
#include "um_edit.h"
#include "win_analog_inp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {
using kvxtest::CountIn;
} // namespace

class TstWinAnalog : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    std::unique_ptr<TKvxApplication> FApp;
    TKVXDebugWin* Win() { return FApp->MainWin(); }
    TSimModule* Sim() { return FApp->Simulator(); }
    template <typename T> T* Child(QWidget* w, const QString& name) { return w->findChild<T*>(name); }
    void SetLevel(TAuthorityLevel level) {
        for (int i = 0; i < 2 && Win()->AuthorityLevel() != level; ++i) Win()->ToggleExpertChord();
        QCOMPARE(Win()->AuthorityLevel(), level);
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        FApp = kvxtest::StartToolOnVirtualModule(FDir.path());
        QVERIFY(FApp);
        Win()->activateWindow();
        QApplication::setActiveWindow(Win());
        QTRY_VERIFY_WITH_TIMEOUT(Win()->PanelText(STBLifeCheck).endsWith(QLatin1String(" OK")), 15000);
        QVERIFY(FApp->AnalogWin() && FApp->CalibrateWin());
    }

    // Alt+V opens "Analog Inputs"; a click on a row's box asks for its channel and shows the value;
    // "Timer" shows the oscillogram instead of "Request".
    void analogWindowRowsAndTimer() {
        SetLevel(alExpert);
        QTest::keyClick(Win(), Qt::Key_V, Qt::AltModifier);
        TWinAnalogInp* w = FApp->AnalogWin();
        QTRY_VERIFY(w->IsFormVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Analog Inputs"));
        QCOMPARE(Child<QComboBox>(w, "CBChannel3")->currentData().toInt(), 3);
        const int before = CountIn(*Sim(), DTPMAnalogRequest);
        QTest::mouseClick(Child<QCheckBox>(w, "CBActive3"), Qt::LeftButton);
        QTRY_VERIFY(CountIn(*Sim(), DTPMAnalogRequest) > before);
        QTRY_VERIFY(Child<QLabel>(w, "LValue3")->text().endsWith(QStringLiteral(" V")));
        const double supply = Child<QLabel>(w, "LValue3")->text().section(' ', 0, 0).toDouble();
        QVERIFY(supply > 27.0 && supply < 28.2);
        QTest::mouseClick(Child<QCheckBox>(w, "CBTimer"), Qt::LeftButton);
        QVERIFY(Child<TOscilloscopeView>(w, "Oscilloscope")->isVisible());
        QVERIFY(!Child<QPushButton>(w, "BtnRequest")->isVisible());
        QTRY_VERIFY(FApp->AnalogInputs()->Oscilloscope().TimePtr >= 2);
        QTest::mouseClick(Child<QCheckBox>(w, "CBTimer"), Qt::LeftButton);
        QVERIFY(Child<QPushButton>(w, "BtnRequest")->isVisible());
        QCOMPARE(Child<QCheckBox>(w, "CBLogToFile")->toolTip(), QStringLiteral("data will be logged to KvxAnalog.csv"));
    }

    // Each of the two items hides the other window.
    void menuItemsSwapWindows() {
        SetLevel(alDeveloper);
        Win()->Action(QStringLiteral("MICalibrate"))->trigger();
        QTRY_VERIFY(FApp->CalibrateWin()->IsFormVisible());
        QVERIFY(!FApp->AnalogWin()->IsFormVisible());
        QCOMPARE(FApp->CalibrateWin()->windowTitle(), QStringLiteral("Calibration of Analog Inputs"));
        Win()->Action(QStringLiteral("MIAnalogValues"))->trigger();
        QTRY_VERIFY(FApp->AnalogWin()->IsFormVisible());
        QVERIFY(!FApp->CalibrateWin()->IsFormVisible());
    }

    // "Calibrate" and Enter in a value entry ask first; "No" sends nothing, "Yes" the point.
    void calibrationAsksFirst() {
        SetLevel(alDeveloper);
        Win()->Action(QStringLiteral("MICalibrate"))->trigger();
        TCalibrateWin* w = FApp->CalibrateWin();
        QTRY_VERIFY(w->IsFormVisible());
        auto* list = Child<QComboBox>(w, "CBChannel");
        QCOMPARE(list->currentIndex(), 0);
        const int idx = list->findData(19);
        QVERIFY(idx > 0);
        list->setCurrentIndex(idx);
        emit list->activated(idx);
        QCOMPARE(FApp->CalibrateWin()->Engine().SelectedChannel(), 19);
        QTRY_VERIFY(Child<QLabel>(w, "LActualValue")->text().endsWith(QStringLiteral(" A")));

        auto* entry = Child<TumFloatEdit>(w, "VPoint1");
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);
        QTRY_VERIFY(w->LastBox() && w->LastBox()->isVisible());
        QVERIFY(w->LastBox()->Text().contains(QStringLiteral("19")));
        QTest::mouseClick(w->LastBox()->Button(2), Qt::LeftButton); // No
        QTRY_VERIFY(!w->LastBox() || !w->LastBox()->isVisible());
        QTest::mouseClick(Child<QPushButton>(w, "BtnCalibrate2"), Qt::LeftButton);
        QTRY_VERIFY(w->LastBox() && w->LastBox()->isVisible());
        QCOMPARE(w->LastBox()->ButtonCaptions(), (QStringList{"Yes", "No"}));
        QCOMPARE(CountIn(*Sim(), DTPMAnCalibrateCommand), 0);
        QTest::mouseClick(w->LastBox()->Button(1), Qt::LeftButton); // Yes
        QTRY_COMPARE(CountIn(*Sim(), DTPMAnCalibrateCommand), 1);
        QTRY_COMPARE(Sim()->CalibrationPoint(19, 1), 0.2f);
        QCOMPARE(Sim()->CalibrationPoint(19, 0), 0.0f);
    }

    // The oscillogram into an image: KVX-L −20 V on the bottom row and +20 V on the top, KVX-S 0..40 V,
    // the grid in silver, the rows' colours and the sunken frame.
    void drawChannels() {
        const QRect rect(0, 0, 202, 103); // the data inside the 1-pixel frame: 200 × 101
        auto draw = [&](const TOscilloscope& o) {
            QImage img(rect.size(), QImage::Format_RGB32);
            img.fill(Qt::black);
            QPainter p(&img);
            DrawChannels(o, p, rect);
            return img;
        };
        TOscilloscope o(10);
        o.TimeScale = 10;
        for (int c = 0; c < 10; ++c) o.Channel(c).Color = TAnalogInputsEngine::ChColors[size_t(c)];
        o.Channel(0).Visible = o.Channel(8).Visible = true;
        const TChannelScale l = ChannelScaleFor(adVoltage, HwKvxL);
        o.SetChannelScale(0, l.Offset, l.Scale);
        o.SetChannelScale(8, l.Offset, l.Scale);
        for (int i = 0; i < 12; ++i) {
            o.StoreValue(0, -20.0f);
            o.StoreValue(8, 20.0f);
            o.ClockChannels();
        }
        QImage img = draw(o);
        QCOMPARE(QColor(img.pixel(150, 101)), QColor(0x80, 0, 0)); // row 0: 000080 is dark red, bottom row
        QCOMPARE(QColor(img.pixel(150, 1)), QColor(0, 0, 0xFF));    // row 8: FF0000 is blue, top row
        QCOMPARE(QColor(img.pixel(0, 50)), QColor(0x70, 0x70, 0x70)); // frame left, dark grey
        QCOMPARE(QColor(img.pixel(201, 50)), QColor(0xE8, 0xE8, 0xE8)); // frame right, light grey
        // Grid at 10 V steps (solid) with a dotted line between: 10 V of 40 is 25 of 100 pixels up.
        const int y10 = TOscilloscope::ScaledValue(rect.adjusted(1, 1, -1, -1), 0, 40, 10);
        int silver = 0;
        for (int x = 1; x < 200; ++x) silver += QColor(img.pixel(x, y10)) == QColor(0xC0, 0xC0, 0xC0);
        QVERIFY(silver > 190);
        const int y5 = TOscilloscope::ScaledValue(rect.adjusted(1, 1, -1, -1), 0, 40, 5);
        silver = 0;
        for (int x = 1; x < 200; ++x) silver += QColor(img.pixel(x, y5)) == QColor(0xC0, 0xC0, 0xC0);
        QVERIFY(silver > 20 && silver < 190);
        QCOMPARE(QColor(img.pixel(50, 40)), QColor(Qt::white));

        // KVX-S: 0 V on the bottom row, 40 V on the top.
        const TChannelScale s = ChannelScaleFor(adVoltage, HwKvxS);
        o.ResetChannels();
        o.SetChannelScale(0, s.Offset, s.Scale);
        o.SetChannelScale(8, s.Offset, s.Scale);
        for (int i = 0; i < 12; ++i) {
            o.StoreValue(0, 0.0f);
            o.StoreValue(8, 40.0f);
            o.ClockChannels();
        }
        img = draw(o);
        QCOMPARE(QColor(img.pixel(150, 101)), QColor(0x80, 0, 0));
        QCOMPARE(QColor(img.pixel(150, 1)), QColor(0, 0, 0xFF));
    }

    void cleanupTestCase() { FApp.reset(); }
};

QTEST_MAIN(TstWinAnalog)
#include "tst_win_analog.moc"
