#pragma once
// Free helpers of the protocol texts: hardware type names, element type classes, the line clean-up of
// the ".msg" reader (also used by the script sequencer), the display type of a list entry, number
// formatting, and the text lookup of a value-carrying list.

#include "value_string_list.h"

#include <QString>
#include <cstdint>

// The display type of a list entry: the width of the value in the data (mtByte..mtLong) and the
// display format (mtDecimal..mtEmptyLine).
enum TMsgType : uint8_t {
    mtByte = 0,
    mtWord = 1,
    mtLong = 2,
    mtDecimal = 3,
    mtBinary = 4,
    mtHexadecimal = 5,
    mtElementType = 6,
    mtYesNo = 7,
    mtTime = 8,
    mtString = 9,
    mtEmptyLine = 10,
};

// What a lookup returns when the number has no text.
enum TNotFound : uint8_t {
    nfDecimal = 0,     // the number in decimal
    nfHex = 1,         // two hexadecimal digits (more when the number needs them)
    nfHexW = 2,        // four hexadecimal digits (more when the number needs them)
    nfElementType = 3, // six hexadecimal digits: bits 16-23, 8-15 and 0-7
    nfClear = 4,       // an empty text
};

// Element type codes with a meaning of their own.
constexpr int ntBranch = 38; // branch element
constexpr bool IsBranchElement(int aNeType) {
    return aNeType == ntBranch;
}
// Standard sensors: their names depend on the sub types.
constexpr bool IsStandardSensor(int aNeType) {
    return aNeType == 16 || (aNeType >= 80 && aNeType <= 85);
}

// Receive state bits of an element answer (the bit masks of the "RecvStates" list).
constexpr uint8_t rsNoAnswer = 1;
constexpr uint8_t rsIgnoredAnswer = 2;
constexpr uint8_t rsWrongCmdAnswer = 4;
constexpr uint8_t rsShort = 8;
constexpr uint8_t rsLimitCurrent = 16;

// Bus command codes of the elements (the cNE constants of the text lists).
constexpr uint8_t cNEExecute = 0;
constexpr uint8_t cNEReadType = 1;
constexpr uint8_t cNESetCurrent = 18;
constexpr uint8_t cNEBaudrate = 24;
constexpr uint8_t cNEBaudrateLow = 2;
constexpr uint8_t cNEFetOff = 32;
constexpr uint8_t cNEFetOn = 33;
constexpr uint8_t cNEBranchFet1Off = 36;
constexpr uint8_t cNEBranchFet1On = 40;
constexpr uint8_t cNEResetAppl = 40;
constexpr uint8_t cNEBranchFet2On = 41;
constexpr uint8_t cNEInitFetOn = 58;
constexpr uint8_t cNEInitFetOff = 59;
constexpr uint8_t cNEWriteOutReg0 = 64;
constexpr uint8_t cNEWriteOutReg7 = 71;
constexpr uint8_t cNEReadInReg0 = 128;
constexpr uint8_t cNEReadInReg7 = 135;
constexpr uint8_t cNEInitRotarySwitch = 184;
constexpr uint8_t cNEInitBinarySwitch = 188;
constexpr uint8_t cCM25xFullCurrent = 63;

// Chip current codes 0..63 in mA: 3.0 * (i div 16) + 0.15 * (i mod 16).
constexpr int cKvxChipCurrentCount = 64;
double KvxChipCurrent(int code); // 0 for a code outside 0..63

// "KVX-S", "KVX-L", "Tarrow Gateway", "KVXiHub" for THardwareType 0..3, else "unknown <n>".
QString GetHwTypeString(int aHwType);

// Deletes everything from the first "//" to the end, also inside a double-quoted string.
QString RemoveComment(const QString& s);
// Outside double-quoted strings a run of blanks and tabs becomes one blank (none at the start, none at
// the end); inside a string every character is kept. Each double quote toggles the inside state.
QString RemoveBlanks(const QString& s);

// The display type of an entry text: "/XY " with X in B, W, L (width) and Y in D, B, H, E, Y, T, S, -
// (format), letters in any case. Defaults: mtByte and mtDecimal.
void GetMsgType(const QString& s, TMsgType& Width, TMsgType& Format);
// Removes the display type: the first four characters when s has at least three and begins with "/".
QString RemoveMsgType(const QString& s);

// Decimal text of i padded on the left with `leading` to at least len characters.
QString IStr(qint64 i, int len, QChar leading = QLatin1Char('0'));
// The lowest Bits bits of v (1..32) as "0"/"1", most significant first.
QString BinToStr(quint32 v, int Bits);
// Upper-case hexadecimal of v with at least `digits` digits; a negative v is shown as its 32-bit pattern.
QString HexStr(qint64 v, int digits);

// The text for a number that has no entry, by aNotFoundType.
QString NotFoundStr(qint64 StrNr, TNotFound aNotFoundType);
// The text of the first entry of List whose value is StrNr, without its display type; otherwise the
// default of aNotFoundType. A null List gives the default.
QString MsgString(const TValueStringList* List, qint64 StrNr, TNotFound aNotFoundType);
inline QString MsgString(const TValueStringList& List, qint64 StrNr, TNotFound aNotFoundType) {
    return MsgString(&List, StrNr, aNotFoundType);
}

// Reads the number at the start of a list line: an optional sign, then decimal digits, or "$" and
// hexadecimal digits (with bAllow0x also "0x" and hexadecimal digits). False when the text is not such
// a number or does not fit 32 bits.
bool ParseMsgValue(const QString& s, qint64& value, bool bAllow0x = false);
