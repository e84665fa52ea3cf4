// Feeds arbitrary bytes to the configuration file reader and the interpreter: every text either gives
// a CRC with counts within the limits of the configuration, or an error on a line of the text (or the
// missing-section value just past its end) together with a message.
#include "config_interpreter.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = ConfigLinesOfBytes(bytes);
    TKvxConfigData d;
    TConfigInterpretation r;
    const int result = ConfigInterpreter(lines, d, &r);
    if (result != r.Result) abort();
    if (result >= 0) {
        if (result > 0xFFFF || !r.Message.isEmpty()) abort();
        if (d.ModuleCount < 0 || d.ModuleCount > MaxModuleConfigPackets) abort();
        if (d.NECount < 0 || d.NECount > MaxNeConfigElements || d.NumberOfElements != d.NECount) abort();
        if (d.ExtendedCount != -1 && (d.ExtendedCount < 2 || d.ExtendedCount > MaxExtendedConfigPackets)) abort();
        if ((d.ExtendedCount == -1) != (d.Version() == 0)) abort();
    } else {
        if (r.Message.isEmpty()) abort();
        if (r.ErrorLine > 0) {
            if (result != -r.ErrorLine || r.ErrorLine > lines.size()) abort();
        } else if (result != -int(lines.size() + 1)) {
            abort();
        }
    }
    // The file written back reads as the same lines.
    if (ConfigLinesOfBytes(ConfigBytesOfLines(lines)) != lines) abort();
    return 0;
}
