/*
 * Dialog that shows and edits the communication hub's settings. Each control change calls the
 * matching TCOM setter at once. The hub's change signals call Refresh or RefreshLamps, which copy
 * the hub's state back into the controls. FRefreshing marks those programmatic updates, so
 * check-box and radio-button handlers do not send them back to the hub. The dialog also owns three
 * message boxes that the hub's supervision signals open, and it reruns discovery from showEvent
 * and from Retry in the not-found box.
 */
#include "com_options_dialog.h"

#include "com_hub.h"
#include "um_edit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>

namespace {

QLabel* NewLamp(const QString& name, QWidget* parent) {
    // Lamps are plain fixed-size labels; SetLamp gives them their look and colour.
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFixedSize(14, 14);
    return l;
}

void SetLamp(QLabel* lamp, const char* colour) {
    // A border radius of half the 14-pixel size makes the label round. The colour is also stored
    // in the "lampColour" property, so the current colour can be read back from the widget.
    lamp->setStyleSheet(QStringLiteral("border:1px solid gray; border-radius:7px; background:%1;")
                            .arg(QString::fromLatin1(colour)));
    lamp->setProperty("lampColour", QString::fromLatin1(colour));
}

// lsDarkGreen, and any value outside the enum, falls through to "darkgreen".
const char* LampColour(TLampState s) {
    switch (s) {
    case lsGreen: return "lime";
    case lsYellow: return "yellow";
    case lsBlue: return "blue";
    case lsRed: return "red";
    case lsDarkGreen: break;
    }
    return "darkgreen";
}

QCheckBox* NewCheck(const QString& name, const QString& caption, const QString& hint, QWidget* parent) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    // The tooltip is set only when a hint is given; an empty hint leaves none.
    c->setLayoutDirection(Qt::RightToLeft); // caption left of the box, as the captions end in ":"
    if (!hint.isEmpty()) c->setToolTip(hint);
    return c;
}

} // namespace

