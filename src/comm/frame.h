#pragma once
// The debug datagram and the frames in which it travels: the serial frame (sync byte, length,
// type, data, 16-bit checksum, end flag) and the main TCP link's 4-byte header.

#include <QByteArray>
#include <QString>
#include <bit>
#include <cstdint>
#include <stdexcept>

static_assert(std::endian::native == std::endian::little,
              "the in-memory datagram records mirror the little-endian wire layout");

constexpr uint8_t SyncByte = 2;
constexpr uint8_t EndFlag = 3;
constexpr int DebugMsgHeaderSize = 3;  // sync byte and the 16-bit length field
constexpr int DebugDataHeaderSize = 4; // Size and DType
constexpr int MaxInBufferSize = 500;   // longest serial frame the receiver accepts
constexpr int DBufSize = 8192;
constexpr int DebugDataSize = DBufSize - 3;                            // 8189 data bytes
constexpr int MaxDatagramSize = DebugDataHeaderSize + DebugDataSize;   // 8193, largest datagram with header
constexpr int DebugBufferDataSize = DBufSize - 4;                      // 8188, byte view of a buffer
constexpr int SerialFrameOverhead = 8;                                 // sync, length, type, checksum, end flag
constexpr int MaxSendFrameLength = DebugBufferDataSize;                // longest frame the send side builds
constexpr int MaxSendDataSize = MaxSendFrameLength - SerialFrameOverhead; // 8180

#pragma pack(push, 1)
using TDebugData = uint8_t[DebugDataSize];

struct TDebugDatagram {
    uint16_t Size = 0; // data bytes for senders and receivers; frame length in the hooks
    uint16_t DType = 0;
    uint8_t Data[DebugDataSize];
};
using PDebugDatagram = TDebugDatagram*;

struct TDebugMessage {
    uint8_t SyncByte = 0;
    TDebugDatagram Datagram;
};

struct TDebugBuffer {
    int32_t Ptr = 0;    // frame bytes assembled or queued so far
    int32_t ChkSum = 0; // running sum while a frame is built
    union {
        TDebugMessage Msg;
        uint8_t Data[DebugBufferDataSize];
    };
    TDebugBuffer() : Msg() {}
};
#pragma pack(pop)

static_assert(sizeof(TDebugDatagram) == 8193);
static_assert(sizeof(TDebugMessage) == 8194);
static_assert(sizeof(TDebugBuffer) == 8202);

enum TPacketStatus : uint8_t {
    pkOK = 0,
    pkChecksumError = 1,
    pkSizeLoError = 2,
    pkSizeHiError = 3,
    pkDataError = 4,
    pkBufferOverflow = 5,
    pkInBufferError = 6,
};

// Status bar text of a packet status; an empty string for pkOK (the port text is shown instead).
QString PacketStatusText(int status);

// A datagram whose frame would not fit the send buffer, or whose DType lies outside 0..65535.
class TDatagramRangeError : public std::range_error {
public:
    using std::range_error::range_error;
};

// Size + 4: the bytes a datagram with data size Size occupies with its header.
int GetDebugDatagramSize(const TDebugDatagram& datagram);

// Clears what receive assembly needs to start over: Ptr, ChkSum, sync byte, Size and DType.
void ResetBuffer(TDebugBuffer& buffer);

// 16-bit sum of bytes, the frame checksum.
uint16_t FrameChecksumOf(const uint8_t* bytes, qsizetype count);

// Receive-side check of an assembled frame: false when its length exceeds MaxInBufferSize, is below
// the frame overhead, or when the stored checksum differs from the sum of bytes 0..L-4.
bool VerifyCheckSum(const TDebugBuffer& buffer);

// Builds a datagram from a type and data bytes (Size = number of data bytes).
TDebugDatagram MakeDatagram(int dtype, const QByteArray& data = {});
TDebugDatagram MakeDatagram(int dtype, std::initializer_list<uint8_t> data);

// The serial frame of a datagram whose Size holds the data count; throws TDatagramRangeError when the
// frame would exceed MaxSendFrameLength.
QByteArray SerialFrameOf(const TDebugDatagram& datagram);

// Frames the datagram into a message: sync byte, length L = n + 8, checksum, end flag. Same checks.
void FrameDatagramInto(const TDebugDatagram& datagram, TDebugMessage& message);

// The main TCP link's bytes of a datagram: 16-bit n + 4, 16-bit DType, n data bytes.
QByteArray TcpBytesOf(const TDebugDatagram& datagram);
QByteArray TcpBytesOf(int dtype, const uint8_t* data, int count);

// Anything that takes datagrams to send: the hub, and test doubles.
class TDebugDatagramSender {
public:
    virtual ~TDebugDatagramSender() = default;
    // Sends a datagram whose Size holds the data count. Returns false when it was not sent or queued.
    virtual bool SendDebugDatagram(const TDebugDatagram& datagram) = 0;
};

// Short commands. DType must lie in 0..65535, otherwise TDatagramRangeError is thrown and nothing sent.
bool SendDebugCommand(TDebugDatagramSender& to, int DType);
bool SendDebugCommand(TDebugDatagramSender& to, int DType, uint8_t Data0);
bool SendDebugCommand(TDebugDatagramSender& to, int DType, uint8_t Data0, uint8_t Data1);
bool SendDebugCommand(TDebugDatagramSender& to, int DType, uint8_t Data0, uint8_t Data1, uint8_t Data2);
bool SendDebugCommand(TDebugDatagramSender& to, int DType, uint8_t Data0, uint8_t Data1, uint8_t Data2,
                      uint8_t Data3, uint8_t Data4);
bool SendDebugCommand(TDebugDatagramSender& to, int DType, uint8_t Data0, uint8_t Data1, uint8_t Data2,
                      uint8_t Data3, uint8_t Data4, uint8_t Data5);
