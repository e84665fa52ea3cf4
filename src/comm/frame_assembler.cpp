/*
 * Turns received bytes into frames through two byte-fed state machines, one for serial frames and
 * one for the main TCP link. Each Consume call returns after at most one frame or fault, and the
 * finished frame stays in the assembler until the next call releases it. The serial assembler
 * keeps the bytes behind a refused sync byte in a rescan buffer, and the next Consume calls work
 * through them before touching new input. In driver-frame mode, and always in the TCP assembler, a
 * size fault is sticky: every later Consume reports the same error until Reset.
 */
#include "frame_assembler.h"

#include <QtEndian>
#include <cstring>

// FSyncCount and the checksum and driver settings survive a Reset.
void TSerialFrameAssembler::Reset() {
    ResetBuffer(FBuffer);
    FRescan.clear();
    FRescanPos = 0;
    FFrameDone = false;
    FFailed = false;
}

TAssemblyStep TSerialFrameAssembler::Consume(const uint8_t* data, qsizetype count) {
    // A sticky failure repeats its status and takes no bytes.
    if (FFailed) {
        TAssemblyStep step;
        step.Kind = TAssemblyStep::akError;
        step.Status = FFailStatus;
        return step;
    }
    // The frame of the previous akFrame step is released only here, which is why Frame() stays
    // valid until this call.
    if (FFrameDone) {
        ResetBuffer(FBuffer);
        FFrameDone = false;
    }
    // Held bytes of a refused frame come before the new ones.
    while (Rescanning()) {
        const auto* held = reinterpret_cast<const uint8_t*>(FRescan.constData());
        TAssemblyStep step = Step(held + FRescanPos, FRescan.size() - FRescanPos, true);
        if (step.Kind == TAssemblyStep::akNone) {
            FRescan.clear();
            FRescanPos = 0;
            break;
        }
        // The caller keeps all its bytes and must call again.
        step.Consumed = 0; // none of the caller's bytes
        return step;
    }
    return Step(data, count, false);
}

TAssemblyStep TSerialFrameAssembler::Refuse(TPacketStatus status, qsizetype consumed, bool rescanning) {
    if (FDriverFrames) {
        // Without sync bytes there is nothing to hunt for.
        FFailed = true;
        FFailStatus = status;
        ResetBuffer(FBuffer);
        TAssemblyStep step;
        step.Kind = TAssemblyStep::akError;
        step.Status = status;
        step.Consumed = consumed;
        return step;
    }
    // Everything behind the refused sync byte is looked at again, followed by what was still held.
    const int held = FBuffer.Ptr;
    // For example, if the refused header was sync plus a length of 600, bytes 1..2 (the length
    // field) are scanned again for a sync byte.
    QByteArray again(reinterpret_cast<const char*>(FBuffer.Data) + 1, held - 1);
    if (rescanning) {
        // While rescanning, consumed counts held bytes, so only the held bytes after it are kept
        // behind the new ones.
        again += FRescan.mid(FRescanPos + consumed);
    }
    FRescan = again;
    FRescanPos = 0;
    ResetBuffer(FBuffer);
    TAssemblyStep step;
    step.Kind = TAssemblyStep::akError;
    step.Status = status;
    step.Consumed = consumed;
    return step;
}

