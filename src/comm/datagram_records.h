#pragma once
// The shared record layouts of the datagram catalogue. Each record is a plain struct with host fields;
// Read() takes the fields from a datagram whose Size holds the data count and never reads past Size
// (a missing field keeps its default), Write() fills Size, DType and the data bytes. Offsets in the
// comments count from the start of the datagram (Size at 0, DType at 2, data from 4), as the layouts
// are usually written; the code works on data offsets (offset - 4).

#include "datagram_types.h"
#include "frame.h"

#include <QByteArray>
#include <array>
#include <cstdint>

// DTMPCommonStatusMessage (900), 9 data bytes.
struct TStatusMessageDatagram {
    static constexpr int DataSize = 9;
    uint8_t MessageType = 0;   // 4: index into the message type table (values above 6 are taken as 0)
    int32_t MessageSource = 0; // 5: source number; 0 or less means none
    int32_t MessageNr = 0;     // 9: message number

    static TStatusMessageDatagram Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TStatusMessageDatagram&) const = default;
};

// Bits of the operating mode byte of the status packet and of 2000/2002.
constexpr uint8_t OpModeHwIdMask = 0x10;        // old-style hardware type: 0 HwKvxS, 1 HwKvxL
constexpr uint8_t OpModeKvxLoopSideMask = 0x60; // loop side: 0 none, 1 stub/side 1, 2 side 2, 3 error
constexpr int OpModeKvxLoopSideShift = 5;
// Bit 7 of the status packet's HardwareType: the type is in bits 0..6 (else bit 4 of the mode byte).
constexpr uint8_t HardwareTypeValidMask = 0x80;

// DTMPLifeCheck (701), 8 data bytes.
struct TModuleStatusPacket {
    static constexpr int DataSize = 8;
    uint8_t ModuleOperatingMode = 0;   // 4: low 4 bits a TModuleOperatingMode, see the masks above
    uint8_t ModuleOperatingStatus = 0; // 5: a TModuleStatus
    uint8_t KvxBusStatus = 0;          // 6
    uint8_t ErtBusStatus = 0;          // 7
    uint8_t HistoryEvent = 0;          // 8
    uint8_t HistoryEventParam1 = 0;    // 9
    uint8_t HistoryEventParam2 = 0;    // 10
    uint8_t HardwareType = 0;          // 11

    static TModuleStatusPacket Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TModuleStatusPacket&) const = default;
};

// DTPMModuleOperatingModeCommand (2000) and DTMPModuleOperatingModeRespond (2002), 1 data byte.
struct TModuleOperatingModeDatagram {
    static constexpr int DataSize = 1;
    uint16_t DType = DTMPModuleOperatingModeRespond;
    uint8_t ModuleOperatingMode = 0; // 4: mode, bit 7 = take effect at once (command) / autostart (report)

    static TModuleOperatingModeDatagram Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TModuleOperatingModeDatagram&) const = default;
};

// DTMPAnalogRespond (801), 6 data bytes.
struct TRecvFloatDatagram {
    static constexpr int DataSize = 6;
    uint8_t Channel = 0; // 4
    uint8_t VUnit = 0;   // 5: a TUnit
    float Value = 0.0f;  // 6

    static TRecvFloatDatagram Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TRecvFloatDatagram&) const = default;
};

// DTMPAnalogIntRespond (803), 3 data bytes.
struct TRecvIntegerDatagram {
    static constexpr int DataSize = 3;
    uint8_t Channel = 0; // 4
    uint16_t Value = 0;  // 5: raw value

    static TRecvIntegerDatagram Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TRecvIntegerDatagram&) const = default;
};

// DTPMAnCalibrateCommand (804), 6 data bytes.
struct TCalibrationDatagram {
    static constexpr int DataSize = 6;
    uint8_t Channel = 0; // 4
    uint8_t CPoint = 0;  // 5: calibration point 0 or 1
    float Value = 0.0f;  // 6

    static TCalibrationDatagram Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TCalibrationDatagram&) const = default;
};

// DTMPHwAccByteModeRespond (2012) and DTMPHwAccBitModeRespond (2022), 2 data bytes.
struct THwAccessModeDatagram {
    static constexpr int DataSize = 2;
    uint16_t DType = DTMPHwAccBitModeRespond;
    uint8_t PortNr = 0;   // 4
    uint8_t PortMode = 0; // 5

    static THwAccessModeDatagram Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const THwAccessModeDatagram&) const = default;
};

// DTMPHwAccByteStatusRespond (2015) and DTMPHwAccBitStatusRespond (2025), 2 data bytes.
struct THwAccessControlDatagram {
    static constexpr int DataSize = 2;
    uint16_t DType = DTMPHwAccBitStatusRespond;
    uint8_t PortNr = 0;   // 4
    uint8_t PortData = 0; // 5

