#pragma once
// The bus test programme as the editor holds it: a tree of entries, each with a text, a loop mark, a
// sort key and a range, exactly what the ".kbt" file stores. Top level: the three common entries and
// one entry per cycle ("Cycle " and its 1-based number); a cycle's children are its fields. The value
// of an editable entry lives in its text ("Address: 5 ", "Command: 0Ah"); the range is its maximum,
// negated for a hexadecimal entry. Everything here is plain data, without a screen.

#include "bus_test_records.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>

enum TBusTestMark : int { stNormal = 0, stLoop = 1 };
enum TBusTestNotation : int { stDecimal = 0, stHex = 1 };
enum TDataState : uint8_t { dsUnchanged = 0, dsChanged = 1, dsSend = 2 };

constexpr QChar cDecUnit = u' ';
constexpr QChar cHexUnit = u'h';
constexpr int cCycleSortBase = 100;
// The longest delay the editor takes: a larger one reads back from the module as unprogrammed.
constexpr int cMaxEditDelay = 10000;

struct TBusTestNode {
    QString Text;
    int LoopMark = stNormal;
    int SortKey = 0;
    int Range = -1; // maximum; negative: hexadecimal; -1 on cycle entries (not editable)
    QList<TBusTestNode> Children;
    friend bool operator==(const TBusTestNode& a, const TBusTestNode& b);
};

// An entry's place: the top-level index and the child index (-1 for the top-level entry itself).
struct TBusTestPos {
    int Top = -1;
    int Child = -1;
    bool Valid() const { return Top >= 0; }
    bool IsField() const { return Child >= 0; }
    bool operator==(const TBusTestPos&) const = default;
};

// A ".kbt" file that could not be read: the line (1-based, 0: the file itself) and the fault.
struct TBusTestFileError {
    int Line = 0;
    QString Text;
};

class TBusTestProgramme {
public:
    // Names of the entries.
    static const QString cShortCircuit, cRefreshPause, cRefreshTime;
    static const QString cAddress, cCommand, cRecvWindow, cSendDelay, cCyclePrefix;
    static QString DataName(int i) { return QStringLiteral("Data%1").arg(i); } // 1..5
    // "Address", "Command", "Data1".."Data5": the name of send byte i (0..6).
    static QString SendFieldName(int i);
    static int CommonDefault(const QString& name);
    static int CommonMaximum(const QString& name);

    // ---- Value texts ----
    // name, ": ", the value and its unit: decimal digits and a blank, or two upper-case hexadecimal
    // digits and "h" when range is negative.
    static QString ValueText(const QString& name, int value, int range);
    // The value of an entry's text (from the second character after the first ":", without the
    // trailing unit), hexadecimal when range is negative.
    static bool ReadValue(const QString& text, int range, int* value);
    // The part of the text before the first ":".
    static QString NameOf(const QString& text);
    static bool Editable(const TBusTestNode& n) { return n.Text.contains(u':'); }
    // The largest value an entry takes: |range|, and at most cMaxEditDelay for the send delay.
    static int Maximum(const TBusTestNode& n);

    // ---- Access ----
    QList<TBusTestNode>& Nodes() { return FNodes; }
    const QList<TBusTestNode>& Nodes() const { return FNodes; }
    void Clear() { FNodes.clear(); }
    const TBusTestNode* At(TBusTestPos p) const;
    TBusTestNode* At(TBusTestPos p);
    bool IsCycle(int top) const;
    // The top-level index of "Cycle k" (exact number), -1 when there is none.
    int CycleIndex(int k) const;
    // The 1-based number of a cycle entry (0 for other entries).
    int CycleNumberAt(int top) const;
    int CycleEntries() const;
    // The first top-level entry (tree order) whose text begins with name; -1 when none.
    int FindTop(const QString& name) const;
    // The first field of the cycle entry top whose text begins with name; -1 when none.
    int FindField(int top, const QString& name) const;
    // The value of an entry, false when it is missing or does not read.
    bool TopValue(const QString& name, int* value) const;
    bool FieldValue(int top, const QString& name, int* value) const;
    // Sets (or adds) a top-level value entry / a field of a cycle entry.
    void SetTopValue(const QString& name, int value, int range);
    void SetFieldValue(int top, const QString& name, int value, int range);
    // The number of the cycle carrying the loop mark, 1 when none does.
    int LoopCycle() const;

