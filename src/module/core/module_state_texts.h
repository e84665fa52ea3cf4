#pragma once
// The texts of the module's status values, read from the description file "ModuleStates.msg": names
// of the observed items, operating modes and states, bus states, history events and errors, hardware
// error bits and the module control commands. Each text may begin with a type digit and a blank,
// which gives the icon (status type) of the value.

#include "value_string_list.h"

#include <QString>
#include <QStringList>

// The icon of a status value. Even numbers; the odd number above each is the same icon for an
// unchecked menu entry.
enum TStatusType {
    imNotify = 0,
    imSound = 2,
    imInfo = 4,
    imInfoQuestion = 6,
    imInfoOK = 8,
    imInfoNotOK = 10,
    imInfoAttention = 12,
    imAttention = 14,
    imFault = 16,
    imError = 18,
};

// The class of a status type: information (4, 6, 8), attention (10, 12, 14), fault (16, 18), or none.
enum TStatusClass { scNone, scInformation, scAttention, scFault };
TStatusClass StatusClassOf(int aType);

// A status value's text and its type.
struct TStatusText {
    QString Text;
    int Type = imInfoAttention;
    bool operator==(const TStatusText&) const = default;
};

class TModuleStateTexts {
public:
    // The section lines of the description file, in the order of the lists.
    static const QStringList& SectionHeaders();
    static constexpr int ListCount = 8;

    // Reads the description file. A name that is not absolute is taken relative to the data folder.
    // Returns the warning ("File not found:" or "Cannot open:", CR, the file name) or an empty text.
    QString LoadDescriptionFile(const QString& aFileName);
    // Reads the description from lines already in memory.
    void LoadDescriptionLines(const QStringList& aLines);

    // The text and type of a value (the two-digit fallback when the list has no entry).
    static TStatusText GetDescriptionStr(const TValueStringList& aList, int aNumber);
    // The same with the placeholders "NEX", "NEY", "HISTORYERROR" and "HWERROR" filled in.
    TStatusText GetModuleStatusStr(const TValueStringList& aList, int aValue, int aParam1, int aParam2) const;
    // The caption of overview item 0..5: its name and ":".
    QString StatusCaption(int aItem) const;

    const TValueStringList& ModStatusNamesStrList() const { return FLists[0]; }
    const TValueStringList& ModOpModeStrList() const { return FLists[1]; }
    const TValueStringList& ModOpStatusStrList() const { return FLists[2]; }
    const TValueStringList& BusStatusStrList() const { return FLists[3]; }
    const TValueStringList& HistoryEventsStrList() const { return FLists[4]; }
    const TValueStringList& HistoryErrorsStrList() const { return FLists[5]; }
    const TValueStringList& HwErrorsStrList() const { return FLists[6]; }
    const TValueStringList& ModuleControlStrList() const { return FLists[7]; }
    const TValueStringList& List(int aIndex) const { return FLists[aIndex]; }

private:
    TValueStringList FLists[ListCount];
};
