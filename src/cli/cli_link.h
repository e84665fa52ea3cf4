#pragma once
// The link of a `kvx` run: the settings read once from the ini file (never written), the virtual
// module when --simulate asks for it, the hub started as the tool starts it, and the module state
// keeper that reads the status packets of the life check. Waits are continuations on the event
// loop, each bounded by a timer.

#include "cli_options.h"
#include "com_hub.h"
#include "module_state.h"
#include "settings_store.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class TSimServer;

class TCliLink : public QObject {
    Q_OBJECT
public:
    explicit TCliLink(const TCliOptions& options, QObject* parent = nullptr);
    ~TCliLink() override;

    TCOM& Hub() { return *FHub; }
    TModuleStateKeeper& State() { return *FState; }
    TSimServer* Simulator() const { return FSim.get(); }
    // The settings as read at Start (engines read their sections from it).
    const TSettingsStore& Settings() const { return FSettings; }

    // Reads the settings, starts the virtual module when asked for, then the hub. Engines that
    // register comm-start procedures do so before. False with *error when the virtual module or its
    // scenario cannot be used.
    bool Start(QString* error);

    // Calls done once: ceSuccess at the first status packet of a link that is up; ceNotFound with a
    // reason when the test unit is not found, the connection is lost, or nothing answered within the
    // time-out of the command line.
    using TDone = std::function<void(int code, const QString& why)>;
    void WaitForModule(TDone done);
    // Asks the module for its operating mode and calls done(true) at the answer: everything sent
    // before has reached the module. done(false) after timeoutMs.
    void Confirm(int timeoutMs, std::function<void(bool)> done);

    // The link panel of the status bar, and the link without its state.
    QString StatusText() const;
    QString LinkText() const;

signals:
    // The link was lost after the module had answered.
    void ConnectionLost();

private:
    void Finish(int code, const QString& why);
    void LoadSettings();

    TCliOptions FOptions;
    TMemorySettingsStore FSettings;
    std::unique_ptr<TSimServer> FSim;
    std::unique_ptr<TCOM> FHub;
    std::unique_ptr<TModuleStateKeeper> FState;
    QTimer FTimeout;
    TDone FDone;
    bool FAnswered = false;
    std::function<void(bool)> FConfirm;
    QTimer FConfirmTimer;
};