    static THwAccessControlDatagram Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const THwAccessControlDatagram&) const = default;
};

// DTPMEepromReadRequest (2031). Only the first four data bytes carry meaning; the memory access
// window sends it with Size 8, the last four bytes zero, and Write() does the same.
struct TEepromReadRequestPacket {
    static constexpr int DataSize = 4;
    static constexpr int WireDataSize = 8;
    uint16_t Address = 0;   // 4
    uint16_t DataCount = 0; // 6

    static TEepromReadRequestPacket Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TEepromReadRequestPacket&) const = default;
};

// DTPMEepromWrite (2030) and DTMPEepromData (2032): a header of 4 data bytes, then up to 257 bytes.
struct TEepromDataPacket {
    static constexpr int HeaderSize = 4;
    static constexpr int MaxData = 257; // TEepromData, indexes 0..256
    uint16_t DType = DTMPEepromData;
    uint16_t Address = 0;   // 4
    uint16_t DataCount = 0; // 6: the count as sent; Data holds the bytes that really arrived
    QByteArray Data;        // 8: at most MaxData bytes

    // Data receives min(DataCount, Size - 4, 257) bytes.
    static TEepromDataPacket Read(const TDebugDatagram& dg);
    // Writes DataCount as stored and the bytes of Data (cut to 257); Size = 4 + bytes written.
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TEepromDataPacket&) const = default;
};

// DTPMHwTstRequest (2040) and DTMPHwTstDataRespond (2042): a code and four value bytes, seen as four
// bytes, two 16-bit words or one float.
struct TModuleTestPacket {
    static constexpr int DataSize = 5;
    uint16_t DType = DTMPHwTstDataRespond;
    uint8_t TestType = 0;                // 4
    std::array<uint8_t, 4> ByteVal = {}; // 5..8

    uint16_t WordVal(int i) const;
    void SetWordVal(int i, uint16_t v);
    float FloatVal() const;
    void SetFloatVal(float v);

    static TModuleTestPacket Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TModuleTestPacket&) const = default;
};

// DTCanMessage (1002), DTMPCanLogMCData (1003), DTMPCanLogCMData (1004): a driver interface packet.
struct TCanPacket {
    static constexpr int DataSize = 8;
    uint16_t DType = DTCanMessage;
    uint8_t PacketType = 0;           // 4: type in the low 7 bits, CanContinueFlag in bit 7
    uint8_t Address = 0;              // 5
    std::array<uint8_t, 6> Data = {}; // 6..11 (the packet's data bytes 1 to 6 are Data[0..5])

    static TCanPacket Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TCanPacket&) const = default;
};

// Bits of the trigger condition (TTriggerDatagram::Mode), bit number = constant.
enum TTriggerModeBit : int {
    tmInitialisation = 0,
    tmInterrogation = 1,
    tmInterrogationDetached = 2,
    tmInterrogationRemoval = 3,
    tmInterrogationZero = 4,
    tmInterrogationZeroLst = 5,
    tmInterrogationZeroLent = 6,
    tmCommandWoExtension = 7,
    tmCommandWExtension = 8,
    tmAddress = 9,
    tmSendData = 10,
    tmExecute = 11,
    tmNoAnswer = 12,
    tmWrongAnswer = 13,
    tmIgnoredAnswer = 14,
    tmShortCircuit = 15,
    tmHighCurrent = 16,
    tmTriggerNotify = 31,
};
constexpr uint32_t TriggerBit(int bit) { return uint32_t(1) << bit; }
// The trigger's unprogrammed state.
constexpr uint32_t TriggerUnprogrammed = 0xFFFFFFFFu;

// A byte comparison of the trigger: bits 0..2 the byte count, bits 3..4 the compare mode.
constexpr uint8_t cmByteCountMask = 0x07;
constexpr uint8_t cmModeMask = 0x18;
constexpr uint8_t cmModeOff = 0;
constexpr uint8_t cmModeBelowEqual = 8;
constexpr uint8_t cmModeGreaterEqual = 16;
constexpr uint8_t cmModeEqual = 24;

// Five telegram bytes; index 1 to 5 as the module counts them (index 0 is not stored).
struct TKvxIoBuffer {
    std::array<uint8_t, 5> Bytes = {};
    uint8_t operator[](int i) const { return i >= 1 && i <= 5 ? Bytes[size_t(i - 1)] : 0; }
    uint8_t& operator[](int i) { return Bytes[size_t(qBound(1, i, 5) - 1)]; }
    bool operator==(const TKvxIoBuffer&) const = default;
};

