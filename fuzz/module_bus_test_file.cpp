// Feeds arbitrary bytes to the bus test programme file reader. A refused file names a line and
// leaves the programme as it was; an accepted one has at most 45 cycles numbered 1.., only values
// within their maxima, and saving it reads back the same programme.

#include "bus_test_programme.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TBusTestProgramme before = TBusTestProgramme::Defaults();
    TBusTestProgramme p = before;
    int loop = 0;
    TBusTestFileError e;
    if (!p.FromFile(bytes, &loop, &e)) {
        if (!(p == before) || e.Line < 1 || e.Text.isEmpty()) abort();
        return 0;
    }
    const int cycles = p.CycleEntries();
    if (cycles > maxCycleCount) abort();
    for (int k = 1; k <= cycles; ++k)
        if (p.CycleIndex(k) < 0) abort();
    for (const TBusTestNode& n : p.Nodes())
        for (const TBusTestNode& c : n.Children) {
            int v = 0;
            if (TBusTestProgramme::Editable(c) && (!TBusTestProgramme::ReadValue(c.Text, c.Range, &v) || v > TBusTestProgramme::Maximum(c)))
                abort();
        }
    TKvxBusTestCycle r;
    for (int k = 1; k <= cycles; ++k) p.BuildCycle(k, &r);
    p.BuildCommon();
    p.CheckComplete(nullptr);
    TBusTestProgramme back;
    int loop2 = 0;
    if (!back.FromFile(p.ToFile(loop), &loop2, &e) || !(back == p)) abort();
    return 0;
}
