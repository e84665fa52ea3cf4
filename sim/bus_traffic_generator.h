#pragma once
// The virtual module's bus traffic log. The module polls the elements of its simulated bus in bus
// cycles and, while the tool has switched the traffic log on (DTPMTrafficLogMode 2 "always" or 3
// "triggered only"), reports every cycle: the send telegram (DTMPTrafficSendLog) and the answer
// (DTMPTrafficRecvLog) with the same cycle number, abstracted sequences (DTMPTrafficAbstractStartLog,
// cycles marked "in abstraction", DTMPTrafficAbstractStopLog) and bus events (DTMPTrafficEventLog).
// While the waveform log is on (DTPMWaveFromLogMode 2 or 3) a cycle whose answer was received is
// followed by its receive edges (DTMPWaveFromLog): start bit, eight data bits, parity and stop bit of
// every answer byte, each bit beginning with an edge, at the module's timer units.
//
// "Triggered only" reports just the cycles that hit the trigger: with a programmed trigger the 20
// cycles before and the 100 after each hit; unprogrammed, an answer with an error, and events.
// A cycle that hits a programmed trigger with its notify bit is followed by DTMPTriggered.
//
// TBusTrafficGenerator is the deterministic core (one seed, no timers); TSimBusTraffic runs it on a
// periodic bus cycle timer and hands the datagrams to the module's ports.

#include "frame.h"
#include "sim_bus_test.h"
#include "sim_trigger.h"
#include "sim_scenario.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <random>

class TBusTrafficGenerator {
public:
    static constexpr uint8_t cModeAlways = 2;
    static constexpr uint8_t cModeTriggered = 3;
    static constexpr int cBitTicks = 400;        // one bit of the answer: 200 us at KVX_RECV_TIMER_FREQ
    static constexpr int cAnswerDelayTicks = 1200; // the answer starts 600 us into the receive window
    static constexpr uint16_t cRecvWindow = 1500;  // 6 ms at KVX_RECV_WINDOW_TIMER_FREQ
    static constexpr uint8_t cCmdReadStatus = 0x10;
    static constexpr uint8_t cCmdReadType = 0x01;
    static constexpr uint8_t cCmdSetOutput = 0x30;
    static constexpr int cCyclesBeforeHit = 20; // "triggered only": cycles reported before a hit

    TBusTrafficGenerator(const QList<TSimBusElement>& bus, quint32 seed);

    void SetTrafficMode(uint8_t mode) { FTrafficMode = mode; }
    // The elements polled from now on (the bus as the module holds it).
    void SetBus(const QList<TSimBusElement>& bus) {
        FBus = bus;
        FNext = 0;
    }
    void SetWaveMode(uint8_t mode) { FWaveMode = mode; }
    uint8_t TrafficMode() const { return FTrafficMode; }
    uint8_t WaveMode() const { return FWaveMode; }
    bool Logging() const { return FTrafficMode == cModeAlways || FTrafficMode == cModeTriggered; }

    // The datagrams (Size = data count) the module reports for its next bus cycle or sequence; empty
    // when the traffic log is off or the cycle is not reported.
    QList<TDebugDatagram> NextCycle();
    // The trigger the cycles are checked against (not owned; none: no check).
    void SetTrigger(TSimTrigger* trigger) { FTrigger = trigger; }
    // A single-step telegram the module carried out, reported as a cycle while the log is on; hit says
    // whether it hit the trigger (single-step telegrams are checked by the module).
    QList<TDebugDatagram> TelegramCycle(const TSimTriggerRecord& record, bool hit);
    // The trigger record of a cycle (exposed for tests).
    static TSimTriggerRecord RecordOf(uint8_t addrMode, const QByteArray& telegram, int8_t status, const QByteArray& answer);
    // The edges datagram data of an answer (exposed for tests).
    QByteArray EdgesOf(uint8_t cycleNumber, const QByteArray& answer);

    uint8_t CycleNumber() const { return FCycle; }
    int Step() const { return FStep; }

    // Bus test mode: the module sends its bus test programme instead of polling (cycles 0 to the
    // last, then again from the loop cycle); with an empty programme nothing runs. Each cycle's
    // telegram is answered by the element at its address as far as the receive window allows.
    void SetBusTest(bool on, const TSimBusTestRun& run);
    bool BusTestMode() const { return FBusTestMode; }
    // The pause after the last programme cycle NextCycle yielded, in ms (0 outside bus test mode).
    int LastDelayMs() const { return FLastDelayMs; }

private:
    struct TCycle {
        uint8_t AddrMode = 6;
        uint8_t ElementType = 0;
        QByteArray Telegram; // address, command, extension
        int Expected = 0;
        int8_t Status = 0;
        QByteArray Answer;
        bool InAbstraction = false;
    };
    TCycle PollCycle(int elementIndex);
    TCycle ProgrammeCycle();
    // presetHit: -1 checks the trigger, 0 or 1 is the hit already decided.
    void AddCycle(QList<TDebugDatagram>& out, const TCycle& c, bool forceReport, int presetHit = -1);
    bool Waveform(bool triggered) const;

    QList<TSimBusElement> FBus;
    std::mt19937 FRandom;
    uint8_t FTrafficMode = 0;
    uint8_t FWaveMode = 0;
    uint8_t FCycle = 0;
    int FStep = 0;
    int FNext = 0; // next element to poll
    TSimTrigger* FTrigger = nullptr;
    QList<QList<TDebugDatagram>> FBeforeHit; // the last cycles before a hit ("triggered only")
    int FAfterHit = 0;                       // cycles still to report after a hit
    bool FBusTestMode = false;
    TSimBusTestRun FRun;
    int FRunNext = 0;
    int FLastDelayMs = 0;
};

class TSimBusTraffic : public QObject {
    Q_OBJECT
public:
    static constexpr int cCycleIntervalMs = 20; // before the time scale

    using TSend = std::function<void(const TDebugDatagram&)>;
    using TScale = std::function<int(int)>;
    TSimBusTraffic(const QList<TSimBusElement>& bus, quint32 seed, TSend send, TScale scale, QObject* parent = nullptr);

    // DTPMTrafficLogMode and DTPMWaveFromLogMode; the bus cycle timer runs while traffic is logged.
    void SetTrafficMode(uint8_t mode);
    void SetWaveMode(uint8_t mode);
    TBusTrafficGenerator& Generator() { return FGenerator; }
    int DatagramsSent() const { return FSent; }
    // One bus cycle now (the timer calls it).
    void Tick();

private:
    TBusTrafficGenerator FGenerator;
    TSend FSend;
    TScale FScale;
    QTimer FTimer;
    int FSent = 0;
};
