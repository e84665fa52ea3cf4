#pragma once
// "COM-Port Options": the face of the communication hub. Every change takes effect at once through
// the hub's own operations; the dialog only shows the hub's state. It also shows the hub's two
// supervision messages: "Testunit not found…" (Retry runs the discovery again, Cancel ends the
// program with exit code 2) and "Test Unit USB connection lost!…".

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QRadioButton;
class QWidget;
class TCOM;
class TumFloatEdit;
class TumNumberEdit;

class TComOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TComOptionsDialog(TCOM* hub, QWidget* parent = nullptr);

    // Shows or hides the expert options; leaving expert mode resets them in the hub.
    void SetExpertMode(bool aMode);
    bool ExpertMode() const { return FExpertMode; }
    // Shows the hub's settings and lamps.
    void Refresh();

    // Ends the program (Cancel in "Testunit not found…"); by default the event loop ends with the
    // code, or the process when no event loop runs yet.
    std::function<void(int)> OnExitProgram;

    QRadioButton* CBSerialIF;
    QRadioButton* CBTcpIF;
    QWidget* SerialPanel;
    QComboBox* VPort;
    QComboBox* VBaudrate;
    QCheckBox* CBSwitchModuleBaud;
    QWidget* TcpPanel;
    QLineEdit* VMainTcpHost;
    TumNumberEdit* VMainTcpPort;
    QLabel* LampConnected;
    QLabel* LampRxd;
    QLabel* LampTxd;
    QGroupBox* GBLifeTest;
    QCheckBox* CBLifeTest;
    TumFloatEdit* VLifeTest;
    QCheckBox* CBLifeCheckOpMode;
    QCheckBox* CBShowLifeTest;
    QGroupBox* GBMiscellaneous;
    QCheckBox* CBAutoStart;
    QCheckBox* CBTestLoop;
    QGroupBox* GBLayer3;
    QCheckBox* CBLayer3Connect;
    QCheckBox* CBShowL3Packets;
    QCheckBox* CBLayer3AllowRemote;
    QLabel* VLayer3Refused;
    QLabel* LampDriver;
    QPushButton* BtnOk;
    QMessageBox* NotFoundBox;
    QMessageBox* LostBox;
    QMessageBox* AccessBox; // why the serial port cannot be opened (permission, busy)

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowTestUnitNotFound();
    void ShowConnectionLost();
    void ShowSerialAccessProblem(const QString& text);
    void LifeTestEdited();
    void RefreshLamps();
    void ApplyExpertVisibility();

    TCOM* FHub;
    bool FExpertMode = false;
    bool FRefreshing = false;
};
