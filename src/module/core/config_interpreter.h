#pragma once
// The configuration text and its interpretation. A configuration text has the sections
// "[ModuleConfig]" (up to three lines of six module bytes; the sixth byte of the first line is the
// configuration version), "[NeConfig]" (up to 256 element lines: the element's address and five data
// bytes) and, from version 1 on, "[ExtendedConfig]" (up to four lines of six bytes). Comments run
// from "//" to the end of a line; numbers are decimal or hexadecimal with a leading "$", separated by
// blanks and one of ",", ".", ":", ";".
//
// ConfigInterpreter fills TKvxConfigData and computes the CRC over the bytes in text order: module
// lines, element lines, and then the extended records framed by a first record of six 0x00 bytes and
// a last one of six 0xFF bytes. An error gives the negative line number (counted from 1) and a
// message for the user; nothing of a faulty text may be sent.

#include "config_packets.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

struct TKvxConfigNEData {
    uint8_t NEAddr = 0xFF;
    std::array<uint8_t, MaxNeConfigData> Data;
};

struct TKvxConfigData {
    int32_t BytesPerNE = -1;
    int32_t ModuleCount = -1;
    int32_t NECount = -1;
    int32_t NumberOfElements = -1;
    int32_t BusType = -1;      // never set by the interpreter
    int32_t ExtendedCount = -1; // -1: the configuration has no extended records
    std::array<std::array<uint8_t, MaxModuleConfigData>, MaxModuleConfigPackets> Module;
    std::array<TKvxConfigNEData, MaxNeConfigElements> Elements;
    std::array<std::array<uint8_t, MaxExtendedConfigData>, MaxExtendedConfigPackets> Extended;

    TKvxConfigData() { Fill(); }
    // Every field and byte 0xFF (the integers -1).
    void Fill();
    // The configuration version: the sixth byte of the first module line.
    int Version() const { return Module[0][MaxModuleConfigData - 1]; }
};

// The outcome of an interpretation besides its number.
struct TConfigInterpretation {
    int Result = 0;        // the CRC 0..65535, or -n for an error on line n (counted from 1)
    int ErrorLine = 0;     // n, 0 when there is none
    QString Message;       // the error text ("Error in Config file (line n)" and the reason)
    bool Ok() const { return Result >= 0; }
};

// Interprets the lines; returns the CRC or a negative value: -n for an error on line n, and
// -(line count + 1) for a missing section (then ErrorLine is 0). The message goes to *outcome.
int ConfigInterpreter(const QStringList& aList, TKvxConfigData& data, TConfigInterpretation* outcome = nullptr);

// A configuration file's bytes as lines: 8-bit text, lines ended by LF or CR LF.
QStringList ConfigLinesOfBytes(const QByteArray& bytes);
// The lines as file bytes: 8-bit text, every line ended by CR LF. Characters outside 8 bits become "?".
QByteArray ConfigBytesOfLines(const QStringList& lines);
