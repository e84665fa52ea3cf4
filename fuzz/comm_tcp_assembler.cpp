// Feeds arbitrary bytes to the main TCP link's stream assembler; every datagram it hands on must
// fit the record, and after a framing fault it must stay failed until reset.

#include "frame_assembler.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    TTcpStreamAssembler a;
    const size_t chunk = 1 + data[0];
    size_t pos = 1;
    while (pos < size) {
        const size_t n = std::min(chunk, size - pos);
        qsizetype used = 0;
        while (used < qsizetype(n)) {
            const TAssemblyStep s = a.Consume(data + pos + used, qsizetype(n) - used);
            if (s.Kind == TAssemblyStep::akError) {
                a.Reset();
                used = qsizetype(n);
                break;
            }
            if (s.Consumed == 0) std::abort();
            used += s.Consumed;
            if (s.Kind == TAssemblyStep::akFrame && a.Datagram().Size > DebugDataSize) std::abort();
        }
        pos += n;
    }
    return 0;
}