// Builds every control and layout first, then the message boxes and the default exit handler. It
// then wires controls to the hub and hub signals to the dialog, and finally takes the expert mode
// from the hub and shows the current state.
TComOptionsDialog::TComOptionsDialog(TCOM* hub, QWidget* parent) : QDialog(parent), FHub(hub) {
    setObjectName(QStringLiteral("COM"));
    setWindowTitle(QStringLiteral("COM-Port Options"));
    // Non-modal, so the dialog can stay open while the rest of the program is used.
    setModal(false);

    CBSerialIF = new QRadioButton(QStringLiteral("Serial"), this);
    CBSerialIF->setObjectName(QStringLiteral("CBSerialIF"));
    CBTcpIF = new QRadioButton(QStringLiteral("TCP"), this);
    CBTcpIF->setObjectName(QStringLiteral("CBTcpIF"));
    auto* ifRow = new QHBoxLayout;
    ifRow->addWidget(CBSerialIF);
    ifRow->addWidget(CBTcpIF);
    ifRow->addStretch(1);

    SerialPanel = new QWidget(this);
    SerialPanel->setObjectName(QStringLiteral("SerialPanel"));
    VPort = new QComboBox(SerialPanel);
    VPort->setObjectName(QStringLiteral("VPort"));
    VBaudrate = new QComboBox(SerialPanel);
    VBaudrate->setObjectName(QStringLiteral("VBaudrate"));
    // The combo items follow BaudRates in order, so a combo index is the same index that
    // SetBaudIndex takes and BaudIndex returns.
    for (int r : BaudRates) VBaudrate->addItem(QString::number(r));
    CBSwitchModuleBaud = NewCheck(QStringLiteral("CBSwitchModuleBaud"), QStringLiteral("Switch Module Baud:"),
                                  QStringLiteral("search module baudrate and try to switch it"), SerialPanel);
    auto* sf = new QFormLayout(SerialPanel);
    sf->addRow(QStringLiteral("COM (SiliconUSB):"), VPort);
    sf->addRow(QStringLiteral("Baudrate:"), VBaudrate);
    sf->addRow(CBSwitchModuleBaud);

    TcpPanel = new QWidget(this);
    TcpPanel->setObjectName(QStringLiteral("TcpPanel"));
    VMainTcpHost = new QLineEdit(TcpPanel);
    VMainTcpHost->setObjectName(QStringLiteral("VMainTcpHost"));
    VMainTcpPort = new TumNumberEdit(TcpPanel, neDec);
    VMainTcpPort->setObjectName(QStringLiteral("VMainTcpPort"));
    // The port edit allows decimals up to 65535 with at most five characters.
    VMainTcpPort->SetMaxValue(65535);
    VMainTcpPort->setMaxLength(5);
    LampConnected = NewLamp(QStringLiteral("LampConnected"), TcpPanel);
    LampRxd = NewLamp(QStringLiteral("LampRxd"), TcpPanel);
    LampTxd = NewLamp(QStringLiteral("LampTxd"), TcpPanel);
    auto* tf = new QFormLayout(TcpPanel);
    tf->addRow(QStringLiteral("Host:"), VMainTcpHost);
    tf->addRow(QStringLiteral("Port:"), VMainTcpPort);
    auto* lamps = new QHBoxLayout;
    // Each lamp is followed by its caption label in one row under the host and port.
    for (auto [lamp, caption] : {std::pair{LampConnected, "Connected"}, std::pair{LampRxd, "RXD"}, std::pair{LampTxd, "TXD"}}) {
        lamps->addWidget(lamp);
        lamps->addWidget(new QLabel(QString::fromLatin1(caption), TcpPanel));
    }
    lamps->addStretch(1);
    tf->addRow(lamps);

    GBLifeTest = new QGroupBox(QStringLiteral(" Module Life Test "), this);
    GBLifeTest->setObjectName(QStringLiteral("GBLifeTest"));
    CBLifeTest = NewCheck(QStringLiteral("CBLifeTest"), QStringLiteral("Do Life Test:"),
                          QStringLiteral("check whether module is connected (LEDs: TXD, RXD)"), GBLifeTest);
    VLifeTest = new TumFloatEdit(GBLifeTest);
    VLifeTest->setObjectName(QStringLiteral("VLifeTest"));
    // One decimal up to 9.9 in three characters; LifeTestEdited converts the value to tenths for
    // the hub.
    VLifeTest->SetDigits(1);
    VLifeTest->SetMaxValue(9.9);
    VLifeTest->setMaxLength(3);
    CBLifeCheckOpMode = NewCheck(QStringLiteral("CBLifeCheckOpMode"), QStringLiteral("Op.Mode Life Test:"),
                                 QStringLiteral("do life test with operating mode request (normal = lifecheck)"),
                                 GBLifeTest);
    CBShowLifeTest = NewCheck(QStringLiteral("CBShowLifeTest"), QStringLiteral("Show Packets:"),
                              QStringLiteral("show life test packets in packets view"), GBLifeTest);
    auto* lf = new QFormLayout(GBLifeTest);
    lf->addRow(CBLifeTest);
    auto* timerRow = new QHBoxLayout;
    timerRow->addWidget(VLifeTest);
    timerRow->addWidget(new QLabel(QStringLiteral("(s)"), GBLifeTest));
    lf->addRow(QStringLiteral("Timer:"), timerRow);
    lf->addRow(CBLifeCheckOpMode);
    lf->addRow(CBShowLifeTest);

    GBMiscellaneous = new QGroupBox(QStringLiteral(" Miscellaneous "), this);
    GBMiscellaneous->setObjectName(QStringLiteral("GBMiscellaneous"));
    CBAutoStart = NewCheck(QStringLiteral("CBAutoStart"), QStringLiteral("Auto Start Logging:"),
                           QStringLiteral("automatically start logging features and other functions"), GBMiscellaneous);
    CBTestLoop = NewCheck(QStringLiteral("CBTestLoop"), QStringLiteral("Test Loop:"),
                          QStringLiteral("for test only, sends output packets directly to input"), GBMiscellaneous);
    auto* mf = new QVBoxLayout(GBMiscellaneous);
    mf->addWidget(CBAutoStart);
    mf->addWidget(CBTestLoop);

    GBLayer3 = new QGroupBox(QStringLiteral(" Layer 3 Interface "), this);
    GBLayer3->setObjectName(QStringLiteral("GBLayer3"));
    CBLayer3Connect = NewCheck(QStringLiteral("CBLayer3Connect"), QStringLiteral("Allow Connect:"), QString(), GBLayer3);
    CBShowL3Packets = NewCheck(QStringLiteral("CBShowL3Packets"), QStringLiteral("Show Packets:"), QString(), GBLayer3);
    LampDriver = NewLamp(QStringLiteral("LampDriver"), GBLayer3);
    // Other computers may drive the module through the tool only when the user allows it.
    CBLayer3AllowRemote = NewCheck(QStringLiteral("CBLayer3AllowRemote"), QStringLiteral("Other Hosts:"),
                                   QStringLiteral("accept driver programs from other computers (normally this computer only)"),
                                   GBLayer3);
    // Datagrams of a driver program outside the driver packet range are refused and counted here.
    VLayer3Refused = new QLabel(GBLayer3);
    VLayer3Refused->setObjectName(QStringLiteral("VLayer3Refused"));
    VLayer3Refused->setToolTip(QStringLiteral("datagrams from the driver program that were not driver packets"));
    auto* l3 = new QHBoxLayout(GBLayer3);
    l3->addWidget(CBLayer3Connect);
    l3->addWidget(CBShowL3Packets);
    l3->addWidget(CBLayer3AllowRemote);
    l3->addWidget(VLayer3Refused);
    l3->addWidget(LampDriver);

    BtnOk = new QPushButton(QStringLiteral("OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setToolTip(QStringLiteral("all changes take place at once (not only after 'OK')"));

    auto* v = new QVBoxLayout(this);
    v->addLayout(ifRow);
    v->addWidget(SerialPanel);
    v->addWidget(TcpPanel);
    v->addWidget(GBLifeTest);
    v->addWidget(GBMiscellaneous);
    v->addWidget(GBLayer3);
    v->addWidget(BtnOk, 0, Qt::AlignRight);
    v->setSizeConstraint(QLayout::SetFixedSize); // the dialog shrinks when groups are hidden

    // The boxes are created once and reused, parented to the dialog's parent when there is one,
    // else to the dialog. Their texts are updated before each open.
    NotFoundBox = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"),
                                  QStringLiteral("Testunit not found.\nPlease check your USB-connection\n"
                                                 "and switch on the testunit"),
                                  QMessageBox::Retry | QMessageBox::Cancel, parent ? parent : this);
    NotFoundBox->setObjectName(QStringLiteral("TestUnitNotFoundBox"));
    LostBox = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"),
                              QStringLiteral("Test Unit USB connection lost!\n"
                                             "Please fix the connection and restart the Program"),
                              QMessageBox::Ok, parent ? parent : this);
    LostBox->setObjectName(QStringLiteral("ConnectionLostBox"));
    AccessBox = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), QString(), QMessageBox::Ok,
                                parent ? parent : this);
    AccessBox->setObjectName(QStringLiteral("SerialAccessBox"));

    OnExitProgram = [](int code) {
        // loopLevel is above zero only while an event loop runs on the calling thread.
        if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(code);
        else std::exit(code);
    };

    // Controls → hub.
    connect(CBSerialIF, &QRadioButton::toggled, this, [this](bool on) {
        // Refresh's setChecked calls emit toggled too, and the FRefreshing check keeps those from
        // reaching the hub. Only the button that turns on reports, so switching the interface
        // makes one call.
        if (!FRefreshing && on) FHub->SetSerialInterface(true);
    });
    connect(CBTcpIF, &QRadioButton::toggled, this, [this](bool on) {
        if (!FRefreshing && on) FHub->SetSerialInterface(false);
    });
    // activated fires only on a user choice, not on setCurrentIndex, so these two need no
    // FRefreshing check.
    connect(VPort, &QComboBox::activated, this, [this](int i) { FHub->VPortChange(VPort->itemText(i)); });
    connect(VBaudrate, &QComboBox::activated, this, [this](int i) { FHub->SetBaudIndex(i); });
    connect(CBSwitchModuleBaud, &QCheckBox::toggled, this, [this](bool on) {
        if (!FRefreshing) FHub->SetSwitchModuleBaud(on);
    });
    connect(VMainTcpHost, &QLineEdit::editingFinished, this, [this] {
        // editingFinished fires on Return and on focus loss, and only a changed host is sent.
        // Refresh then shows the hub's value, unless the field still has focus.
        if (VMainTcpHost->text().trimmed() != FHub->Settings().MainTcpHost) FHub->SetMainTcpHost(VMainTcpHost->text());
        Refresh();
    });
    connect(VMainTcpPort, &QLineEdit::editingFinished, this, [this] {
        // Same as the host, for the port: only a changed value is sent, and Refresh shows the
        // hub's value.
        if (int(VMainTcpPort->Value()) != FHub->Settings().MainTcpPort) FHub->SetMainTcpPort(int(VMainTcpPort->Value()));
        Refresh();
    });
    connect(CBLifeTest, &QCheckBox::toggled, this, [this](bool on) {
        if (!FRefreshing) FHub->SetLifeTest(on);
    });
    connect(VLifeTest, &QLineEdit::editingFinished, this, &TComOptionsDialog::LifeTestEdited);
    connect(CBLifeCheckOpMode, &QCheckBox::toggled, this, [this](bool on) {
        if (!FRefreshing) FHub->SetLifeCheckOpMode(on);
    });
    connect(CBShowLifeTest, &QCheckBox::toggled, this, [this](bool on) {
        if (!FRefreshing) FHub->SetShowLifeTest(on);
    });
    connect(CBAutoStart, &QCheckBox::toggled, this, [this](bool on) {
        if (!FRefreshing) FHub->SetAutoStart(on);
    });
    connect(CBTestLoop, &QCheckBox::toggled, this, [this](bool on) {
        if (!FRefreshing) FHub->SetTestLoop(on);
        Refresh();
    });
    connect(CBLayer3Connect, &QCheckBox::toggled, this, [this](bool on) {
        if (!FRefreshing) FHub->SetLayer3Connect(on);
        Refresh();
    });
    connect(CBShowL3Packets, &QCheckBox::toggled, this, [this](bool on) {
        if (!FRefreshing) FHub->SetShowL3Packets(on);
    });
    connect(CBLayer3AllowRemote, &QCheckBox::toggled, this, [this](bool on) {
        if (!FRefreshing) FHub->SetLayer3AllowRemote(on);
    });
    // OK only closes the dialog; every setting has already reached the hub.
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);

    // Hub → controls.
    connect(FHub, &TCOM::SettingsChanged, this, &TComOptionsDialog::Refresh);
    // Settings, baud and life-test changes all redraw the whole dialog, and lamp changes redraw
    // only the lamps.
    connect(FHub, &TCOM::BaudIndexChanged, this, &TComOptionsDialog::Refresh);
    connect(FHub, &TCOM::LifeTestChanged, this, &TComOptionsDialog::Refresh);
    connect(FHub, &TCOM::LampsChanged, this, &TComOptionsDialog::RefreshLamps);
    connect(FHub, &TCOM::TestUnitNotFound, this, &TComOptionsDialog::ShowTestUnitNotFound);
    connect(FHub, &TCOM::SerialAccessProblem, this, &TComOptionsDialog::ShowSerialAccessProblem);
    connect(FHub, &TCOM::ConnectionLost, this, &TComOptionsDialog::ShowConnectionLost);
    connect(NotFoundBox, &QMessageBox::finished, this, [this](int result) {
        // Retry defers discovery with FHub as context, so the deferred call is dropped if the hub
        // is gone. Cancel, or any other result, calls OnExitProgram with code 2 when one is set.
        if (result == QMessageBox::Retry) {
            // Run the discovery from the event loop, not from inside the box's own handler.
            QTimer::singleShot(0, FHub, [this] { FHub->GetSiliconComm(); Refresh(); });
        } else if (OnExitProgram) {
            OnExitProgram(2);
        }
    });

    // The hub applied the expert mode of the current level when it was created; only show it.
    FExpertMode = FHub->ExpertMode();
    ApplyExpertVisibility();
    Refresh();
}

