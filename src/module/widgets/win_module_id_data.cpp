/*
 * Shows a module's identification data, read by the TModuleIdData engine the window owns, and lets
 * the user edit and write back the hardware part. Engine signals drive the display: Changed
 * refreshes the software and controller versions and the reading state, and HwIdReceived fills the
 * hardware type and, outside change mode, the hardware fields. SetChangeMode switches between read
 * mode and change mode. Read mode has read-only fields and Read, Change, Close and Help. Change
 * mode has editable fields and Write, Defaults, Cancel and Help. Change mode needs FChangeAllowed,
 * and Write leaves it before handing the field texts to the engine.
 */
#include "win_module_id_data.h"

#include "text_helpers.h"
#include "um_edit.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TWinModuleIdData::TWinModuleIdData(TWindowHost* host, TCOM& hub, QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FEngine(hub) {
    auto* lay = new QVBoxLayout(this);
    auto label = [this](const char* name, const QString& text = QString()) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    LHwType = label("LHwType");
    // The hardware type line is set in bold as the window's headline.
    QFont f = LHwType->font();
    f.setBold(true);
    LHwType->setFont(f);
    lay->addWidget(LHwType);

    auto* sw = new QGroupBox(QStringLiteral(" Software "), this);
    sw->setObjectName(QStringLiteral("GBSoftware"));
    auto* swLay = new QFormLayout(sw);
    LSwVersion = label("LSwVersion");
    LSwDate = label("LSwDate");
    LSwTime = label("LSwTime");
    LSwBuildNumber = label("LSwBuildNumber");
    LSwBuildType = label("LSwBuildType");
    swLay->addRow(label("LSwVersionCaption", QStringLiteral("Version:")), LSwVersion);
    swLay->addRow(label("LSwDateCaption", QStringLiteral("Date:")), LSwDate);
    swLay->addRow(label("LSwTimeCaption", QStringLiteral("Time:")), LSwTime);
    swLay->addRow(label("LSwBuildNumberCaption", QStringLiteral("Build Number:")), LSwBuildNumber);
    swLay->addRow(label("LSwBuildTypeCaption", QStringLiteral("Build Type:")), LSwBuildType);
    lay->addWidget(sw);

    auto* hw = new QGroupBox(QStringLiteral(" Hardware "), this);
    hw->setObjectName(QStringLiteral("GBHardware"));
    auto* hwLay = new QFormLayout(hw);
    // Decimal field with an upper limit given by max.
    auto number = [this](const char* name, quint32 max) {
        auto* e = new TumNumberEdit(this, neDec);
        e->setObjectName(QString::fromLatin1(name));
        e->SetMaxValue(max);
        return e;
    };
    // Text field with a length limit and a pattern check. The validator is a child of the field
    // and is deleted with it.
    auto text = [this](const char* name, int maxLength, const QString& pattern) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
        return e;
    };
    VCanAddress = number("VCanAddress", 0); // the whole 32 bits
    // Six hexadecimal digits: any other character would be written as 0.
    VProductionData = text("VProductionData", 6, QStringLiteral("[0-9A-Fa-f]{0,6}"));
    // Ten characters grouped by dots: 13 characters at most.
    VPcbIdNumber = text("VPcbIdNumber", 13, QStringLiteral("[0-9A-Za-z.]*"));
    // Both release fields are capped at 255.
    VPcbRelease = number("VPcbRelease", 255);
    VModuleIdNumber = text("VModuleIdNumber", 13, QStringLiteral("[0-9A-Za-z.]*"));
    VPartsListRelease = number("VPartsListRelease", 255);
    hwLay->addRow(label("LCanAddress", QStringLiteral("CAN Address:")), VCanAddress);
    hwLay->addRow(label("LProductionData", QStringLiteral("Production Data:")), VProductionData);
    hwLay->addRow(label("LPcbIdNumber", QStringLiteral("PCB Id Number:")), VPcbIdNumber);
    hwLay->addRow(label("LPcbRelease", QStringLiteral("PCB Release:")), VPcbRelease);
    hwLay->addRow(label("LModuleIdNumber", QStringLiteral("Module Id Number:")), VModuleIdNumber);
    hwLay->addRow(label("LPartsListRelease", QStringLiteral("Parts List Release:")), VPartsListRelease);
    lay->addWidget(hw);
    // Parts numbers are regrouped as the user types; see PartsNrEdited.
    connect(VPcbIdNumber, &QLineEdit::textEdited, this, [this] { PartsNrEdited(VPcbIdNumber); });
    connect(VModuleIdNumber, &QLineEdit::textEdited, this, [this] { PartsNrEdited(VModuleIdNumber); });
    // Uppercases the production data as it is typed. setText moves the caret to the end, so the
    // caret is restored afterwards. Uppercasing keeps the length, so the old position stays valid.
    connect(VProductionData, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int caret = VProductionData->cursorPosition();
        VProductionData->setText(t.toUpper());
        VProductionData->setCursorPosition(caret);
    });

    LReadState = label("LReadState");
    lay->addWidget(LReadState);

    GBKVXiHub = new QGroupBox(QStringLiteral(" KVXiHub "), this);
    GBKVXiHub->setObjectName(QStringLiteral("GBKVXiHub"));
    auto* hubLay = new QFormLayout(GBKVXiHub);
    LKVXiHubVersion = label("LKVXiHubVersion");
    hubLay->addRow(label("LKVXiHubVersionCaption", QStringLiteral("Version:")), LKVXiHubVersion);
    lay->addWidget(GBKVXiHub);

    auto button = [this](const char* name, const QString& caption, const QString& hint) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty()) b->setToolTip(hint);
        return b;
    };
    BtnRead = button("BtnRead", QStringLiteral("Read"), QStringLiteral("read identification data out of module EEPROM"));
    BtnChange = button("BtnChange", QStringLiteral("Change"), QStringLiteral("enable changes"));
    BtnClose = button("BtnClose", QStringLiteral("Close"), QString());
    BtnWrite = button("BtnWrite", QStringLiteral(" Write"), QStringLiteral("write new hardware id to EEPROM"));
    BtnDefaults = button("BtnDefaults", QStringLiteral("Defaults"), QStringLiteral("sets default values according to hardware type"));
    BtnCancel = button("BtnCancel", QStringLiteral("Cancel"), QString());
    BtnHelp1 = button("BtnHelp1", QStringLiteral("Help"), QString());
    BtnHelp2 = button("BtnHelp2", QStringLiteral("Help"), QString());
    // The two button rows are shown alternately by SetChangeMode, one per mode.
    auto* readRow = new QHBoxLayout;
    for (QPushButton* b : {BtnRead, BtnChange, BtnClose, BtnHelp1}) readRow->addWidget(b);
    auto* writeRow = new QHBoxLayout;
    for (QPushButton* b : {BtnWrite, BtnDefaults, BtnCancel, BtnHelp2}) writeRow->addWidget(b);
    lay->addLayout(readRow);
    lay->addLayout(writeRow);
    connect(BtnRead, &QPushButton::clicked, this, &TWinModuleIdData::BtnReadClick);
    connect(BtnChange, &QPushButton::clicked, this, &TWinModuleIdData::BtnChangeClick);
    connect(BtnClose, &QPushButton::clicked, this, [this] { HideForm(); });
    connect(BtnWrite, &QPushButton::clicked, this, &TWinModuleIdData::BtnWriteClick);
    connect(BtnDefaults, &QPushButton::clicked, this, &TWinModuleIdData::BtnDefaultsClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TWinModuleIdData::BtnCancelClick);
    connect(BtnHelp1, &QPushButton::clicked, this, &TKVXDebugForm::FormHelp);
    connect(BtnHelp2, &QPushButton::clicked, this, &TKVXDebugForm::FormHelp);

    connect(&FEngine, &TModuleIdData::Changed, this, &TWinModuleIdData::ShowEngine);
    connect(&FEngine, &TModuleIdData::HwIdReceived, this, &TWinModuleIdData::ShowHwId);
    // Starts in read mode, and ShowEngine fills the labels from the engine's current values before
    // the form is created.
    SetChangeMode(false);
    ShowEngine();
    FormCreate();
    SetSaveFormToIni(true);
}

