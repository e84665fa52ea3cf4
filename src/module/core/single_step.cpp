/*
 * Start registers the hub receivers once. Switch states come back out as signals, and the three
 * answer types go through OnAnswer, which builds rows with AnswerRow only while the window is
 * shown. SetVisible switches the module into and out of single step mode. The telegram methods
 * send datagrams built by the static builders, each in the layout [count of following sent bytes,
 * address, bytes…]. DontSendSwitches is raised around the switch status signals, so box handlers
 * that run during the emit and call SendKvxSwitches or SendErtSwitches send nothing back to the
 * module.
 */
#include "single_step.h"

#include "com_hub.h"
#include "kvx_texts.h"
#include "strtools.h"
#include "switch_datagrams.h"

#include <QPointer>

namespace {

// Joins the bytes from..to (both inclusive) as hex pairs, stopping at dg.Size; from 3 to 5 with
// Size 4 gives one pair, and to below from gives an empty string.
QString HexPairs(const TDebugDatagram& dg, int from, int to) {
    QStringList parts;
    for (int i = from; i <= to && i < int(dg.Size); ++i) parts << HexByte(dg.Data[i]);
    return parts.join(QLatin1Char(' '));
}

} // namespace

TSingleStepEngine::TSingleStepEngine(TCOM& hub, const TKVXTexts* texts, QObject* parent)
    : QObject(parent), FHub(hub), FTexts(texts) {}

void TSingleStepEngine::Start() {
    if (FStarted) return;
    FStarted = true;
    // The registry cannot take back a single receiver: a guard ignores datagrams after the end.
    const QPointer<TSingleStepEngine> self(this);
    FHub.RegisterReceiver(DTMPKVXSwitchStatus, [self](const TDebugDatagram& dg) {
        if (!self || dg.Size < 1) return;
        // Handlers connected directly run inside the emit, so a box update they make cannot echo a
        // set datagram back. SwitchRowAdded is emitted whether or not the window is shown.
        self->DontSendSwitches = true;
        emit self->KvxSwitchStatus(dg.Data[0]);
        self->DontSendSwitches = false;
        emit self->SwitchRowAdded(HexByte(dg.Data[0]));
    });
    FHub.RegisterReceiver(DTMPERTSwitchStatus, [self](const TDebugDatagram& dg) {
        if (!self || dg.Size < 1) return;
        self->DontSendSwitches = true;
        emit self->ErtSwitchStatus(dg.Data[0]);
        self->DontSendSwitches = false;
    });
    // One handler serves all three answer types; OnAnswer drops them while the window is hidden.
    auto answer = [self](const TDebugDatagram& dg) {
        if (self) self->OnAnswer(dg);
    };
    FHub.RegisterReceiver(DTMPSingleStepRespond, answer);
    FHub.RegisterReceiver(DTPMSingleStepCommandLL, answer);
    FHub.RegisterReceiver(DTMPSingleStepRespondLL, answer);
}

void TSingleStepEngine::SetVisible(bool visible) {
    if (visible == FVisible) return;
    FVisible = visible;
    if (visible) {
        // Single step mode is entered before the switch queries are sent.
        FHub.SendDebugDatagram(SingleStepModeDatagram(true));
        // Mask 0 changes no switch; the module answers with the states.
        FHub.SendDebugDatagram(KvxSwitchDatagram(0, 0));
        FHub.SendDebugDatagram(ErtSwitchDatagram(0, 0));
    } else {
        FHub.SendDebugDatagram(SingleStepModeDatagram(false));
        // OnLeft runs only after the leave datagram was handed to the hub.
        if (OnLeft) OnLeft();
    }
}

bool TSingleStepEngine::Send(int address, const QString& dataText) {
    return FHub.SendDebugDatagram(CommandDatagram(address, dataText));
}

bool TSingleStepEngine::InitPoll(int address) { return FHub.SendDebugDatagram(InitPollDatagram(address)); }

bool TSingleStepEngine::Exec(int address) { return FHub.SendDebugDatagram(ExecDatagram(address)); }

// Both datagrams are always sent, even when the first is refused; the result is true only if the
// hub took both.
bool TSingleStepEngine::SetCurrent(int address, uint8_t current) {
    const bool sent = FHub.SendDebugDatagram(SetCurrentDatagram(address, current));
    return FHub.SendDebugDatagram(ExecDatagram(address)) && sent;
}

// Mask FFh makes every switch take its state from checkedBits, so unchecked bits switch off.
bool TSingleStepEngine::SendKvxSwitches(uint8_t checkedBits) {
    if (DontSendSwitches) return false;
    return FHub.SendDebugDatagram(KvxSwitchDatagram(0xFF, checkedBits));
}

bool TSingleStepEngine::SendErtSwitches(uint8_t checkedBits) {
    if (DontSendSwitches) return false;
    return FHub.SendDebugDatagram(ErtSwitchDatagram(0xFF, checkedBits));
}

