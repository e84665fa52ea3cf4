/*
 * BitOf links boxes to condition bits and is used both ways. TakeStatus sets boxes and fields from
 * a trigger status, and Datagram builds the set datagram from them. Click applies the rules
 * between boxes after a user click. FClicking is raised during both so that handlers that call
 * Click while boxes are changed by code do nothing. Enabled ties each field to its box.
 */
#include "trigger_controls.h"

#include "strtools.h"

// The boxes that fall to -1 are skipped by TakeStatus and Datagram and never hold a condition bit.
int TTriggerControls::BitOf(TTriggerBox box) {
    switch (box) {
    case tbInitialisation: return tmInitialisation;
    case tbInterrogation: return tmInterrogation;
    case tbInterrogationDetached: return tmInterrogationDetached;
    case tbInterrogationZero: return tmInterrogationZero;
    case tbInterrogationLoopSwitchTest: return tmInterrogationZeroLst;
    case tbInterrogationLoopElementCountTest: return tmInterrogationZeroLent;
    case tbCommandWithoutExtension: return tmCommandWoExtension;
    case tbCommandWithExtension: return tmCommandWExtension;
    case tbAddressRange: return tmAddress;
    case tbCommand: return tmSendData;
    case tbExecute: return tmExecute;
    case tbNoAnswer: return tmNoAnswer;
    case tbWrongAnswer: return tmWrongAnswer;
    case tbIgnoredAnswer: return tmIgnoredAnswer;
    case tbShortCircuit: return tmShortCircuit;
    case tbHighCurrent: return tmHighCurrent;
    case tbNotifyDisplay: return tmTriggerNotify;
    default: return -1;
    }
}

bool TTriggerControls::TakeStatus(const TTriggerDatagram& status, int dataSize) {
    // A short status returns before anything changes, leaving the controls as they were.
    if (dataSize < TTriggerDatagram::DataSize) return false;
    // An unprogrammed trigger reads as all fields 0.
    const TTriggerDatagram t = status.Mode == TriggerUnprogrammed ? TTriggerDatagram{} : status;
    // Sound keeps its state, since it has no bit and is not read here.
    FClicking = true;
    for (int b = 0; b < tbCount; ++b) {
        const int bit = BitOf(TTriggerBox(b));
        if (bit >= 0) FChecked[size_t(b)] = t.Has(bit);
    }
    // Any nonzero byte count checks the box, and Datagram writes back 1, so a count of 3 reads
    // back as 1.
    FChecked[tbExtensionData] = (t.ExtensionCountMode & cmByteCountMask) != 0;
    FChecked[tbReceiveData] = (t.RecvDataCountMode & cmByteCountMask) != 0;
    FText[tfAddress1] = QString::number(t.AddressFirst);
    FText[tfAddress2] = QString::number(t.AddressLast);
    FText[tfCommand] = HexByte(t.SendData[1]);
    FText[tfExtension] = HexByte(t.SendData[2]);
    FText[tfRecvData] = HexByte(t.RecvData[1]);
    FClicking = false;
    return true;
}

TTriggerDatagram TTriggerControls::Datagram() const {
    TTriggerDatagram t;
    t.DType = DTPMTriggerSet;
    for (int b = 0; b < tbCount; ++b) {
        const int bit = BitOf(TTriggerBox(b));
        if (bit >= 0 && FChecked[size_t(b)]) t.Set(bit, true);
    }
    // Text that is not a number reads as 0, and values are clamped: "300" becomes 255 and "-4"
    // becomes 0.
    t.AddressFirst = uint8_t(qBound(0, Text(tfAddress1).trimmed().toInt(), 255));
    t.AddressLast = uint8_t(qBound(0, Text(tfAddress2).trimmed().toInt(), 255));
    t.SendData[1] = uint8_t(HexToDec(Text(tfCommand)));
    t.SendData[2] = uint8_t(HexToDec(Text(tfExtension)));
    t.RecvData[1] = uint8_t(HexToDec(Text(tfRecvData)));
    t.ExtensionCountMode = Checked(tbExtensionData) ? 1 : 0;
    t.RecvDataCountMode = Checked(tbReceiveData) ? 1 : 0;
    return t;
}

void TTriggerControls::Click(TTriggerBox box) {
    // Returns at once for a click caused by a rule or by TakeStatus, so rules do not re-enter each
    // other.
    if (FClicking) return;
    FClicking = true;
    auto& c = FChecked;
    switch (box) {
    // Without an address range, a command and "Execute" exclude each other.
    case tbAddressRange:
        if (!c[tbAddressRange] && c[tbCommand]) c[tbExecute] = false;
        break;
    case tbCommand:
        if (!c[tbAddressRange] && c[tbCommand]) c[tbExecute] = false;
        break;
    case tbExecute:
        if (!c[tbAddressRange] && c[tbExecute]) c[tbCommand] = false;
        break;
    case tbCommandWithoutExtension:
    case tbCommandWithExtension:
        // With Command checked, only one command type may stay: checking "with" while "without" is
        // on clears "without", and the other way round.
        if (c[tbCommandWithoutExtension] && c[tbCommandWithExtension] && c[tbCommand]) {
            c[box == tbCommandWithoutExtension ? tbCommandWithExtension : tbCommandWithoutExtension] = false;
        }
        // With no command type left, Command is cleared, and extension data needs "with
        // extension".
        if (!c[tbCommandWithoutExtension] && !c[tbCommandWithExtension]) c[tbCommand] = false;
        if (!c[tbCommandWithExtension]) c[tbExtensionData] = false;
        break;
    default: break;
    }
    FClicking = false;
}

void TTriggerControls::Address1Changed(const QString& text) {
    const QString before = FText[tfAddress1];
    // single is judged from the old texts before the overwrite. Examples: 5/5 with 7 typed gives
    // 7/7; 3/9 with 5 gives 5/9; 3/9 with 12 gives 12/12.
    const bool single = before.trimmed().toInt() == FText[tfAddress2].trimmed().toInt();
    FText[tfAddress1] = text;
    if (single || text.trimmed().toInt() > FText[tfAddress2].trimmed().toInt()) FText[tfAddress2] = text;
}

bool TTriggerControls::Enabled(TTriggerField field) const {
    switch (field) {
    case tfAddress1:
    // Both address fields depend on the one address range box.
    case tfAddress2: return Checked(tbAddressRange);
    case tfCommand: return Checked(tbCommand);
    case tfExtension: return Checked(tbExtensionData);
    case tfRecvData: return Checked(tbReceiveData);
    default: return false;
    }
}
