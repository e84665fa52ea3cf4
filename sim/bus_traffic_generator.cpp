/*
 * Builds the traffic log datagrams for the virtual module one bus cycle at a time. NextCycle uses
 * the step counter and bus test mode to choose a bus event, an abstracted sequence, a pause, a
 * programme step or a random poll. AddCycle turns each cycle into send, receive, optional edge and
 * trigger datagrams, then filters them by traffic mode. FRandom is shared by poll choice, error
 * injection, pauses and edge jitter, so the output depends on the seed and on the exact order of
 * calls. TSimBusTraffic runs NextCycle from a QTimer, passes each datagram to its send callback
 * and adjusts the timer interval after every tick.
 */
#include "bus_traffic_generator.h"

#include "byte_io.h"
#include "datagram_types.h"
#include "text_helpers.h"

#include <initializer_list>

namespace {
constexpr int cRecvWinUnit = 250000;  // ticks per second of the receive window
constexpr int cEdgesUnit = 2000000;   // ticks per second of the edge times

// Every datagram in this file is built through this helper.
TDebugDatagram Dg(int type, const QByteArray& data) { return MakeDatagram(type, data); }

// Send log data: cycle, address mode, element type, pause, bytes count, telegram (7 bytes).
QByteArray SendData(uint8_t cycle, uint8_t am, uint8_t el, uint16_t pause, uint8_t bytesCount, const QByteArray& tele) {
    // Six header bytes, then up to 7 telegram bytes. A shorter telegram leaves the rest zero and a
    // longer one is cut at 7.
    QByteArray d(13, '\0');
    TByteWriter w(reinterpret_cast<uint8_t*>(d.data()), d.size());
    w.U8(0, cycle);
    w.U8(1, am);
    w.U8(2, el);
    // The pause fills offsets 3 and 4, in whatever byte order TByteWriter uses.
    w.U16(3, pause);
    w.U8(5, bytesCount);
    for (int i = 0; i < tele.size() && i < 7; ++i) w.U8(6 + i, uint8_t(tele[i]));
    return d;
}

// Receive log data: cycle, status, bytes count, answer (5 bytes).
QByteArray RecvData(uint8_t cycle, int8_t status, uint8_t bytesCount, const QByteArray& answer) {
    // Holds 8 bytes: cycle, signed status (-1 is stored as 0xFF), count, then the answer padded
    // with zeros to 5 bytes.
    QByteArray d(8, '\0');
    d[0] = char(cycle);
    d[1] = char(status);
    d[2] = char(bytesCount);
    for (int i = 0; i < answer.size() && i < 5; ++i) d[3 + i] = answer[i];
    return d;
}

// Bytes in the order given (a braced list evaluates its elements left to right).
QByteArray Bytes(std::initializer_list<int> list) {
    QByteArray out;
    // Each value is cut to its low byte, so 0x140 becomes 0x40.
    for (int v : list) out.append(char(uint8_t(v)));
    return out;
}

// Returns 1 for an odd number of set bits, so 0x03 gives 0 and 0x07 gives 1.
int Parity(uint8_t b) {
    int n = 0;
    for (int i = 0; i < 8; ++i) n += (b >> i) & 1;
    return n & 1;
}
} // namespace

// FRandom is seeded here, so the same seed and the same call sequence repeat the same traffic.
TBusTrafficGenerator::TBusTrafficGenerator(const QList<TSimBusElement>& bus, quint32 seed) : FBus(bus), FRandom(seed) {}

bool TBusTrafficGenerator::Waveform(bool triggered) const {
    // A wave mode other than 2 or 3 never adds edges. Mode 3 adds them only to cycles that
    // AddCycle counts as triggered.
    return FWaveMode == cModeAlways || (FWaveMode == cModeTriggered && triggered);
}

