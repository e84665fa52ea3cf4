/*
 * Draws the controller's pins as a chip: a title, the body, and for each pin a leg, a level
 * picture, a direction picture and its names, taking positions and pin states from the engine's
 * port description. The chip view repaints on PinChanged, and also recomputes its size on
 * PinsChanged, while mouse clicks are handed to the engine as points. The window adds buttons that
 * call engine commands directly, and a single-shot start timer that FormShow arms: when it fires,
 * it loads the description file if no pin set exists yet, shows any problems from loading, and
 * then starts a port update. Loading another file discards the pin set and reopens the form, so
 * the same start path runs again.
 */
#include "win_port_test.h"

#include "data_dir.h"
#include "form_ini_storage.h"
#include "message_box.h"
#include "window_host.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// ---- Chip drawing -------------------------------------------------------------------------------

TPortChipView::TPortChipView(TPortTestEngine& engine, QWidget* parent) : QWidget(parent), FEngine(engine) {
    setObjectName(QStringLiteral("PortChipView"));
    // A single pin change needs only a repaint.
    connect(&FEngine, &TPortTestEngine::PinChanged, this, [this] { update(); });
    connect(&FEngine, &TPortTestEngine::PinsChanged, this, [this] {
        // A new pin set can change the size hint, so the scroll area is told before repainting.
        updateGeometry();
        update();
    });
}

QSize TPortChipView::sizeHint() const {
    const TIoPorts& ports = FEngine.Ports();
    // The height is the top offset plus the taller side plus a 30 pixel margin; FTop 40, FHeightL
    // 300 and FHeightR 260 give 370.
    return {TIoPorts::cWindowWidth, ports.FTop + qMax(ports.FHeightL, ports.FHeightR) + 30};
}

namespace {
// The level picture: a small square wave step, high or low; greyed when not changeable.
void DrawLevel(QPainter& p, const QRect& r, int image) {
    const bool disabled = image == cImgCrtlDisabled;
    p.setPen(Qt::black);
    // Level 1 is drawn reddish and other levels bluish; a disabled control gets grey with no step
    // line.
    p.setBrush(disabled ? QColor(200, 200, 200) : image == cImgLevel1 ? QColor(255, 90, 60) : QColor(60, 120, 255));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (disabled) return;
    p.setPen(QPen(Qt::white, 2));
    // The white line sits near the top for level 1 and near the bottom for any other level.
    const int y = image == cImgLevel1 ? r.top() + 3 : r.bottom() - 3;
    p.drawLine(r.left() + 4, y, r.right() - 4, y);
}

// The direction picture: an arrow out of the chip for an output, into it for an input; the right
// side's arrows are turned.
void DrawDirection(QPainter& p, const QRect& r, int image, bool right) {
    const bool disabled = image == cImgOutputDisabled || image == cImgInputDisabled;
    const bool output = image == cImgOutput || image == cImgOutputDisabled;
    // Left side: an output points left (away from the chip), an input right.
    bool pointsLeft = output;
    // The right side mirrors the left, so the same direction points the other way.
    if (right) pointsLeft = !pointsLeft;
    const QColor c = disabled ? QColor(150, 150, 150) : output ? QColor(0, 140, 0) : QColor(0, 0, 170);
    p.setPen(QPen(c, 2));
    const int y = r.center().y();
    p.drawLine(r.left() + 3, y, r.right() - 3, y);
    QPainterPath head;
    const int tip = pointsLeft ? r.left() + 2 : r.right() - 2;
    const int back = pointsLeft ? tip + 7 : tip - 7;
    // The half height of the arrow head is clamped to 2..5 pixels: a 12 pixel rect gives 5, a 6
    // pixel rect gives 2.
    const int h = qMax(2, qMin(5, r.height() / 2 - 1));
    head.moveTo(tip, y);
    head.lineTo(back, y - h);
    head.lineTo(back, y + h);
    head.closeSubpath();
    p.fillPath(head, c);
}
} // namespace

