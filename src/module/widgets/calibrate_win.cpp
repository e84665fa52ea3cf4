/*
 * Builds the calibration grid and forwards channel choice, calibration and preparation clicks to
 * TCalibrateEngine. It redraws the list and the actual value on the engine's signals, and tells
 * the engine through SetShown when it is shown or hidden. A calibration is sent only after the
 * user confirms it in a message box, and Enter in a point entry leads to the same confirmation.
 */
#include "calibrate_win.h"

#include "text_helpers.h"
#include "um_edit.h"
#include "window_host.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TCalibrateWin::TCalibrateWin(TWindowHost* host, TCalibrateEngine& engine, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FEngine(engine) {
    auto* lay = new QGridLayout(this);
    auto label = [this](const char* name, const QString& text = {}) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Buttons do not become default on focus; eventFilter alone decides which Calibrate button
        // is default.
        b->setAutoDefault(false);
        return b;
    };
    auto entry = [this](const char* name, double value) {
        auto* e = new TumFloatEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        // Two digits for values under 0.1 so that 0.01 shows as entered; the filter lets
        // eventFilter see focus and key events.
        e->SetDigits(value < 0.1 ? 2 : 1);
        e->SetValue(value);
        e->installEventFilter(this);
        return e;
    };
    LHwType = label("LHwType");
    CBChannel = new QComboBox(this);
    CBChannel->setObjectName(QStringLiteral("CBChannel"));
    LActualValue = label("LActualValue", QStringLiteral("--"));
    VPoint1 = entry("VPoint1", 0.01);
    VPoint2 = entry("VPoint2", 0.2);
    LUnit1 = label("LUnit1");
    LUnit2 = label("LUnit2");
    BtnCalibrate1 = button("BtnCalibrate1", QStringLiteral("Calibrate"));
    BtnCalibrate2 = button("BtnCalibrate2", QStringLiteral("Calibrate"));
    BtnFets = button("BtnFets", QStringLiteral("FETs, Bypass, ..."));
    BtnClose = button("BtnClose", QStringLiteral("Close"));
    BtnHelp = button("BtnHelp", QStringLiteral("Help"));
    lay->addWidget(LHwType, 0, 0, 1, 4);
    lay->addWidget(label("LChannel", QStringLiteral("Channel:")), 1, 0);
    lay->addWidget(CBChannel, 1, 1, 1, 2);
    lay->addWidget(LActualValue, 1, 3);
    lay->addWidget(label("LPoint1", QStringLiteral("Point 1:")), 2, 0);
    lay->addWidget(VPoint1, 2, 1);
    lay->addWidget(LUnit1, 2, 2);
    lay->addWidget(BtnCalibrate1, 2, 3);
    lay->addWidget(label("LPoint2", QStringLiteral("Point 2:")), 3, 0);
    lay->addWidget(VPoint2, 3, 1);
    lay->addWidget(LUnit2, 3, 2);
    lay->addWidget(BtnCalibrate2, 3, 3);
    lay->addWidget(BtnFets, 4, 0, 1, 2);
    lay->addWidget(BtnClose, 4, 2);
    lay->addWidget(BtnHelp, 4, 3);

    // activated fires only on user choice, not on the setCurrentIndex in FillList, so refilling
    // does not select again in the engine.
    connect(CBChannel, qOverload<int>(&QComboBox::activated), this, [this](int index) { FEngine.Select(index); });
    connect(BtnCalibrate1, &QPushButton::clicked, this, [this] { CalibrateClick(0); });
    connect(BtnCalibrate2, &QPushButton::clicked, this, [this] { CalibrateClick(1); });
    connect(BtnFets, &QPushButton::clicked, this, [this] { FEngine.RunPreparation(); });
    connect(BtnClose, &QPushButton::clicked, this, &TKVXDebugForm::HideForm);
    connect(BtnHelp, &QPushButton::clicked, this, &TKVXDebugForm::FormHelp);
    connect(&FEngine, &TCalibrateEngine::ChannelsChanged, this, &TCalibrateWin::FillList);
    connect(&FEngine, &TCalibrateEngine::ActualChanged, this, &TCalibrateWin::ShowActual);
    FormCreate();
}

void TCalibrateWin::FillList() {
    LHwType->setText(GetHwTypeString(FEngine.ActHwType()));
    CBChannel->clear();
    // Each item carries the engine's channel as data, and the engine's selection is restored after
    // the clear.
    for (int i = 0; i < FEngine.ChannelCount(); ++i) CBChannel->addItem(FEngine.ChannelText(i), FEngine.ChannelAt(i));
    CBChannel->setCurrentIndex(FEngine.SelectedIndex());
}

void TCalibrateWin::ShowActual() {
    LActualValue->setText(FEngine.ActualText());
    LUnit1->setText(FEngine.UnitText());
    LUnit2->setText(FEngine.UnitText());
}

// A point overwrites the module's calibration and cannot be read back: the user confirms it first.
void TCalibrateWin::CalibrateClick(int point) {
    // With no channel selected, a click does nothing.
    if (FEngine.SelectedChannel() < 0) return;
    // The reference is read at click time and captured, so editing the entry while the box is open
    // does not change what gets calibrated.
    const float reference = float((point == 0 ? VPoint1 : VPoint2)->Value());
    // An earlier box that is still open is scheduled for deletion, so only one confirmation is
    // pending.
    if (FBox) FBox->deleteLater();
    QWidget* parent = Host() && Host()->MainWidget() ? Host()->MainWidget() : this;
    FBox = new TMessageBox(parent);
    FBox->setObjectName(QStringLiteral("CalibrateBox"));
    FBox->setAttribute(Qt::WA_DeleteOnClose);
    // The guard makes a confirmation that arrives after the window is destroyed do nothing.
    QPointer<TCalibrateWin> self(this);
    FBox->Show(FEngine.ConfirmText(point, reference), QString::fromLatin1(cCaption),
               mbFlag(mbIconWarning) | mbFlag(mbYes) | mbFlag(mbNo), [self, point, reference] {
                   if (!self) return;
                   self->FEngine.Calibrate(point, reference);
                   // Focus moves on from point 1 to point 2, and from point 2 to the channel box.
                   if (point == 0)
                       self->VPoint2->setFocus();
                   else
                       self->CBChannel->setFocus();
               });
}

void TCalibrateWin::FormShow() {
    // The engine learns the window is shown before the list and value are drawn from it.
    FEngine.SetShown(true);
    FillList();
    ShowActual();
}

void TCalibrateWin::hideEvent(QHideEvent* event) {
    FEngine.SetShown(false);
    TKVXDebugForm::hideEvent(event);
}

// Entering a value entry makes its "Calibrate" the default button: Enter there presses it, and the
// box still asks before anything is sent.
bool TCalibrateWin::eventFilter(QObject* watched, QEvent* event) {
    // Events of any other object go to the base form unchanged.
    if (watched != VPoint1 && watched != VPoint2) return TKVXDebugForm::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        BtnCalibrate1->setDefault(watched == VPoint1);
        BtnCalibrate2->setDefault(watched == VPoint2);
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CalibrateClick(watched == VPoint1 ? 0 : 1);
            // The Enter key is consumed so that it goes no further, which would otherwise risk a
            // second confirmation through the default button.
            return true;
        }
    }
    return TKVXDebugForm::eventFilter(watched, event);
}
