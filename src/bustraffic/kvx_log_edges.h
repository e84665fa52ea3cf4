#pragma once
// The receive edges of one bus cycle: the edges datagram the module sends (DTMPWaveFromLog), the
// stored edges record TKVXLogEdges (the 310-byte record of the edges file ".tre"), the bit state
// labels of the pulse diagram and the CSV export of one entry's edges.
//
// Datagram data (offsets from the first data byte): 0 CycleNumber, 1 RecvWinUnit (int32, ticks per
// second), 5 RecvWindow (uint16 ticks), 7 EdgesUnit (int32, ticks per second), 11 NrEdges (uint16),
// 13 NrEdges edge times (uint16 each), then NrEdges status bytes.
//
// Record: 0 RecvWin (float, seconds), 4 TotalEdges, 5 ValidEdges, 6 Edges[100] (uint16),
// 206 EdgesUnit (int32), 210 EdgeStates[100].

#include "frame.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

constexpr int maxEdges = 100;
constexpr int cKVXLogEdgesSize = 310;
constexpr int KVX_RECV_TIMER_FREQ = 2000000;
constexpr int KVX_RECV_WINDOW_TIMER_FREQ = 250000;
constexpr int cEdgesDatagramHeader = 13; // data bytes before the first edge time

// The decoded bit that begins at an edge (bits 1..7 of an edge status byte).
enum TBitStates : uint8_t {
    bsInvalid = 0,
    bsStart = 1,
    bsBit0 = 2,
    bsBit1 = 3,
    bsParity0 = 4,
    bsParity1 = 5,
    bsErrParity0 = 6,
    bsErrParity1 = 7,
    bsContinue = 8,
    bsStop = 9,
};

// The label of a bit state ("St", "0", "1", "P0", "P1", "PE0", "PE1", "C", "Stp"); empty for
// bsInvalid and unknown states.
QString BitStateLabel(int bitState);

struct TKVXLogEdges {
    float RecvWin = 0.0f;   // receive window length in seconds
    uint8_t TotalEdges = 0; // edges as reported (at most 255)
    uint8_t ValidEdges = 0; // copied edges whose status byte has bit 1 set
    uint16_t Edges[maxEdges] = {}; // edge times in EdgesUnit ticks, index 0 = edge 1
    int32_t EdgesUnit = 0;         // ticks per second
    uint8_t EdgeStates[maxEdges] = {};

    // Number of edges held in the arrays: min(TotalEdges, maxEdges).
    int StoredEdges() const { return TotalEdges < maxEdges ? TotalEdges : maxEdges; }

    void WriteTo(uint8_t* out) const;
    static TKVXLogEdges ReadFrom(const uint8_t* in, qsizetype size);
    bool operator==(const TKVXLogEdges& o) const;
};

// Builds the edges record of a DTMPWaveFromLog datagram (Size = data bytes). False, leaving the
// record alone, when the datagram is shorter than its header, when its NrEdges edge times and status
// bytes do not fit in the bytes that arrived, or when one of the time units is not above zero. A
// count above 255 keeps the first 255 as TotalEdges; the arrays take the first 100.
bool BuildEdgesRecord(const TDebugDatagram& datagram, TKVXLogEdges& edges, uint8_t* cycleNumber = nullptr);
bool BuildEdgesRecord(const uint8_t* data, qsizetype size, TKVXLogEdges& edges, uint8_t* cycleNumber = nullptr);

// The data bytes of an edges datagram (the module's side and tests).
QByteArray EdgesDatagramData(uint8_t cycleNumber, int32_t recvWinUnit, uint16_t recvWindow, int32_t edgesUnit,
                             const QList<uint16_t>& edgeTimes, const QList<uint8_t>& edgeStates);

// RecvWin as the CSV export writes it: scientific notation with 15 digits and a four-digit exponent,
// right-aligned in 23 characters (" 6.00000000000000E-0003" for 0.006).
QString CsvFloatStr(float value);
// The receive window as the list shows it: three digits, two-digit exponent ("6.00E-03").
QString RecvWinListStr(float value);

// The CSV text of one entry's edges, 8-bit, lines ended by CR LF.
QByteArray EdgesCsv(const TKVXLogEdges& edges);
