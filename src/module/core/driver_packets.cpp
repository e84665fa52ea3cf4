#include "driver_packets.h"

bool TDriverPacketService::SendPacket(const TCanPacket& packet) {
    TDebugDatagram d;
    TCanPacket p = packet;
    p.DType = DTCanMessage;
    p.Write(d);
    const bool sent = FHub.SendDebugDatagram(d);
    if (FLogger) FLogger(p);
    return sent;
}

bool TDriverPacketService::SendDebugDatagram(const TCanPacket& packet) {
    TCanPacket p = packet;
    p.DType = DTCanMessage;
    if (FLogger) FLogger(p);
    TDebugDatagram d;
    p.Write(d);
    return FHub.SendDebugDatagram(d);
}

bool TDriverPacketService::SendReset(int code) {
    TCanPacket p;
    p.PacketType = dvpSetModuleControl;
    p.Address = 0;
    p.Data[0] = uint8_t(code);
    return SendPacket(p);
}

bool TDriverPacketService::SendKvxStart() {
    TCanPacket p;
    p.PacketType = dvpKvxStart;
    p.Address = 0;
    return SendPacket(p);
}