// Starts the engine and returns to read mode; unfinished edits are not written.
void TWinModuleIdData::Start() {
    FEngine.Start();
    SetChangeMode(false);
}

// Withdrawing the permission also ends change mode. The Change button is visible only when changes
// are allowed and the window is in read mode.
void TWinModuleIdData::SetChangeAllowed(bool allowed) {
    FChangeAllowed = allowed;
    if (!allowed && FChangeMode) SetChangeMode(false);
    BtnChange->setVisible(allowed && !FChangeMode);
}

// Outside change mode every hardware field is read-only and the read-mode button row replaces the
// write-mode row.
void TWinModuleIdData::SetChangeMode(bool on) {
    FChangeMode = on;
    for (QLineEdit* e : std::initializer_list<QLineEdit*>{VCanAddress, VProductionData, VPcbIdNumber, VPcbRelease,
                                                         VModuleIdNumber, VPartsListRelease})
        e->setReadOnly(!on);
    BtnRead->setVisible(!on);
    BtnChange->setVisible(!on && FChangeAllowed);
    BtnClose->setVisible(!on);
    BtnHelp1->setVisible(!on);
    BtnWrite->setVisible(on);
    BtnDefaults->setVisible(on);
    BtnCancel->setVisible(on);
    BtnHelp2->setVisible(on);
}

