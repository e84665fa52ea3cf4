/*
 * Builds the Debug window on top of TKVXDebugForm: a grid of variable rows (name, previous value,
 * new value), check boxes that copy their flags into the owned TDebugValues, and buttons to save
 * the recorded list, open the two list files, or end debugging. TDebugValues reports changes
 * through its Changed signal, and Refresh then copies every row and the current line into the
 * labels. Geometry and check box states go under the window's own ini keys through ReadSettings
 * and WriteSettings, not through the base class's generic storage. ReadSettings needs FormCreate
 * to have run, so that FrameWidget is already the MDI frame.
 */
#include "debug_frm.h"

#include "ini_file_x.h"
#include "message_box.h"
#include "window_host.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

TDebugFrm::TDebugFrm(TWindowHost* host, const QString& folder, QWidget* parent)
    : TKVXDebugForm(host, QStringLiteral("DebugFrm"), QStringLiteral("Debug"), parent), FValues(folder) {
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("variable"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("previous"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("new"), this), 0, 2);
    // Grid row i+1 holds variable i+1, and the object names end with that 1-based number: i = 0
    // gives varLbl1, ergLbl1 and ergLbl1new.
    for (int i = 0; i < TDebugValues::VarCount; ++i) {
        const QString n = QString::number(i + 1);
        varLbl[size_t(i)] = new QLabel(this);
        varLbl[size_t(i)]->setObjectName(QStringLiteral("varLbl") + n);
        ergLbl[size_t(i)] = new QLabel(this);
        ergLbl[size_t(i)]->setObjectName(QStringLiteral("ergLbl") + n);
        ergLblNew[size_t(i)] = new QLabel(this);
        ergLblNew[size_t(i)]->setObjectName(QStringLiteral("ergLbl") + n + QStringLiteral("new"));
        grid->addWidget(varLbl[size_t(i)], i + 1, 0);
        grid->addWidget(ergLbl[size_t(i)], i + 1, 1);
        grid->addWidget(ergLblNew[size_t(i)], i + 1, 2);
    }
    enableDbgCB = new QCheckBox(QStringLiteral("enable Debug"), this);
    enableDbgCB->setObjectName(QStringLiteral("enableDbgCB"));
    detailCB = new QCheckBox(QStringLiteral("Details"), this);
    detailCB->setObjectName(QStringLiteral("detailCB"));
    TimeStampCB = new QCheckBox(QStringLiteral("Timestamp"), this);
    TimeStampCB->setObjectName(QStringLiteral("TimeStampCB"));
    CBStayOnTop = new QCheckBox(QStringLiteral("Stay on Top"), this);
    CBStayOnTop->setObjectName(QStringLiteral("CBStayOnTop"));
    // These boxes are checked before the toggled handlers below are connected, so FValues never
    // hears this initial state. Later, ReadSettings reaches FValues only for a box whose stored
    // value differs from checked.
    for (QCheckBox* c : {enableDbgCB, detailCB, TimeStampCB}) c->setChecked(true);
    BtnSaveList = new QPushButton(QStringLiteral("save List"), this);
    // Save List stays disabled until StartDebug, and SaveList disables it again.
    BtnSaveList->setEnabled(false);
    BtnShowList = new QPushButton(QStringLiteral("show List"), this);
    BtnShowList2 = new QPushButton(QStringLiteral("show List2"), this);
    BtnEndDebug = new QPushButton(QStringLiteral("End Debug"), this);
    LblLine = new QLabel(QStringLiteral("Line : 0"), this);
    LblLine->setObjectName(QStringLiteral("LblLine"));
    auto* checks = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(enableDbgCB), static_cast<QWidget*>(detailCB),
                       static_cast<QWidget*>(TimeStampCB), static_cast<QWidget*>(CBStayOnTop)})
        checks->addWidget(w);
    auto* buttons = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(BtnSaveList), static_cast<QWidget*>(BtnShowList),
                       static_cast<QWidget*>(BtnShowList2), static_cast<QWidget*>(BtnEndDebug)})
        buttons->addWidget(w);
    buttons->addStretch(1);
    buttons->addWidget(LblLine);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addLayout(checks);
    v->addLayout(buttons);
    ErrorBox = new TMessageBox(this);

    connect(&FValues, &TDebugValues::Changed, this, &TDebugFrm::Refresh);
    connect(enableDbgCB, &QCheckBox::toggled, this, [this](bool on) { FValues.Enabled = on; });
    connect(detailCB, &QCheckBox::toggled, this, [this](bool on) { FValues.Details = on; });
    connect(TimeStampCB, &QCheckBox::toggled, this, [this](bool on) { FValues.TimeStamp = on; });
    connect(BtnSaveList, &QPushButton::clicked, this, &TDebugFrm::SaveList);
    // Each button opens the path that FValues.FileName returns for 1 (and for 2 below) with the
    // desktop's default handler.
    connect(BtnShowList, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(FValues.FileName(1))); });
    connect(BtnShowList2, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(FValues.FileName(2))); });
    // The signal is emitted before the window hides, so receivers connected directly still see the
    // window as visible.
    connect(BtnEndDebug, &QPushButton::clicked, this, [this] {
        emit EndDebugRequested();
        HideForm();
    });
    // Changing a window flag in Qt hides a visible widget. The visibility is therefore taken
    // before the change and the form is shown again afterwards. The flag goes on the frame, which
    // is the MDI subwindow when there is one.
    connect(CBStayOnTop, &QCheckBox::toggled, this, [this](bool on) {
        QWidget* frame = FrameWidget();
        const bool shown = IsFormVisible();
        frame->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (shown) ShowForm();
    });

    // FormCreate must come first: it creates the MDI frame that ReadSettings positions, and it
    // sets FSaveFormToIni to true. The following call is placed after it; with that flag off, the
    // base class neither restores nor stores this window's section.
    FormCreate();
    SetSaveFormToIni(false); // the window keeps its own keys
    ReadSettings();
}

