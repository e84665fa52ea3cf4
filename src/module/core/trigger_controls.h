#pragma once
// The trigger window's controls as a small state object: the check boxes and value fields, their
// filling from a trigger status, the datagram they build, and the rules between them. A Clicking flag
// keeps the rule handlers from re-entering each other when a rule changes another box.

#include "datagram_records.h"

#include <QString>
#include <array>

// The trigger window's check boxes.
enum TTriggerBox : int {
    tbInitialisation,
    tbInterrogation,
    tbInterrogationDetached,
    tbInterrogationZero,
    tbInterrogationLoopSwitchTest,
    tbInterrogationLoopElementCountTest,
    tbCommandWithoutExtension,
    tbCommandWithExtension,
    tbAddressRange,
    tbCommand,
    tbExecute,
    tbExtensionData,
    tbReceiveData,
    tbNoAnswer,
    tbWrongAnswer,
    tbIgnoredAnswer,
    tbShortCircuit,
    tbHighCurrent,
    tbNotifyDisplay,
    tbSound,
    tbCount
};

// The trigger value fields.
enum TTriggerField : int { tfAddress1, tfAddress2, tfCommand, tfExtension, tfRecvData, tfCount };

class TTriggerControls {
public:
    // The condition bit of a box; -1 for the boxes without one ("Extension Data:", "Receive Data:", "Sound").
    static int BitOf(TTriggerBox box);

    bool Checked(TTriggerBox box) const { return FChecked[size_t(box)]; }
    QString Text(TTriggerField field) const { return FText[size_t(field)]; }
    void SetChecked(TTriggerBox box, bool on) { FChecked[size_t(box)] = on; }
    void SetText(TTriggerField field, const QString& text) { FText[size_t(field)] = text; }

    // Fills the controls from a trigger status; false (nothing changed) for one under 18 data bytes.
    bool TakeStatus(const TTriggerDatagram& status, int dataSize);
    // The DTPMTriggerSet the controls describe.
    TTriggerDatagram Datagram() const;

    // A user click on a box (its new state already set) and the rules that follow it.
    void Click(TTriggerBox box);
    // A new text of VAddress1: VAddress2 follows for a single address or a first above the last.
    void Address1Changed(const QString& text);
    bool Clicking() const { return FClicking; }

    // A value field is enabled only with its box; "Sound" and the lamp show with "Notify Display".
    bool Enabled(TTriggerField field) const;
    bool SoundVisible() const { return Checked(tbNotifyDisplay); }

private:
    std::array<bool, tbCount> FChecked = {};
    std::array<QString, tfCount> FText = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("00"),
                                          QStringLiteral("00"), QStringLiteral("00")};
    bool FClicking = false;
};