void TComOptionsDialog::ApplyExpertVisibility() {
    // Only the expert controls are switched here; the Layer 3 group also depends on the interface
    // and is set in Refresh.
    CBSerialIF->setVisible(FExpertMode);
    CBTcpIF->setVisible(FExpertMode);
    GBLifeTest->setVisible(FExpertMode);
    GBMiscellaneous->setVisible(FExpertMode);
    CBSwitchModuleBaud->setVisible(FExpertMode);
}

void TComOptionsDialog::Refresh() {
    // Set for the whole body, so toggled signals from the setChecked calls are not sent back to
    // the hub.
    FRefreshing = true;
    const TComSettings& s = FHub->Settings();
    CBSerialIF->setChecked(s.SerialIF);
    CBTcpIF->setChecked(!s.SerialIF);
    SerialPanel->setVisible(s.SerialIF);
    TcpPanel->setVisible(!s.SerialIF);
    // The Layer 3 group shows only in expert mode with the serial interface.
    GBLayer3->setVisible(FExpertMode && s.SerialIF);
    // The ports found by the discovery; a port chosen earlier stays in the list.
    const QStringList ports = FHub->PortList();
    QStringList items = ports;
    // A saved port goes first when discovery did not find it: found COM3 and COM4 with saved COM7
    // gives COM7, COM3, COM4.
    if (!s.Port.isEmpty() && !items.contains(s.Port)) items.prepend(s.Port);
    QStringList shown;
    for (int i = 0; i < VPort->count(); ++i) shown << VPort->itemText(i);
    // The combo is rebuilt only when its items differ, so an unchanged list is not cleared on
    // every refresh.
    if (shown != items) {
        VPort->clear();
        VPort->addItems(items);
    }
    // indexOf gives -1 for an empty port that is not listed, which leaves no item selected.
    VPort->setCurrentIndex(int(items.indexOf(s.Port)));
    VBaudrate->setCurrentIndex(FHub->BaudIndex());
    CBSwitchModuleBaud->setChecked(s.SwitchModuleBaud);
    // Fields with focus are not overwritten, so text being typed survives a refresh from the hub.
    if (!VMainTcpHost->hasFocus()) VMainTcpHost->setText(s.MainTcpHost);
    if (!VMainTcpPort->hasFocus()) VMainTcpPort->SetValue(s.MainTcpPort);
    CBLifeTest->setChecked(s.LifeTest);
    if (!VLifeTest->hasFocus())
        VLifeTest->SetText(QStringLiteral("%1,%2").arg(s.LifeTestTenths / 10).arg(s.LifeTestTenths % 10));
    CBLifeCheckOpMode->setChecked(s.LifeCheckOpMode);
    CBShowLifeTest->setChecked(s.ShowLifeTest);
    CBAutoStart->setChecked(s.AutoStart);
    CBTestLoop->setChecked(s.TestLoop);
    CBLayer3Connect->setChecked(s.Layer3Connect);
    CBShowL3Packets->setChecked(s.ShowL3Packets);
    CBLayer3AllowRemote->setChecked(s.Layer3AllowRemote);
    // The hub's count of refused driver datagrams, redrawn on each refresh.
    VLayer3Refused->setText(QStringLiteral("Refused: %1").arg(FHub->Layer3RefusedCntr()));
    FRefreshing = false;
    // The lamps are redrawn after the guard is cleared; the hub's LampsChanged also calls
    // RefreshLamps directly.
    RefreshLamps();
}

