#pragma once
// The modes shared by the log windows (bus traffic and driver traffic).

#include <cstdint>

// What a log shows: nothing, the running log, or a loaded file.
enum TViewMode : uint8_t { vmStopped = 0, vmLogView = 1, vmFileView = 2 };
// How new entries reach the screen: at once, or at most every display period.
enum TDisplayMode : uint8_t { dmAtOnce = 0, dmTimed = 1 };

// The display throttle of a log: at most LinesPerSecond entries are drawn per display tick in
// dmTimed mode.
struct TLogDisplayControl {
    int32_t LinesPerSecond = 5;
    int LinesCount = 0; // entries since the last display tick
    TDisplayMode Mode = dmAtOnce;
};
