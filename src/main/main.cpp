// kvxtesttool: the service and test tool for the KVX field bus.

#include "app_options.h"
#include "ini_file_x.h"
#include "kvx_application.h"
#include "main_window.h"
#include "single_instance.h"

#include <QApplication>
#include <QTextStream>

// Starts the tool. The command line is parsed first, and a help request, a version request or a
// parse error ends the process before any Qt application exists. A start without any display
// setting also ends early, with a hint on how to run without a screen. Next, one instance per
// settings file is enforced: TSingleInstance checks against a probe of that same settings file,
// and when another instance is already running it is asked to come to the front and this process
// exits normally. Only then does TKvxApplication start up. The single instance's activation
// requests are wired to raise the main window, and the Qt event loop runs until the application
// finishes.
int main(int argc, char** argv) {
    QStringList arguments;
    // argv is decoded from the local 8-bit encoding, and argv[0] is kept as the first entry of the
    // list.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const TKvxOptions options = TKvxOptions::Parse(arguments);
    if (options.ShowHelp) {
        QTextStream(stdout) << TKvxOptions::HelpText();
        return 0;
    }
    if (options.ShowVersion) {
        QTextStream(stdout) << "kvxtesttool " << KVX_VERSION << Qt::endl;
        return 0;
    }
    if (!options.Error.isEmpty()) {
        QTextStream(stderr) << "kvxtesttool: " << options.Error << Qt::endl;
        return ExitBadCommandLine;
    }
    // A platform can come from either display variable, from QT_QPA_PLATFORM or from a -platform
    // argument; the start is refused only when all four are absent.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !arguments.contains(QStringLiteral("-platform"))) {
        QTextStream(stderr) << "kvxtesttool: no display found. Start it on a desktop, or without a screen with"
                               " QT_QPA_PLATFORM=offscreen." << Qt::endl;
        return ExitBadCommandLine;
    }
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KVXTestTool"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(KVX_VERSION));

    // Only one instance per settings file, unless the user allows more or forces the start.
    const QString iniName = options.SettingsFile.isEmpty() ? DefaultIniFileName() : options.SettingsFile;
    TSingleInstance instance(iniName);
    {
        // The probe exists only inside this block, so its object is gone before TKvxApplication is
        // created.
        TIniFileX probe(iniName);
        probe.Open();
        if (!instance.CheckMultipleInstances(probe, options.Arguments)) {
            QTextStream(stdout) << "KVX Test Tool is already running; it was brought to the front." << Qt::endl;
            return ExitNormal;
        }
    }

    TKvxApplication app(options);
    app.InstallSignalHandlers();
    if (!app.StartUp()) return app.ExitCode();
    // The main window is the context object, so this connection ends when the window is destroyed.
    QObject::connect(&instance, &TSingleInstance::ActivationRequested, app.MainWin(), [&app] {
        TKVXDebugWin* w = app.MainWin();
        w->showNormal();
        w->raise();
        w->activateWindow();
    });
    // Ended while starting (SIGTERM during the start-up): the event loop would never be told.
    if (app.Ending()) return app.ExitCode();
    const int code = QApplication::exec();
    return code;
}
