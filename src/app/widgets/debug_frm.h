#pragma once
// The "Debug" window: shows the variables of a running state machine (name, previous and new value
// of up to 14 variables) and records their changes into "Debug.csv" and "Debug2.csv" in the tool's
// per-user folder. Its own keys in its ini section: "Top", "Left" (default 100), "Width", "Height"
// (default 500), "enableDbg", "detailCB", "TimeStampCB" (default true).

#include "debug_values.h"
#include "kvx_debug_form.h"

#include <array>

class QCheckBox;
class QLabel;
class QPushButton;
class TMessageBox;

class TDebugFrm : public TKVXDebugForm {
    Q_OBJECT
public:
    TDebugFrm(TWindowHost* host, const QString& folder, QWidget* parent = nullptr);
    ~TDebugFrm() override;

    TDebugValues& Values() { return FValues; }

    void StartDebug();
    void SetLabel(int n, const QString& name) { FValues.SetLabel(n, name); }
    void SetValue(int n, const QString& value) { FValues.SetValue(n, value); }
    void SetHeaderLine(int kind, const QString& text) { FValues.SetHeaderLine(kind, text); }
    void WriteOutputLine(const QString& function, int count) { FValues.WriteOutputLine(function, count); }
    void WriteOutputLine2(const QString& text) { FValues.WriteOutputLine2(text); }
    void SaveList();
    void ReadSettings();
    void WriteSettings();

    QCheckBox* enableDbgCB;
    QCheckBox* detailCB;
    QCheckBox* TimeStampCB;
    QCheckBox* CBStayOnTop;
    QPushButton* BtnSaveList;
    QPushButton* BtnShowList;
    QPushButton* BtnShowList2;
    QPushButton* BtnEndDebug;
    QLabel* LblLine;
    std::array<QLabel*, TDebugValues::VarCount> varLbl{};
    std::array<QLabel*, TDebugValues::VarCount> ergLbl{};
    std::array<QLabel*, TDebugValues::VarCount> ergLblNew{};
    TMessageBox* ErrorBox;

signals:
    // "End Debug": the main window unchecks "Show DebugWnd".
    void EndDebugRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Refresh();
    void ShowError(const QString& text);

    TDebugValues FValues;
};