void TPortChipView::DrawPin(QPainter& p, const TIoPort& pin) {
    const TIoPorts& ports = FEngine.Ports();
    // Whether the ports are enabled decides which images the pin reports for both controls.
    const bool enabled = FEngine.IoPortsEnabled();
    const bool right = pin.FLeftRight == coRight;
    DrawLevel(p, ports.LevelRect(pin.PinNr), pin.LevelImage(enabled));
    DrawDirection(p, ports.DirectionRect(pin.PinNr), pin.DirectionImage(enabled), right);
    // Names: pin number next to the body, then port name and the further names outwards.
    const QRect nr = ports.NameRect(pin.PinNr);
    QStringList names;
    for (int i = pnName3; i >= pnPinNr; --i)
        if (!pin.Names[size_t(i)].isEmpty()) names << pin.Names[size_t(i)];
    if (right) std::reverse(names.begin(), names.end());
    QFont f = font();
    // Shrinks the font for name rects lower than 14 pixels, never below 6 points: at 10 pixels a 9
    // point font becomes about 6.4 points; taller rects keep the full size.
    f.setPointSizeF(qMax(6.0, f.pointSizeF() * qMin(1.0, nr.height() / 14.0)));
    // Names are laid out from the inner edge of the name rect with a 4 pixel gap, then stepped
    // along the row.
    int x = right ? nr.left() + 4 : nr.right() - 4;
    for (const QString& n : names) {
        QFont nf = f;
        nf.setUnderline(TIoPort::Underlined(n));
        p.setFont(nf);
        const QString shown = TIoPort::ShownName(n);
        // Each name's cell is its text width plus 8 pixels; x moves by that width, leftwards for
        // left pins and rightwards for right pins.
        const int w = QFontMetrics(nf).horizontalAdvance(shown) + 8;
        const QRect tr = right ? QRect(x, nr.top(), w, nr.height()) : QRect(x - w, nr.top(), w, nr.height());
        // Pins without a port are drawn in grey.
        p.setPen(pin.HasPort() ? palette().color(QPalette::WindowText) : QColor(120, 120, 120));
        p.drawText(tr, Qt::AlignVCenter | (right ? Qt::AlignLeft : Qt::AlignRight), shown);
        x = right ? x + w : x - w;
    }
}

void TPortChipView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TIoPorts& ports = FEngine.Ports();
    p.fillRect(rect(), palette().color(QPalette::Window));
    QFont tf = font();
    tf.setBold(true);
    p.setFont(tf);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(0, 8, TIoPorts::cWindowWidth, 24), Qt::AlignCenter, ports.FPortsTitle);
    const QRect chip = ports.ChipRect();
    p.setBrush(QColor(60, 60, 60));
    p.setPen(Qt::black);
    p.drawRect(chip);
    p.setFont(font());
    for (int n : ports.PinNumbers()) {
        const TIoPort* pin = ports.Port(n);
        // The pin's leg from the body to its names.
        const QRect nr = ports.NameRect(n);
        p.setPen(QPen(QColor(150, 150, 150), 2));
        const int y = nr.center().y();
        // The leg is 6 pixels long, on whichever side of the body the pin sits.
        if (pin->FLeftRight == coLeft) p.drawLine(chip.left() - 6, y, chip.left(), y);
        else p.drawLine(chip.right(), y, chip.right() + 6, y);
        DrawPin(p, *pin);
    }
}

void TPortChipView::mouseReleaseEvent(QMouseEvent* event) {
    // Only left-button releases count; the engine decides which control, if any, lies under the
    // point.
    if (event->button() == Qt::LeftButton) FEngine.ClickAt(event->position().toPoint());
}

// ---- Window -------------------------------------------------------------------------------------

TWinPortTest::TWinPortTest(TWindowHost* host, TPortTestEngine& engine, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FEngine(engine) {
    auto* lay = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char* name, const char* caption, const char* hint) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        if (hint) b->setToolTip(QString::fromLatin1(hint));
        buttons->addWidget(b);
        return b;
    };
    BtnHwAccess = button("BtnHwAccess", "HW-Access", "select full stop / direct hardware access");
    BtnNormal = button("BtnNormal", "Normal", "select normal operating mode");
    BtnUpdate = button("BtnUpdate", "Update", "request ports' status update");
    BtnLoad = button("BtnLoadDescription", "Load Description", "load description file");
    BtnHelp = button("BtnHelp", "Help", nullptr);
    LMode = new QLabel(this);
    LMode->setObjectName(QStringLiteral("LOperatingMode"));
    buttons->addWidget(LMode);
    buttons->addStretch();
    lay->addLayout(buttons);
    FView = new TPortChipView(FEngine, this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("SBPorts"));
    scroll->setWidget(FView);
    scroll->setWidgetResizable(true);
    lay->addWidget(scroll);
    // The dialog state starts in the host's default folder; its FileName is what DescriptionFile
    // returns.
    FFileDialog = new TFileDialogState(QStringLiteral("FileDialog"), host ? host->DefaultDialogFolder() : QString(), this);
    connect(BtnHwAccess, &QPushButton::clicked, this, [this] { FEngine.HwAccess(); });
    connect(BtnNormal, &QPushButton::clicked, this, [this] { FEngine.Normal(); });
    connect(BtnUpdate, &QPushButton::clicked, this, [this] { FEngine.StartPortsUpdate(); });
    connect(BtnLoad, &QPushButton::clicked, this, &TWinPortTest::LoadDescriptionClicked);
    connect(BtnHelp, &QPushButton::clicked, this, &TKVXDebugForm::FormHelp);
    connect(&FEngine, &TPortTestEngine::PinsChanged, this, &TWinPortTest::ShowMode);
    // Single shot: each showing loads and updates once, cStartDelay milliseconds after FormShow.
    FStartTimer.setSingleShot(true);
    FStartTimer.setInterval(cStartDelay);
    connect(&FStartTimer, &QTimer::timeout, this, &TWinPortTest::StartTimerElapsed);
    ShowMode();
    FormCreate();
    SetTag(SaveWindowTag);
}