// Takes elements round robin by index modulo the bus size. A roll of 0..99 picks type reads
// (0..9), output commands (10..19) or status interrogations (20..99).
TBusTrafficGenerator::TCycle TBusTrafficGenerator::PollCycle(int elementIndex) {
    TCycle c;
    if (FBus.isEmpty()) {
        // AddCycle skips the trigger check for address mode 0.
        c.AddrMode = 0; // nothing to poll: the module pauses
        return c;
    }
    const TSimBusElement& el = FBus[elementIndex % FBus.size()];
    const uint8_t addr = uint8_t(el.Address);
    const uint8_t type = uint8_t(el.Type);
    const int roll = int(FRandom() % 100);
    if (roll < 10) {
        // Read the element's type (the module does not claim to know it).
        c.AddrMode = 4;
        c.Telegram = Bytes({addr, cCmdReadType});
        c.Expected = 1;
        c.Answer = QByteArray(1, char(type));
    } else if (roll < 20) {
        // A command with one extension byte, acknowledged by one byte.
        c.AddrMode = 5;
        c.ElementType = type;
        // The extension byte is random 0..255 and the fourth byte 0..15. The braced list draws
        // them in telegram order.
        c.Telegram = Bytes({addr, cCmdSetOutput, int(FRandom() & 0xFF), int(FRandom() & 0x0F)});
        c.Expected = 1;
        c.Answer = QByteArray(1, char(0x80));
    } else {
        // Interrogation: two status bytes.
        c.AddrMode = 6;
        c.ElementType = type;
        c.Telegram = Bytes({addr, cCmdReadStatus});
        c.Expected = 2;
        // The first status byte is random 0..63. The second is 0x40 plus the address's low six
        // bits: address 0x45 gives 0x45, address 0x85 gives 0x45 too.
        c.Answer = Bytes({int(FRandom() & 0x3F), 0x40 | (addr & 0x3F)});
    }
    // Now and then the answer is spoiled on the line.
    const int err = int(FRandom() % 100);
    // A second, independent roll. Rolls 0..2 (3%) drop the answer and 3..4 (2%) keep only its
    // first byte; otherwise Status stays 0.
    if (err < 3) {
        c.Status = -1; // no answer
        c.Answer.clear();
    } else if (err < 5) {
        c.Status = -2; // parity error
        c.Answer = c.Answer.left(1);
    }
    return c;
}

// Each answer byte becomes 11 edges, one at the start of every bit. They begin at
// cAnswerDelayTicks and are spaced cBitTicks apart, with up to ±10 ticks of jitter.
QByteArray TBusTrafficGenerator::EdgesOf(uint8_t cycleNumber, const QByteArray& answer) {
    QList<uint16_t> times;
    QList<uint8_t> states;
    int t = cAnswerDelayTicks;
    int level = 1; // the line idles high
    // Each edge flips the level and stores the clamped time. Its state byte is bitState shifted
    // left one with the new level in bit 0, so a data 1 edge going low gives 3<<1|0 = 6. Jitter is
    // applied only to the stored time, never to t, so it does not accumulate.
    const auto edge = [&](int bitState) {
        level ^= 1;
        const int jitter = int(FRandom() % 21) - 10;
        times.append(uint16_t(qBound(0, t + jitter, 65535)));
        states.append(uint8_t(bitState << 1 | level));
        t += cBitTicks;
    };
    for (char ch : answer) {
        const uint8_t b = uint8_t(ch);
        // Bit states: 1 is start, 2/3 are data 0/1 with the least significant bit first, 4/5 are
        // even/odd parity, 9 is stop.
        edge(1); // start
        for (int i = 0; i < 8; ++i) edge(((b >> i) & 1) ? 3 : 2);
        edge(Parity(b) ? 5 : 4);
        edge(9); // stop
    }
    if (!answer.isEmpty()) {
        // The line returns to idle: an edge the receiver does not decode.
        level = 1;
        // The idle edge carries no jitter.
        times.append(uint16_t(t));
        states.append(uint8_t(level));
    }
    // Layout: cycle, window unit (I32), window length (U16), edge unit (I32), edge count (U16),
    // then all times as U16, then all states. One answer byte gives 12 edges and 13 + 36 = 49
    // bytes.
    QByteArray d(13 + 3 * times.size(), '\0');
    TByteWriter w(reinterpret_cast<uint8_t*>(d.data()), d.size());
    w.U8(0, cycleNumber);
    w.I32(1, cRecvWinUnit);
    w.U16(5, cRecvWindow);
    w.I32(7, cEdgesUnit);
    w.U16(11, uint16_t(times.size()));
    for (int i = 0; i < times.size(); ++i) {
        w.U16(13 + 2 * i, times[i]);
        // The states begin after the whole times array, at offset 13 + 2 * count.
        w.U8(13 + 2 * int(times.size()) + i, states[i]);
    }
    return d;
}

