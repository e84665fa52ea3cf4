// A stand-in for the tool's start-up: runs the single-instance check on the settings file given as
// the first argument. Prints "first" when it may run and then waits for an activation message
// (prints "activated", exit code 0). A second instance ends at once with exit code 3.
#include "ini_file_x.h"
#include "single_instance.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) return 5;
    TIniFileX ini(args[1]);
    TSingleInstance instance(args[1]);
    if (!instance.CheckMultipleInstances(ini, args)) return 3;
    std::printf("first\n");
    std::fflush(stdout);
    QObject::connect(&instance, &TSingleInstance::ActivationRequested, &app, [] {
        std::printf("activated\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(4); });
    return app.exec();
}
