#pragma once
// The module's cyclic bus test programme, kept in the EEPROM image: the common record (16 bytes) at
// CommonAddress and 45 cycle records of 12 bytes (cycle number and TKvxBusTestCycle) behind it. A
// fresh image (FFh) reads as unprogrammed: cycle count 255, delays 0xFFFF. In the operating mode
// OpModeBusTest the module sends the programme's telegrams instead of polling its elements.

#include "bus_test_records.h"

#include <QByteArray>
#include <QList>

class TSimEeprom;

// One telegram of the running programme.
struct TSimBusTestStep {
    QByteArray Telegram; // address, command, SU1.. as SendByteCount says
    int RecvBytes = 0;   // receive window
    int DelayMs = 0;     // pause after the cycle
    bool operator==(const TSimBusTestStep&) const = default;
};

struct TSimBusTestRun {
    QList<TSimBusTestStep> Steps; // cycles 0 .. CycleCount - 1; empty: nothing runs
    int Loop = 0;                 // the cycle the run starts again at
    bool operator==(const TSimBusTestRun&) const = default;
};

class TSimBusTest {
public:
    static constexpr int CommonAddress = 0x0800;
    static constexpr int CycleAddress = CommonAddress + TKvxBusTestCommon::Size; // 0x0810
    static constexpr int CycleRecordSize = TKvxBusTestCycleDatagram::Size;      // 12
    static constexpr int AreaEnd = CycleAddress + maxCycleCount * CycleRecordSize; // 0x0A2C

    explicit TSimBusTest(TSimEeprom& eeprom) : FEeprom(eeprom) {}

    // The stored common record (16 data bytes of 2102).
    QByteArray CommonBytes() const;
    void StoreCommon(const QByteArray& data16);
    // The data of 2105 for cycle n (0..44): n and the 11 stored bytes.
    QByteArray CycleBytes(int n) const;
    void StoreCycle(int n, const QByteArray& data12);

    // What the module runs in bus test mode; empty when unprogrammed (count above 45, or a cycle
    // whose delay reads as unprogrammed or that sends nothing).
    TSimBusTestRun Run() const;

private:
    TSimEeprom& FEeprom;
};
