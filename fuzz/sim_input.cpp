// Feeds arbitrary bytes through the virtual module's input assembly (serial or TCP) into its
// dispatcher. Byte 0 chooses the link, the tool's port speed and the frame strictness; byte 1 the
// sizes of the pieces in which the rest arrives.

#include "sim_module.h"
#include "sim_receivers.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {

class TSinkPort : public TSimPort {
public:
    explicit TSinkPort(TSimLinkKind kind) : FKind(kind) {}
    void SendDatagram(const TDebugDatagram& dg) override {
        // What the module sends must be a complete, framable datagram.
        if (FKind == slkSerial) (void)SerialFrameOf(dg);
        else (void)TcpBytesOf(dg);
    }
    void SendRaw(const QByteArray&) override {}
    TSimLinkKind LinkKind() const override { return FKind; }
    QString PortName() const override { return QStringLiteral("fuzz"); }

private:
    TSimLinkKind FKind;
};

const TSimScenario& Scenario() {
    static const TSimScenario s = DefaultSimScenario();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv); // the module's timers need an application object
    (void)Scenario();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const int bauds[] = {2400, 4800, 9600, 19200, 38400, 115200, 9600, 9600};
    const uint8_t mode = data[0];
    const uint8_t pieces = data[1];
    data += 2;
    size -= 2;

    TSimSettings settings;
    settings.StrictFrames = (mode & 0x10) == 0;
    settings.BaudAgnostic = (mode & 0x20) != 0;
    TSimModule module(Scenario(), settings);
    const bool serial = (mode & 1) == 0;
    TSinkPort port(serial ? slkSerial : slkTcp);
    module.AttachPort(&port);
    TSimSerialReceiver serialReceiver(module, &port);
    TSimTcpReceiver tcpReceiver(module, &port);

    const int baud = bauds[(mode >> 1) & 7];
    size_t pos = 0;
    unsigned piece = pieces;
    qint64 now = 0;
    while (pos < size) {
        piece = piece * 1103515245u + 12345u;
        const size_t n = std::min<size_t>(size - pos, pieces == 0 ? size : 1 + (piece >> 16) % 97);
        if (serial)
            serialReceiver.Feed(data + pos, qsizetype(n), baud, now);
        else if (!tcpReceiver.Feed(data + pos, qsizetype(n)))
            break;
        pos += n;
        now += 7;
    }
    return 0;
}
