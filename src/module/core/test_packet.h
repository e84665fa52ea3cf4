#pragma once
// The test packet: a datagram of any type with up to eight typed values, little-endian, each value's
// low bytes as its type says.

#include "frame.h"

#include <QList>
#include <QString>
#include <QStringList>

enum TTestValueType : int { tvNone, tvByteDec, tvByteHex, tvShortDec, tvShortHex, tvLongDec, tvLongHex };

struct TTestValue {
    TTestValueType Type = tvNone;
    qint64 Value = 0;
};

// The type box's choices, in order.
QStringList TestValueTypeNames();
// Bytes a value of the type takes (0, 1, 2 or 4).
int TestValueSize(TTestValueType type);
bool TestValueIsHex(TTestValueType type);
TDebugDatagram BuildTestPacket(int packetNumber, const QList<TTestValue>& values);
