/*
 * Reads and writes the bus test programme in the EEPROM image and turns it into the run the module
 * executes. The Store methods cut their input to one record before writing, and the read methods
 * return the stored bytes. Run decodes the common record, then each cycle in turn. It gives an
 * empty run as soon as the count or any single cycle reads as unprogrammed.
 */
#include "sim_bus_test.h"

#include "sim_eeprom.h"

QByteArray TSimBusTest::CommonBytes() const { return FEeprom.Read(CommonAddress, TKvxBusTestCommon::Size); }

void TSimBusTest::StoreCommon(const QByteArray& data16) { FEeprom.Write(CommonAddress, data16.left(TKvxBusTestCommon::Size)); }

QByteArray TSimBusTest::CycleBytes(int n) const {
    QByteArray d = FEeprom.Read(CycleAddress + n * CycleRecordSize, CycleRecordSize);
    // Byte 0 is overwritten with n, so the answer carries the cycle number even when the image
    // still holds FFh there.
    if (!d.isEmpty()) d[0] = char(n); // a fresh image holds FFh there
    return d;
}

void TSimBusTest::StoreCycle(int n, const QByteArray& data12) {
    if (n < 0 || n >= maxCycleCount) return;
    FEeprom.Write(CycleAddress + n * CycleRecordSize, data12.left(CycleRecordSize));
}

TSimBusTestRun TSimBusTest::Run() const {
    TSimBusTestRun run;
    const QByteArray common = CommonBytes();
    TKvxBusTestCommon c;
    if (!TKvxBusTestCommon::FromBytes(reinterpret_cast<const uint8_t*>(common.constData()), int(common.size()), &c))
        return run;
    if (c.CycleCount == 0 || c.CycleCount > maxCycleCount) return run;
    for (int n = 0; n < c.CycleCount; ++n) {
        const QByteArray d = CycleBytes(n);
        // The + 1 skips the cycle number byte; the TKvxBusTestCycle fields follow it.
        const TKvxBusTestCycle r = TKvxBusTestCycle::FromBytes(reinterpret_cast<const uint8_t*>(d.constData()) + 1);
        // This returns an empty run, not a shortened one: steps already collected are dropped. For
        // example, a fresh delay of 0xFFFF fails the 10000 limit.
        if (r.DelayTime > 10000 || r.SendByteCount == 0 || r.SendByteCount > TKvxBusTestCycle::MaxSendBytes) return {};
        TSimBusTestStep s;
        for (int i = 0; i < r.SendByteCount; ++i) s.Telegram.append(char(r.SendByte(i)));
        s.RecvBytes = qMin<int>(r.RecvByteCount, TKvxBusTestCycle::MaxRecvBytes);
        s.DelayMs = r.DelayTime;
        run.Steps.append(s);
    }
    // A loop index outside the programme starts over at cycle 0. For example, count 5 with loop
    // 255 gives Loop 0.
    run.Loop = c.CycleLoop < c.CycleCount ? c.CycleLoop : 0;
    return run;
}
