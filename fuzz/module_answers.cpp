// Feeds arbitrary answers of the module to the identification, operating mode and EEPROM engines
// through the hub's receivers. Byte 0 chooses what the EEPROM engine is doing when they arrive; the
// rest is a sequence of datagrams: a type selector, a length byte, then that many data bytes (fewer
// at the end of the input).

#include "driver_packets.h"
#include "eeprom_access.h"
#include "module_id_data.h"
#include "op_mode.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstring>

namespace {
const int Types[] = {DTMPSwVersion,     DTPMSwDate,          DTMPSwTime,     DTMPSwBuildNumber,
                     DTMPSwBuildType,   DTMPModuleHwIdRespond, DTCPSoftwareVersion, DTMPModuleOperatingModeRespond,
                     DTMPLifeCheck,     DTMPEepromData};
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv); // the engines' timers need an application object
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TCOM hub;
    hub.SetApplicationStarted(true);
    hub.SetPassword(QStringLiteral("pw"));
    TDriverPacketService packets(hub);
    TModuleIdData id(hub);
    TModuleOpModeControl mode(hub, packets);
    TEepromAccess eeprom(hub);
    id.Start();
    mode.Start();
    mode.CreateButtons();
    eeprom.Start();
    id.Read();
    switch (data[0] % 4) {
    case 1: eeprom.Read(data[0] * 16, 0x1FFF); break;
    case 2: eeprom.WriteData(0x10, QByteArray(20, 'x')); break;
    case 3: mode.ButtonClick(data[0] % 5, true); break;
    default: break;
    }
    size_t pos = 1;
    TDebugDatagram dg;
    while (pos + 2 <= size) {
        const int type = Types[data[pos] % std::size(Types)];
        size_t n = data[pos + 1];
        if (data[pos] >= 0xF0) n = n * 40; // now and then a long one
        pos += 2;
        n = std::min(n, size - pos);
        n = std::min<size_t>(n, MaxSendDataSize);
        dg.DType = uint16_t(type);
        dg.Size = uint16_t(n + SerialFrameOverhead); // a frame as it comes from a link
        std::memcpy(dg.Data, data + pos, n);
        hub.DoTransceiveEvents(dg, tcKVXModule);
        pos += n;
    }
    // Whatever arrived, the rows hold only bytes that arrived, in rows of at most 16.
    for (const TEepromRow& r : eeprom.Rows())
        if (r.Bytes.size() > TEepromAccess::BytesPerLine) abort();
    return 0;
}
