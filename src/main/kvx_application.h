#pragma once
// The one application object: it owns every single instance of the program (the ini file, the hub,
// the text lists, the module state, the document writer, the windows) and runs the start-up and the
// orderly end. Windows reach each other and the engines through it; there are no other globals.

#include "app_options.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class TAnalogMailbox;
class TAnalogInputsEngine;
class TCalibrateEngine;
class TCalibrateWin;
class TKVXDynDataWin;
class TWinAnalogInp;
class THardwareTestEngine;
class TPortTestEngine;
class TWinHardwareTest;
class TWinPortTest;
class TAutodetectEngine;
class TCreepingOpenEngine;
class TWinCreepingOpenDiagnostic;
class TCOM;
class TRecvPulseDiagram;
class TWinCanTraffic;
class TWinTrafficMonitor;
class TCanLogSearchWin;
class TLogSearchWin;
class TComOptionsDialog;
class TDebugFrm;
class TDocOutput;
class TDriverPacketService;
class TIniFileX;
class TKVXDebugWin;
class TKVXTexts;
class TModuleOpMode;
class TModuleOpModeControl;
class TKvxConfigTransfer;
class TModuleStateKeeper;
class TSimModule;
class TSimTcpLink;
class TSingleInstance;
class TSoundService;
class TSplashWindow;
class TTempFiles;
class TTerminationSignals;
class TWinMemoryAccess;
class TKVXBusTestWin;
class TTriggerWin;
class TSingleStep;
class TTestPacketWin;
class TWinCanTestPacket;
class TWinModuleIdData;
class TWinModuleStateMonitor;
class TWinKvxConfig;
class TWinAutoDetect;
class TWinSequencer;
class TSequencerEngine;
class TAutodetectTransport;
class TWinProperties;

// Exit codes of the program.
constexpr int ExitNormal = 1;
constexpr int ExitTestUnitNotFound = 2;
constexpr int ExitXmlMissing = 3;
constexpr int ExitBadCommandLine = 4;

class TKvxApplication : public QObject {
    Q_OBJECT
public:
    explicit TKvxApplication(const TKvxOptions& options, QObject* parent = nullptr);
    ~TKvxApplication() override;

    // Creates the engines and windows in their order under a splash window and shows the main window.
    // Returns false when the program must end at once (ExitCode() tells why).
    bool StartUp();
    int ExitCode() const { return FExitCode; }
    // True once the orderly end has run (it may run before the event loop starts: a signal that
    // arrives during the start-up).
    bool Ending() const { return FEnding; }
    // Ends the program the orderly way: windows and the ini file are stored, temporary files removed.
    void RequestExit(int code);
    // Ends the event loop after the orderly end has run (from the main window's close).
    void Finish(int code);

    const TKvxOptions& Options() const { return FOptions; }
    TIniFileX& Ini() { return *FIni; }
    TCOM& Hub() { return *FHub; }
    TKVXTexts& Texts() { return *FTexts; }
    TModuleStateKeeper& ModuleState() { return *FModuleState; }
    TDriverPacketService& DriverPackets() { return *FDriverPackets; }
    // The module's operating mode: other windows set a mode through it (ActOperatingMode, OpModeSet).
    TModuleOpModeControl& OpModeControl() { return *FOpModeControl; }
    TKvxConfigTransfer& ConfigTransfer() { return *FConfigTransfer; }
    TDocOutput& Doc() { return *FDoc; }
    TTempFiles& TempFiles() { return *FTempFiles; }
    // The system sounds of notifications (counted, so tests can tell a sound was played).
    TSoundService& Sounds() { return *FSounds; }
    TKVXDebugWin* MainWin() const { return FMainWin; }
    TWinProperties* Properties() const { return FProperties; }
    TDebugFrm* DebugWnd() const { return FDebugWnd; }
    TComOptionsDialog* ComDialog() const { return FComDialog; }
    TWinCanTraffic* CanTraffic() const { return FCanTraffic; }
    TWinTrafficMonitor* TrafficMonitor() const { return FTrafficMonitor; }
    TRecvPulseDiagram* BusTraffic() const { return FBusTraffic; }
    TLogSearchWin* BusSearch() const { return FBusSearch; }
    TWinModuleIdData* ModuleIdWin() const { return FModuleIdWin; }
    TWinModuleStateMonitor* ModuleStateMonitor() const { return FModuleStateMonitor; }
    TModuleOpMode* OpModeWin() const { return FOpModeWin; }
    TWinMemoryAccess* MemoryAccessWin() const { return FMemoryAccessWin; }
    TKVXBusTestWin* BusTestWin() const { return FBusTestWin; }
    TTriggerWin* TriggerWin() const { return FTriggerWin; }
    TSingleStep* SingleStepWin() const { return FSingleStepWin; }
    TTestPacketWin* TestPacketWin() const { return FTestPacketWin; }
    TWinCanTestPacket* CanTestPacketWin() const { return FCanTestPacketWin; }
    TWinKvxConfig* KvxConfig() const { return FKvxConfig; }
    TSimModule* Simulator() const { return FSimModule.get(); }
    // The traffic logs of an instance that died, kept for the user at this start.
    QStringList KeptLogs() const { return FKeptLogs; }
    TAutodetectEngine* Autodetect() const { return FAutodetect.get(); }
    TCreepingOpenEngine* CreepingOpen() const { return FCreepingOpen.get(); }
    TWinCreepingOpenDiagnostic* WinCreepingOpen() const { return FWinCreepingOpen; }
    TAnalogMailbox* AnalogMailbox() const { return FAnalogMailbox.get(); }
    TWinAutoDetect* WinAutoDetect() const { return FWinAutoDetect; }
    TWinSequencer* WinSequencer() const { return FWinSequencer; }
    TSequencerEngine* Sequencer() const { return FSequencer.get(); }
    // The analog inputs: the mailbox for single readings and the cyclic timer switch, for every window.
    TAnalogInputsEngine* AnalogInputs() const { return FAnalogInputs.get(); }
    TWinAnalogInp* AnalogWin() const { return FAnalogWin; }
    TCalibrateWin* CalibrateWin() const { return FCalibrateWin; }
    TKVXDynDataWin* DynDataWin() const { return FDynDataWin; }
    THardwareTestEngine* HardwareTest() const { return FHardwareTest.get(); }
    TWinHardwareTest* HardwareTestWin() const { return FHardwareTestWin; }
    TPortTestEngine* PortTest() const { return FPortTest.get(); }
    TWinPortTest* PortTestWin() const { return FPortTestWin; }
    QString LinkDescription() const;

