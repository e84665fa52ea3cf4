// Feeds arbitrary bytes as both XML documents of the protocol texts and runs every lookup over them.
// The input is split at the first zero byte: the element type document, then the debug document
// (the whole input for both when there is no zero byte).
#include "kvx_texts.h"

#include <QByteArray>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    const QByteArray elementXml = split < 0 ? bytes : bytes.left(split);
    const QByteArray debugXml = split < 0 ? bytes : bytes.mid(split + 1);

    TKVXTexts texts;
    texts.SetProgramEnding(true); // nothing is loaded from disk
    texts.SetDocumentContents(elementXml, debugXml);

    const uint8_t k = size > 0 ? data[size - 1] : 0;
    for (int type : {0, 1, 16, 38, 80, 85, int(k)}) {
        for (int sub : {0, 1, int(k)}) {
            (void)texts.ElementTypStr(type, k, sub, 255 - sub);
            (void)texts.ElementCurrentKvxChipValue(type, k, sub, 255);
            (void)texts.ElementCurrentValue(type, k & 0x3F, sub, 255);
            (void)texts.ElementCurrentPowerOn(type, k, sub, 255);
        }
    }
    for (int n : {-1, 0, 1, 2, 200, 700, int(k), int(k) * 257}) {
        (void)texts.DebugCommTypeStr(n);
        (void)texts.AddrModeStr(n);
        (void)texts.RecvStatusStr(n);
        (void)texts.StatusMessageStr(n);
        (void)texts.StatusSourceStr(n);
        (void)texts.RecvErrorStr(n);
    }
    TValueStringList list;
    for (const char* path : {TKVXTexts::cXmlAddressMode, TKVXTexts::cXmlRecvStatus, "/KvxElementTypes", "/",
                             "//x", "/KvxDebug/"})
        texts.SetStringListXml(list, QString::fromLatin1(path));
    return 0;
}
