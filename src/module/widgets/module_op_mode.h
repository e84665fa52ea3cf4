#pragma once
// TModuleOpMode, "Module Operating Mode": the mode buttons (the reported mode in bold), the
// "perform automatic warmstart" box and the help text. The logic lives in TModuleOpModeControl,
// which the application owns so that other windows can set a mode through it.

#include "kvx_debug_form.h"
#include "op_mode.h"

#include <QList>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

class TModuleOpMode : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "ModuleOpMode";
    static constexpr const char* cCaption = "Module Operating Mode";

    TModuleOpMode(TWindowHost* host, TModuleOpModeControl& control, QWidget* parent = nullptr);

    TModuleOpModeControl& Control() { return FControl; }
    // Registers the mode reports (the main window calls it at its first showing).
    void Start();
    // The mode buttons, in the order of the table (empty until the first showing).
    const QList<QPushButton*>& Buttons() const { return FButtons; }
    QCheckBox* WarmStartBox() const { return CBWarmStart; }

protected:
    void FormShow() override;

private:
    void ShowState();
    TModuleOpModeControl& FControl;
    QVBoxLayout* FButtonLayout;
    QList<QPushButton*> FButtons;
    QCheckBox* CBWarmStart;
};
