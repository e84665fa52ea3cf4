#pragma once
// Assembly of received bytes into datagrams, for the serial frame and for the main TCP link's
// 4-byte-header stream. Both are plain state machines without timers or I/O: the caller feeds the
// bytes as they arrive and acts on each step's result. A step ends after each complete frame or
// framing fault, so that the caller can hand the frame on before the next bytes are looked at; this
// keeps frames in order even when a receiver runs a nested event loop that feeds more bytes.
//
// The caller's loop: call Consume again while bytes are left or the last step was not akNone. A step
// of kind akNone has taken all the bytes it was given; a frame or fault step may have taken none
// (the serial assembler then delivers from bytes it held back, see Rescanning).

#include "frame.h"

#include <QByteArray>
#include <cstdint>

struct TAssemblyStep {
    enum TKind : uint8_t {
        akNone,  // all given bytes were consumed; a frame may be partly assembled
        akFrame, // a frame is complete (see Frame())
        akError, // a framing fault; Status tells which
    };
    qsizetype Consumed = 0;
    TKind Kind = akNone;
    TPacketStatus Status = pkOK;
};

// Serial frames: sync byte 2, 16-bit length L (8..500), type, data, 16-bit checksum, end flag.
// Bytes before a sync byte are skipped silently. A length below 8 or above 500 is refused with
// pkSizeLoError or pkSizeHiError; a frame whose checksum differs is refused with pkChecksumError
// (unless the assembler is lax). After either refusal the hunt goes on with the byte after the
// refused sync byte: that byte may have been line noise, and the bytes it swallowed (the length
// field, or a whole announced frame) are looked at again, so good frames inside are not lost.
//
// With driver frames (the stream of a driver program on the layer-3 socket) the first byte of every
// frame counts as its sync byte whatever its value, and the checksum is not checked. Such a stream
// cannot be resynchronised: after a size fault the assembler stays failed until Reset (the caller
// drops the connection).
class TSerialFrameAssembler {
public:
    TSerialFrameAssembler() { ResetBuffer(FBuffer); }

    TAssemblyStep Consume(const uint8_t* data, qsizetype count);

    // The frame of the last akFrame step, its Size field holding the frame length L.
    // Valid until the next Consume or Reset.
    const TDebugBuffer& Frame() const { return FBuffer; }

    // Drops a partly assembled frame (the receive timeout) and any held bytes; hunting starts again.
    void Reset();
    bool Assembling() const { return FBuffer.Ptr > 0 && !FFrameDone; }
    // The length L of the frame being assembled once its length field is in; 0 before.
    int ExpectedLength() const {
        return (FBuffer.Ptr >= DebugMsgHeaderSize && !FFrameDone) ? int(FBuffer.Msg.Datagram.Size) : 0;
    }
    // Grows by one at every sync byte that starts a frame; the caller restarts its receive timeout.
    quint64 SyncCount() const { return FSyncCount; }
    // True while bytes of a refused frame wait to be looked at again by the next Consume.
    bool Rescanning() const { return FRescanPos < FRescan.size(); }

    // A lax assembler accepts frames whose stored checksum differs (for a module that forms none).
    void SetCheckChecksum(bool check) { FCheckChecksum = check; }
    bool CheckChecksum() const { return FCheckChecksum; }
    void SetDriverFrames(bool on) { FDriverFrames = on; }
    bool DriverFrames() const { return FDriverFrames; }
    bool Failed() const { return FFailed; }

private:
    TAssemblyStep Step(const uint8_t* data, qsizetype count, bool rescanning);
    TAssemblyStep Refuse(TPacketStatus status, qsizetype consumed, bool rescanning);

    TDebugBuffer FBuffer;
    QByteArray FRescan; // bytes of a refused frame behind its sync byte, looked at again
    qsizetype FRescanPos = 0;
    bool FFrameDone = false;
    bool FCheckChecksum = true;
    bool FDriverFrames = false;
    bool FFailed = false;
    TPacketStatus FFailStatus = pkOK;
    quint64 FSyncCount = 0;
};

// The main TCP link: 16-bit size n + 4 (4..8193), 16-bit type, n data bytes, no sync byte and no
// checksum. A size outside 4..8193 cannot be resynchronised in a byte stream: it is reported and the
// assembler stays failed until Reset (the caller drops the connection).
class TTcpStreamAssembler {
public:
    TTcpStreamAssembler() { Reset(); }

    TAssemblyStep Consume(const uint8_t* data, qsizetype count);

    // The datagram of the last akFrame step; its Size field holds the data count n.
    const TDebugDatagram& Datagram() const { return FDatagram; }
    void Reset();
    bool Failed() const { return FFailed; }
    bool Assembling() const { return FFill > 0; }

private:
    TDebugDatagram FDatagram;
    uint8_t FHeader[4] = {};
    int FFill = 0;    // bytes of the current datagram taken so far, header included
    int FLength = 0;  // n + 4 once the header is complete
    bool FFailed = false;
    bool FDone = false;
};
