#pragma once
// "KVX Autodetection": the face of the autodetection engine. It shows the result tree, the parts and
// panel lists, the log, the status messages, the voltage and current gauges, the progress, the five
// status panels and the test stepping group, and forwards Start, Save, the options and the check
// boxes to the engine. Showing the window activates the engine; hiding it leaves single step mode.

#include "autodetect_engine.h"
#include "kvx_debug_form.h"

#include <QAction>
#include <QPointer>
#include <array>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;
class TCOM;

// A painted bar gauge for one measured value.
class TAutodetectGauge : public QWidget {
    Q_OBJECT
public:
    TAutodetectGauge(const QString& unit, double maximum, QWidget* parent = nullptr);
    void SetValue(double v);
    double Value() const { return FValue; }
    QSize sizeHint() const override { return {60, 140}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString FUnit;
    double FMaximum;
    double FValue = 0;
};

class TWinAutoDetect : public TKVXDebugForm {
    Q_OBJECT
public:
    TWinAutoDetect(TWindowHost* host, TAutodetectEngine* engine, TCOM* hub, QWidget* parent = nullptr);

    TAutodetectEngine& Engine() { return *FEngine; }
    // The main window's "12 V AUX" and the way to switch it to 12 V (set by the application).
    std::function<bool()> Aux12VChecked;
    std::function<void()> SwitchTo12V;
    // Called by Start (the run itself comes with the element search).
    std::function<void()> OnStart;

    // The main window's AUX mode changed: the label follows.
    void AuxModeChanged();
    QAction* OptionAction(const QString& name) const;

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildOptions();
    void ApplyAuthority();
    void ShowMessageMemo(int message);
    QAction* AddOption(QMenu* menu, const QString& name, const QString& caption, bool checked);

    TAutodetectEngine* FEngine;
    TCOM* FHub;
    QTreeWidget* FTree = nullptr;
    QListWidget* FPartList = nullptr;
    QListWidget* FPanelList = nullptr;
    QPlainTextEdit* FLog = nullptr;
    QGroupBox* FStatusGroup = nullptr;
    QList<QPlainTextEdit*> FMessages;
    TAutodetectGauge* FVoltGauge = nullptr;
    TAutodetectGauge* FCurrentGauge = nullptr;
    QProgressBar* FProgress = nullptr;
    QPushButton* FStart = nullptr;
    QPushButton* FSave = nullptr;
    QCheckBox* FManualAddressing = nullptr;
    QCheckBox* FEarlyAux = nullptr;
    QLabel* FAuxLabel = nullptr;
    QLabel* FRangeLabel = nullptr;
    QGroupBox* FStepping = nullptr;
    QRadioButton* FNextStep = nullptr;
    QRadioButton* FContinueAll = nullptr;
    QStatusBar* FStatusBar = nullptr;
    std::array<QLabel*, 5> FPanels = {};
    QMenu* FOptions = nullptr;
    QList<QTreeWidgetItem*> FTreeItems; // by engine node id
    void StartOrStop();
    void CopyOptions();
    void ShowEngineNode(int node);
};
