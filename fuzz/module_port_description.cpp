// Reads arbitrary bytes as a port description file, lays the pins out and runs the port test
// engine's read pass over them with answers built from the same bytes.

#include "datagram_types.h"
#include "port_test.h"

#include <QCoreApplication>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    TCOM hub;
    hub.SetApplicationStarted(true);
    TPortTestEngine e(hub, nullptr);
    e.Start();
    TIoPorts& ports = e.Ports();
    ports.LoadText(bytes);
    (void)ports.ProblemTexts();
    for (int n : ports.PinNumbers()) {
        const TIoPort* p = ports.Port(n);
        if (!p || p->PinNr != n) __builtin_trap();
        if (p->HasPort() && p->FPortNr > 255) __builtin_trap();
        (void)ports.LevelRect(n);
        (void)ports.DirectionRect(n);
        (void)TIoPort::ShownName(p->Names[pnName1]);
    }
    // A read pass answered with the input's bytes as port numbers and values.
    e.StartPortsUpdate();
    for (size_t i = 0; i + 2 < size && i < 600; i += 3) {
        TDebugDatagram d = MakeDatagram(data[i] & 1 ? DTMPHwAccBitStatusRespond : DTMPHwAccBitModeRespond,
                                        {data[i + 1], data[i + 2]});
        d.Size = uint16_t(d.Size + SerialFrameOverhead);
        hub.DoTransceiveEvents(d, tcKVXModule);
    }
    for (int n : ports.PinNumbers()) e.LevelClick(n);
    return 0;
}
