// FormatMsgValue: one value of a datagram's data shown as a text list entry describes it.
#include "kvx_texts.h"

#include <cstdlib>

namespace {
// The sign is dropped and hours wrap at 24. With days, 90061 seconds give 1 day, 1 hour, 1 minute
// and 1 second.
QString TimeText(qint64 seconds, bool withDays) {
    const qint64 a = seconds < 0 ? -seconds : seconds;
    const QString hms = IStr((a / 3600) % 24, 2) + QLatin1Char(':') + IStr((a / 60) % 60, 2) +
                        QLatin1Char(':') + IStr(a % 60, 2);
    if (!withDays) return hms;
    return QString::number(a / 86400) + QStringLiteral("d ") + hms;
}
} // namespace

QString FormatMsgValue(const TValueStringList* List, int Entry, const TByteArray& Buffer,
                       const TKVXTexts* Texts) {
    if (!List || Entry < 0 || Entry >= List->Count()) return QString();
    TMsgType widthType = mtByte;
    TMsgType format = mtDecimal;
    const QString text = List->Text(Entry);
    GetMsgType(text, widthType, format);
    const int width = widthType == mtLong ? 4 : widthType == mtWord ? 2 : 1;
    const qint64 p = List->Value(Entry);
    // count is clamped to the array size. With 10 valid bytes, a 4-byte field may start at offset
    // 6 at most.
    const qint64 count = qBound(qint64(0), qint64(Buffer.Count), qint64(sizeof(Buffer.Data)));
    if (p < 0 || p > count - width) return QStringLiteral("???");

    const uint8_t* d = Buffer.Data + p;
    qint64 v = 0;
    // Bytes are little-endian. The 4-byte value is read as signed, so yes/no and decimal can see
    // negative values.
    if (width == 1)
        v = d[0];
    else if (width == 2)
        v = quint16(d[0] | (d[1] << 8));
    else
        v = qint32(quint32(d[0]) | (quint32(d[1]) << 8) | (quint32(d[2]) << 16) | (quint32(d[3]) << 24));

    switch (format) {
    case mtBinary:
        return BinToStr(quint32(v), width * 8);
    case mtHexadecimal:
        // The mask keeps width*8 bits. 4 bytes use a full mask because shifting 1u by 32 is
        // undefined.
        return HexStr(qint64(quint32(v) & (width == 4 ? 0xFFFFFFFFu : (1u << (width * 8)) - 1)), width * 2);
    case mtElementType:
        return Texts ? Texts->ElementTypStr(int(v & 0xFF), 0, 0, 255) : HexStr(v & 0xFF, 2);
    case mtYesNo:
        return v <= 0 ? QStringLiteral("no") : QStringLiteral("yes");
    case mtTime:
        return TimeText(v, width == 4);
    case mtString: {
        // The string starts at the field offset and stops at a zero byte or at the last valid
        // byte.
        QByteArray s;
        for (qint64 i = p; i < count && Buffer.Data[i] != 0; ++i)
            s.append(char(Buffer.Data[i]));
        return QString::fromLatin1(s);
    }
    case mtEmptyLine:
        return QString();
    case mtDecimal:
    default:
        return QString::number(v);
    }
}
