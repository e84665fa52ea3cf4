#include "kvx_application.h"

#include "analog_inputs.h"
#include "analog_mailbox.h"
#include "calibrate_engine.h"
#include "calibrate_win.h"
#include "autodetect_engine.h"
#include "can_log_search_win.h"
#include "com_hub.h"
#include "com_options_dialog.h"
#include "config_transfer.h"
#include "data_dir.h"
#include "debug_frm.h"
#include "doc_output.h"
#include "driver_packets.h"
#include "ini_file_x.h"
#include "kvx_texts.h"
#include "link_choice.h"
#include "log_search_win.h"
#include "main_window.h"
#include "module_op_mode.h"
#include "module_state.h"
#include "op_mode.h"
#include "recv_pulse_diagram.h"
#include "traffic_log.h"
#include "sim_module.h"
#include "sim_scenario.h"
#include "sim_tcp_link.h"
#include "sound_service.h"
#include "splash_window.h"
#include "temp_files.h"
#include "termination_signals.h"
#include "update_search.h"
#include "win_kvx_config.h"
#include "win_properties.h"
#include "win_analog_inp.h"
#include "hardware_test.h"
#include "port_test.h"
#include "win_hardware_test.h"
#include "win_port_test.h"
#include "win_auto_detect.h"
#include "win_sequencer.h"
#include "creeping_open_engine.h"
#include "win_creeping_open_diagnostic.h"
#include "win_can_traffic.h"
#include "win_traffic_monitor.h"
#include "win_memory_access.h"
#include "win_bus_test.h"
#include "win_can_test_packet.h"
#include "win_module_id_data.h"
#include "win_single_step.h"
#include "win_test_packet.h"
#include "win_trigger.h"
#include "win_module_state_monitor.h"
#include "win_dyn_data.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextStream>

namespace {
// The link keys that the command line may change for one run without writing them back.
const char* const cLinkKeys[] = {"CBSerialIF.Checked", "VMainTcpHost.Text", "VMainTcpPort.Text", "VPort.Text"};
} // namespace

TKvxApplication::TKvxApplication(const TKvxOptions& options, QObject* parent)
    : QObject(parent), FOptions(options), FSounds(std::make_unique<TSoundService>()) {}

TKvxApplication::~TKvxApplication() {
    // Windows are stored and destroyed before the engines they use.
    delete FMainWin;
    FMainWin = nullptr;
}

void TKvxApplication::SetSplashStatus(const QString& text) {
    if (FSplash) FSplash->SetStatus(text);
    emit StatusLine(text);
}

QString TKvxApplication::LinkDescription() const {
    if (!FHub) return QString();
    const TComSettings& s = FHub->Settings();
    return s.SerialIF ? s.Port : QStringLiteral("%1:%2").arg(s.MainTcpHost).arg(s.MainTcpPort);
}

