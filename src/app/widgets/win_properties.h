#pragma once
// The "Properties" window: the user's authority level with its password, the update search in the
// update folders, the display option and whether several instances may run at once. Its settings
// are in section "WinProperties": "CBUpdateOnStart", "CBAutoUpdate", "UserLevel" (bound to this
// computer), "VAllowMultipleInstances", "VChangeScreenResolution", the update folders
// "VUpdateLink0".. and the publisher keyring "UpdateKeyring" that verifies update files.

#include "authority_level.h"
#include "kvx_debug_form.h"
#include "update_search.h"

#include <QByteArray>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TMessageBox;

struct TDesktop {
    bool SettingsChanged = false;
    int Height = 0;
    int Width = 0;
    int BitsPerPixel = 0;
    int FontSize = 0;
};

constexpr int DefaultScreenWidth = 1280;
constexpr int DefaultScreenHeight = 1024;
constexpr int DefaultScreenBPP = 32;
constexpr int DefaultFontSize = 96;

class TWinProperties : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr int PasswordTimeoutInterval = 10000;
    static constexpr int FirstUpdateInterval = 3000;
    static constexpr int UpdateInterval = 60000;
    // The pause in typing after which the password is checked.
    static constexpr int PasswordCheckPause = 300;

    TWinProperties(TWindowHost* host, const TAuthorityPasswords& passwords, const QByteArray& machineId,
                   const TFileVersion& currentVersion, QWidget* parent = nullptr);
    ~TWinProperties() override;

    TAuthorityLevel AuthorityLevel() const { return FAuthorityLevel; }
    TDesktop Desktop;
    QString CurrentVersion;
    QString UpdateVersion;
    QString UpdateVersionFile;

    // The file version of a program file as text (see GetVersionInfoStr of the update search); the
    // running program's own version comes from the application.
    QString GetVersionInfoStr(const QString& fileName, int parts, const QString& delimiter) const;

    // Checks the password text: restarts the time-out and refills the chooser when the level it
    // allows differs from the chooser's index. Always false.
    bool CheckAuthority();
    void SetAuthorityLevelList(TAuthorityLevel maxLevel);
    void WriteSettings();
    void ReadSettings();
    // Only at developer level; fills CurrentVersion, UpdateVersion, UpdateVersionFile.
    bool SearchUpdates();
    // The "Update" button and the update timer: search, and offer a newer version.
    void BtnUpdateNowClick();
    // The "OK" button.
    void BtnOkClick();
    void PasswordTimeoutFired();
    void UpdateTimerFired();
    void UpdateBoxLogic();

    QComboBox* VAuthorityLevel;
    QLineEdit* VPassword;
    QPlainTextEdit* VUpdateLink;
    QPushButton* BtnUpdate;
    QCheckBox* CBAutoUpdate;
    QCheckBox* CBUpdateOnStart;
    QCheckBox* VChangeScreenResolution;
    QCheckBox* VAllowMultipleInstances;
    QPushButton* BtnOk;
    QTimer* UpdateTimer;
    QTimer* PasswordTimeout;
    QTimer* PasswordCheckDelay;
    // How often the password was compared with the stored hashes.
    int CheckCount() const { return FCheckCount; }
    TMessageBox* UpdateBox;
    // The publisher keyring that update files are verified against.
    QString UpdateKeyring;

signals:
    // OK was pressed: the main window applies the level (expert mode, authority manager).
    void AuthorityLevelApplied(TAuthorityLevel level);
    // A verified copy of the update was started: the tool ends.
    void UpdateStarted(const QString& file);

protected:
    void FormShow() override;

    // The private folder that update files are copied to before they are checked and started.
    QString UpdateFolder() const;
    TUpdateInstaller* Installer() const { return FInstaller; }

private:
    QStringList UpdateFolders() const;

    TAuthorityPasswords FPasswords;
    QByteArray FMachineId;
    TFileVersion FCurrentVersion;
    TAuthorityLevel FAuthorityLevel = alNormal;
    int FCheckCount = 0;
    TUpdateInstaller* FInstaller = nullptr;
};
