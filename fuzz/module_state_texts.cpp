// Feeds arbitrary bytes to the reader of the module state description file, then builds the texts
// of a few status values with parameters from the input: every type is one a type digit can give
// (or the fallback), and a text never grows beyond its entry and the bounded replacements.
#include "module_state_texts.h"
#include "msg_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TModuleStateTexts t;
    t.LoadDescriptionLines(SplitMsgLines(bytes));
    const int p1 = size > 0 ? data[0] : 0;
    const int p2 = size > 1 ? data[size - 1] : 0;
    for (int list = 0; list < TModuleStateTexts::ListCount; ++list) {
        const TValueStringList& l = t.List(list);
        for (int i = 0; i < l.Count() && i < 64; ++i) {
            const TStatusText r = t.GetModuleStatusStr(l, l.Value(i), p1, p2);
            if (r.Type < imInfo || r.Type > imInfo + 18 || r.Type % 2 != 0) abort();
            // Each of the four replacements adds at most a bounded text (a hardware error list of 16 parts).
            if (r.Text.size() > l.Text(i).size() + 4 * 20000) abort();
        }
        for (int v : {-1, 0, 255, 256, 0x7FFFFFFF}) {
            const TStatusText r = TModuleStateTexts::GetDescriptionStr(l, v);
            if (r.Text.isEmpty() && l.IndexOfValue(v) < 0) abort(); // the fallback is two digits
        }
    }
    for (int i = 0; i < 6; ++i)
        if (!t.StatusCaption(i).endsWith(QLatin1Char(':'))) abort();
    return 0;
}