    // ---- Order and numbering ----
    // Sort key, then ordinal text, at both levels (stable).
    void Sort();
    // Cycle entries get "Cycle k" and sort key k + 100 in tree order, then the tree is sorted.
    // Returns the number of cycle entries.
    int Renumber();
    // Marks the cycle of the entry at p (or its parent cycle) as the loop restart; false when p is no
    // cycle or field of one.
    bool SetLoopRestart(TBusTestPos p);

    // ---- Editing ----
    // "Add Item": a cycle before the selected one (fewer than 45 cycles), a send field at the end of
    // the selected cycle's fields; on an empty tree without cycles: cycle 1. Returns the entry to
    // select, invalid when nothing was added.
    TBusTestPos AddItem(TBusTestPos p);
    // "Remove Item": a cycle (more than one), or a command / data field and every later command or
    // data sibling. Returns the entry to select, invalid when nothing was removed.
    TBusTestPos RemoveItem(TBusTestPos p);
    // Sets the value of an editable entry (bounded by its maximum); false when not editable.
    bool SetValue(TBusTestPos p, int value);

    // ---- Records ----
    // The three common entries from a received record; a value above its maximum gives the default.
    void SetCommon(const TKvxBusTestCommon& c);
    // Fills any missing common entry with its default.
    void EnsureCommon();
    // Sets cycle k (1-based) from a record: a delay above 10000 is unprogrammed (address 1, receive
    // window 1, delay 4). Send fields beyond SendByteCount are removed, so the tree shows what the
    // record holds. A missing cycle entry is added. Returns its top-level index.
    int SetCycle(int k, const TKvxBusTestCycle& r);
    // The record of cycle k (1-based): false when the cycle or its "Address" is missing.
    bool BuildCycle(int k, TKvxBusTestCycle* r) const;
    // The common record: the count of cycle entries, the common values and the loop mark's cycle - 1.
    TKvxBusTestCommon BuildCommon() const;
    // Everything a write needs is there: the three common entries, an "Address" in every cycle, every
    // value readable and within its maximum, 1..45 cycles. Otherwise *error names the entry.
    bool CheckComplete(QString* error) const;
    // Removes every cycle entry whose number is not in kept (1-based), then renumbers.
    void KeepCycles(const QList<int>& kept);
    // A fresh programme: the common defaults and cycle 1 (address 0, receive window 1, delay 4).
    static TBusTestProgramme Defaults();

    // ---- File ----
    QByteArray ToFile(int cycleLoop) const;
    // Reads a ".kbt" file; on a fault returns false with *error and leaves this programme unchanged.
    bool FromFile(const QByteArray& bytes, int* cycleLoop, TBusTestFileError* error);

    friend bool operator==(const TBusTestProgramme& a, const TBusTestProgramme& b) { return a.FNodes == b.FNodes; }

private:
    TBusTestNode NewCycle(int k) const;
    QList<TBusTestNode> FNodes;
};

// The loop strip: lines of the bracket, and the closed polygons (arrow head, triangles).
struct TLoopStripInput {
    bool HasLoop = false;   // a start and an end entry exist
    int StartTop = 0;       // top of the start entry, in the tree's viewport
    int EndBottom = 0;      // bottom of the end entry, in the tree's viewport
    int TreeTop = 0;        // the tree's top in the strip's coordinates
    int BorderWidth = 0;    // the tree's frame
    int Width = 22;
    int Height = 0;
};
struct TLoopStripGeometry {
    QList<QPair<QPoint, QPoint>> Lines;
    QList<QList<QPoint>> Polygons; // each closed back to its first point
    bool operator==(const TLoopStripGeometry&) const = default;
};
TLoopStripGeometry LoopStripGeometry(const TLoopStripInput& in);
