#pragma once
// The four filter selections of the bus traffic log: check lists of address modes/events, addresses,
// commands and receive statuses. A list is active when one of its items is unchecked; while the
// filter is on, entries are logged only when they pass every active list. The list view shows the
// lists under the column headers; the check marks are kept in the settings.

#include <QList>
#include <QString>
#include <cstdint>

class TKVXTexts;
class TIniFileX;

enum TSelectionKind : uint8_t { skAddrMode = 0, skAddress = 1, skCommand = 2, skRecvStatus = 3 };
constexpr int cSelectionKinds = 4;

struct TSelectionItem {
    int Value = 0;
    QString Text;
    bool Checked = true;
};

class TSelectionList {
public:
    QList<TSelectionItem> Items;
    bool Active() const; // some item unchecked
    void SetAll(bool checked);
    // The check mark of the item at index; false when there is none.
    bool CheckedAt(int index) const { return index >= 0 && index < Items.size() && Items[index].Checked; }
    // The index of the first item with this value, -1 none.
    int IndexOfValue(int value) const;
    QList<bool> Checks() const;
    void SetChecks(const QList<bool>& checks);
};

class TTrafficSelection {
public:
    TTrafficSelection();

    TSelectionList& List(TSelectionKind kind) { return FLists[kind]; }
    const TSelectionList& List(TSelectionKind kind) const { return FLists[kind]; }

    // Fills the lists: "Command" 00h..FFh, "Addr" 000..255, and the address modes and receive
    // statuses of the text lists (each item "ID  Text" with the ID as value). All items checked.
    void SetUp(const TKVXTexts* texts);
    void SetUpCommandSelection();
    void SetUpAddressSelection();

    // Some list is active (the "Filter On" option is available only then).
    bool CheckSelectionActive() const;

    bool IsCommandSelected(int command, bool active) const;
    bool IsAddressSelected(int address, bool active) const;
    bool IsAddrModeSelected(int mode, bool active) const;
    bool IsRecvStatusSelected(int status, bool active) const;

    // Check marks in the settings: "AddrModeSelection", "AddressSelection", "CommandSelection",
    // "RecvStatusSelection".
    void SaveSelection(TIniFileX& ini, const QString& section) const;
    void LoadSelection(const TIniFileX& ini, const QString& section);
    static QString KeyOf(TSelectionKind kind);

private:
    TSelectionList FLists[cSelectionKinds];
};
