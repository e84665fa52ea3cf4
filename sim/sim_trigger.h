#pragma once
// The virtual module's bus traffic trigger. The tool programs it with DTPMTriggerSet (400), reads it
// with DTPMTriggerStatusRequest (401 -> 402) and stores it with DTPMTriggerWriteEEPROM (403); power-on
// reloads the stored one. Unprogrammed, its status carries 18 bytes FFh.
//
// Every bus cycle and every single-step telegram is checked as a record (address mode, telegram
// bytes, receive status bits, answer, bus event):
// - kind: bits 0..8 by the address mode (1 -> 0, 6 -> 1, 7 -> 2, 8 -> 3, 10/11/12 -> 4/5/6,
//   4 or 13 -> 7, 5 or 14 -> 8);
// - result: bits 12..16 from the receive status (rsNoAnswer, rsWrongCmdAnswer, rsIgnoredAnswer,
//   rsShort or event 200, rsLimitCurrent or event 204);
// - filters: 9 the address in [First, Last], 10 the command = SendData[1], 11 the command 0, and the
//   byte comparisons of ExtensionCountMode (extension bytes against SendData[2..]) and
//   RecvDataCountMode (received bytes against RecvData[1..]), as far as the record holds the bytes:
//   equal for the modes off and equal, observed <= programmed for below-equal, >= for greater-equal.
// A hit needs a kind or result bit set, the record's kind among the set kinds (or none set), a set
// result present (or none set), and every set filter true.

#include "datagram_records.h"

#include <QByteArray>

struct TSimTriggerRecord {
    uint8_t AddrMode = 0;
    QByteArray Telegram; // address, command, extension bytes
    uint8_t Status = 0;  // receive status bits (rs...)
    QByteArray Answer;
    int Event = 0; // bus event number, 0 none
};

class TSimTrigger {
public:
    static constexpr int EepromAddress = 0x0040;
    // Bus cycles after a hit before the trigger fires again.
    static constexpr int RearmCycles = 100;

    bool Programmed() const { return FTrigger.Mode != TriggerUnprogrammed; }
    const TTriggerDatagram& Trigger() const { return FTrigger; }
    void Set(const TTriggerDatagram& trigger) {
        FTrigger = trigger;
        FRearm = 0;
    }
    void Clear() { Set(Unprogrammed()); }
    static TTriggerDatagram Unprogrammed();
    // The 18 data bytes as the EEPROM and 402 hold them.
    QByteArray Bytes() const;
    void SetBytes(const QByteArray& bytes);

    // The rule alone.
    static bool Hits(const TTriggerDatagram& trigger, const TSimTriggerRecord& record);
    // A bus cycle: a hit counts only when armed; it disarms for RearmCycles cycles.
    bool CheckCycle(const TSimTriggerRecord& record);
    // A single-step telegram: every hit counts.
    bool CheckTelegram(const TSimTriggerRecord& record) { return Programmed() && Hits(FTrigger, record); }
    bool Notify() const { return Programmed() && FTrigger.Has(tmTriggerNotify); }

private:
    TTriggerDatagram FTrigger = Unprogrammed();
    int FRearm = 0;
};
