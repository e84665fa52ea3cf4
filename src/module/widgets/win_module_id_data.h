#pragma once
// TWinModuleIdData, "Module Identification Data": shows the module's software identification, its
// hardware identification and the controller board's version, and lets the user change and write
// back the hardware identification. The reading and writing live in TModuleIdData.

#include "kvx_debug_form.h"
#include "module_id_data.h"

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TumNumberEdit;

class TWinModuleIdData : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "WinModuleIdData";
    static constexpr const char* cCaption = "Module Identification Data";

    TWinModuleIdData(TWindowHost* host, TCOM& hub, QWidget* parent = nullptr);

    TModuleIdData& Engine() { return FEngine; }
    // Registers the receivers and shows the read buttons (the main window calls it at its first showing).
    void Start();
    // The hardware type last reported to the module state (for "Defaults").
    std::function<int()> HardwareType;
    // Whether "Change" is offered (not when opened from the help menu at the normal level).
    void SetChangeAllowed(bool allowed);
    bool ChangeMode() const { return FChangeMode; }

    void BtnReadClick();
    void BtnChangeClick();
    void BtnWriteClick();
    void BtnDefaultsClick();
    void BtnCancelClick();

    // The six edit texts as shown.
    TModuleIdTexts Texts() const;

protected:
    void FormShow() override;

private:
    void ShowEngine();
    void ShowHwId();
    void SetChangeMode(bool on);
    void PartsNrEdited(QLineEdit* edit);

    TModuleIdData FEngine;
    bool FChangeMode = false;
    bool FChangeAllowed = true;
    QLabel* LHwType;
    QLabel* LSwVersion;
    QLabel* LSwDate;
    QLabel* LSwTime;
    QLabel* LSwBuildNumber;
    QLabel* LSwBuildType;
    QLabel* LReadState;
    QGroupBox* GBKVXiHub;
    QLabel* LKVXiHubVersion;
    TumNumberEdit* VCanAddress;
    QLineEdit* VProductionData;
    QLineEdit* VPcbIdNumber;
    TumNumberEdit* VPcbRelease;
    QLineEdit* VModuleIdNumber;
    TumNumberEdit* VPartsListRelease;
    QPushButton* BtnRead;
    QPushButton* BtnChange;
    QPushButton* BtnClose;
    QPushButton* BtnWrite;
    QPushButton* BtnDefaults;
    QPushButton* BtnCancel;
    QPushButton* BtnHelp1;
    QPushButton* BtnHelp2;
};
