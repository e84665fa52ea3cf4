#pragma once
// The configuration download engine. It interprets a configuration text, asks the module with the
// text's CRC whether it already holds it, and if not (or when told to anyway) sends the module lines,
// the element records and the extended records, one packet per acknowledgement, and closes with the
// CRC again. Every packet is a driver interface packet (DTCanMessage); the acknowledgements come back
// the same way. The engine shows nothing: results go to the caller's call-back, or, without one, to
// ShowBox for the window to show. It runs without a window, so the creeping-open diagnostic and the
// command line can download a configuration too.
//
// There is no time-out and no repetition: a repeated packet would enter the module's CRC twice. A
// missing acknowledgement leaves the transfer waiting until TransferProgressEnd (the window's
// "&Stop", or the caller).

#include "config_interpreter.h"

#include <QObject>
#include <functional>

class TCOM;

enum TConfigTransferState : uint8_t {
    ctReady = 0,
    ctDownloadCrcReq = 1,
    ctDownloadModule = 2,
    ctDownloadNE = 3,
    ctDownloadExtended = 4,
    ctDownloadNePart1 = 5,
    ctDownloadNePart2 = 6,
    ctDownloadEnd = 7,
    ctKvxStart = 8,
    ctUploadStart = 9,
    ctUploadPart1 = 10,
    ctUploadPart2 = 11,
    ctUploadEnd = 12,
};

enum TConfigBoxKind : uint8_t { cbInformation, cbError, cbQuestion };

// A message for the user. A question is answered with DownloadAnyhow; closing any other box of a
// running transfer ends it (TransferProgressEnd).
struct TConfigBox {
    TConfigBoxKind Kind = cbInformation;
    QString Caption;
    QString Text;
    int ErrorLine = 0; // an interpretation error: the line (from 1) to put the caret on
};

// How the last download ended, for callers with a call-back (the command line reports it).
struct TConfigOutcome {
    bool Ok = false;
    bool AlreadyHeld = false; // the module answered that it holds this CRC
    int Crc = -1;             // the text's CRC, -1 before a good interpretation
    int PacketsSent = 0;
    QString Reason;           // the message a window would show ("\r\n" line breaks); also kept for a
                              // wrong response, which calls no call-back
};

class TKvxConfigTransfer : public QObject {
    Q_OBJECT
public:
    using TPacketSender = std::function<bool(const TCanPacket&)>;
    using TDownloadDone = std::function<void(bool)>;

    static constexpr const char* cConfigOk =
        "Configuration is ok.\r\n\r\nNo download needed.\r\n\r\nDo you want to download it anyhow ?";
    static constexpr const char* cTransmitted = "Configuration has been transmitted properly.";
    static constexpr const char* cFailed = "Transmission of configuration failed !\r\n\r\nKVX halted in idle state !";
    static constexpr const char* cNotSent = "Transmission of configuration failed !\r\n\r\nThe packet could not be sent (no link to the module).";
    static constexpr const char* cBusy = "A configuration transfer is already running.";

    // sender logs and sends one packet (TDriverPacketService::SendDebugDatagram); false = refused.
    explicit TKvxConfigTransfer(TPacketSender sender, QObject* parent = nullptr);

    // Registers RecvConfigData for DTCanMessage on the channel of a driver program, so that the
    // module's packets arrive and a connected driver program's requests do not.
    void RegisterReceivers(TCOM& hub);

    // Starts a download of the text. With aOnDownloadDone every result goes to it, never to a box;
    // the caller then ends the transfer (TransferProgressEnd). False when nothing was sent.
    bool ConfigDownloadStart(const QStringList& aList, TDownloadDone aOnDownloadDone = {});
    // Interprets the text into ConfigData(); the CRC or a negative line value (see ConfigInterpreter).
    int ConfigInterpreter(const QStringList& aList);
    // With a call-back: a CRC the module already holds is downloaded anyway (instead of reporting true).
    void SetForceDownload(bool force) { FForce = force; }

    // The receiver for DTCanMessage (Size = data count) and the acknowledgement step.
    void RecvConfigData(const TDebugDatagram& dg);
    void RecvConfigAck_60(const TCanPacket& packet);
    // The answer to the question "download it anyhow": Yes goes on, No ends the transfer.
    void DownloadAnyhow(bool yes);
    // Ends a transfer: progress "---", state ctReady, not active.
    void TransferProgressEnd();

    bool Active() const { return FActive; }
    TConfigTransferState ConfigTransferState() const { return FState; }
    QString ProgressText() const { return FProgress; }
    int ActCrc() const { return FActCrc; }
    const TKvxConfigData& ConfigData() const { return FData; }
    const TConfigInterpretation& Interpretation() const { return FInterpretation; }
    const TConfigOutcome& LastOutcome() const { return FOutcome; }
    int ActModuleDataNr() const { return FActModuleDataNr; }
    int ActElementNr() const { return FActElementNr; }
    int ActExtendedDataNr() const { return FActExtendedDataNr; }

signals:
    void ShowBox(const TConfigBox& box);
    void ProgressChanged(const QString& text);
    void ActiveChanged(bool active);

private:
    bool Send(const TCanPacket& packet, TConfigTransferState state);
    bool SendModuleData();
    bool SendElementData();
    bool SendExtendedData();
    bool SendEnd();
    // After the module lines and after the elements: what comes next.
    bool SendAfterModules();
    bool SendAfterElements();
    void SetProgress(const QString& text);
    void SetActive(bool active);
    void UpdateProgress();
    // A result for the caller: the call-back, or a box.
    void Finish(bool ok, const QString& reason, TConfigBoxKind kind, const QString& caption);
    void WrongResponse(uint8_t type);

    TPacketSender FSender;
    TDownloadDone FOnDownloadDone;
    TKvxConfigData FData;
    TConfigInterpretation FInterpretation;
    TConfigOutcome FOutcome;
    TConfigTransferState FState = ctReady;
    int FActModuleDataNr = 1;
    int FActElementNr = 1;
    int FActExtendedDataNr = 1;
    int FActCrc = 0;
    bool FActive = false;
    bool FForce = false;
    bool FBoxOpen = false; // a box of this transfer waits for the user: later packets are ignored
    QString FProgress = QStringLiteral("---");
};
