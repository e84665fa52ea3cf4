/*
 * Small text helpers for the protocol lists: naming hardware types and chip currents, cleaning
 * .msg lines, decoding an entry's "/XY" display prefix, formatting numbers, and looking up a list
 * text with a formatted fallback. MsgString ties several together: it finds the first entry for a
 * value, strips its display prefix with RemoveMsgType, and otherwise falls back to NotFoundStr.
 * ParseMsgValue is the number reader that runs after RemoveComment and RemoveBlanks have cleaned a
 * line.
 */
#include "text_helpers.h"

#include "datagram_types.h"

double KvxChipCurrent(int code) {
    if (code < 0 || code >= cKvxChipCurrentCount) return 0.0;
    // Integer division splits the code into 3 mA steps of the high nibble and 0.15 mA steps of the
    // low nibble: code 35 gives 3.0 * 2 + 0.15 * 3 = 6.45.
    return 3.0 * (code / 16) + 0.15 * (code % 16);
}

QString GetHwTypeString(int aHwType) {
    switch (aHwType) {
    case HwKvxS:
        return QStringLiteral("KVX-S");
    case HwKvxL:
        return QStringLiteral("KVX-L");
    case HwTarrowGateway:
        return QStringLiteral("Tarrow Gateway");
    case HwKVXiHub:
        return QStringLiteral("KVXiHub");
    default:
        return QStringLiteral("unknown ") + QString::number(aHwType);
    }
}

QString RemoveComment(const QString& s) {
    const qsizetype p = s.indexOf(QStringLiteral("//"));
    return p < 0 ? s : s.left(p);
}

QString RemoveBlanks(const QString& s) {
    QString out;
    out.reserve(s.size());
    bool inString = false;
    bool pendingBlank = false;
    for (const QChar c : s) {
        if (c == QLatin1Char('"')) {
            // A blank run before the quote is written as one blank, except at the start of the
            // output. Example: '  a   "x  y"  b' becomes 'a "x  y" b'.
            if (pendingBlank && !out.isEmpty()) out.append(QLatin1Char(' '));
            pendingBlank = false;
            inString = !inString;
            out.append(c);
        } else if (inString) {
            out.append(c);
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            pendingBlank = true;
        } else {
            if (pendingBlank && !out.isEmpty()) out.append(QLatin1Char(' '));
            pendingBlank = false;
            out.append(c);
        }
    }
    // A pending run at the end is never written; a blank left at the end (of an unterminated string)
    // is removed as well.
    if (out.endsWith(QLatin1Char(' '))) out.chop(1);
    return out;
}

void GetMsgType(const QString& s, TMsgType& Width, TMsgType& Format) {
    Width = mtByte;
    Format = mtDecimal;
    // At least three characters are needed so that s.at(2) exists; "/W" keeps both defaults. An
    // unknown letter also leaves its default: "/WH text" gives mtWord and mtHexadecimal, "/QH"
    // gives mtByte and mtHexadecimal.
    if (s.size() <= 2 || s.at(0) != QLatin1Char('/')) return;
    switch (s.at(1).toUpper().unicode()) {
    case 'B':
        Width = mtByte;
        break;
    case 'W':
        Width = mtWord;
        break;
    case 'L':
        Width = mtLong;
        break;
    default:
        break;
    }
    switch (s.at(2).toUpper().unicode()) {
    case 'D':
        Format = mtDecimal;
        break;
    case 'B':
        Format = mtBinary;
        break;
    case 'H':
        Format = mtHexadecimal;
        break;
    case 'E':
        Format = mtElementType;
        break;
    case 'Y':
        Format = mtYesNo;
        break;
    case 'T':
        Format = mtTime;
        break;
    case 'S':
        Format = mtString;
        break;
    case '-':
        Format = mtEmptyLine;
        break;
    default:
        break;
    }
}

QString RemoveMsgType(const QString& s) {
    // mid(4) also skips the blank after "/XY"; a text of three or four characters becomes empty.
    if (s.size() >= 3 && s.at(0) == QLatin1Char('/')) return s.mid(4);
    return s;
}

QString IStr(qint64 i, int len, QChar leading) {
    QString t = QString::number(i);
    // Example: IStr(7, 3) gives "007"; a text already len characters or longer is returned
    // unchanged.
    if (t.size() < len) t.prepend(QString(len - t.size(), leading));
    return t;
}

QString BinToStr(quint32 v, int Bits) {
    Bits = qBound(1, Bits, 32);
    QString out(Bits, QLatin1Char('0'));
    for (int b = 0; b < Bits; ++b)
        if (v & (quint32(1) << b)) out[Bits - 1 - b] = QLatin1Char('1');
    return out;
}

QString HexStr(qint64 v, int digits) {
    // A negative value is cut to its low 32 bits: -1 gives FFFFFFFF.
    const quint64 u = v < 0 ? quint64(quint32(v)) : quint64(v);
    return QStringLiteral("%1").arg(u, digits, 16, QLatin1Char('0')).toUpper();
}

QString NotFoundStr(qint64 StrNr, TNotFound aNotFoundType) {
    switch (aNotFoundType) {
    case nfDecimal:
        return QString::number(StrNr);
    case nfHex:
        return HexStr(StrNr, 2);
    case nfHexW:
        return HexStr(StrNr, 4);
    case nfElementType:
        // Each byte is formatted on its own with two digits, so 0x012345 gives "012345".
        return HexStr((StrNr >> 16) & 0xFF, 2) + HexStr((StrNr >> 8) & 0xFF, 2) + HexStr(StrNr & 0xFF, 2);
    case nfClear:
    default:
        return QString();
    }
}

QString MsgString(const TValueStringList* List, qint64 StrNr, TNotFound aNotFoundType) {
    if (List) {
        const int i = List->IndexOfValue(StrNr);
        if (i >= 0) return RemoveMsgType(List->Text(i));
    }
    return NotFoundStr(StrNr, aNotFoundType);
}

namespace {
int HexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}
} // namespace

bool ParseMsgValue(const QString& s, qint64& value, bool bAllow0x) {
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
        negative = s.at(i) == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < s.size() && s.at(i) == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (bAllow0x && i + 1 < s.size() && s.at(i) == QLatin1Char('0') &&
               (s.at(i + 1) == QLatin1Char('x') || s.at(i + 1) == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "$", is not a number.
    if (i >= s.size()) return false;
    quint64 v = 0;
    for (; i < s.size(); ++i) {
        const ushort c = s.at(i).unicode();
        const int d = hex ? HexDigit(s.at(i)) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + quint64(d);
        // Checked after every digit so that a long digit string fails before v can overflow 64
        // bits.
        if (v > 0xFFFFFFFFull) return false;
    }
    qint64 r;
    if (hex) {
        // A hexadecimal number is a 32-bit pattern: $FFFFFFFF is -1.
        r = qint64(qint32(quint32(v)));
    } else {
        // Decimal allows a magnitude of 2147483648 only when negated, so "-2147483648" reads as
        // INT32_MIN.
        if (v > (negative ? 2147483648ull : 2147483647ull)) return false;
        r = qint64(v);
    }
    value = negative ? -r : r;
    // Catches a negated hex pattern that leaves the 32-bit range: "-$80000000" would be
    // -(-2147483648).
    if (value < INT32_MIN || value > INT32_MAX) return false;
    return true;
}
