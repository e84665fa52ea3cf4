/*
 * Feeds bytes from the module's links through frame assemblers into the module, one receiver per
 * link. The serial receiver drops input while the module is silent or when the tool's port speed
 * differs from the module's rate. It restarts a frame that has gone stale, and it stops after a
 * datagram that changes the baud or silences the module. The TCP receiver hands each assembled
 * datagram on and reports a broken stream to its caller.
 */
#include "sim_receivers.h"

#include "sim_module.h"

#include <memory>

void TSimSerialReceiver::Feed(const uint8_t* data, qsizetype count, int toolBaud, qint64 nowMs) {
    if (count <= 0) return;
    // Resetting here keeps a frame half-received before the silence from being completed by bytes
    // sent after it.
    if (!FModule.Listening()) {
        FAssembler.Reset();
        FDroppedBytes += quint64(count);
        return;
    }
    // BaudAgnostic accepts any tool speed. Otherwise the two rates must be equal.
    const bool speedOk = FModule.Settings().BaudAgnostic || toolBaud == FModule.CurrentBaud();
    if (!speedOk) {
        // The module sees line noise: nothing it could frame.
        FAssembler.Reset();
        FDroppedBytes += quint64(count);
        // Only the first chunk at a given wrong speed is noted. A chunk at the right speed sets
        // FLastWrongSpeed back to -1, so the next mismatch is noted again.
        if (FLastWrongSpeed != toolBaud) {
            FLastWrongSpeed = toolBaud;
            FModule.Note(QStringLiteral("bytes at %1 baud while the module runs at %2: not understood")
                             .arg(toolBaud)
                             .arg(FModule.CurrentBaud()),
                         FPort);
        }
        return;
    }
    FLastWrongSpeed = -1;
    FAssembler.SetCheckChecksum(FModule.Settings().StrictFrames);
    // The timeout runs from the last sync byte seen, across Feed calls, so a frame stalled over
    // 1000 ms is dropped before new bytes can join it.
    if (FAssembler.Assembling() && nowMs - FSyncTimeMs > ReceiveTimeoutMs) FAssembler.Reset();

    qsizetype pos = 0;
    // While the assembler is rescanning, the loop keeps going after the input is used up, so bytes
    // it held back can still give frames or errors.
    while (pos < count || FAssembler.Rescanning()) {
        const TAssemblyStep step = FAssembler.Consume(data + pos, count - pos);
        pos += step.Consumed;
        if (FAssembler.SyncCount() != FLastSyncCount) {
            FLastSyncCount = FAssembler.SyncCount();
            FSyncTimeMs = nowMs;
        }
        if (step.Kind == TAssemblyStep::akError) {
            FModule.NoteFramingError(FPort, step.Status);
            continue;
        }
        if (step.Kind != TAssemblyStep::akFrame) break;
        const TDebugBuffer& frame = FAssembler.Frame();
        const int length = frame.Msg.Datagram.Size;
        // Strict mode also checks the frame's last byte against EndFlag.
        if (FModule.Settings().StrictFrames && frame.Data[length - 1] != EndFlag) {
            FModule.NoteFramingError(FPort, pkDataError);
            continue;
        }
        auto dg = std::make_unique<TDebugDatagram>(frame.Msg.Datagram);
        dg->Size = uint16_t(length - SerialFrameOverhead);
        // The rate is taken before the datagram is handled, so a baud switch it causes can be
        // seen.
        const int baudBefore = FModule.CurrentBaud();
        FModule.HandleDatagram(*dg, FPort);
        // Bytes behind a baud switch or a reset were sent at the old rate or into silence.
        if (FModule.CurrentBaud() != baudBefore || !FModule.Listening()) {
            FAssembler.Reset();
            if (pos < count) FDroppedBytes += quint64(count - pos);
            return;
        }
    }
}

bool TSimTcpReceiver::Feed(const uint8_t* data, qsizetype count) {
    qsizetype pos = 0;
    while (pos < count) {
        const TAssemblyStep step = FAssembler.Consume(data + pos, count - pos);
        pos += step.Consumed;
        // A size error ends the stream, and the remaining bytes are not examined.
        if (step.Kind == TAssemblyStep::akError) {
            FModule.NoteFramingError(FPort, step.Status);
            return false;
        }
        if (step.Kind != TAssemblyStep::akFrame) break;
        // Input is dropped while the module is silent, but the stream stays in step.
        FModule.HandleDatagram(FAssembler.Datagram(), FPort);
    }
    return true;
}
