/*
 * Runs the configuration download as a state machine driven by acknowledgements.
 * ConfigDownloadStart interprets the text and sends the start packet with the CRC. Each
 * acknowledgement enters through RecvConfigData and RecvConfigAck_60, which checks it against
 * FState and sends the next packet: module rows, element records, extended records, and then the
 * end packet. Send records the awaited state and ends the transfer when a packet is refused.
 * Results go through Finish to the call-back or to ShowBox; while a box is open (FBoxOpen),
 * acknowledgements are ignored.
 */
#include "config_transfer.h"

#include "com_hub.h"
#include "strtools.h"

TKvxConfigTransfer::TKvxConfigTransfer(TPacketSender sender, QObject* parent)
    : QObject(parent), FSender(std::move(sender)) {
    // FProgress already holds "---" and FActive is false, so nothing is emitted here.
    TransferProgressEnd();
}

void TKvxConfigTransfer::RegisterReceivers(TCOM& hub) {
    hub.RegisterReceiver(DTCanMessage, tcLayer3PC, [this](const TDebugDatagram& dg) { RecvConfigData(dg); });
}

int TKvxConfigTransfer::ConfigInterpreter(const QStringList& aList) {
    // FActCrc keeps the negative value after a faulty text. ActCrc then reports it.
    FActCrc = ::ConfigInterpreter(aList, FData, &FInterpretation);
    return FActCrc;
}

void TKvxConfigTransfer::SetProgress(const QString& text) {
    // Signals are emitted only on a change, so repeated equal progress texts cost nothing.
    if (FProgress == text) return;
    FProgress = text;
    emit ProgressChanged(text);
}

void TKvxConfigTransfer::SetActive(bool active) {
    if (FActive == active) return;
    FActive = active;
    emit ActiveChanged(active);
}

void TKvxConfigTransfer::TransferProgressEnd() {
    SetProgress(QStringLiteral("---"));
    FState = ctReady;
    FBoxOpen = false;
    SetActive(false);
}

bool TKvxConfigTransfer::ConfigDownloadStart(const QStringList& aList, TDownloadDone aOnDownloadDone) {
    // A refusal while busy is reported only through a call-back. Without one, FOutcome and the
    // running transfer stay untouched.
    if (FActive) {
        // A second download would mix its packets into the running one.
        TConfigOutcome busy;
        busy.Reason = QString::fromLatin1(cBusy);
        if (aOnDownloadDone) {
            FOutcome = busy;
            aOnDownloadDone(false);
        }
        return false;
    }
    FOnDownloadDone = std::move(aOnDownloadDone);
    FOutcome = TConfigOutcome();
    FState = ctDownloadCrcReq;
    // The counters are 1-based and name the next row, element or record to send.
    FActModuleDataNr = FActElementNr = FActExtendedDataNr = 1;
    FBoxOpen = false;

    if (ConfigInterpreter(aList) < 0) {
        // Nothing is sent; the transfer is over before it began.
        FOutcome.Reason = FInterpretation.Message;
        TransferProgressEnd();
        if (FOnDownloadDone) {
            FOnDownloadDone(false);
        } else {
            // Without a call-back, the error box carries the line so the window can put the caret
            // there.
            emit ShowBox({cbError, QStringLiteral("Error"), FInterpretation.Message, FInterpretation.ErrorLine});
        }
        return false;
    }
    FOutcome.Crc = FActCrc;
    SetActive(true);
    // Progress is counted over elements only. With none, it stays "---".
    SetProgress(FData.NumberOfElements > 0 ? QStringLiteral("0%") : QStringLiteral("---"));
    TKvxConfigStartPacket start;
    start.Crc = uint16_t(FActCrc);
    return Send(start.ToPacket(), ctDownloadCrcReq);
}