// Maps log statuses to record statuses: -1 becomes rsNoAnswer, any other negative becomes
// rsIgnoredAnswer, and zero or positive becomes 0.
TSimTriggerRecord TBusTrafficGenerator::RecordOf(uint8_t addrMode, const QByteArray& telegram, int8_t status,
                                                const QByteArray& answer) {
    TSimTriggerRecord r;
    r.AddrMode = addrMode;
    r.Telegram = telegram;
    r.Answer = answer;
    // The log's statuses: -1 no answer, -2 an answer spoiled on the line (not usable).
    r.Status = status == -1 ? rsNoAnswer : status < 0 ? rsIgnoredAnswer : 0;
    return r;
}

// presetHit > 0 forces a hit and 0 forces none. A negative value asks the trigger, unless there is
// no trigger or the cycle is a pause.
void TBusTrafficGenerator::AddCycle(QList<TDebugDatagram>& out, const TCycle& c, bool forceReport, int presetHit) {
    // The first cycle is numbered 1, and the number wraps from 255 to 0.
    const uint8_t cycle = ++FCycle;
    bool hit = presetHit > 0;
    if (presetHit < 0 && FTrigger && c.AddrMode != 0)
        hit = FTrigger->CheckCycle(RecordOf(c.AddrMode, c.Telegram, c.Status, c.Answer));
    const bool programmed = FTrigger && FTrigger->Programmed();
    // Without a programmed trigger, an error status or forceReport makes the cycle triggered. That
    // decides both the waveform and the unprogrammed "triggered only" filter.
    const bool triggered = programmed ? hit : (c.Status != 0 || forceReport);

    QList<TDebugDatagram> cycleOut;
    const uint8_t abs = c.InAbstraction ? 0x40 : 0;
    // Bits 0..2 hold the telegram length (up to 7), bits 3 and up the expected answer bytes, and
    // bit 6 the abstraction flag. A 2-byte telegram expecting 2 gives 2 | 16 = 0x12.
    const uint8_t sendCount = uint8_t(qMin(7, int(c.Telegram.size())) | (c.Expected << 3) | abs);
    // The pause of 2..5 is drawn for every cycle, whether it is reported or not.
    const uint16_t pause = uint16_t(2 + FRandom() % 4);
    cycleOut.append(Dg(DTMPTrafficSendLog, SendData(cycle, c.AddrMode, c.ElementType, pause, sendCount, c.Telegram)));
    const uint8_t recvCount = uint8_t(qMin(5, int(c.Answer.size())) | abs);
    cycleOut.append(Dg(DTMPTrafficRecvLog, RecvData(cycle, c.Status, recvCount, c.Answer)));
    // Only a clean, nonempty answer gets edges.
    if (c.Status == 0 && !c.Answer.isEmpty() && Waveform(triggered))
        cycleOut.append(Dg(DTMPWaveFromLog, EdgesOf(cycle, c.Answer)));
    if (hit && FTrigger && FTrigger->Notify()) {
        // A telegram shorter than two bytes reports 0 for the missing address or command.
        const uint8_t address = c.Telegram.size() >= 1 ? uint8_t(c.Telegram[0]) : 0;
        const uint8_t command = c.Telegram.size() >= 2 ? uint8_t(c.Telegram[1]) : 0;
        cycleOut.append(Dg(DTMPTriggered, Bytes({cycle, c.AddrMode, address, command})));
    }

    // Every caller checks Logging first, so this branch means "always": everything passes.
    if (FTrafficMode != cModeTriggered) {
        out += cycleOut;
    } else if (!programmed) {
        if (triggered) out += cycleOut;
    } else if (hit) {
        // The cycles before the hit, the hit, and the next RearmCycles cycles.
        for (const auto& before : FBeforeHit) out += before;
        // The buffer is emptied so held cycles go out once. A hit inside the after-hit window
        // restarts the countdown at RearmCycles.
        FBeforeHit.clear();
        out += cycleOut;
        FAfterHit = TSimTrigger::RearmCycles;
    } else if (FAfterHit > 0) {
        --FAfterHit;
        out += cycleOut;
    } else {
        // Outside any window the cycle is held back, and only the newest cCyclesBeforeHit (20) are
        // kept.
        FBeforeHit.append(cycleOut);
        while (FBeforeHit.size() > cCyclesBeforeHit) FBeforeHit.removeFirst();
    }
}

