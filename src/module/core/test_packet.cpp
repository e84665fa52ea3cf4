/*
 * Builds a test packet of typed values; the type names must stay in the order of TTestValueType.
 */
#include "test_packet.h"

QStringList TestValueTypeNames() {
    return {QStringLiteral("none"),         QStringLiteral("byte (d)"),    QStringLiteral("byte (h)"),
            QStringLiteral("shortint (d)"), QStringLiteral("shortint (h)"), QStringLiteral("longint (d)"),
            QStringLiteral("longint (h)")};
}

int TestValueSize(TTestValueType type) {
    switch (type) {
    case tvByteDec:
    case tvByteHex: return 1;
    case tvShortDec:
    case tvShortHex: return 2;
    case tvLongDec:
    case tvLongHex: return 4;
    default: return 0;
    }
}

bool TestValueIsHex(TTestValueType type) { return type == tvByteHex || type == tvShortHex || type == tvLongHex; }

TDebugDatagram BuildTestPacket(int packetNumber, const QList<TTestValue>& values) {
    QByteArray data;
    for (const TTestValue& v : values) {
        const quint64 bits = quint64(v.Value);
        // Each value contributes its TestValueSize low bytes, low byte first; a shortint of −2
        // gives FEh FFh, and tvNone gives nothing.
        for (int i = 0; i < TestValueSize(v.Type); ++i) data.append(char((bits >> (8 * i)) & 0xFF));
    }
    // The packet number becomes the datagram type, cut to 16 bits.
    return MakeDatagram(uint16_t(packetNumber), data);
}
