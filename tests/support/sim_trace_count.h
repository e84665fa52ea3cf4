#pragma once
// How many datagrams of a type the virtual module received: its trace, counted. Tests prove with it
// that a request went out (or did not) without waiting a fixed time.

#include "sim_module.h"

namespace kvxtest {

inline int CountIn(const TSimModule& m, int dtype) {
    int n = 0;
    for (const TSimTraceEntry& e : m.TraceEntries())
        if (e.Direction == TSimTraceEntry::tdIn && e.DType == dtype) ++n;
    return n;
}

} // namespace kvxtest