void TWinPortTest::Start() { FEngine.Start(); }

QString TWinPortTest::DescriptionFile() const {
    return FFileDialog->FileName.isEmpty() ? ResolveDataFile(QString::fromLatin1(cDefaultFile)) : FFileDialog->FileName;
}

void TWinPortTest::SetDescriptionFile(const QString& path) { FFileDialog->FileName = path; }

void TWinPortTest::FormShow() {
    // Grows the frame to at least the chip width plus 40 by 600 pixels, but never shrinks a larger
    // frame.
    FrameWidget()->resize(FrameWidget()->size().expandedTo(QSize(TIoPorts::cWindowWidth + 40, 600)));
    FEngine.RequestOperatingMode();
    FStartTimer.start();
}

void TWinPortTest::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    // Stopping here means a form hidden within the delay neither loads the file nor starts an
    // update.
    FStartTimer.stop();
}

void TWinPortTest::StartTimerElapsed() {
    if (!FEngine.HasPinSet()) {
        // The window is disabled while the description file is read, so clicks cannot reach a
        // half-built pin set.
        setEnabled(false); // while the file is read
        FEngine.LoadDescription(DescriptionFile());
        setEnabled(true);
        const TIoPorts& ports = FEngine.Ports();
        // The title names the loaded file only when the engine reports it loaded; otherwise it is
        // the plain caption.
        setWindowTitle(ports.ConfigFileLoaded ? QStringLiteral("%1  (%2)").arg(QString::fromLatin1(cCaption),
                                                                              QFileInfo(ports.FileName).fileName())
                                              : QString::fromLatin1(cCaption));
        // When the form sits in a separate frame widget, that frame gets the same title.
        if (QWidget* f = FrameWidget(); f != this) f->setWindowTitle(windowTitle());
        ShowProblems();
    }
    // Runs on every timer expiry, whether or not a file was just loaded.
    FEngine.StartPortsUpdate();
}

void TWinPortTest::ShowProblems() {
    const QStringList problems = FEngine.Ports().ProblemTexts();
    if (problems.isEmpty()) return;
    // The message box is created once and reused; the QPointer is cleared if the box is deleted,
    // and then a new one is built.
    if (!FProblemBox) {
        FProblemBox = new TMessageBox(this);
        FProblemBox->setObjectName(QStringLiteral("PortDescriptionProblemBox"));
    }
    FProblemBox->Show(problems.join(QLatin1Char('\r')), QString::fromLatin1(cCaption),
                      mbFlag(mbIconWarning) | mbFlag(mbOk));
}

void TWinPortTest::LoadDescriptionClicked() {
    const QString file =
        FFileDialog->GetOpenFileName(this, QStringLiteral("Load Description File"), QStringLiteral("Port description Files (PortConfig*.msg)"));
    // A cancelled dialog keeps the current pin set.
    if (file.isEmpty()) return;
    // With the pin set discarded, the next StartTimerElapsed after the form is shown again builds
    // a new one from DescriptionFile().
    FEngine.DiscardPinSet();
    HideForm();
    ShowForm();
}

void TWinPortTest::ShowMode() {
    // An operating mode of 255 shows no text.
    LMode->setText(FEngine.OperatingMode == 255 ? QString() : FEngine.OperatingModeText());
    FView->update();
}