    // Installs handlers so that SIGINT and SIGTERM end the program like "E&xit".
    void InstallSignalHandlers();

signals:
    void StatusLine(const QString& text);

private:
    void StartSimulator();
    void CreateAutodetection();
    void CreateSequencer();
    void CreateDiagnostic();
    void ApplyLinkOptions();
    void RestoreStoredLinkSettings();
    void SetSplashStatus(const QString& text);

    TKvxOptions FOptions;
    int FExitCode = ExitNormal;
    bool FEnding = false;
    std::unique_ptr<TIniFileX> FIni;
    std::unique_ptr<TTempFiles> FTempFiles;
    std::unique_ptr<TSoundService> FSounds;
    std::unique_ptr<TCOM> FHub;
    std::unique_ptr<TKVXTexts> FTexts;
    std::unique_ptr<TModuleStateKeeper> FModuleState;
    std::unique_ptr<TDriverPacketService> FDriverPackets;
    std::unique_ptr<TModuleOpModeControl> FOpModeControl;
    std::unique_ptr<TKvxConfigTransfer> FConfigTransfer;
    std::unique_ptr<TDocOutput> FDoc;
    std::unique_ptr<TAnalogMailbox> FAnalogMailbox;
    std::unique_ptr<TAutodetectEngine> FAutodetect;
    std::unique_ptr<TCreepingOpenEngine> FCreepingOpen;
    std::unique_ptr<TSimModule> FSimModule;
    std::unique_ptr<TSimTcpLink> FSimTcp;
    TSplashWindow* FSplash = nullptr;
    TKVXDebugWin* FMainWin = nullptr;
    TWinProperties* FProperties = nullptr;
    TDebugFrm* FDebugWnd = nullptr;
    TComOptionsDialog* FComDialog = nullptr;
    TWinCanTraffic* FCanTraffic = nullptr;
    TWinTrafficMonitor* FTrafficMonitor = nullptr;
    TRecvPulseDiagram* FBusTraffic = nullptr;
    TWinModuleIdData* FModuleIdWin = nullptr;
    TWinModuleStateMonitor* FModuleStateMonitor = nullptr;
    TModuleOpMode* FOpModeWin = nullptr;
    TWinMemoryAccess* FMemoryAccessWin = nullptr;
    TKVXBusTestWin* FBusTestWin = nullptr;
    TTriggerWin* FTriggerWin = nullptr;
    TSingleStep* FSingleStepWin = nullptr;
    TTestPacketWin* FTestPacketWin = nullptr;
    TWinCanTestPacket* FCanTestPacketWin = nullptr;
    TCanLogSearchWin* FCanSearch = nullptr;
    TLogSearchWin* FBusSearch = nullptr;
    TWinKvxConfig* FKvxConfig = nullptr;
    TTerminationSignals* FSignals = nullptr;
    // Traffic logs of an instance that died, kept for the user at this start.
    QStringList FKeptLogs;
    TWinAutoDetect* FWinAutoDetect = nullptr;
    std::unique_ptr<TAutodetectTransport> FSeqTransport;
    std::unique_ptr<TSequencerEngine> FSequencer;
    TWinSequencer* FWinSequencer = nullptr;
    TWinCreepingOpenDiagnostic* FWinCreepingOpen = nullptr;
    // The link settings as stored before the command line changed them for this run.
    QList<QPair<QString, QString>> FStoredLinkSettings;
    // The analog inputs and the calibration (destroyed before the hub and the mailbox they use).
    std::unique_ptr<TAnalogInputsEngine> FAnalogInputs;
    std::unique_ptr<TCalibrateEngine> FCalibrate;
    TWinAnalogInp* FAnalogWin = nullptr;
    TCalibrateWin* FCalibrateWin = nullptr;
    TKVXDynDataWin* FDynDataWin = nullptr;
    // The hardware test and the port test (destroyed before the hub they use).
    std::unique_ptr<THardwareTestEngine> FHardwareTest;
    std::unique_ptr<TPortTestEngine> FPortTest;
    TWinHardwareTest* FHardwareTestWin = nullptr;
    TWinPortTest* FPortTestWin = nullptr;
};
