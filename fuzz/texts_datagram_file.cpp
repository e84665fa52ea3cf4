// Reads arbitrary bytes as a file of datagram records, strings and words with the binary file
// helpers, and writes back what was read.
#include "datagram_file.h"

#include <QBuffer>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QBuffer in;
    in.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    static TDebugDatagram d;
    for (int i = 0; i < 64 && !in.atEnd(); ++i) {
        switch (ReadByte(in) % 4) {
        case 0:
            if (!ReadDebugDatagram(in, d)) return 0;
            WriteDebugDatagram(out, &d);
            break;
        case 1:
            WriteStringBuf(out, ReadString(in));
            break;
        case 2:
            WriteWord(out, ReadWord(in));
            break;
        default:
            WriteDebugDatagram(out, nullptr);
            break;
        }
    }
    return 0;
}
