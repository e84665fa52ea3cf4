/*
 * A non-modal dialog whose icon, text, title and up to three buttons are refilled by each Show. A
 * button click hides the box and runs that button's call-back. Any other hide made by the program
 * while an answer is awaited runs the third call-back. FByButton marks the code's own hides so
 * that hideEvent ignores them.
 */
#include "message_box.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TMessageBox::TMessageBox(QWidget* parent) : QDialog(parent) {
    setModal(false);
    setObjectName(QStringLiteral("MessageWin"));
    FIcon = new QLabel(this);
    FText = new QLabel(this);
    FText->setTextFormat(Qt::PlainText);
    FText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* top = new QHBoxLayout;
    top->addWidget(FIcon, 0, Qt::AlignTop);
    top->addWidget(FText, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (int i = 0; i < 3; ++i) {
        FButtons[size_t(i)] = new QPushButton(this);
        FButtons[size_t(i)]->setObjectName(QStringLiteral("Button%1").arg(i + 1));
        // No button takes Return by auto-default; Show makes one of them the default.
        FButtons[size_t(i)]->setAutoDefault(false);
        buttons->addWidget(FButtons[size_t(i)]);
        connect(FButtons[size_t(i)], &QPushButton::clicked, this, [this, i] { Clicked(i + 1); });
    }
    buttons->addStretch(1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top, 1);
    v->addLayout(buttons);
}

QPushButton* TMessageBox::Button(int n) const { return n >= 1 && n <= 3 ? FButtons[size_t(n - 1)] : nullptr; }

QStringList TMessageBox::ButtonCaptions() const {
    QStringList r;
    for (QPushButton* b : FButtons)
        if (!b->isHidden()) r << b->text();
    return r;
}

QString TMessageBox::Text() const { return FText->text(); }

void TMessageBox::Show(const QString& text, const QString& title, TMessageBoxFlags flags, TCallback button1,
                       TCallback button2, TCallback button3) {
    // A box shown again while open is first put away without calling anything.
    FByButton = true;
    hide();
    FByButton = false;
    CallbackMethods = {std::move(button1), std::move(button2), std::move(button3)};

    QString t = text;
    // Example: "a\r\nb\rc" becomes "a\nb\nc", which is three lines, so the height is 18 * 3 + 70 =
    // 124.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    FText->setText(t);
    setWindowTitle(title);

    FIconFlag = -1;
    const std::pair<TMessageBoxFlag, QStyle::StandardPixmap> icons[] = {
        {mbIconExclamation, QStyle::SP_MessageBoxWarning}, {mbIconWarning, QStyle::SP_MessageBoxWarning},
        {mbIconInformation, QStyle::SP_MessageBoxInformation}, {mbIconAsterix, QStyle::SP_MessageBoxInformation},
        {mbIconQuestion, QStyle::SP_MessageBoxQuestion}, {mbIconError, QStyle::SP_MessageBoxCritical}};
    FIcon->clear();
    // The first flag in the table's order wins: with both mbIconError and mbIconInformation set,
    // the information icon is shown.
    for (const auto& [flag, pixmap] : icons) {
        if (mbHas(flags, flag)) {
            FIconFlag = flag;
            FIcon->setPixmap(style()->standardIcon(pixmap).pixmap(32, 32));
            break;
        }
    }
    FIcon->setVisible(FIconFlag >= 0);

    QStringList captions;
    // Only these combinations give more buttons; mbYes with mbCancel but no mbNo falls back to a
    // single Ok.
    if (mbHas(flags, mbYes) && mbHas(flags, mbNo) && mbHas(flags, mbCancel)) captions = {"Yes", "No", "Cancel"};
    else if (mbHas(flags, mbYes) && mbHas(flags, mbNo)) captions = {"Yes", "No"};
    else if (mbHas(flags, mbOk) && mbHas(flags, mbCancel)) captions = {"Ok", "Cancel"};
    else captions = {"Ok"}; // the box always offers a way out
    for (int i = 0; i < 3; ++i) {
        QPushButton* b = FButtons[size_t(i)];
        b->setVisible(i < captions.size());
        b->setText(i < captions.size() ? captions[i] : QString());
        b->setDefault(false);
    }

    const int lines = int(t.count(QLatin1Char('\n'))) + 1;
    adjustSize();
    resize(qMax(width(), 250), ClientHeightFor(lines));
    ButtonActive = true;
    show();
    raise();
    activateWindow();
    int focus = 1;
    if (mbHas(flags, mbDefButton2)) focus = 2;
    else if (mbHas(flags, mbDefButton3)) focus = 3;
    // mbDefButton2 wins over mbDefButton3, and a default past the visible buttons falls back to 1:
    // mbDefButton3 with Yes/No focuses Yes.
    if (focus > int(captions.size())) focus = 1;
    FButtons[size_t(focus - 1)]->setDefault(true);
    FButtons[size_t(focus - 1)]->setFocus();
}

void TMessageBox::Clicked(int n) {
    FByButton = true;
    hide();
    FByButton = false;
    // This is cleared before the call-back, so a hide inside it does not also fire the third
    // call-back.
    ButtonActive = false;
    TCallback cb = CallbackMethods[size_t(n - 1)]; // the call-back may show the box again
    if (cb) cb();
}

void TMessageBox::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Hides from Show or Clicked, spontaneous ones and hides after an answer are ignored. Any
    // other hide, such as reject on Escape, counts as the third button.
    if (FByButton || event->spontaneous() || !ButtonActive) return;
    ButtonActive = false;
    TCallback cb = CallbackMethods[2];
    if (cb) cb();
}
