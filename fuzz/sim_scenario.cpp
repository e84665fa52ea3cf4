// Feeds arbitrary text to the scenario reader of the virtual module.

#include "sim_module.h"
#include "sim_scenario.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString error;
    const auto s = ParseSimScenario(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (s) {
        // A scenario that reads must give a module that starts.
        TSimModule module(*s, TSimSettings{});
        (void)module.StatusPacket();
        (void)module.StateText();
    }
    return 0;
}
