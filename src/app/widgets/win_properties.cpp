/*
 * Builds the properties window and drives two timed flows: password entry that re-derives the
 * authority levels on offer, and a repeated update search. Each key in the password field restarts
 * a short check delay and a longer clear-out time-out. A pause or Enter runs CheckAuthority, which
 * refills the level chooser, and OK turns the chosen index into the applied level. The update
 * timer first fires after FirstUpdateInterval and then every UpdateInterval while Auto is ticked.
 * Each tick, like the Update button, searches the update folders and, once the user agrees, hands
 * the file to the installer, whose result either emits UpdateStarted or shows a warning.
 */
#include "win_properties.h"

#include "ini_file_x.h"
#include "message_box.h"
#include "window_host.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Every key this window reads or writes lives under this section, so renaming it leaves the stored
// values behind unread.
const QString cSection = QStringLiteral("WinProperties");
// The update folders at delivery: the service department's shares as mounted on the PCs.
const QStringList cDefaultUpdateLinks = {QStringLiteral("/mnt/kvx-service/KvxTestTool/Release"),
                                         QStringLiteral("/mnt/kvx-service/KvxTestTool/Beta"),
                                         QStringLiteral("/mnt/kvx-development/KvxTestTool/Setup")};
} // namespace

// The tail order matters: ReadSettings sets the check boxes with their signals blocked, so
// UpdateBoxLogic must run afterwards to start or stop the update timer. SetAuthorityLevelList must
// follow ReadSettings so the chooser offers the stored level.
TWinProperties::TWinProperties(TWindowHost* host, const TAuthorityPasswords& passwords, const QByteArray& machineId,
                               const TFileVersion& currentVersion, QWidget* parent)
    : TKVXDebugForm(host, QStringLiteral("WinProperties"), QStringLiteral("Properties"), parent),
      FPasswords(passwords), FMachineId(machineId), FCurrentVersion(currentVersion) {
    auto* updates = new QGroupBox(QStringLiteral(" Update Links "), this);
    VUpdateLink = new QPlainTextEdit(updates);
    VUpdateLink->setObjectName(QStringLiteral("VUpdateLink"));
    // These links stay only until ReadSettings finds a stored list; an empty stored list keeps
    // them.
    VUpdateLink->setPlainText(cDefaultUpdateLinks.join(QLatin1Char('\n')));
    BtnUpdate = new QPushButton(QStringLiteral("Update"), updates);
    BtnUpdate->setObjectName(QStringLiteral("BtnUpdate"));
    BtnUpdate->setToolTip(QStringLiteral("update now"));
    CBAutoUpdate = new QCheckBox(QStringLiteral("Auto"), updates);
    CBAutoUpdate->setObjectName(QStringLiteral("CBAutoUpdate"));
    CBUpdateOnStart = new QCheckBox(QStringLiteral("On Start"), updates);
    CBUpdateOnStart->setObjectName(QStringLiteral("CBUpdateOnStart"));
    // ReadSettings falls back to the current state, so with no stored key On Start stays ticked
    // and the update timer starts.
    CBUpdateOnStart->setChecked(true);
    auto* ul = new QGridLayout(updates);
    // The link box spans all three rows beside the button and the two check boxes.
    ul->addWidget(VUpdateLink, 0, 0, 3, 1);
    ul->addWidget(BtnUpdate, 0, 1);
    ul->addWidget(CBAutoUpdate, 1, 1);
    ul->addWidget(CBUpdateOnStart, 2, 1);

    auto* display = new QGroupBox(QStringLiteral(" Display "), this);
    VChangeScreenResolution =
        new QCheckBox(QStringLiteral("Change screen resolution to minimum required value (1280 x1024)"), display);
    VChangeScreenResolution->setObjectName(QStringLiteral("VChangeScreenResolution"));
    (new QVBoxLayout(display))->addWidget(VChangeScreenResolution);

    auto* application = new QGroupBox(QStringLiteral(" Application "), this);
    VAllowMultipleInstances = new QCheckBox(QStringLiteral("Allow Multiple Instances"), application);
    VAllowMultipleInstances->setObjectName(QStringLiteral("VAllowMultipleInstances"));
    (new QVBoxLayout(application))->addWidget(VAllowMultipleInstances);

    auto* authority = new QGroupBox(QStringLiteral(" Authority Level "), this);
    VAuthorityLevel = new QComboBox(authority);
    VAuthorityLevel->setObjectName(QStringLiteral("VAuthorityLevel"));
    VPassword = new QLineEdit(authority);
    VPassword->setObjectName(QStringLiteral("VPassword"));
    VPassword->setEchoMode(QLineEdit::Password);
    auto* al = new QHBoxLayout(authority);
    al->addWidget(VAuthorityLevel);
    al->addWidget(new QLabel(QStringLiteral("Password:"), authority));
    al->addWidget(VPassword, 1);

    BtnOk = new QPushButton(QStringLiteral("OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    auto* main = new QVBoxLayout(this);
    main->addWidget(updates);
    main->addWidget(display);
    main->addWidget(application);
    main->addWidget(authority);
    main->addWidget(BtnOk, 0, Qt::AlignRight);

    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    // The first tick comes after FirstUpdateInterval (3000 ms); UpdateTimerFired then switches the
    // interval to UpdateInterval (60000 ms).
    UpdateTimer->setInterval(FirstUpdateInterval);
    PasswordTimeout = new QTimer(this);
    PasswordTimeout->setObjectName(QStringLiteral("PasswordTimeout"));
    PasswordTimeout->setInterval(PasswordTimeoutInterval);
    // Single-shot: 10000 ms after the last key or check, PasswordTimeoutFired clears the password
    // once.
    PasswordTimeout->setSingleShot(true);
    // The box is parented to the host's main window when there is one, otherwise to this window.
    UpdateBox = new TMessageBox(host ? host->MainWidget() : this);

    // Each comparison derives two salted hashes on purpose slowly: it runs when typing pauses or on
    // Enter, not on every key press. The time-out restarts with every key.
    PasswordCheckDelay = new QTimer(this);
    PasswordCheckDelay->setObjectName(QStringLiteral("PasswordCheckDelay"));
    PasswordCheckDelay->setInterval(PasswordCheckPause);
    PasswordCheckDelay->setSingleShot(true);
    connect(PasswordCheckDelay, &QTimer::timeout, this, [this] {
        // Text cleared since the key press is not checked here; the time-out path handles the
        // empty password.
        if (!VPassword->text().isEmpty()) CheckAuthority();
    });
    connect(VPassword, &QLineEdit::textChanged, this, [this](const QString& t) {
        // Clearing the field (on OK or on time-out) arrives here with empty text and must arm
        // neither timer, otherwise clearing would restart the time-out forever.
        if (t.isEmpty()) return;
        PasswordTimeout->start();
        PasswordCheckDelay->start();
    });
    connect(VPassword, &QLineEdit::returnPressed, this, [this] {
        // Enter only forces a pending check; with no key since the last check it does nothing, so
        // repeated Enter costs no extra slow comparison.
        if (!PasswordCheckDelay->isActive()) return;
        PasswordCheckDelay->stop();
        CheckAuthority();
    });
    // Picking a level stops both timers so that neither a late check nor the time-out refills the
    // list and overwrites the choice before OK.
    connect(VAuthorityLevel, qOverload<int>(&QComboBox::activated), PasswordTimeout, &QTimer::stop);
    connect(VAuthorityLevel, qOverload<int>(&QComboBox::activated), PasswordCheckDelay, &QTimer::stop);
    connect(PasswordTimeout, &QTimer::timeout, this, &TWinProperties::PasswordTimeoutFired);
    connect(UpdateTimer, &QTimer::timeout, this, &TWinProperties::UpdateTimerFired);
    FInstaller = new TUpdateInstaller(this);
    connect(FInstaller, &TUpdateInstaller::Finished, this, [this](TSignatureCheck check, const QString& started) {
        // Any result other than scOK is turned into text by SignatureCheckText and shown as a
        // warning; nothing is emitted then.
        if (check == scOK) {
            emit UpdateStarted(started);
            return;
        }
        UpdateBox->Show(SignatureCheckText(check), QStringLiteral("KVX Test Tool Update"), mbFlag(mbOk) | mbFlag(mbIconWarning));
    });
    connect(BtnUpdate, &QPushButton::clicked, this, &TWinProperties::BtnUpdateNowClick);
    connect(BtnOk, &QPushButton::clicked, this, &TWinProperties::BtnOkClick);
    // Either box toggling reruns UpdateBoxLogic, which keeps the two boxes and the timer
    // consistent.
    connect(CBAutoUpdate, &QCheckBox::toggled, this, &TWinProperties::UpdateBoxLogic);
    connect(CBUpdateOnStart, &QCheckBox::toggled, this, &TWinProperties::UpdateBoxLogic);

    // The desktop as it is; there is no display mode switching here, the option is only kept.
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        // With no primary screen Desktop keeps its zero defaults.
        Desktop.Width = s->geometry().width();
        Desktop.Height = s->geometry().height();
        Desktop.BitsPerPixel = s->depth();
        Desktop.FontSize = int(s->logicalDotsPerInch());
    }

    FormCreate();
    // The window keeps its own keys; the generic window storage would erase them.
    SetSaveFormToIni(false);
    ReadSettings();
    SetAuthorityLevelList(FAuthorityLevel);
    UpdateBoxLogic();
}

// Settings are written here too, so check box and link changes persist even when OK is never
// pressed; without a host WriteSettings returns at once.
TWinProperties::~TWinProperties() { WriteSettings(); }

QString TWinProperties::UpdateFolder() const {
    // Beside the user's ini file, private to the user.
    const QString ini = Host() ? Host()->Ini().FileName() : QString();
    // Example: ini "/home/u/cfg/tool.ini" gives "/home/u/cfg/Update"; with no ini name, home path
    // plus "/." makes the home folder the directory, giving "<home>/Update".
    return QFileInfo(ini.isEmpty() ? QDir::homePath() + QStringLiteral("/.") : ini).absoluteDir().filePath(QStringLiteral("Update"));
}

// Splits the link text by lines, trims each and drops blank ones, keeping order and duplicates: "
// /a \n\n/b" gives "/a", "/b".
QStringList TWinProperties::UpdateFolders() const {
    QStringList r;
    for (const QString& l : VUpdateLink->toPlainText().split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty()) r << l.trimmed();
    return r;
}

// Needs a host; every key falls back to a default: the two update boxes to their current state,
// the two options to false, the level to the decoded text "0".
void TWinProperties::ReadSettings() {
    if (!Host()) return;
    TIniFileX& ini = Host()->Ini();
    ini.Open();
    // Signals stay quiet while reading; the update logic runs once afterwards.
    const bool b1 = CBUpdateOnStart->blockSignals(true), b2 = CBAutoUpdate->blockSignals(true);
    CBUpdateOnStart->setChecked(ini.ReadBool(cSection, QStringLiteral("CBUpdateOnStart"), CBUpdateOnStart->isChecked()));
    CBAutoUpdate->setChecked(ini.ReadBool(cSection, QStringLiteral("CBAutoUpdate"), CBAutoUpdate->isChecked()));
    CBUpdateOnStart->blockSignals(b1);
    CBAutoUpdate->blockSignals(b2);
    VAllowMultipleInstances->setChecked(ini.ReadBool(cSection, QStringLiteral("VAllowMultipleInstances"), false));
    VChangeScreenResolution->setChecked(ini.ReadBool(cSection, QStringLiteral("VChangeScreenResolution"), false));
    // The level is stored encoded together with FMachineId, so decoding depends on this computer's
    // id.
    FAuthorityLevel = DecodeUserLevel(ini.ReadString(cSection, QStringLiteral("UserLevel"), QStringLiteral("0")), FMachineId);
    const QStringList links = ini.ReadCombo(cSection, QStringLiteral("VUpdateLink"));
    if (!links.isEmpty()) VUpdateLink->setPlainText(links.join(QLatin1Char('\n')));
    UpdateKeyring = ini.ReadString(cSection, QStringLiteral("UpdateKeyring"), QString());
    ini.Close();
}

// Writes the same keys ReadSettings reads, encoding the level with FMachineId.
void TWinProperties::WriteSettings() {
    if (!Host()) return;
    TIniFileX& ini = Host()->Ini();
    ini.Open();
    ini.WriteBool(cSection, QStringLiteral("CBUpdateOnStart"), CBUpdateOnStart->isChecked());
    ini.WriteBool(cSection, QStringLiteral("CBAutoUpdate"), CBAutoUpdate->isChecked());
    ini.WriteBool(cSection, QStringLiteral("VAllowMultipleInstances"), VAllowMultipleInstances->isChecked());
    ini.WriteBool(cSection, QStringLiteral("VChangeScreenResolution"), VChangeScreenResolution->isChecked());
    ini.WriteString(cSection, QStringLiteral("UserLevel"), EncodeUserLevel(FAuthorityLevel, FMachineId));
    const QStringList folders = UpdateFolders();
    // Every key starting with "VUpdateLink" is deleted first, so a shorter list leaves no entries
    // of an earlier, longer list: three stored links and two now would otherwise read back as
    // three.
    for (const QString& key : ini.ReadSection(cSection))
        if (key.startsWith(QLatin1String("VUpdateLink"), Qt::CaseInsensitive)) ini.DeleteKey(cSection, key);
    ini.WriteCombo(cSection, QStringLiteral("VUpdateLink"), folders);
    ini.WriteString(cSection, QStringLiteral("UpdateKeyring"), UpdateKeyring);
    ini.Close();
}

// Each call counts in FCheckCount and restarts the time-out, so the password is cleared 10000 ms
// after the last check. The chooser is refilled only when the password's maximum level, as an int,
// differs from the chooser's index, which SetAuthorityLevelList leaves on the top entry.
bool TWinProperties::CheckAuthority() {
    ++FCheckCount;
    PasswordTimeout->start();
    const TAuthorityLevel maxLevel = FPasswords.MaxLevelForPassword(VPassword->text());
    if (int(maxLevel) != VAuthorityLevel->currentIndex()) SetAuthorityLevelList(maxLevel);
    return false;
}

// Replaces all entries with those allowed up to maxLevel and selects the last; an empty list
// leaves index -1.
void TWinProperties::SetAuthorityLevelList(TAuthorityLevel maxLevel) {
    VAuthorityLevel->clear();
    VAuthorityLevel->addItems(AuthorityLevelList(maxLevel));
    VAuthorityLevel->setCurrentIndex(VAuthorityLevel->count() - 1);
}

// The first stop covers a call made while the timer is still running; clearing the field arms
// nothing, and CheckAuthority then rechecks the empty password.
void TWinProperties::PasswordTimeoutFired() {
    PasswordTimeout->stop();
    VPassword->clear();
    CheckAuthority();
    PasswordTimeout->stop(); // nothing typed: no new time-out
}

void TWinProperties::BtnOkClick() {
    PasswordTimeout->stop();
    // The index is clamped into 0..alDeveloper, so an empty chooser (-1) applies level 0.
    FAuthorityLevel = TAuthorityLevel(qBound(0, VAuthorityLevel->currentIndex(), int(alDeveloper)));
    VPassword->clear();
    // Settings are stored before the window hides and the signal goes out, so receivers see the
    // stored level.
    WriteSettings();
    HideForm();
    emit AuthorityLevelApplied(FAuthorityLevel);
}

// Showing rebuilds the chooser from the applied level, dropping a level unlocked by password but
// never confirmed with OK.
void TWinProperties::FormShow() { SetAuthorityLevelList(FAuthorityLevel); }

// Auto forces On Start ticked and locks it, with signals blocked so this slot does not re-enter
// itself. The timer runs while either box is ticked; an active timer is not restarted, so its
// interval and phase are kept.
void TWinProperties::UpdateBoxLogic() {
    if (CBAutoUpdate->isChecked()) {
        const bool b = CBUpdateOnStart->blockSignals(true);
        CBUpdateOnStart->setChecked(true);
        CBUpdateOnStart->blockSignals(b);
        CBUpdateOnStart->setEnabled(false);
    } else {
        CBUpdateOnStart->setEnabled(true);
    }
    const bool enable = CBAutoUpdate->isChecked() || CBUpdateOnStart->isChecked();
    if (enable && !UpdateTimer->isActive()) UpdateTimer->start();
    else if (!enable) UpdateTimer->stop();
}

void TWinProperties::UpdateTimerFired() {
    // With only On Start ticked the timer stops after this first tick, so On Start means one
    // search about 3000 ms after start; with Auto it keeps running every 60000 ms.
    UpdateTimer->setInterval(UpdateInterval);
    if (!CBAutoUpdate->isChecked()) UpdateTimer->stop();
    BtnUpdateNowClick();
}

bool TWinProperties::SearchUpdates() {
    CurrentVersion.clear();
    UpdateVersion.clear();
    UpdateVersionFile.clear();
    // Below developer level the three fields stay cleared and no folder is searched.
    if (FAuthorityLevel < alDeveloper) return false;
    const TUpdateCandidate c = SearchUpdateFolders(UpdateFolders(), FCurrentVersion);
    CurrentVersion = c.CurrentVersion;
    UpdateVersion = c.UpdateVersion;
    UpdateVersionFile = c.UpdateVersionFile;
    return c.Found();
}

void TWinProperties::BtnUpdateNowClick() {
    // With no newer version found nothing is shown.
    if (!SearchUpdates()) return;
    const TUpdateCandidate c{CurrentVersion, UpdateVersion, UpdateVersionFile};
    const QString text = UpdateMessageText(c, LatestChanges(QFileInfo(UpdateVersionFile).absolutePath()));
    // The file name is copied into the callback, so a later search that changes UpdateVersionFile
    // cannot change what a Yes installs.
    const QString file = UpdateVersionFile;
    UpdateBox->Show(text, QStringLiteral("KVX Test Tool Update"),
                    mbFlag(mbYes) | mbFlag(mbNo) | mbFlag(mbIconQuestion), [this, file] {
                        // Copied, checked without blocking the window, and only the copy runs.
                        FInstaller->Start(file, UpdateKeyring, UpdateFolder());
                    });
}

QString TWinProperties::GetVersionInfoStr(const QString& fileName, int parts, const QString& delimiter) const {
    // Absolute paths are compared, so the running executable reports FCurrentVersion while any
    // other file's version is read from its file name.
    const bool self = QFileInfo(fileName).absoluteFilePath() ==
                      QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    const TFileVersion v = self ? FCurrentVersion : VersionFromFileName(fileName);
    // The scope prefix calls the namespace-level function rather than this member of the same
    // name.
    return ::GetVersionInfoStr(v, parts, delimiter);
}
