// Feeds arbitrary analog answers (801 float, 803 integer) to the analog inputs and the calibration
// engines through the hub's receivers, with a cycle running. Byte 0 chooses the rows, "Analog" and
// the log; the rest is a sequence of datagrams: kind, a length byte, then that many data bytes.

#include "analog_inputs.h"
#include "calibrate_engine.h"
#include "kvx_texts.h"
#include "module_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv); // the engines' timers need an application object
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    QTemporaryDir dir; // a fresh folder: no moved-aside logs pile up between runs
    TCOM hub;
    hub.SetApplicationStarted(true);
    TModuleStateKeeper state(hub);
    TKVXTexts texts;
    texts.AdcInputsKvxS.Add(QStringLiteral("Board temperature °C"), 23);
    texts.CalInputsKvxS.Add(QStringLiteral("KVX stub 1 current"), 19);
    TAnalogInputsEngine e(hub, state, texts);
    e.SetLogFolder(dir.path());
    TCalibrateEngine cal(hub, state, texts);
    for (int row = 0; row < DisplayChannelCount; ++row) e.OnChannelChange(row, (data[0] >> (row % 8)) & 1, (row * 7 + data[0]) % 70);
    e.SetAnalog(data[0] & 0x80);
    e.SetLogToFile(data[0] & 0x40);
    e.SetShown(true);
    cal.SetShown(true);
    size_t pos = 1;
    TDebugDatagram dg;
    while (pos + 2 <= size) {
        const int type = data[pos] & 1 ? DTMPAnalogIntRespond : DTMPAnalogRespond;
        size_t n = std::min<size_t>(data[pos + 1], size - pos - 2);
        pos += 2;
        n = std::min<size_t>(n, MaxSendDataSize);
        dg.DType = uint16_t(type);
        dg.Size = uint16_t(n + SerialFrameOverhead); // a frame as it comes from a link
        std::memcpy(dg.Data, data + pos, n);
        hub.DoTransceiveEvents(dg, tcKVXModule);
        pos += n;
        if (!e.CycleWaiting()) e.RequestChannels();
    }
    // Whatever arrived, every oscillogram coordinate stays near its rectangle.
    const QRect r(0, 0, 200, 100);
    for (int c = 0; c < e.Oscilloscope().NrChannels(); ++c)
        for (const QPointF& p : e.Oscilloscope().TracePoints(c, r))
            if (p.y() < -200 || p.y() > 300 || p.x() < -1 || p.x() > 200) abort();
    (void)e.Row(0).ValueText().size();
    (void)cal.ActualText();
    return 0;
}