// Reports the telegram with forceReport set and the caller's hit decision, so the trigger is not
// consulted here.
QList<TDebugDatagram> TBusTrafficGenerator::TelegramCycle(const TSimTriggerRecord& record, bool hit) {
    QList<TDebugDatagram> out;
    if (!Logging()) return out;
    TCycle c;
    c.AddrMode = record.AddrMode;
    c.Telegram = record.Telegram;
    c.Expected = int(record.Answer.size());
    // The reverse of RecordOf: the rsNoAnswer bit becomes -1 and any other nonzero status becomes
    // -2. ElementType stays 0.
    c.Status = int8_t(record.Status & rsNoAnswer ? -1 : record.Status != 0 ? -2 : 0);
    c.Answer = record.Answer;
    AddCycle(out, c, true, hit ? 1 : 0);
    return out;
}

void TBusTrafficGenerator::SetBusTest(bool on, const TSimBusTestRun& run) {
    // The same mode and run keep the programme position. Any change restarts the programme at step
    // 0.
    if (FBusTestMode == on && FRun == run) return;
    FBusTestMode = on;
    FRun = run;
    FRunNext = 0;
    FLastDelayMs = 0;
}

TBusTrafficGenerator::TCycle TBusTrafficGenerator::ProgrammeCycle() {
    // NextCycle calls this only with a nonempty programme. After the last step it wraps to Loop
    // when Loop indexes a step, otherwise to 0. For example, 5 steps with Loop 2 run 0..4, then
    // 2..4 repeatedly.
    const TSimBusTestStep& s = FRun.Steps[FRunNext];
    FLastDelayMs = s.DelayMs;
    if (++FRunNext >= FRun.Steps.size()) FRunNext = FRun.Loop < FRun.Steps.size() ? FRun.Loop : 0;
    TCycle c;
    c.Telegram = s.Telegram;
    // Address modes of a telegram the module sends as given: address only, with command, with extension.
    c.AddrMode = s.Telegram.size() <= 1 ? 1 : s.Telegram.size() == 2 ? 4 : 5;
    c.Expected = s.RecvBytes;
    const uint8_t addr = s.Telegram.isEmpty() ? 0 : uint8_t(s.Telegram[0]);
    const TSimBusElement* el = nullptr;
    // The first element whose address equals the telegram's first byte answers.
    for (const TSimBusElement& e : FBus)
        if (e.Address == addr) {
            el = &e;
            break;
        }
    if (s.RecvBytes == 0) return c; // nothing to listen for
    if (!el) {
        c.Status = -1; // no element there: no answer
        return c;
    }
    // Read type returns the element type, read status returns 0x00 and the address byte, and
    // anything else returns a 0x80 acknowledgement. A one-byte telegram counts as read type.
    c.ElementType = uint8_t(el->Type);
    const uint8_t cmd = s.Telegram.size() >= 2 ? uint8_t(s.Telegram[1]) : cCmdReadType;
    if (cmd == cCmdReadType) c.Answer = QByteArray(1, char(el->Type));
    else if (cmd == cCmdReadStatus) c.Answer = Bytes({0x00, 0x40 | (addr & 0x3F)});
    else c.Answer = QByteArray(1, char(0x80));
    // When RecvBytes exceeds the answer length the answer stays whole, while Expected still shows
    // the requested count.
    c.Answer = c.Answer.left(s.RecvBytes);
    return c;
}

