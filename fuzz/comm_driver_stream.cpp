// Feeds arbitrary bytes, in arbitrary chunks, to the assembler as the driver server socket uses it
// (no sync byte, no checksum): every frame it hands on has a length within 8..500, and after a size
// fault it stays failed until reset, as the connection is then dropped.

#include "frame_assembler.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    TSerialFrameAssembler a;
    a.SetDriverFrames(true);
    const size_t chunk = 1 + data[0];
    size_t pos = 1;
    while (pos < size) {
        const size_t n = std::min(chunk, size - pos);
        qsizetype used = 0;
        while (used < qsizetype(n)) {
            const TAssemblyStep s = a.Consume(data + pos + used, qsizetype(n) - used);
            if (a.Rescanning()) std::abort(); // a driver stream is never hunted through
            if (s.Kind == TAssemblyStep::akError) {
                if (!a.Failed()) std::abort();
                if (a.Consume(data + pos, 1).Kind != TAssemblyStep::akError) std::abort(); // stays failed
                a.Reset(); // a new connection
                used = qsizetype(n);
                break;
            }
            if (s.Consumed == 0 && s.Kind == TAssemblyStep::akNone) std::abort();
            used += s.Consumed;
            if (s.Kind == TAssemblyStep::akFrame) {
                const int len = a.Frame().Msg.Datagram.Size;
                if (len < 8 || len > MaxInBufferSize) std::abort();
            }
        }
        pos += n;
    }
    return 0;
}