bool TKvxConfigTransfer::Send(const TCanPacket& packet, TConfigTransferState state) {
    // The state names the packet whose acknowledgement is awaited. It is set even when the send
    // then fails.
    FState = state;
    // A missing sender counts as a refusal.
    if (FSender && FSender(packet)) {
        ++FOutcome.PacketsSent;
        return true;
    }
    // Nobody will acknowledge a packet that never left: the transfer ends here in both modes.
    TransferProgressEnd();
    Finish(false, QString::fromLatin1(cNotSent), cbError, QStringLiteral("Error"));
    // Finish opens a box when there is no call-back. The flag is cleared afterwards because the
    // transfer has already ended.
    FBoxOpen = false;
    return false;
}

bool TKvxConfigTransfer::SendModuleData() {
    TKvxConfigModuleDataPacket m;
    m.LineNr = FActModuleDataNr;
    // All MaxModuleConfigPackets rows are sent, whatever ModuleCount is.
    m.Data = FData.Module[size_t(FActModuleDataNr - 1)]; // a missing line is six 0xFF bytes
    ++FActModuleDataNr;
    return Send(m.ToPacket(), ctDownloadModule);
}

bool TKvxConfigTransfer::SendElementData() {
    const TKvxConfigNEData& e = FData.Elements[size_t(FActElementNr - 1)];
    TKvxConfigDataPacket d;
    // The packet carries the element's address, not its index.
    d.ElementNr = e.NEAddr;
    for (int i = 0; i < MaxNeConfigSendData; ++i) d.Data[size_t(i)] = e.Data[size_t(i)];
    ++FActElementNr;
    return Send(d.ToPacket(), ctDownloadNE);
}

bool TKvxConfigTransfer::SendExtendedData() {
    TKvxConfigExtDataPacket x;
    x.Data = FData.Extended[size_t(FActExtendedDataNr - 1)];
    ++FActExtendedDataNr;
    return Send(x.ToPacket(), ctDownloadExtended);
}

bool TKvxConfigTransfer::SendEnd() {
    TKvxConfigEndPacket e;
    e.Crc = uint16_t(FActCrc);
    return Send(e.ToPacket(), ctKvxStart);
}

bool TKvxConfigTransfer::SendAfterModules() {
    // Without element lines no element record is sent (the text has none to send).
    if (FData.NumberOfElements > 0) return SendElementData();
    return SendAfterElements();
}

bool TKvxConfigTransfer::SendAfterElements() {
    // ExtendedCount is -1 when the version needs no extended section. Otherwise it counts the two
    // frames too.
    if (FData.ExtendedCount <= 0) return SendEnd();
    return SendExtendedData();
}

void TKvxConfigTransfer::UpdateProgress() {
    if (FData.NumberOfElements <= 0) return;
    // FActElementNr - 1 is the number of elements already sent. With 10 elements and FActElementNr
    // 4, this gives "30%" (integer division).
    SetProgress(QStringLiteral("%1%").arg((FActElementNr - 1) * 100 / FData.NumberOfElements));
}

// The transfer stays active. The caller, or the closing of the box, ends it with
// TransferProgressEnd.
void TKvxConfigTransfer::Finish(bool ok, const QString& reason, TConfigBoxKind kind, const QString& caption) {
    FOutcome.Ok = ok;
    FOutcome.Reason = reason;
    if (FOnDownloadDone) {
        FOnDownloadDone(ok);
    } else {
        FBoxOpen = true;
        emit ShowBox({kind, caption, reason, 0});
    }
}

void TKvxConfigTransfer::RecvConfigData(const TDebugDatagram& dg) {
    // Empty datagrams and packets outside a transfer are dropped.
    if (!FActive || dg.Size < 1) return;
    RecvConfigAck_60(TCanPacket::Read(dg));
}

