/*
 * A sequencer transport that records each command as one text line in Sent and answers true, or
 * false while Refuse is set, and reports Held as the held state. Script and Answer build the
 * script bytes and answer datagrams the tests feed in.
 */
#pragma once
// A transport that records what the sequencer sends, and answers fed to the engine's receivers.

#include "datagram_types.h"
#include "frame.h"
#include "sequencer_engine.h"

#include <QStringList>

struct TRecordingTransport : TSequencerTransport {
    QStringList Sent;
    bool Refuse = false;
    bool Held = false;
    static QString Hex(const TDebugDatagram& d) {
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(d.Data), d.Size).toHex(' '));
    }
    bool SendCommandAndSetDelay(const TSendDelayCommand& c) override {
        // Records the type, an "x" when bExecute is set, the hex bytes and the delay. Type 3 with
        // execute, bytes 01 00 and delay 0 gives "3x [01 00] 0".
        Sent << QStringLiteral("%1%2 [%3] %4").arg(c.Packet.DType).arg(c.bExecute ? "x" : "").arg(Hex(c.Packet)).arg(c.iDelay);
        return !Refuse;
    }
    bool SendStubFetCommand(uint8_t s, int delay) override {
        // The stub and aux FET commands are recorded under fixed types and first bytes, with the
        // state as two lowercase hex digits.
        Sent << QStringLiteral("310 [ff %1] %2").arg(s, 2, 16, QLatin1Char('0')).arg(delay);
        return !Refuse;
    }
    bool SendAuxFetCommand(uint8_t s, int delay) override {
        Sent << QStringLiteral("320 [0f %1] %2").arg(s, 2, 16, QLatin1Char('0')).arg(delay);
        return !Refuse;
    }
    bool SetModuleSingleStepMode(bool on) override {
        Sent << (on ? QStringLiteral("single step") : QStringLiteral("normal"));
        return !Refuse;
    }
    bool CommandHeld() const override { return Held; }
};

// Joins the lines with CRLF, ends the last line with CRLF too, and converts to Latin-1.
inline QByteArray Script(const QStringList& lines) { return lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n"; }

inline TDebugDatagram Answer(int dtype, const QByteArray& data) { return MakeDatagram(dtype, data); }
