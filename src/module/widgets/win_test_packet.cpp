/*
 * Builds one debug datagram from a 16-bit packet number and eight value fields, each with a type
 * chosen in a combo box, and sends it through the hub when Send is clicked. Changing any type
 * re-displays every value in decimal or hexadecimal while keeping the number. The type choices are
 * saved to and read from the form's ini section, keyed by each combo's object name.
 */
#include "win_test_packet.h"

#include "com_hub.h"
#include "ini_file_x.h"
#include "um_edit.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TTestPacketWin::TTestPacketWin(TWindowHost* host, TCOM& hub, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FHub(hub) {
    SetHelpContext(cHelpContext);
    auto* lay = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* lp = new QLabel(QStringLiteral("Packet Number:"), this);
    lp->setObjectName(QStringLiteral("LPacketNumber"));
    VPacketNumber = new TumNumberEdit(this);
    VPacketNumber->setObjectName(QStringLiteral("VPacketNumber"));
    VPacketNumber->SetKind(neDec);
    // Packet numbers are decimal, 0..65535.
    VPacketNumber->SetMaxValue(0xFFFF);
    grid->addWidget(lp, 0, 0);
    grid->addWidget(VPacketNumber, 0, 1);
    for (int i = 0; i < cValueCount; ++i) {
        auto* l = new QLabel(QStringLiteral("Value %1:").arg(i + 1), this);
        l->setObjectName(QStringLiteral("LValue%1").arg(i + 1));
        auto* v = new TumNumberEdit(this);
        v->setObjectName(QStringLiteral("VValue%1").arg(i + 1));
        v->SetKind(neDec);
        // Each value can hold the full unsigned 32-bit range.
        v->SetMaxValue(0xFFFFFFFFu);
        auto* t = new QComboBox(this);
        t->setObjectName(QStringLiteral("CBType%1").arg(i + 1));
        t->addItems(TestValueTypeNames());
        grid->addWidget(l, i + 1, 0);
        grid->addWidget(v, i + 1, 1);
        grid->addWidget(t, i + 1, 2);
        FValues[size_t(i)] = v;
        FTypes[size_t(i)] = t;
        // A change in any row refreshes all eight rows, not only row i.
        connect(t, &QComboBox::currentIndexChanged, this, [this, i](int index) {
            (void)i;
            TypeChanged(index);
        });
    }
    lay->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    auto* bSend = new QPushButton(QStringLiteral("Send"), this);
    bSend->setObjectName(QStringLiteral("BtnSend"));
    auto* bClose = new QPushButton(QStringLiteral("Close"), this);
    bClose->setObjectName(QStringLiteral("BtnClose"));
    buttons->addStretch();
    buttons->addWidget(bSend);
    buttons->addWidget(bClose);
    lay->addLayout(buttons);
    connect(bSend, &QPushButton::clicked, this, &TTestPacketWin::SendClick);
    connect(bClose, &QPushButton::clicked, this, [this] { HideForm(); });
    FormCreate();
    SetSaveFormToIni(true);
}

// Each value is read before SetKind and written back after, so the number stays while its base
// changes: 255 stays 255 whether shown in decimal or hexadecimal.
void TTestPacketWin::TypeChanged(int) {
    // A "(d)" type shows its value in decimal, an "(h)" type in hexadecimal; the value stays.
    for (int i = 0; i < cValueCount; ++i) {
        const auto type = TTestValueType(FTypes[size_t(i)]->currentIndex());
        const TumNumberEditKind kind = TestValueIsHex(type) ? neHex : neDec;
        const quint32 value = FValues[size_t(i)]->Value();
        FValues[size_t(i)]->SetKind(kind);
        FValues[size_t(i)]->SetValue(value);
    }
}

// The combo index is cast to TTestValueType, so the order of TestValueTypeNames must follow that
// enum; each value is widened to qint64 for BuildTestPacket.
TDebugDatagram TTestPacketWin::Packet() const {
    QList<TTestValue> values;
    for (int i = 0; i < cValueCount; ++i)
        values << TTestValue{TTestValueType(FTypes[size_t(i)]->currentIndex()), qint64(FValues[size_t(i)]->Value())};
    return BuildTestPacket(int(VPacketNumber->Value()), values);
}

void TTestPacketWin::SendClick() { FHub.SendDebugDatagram(Packet()); }

void TTestPacketWin::FormShow() {
    if (FMenuItem) FMenuItem->setChecked(true);
}

void TTestPacketWin::hideEvent(QHideEvent* event) {
    TKVXDebugForm::hideEvent(event);
    if (FMenuItem) FMenuItem->setChecked(false);
}

void TTestPacketWin::SaveExtraToIni(TIniFileX& ini, const QString& section) {
    // The key is the combo's object name plus ".ItemIndex", for example "CBType3.ItemIndex".
    for (QComboBox* t : FTypes) ini.WriteInteger(section, t->objectName() + QStringLiteral(".ItemIndex"), t->currentIndex());
}

void TTestPacketWin::ReadExtraFromIni(TIniFileX& ini, const QString& section) {
    // The current index is the default, and 0 and the last name index are passed as the range for
    // the stored value.
    const int last = int(TestValueTypeNames().size()) - 1;
    for (QComboBox* t : FTypes) t->setCurrentIndex(ini.ReadInteger(section, t->objectName() + QStringLiteral(".ItemIndex"), t->currentIndex(), 0, last));
}

void TTestPacketWin::SetMenuItem(QAction* item) {
    FMenuItem = item;
    if (item) item->setCheckable(true);
}
