#pragma once
// TSingleStep, "The Module is now in Single Step Mode": while shown the module stops its own bus
// operation; the user sends single telegrams, sets the line switches and watches the answers. The
// logic lives in TSingleStepEngine.

#include "kvx_debug_form.h"
#include "single_step.h"

#include <QPointer>
#include <QTimer>
#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TumNumberEdit;

class TSingleStep : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "SingleStep";
    static constexpr const char* cCaption = "The Module is now in Single Step Mode";
    static constexpr int cHelpContext = 1305;

    TSingleStep(TWindowHost* host, TCOM& hub, const TKVXTexts* texts, QWidget* parent = nullptr);

    // Registers the receivers (the main window calls it at its first showing).
    void Start() { FEngine.Start(); }
    TSingleStepEngine& Engine() { return FEngine; }
    // The main menu item that is checked while the window is shown.
    void SetMenuItem(QAction* item);

    void SendClick();
    void InitPollClick();
    void ExecClick();
    void SetClick();

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;
    void SaveExtraToIni(TIniFileX& ini, const QString& section) override;

private:
    void AddRow(const QStringList& texts);
    void KvxBoxClicked();
    void ErtBoxClicked(QCheckBox* box);
    void ShowKvx(uint8_t bits);
    void ShowErt(uint8_t bits);
    void DataEdited(const QString& text);
    void TimerSettingChanged();
    int Address() const;

    TSingleStepEngine FEngine;
    QPointer<QAction> FMenuItem;
    QTimer FTimer;
    bool FFormatting = false;
    TumNumberEdit* VAddress;
    QComboBox* VData;
    TumNumberEdit* VCurrent;
    QCheckBox* CBTimer;
    QLineEdit* VTimer;
    QTreeWidget* LVAnswer;
    std::array<QCheckBox*, 8> FKvxBoxes{}; // in bit order 0..7
    std::array<QCheckBox*, 4> FErtBoxes{}; // in bit order 0..3
};