// Bus test mode comes first. Otherwise the step counter decides in order: every 97th step is an
// event, every 40th an abstracted sequence, every 25th a pause, and the rest are polls. Step 3880,
// divisible by both 97 and 40, yields the event.
QList<TDebugDatagram> TBusTrafficGenerator::NextCycle() {
    QList<TDebugDatagram> out;
    if (!Logging()) return out;
    if (FBusTestMode) {
        // Reset so that an empty programme reports no delay; ProgrammeCycle sets it for a real
        // step.
        FLastDelayMs = 0;
        if (!FRun.Steps.isEmpty()) AddCycle(out, ProgrammeCycle(), false);
        return out;
    }
    ++FStep;
    if (FStep % 97 == 0) {
        // A bus event: an I/O cycle error with its four data bytes.
        QByteArray d(5, '\0');
        d[0] = char(205);
        for (int i = 1; i < 5; ++i) d[i] = char(FRandom() & 0xFF);
        out.append(Dg(DTMPTrafficEventLog, d));
        return out;
    }
    // In triggered mode this step reports nothing and uses no cycle number or random draw.
    if (FStep % 40 == 0 && !FBus.isEmpty()) {
        // An abstracted sequence: zero interrogation of the loop, then the elements in abstraction.
        if (FTrafficMode == cModeTriggered) return out;
        // The start and stop records take their own cycle numbers around the polled cycles, e.g.
        // start 10, cycles 11 to 13, stop 14.
        const uint8_t start = ++FCycle;
        const QByteArray tele = Bytes({0, 0});
        // Address mode 10, pause 2, count byte 2 | 1<<3 = 0x0A: a two-byte zero telegram expecting
        // one byte.
        out.append(Dg(DTMPTrafficAbstractStartLog, SendData(start, 10, 0, 2, uint8_t(2 | 1 << 3), tele)));
        // At most three elements, continuing the round robin from FNext.
        const int n = qMin(3, int(FBus.size()));
        for (int i = 0; i < n; ++i) {
            TCycle c = PollCycle(FNext++);
            c.InAbstraction = true;
            AddCycle(out, c, true);
        }
        const uint8_t stop = ++FCycle;
        // The stop record has status 0 and a single zero answer byte.
        out.append(Dg(DTMPTrafficAbstractStopLog, RecvData(stop, 0, 1, QByteArray(1, '\0'))));
        return out;
    }
    if (FStep % 25 == 0) {
        // A pause cycle of the module: nothing sent, nothing expected.
        TCycle c;
        // Mode 0 is never checked as a hit, and status 0 means the cycle is never counted as
        // triggered.
        c.AddrMode = 0;
        AddCycle(out, c, false);
        return out;
    }
    // FNext only grows; PollCycle reduces it modulo the bus size.
    AddCycle(out, PollCycle(FNext++), false);
    return out;
}

// The timer is started only later, by SetTrafficMode.
TSimBusTraffic::TSimBusTraffic(const QList<TSimBusElement>& bus, quint32 seed, TSend send, TScale scale, QObject* parent)
    : QObject(parent), FGenerator(bus, seed), FSend(std::move(send)), FScale(std::move(scale)) {
    connect(&FTimer, &QTimer::timeout, this, &TSimBusTraffic::Tick);
}

void TSimBusTraffic::SetTrafficMode(uint8_t mode) {
    FGenerator.SetTrafficMode(mode);
    // A running timer keeps its current interval here and Tick corrects it. The scaled interval is
    // at least 1 ms.
    if (FGenerator.Logging()) {
        if (!FTimer.isActive()) FTimer.start(qMax(1, FScale ? FScale(cCycleIntervalMs) : cCycleIntervalMs));
    } else {
        FTimer.stop();
    }
}

void TSimBusTraffic::SetWaveMode(uint8_t mode) { FGenerator.SetWaveMode(mode); }

void TSimBusTraffic::Tick() {
    // FSent counts every datagram, even without a send callback.
    for (const TDebugDatagram& dg : FGenerator.NextCycle()) {
        ++FSent;
        if (FSend) FSend(dg);
    }
    if (FGenerator.BusTestMode() && FTimer.isActive()) {
        // A programme cycle's pause, never shorter than the bus cycle.
        const int ms = qMax(cCycleIntervalMs, FGenerator.LastDelayMs());
        FTimer.setInterval(qMax(1, FScale ? FScale(ms) : ms));
    } else if (FTimer.isActive()) {
        // Outside bus test mode the interval returns to whatever FScale makes of 20 ms.
        const int base = qMax(1, FScale ? FScale(cCycleIntervalMs) : cCycleIntervalMs);
        if (FTimer.interval() != base) FTimer.setInterval(base);
    }
}