void TKvxConfigTransfer::WrongResponse(uint8_t type) {
    FOutcome.Reason = QStringLiteral("Wrong response message (%1) !\r\nTransmission of configuration failed !\r\n\r\n"
                                     "KVX halted in idle state !")
                          .arg(hex_b(type));
    // With a call-back nothing is called: the caller ends the transfer (and finds the reason kept).
    if (FOnDownloadDone) return;
    // The transfer ends at once; the box only reports it, so no later acknowledgement carries on.
    TransferProgressEnd();
    emit ShowBox({cbError, QStringLiteral("Error"), FOutcome.Reason, 0});
}

void TKvxConfigTransfer::RecvConfigAck_60(const TCanPacket& packet) {
    // While a box waits for the user, any acknowledgement is lost, not queued.
    if (!FActive || FBoxOpen) return;
    const TKvxConfigAckPacket ack = TKvxConfigAckPacket::FromPacket(packet);
    switch (ack.PacketType) {
    case KvxConfigCrcAck_60:
        if (FState != ctDownloadCrcReq) return;
        if (ack.Result == KvxConfigResultOk) {
            FOutcome.AlreadyHeld = true;
            if (FOnDownloadDone) {
                // Forcing skips the report and goes straight to the first module row.
                if (FForce) {
                    SendModuleData();
                    return;
                }
                FOutcome.Ok = true;
                FOutcome.Reason = QStringLiteral("Configuration is ok.\r\n\r\nNo download needed.");
                // The transfer stays active here; the caller ends it.
                FOnDownloadDone(true);
            } else {
                // The question box is answered through DownloadAnyhow.
                FBoxOpen = true;
                emit ShowBox({cbQuestion, QStringLiteral("Information"), QString::fromLatin1(cConfigOk), 0});
            }
            return;
        }
        // A CRC the module does not hold, with no element lines, goes straight to the end packet.
        // No module or extended records are sent.
        if (FData.NumberOfElements <= 0)
            SendEnd();
        else
            SendModuleData();
        return;
    case KvxConfigDataAck_60: // its result is not looked at
        switch (FState) {
        case ctDownloadModule:
            // The counter passes MaxModuleConfigPackets only after the last row's acknowledgement.
            if (FActModuleDataNr > MaxModuleConfigPackets)
                SendAfterModules();
            else
                SendModuleData();
            return;
        case ctDownloadNE:
            // Progress is updated before the next element is sent, so it reflects the acknowledged
            // ones.
            UpdateProgress();
            if (FActElementNr <= FData.NumberOfElements)
                SendElementData();
            else
                SendAfterElements();
            return;
        case ctDownloadExtended:
            // ExtendedCount includes both frames, so the 0xFF frame is the last record sent before
            // the end packet.
            if (FActExtendedDataNr <= FData.ExtendedCount)
                SendExtendedData();
            else
                SendEnd();
            return;
        default: return;
        }
    case KvxConfigEndAck_60:
        if (FState != ctKvxStart) return;
        if (ack.Result == KvxConfigResultOk)
            Finish(true, QString::fromLatin1(cTransmitted), cbInformation, QStringLiteral("Information"));
        else
            Finish(false, QString::fromLatin1(cFailed), cbError, QStringLiteral("Error"));
        return;
    // The types of the download's own outgoing packets, arriving as an answer, end the transfer as
    // a wrong response.
    case KvxConfigCrcReq_60:
    case KvxConfigModuleData_60:
    case KvxConfigModuleData_60 + 1:
    case KvxConfigModuleData_60 + 2:
    case KvxConfigExtData_60:
    case KvxConfigNeData_60:
    case KvxConfigEnd_60:
    case KvxStart_60: WrongResponse(ack.PacketType); return;
    // Other packet types are ignored.
    default: return;
    }
}

void TKvxConfigTransfer::DownloadAnyhow(bool yes) {
    // This acts only while the question box of the CRC stage is open.
    if (!FActive || !FBoxOpen || FState != ctDownloadCrcReq) return;
    FBoxOpen = false;
    if (yes)
        SendModuleData();
    else
        TransferProgressEnd();
}
