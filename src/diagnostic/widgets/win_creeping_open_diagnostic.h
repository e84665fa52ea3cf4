#pragma once
// "Creeping Open Diagnostic": the face of the creeping-open engine. Pages "Resistance List" (the
// elements found and the cable segments with increased resistance), "Scope" (the resistances along
// both loop sides as charts), "Rotary Check" (the history) and "Preferences"; beside them the three
// message groups, the hourglass, the progress bar and "Start"/"Stop"; five status panels below.
// Showing the window activates the engine; hiding it turns the measurement off.

#include "cables.h"
#include "creeping_open_engine.h"
#include "kvx_debug_form.h"

#include <QPointer>
#include <array>

class QCheckBox;
class QChart;
class QChartView;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;
class TCOM;

class TWinCreepingOpenDiagnostic : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr int cHelpContext = 1700;

    TWinCreepingOpenDiagnostic(TWindowHost* host, TCreepingOpenEngine* engine, TCOM* hub, QWidget* parent = nullptr);

    TCreepingOpenEngine& Engine() { return *FEngine; }
    // "Start" and "Save" follow the link (the hub's StartButtonsEnabled).
    void StartButtonsEnabled(bool enabled);
    // The authority level changed: the expert fields and groups follow.
    void SetExpertMode(bool expert);
    // Called when "Start" begins a run (a visible datagram monitor is emptied).
    std::function<void()> OnStart;
    // Whether the debug window is shown (the trace then starts with "Start").
    std::function<bool()> DebugVisible;
    class TDebugValues* DebugValues = nullptr;

    // The preference fields by caption, for the coupling.
    QLineEdit* Field(const QString& name) const;
    QChart* Chart(int side) const { return side == 1 ? FChart1 : FChart2; }
    QPushButton* StartButton() const { return FStart; }

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* BuildResistancePage();
    QWidget* BuildScopePage();
    QWidget* BuildRotaryPage();
    QWidget* BuildPreferencesPage();
    void ShowMessages();
    void ShowElements();
    void ShowResults();
    void ShowHistory();
    void ShowProgress();
    void ShowPanels();
    void UpdateCharts();
    void LoadDefaults();
    void DiameterChanged();
    void CrossSectionChanged();
    void AwgChanged();
    void CopperUpdate();
    void MaxResistanceChanged();
    void MaxCableChanged();
    void ReadPrefs();

    TCreepingOpenEngine* FEngine;
    TCOM* FHub;
    TDefaultValues FDefaults;
    bool bChanging = false;
    bool FCreating = true;
    TCable Cable;
    QTabWidget* FPages = nullptr;
    QTreeWidget* FElements = nullptr;
    QTreeWidget* FResistance = nullptr;
    QTreeWidget* FHistory = nullptr;
    std::array<QPlainTextEdit*, cCreepingMsgCount> FMemos{};
    std::array<QGroupBox*, 3> FGroups{};
    QLabel* FHourGlass = nullptr;
    QLabel* FLineLength = nullptr;
    QLabel* FLineLengthCaption = nullptr;
    QProgressBar* FProgress = nullptr;
    QPushButton* FStart = nullptr;
    QPlainTextEdit* FConfigList = nullptr;
    std::array<QPushButton*, 2> FResetButtons{};
    QStatusBar* FStatusBar = nullptr;
    std::array<QLabel*, 5> FPanels{};
    QChartView* FView1 = nullptr;
    QChartView* FView2 = nullptr;
    QChart* FChart1 = nullptr;
    QChart* FChart2 = nullptr;
    std::array<QPushButton*, 2> FZoomReset{};
    QRadioButton* FBetween = nullptr;
    QRadioButton* FKvxBus = nullptr;
    QCheckBox* FRAverage = nullptr;
    QCheckBox* FRMaximum = nullptr;
    QCheckBox* FRMinimum = nullptr;
    QCheckBox* FSmoothed = nullptr;
    QGroupBox* FFilterGroup = nullptr;
    QGroupBox* FGeneralGroup = nullptr;
    QCheckBox* FStopOnFault = nullptr;
    QCheckBox* FRotaryCheck = nullptr;
    QList<QWidget*> FExpertFields;
    QList<QCheckBox*> FLegendBoxes;
    QAction* FSave = nullptr;
    QAction* FLoad = nullptr;
    QPushButton* FSaveButton = nullptr;
    QPushButton* FLoadButton = nullptr;
    int FBlink = 0;
    bool FStartEnabled = false;
};
