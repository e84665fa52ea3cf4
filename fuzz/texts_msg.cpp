// Feeds arbitrary bytes to the ".msg" reader as a text list file and runs the lookups over what it
// read: value formatting, commands, driver texts, the format version.
#include "kvx_texts.h"
#include "msg_reader.h"

#include <QByteArray>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = SplitMsgLines(bytes);

    TKVXTexts texts;
    TValueStringList sources, messages;
    const TMsgSectionMap sections{
        {QStringLiteral("[KVXCommands]"), &texts.KVXCommands},
        {QStringLiteral("[DynCommonTypes]"), &texts.CommonDynTypes},
        {QStringLiteral("[DynElementTypes]"), &texts.ElementDynTypes},
        {QStringLiteral("[AdcInputsKvxS]"), &texts.AdcInputsKvxS},
        {QStringLiteral("[DriverData]"), &texts.DriverData},
        {QStringLiteral("[DriverSource]"), &sources},
        {QStringLiteral("[DriverMessages]"), &messages},
    };
    ReadMsgSectionLines(lines, sections);
    (void)FormatVersionOfLines(lines);

    // The same lines through the section body reader with "0x" values and another separator.
    TValueStringList other;
    qsizetype pos = 0;
    while (pos < lines.size()) {
        ReadStrList(lines, pos, other, {QLatin1Char(';'), true});
        ++pos;
    }

    // Format every entry over a buffer taken from the input itself.
    TByteArray buffer;
    const size_t n = size < sizeof(buffer.Data) ? size : sizeof(buffer.Data);
    std::memcpy(buffer.Data, data, n);
    buffer.Count = size > 0 ? int32_t(int8_t(data[0])) * 37 : 0; // also negative and too large counts
    for (const TValueStringList* list : {&texts.CommonDynTypes, &texts.ElementDynTypes, &other})
        for (int i = 0; i < list->Count() && i < 300; ++i)
            (void)FormatMsgValue(list, i, buffer);

    uint8_t mask = 0;
    for (int type : {0, 1, 16, 38, 255})
        for (int cmd : {0, 1, 40, 0x43, 255})
            (void)texts.ElSpecCommandStr(type, cmd, mask);
    for (int i = 0; i < 8; ++i) {
        (void)texts.DriverDataStr(i * 17, i - 1);
        (void)MsgString(messages, i * 31, nfElementType);
        (void)MsgString(sources, -i, nfHexW);
    }
    return 0;
}
