#pragma once
// The single step service: while its window is shown the module stops its own bus operation, and the
// user sends single bus telegrams (DTPMSingleStepCommandLL), sets the module's line switches and
// watches the answers. This engine builds the telegrams, turns answers and switch states into the
// texts and box states the window shows, and keeps the rules of the data field and its history.

#include "datagram_types.h"
#include "frame.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TCOM;
class TKVXTexts;

// One row of the answer list.
struct TSingleStepRow {
    QString Address;   // "Addr."
    QString Command;   // "Com."
    QString Extension; // "Extension"
    QString Answer;    // "Answer"
    bool operator==(const TSingleStepRow&) const = default;
};

// Longest list of answer rows; the oldest half goes when it is exceeded.
constexpr int SingleStepMaxRows = 200;
// Most items a history combo box keeps.
constexpr int maxComboCount = 20;
// Longest text of the data field.
constexpr int SingleStepDataMaxLength = 14;

class TSingleStepEngine : public QObject {
    Q_OBJECT
public:
    // texts may be null (answers then show the receive status as a number).
    TSingleStepEngine(TCOM& hub, const TKVXTexts* texts, QObject* parent = nullptr);

    // Registers the receivers of the switch states and answers (the main window calls it at start).
    void Start();

    // The window was shown or hidden: single step on with both switch queries / normal operation.
    void SetVisible(bool visible);
    bool Visible() const { return FVisible; }
    // Called after leaving single step mode (the window flushes its ini file).
    std::function<void()> OnLeft;

    // ---- Telegrams (false: the hub refused the datagram) ----
    bool Send(int address, const QString& dataText);
    bool InitPoll(int address);
    bool Exec(int address);
    bool SetCurrent(int address, uint8_t current);
    // The switch boxes were clicked: all switches set as the checked bits say. Nothing is sent while
    // the boxes are being updated from a status (DontSendSwitches).
    bool SendKvxSwitches(uint8_t checkedBits);
    bool SendErtSwitches(uint8_t checkedBits);
    bool DontSendSwitches = false;

    // ---- Pure rules, shared with the window and the tests ----
    // Whole byte pairs in the data text ("none": 0); a lone last digit does not count.
    static int DataByteCount(const QString& dataText);
    static TDebugDatagram CommandDatagram(int address, const QString& dataText);
    static TDebugDatagram InitPollDatagram(int address);
    static TDebugDatagram ExecDatagram(int address);
    static TDebugDatagram SetCurrentDatagram(int address, uint8_t current);
    // The row of an answer (331, 341, or 330 as it reaches the hub); nothing for a datagram of two
    // data bytes or less or with no sent bytes. Only bytes that arrived are read; missing ones show "-".
    static std::optional<TSingleStepRow> AnswerRow(const TDebugDatagram& dg, const TKVXTexts* texts);
    // The data field's input rule: a typed character as the field takes it; a null QChar drops it.
    static QChar DataFieldChar(QChar typed);
    // The data field after a change: hexadecimal pairs; caret kept in place.
    static QString FormatDataField(const QString& text, int& caret);
    // History of the data field: returns the new list; *fieldText gets the field's text.
    static QStringList PutDataHistory(const QStringList& items, const QString& text, QString* fieldText);

signals:
    void KvxSwitchStatus(uint8_t bits);
    void ErtSwitchStatus(uint8_t bits);
    // A row for the answer list (only while the window is shown).
    void AnswerRowAdded(const TSingleStepRow& row);
    // The "KVX Switches" row, also while hidden; value = the state as two hexadecimal digits.
    void SwitchRowAdded(const QString& value);

private:
    void OnAnswer(const TDebugDatagram& dg);

    TCOM& FHub;
    const TKVXTexts* FTexts;
    bool FVisible = false;
    bool FStarted = false;
};