// The settings are also written on destruction; the base destructor runs after this one.
TDebugFrm::~TDebugFrm() { WriteSettings(); }

void TDebugFrm::ReadSettings() {
    // Without a host there is no ini file, so the designed geometry and the checked boxes stay.
    if (!Host()) return;
    TIniFileX& ini = Host()->Ini();
    const QString s = objectName();
    ini.Open();
    const int top = ini.ReadInteger(s, QStringLiteral("Top"), 100, 0, 100000);
    const int left = ini.ReadInteger(s, QStringLiteral("Left"), 100, 0, 100000);
    const int w = ini.ReadInteger(s, QStringLiteral("Width"), 500, 50, 100000);
    const int h = ini.ReadInteger(s, QStringLiteral("Height"), 500, 50, 100000);
    FrameWidget()->setGeometry(left, top, w, h);
    // setChecked emits toggled only when the state actually changes, and that signal is what hands
    // the stored flag to FValues.
    enableDbgCB->setChecked(ini.ReadBool(s, QStringLiteral("enableDbg"), true));
    detailCB->setChecked(ini.ReadBool(s, QStringLiteral("detailCB"), true));
    TimeStampCB->setChecked(ini.ReadBool(s, QStringLiteral("TimeStampCB"), true));
    ini.Close();
}

void TDebugFrm::WriteSettings() {
    if (!Host()) return;
    TIniFileX& ini = Host()->Ini();
    const QString s = objectName();
    // The frame's geometry is used, so under MDI this is the subwindow's position inside the area.
    const QRect g = FrameWidget()->geometry();
    ini.Open();
    // Negative coordinates are stored as 0, matching ReadSettings's lower bound; a frame dragged
    // to x = -20 is saved with Left 0.
    ini.WriteInteger(s, QStringLiteral("Top"), qMax(0, g.top()));
    ini.WriteInteger(s, QStringLiteral("Left"), qMax(0, g.left()));
    ini.WriteInteger(s, QStringLiteral("Width"), g.width());
    ini.WriteInteger(s, QStringLiteral("Height"), g.height());
    ini.WriteBool(s, QStringLiteral("enableDbg"), enableDbgCB->isChecked());
    ini.WriteBool(s, QStringLiteral("detailCB"), detailCB->isChecked());
    ini.WriteBool(s, QStringLiteral("TimeStampCB"), TimeStampCB->isChecked());
    ini.Close();
}

void TDebugFrm::closeEvent(QCloseEvent* event) {
    WriteSettings();
    TKVXDebugForm::closeEvent(event);
}

void TDebugFrm::StartDebug() {
    // Save List is enabled even when StartDebug returns an error text; any error is then shown in
    // the message box.
    const QString error = FValues.StartDebug();
    BtnSaveList->setEnabled(true);
    if (!error.isEmpty()) ShowError(error);
}

void TDebugFrm::SaveList() {
    const QString error = FValues.SaveList();
    // The button is disabled whether or not saving succeeded, so it allows one save per
    // StartDebug.
    BtnSaveList->setEnabled(false);
    if (!error.isEmpty()) ShowError(error);
}

void TDebugFrm::ShowError(const QString& text) {
    ErrorBox->Show(text, QStringLiteral("Error"), mbFlag(mbOk) | mbFlag(mbIconError));
}

void TDebugFrm::Refresh() {
    for (int i = 0; i < TDebugValues::VarCount; ++i) {
        // The TDebugValues accessors count from 1, hence i + 1.
        varLbl[size_t(i)]->setText(FValues.Label(i + 1));
        ergLbl[size_t(i)]->setText(FValues.PreviousValue(i + 1));
        ergLblNew[size_t(i)]->setText(FValues.NewValue(i + 1));
    }
    LblLine->setText(QStringLiteral("Line : ") + QString::number(FValues.ActLine()));
}