// Examples: "12 34" has 5 characters, (5+1)/3 = 2 bytes; "12 3" gives 5/3 = 1. The cap keeps room
// for the count and address bytes.
int TSingleStepEngine::DataByteCount(const QString& dataText) {
    if (dataText.isEmpty() || dataText == QLatin1String("none")) return 0;
    // Byte i takes the characters 3i + 1 and 3i + 2: only whole pairs count.
    return qMin(int(dataText.size() + 1) / 3, DebugDataSize - 2);
}

// Example: address 5, "12 34" gives [3, 5, 12h, 34h]; the first byte counts the address plus the
// data bytes.
TDebugDatagram TSingleStepEngine::CommandDatagram(int address, const QString& dataText) {
    const int k = DataByteCount(dataText);
    QByteArray data;
    data.append(char(k + 1));
    data.append(char(uint8_t(address)));
    for (int i = 0; i < k; ++i) data.append(char(HexToDec(dataText.mid(3 * i, 2))));
    return MakeDatagram(DTPMSingleStepCommandLL, data);
}

TDebugDatagram TSingleStepEngine::InitPollDatagram(int address) {
    return MakeDatagram(DTPMSingleStepCommandLL, {1, uint8_t(address)});
}

TDebugDatagram TSingleStepEngine::ExecDatagram(int address) {
    return MakeDatagram(DTPMSingleStepCommandLL, {2, uint8_t(address), 0});
}

TDebugDatagram TSingleStepEngine::SetCurrentDatagram(int address, uint8_t current) {
    return MakeDatagram(DTPMSingleStepCommandLL, {3, uint8_t(address), 0x12, current});
}

// Layout: Data[0] = n sent bytes, Data[1] address, Data[2] command, Data[3..n] extension,
// Data[n+1] receive status, Data[n+2] = m received bytes, then the bytes. Example: [2, 7, 10h, 0,
// 2, AAh, BBh] gives address 7, command 10, extension "-", answer "AA BB".
std::optional<TSingleStepRow> TSingleStepEngine::AnswerRow(const TDebugDatagram& dg, const TKVXTexts* texts) {
    const int size = qMin(int(dg.Size), DebugDataSize);
    if (size <= 2) return std::nullopt;
    const int n = dg.Data[0];
    if (n == 0) return std::nullopt;
    const QString missing = QStringLiteral("-");
    TSingleStepRow row;
    row.Address = QString::number(dg.Data[1]);
    row.Command = n < 2 ? missing : HexByte(dg.Data[2]);
    row.Extension = n < 3 || size <= 3 ? missing : HexPairs(dg, 3, n);
    // The receive status and the received bytes follow the sent bytes, as far as they arrived.
    if (n + 1 >= size) {
        row.Answer = missing;
    } else if (const uint8_t status = dg.Data[n + 1]; status != 0) {
        row.Answer = texts ? texts->RecvErrorStr(status) : QStringLiteral("error %1h").arg(HexByte(status));
    } else if (n + 2 >= size) {
        row.Answer = missing;
    } else {
        const int m = dg.Data[n + 2];
        // m = 0 gives an empty answer, not "-"; when only some of the m bytes arrived, only those
        // are shown.
        row.Answer = m > 0 && n + 3 >= size ? missing : HexPairs(dg, n + 3, n + 2 + m);
    }
    return row;
}

// Control characters such as backspace pass through so that editing keys keep working; hex letters
// are upper-cased, and anything else is dropped.
QChar TSingleStepEngine::DataFieldChar(QChar typed) {
    const QChar c = typed.toUpper();
    if (c.unicode() < 0x20) return c;
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))) return c;
    return QChar();
}

// "none" is left as it is because DataByteCount reads it as zero bytes; any other text is
// formatted and then cut to 14 characters.
QString TSingleStepEngine::FormatDataField(const QString& text, int& caret) {
    if (text == QLatin1String("none")) return text;
    return FormatHexString(text, caret).left(SingleStepDataMaxLength);
}

// Item 0 stays on top, and the text goes to position 1. Example: [a,b,c,d] with d gives [a,d,b,c];
// with a new x it gives [a,x,b,c,d]. A text already at 0 or 1 leaves the order alone.
QStringList TSingleStepEngine::PutDataHistory(const QStringList& items, const QString& text, QString* fieldText) {
    QStringList out = items;
    if (fieldText) *fieldText = text;
    const qsizetype at = out.indexOf(text);
    if (at >= 2) {
        out.move(at, 1);
    } else if (at < 0) {
        if (out.isEmpty()) out.append(text);
        else out.insert(1, text);
    }
    while (out.size() > maxComboCount) out.removeLast();
    return out;
}

void TSingleStepEngine::OnAnswer(const TDebugDatagram& dg) {
    if (!FVisible) return;
    if (const auto row = AnswerRow(dg, FTexts)) emit AnswerRowAdded(*row);
}
