#pragma once
// Binary file helpers on an open device, all little-endian: the records that the dynamic data window
// and other windows keep in their files (a 16-bit word, a length-prefixed 8-bit string, a datagram).

#include "frame.h"

#include <QIODevice>
#include <QString>
#include <cstdint>

// Writes 2 bytes. False when not all were written.
bool WriteWord(QIODevice& f, uint16_t v);
// Writes a length byte and then the characters of v, one byte each (the low byte of the character).
// At most 255 characters are written, the most a length byte can count.
bool WriteStringBuf(QIODevice& f, const QString& v);
// Writes a 16-bit zero for an absent datagram, otherwise GetDebugDatagramSize bytes: Size, DType and
// Size data bytes. A datagram whose Size exceeds its data area is refused: nothing is written.
bool WriteDebugDatagram(QIODevice& f, const TDebugDatagram* v);

// 0 when the byte or word could not be read completely.
uint8_t ReadByte(QIODevice& f);
uint16_t ReadWord(QIODevice& f);
// A length byte and that many bytes, each byte one character. A string cut short by the end of the
// file yields the bytes that were there; *complete (when given) tells whether all were read.
QString ReadString(QIODevice& f, bool* complete = nullptr);

// Reads one datagram record: Size, and when it is not 0 the DType and Size data bytes; a Size of 0
// (an absent datagram) sets DType to 0. Returns false, with Size and DType 0, when the file is
// unreadable here: the Size field is cut short, Size exceeds the data area of the record (8189 bytes),
// or the DType and data run past the bytes left in the file.
bool ReadDebugDatagram(QIODevice& f, TDebugDatagram& Datagram);