TAssemblyStep TSerialFrameAssembler::Step(const uint8_t* data, qsizetype count, bool rescanning) {
    TAssemblyStep step;
    qsizetype pos = 0;
    while (pos < count) {
        int& ptr = FBuffer.Ptr;
        // In driver mode no hunt takes place: the next byte starts the frame whatever its value.
        if (ptr == 0 && FDriverFrames) {
            FBuffer.Data[0] = data[pos++];
            ptr = 1;
            ++FSyncCount;
            continue;
        }
        if (ptr == 0) {
            // Bytes before a sync byte count as consumed and are dropped.
            const void* hit = std::memchr(data + pos, SyncByte, size_t(count - pos));
            if (!hit) {
                pos = count;
                break;
            }
            pos = static_cast<const uint8_t*>(hit) - data + 1;
            FBuffer.Data[0] = SyncByte;
            ptr = 1;
            ++FSyncCount;
            continue;
        }
        if (ptr < DebugMsgHeaderSize) {
            const qsizetype n = qMin<qsizetype>(DebugMsgHeaderSize - ptr, count - pos);
            std::memcpy(FBuffer.Data + ptr, data + pos, size_t(n));
            ptr += int(n);
            pos += n;
            if (ptr < DebugMsgHeaderSize) break;
            // The length field at bytes 1..2 is read through the union as Msg.Datagram.Size; a
            // length of 5, for example, is refused as too low.
            const int len = FBuffer.Msg.Datagram.Size;
            if (len < SerialFrameOverhead) return Refuse(pkSizeLoError, pos, rescanning);
            if (len > MaxInBufferSize) return Refuse(pkSizeHiError, pos, rescanning);
            continue;
        }
        const int len = FBuffer.Msg.Datagram.Size;
        const qsizetype n = qMin<qsizetype>(len - ptr, count - pos);
        std::memcpy(FBuffer.Data + ptr, data + pos, size_t(n));
        ptr += int(n);
        pos += n;
        if (ptr == len) {
            // Checksums are checked only outside driver mode and only when the assembler is not
            // lax.
            if (FCheckChecksum && !FDriverFrames && !VerifyCheckSum(FBuffer)) return Refuse(pkChecksumError, pos, rescanning);
            FFrameDone = true; // the frame stays readable until the next call
            step.Kind = TAssemblyStep::akFrame;
            step.Status = pkOK;
            step.Consumed = pos;
            // Advancing past the frame keeps the held bytes in step. Consume then reports Consumed
            // 0 for the caller's data.
            if (rescanning) FRescanPos += pos;
            return step;
        }
    }
    step.Consumed = pos;
    return step;
}

void TTcpStreamAssembler::Reset() {
    FFill = 0;
    FLength = 0;
    FFailed = false;
    FDone = false;
    // Data bytes are not cleared; Size and FFill decide what is valid.
    FDatagram.Size = 0;
    FDatagram.DType = 0;
}

TAssemblyStep TTcpStreamAssembler::Consume(const uint8_t* data, qsizetype count) {
    TAssemblyStep step;
    if (FFailed) {
        step.Kind = TAssemblyStep::akError;
        // The status is rebuilt from the retained FLength, so it matches the first report.
        step.Status = FLength < DebugDataHeaderSize ? pkSizeLoError : pkSizeHiError;
        return step;
    }
    if (FDone) {
        FFill = 0;
        FLength = 0;
        FDone = false;
    }
    qsizetype pos = 0;
    while (pos < count) {
        if (FFill < DebugDataHeaderSize) {
            const qsizetype n = qMin<qsizetype>(DebugDataHeaderSize - FFill, count - pos);
            std::memcpy(FHeader + FFill, data + pos, size_t(n));
            FFill += int(n);
            pos += n;
            if (FFill < DebugDataHeaderSize) break;
            // Header bytes 07 00 give FLength 7 and Size 3. A length of exactly 4 completes an
            // empty datagram right after the header.
            FLength = qFromLittleEndian<uint16_t>(FHeader);
            if (FLength < DebugDataHeaderSize || FLength > MaxDatagramSize) {
                FFailed = true;
                step.Kind = TAssemblyStep::akError;
                step.Status = FLength < DebugDataHeaderSize ? pkSizeLoError : pkSizeHiError;
                step.Consumed = pos;
                return step;
            }
            FDatagram.DType = qFromLittleEndian<uint16_t>(FHeader + 2);
            FDatagram.Size = uint16_t(FLength - DebugDataHeaderSize);
        }
        if (FFill < FLength) {
            const qsizetype n = qMin<qsizetype>(FLength - FFill, count - pos);
            // Data lands at FFill minus the 4 header bytes, so a datagram split across reads
            // continues where it stopped.
            std::memcpy(FDatagram.Data + (FFill - DebugDataHeaderSize), data + pos, size_t(n));
            FFill += int(n);
            pos += n;
        }
        if (FFill == FLength) {
            FDone = true;
            step.Kind = TAssemblyStep::akFrame;
            step.Consumed = pos;
            return step;
        }
    }
    step.Consumed = pos;
    return step;
}