// No read starts on showing while the user is editing.
void TWinModuleIdData::FormShow() {
    if (!FChangeMode) FEngine.Read();
}

void TWinModuleIdData::BtnReadClick() { FEngine.Read(); }

void TWinModuleIdData::BtnChangeClick() {
    if (FChangeAllowed) SetChangeMode(true);
}

// Leaves change mode without writing. The edited texts stay in the fields until the next
// HwIdReceived refills them.
void TWinModuleIdData::BtnCancelClick() { SetChangeMode(false); }

void TWinModuleIdData::BtnWriteClick() {
    SetChangeMode(false);
    // Texts collects the six field strings, and IdWriteOf converts them into what the engine
    // writes.
    FEngine.Write(IdWriteOf(Texts())); // without a password nothing is sent and nothing said
}

void TWinModuleIdData::BtnDefaultsClick() {
    QString pcb, module;
    // Needs the HardwareType function to be set and DefaultPartsNumbers to succeed; otherwise the
    // fields stay unchanged. Only the two parts numbers are replaced, and both are grouped.
    if (!HardwareType || !DefaultPartsNumbers(HardwareType(), &pcb, &module)) return;
    VPcbIdNumber->setText(GroupPartsNr(pcb));
    VModuleIdNumber->setText(GroupPartsNr(module));
}

// The field order follows the order of the TModuleIdTexts members.
TModuleIdTexts TWinModuleIdData::Texts() const {
    return {VCanAddress->text(), VProductionData->text(), VPcbIdNumber->text(),
            VPcbRelease->text(), VModuleIdNumber->text(), VPartsListRelease->text()};
}

// Uppercases and regroups the text with the caret passed along. setText runs only when grouping
// changed the text.
void TWinModuleIdData::PartsNrEdited(QLineEdit* edit) {
    int caret = edit->cursorPosition();
    const QString grouped = GroupPartsNr(edit->text().toUpper(), caret);
    if (grouped != edit->text()) edit->setText(grouped);
    edit->setCursorPosition(caret);
}

void TWinModuleIdData::ShowEngine() {
    LSwVersion->setText(FEngine.SwVersion);
    LSwDate->setText(FEngine.SwDate);
    LSwTime->setText(FEngine.SwTime);
    LSwBuildNumber->setText(FEngine.SwBuildNumber);
    LSwBuildType->setText(FEngine.SwBuildType);
    LKVXiHubVersion->setText(FEngine.ControllerVersion);
    // Three states: a read in progress, the time of the last read, or an empty label before any
    // read.
    if (FEngine.Reading)
        LReadState->setText(QStringLiteral("Reading…"));
    else if (FEngine.LastRead.isValid())
        LReadState->setText(QStringLiteral("Read at %1").arg(FEngine.LastRead.toString(QStringLiteral("HH:mm:ss"))));
    else
        LReadState->clear();
}

void TWinModuleIdData::ShowHwId() {
    // The hardware type updates even in change mode; only the editable fields are left alone.
    LHwType->setText(GetHwTypeString(FEngine.HwId.HardwareType));
    if (FChangeMode) return; // the user's edits stay until written or cancelled
    const TModuleIdTexts t = IdTextsOf(FEngine.HwId);
    VCanAddress->SetText(t.CanAddress);
    VProductionData->setText(t.ProductionData);
    VPcbIdNumber->setText(t.PcbIdNumber);
    VPcbRelease->SetText(t.PcbRelease);
    VModuleIdNumber->setText(t.ModuleIdNumber);
    VPartsListRelease->SetText(t.PartsListRelease);
}
