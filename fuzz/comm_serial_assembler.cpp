// Feeds arbitrary bytes, in arbitrary chunks, to the serial frame assembler and checks what it
// hands on: every frame has a length within 8..500 and a matching checksum; every call makes progress
// or delivers, and the held bytes of a refused frame are always looked at again.

#include "frame_assembler.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    TSerialFrameAssembler a;
    a.SetCheckChecksum((data[0] & 1) == 0);
    const size_t chunk = 1 + (data[0] >> 1);
    size_t pos = 1;
    while (pos < size) {
        const size_t n = std::min(chunk, size - pos);
        qsizetype used = 0;
        while (used < qsizetype(n) || a.Rescanning()) {
            const TAssemblyStep s = a.Consume(data + pos + used, qsizetype(n) - used);
            if (s.Consumed == 0 && s.Kind == TAssemblyStep::akNone && used < qsizetype(n)) std::abort(); // no progress
            if (s.Kind == TAssemblyStep::akNone && a.Rescanning()) std::abort(); // held bytes left behind
            used += s.Consumed;
            if (s.Kind == TAssemblyStep::akFrame) {
                const int len = a.Frame().Msg.Datagram.Size;
                if (len < 8 || len > MaxInBufferSize) std::abort();
                if (a.CheckChecksum() && !VerifyCheckSum(a.Frame())) std::abort();
            }
            if (s.Kind == TAssemblyStep::akNone) break;
        }
        pos += n;
    }
    return 0;
}