void TComOptionsDialog::RefreshLamps() {
    SetLamp(LampConnected, LampColour(FHub->TcpStateLamp()));
    // RXD and TXD are only on or off: lime or dark green.
    SetLamp(LampRxd, FHub->TcpRxdLamp() ? "lime" : "darkgreen");
    SetLamp(LampTxd, FHub->TcpTxdLamp() ? "lime" : "darkgreen");
    SetLamp(LampDriver, LampColour(FHub->DriverLamp()));
}

void TComOptionsDialog::SetExpertMode(bool aMode) {
    // Visibility changes first, then the hub applies the mode, which may reset options. Refresh
    // then shows the result.
    FExpertMode = aMode;
    ApplyExpertVisibility();
    FHub->SetExpertMode(aMode); // leaving expert mode resets the options in the hub
    Refresh();
}

void TComOptionsDialog::LifeTestEdited() {
    // Rounded to whole tenths: 2.46 becomes 25 and is sent, while 0.04 becomes 0 and is refused.
    // Only 0.1 s to 9.9 s reaches the hub.
    const int tenths = int(std::lround(VLifeTest->Value() * 10));
    if (tenths >= 1 && tenths <= 99) FHub->SetLifeTestTenths(tenths);
    Refresh(); // a value out of range shows the hub's value again
}

void TComOptionsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FHub->GetSiliconComm(); // discovery runs every time the dialog is shown
    Refresh();
}

void TComOptionsDialog::ShowTestUnitNotFound() {
    // Ports that exist but were refused are named below the message, with the way out.
    const QStringList notes = FHub->DiscoveryNotes();
    // The notes are replaced on every report, so a box that is already open shows the latest
    // discovery.
    NotFoundBox->setInformativeText(notes.join(QLatin1Char('\n')));
    // open() returns at once; the choice arrives through the finished handler connected in the
    // constructor.
    if (!NotFoundBox->isVisible()) NotFoundBox->open();
}

void TComOptionsDialog::ShowSerialAccessProblem(const QString& text) {
    AccessBox->setText(text);
    // A new problem replaces the text of a box that is already open instead of opening a second
    // one.
    if (!AccessBox->isVisible()) AccessBox->open();
}

void TComOptionsDialog::ShowConnectionLost() {
    if (!LostBox->isVisible()) LostBox->open();
}
