#pragma once
// Sending driver interface packets (DTCanMessage) to the module: the module controls, the bus start,
// the poll and any packet a window composes. Every packet the tool sends this way is handed to the
// logger (the driver traffic log) when one is set, so that it appears in the log beside the module's
// own; before each send the driver connection is checked (see CheckDriverConnection).
//
// It is also the engine of the driver packet window: the module's packets (DTCanMessage from the
// module), the packet field with its text rules and history, the send and poll timers, and the
// reference the window holds on the hub's driver interface poll.

#include "com_hub.h"
#include "datagram_records.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>

// Module control codes (first data byte of a type 23 packet).
enum TModuleControl : uint8_t {
    mcWarmStart = 0,
    mcKvxResetLoop = 1,
    mcKvxResetStub1 = 2,
    mcKvxResetStub2 = 3,
    mcStandby = 4,
    mcErtResetBothStubs = 5,
    mcErtResetStub1 = 6,
    mcErtResetStub2 = 7,
    mcCreepingSupervisionOff = 8,
};

// The packet field: "TT AA D1 D2 D3 D4 D5 D6", 23 characters.
constexpr int DriverPacketFieldLength = 23;
inline const char* const DriverPacketFieldDefault = "00 00 00 00 00 00 00 00";

class TDriverPacketService : public QObject {
    Q_OBJECT
public:
    explicit TDriverPacketService(TCOM& hub, QObject* parent = nullptr);

    // Sends a full TCanPacket (eight data bytes) and logs it.
    bool SendPacket(const TCanPacket& packet);
    bool SendPacket(uint8_t aType, uint8_t aAddress, uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4, uint8_t d5,
                    uint8_t d6);
    bool SendPacket(uint8_t aType, uint8_t aAddress, const std::array<uint8_t, 6>& aData);
    // Logs the packet, then hands it to the hub as it is (the configuration download sends this way);
    // false when the hub refused it (no link).
    bool SendDebugDatagram(const TCanPacket& packet);
    // Module control n: type 23, address 0, first data byte n, the rest 0.
    bool SendReset(int code);
    bool SendWarmStart() { return SendReset(mcWarmStart); }
    // Type 110 to address 0 with six zero data bytes.
    bool SendKvxStart();
    // The poll: type 1, address 0, six zero data bytes.
    bool SendPoll();

    // The driver traffic log takes the packets the tool sends.
    void SetLogger(std::function<void(const TCanPacket&)> logger) { FLogger = std::move(logger); }
    // The driver traffic log takes the module's packets (LogModuleCanMessages).
    void SetModuleLogger(std::function<void(const TDebugDatagram&)> logger) { FModuleLogger = std::move(logger); }
    // The driver traffic log's SetTrafficRequestOnOff.
    void SetTrafficRequestOnOff(std::function<void(bool)> request) { FTrafficRequest = std::move(request); }

    // The connection check: the module's driver traffic report follows whether a driver program is
    // connected; the window shows its warning while one is. Returns DriverConnected.
    bool CheckDriverConnection();
    bool DriverWarning() const { return FDriverWarning; }

    // Registers the receiver of the module's packets (once).
    void Start();

    // ---- The driver packet window's state ----
    void SetVisible(bool visible);
    bool Visible() const { return FVisible; }
    bool AutopollOnContinue = true;
    // Send timer ("Send", seconds) and poll timer ("Poll", seconds); 0 seconds stops a timer.
    void SetTimers(bool sendOn, double sendSeconds, bool pollOn, double pollSeconds);
    const QTimer& SendTimer() const { return FSendTimer; }
    const QTimer& PollTimer() const { return FPollTimer; }
    bool PollEnabled() const { return FPollEnabled; }
    // "Send": checks the connection, puts the text into the history and sends the field's packet.
    bool SendField(const QString& text);
    QString FieldText() const { return FFieldText; }
    // The field as the user edits it (the send timer sends it).
    void SetFieldText(const QString& text) { FFieldText = text; }
    QStringList History() const { return FHistory; }
    void SetHistory(const QStringList& items) { FHistory = items.mid(0, MaxHistory); }

    // ---- Packet field rules ----
    static constexpr int MaxHistory = 20;
    static TCanPacket PacketOfField(const QString& text);
    static QStringList PutHistory(const QStringList& items, const QString& text);
    // Overwrite editing of the field; text keeps its 23 characters, caret 0..23.
    static void TypeChar(QString& text, int& caret, QChar typed);
    static void Backspace(QString& text, int& caret);
    static void Delete(QString& text, int& caret);
    static void MoveLeft(const QString& text, int& caret);
    static void MoveRight(const QString& text, int& caret);

signals:
    void DriverWarningChanged(bool visible);
    void FieldTextChanged(const QString& text);

private:
    bool SendChecked(const TCanPacket& packet);
    void OnModulePacket(const TDebugDatagram& dg);
    void UpdatePollEnable();

    TCOM& FHub;
    std::function<void(const TCanPacket&)> FLogger;
    std::function<void(const TDebugDatagram&)> FModuleLogger;
    std::function<void(bool)> FTrafficRequest;
    bool FDriverWarning = false;
    bool FStarted = false;
    bool FVisible = false;
    bool FPollChecked = true;
    bool FPollEnabled = false;
    QTimer FSendTimer;
    QTimer FPollTimer;
    QString FFieldText = QString::fromLatin1(DriverPacketFieldDefault);
    QStringList FHistory;
};