bool TKvxApplication::StartUp() {
    FSplash = new TSplashWindow(QString::fromLatin1(KVX_VERSION));
    FSplash->show();
    SetSplashStatus(QStringLiteral("Starting..."));
    QApplication::setApplicationDisplayName(QStringLiteral("KVX Test Tool"));

    // Every read and write opens and closes the file: a change is on disk at once, and instances
    // that share the file never write back each other's old values.
    FIni = std::make_unique<TIniFileX>(FOptions.SettingsFile.isEmpty() ? DefaultIniFileName() : FOptions.SettingsFile);
    // Temporary files: in a private folder beside the ini file, named after this instance.
    FTempFiles = std::make_unique<TTempFiles>(TempFolderForIni(FIni->FileName()));
    FTempFiles->PurgeRecovered();
    FKeptLogs = FTempFiles->RecoverLeftovers();
    FHub = std::make_unique<TCOM>();
    FTexts = std::make_unique<TKVXTexts>();
    FModuleState = std::make_unique<TModuleStateKeeper>(*FHub);
    FDriverPackets = std::make_unique<TDriverPacketService>(*FHub);
    FOpModeControl = std::make_unique<TModuleOpModeControl>(*FHub, *FDriverPackets);
    FConfigTransfer = std::make_unique<TKvxConfigTransfer>(
        [this](const TCanPacket& p) { return FDriverPackets->SendDebugDatagram(p); });
    FDoc = std::make_unique<TDocOutput>();
    for (const char* key : cLinkKeys) {
        const QString k = QString::fromLatin1(key);
        if (FIni->ValueExists(QStringLiteral("COM"), k))
            FStoredLinkSettings.append({k, FIni->ReadString(QStringLiteral("COM"), k, QString())});
    }

    // The windows, hidden, in their order.
    FMainWin = new TKVXDebugWin(*this);
    TAuthorityPasswords passwords;
    passwords.Load(TAuthorityPasswords::DefaultConfigFile());
    FProperties = new TWinProperties(FMainWin, passwords, MachineIdentity(), ParseVersion(QString::fromLatin1(KVX_VERSION)));
    FMainWin->SetMenuWindow(QStringLiteral("MIProperties"), FProperties);
    connect(FProperties, &TWinProperties::AuthorityLevelApplied, FMainWin, [this] { FMainWin->SetExpertMode(); });
    // The installer replaces this program: it runs, the tool ends the orderly way.
    connect(FProperties, &TWinProperties::UpdateStarted, this, [this] { RequestExit(ExitNormal); });
    FDebugWnd = new TDebugFrm(FMainWin, QFileInfo(FIni->FileName()).absolutePath());
    connect(FDebugWnd, &TDebugFrm::EndDebugRequested, FMainWin, [this] {
        if (QAction* a = FMainWin->Action(QStringLiteral("MIShowDebugWnd"))) a->setChecked(false);
    });
    FModuleIdWin = new TWinModuleIdData(FMainWin, *FHub);
    FModuleIdWin->HardwareType = [this] { return int(FModuleState->HardwareType()); };
    FMainWin->SetMenuWindow(QStringLiteral("MIModuleIdentification"), FModuleIdWin);
    FMainWin->SetMenuWindow(QStringLiteral("MIHelpModuleIdentification"), FModuleIdWin);
    // The module menu's item offers the change button, the help menu's item (normal level) does not.
    connect(FMainWin->Action(QStringLiteral("MIModuleIdentification")), &QAction::triggered, FModuleIdWin,
            [this] { FModuleIdWin->SetChangeAllowed(true); });
    connect(FMainWin->Action(QStringLiteral("MIHelpModuleIdentification")), &QAction::triggered, FModuleIdWin,
            [this] { FModuleIdWin->SetChangeAllowed(FMainWin->AuthorityLevel() > alNormal); });

    SetSplashStatus(QStringLiteral("Loading Text..."));
    if (!qEnvironmentVariableIsEmpty("KVX_DATA_DIR")) SetKvxDataDir(qEnvironmentVariable("KVX_DATA_DIR"));
    // A text list that is missing or unreadable is named on stderr and in a box; the program goes on.
    const auto textWarning = [this](const QString& text) {
        const QString shown = text.split(QLatin1Char('\r')).join(QLatin1Char('\n'));
        QTextStream(stderr) << shown << Qt::endl;
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("KVX Test Tool"), shown, QMessageBox::Ok, FMainWin);
        box->setObjectName(QStringLiteral("TextListWarningBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    FTexts->SetWarningHandler(textWarning);
    FTexts->LoadTextLists();
    // The module state monitor: its texts, then the window, hidden; it records changes while hidden.
    const QString stateWarning = FModuleState->LoadDescriptionFile(QStringLiteral("ModuleStates.msg"));
    if (!stateWarning.isEmpty()) textWarning(stateWarning);
    FModuleStateMonitor = new TWinModuleStateMonitor(FMainWin, *FModuleState, *FSounds);
    FMainWin->SetMenuWindow(QStringLiteral("MIModuleStateMonitor"), FModuleStateMonitor);
    if (!FTexts->ActivateDocuments()) {
        const QString msg = FTexts->XmlFailureMessage();
        QTextStream(stderr) << msg.split(QLatin1Char('\r')).join(QLatin1Char('\n')) << Qt::endl;
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            QMessageBox::critical(nullptr, QStringLiteral("KVX Test Tool"), msg.split(QLatin1Char('\r')).join(QLatin1Char('\n')));
        }
        FExitCode = ExitXmlMissing;
        delete FSplash;
        FSplash = nullptr;
        return false;
    }

    SetSplashStatus(QStringLiteral("Connecting..."));
    // The hub's face; it also shows the hub's "Testunit not found…" and "connection lost" boxes.
    FComDialog = new TComOptionsDialog(FHub.get(), FMainWin);
    FComDialog->OnExitProgram = [this](int code) { Finish(code); };
    FMainWin->SetComDialog(FComDialog);
    SetSplashStatus(QStringLiteral("Starting..."));
    // The tool windows, in their order.
    FBusTraffic = new TRecvPulseDiagram(FMainWin, FTexts.get(), FTempFiles->GetAppTempFile(), FHub.get());
    FBusTraffic->SetMenuItem(FMainWin->Action(QStringLiteral("MILogBusTraffic")));
    FMainWin->SetMenuWindow(QStringLiteral("MILogBusTraffic"), FBusTraffic);
    // "Search KVX Traffic" follows the test packet window and comes before "Hardware Test".
    FBusSearch = new TLogSearchWin(FMainWin, FBusTraffic, FTexts.get());
    FOpModeWin = new TModuleOpMode(FMainWin, *FOpModeControl);
    FMainWin->SetMenuWindow(QStringLiteral("MIOperatingMode"), FOpModeWin);
    {
        // The mode shown stays current while the operating mode window is visible, too.
        auto previous = FMainWin->ModeWindowsVisible;
        FMainWin->ModeWindowsVisible = [this, previous] {
            return FOpModeWin->IsFormVisible() || (previous && previous());
        };
    }
    FMemoryAccessWin = new TWinMemoryAccess(FMainWin, *FHub);
    FMainWin->SetMenuWindow(QStringLiteral("MIMemoryAccess"), FMemoryAccessWin);
    FCanTraffic = new TWinCanTraffic(FMainWin, FHub.get(), FTempFiles->GetAppTempFile());
    FCanTraffic->SetMenuItem(FMainWin->Action(QStringLiteral("MILogDriverTraffic")));
    FMainWin->SetMenuWindow(QStringLiteral("MILogDriverTraffic"), FCanTraffic);
    FDriverPackets->SetLogger([this](const TCanPacket& p) { FCanTraffic->LogDriverPacketSent(p); });
    {
        // The driver packet service logs the module's packets and switches the module's driver traffic
        // report as the driver connection says (src/module knows no driver traffic log).
        const QPointer<TWinCanTraffic> log(FCanTraffic);
        FDriverPackets->SetModuleLogger([log](const TDebugDatagram& d) {
            if (log) log->LogModuleCanMessages(d);
        });
        FDriverPackets->SetTrafficRequestOnOff([log](bool on) {
            if (log) log->SetTrafficRequestOnOff(on);
        });
        FDriverPackets->Start();
    }
    FCanSearch = new TCanLogSearchWin(FMainWin, FCanTraffic);
    // Trigger, single step, test packet and driver packet windows.
    FTriggerWin = new TTriggerWin(FMainWin, *FHub);
    FTriggerWin->SetMenuItem(FMainWin->Action(QStringLiteral("MITrigger")));
    FTriggerWin->PlaySystemSound = [this](const QString& name) { FSounds->Play(name); };
    FMainWin->SetMenuWindow(QStringLiteral("MITrigger"), FTriggerWin);
    FSingleStepWin = new TSingleStep(FMainWin, *FHub, FTexts.get());
    FSingleStepWin->SetMenuItem(FMainWin->Action(QStringLiteral("MISingleStep")));
    FMainWin->SetMenuWindow(QStringLiteral("MISingleStep"), FSingleStepWin);
    FTestPacketWin = new TTestPacketWin(FMainWin, *FHub);
    FTestPacketWin->SetMenuItem(FMainWin->Action(QStringLiteral("MITestPacket")));
    FTestPacketWin->SetTag(TKVXDebugForm::SaveWindowTag);
    FMainWin->SetMenuWindow(QStringLiteral("MITestPacket"), FTestPacketWin);
    FCanTestPacketWin = new TWinCanTestPacket(FMainWin, *FDriverPackets);
    FCanTestPacketWin->SetTag(TKVXDebugForm::SaveWindowTag);
    FCanTestPacketWin->ShowTrafficWindow = [this] {
        if (FCanTraffic && !FCanTraffic->IsFormVisible()) FMainWin->ShowWindow(FCanTraffic);
    };
    FMainWin->SetMenuWindow(QStringLiteral("MISendDriverPackets"), FCanTestPacketWin);
    FConfigTransfer->RegisterReceivers(*FHub);
    FKvxConfig = new TWinKvxConfig(FMainWin, *FConfigTransfer);
    FMainWin->SetMenuWindow(QStringLiteral("MIConfiguration"), FKvxConfig);
    CreateAutodetection();
    CreateSequencer();
    CreateDiagnostic();
    FTrafficMonitor = new TWinTrafficMonitor(FMainWin, FHub.get(), FTexts.get());
    FTrafficMonitor->Engine().ComError = [this] { return FMainWin->bComError; };
    FTrafficMonitor->SetMenuItem(FMainWin->Action(QStringLiteral("MIDisplayModuleInterface")));
    FMainWin->SetMenuWindow(QStringLiteral("MIDisplayModuleInterface"), FTrafficMonitor);
    FBusTestWin = new TKVXBusTestWin(FMainWin, *FHub, *FOpModeControl, *FDriverPackets);
    FMainWin->SetMenuWindow(QStringLiteral("MIBusTest"), FBusTestWin);
    // "Analog Inputs", then "Calibration of Analog Inputs"; the log goes beside the ini file in use.
    FAnalogInputs = std::make_unique<TAnalogInputsEngine>(*FHub, *FModuleState, *FTexts, FAnalogMailbox.get());
    FAnalogInputs->SetLogFolder(QFileInfo(FIni->FileName()).absolutePath());
    FAnalogInputs->ReadSettings(*FIni);
    FAnalogWin = new TWinAnalogInp(FMainWin, *FAnalogInputs);
    FMainWin->SetMenuWindow(QStringLiteral("MIAnalogValues"), FAnalogWin);
    FCalibrate = std::make_unique<TCalibrateEngine>(*FHub, *FModuleState, *FTexts);
    FCalibrateWin = new TCalibrateWin(FMainWin, *FCalibrate);
    FMainWin->SetMenuWindow(QStringLiteral("MICalibrate"), FCalibrateWin);
    // "KVX Dynamic Data", after the calibration.
    FDynDataWin = new TKVXDynDataWin(FMainWin, *FHub);
    FDynDataWin->SetHardwareTypeSource([this] { return int(FModuleState->HardwareType()); });
    FDynDataWin->Engine().SetTexts(FTexts.get());
    FDynDataWin->SetMenuItem(FMainWin->Action(QStringLiteral("MIDynData")));
    FMainWin->SetMenuWindow(QStringLiteral("MIDynData"), FDynDataWin);
    // It goes together with the bus traffic log; the autodetection and the diagnostic exclude it.
    for (TComponentCompatibilityList& l : FMainWin->Compatibility().List) {
        if (l.CompatibleList.value(0) == FBusTraffic) l.CompatibleList.append(FDynDataWin);
        if (l.CompatibleList.value(0) == FWinAutoDetect || l.CompatibleList.value(0) == FWinCreepingOpen)
            l.InCompatibleList.append(FDynDataWin);
    }
    // "Hardware Test" and "Port Test".
    FHardwareTest = std::make_unique<THardwareTestEngine>(*FHub, FOpModeControl.get(),
                                                          [this] { return int(FModuleState->HardwareType()); });
    FHardwareTestWin = new TWinHardwareTest(FMainWin, *FHardwareTest);
    FHardwareTestWin->DockAnalogWindow = [this](QWidget* frame, bool show) {
        if (!FAnalogWin) return;
        if (!show) {
            FAnalogWin->HideForm();
            return;
        }
        QWidget* analog = FAnalogWin->FrameWidget();
        analog->move(frame->geometry().right() + 1, frame->geometry().top());
        if (!FAnalogWin->IsFormVisible()) FMainWin->ShowWindow(FAnalogWin);
        if (!FAnalogInputs->TimerOn()) FAnalogInputs->SetTimerOn(true);
    };
    FMainWin->SetMenuWindow(QStringLiteral("MIHardwareTest"), FHardwareTestWin);
    FPortTest = std::make_unique<TPortTestEngine>(*FHub, FOpModeControl.get());
    FPortTestWin = new TWinPortTest(FMainWin, *FPortTest);
    FMainWin->SetMenuWindow(QStringLiteral("MIPortTest"), FPortTestWin);
    {
        // The port test follows the module's mode, too.
        auto previous = FMainWin->ModeWindowsVisible;
        FMainWin->ModeWindowsVisible = [this, previous] {
            return FPortTestWin->IsFormVisible() || (previous && previous());
        };
    }
    FMainWin->RunningLogs = [this] {
        QStringList logs;
        if (FBusTraffic->Engine().LoggingActiv()) logs << QStringLiteral("KVX");
        if (FCanTraffic->LoggingActiv()) logs << QStringLiteral("CAN");
        return logs;
    };

    if (FOptions.Simulate) StartSimulator();
    // At the normal level the expert options are reset; the command line applies after that.
    FHub->SetExpertMode(false);
    FHub->Start(FIni.get());
    ApplyLinkOptions();
    FHub->SetApplicationStarted(true);
    SetSplashStatus(QStringLiteral("Starting..."));

    delete FSplash;
    FSplash = nullptr;
    // On the virtual module nothing real can be harmed: the session runs at the expert level (never
    // stored), so that a newcomer sees the module at work.
    if (FOptions.Simulate) FMainWin->SetSessionLevel(alExpert);
    FMainWin->show();
    FMainWin->Start();
    FOpModeWin->Start();
    FModuleIdWin->Start();
    FSingleStepWin->Start();
    FHardwareTestWin->Start();
    FPortTestWin->Start();
    FMainWin->WindowManager()->ShowRecentWindows();
    // Files named on the command line (a double click on a saved log) open in their log windows; a
    // bus traffic file takes the place of the virtual module's running log.
    bool busFile = false;
    for (const QString& file : FOptions.Files) {
        if (file.endsWith(QLatin1String(".trc"), Qt::CaseInsensitive)) {
            FMainWin->ShowWindow(FCanTraffic);
            FCanTraffic->LoadFile(file);
        } else {
            busFile = true;
            FMainWin->ShowWindow(FBusTraffic);
            FBusTraffic->LoadFile(file);
        }
    }
    if (FOptions.Simulate && !busFile) {
        if (!FBusTraffic->IsFormVisible()) FMainWin->ShowWindow(FBusTraffic);
        TKVXTrafficLog& log = FBusTraffic->Engine();
        if (!log.Option(loLogTraffic) && !log.Option(loLogTriggeredTraffic)) log.OptionClick(loLogTraffic, true);
    }
    if (!FKeptLogs.isEmpty()) {
        const QString text = QStringLiteral("An earlier run of KVX Test Tool ended without closing its traffic logs.\n"
                                            "They were kept (for %1 days) in:\n")
                                 .arg(TTempFiles::RecoveredKeepDays) +
                             FKeptLogs.join(QLatin1Char('\n'));
        QTextStream(stderr) << text << Qt::endl;
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("KVX Test Tool"), text, QMessageBox::Ok, FMainWin);
        box->setObjectName(QStringLiteral("KeptLogsBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    if (FMainWin->Action(QStringLiteral("MIShowDebugWnd"))->isChecked() && FMainWin->AuthorityLevel() > alNormal)
        FDebugWnd->ShowForm();
    if (FOptions.PrintStatus) {
        connect(FMainWin, &TKVXDebugWin::PanelsChanged, this, [this] {
            QTextStream(stdout) << "status: " << FMainWin->PanelText(STBLifeCheck) << " | "
                                << FMainWin->PanelText(STBModuleType) << " | " << FMainWin->PanelText(STBOperatingMode)
                                << " | " << FMainWin->PanelText(STBLoopSide) << Qt::endl;
        });
    }
    return true;
}

// The autodetection engine (it reads the element types, so the texts are loaded before it) and its
// window, with the window lists it belongs to and the hub's AUX guard.
void TKvxApplication::CreateAutodetection() {
    FAnalogMailbox = std::make_unique<TAnalogMailbox>(*FHub);
    FAutodetect = std::make_unique<TAutodetectEngine>(*FHub, FTexts.get(), FDriverPackets.get(), FAnalogMailbox.get(),
                                                      FDebugWnd ? &FDebugWnd->Values() : nullptr);
    FAutodetect->Aux12VChecked = [this] { return FModuleState->Aux12VChecked(); };
    FAutodetect->DebugVisible = [this] { return FDebugWnd && FDebugWnd->isVisible(); };
    FHub->SetAux12VGuard({[this] { return FModuleState->Aux12VChecked(); },
                          [this] { return FCreepingOpen && FCreepingOpen->CreepingDiagState == cdsLLMeasureStep2; },
                          [this] { return FAutodetect && FAutodetect->bPreAUX12Check; }});
    FWinAutoDetect = new TWinAutoDetect(FMainWin, FAutodetect.get(), FHub.get());
    FWinAutoDetect->Aux12VChecked = [this] { return FModuleState->Aux12VChecked(); };
    FWinAutoDetect->SwitchTo12V = [this] {
        if (QAction* a = FMainWin->Action(QStringLiteral("MI12VAUX"))) a->trigger();
    };
    connect(FModuleState.get(), &TModuleStateKeeper::Aux12VCheckedChanged, FWinAutoDetect, &TWinAutoDetect::AuxModeChanged);
    FMainWin->SetMenuWindow(QStringLiteral("MIAutodetection"), FWinAutoDetect);
    TComponentCompatibility& c = FMainWin->Compatibility();
    c.NewList(FWinAutoDetect);
    c.AddComponent(FBusTraffic, false);
    c.AddComponent(FCanTraffic, false);
    c.NewList(FBusTraffic);
    c.AddComponent(FCanTraffic, true);
    c.AddComponent(FWinAutoDetect, false);
    // The module state monitor excludes the autodetection (its notifications show it without this check).
    c.NewList(FModuleStateMonitor);
    c.AddComponent(FWinAutoDetect, false);
}

// The script sequencer sends through the autodetection engine, which stays inactive meanwhile: the
// two windows exclude each other. The script window joins the bus traffic log's compatible record.
void TKvxApplication::CreateSequencer() {
    FSeqTransport = std::make_unique<TAutodetectTransport>(*FAutodetect);
    FSequencer = std::make_unique<TSequencerEngine>(FHub.get(), FSeqTransport.get());
    FWinSequencer = new TWinSequencer(FMainWin, FSequencer.get());
    FMainWin->SetMenuWindow(QStringLiteral("MIScript"), FWinSequencer);
    TComponentCompatibility& c = FMainWin->Compatibility();
    for (TComponentCompatibilityList& l : c.List) {
        if (l.CompatibleList.value(0) == FBusTraffic) l.CompatibleList.append(FWinSequencer);
        if (l.CompatibleList.value(0) == FWinAutoDetect) l.InCompatibleList.append(FWinSequencer);
    }
}

// The creeping-open diagnostic engine and its window.
void TKvxApplication::CreateDiagnostic() {
    FCreepingOpen = std::make_unique<TCreepingOpenEngine>(*FHub, FAnalogMailbox.get(), FOpModeControl.get(),
                                                          FConfigTransfer.get(), FModuleState.get());
    FWinCreepingOpen = new TWinCreepingOpenDiagnostic(FMainWin, FCreepingOpen.get(), FHub.get());
    FWinCreepingOpen->DebugValues = FDebugWnd ? &FDebugWnd->Values() : nullptr;
    FWinCreepingOpen->DebugVisible = [this] { return FDebugWnd && FDebugWnd->isVisible(); };
    FWinCreepingOpen->OnStart = [this] {
        if (FTrafficMonitor && FTrafficMonitor->IsFormVisible()) FTrafficMonitor->ClearList();
    };
    connect(FHub.get(), &TCOM::StartButtonsEnabled, FWinCreepingOpen, &TWinCreepingOpenDiagnostic::StartButtonsEnabled);
    connect(FProperties, &TWinProperties::AuthorityLevelApplied, FWinCreepingOpen,
            [this] { FWinCreepingOpen->SetExpertMode(FMainWin->AuthorityLevel() >= alExpert); });
    FMainWin->SetMenuWindow(QStringLiteral("MICreepingOpen"), FWinCreepingOpen);
    TComponentCompatibility& c = FMainWin->Compatibility();
    c.NewList(FWinCreepingOpen);
    c.AddComponent(FWinAutoDetect, false);
    c.AddComponent(FBusTraffic, false);
    c.AddComponent(FWinSequencer, false);
    c.NewList(FWinAutoDetect);
    c.AddComponent(FWinCreepingOpen, false);
    // Showing the script window hides the diagnostic, too.
    c.NewList(FWinSequencer);
    c.AddComponent(FWinCreepingOpen, false);
}

void TKvxApplication::StartSimulator() {
    TSimScenario scenario = DefaultSimScenario();
    if (!FOptions.Scenario.isEmpty()) {
        QString error;
        const auto loaded = LoadSimScenario(FOptions.Scenario, &error);
        if (loaded) {
            scenario = *loaded;
        } else {
            QTextStream(stderr) << "Scenario " << FOptions.Scenario << ": " << error << " - the built-in module is used"
                                << Qt::endl;
        }
    }
    FSimModule = std::make_unique<TSimModule>(scenario, TSimSettings());
    FSimTcp = std::make_unique<TSimTcpLink>(*FSimModule);
    QString error;
    if (!FSimTcp->Listen(QHostAddress::LocalHost, 0, &error)) {
        QTextStream(stderr) << "The virtual module could not listen: " << error << Qt::endl;
        return;
    }
    FOptions.TcpHost = QStringLiteral("127.0.0.1");
    FOptions.TcpPort = FSimTcp->Port();
    QTextStream(stdout) << "Virtual module on 127.0.0.1:" << FSimTcp->Port() << Qt::endl;
}

void TKvxApplication::ApplyLinkOptions() {
    ApplyLinkChoice(*FHub, {FOptions.TcpHost, FOptions.TcpPort, FOptions.SerialDevice});
}

void TKvxApplication::RestoreStoredLinkSettings() {
    if (FOptions.TcpPort <= 0 && FOptions.SerialDevice.isEmpty()) return;
    for (const char* key : cLinkKeys) FIni->DeleteKey(QStringLiteral("COM"), QString::fromLatin1(key));
    for (const auto& kv : FStoredLinkSettings) FIni->WriteString(QStringLiteral("COM"), kv.first, kv.second);
}

void TKvxApplication::RequestExit(int code) {
    FExitCode = code;
    if (FMainWin && FMainWin->isVisible()) {
        FMainWin->close(); // runs the orderly end, then Finish
    } else {
        Finish(code);
    }
}

void TKvxApplication::Finish(int code) {
    if (FEnding) return;
    FEnding = true;
    if (code != ExitNormal || FExitCode == ExitNormal) FExitCode = code;
    if (FMainWin) {
        FMainWin->AbortApplication();
        // Every window stores its section, then the hub writes its settings.
        for (TKVXDebugForm* f : FMainWin->WindowManager()->Forms()) f->FormDestroy();
    }
    if (FHub && FIni) {
        FIni->Open();
        FHub->SaveSettings(*FIni);
        RestoreStoredLinkSettings();
        FIni->Close();
    }
    if (FTempFiles) FTempFiles->CleanUp();
    QCoreApplication::exit(FExitCode);
}

void TKvxApplication::InstallSignalHandlers() {
    if (FSignals) return;
    FSignals = new TTerminationSignals(this);
    connect(FSignals, &TTerminationSignals::Requested, this, [this] { RequestExit(ExitNormal); });
}
