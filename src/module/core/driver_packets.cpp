/*
 * Sends DTCanMessage packets to the module through the hub, checking the driver connection first
 * and handing each packet to the logger. It also holds the driver packet window's state. The send
 * timer resends the field text and the poll timer repeats the connection check, both only while
 * the window is visible. The window holds at most one reference on the hub's poll. Static helpers
 * edit the 23-character packet field in place and keep its separator blanks.
 */
#include "driver_packets.h"

#include "strtools.h"

#include <QPointer>
#include <cmath>

namespace {

bool IsHexChar(QChar c) {
    // Only digits and uppercase letters pass. TypeChar uppercases before asking.
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Milliseconds of a seconds value; 0 for none or a negative value.
int Millis(double seconds) { return seconds > 0 ? int(std::lround(seconds * 1000.0)) : 0; }

} // namespace

TDriverPacketService::TDriverPacketService(TCOM& hub, QObject* parent) : QObject(parent), FHub(hub) {
    // The default intervals apply until SetTimers sets others.
    FSendTimer.setInterval(2000);
    FPollTimer.setInterval(1000);
    connect(&FSendTimer, &QTimer::timeout, this, [this] {
        if (FVisible) SendField(FFieldText);
    });
    connect(&FPollTimer, &QTimer::timeout, this, [this] {
        if (FVisible) CheckDriverConnection();
    });
}

bool TDriverPacketService::CheckDriverConnection() {
    const bool connected = FHub.DriverConnected();
    // FDriverWarning mirrors the connection. The signal fires only on a change.
    if (connected != FDriverWarning) {
        FDriverWarning = connected;
        emit DriverWarningChanged(connected);
    }
    // With a driver program connected the module reports its traffic to it; without one the tool
    // logs its own packets and the module's answers, and the module's report is switched off.
    if (FTrafficRequest) FTrafficRequest(connected);
    // The traffic request is renewed on every check, not only on a change.
    return connected;
}

// Sends first and logs afterwards. The packet is logged even when the hub refused it.
bool TDriverPacketService::SendChecked(const TCanPacket& packet) {
    CheckDriverConnection();
    TDebugDatagram d;
    TCanPacket p = packet;
    // The datagram type is forced, whatever the caller's packet held.
    p.DType = DTCanMessage;
    p.Write(d);
    const bool sent = FHub.SendDebugDatagram(d);
    if (FLogger) FLogger(p);
    return sent;
}

bool TDriverPacketService::SendPacket(const TCanPacket& packet) { return SendChecked(packet); }

bool TDriverPacketService::SendPacket(uint8_t aType, uint8_t aAddress, uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4,
                                      uint8_t d5, uint8_t d6) {
    return SendPacket(aType, aAddress, std::array<uint8_t, 6>{d1, d2, d3, d4, d5, d6});
}

bool TDriverPacketService::SendPacket(uint8_t aType, uint8_t aAddress, const std::array<uint8_t, 6>& aData) {
    TCanPacket p;
    p.PacketType = aType;
    p.Address = aAddress;
    p.Data = aData;
    return SendChecked(p);
}

// Unlike SendChecked, this logs before handing the packet to the hub.
bool TDriverPacketService::SendDebugDatagram(const TCanPacket& packet) {
    CheckDriverConnection();
    TCanPacket p = packet;
    p.DType = DTCanMessage;
    if (FLogger) FLogger(p);
    TDebugDatagram d;
    p.Write(d);
    return FHub.SendDebugDatagram(d);
}

// The code is cut to its low byte.
bool TDriverPacketService::SendReset(int code) { return SendPacket(dvpSetModuleControl, 0, uint8_t(code), 0, 0, 0, 0, 0); }

// The empty braces give six zero data bytes.
bool TDriverPacketService::SendKvxStart() { return SendPacket(dvpKvxStart, 0, {}); }

bool TDriverPacketService::SendPoll() { return SendPacket(dvpDataRequest, 0, {}); }

void TDriverPacketService::Start() {
    if (FStarted) return;
    FStarted = true;
    // Channel tcLayer3PC: every DTCanMessage but a driver program's, that is the module's packets.
    const QPointer<TDriverPacketService> self(this);
    FHub.RegisterReceiver(DTCanMessage, tcLayer3PC, [self](const TDebugDatagram& dg) {
        if (self) self->OnModulePacket(dg);
    });
}

void TDriverPacketService::OnModulePacket(const TDebugDatagram& dg) {
    // The module logger gets every packet, even while the window is hidden.
    if (FModuleLogger) FModuleLogger(dg);
    if (!FVisible) return;
    CheckDriverConnection();
    // A packet whose first byte carries CanContinueFlag is answered with a poll at once.
    if (AutopollOnContinue && dg.Size >= 1 && (dg.Data[0] & CanContinueFlag)) SendPoll();
}

void TDriverPacketService::SetVisible(bool visible) {
    if (visible == FVisible) return;
    FVisible = visible;
    if (visible) {
        CheckDriverConnection();
    } else if (FTrafficRequest) {
        FTrafficRequest(true);
    }
    UpdatePollEnable();
}

void TDriverPacketService::SetTimers(bool sendOn, double sendSeconds, bool pollOn, double pollSeconds) {
    // Both timers are stopped first. An interval of 0 leaves the earlier interval set, but its
    // timer stays stopped.
    FSendTimer.stop();
    FPollTimer.stop();
    const int sendMs = Millis(sendSeconds), pollMs = Millis(pollSeconds);
    // An interval of 0 stops its timer: a 0 ms timer would fire at every turn of the event loop.
    if (sendMs > 0) FSendTimer.setInterval(sendMs);
    if (pollMs > 0) FPollTimer.setInterval(pollMs);
    if (sendOn && sendMs > 0) FSendTimer.start();
    if (pollOn && pollMs > 0) FPollTimer.start();
    // The hub gets the poll interval even when it is 0.
    FHub.SetCanMessagePollInterval(pollMs);
    // The checkbox state is kept even when its interval is 0.
    FPollChecked = pollOn;
    UpdatePollEnable();
}

void TDriverPacketService::UpdatePollEnable() {
    // The hub's poll is reference-counted: only a change of this window's own state counts.
    const bool want = FVisible && FPollChecked;
    if (want == FPollEnabled) return;
    FPollEnabled = want;
    FHub.CanMessagePollEnable(want);
}

bool TDriverPacketService::SendField(const QString& text) {
    // The history is updated before sending, so a refused packet is still remembered.
    FHistory = PutHistory(FHistory, text);
    if (FFieldText != text) {
        FFieldText = text;
        emit FieldTextChanged(text);
    }
    return SendPacket(PacketOfField(text));
}

TCanPacket TDriverPacketService::PacketOfField(const QString& text) {
    // Type from characters 1-2, address from 4-5, data byte i (1 to 6) from 3i + 4 and 3i + 5 (1-based).
    auto byteAt = [&text](int pos1) { return uint8_t(HexToDec(text.mid(pos1 - 1, 2))); };
    TCanPacket p;
    p.PacketType = byteAt(1);
    p.Address = byteAt(4);
    // For i = 1, the byte comes from characters 7-8, that is index 6. For i = 6, it comes from
    // characters 22-23, the end of the field.
    for (int i = 1; i <= 6; ++i) p.Data[size_t(i - 1)] = byteAt(3 * i + 4);
    return p;
}

QStringList TDriverPacketService::PutHistory(const QStringList& items, const QString& text) {
    QStringList out = items;
    // A repeated text moves to the front instead of appearing twice.
    out.removeAll(text);
    out.insert(0, text);
    while (out.size() > MaxHistory) out.removeLast();
    return out;
}

void TDriverPacketService::TypeChar(QString& text, int& caret, QChar typed) {
    const QChar c = typed.toUpper();
    if (!IsHexChar(c)) return;
    // A field of the wrong length is reset to all zeros before typing.
    if (text.size() != DriverPacketFieldLength) text = QString::fromLatin1(DriverPacketFieldDefault);
    caret = qBound(0, caret, DriverPacketFieldLength);
    // A caret on a separator blank moves past it. At 2 (the blank after TT), typing writes index 3
    // and leaves the caret at 4.
    if (caret < text.size() && text[caret] == QLatin1Char(' ')) ++caret;
    if (caret >= text.size()) return;
    text[caret] = c;
    ++caret;
    if (caret < text.size() && text[caret] == QLatin1Char(' ')) ++caret;
}

void TDriverPacketService::Backspace(QString& text, int& caret) {
    // Backspace overwrites with '0' instead of shifting. From caret 3 it skips the blank at 2 and
    // clears index 1.
    if (caret <= 0 || text.size() != DriverPacketFieldLength) return;
    --caret;
    if (text[caret] == QLatin1Char(' ') && caret > 0) --caret;
    text[caret] = QLatin1Char('0');
}

void TDriverPacketService::Delete(QString& text, int& caret) {
    if (text.size() != DriverPacketFieldLength) return;
    caret = qBound(0, caret, DriverPacketFieldLength);
    if (caret < text.size() && text[caret] == QLatin1Char(' ')) ++caret;
    // At the field's end nothing is cleared.
    if (caret >= text.size()) return;
    text[caret] = QLatin1Char('0');
    ++caret;
    if (caret < text.size() && text[caret] == QLatin1Char(' ')) ++caret;
}

void TDriverPacketService::MoveLeft(const QString& text, int& caret) {
    if (caret <= 0) return;
    --caret;
    // A separator left of the caret is skipped too, except at the field's start.
    if (caret > 0 && caret < text.size() && text[caret] == QLatin1Char(' ')) --caret;
}

void TDriverPacketService::MoveRight(const QString& text, int& caret) {
    if (caret >= text.size()) return;
    ++caret;
    // The caret can rest at text.size(), after the last digit.
    if (caret < text.size() && text[caret] == QLatin1Char(' ')) ++caret;
}
