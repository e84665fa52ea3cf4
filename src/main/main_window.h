#pragma once
// TKVXDebugWin, the main window: the MDI area in which every tool window lives, the menu that opens
// them and sends the module commands, the status bar with the link and module state, the hidden
// gestures for expert mode and the write password, language and help, and the orderly end.

#include "com_hub.h"
#include "window_host.h"
#include "window_manager.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QMdiArea;
class TKVXDebugForm;
class TKvxApplication;

// Status bar panels.
enum TStatusPanel { STBLifeCheck = 0, STBModuleType = 1, STBOperatingMode = 2, STBLoopSide = 3, STBLogStatus = 4, STBKVXLayer3 = 5 };

struct TMessageTypeInfo {
    const char* Title;
    int Icon;        // QMessageBox::Icon
    bool OkCancel;   // OK and Cancel, Cancel the default
};
// The seven message types of the module's status messages; an index above 6 is taken as 0.
const TMessageTypeInfo& MessageTypeOf(int index);

class TKVXDebugWin : public QMainWindow, public TWindowHost {
    Q_OBJECT
public:
    explicit TKVXDebugWin(TKvxApplication& app, QWidget* parent = nullptr);
    ~TKVXDebugWin() override;

    // ---- TWindowHost
    QMdiArea* MdiArea() const override { return FMdi; }
    QMenuBar* MainMenuBar() const override;
    QWidget* MainWidget() const override { return const_cast<TKVXDebugWin*>(this); }
    TAuthorityLevel AuthorityLevel() const override { return FLevel; }
    TIniFileX& Ini() override;
    TWindowManager* WindowManager() const override { return const_cast<TWindowManager*>(&FWindowManager); }
    void ShowHelpTopic(const QString& topic) override;
    QString LinkStatusText() const override;
    bool UsbSupervisionOn() const override;
    TComponentCompatibility* ComponentCompatibility() const override {
        return const_cast<TComponentCompatibility*>(&FCompatibility);
    }
    void SetComDialog(QDialog* dialog) { FComDialog = dialog; }

    // ---- Fields of the main window
    TPortStatus PortStatus;
    QString Language = QStringLiteral("Deutsch");
    bool ShowAbout = true;
    bool AskForClosingForms = true;
    bool DisplayModuleInterface = false;
    int PasswordActivationCounter = 0;
    QString SoftwareVersionDate;
    bool bComError = false;

    // ---- Operations
    // Registers receivers and hub events, the compatibility lists and the authority levels.
    void Start();
    // Opens a tool window (asks before closing the windows it excludes when AskForClosingForms is set).
    bool ShowWindow(TKVXDebugForm* aWindow);
    void SetLanguage(const QString& aLanguage);
    // Applies the authority level chosen in the settings window.
    void SetExpertMode();
    // The lowest level of this session whatever the settings say (the virtual module runs at the
    // expert level); it is never stored.
    void SetSessionLevel(TAuthorityLevel level) { FSessionLevel = level; }
    // The hidden chords: both Control keys and a letter ("E" expert mode, "D" debug window).
    void ToggleExpertChord();
    void ToggleDebugChord();
    // One click of the password gesture, on panel 0 or beside it.
    void PasswordClick(bool onPanel0);
    bool PasswordFieldVisible() const;
    void EnterPassword(const QString& text);
    void AbortApplication();
    void ShowAboutBox(bool atStart);

    void PortStatusEvent(const TPortStatus& status);
    void OperatingModeMessage(const TDebugDatagram& d);
    void CommonStatusMessage(const TDebugDatagram& d);

    QString PanelText(int panel) const;
    bool ErrorPanelVisible() const;
    QAction* Action(const QString& objectName) const;
    TComponentCompatibility& Compatibility() { return FCompatibility; }
    TAuthorityManager& AuthorityManager() { return FAuthority; }
    // The text of the last module status message box, and the box itself while it is open.
    QMessageBox* LastStatusBox() const { return FLastStatusBox; }

    // Windows that run logs report here; panel 4 blinks their names.
    std::function<QStringList()> RunningLogs;
    // Windows whose visibility keeps the operating mode shown current (operating mode, port test).
    std::function<bool()> ModeWindowsVisible;

    // Tool windows known to the menu, by their item's object name.
    void SetMenuWindow(const QString& itemName, TKVXDebugForm* window);

signals:
    void PanelsChanged();
    // A help topic was asked for (F1, "Show Help"); empty for the main window's own help.
    void HelpTopicRequested(const QString& topic);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildMenu();
    void BuildStatusBar();
    QAction* AddItem(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& key,
                     TAuthorityLevel level, std::function<void()> action);
    void PacketStatusTimerTick();
    void ComErrorTimerTick();
    void LogBlinkTimerTick();
    void StatusUpdateTimerTick();
    void PasswordTimeout();
    void SetPanel(int panel, const QString& text);
    void SetAux(bool is12V, bool fromModule);
    void ModuleControl(int code);
    void WatchdogCommand();
    void ReadSettings();
    void WriteSettings();
    QList<QAction*> OwnCheckItems() const;
    void RestoreMenuChecks();
    void PlaceErrorPanel();
    QString HelpFileName() const;

    TKvxApplication& FApp;
    QMdiArea* FMdi;
    TWindowManager FWindowManager;
    TComponentCompatibility FCompatibility;
    TAuthorityManager FAuthority;
    TAuthorityLevel FLevel = alNormal;
    TAuthorityLevel FSessionLevel = alNormal;
    std::array<QLabel*, 6> FPanels{};
    QLabel* FErrorPanel = nullptr;
    QLineEdit* FPasswordField = nullptr;
    QTimer LogBlinkTimer, StatusUpdateTimer, PacketStatusTimer, ComErrorTimer, PasswordActivationTimer;
    bool FLogBlinkOn = false;
    bool FStarted = false;
    bool FEnded = false;
    bool FCtrlLeft = false, FCtrlRight = false;
    QPointer<QMessageBox> FLastStatusBox;
    QHash<int, QPointer<QMessageBox>> FStatusBoxes; // the open status message box of each type
    QPointer<QDialog> FComDialog;
    QHash<QString, QPointer<TKVXDebugForm>> FMenuWindows;
};