// DTPMTriggerSet (400) and DTMPTriggerStatus (402), 18 data bytes: the bus traffic recorder's trigger.
struct TTriggerDatagram {
    static constexpr int DataSize = 18;
    uint16_t DType = DTPMTriggerSet;
    uint32_t Mode = 0;              // 4: the TTriggerModeBit bits
    uint8_t ExtensionCountMode = 0; // 8: comparison of the extension bytes (cm... layout)
    uint8_t RecvDataCountMode = 0;  // 9: comparison of the received bytes
    uint8_t AddressFirst = 0;       // 10: AddressRange.First
    uint8_t AddressLast = 0;        // 11: AddressRange.Last
    TKvxIoBuffer SendData;          // 12..16: [1] command, [2..] extension bytes
    TKvxIoBuffer RecvData;          // 17..21: [1..] received bytes

    bool Has(int bit) const { return (Mode & TriggerBit(bit)) != 0; }
    void Set(int bit, bool on) { Mode = on ? (Mode | TriggerBit(bit)) : (Mode & ~TriggerBit(bit)); }

    static TTriggerDatagram Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TTriggerDatagram&) const = default;
};

constexpr int PartsNumberLength = 10; // TPartsNumber
using TProductionData = std::array<uint8_t, 3>;

// DTPMModuleHwIdSet (602), 29 data bytes: the identification without the hardware type.
struct TModuleIdWriteDatagram {
    static constexpr int DataSize = 29;
    int32_t CanAddress = 0;            // 4
    TProductionData ProductionData{};  // 8
    QByteArray PcbIdNumber;            // 11: 10 8-bit characters (shorter text padded with zeros)
    uint8_t PcbRelease = 0;            // 21
    QByteArray ModuleIdNumber;         // 22: 10 characters
    uint8_t PartsListRelease = 0;      // 32

    static TModuleIdWriteDatagram Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TModuleIdWriteDatagram&) const = default;
};

// DTMPModuleHwIdRespond (601), 30 data bytes: 602's fields and the hardware type.
struct TModuleHwIdRespondDatagram : TModuleIdWriteDatagram {
    static constexpr int DataSize = 30;
    uint8_t HardwareType = 0; // 33: a THardwareType

    static TModuleHwIdRespondDatagram Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TModuleHwIdRespondDatagram&) const = default;
};

constexpr int NullStringLength = 100; // TNullString: 8-bit characters ended by a zero byte

struct TSwVersion {
    std::array<uint8_t, 3> Nr = {}; // TSwVersionNr, shown a.b.c
    QByteArray Str;
    bool operator==(const TSwVersion&) const = default;
};
struct TSwBuildType {
    uint8_t Nr = 0;
    QByteArray Str;
    bool operator==(const TSwBuildType&) const = default;
};
struct TSwBuildNumber {
    uint16_t Nr = 0;
    QByteArray Str;
    bool operator==(const TSwBuildNumber&) const = default;
};

// The software identification answers 651, 653, 655, 657 and 659 (and the controller's 3011, which
// uses the 651 layout). One of five layouts from offset 4, chosen by DType:
//   651/3011 SwVersion: Nr 3 bytes, Str 100 (103 data bytes)
//   653 SwDate, 655 SwTime: 100 characters (100)
//   657 SwBuildType: Nr byte, Str 100 (101)
//   659 SwBuildNumber: Nr 16-bit, Str 100 (102)
// A string written is cut to 99 characters so that its zero byte always fits.
struct TModuleSwIdRespondDatagram {
    uint16_t DType = DTMPSwVersion;
    TSwVersion SwVersion;
    QByteArray SwDate;
    QByteArray SwTime;
    TSwBuildType SwBuildType;
    TSwBuildNumber SwBuildNumber;

    // Data size of the layout of a type; 0 for a type that has none of these layouts.
    static int DataSizeOf(int dtype);
    static TModuleSwIdRespondDatagram Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TModuleSwIdRespondDatagram&) const = default;
};

// DTPMPasswordEepromWrite (2200), 11 data bytes: a length byte and ten character bytes.
struct TPasswordPacket {
    static constexpr int DataSize = 11;
    static constexpr int MaxLength = 10;
    QByteArray Password; // at most 10 8-bit characters

    // The length byte is limited to 10 and to the bytes that arrived.
    static TPasswordPacket Read(const TDebugDatagram& dg);
    // Writes the first 10 characters, unused bytes zero.
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TPasswordPacket&) const = default;
};

// DTMPNeLogData (120), 10 data bytes: one element's line voltages without and with its send current.
struct TNeLogPacket {
    static constexpr int DataSize = 10;
    uint8_t NeAddress = 0;     // 4: element address
    uint8_t LoopSide = 0;      // 5: 1 measured from stub 1, 2 from stub 2
    float NormalVoltage = 0;   // 6: V, without send current
    float RecvVoltage = 0;     // 10: V, while the element draws its send current

    static TNeLogPacket Read(const TDebugDatagram& dg);
    void Write(TDebugDatagram& dg) const;
    bool operator==(const TNeLogPacket&) const = default;
};
