/*
 * Holds the bus test programme as a two-level tree of text nodes: top entries are the three common
 * values and the "Cycle k" entries, whose children are the send fields, the receive window and the
 * send delay. Each value lives only inside its node text as "Name: value" plus unit; ValueText
 * writes it and ReadValue parses it back, with the node's Range choosing hex (negative) or decimal
 * and giving the maximum. Cycle numbers sit both in the text and in SortKey (k + cCycleSortBase):
 * Sort orders by SortKey then text, and Renumber restores 1..n after inserts and removals. The
 * tree converts to and from module records and a line-based file.
 */
#include "bus_test_programme.h"

#include "strtools.h"

#include <QHash>
#include <QSet>
#include <algorithm>

// These names are display text and lookup keys at once: FindTop and FindField match by prefix and
// files store the full node text, so renaming one leaves entries of saved files unmatched.
const QString TBusTestProgramme::cShortCircuit = QStringLiteral("Short Circuit Limit (mA)");
const QString TBusTestProgramme::cRefreshPause = QStringLiteral("Power Refresh Pause (ms)");
const QString TBusTestProgramme::cRefreshTime = QStringLiteral("Power Refresh Time (us)");
const QString TBusTestProgramme::cAddress = QStringLiteral("Address");
const QString TBusTestProgramme::cCommand = QStringLiteral("Command");
const QString TBusTestProgramme::cRecvWindow = QStringLiteral("Receive Window (Bytes)");
const QString TBusTestProgramme::cSendDelay = QStringLiteral("Send Delay (ms)");
const QString TBusTestProgramme::cCyclePrefix = QStringLiteral("Cycle ");

namespace {

// Field texts read from a file are cut to this many characters.
constexpr int cMaxFieldText = 255;

// Command and Data fields only; the Address is not send data in this sense, so RemoveItem never
// deletes it.
bool IsSendData(const QString& text) {
    return text.startsWith(TBusTestProgramme::cCommand) || text.startsWith(QStringLiteral("Data"));
}

// The largest value a field can carry on the wire, by its name (0: not a known field).
int WireMaximum(const QString& name) {
    if (name == TBusTestProgramme::cRecvWindow) return TKvxBusTestCycle::MaxRecvBytes;
    if (name == TBusTestProgramme::cSendDelay) return cMaxEditDelay;
    for (int i = 0; i < TKvxBusTestCycle::MaxSendBytes; ++i)
        if (name == TBusTestProgramme::SendFieldName(i)) return 255;
    // Common names give their own maximum; any other name not matched above falls through to
    // 0xFFFF.
    const int common = TBusTestProgramme::CommonMaximum(name);
    return common > 0 ? common : 0xFFFF;
}

// The Address is decimal up to 255; every later send byte is hex, the negative range meaning hex
// with maximum 255.
int SendFieldRange(int i) { return i == 0 ? 255 : -255; }

} // namespace

// Compares whole subtrees, children in order, so a tree equals another only with the same sorting.
bool operator==(const TBusTestNode& a, const TBusTestNode& b) {
    if (a.Text != b.Text || a.LoopMark != b.LoopMark || a.SortKey != b.SortKey || a.Range != b.Range) return false;
    if (a.Children.size() != b.Children.size()) return false;
    for (qsizetype i = 0; i < a.Children.size(); ++i)
        if (!(a.Children[i] == b.Children[i])) return false;
    return true;
}

// Field 0 is the Address, 1 the Command, and from 2 on DataName(i − 1), so i = 2 gives
// DataName(1).
QString TBusTestProgramme::SendFieldName(int i) {
    if (i == 0) return cAddress;
    if (i == 1) return cCommand;
    return DataName(i - 1);
}

// Used when a module value exceeds its maximum (SetCommon) or a common entry is missing
// (EnsureCommon); 0 for any other name.
int TBusTestProgramme::CommonDefault(const QString& name) {
    if (name == cShortCircuit) return 300;
    if (name == cRefreshPause) return 50;
    if (name == cRefreshTime) return 1200;
    return 0;
}

int TBusTestProgramme::CommonMaximum(const QString& name) {
    if (name == cShortCircuit) return 1700;
    if (name == cRefreshPause) return 500;
    if (name == cRefreshTime) return 5000;
    return 0;
}

QString TBusTestProgramme::ValueText(const QString& name, int value, int range) {
    // A negative range prints only the low byte, so value 300 prints the same as 44; otherwise the
    // value prints in decimal.
    if (range < 0) return name + QStringLiteral(": ") + hex_b(uint8_t(value)) + cHexUnit;
    return name + QStringLiteral(": ") + QString::number(value) + cDecUnit;
}

bool TBusTestProgramme::ReadValue(const QString& text, int range, int* value) {
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) return false;
    // colon + 2 skips the colon and the blank that ValueText puts after it; one trailing character
    // goes when the text ends in either unit.
    QString s = text.mid(colon + 2);
    if (s.endsWith(cDecUnit) || s.endsWith(cHexUnit)) s.chop(1);
    bool ok = false;
    // Hex values get a "$" so StrInt reads them as hex.
    const qint64 v = StrInt(range < 0 ? QStringLiteral("$") + s : s, &ok);
    // Negative values and values above 0x7FFFFFFF fail, and *value is then left untouched.
    if (!ok || v < 0 || v > 0x7FFFFFFF) return false;
    *value = int(v);
    return true;
}

// The text before the colon, or the whole text when there is none, e.g. "Cycle 3".
QString TBusTestProgramme::NameOf(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? text : text.left(colon);
}

int TBusTestProgramme::Maximum(const TBusTestNode& n) {
    const int m = std::abs(n.Range);
    // The send delay is capped at cMaxEditDelay although its range allows 65535.
    return NameOf(n.Text) == cSendDelay ? std::min(m, cMaxEditDelay) : m;
}

const TBusTestNode* TBusTestProgramme::At(TBusTestPos p) const {
    if (p.Top < 0 || p.Top >= FNodes.size()) return nullptr;
    const TBusTestNode& t = FNodes[p.Top];
    // Child −1 means the top node itself; any index out of range gives null.
    if (p.Child < 0) return &t;
    return p.Child < t.Children.size() ? &t.Children[p.Child] : nullptr;
}

TBusTestNode* TBusTestProgramme::At(TBusTestPos p) {
    // The const lookup serves both; the node itself is non-const, so casting back is sound.
    return const_cast<TBusTestNode*>(std::as_const(*this).At(p));
}

bool TBusTestProgramme::IsCycle(int top) const {
    // Decided by the text prefix alone.
    return top >= 0 && top < FNodes.size() && FNodes[top].Text.startsWith(cCyclePrefix);
}

int TBusTestProgramme::CycleIndex(int k) const {
    // Exact match, so searching cycle 1 never hits "Cycle 10"; −1 when absent.
    const QString text = cCyclePrefix + QString::number(k);
    for (int i = 0; i < FNodes.size(); ++i)
        if (FNodes[i].Text == text) return i;
    return -1;
}

int TBusTestProgramme::CycleNumberAt(int top) const {
    // 0 for a non-cycle and for a suffix that is not a number.
    return IsCycle(top) ? FNodes[top].Text.mid(cCyclePrefix.size()).toInt() : 0;
}

int TBusTestProgramme::CycleEntries() const {
    int n = 0;
    for (int i = 0; i < FNodes.size(); ++i) n += IsCycle(i) ? 1 : 0;
    return n;
}

// The first top entry whose text starts with name, so order matters when one name is a prefix of
// another.
int TBusTestProgramme::FindTop(const QString& name) const {
    for (int i = 0; i < FNodes.size(); ++i)
        if (FNodes[i].Text.startsWith(name)) return i;
    return -1;
}

int TBusTestProgramme::FindField(int top, const QString& name) const {
    if (top < 0 || top >= FNodes.size()) return -1;
    const auto& ch = FNodes[top].Children;
    for (int i = 0; i < ch.size(); ++i)
        if (ch[i].Text.startsWith(name)) return i;
    return -1;
}

bool TBusTestProgramme::TopValue(const QString& name, int* value) const {
    const int i = FindTop(name);
    // False when the entry is missing or its value does not read.
    return i >= 0 && ReadValue(FNodes[i].Text, FNodes[i].Range, value);
}

bool TBusTestProgramme::FieldValue(int top, const QString& name, int* value) const {
    const int i = FindField(top, name);
    if (i < 0) return false;
    const TBusTestNode& n = FNodes[top].Children[i];
    return ReadValue(n.Text, n.Range, value);
}

void TBusTestProgramme::SetTopValue(const QString& name, int value, int range) {
    const int i = FindTop(name);
    if (i < 0) {
        // A new entry gets SortKey 0 and goes to the end, so callers must sort afterwards.
        FNodes.append(TBusTestNode{ValueText(name, value, range), stNormal, 0, range, {}});
        return;
    }
    FNodes[i].Text = ValueText(name, value, range);
    FNodes[i].Range = range;
}

void TBusTestProgramme::SetFieldValue(int top, const QString& name, int value, int range) {
    if (top < 0 || top >= FNodes.size()) return;
    const int i = FindField(top, name);
    auto& ch = FNodes[top].Children;
    if (i < 0) {
        // Same as for top entries: appended unsorted, callers sort.
        ch.append(TBusTestNode{ValueText(name, value, range), stNormal, 0, range, {}});
        return;
    }
    ch[i].Text = ValueText(name, value, range);
    ch[i].Range = range;
}

// The first cycle marked stLoop; 1 when none is, which BuildCommon turns into loop 0 on the wire.
int TBusTestProgramme::LoopCycle() const {
    for (int i = 0; i < FNodes.size(); ++i)
        if (IsCycle(i) && FNodes[i].LoopMark == stLoop) return CycleNumberAt(i);
    return 1;
}

void TBusTestProgramme::Sort() {
    // Text breaks ties ordinally, so "Cycle 10" would sort before "Cycle 2"; cycles carry
    // number-based SortKeys to avoid that. Stable sorting keeps equal nodes in their order.
    auto less = [](const TBusTestNode& a, const TBusTestNode& b) {
        if (a.SortKey != b.SortKey) return a.SortKey < b.SortKey;
        return QString::compare(a.Text, b.Text, Qt::CaseSensitive) < 0; // ordinal
    };
    std::stable_sort(FNodes.begin(), FNodes.end(), less);
    for (TBusTestNode& n : FNodes) std::stable_sort(n.Children.begin(), n.Children.end(), less);
}

int TBusTestProgramme::Renumber() {
    // Numbers cycles in their current order, e.g. "Cycle 2" and "Cycle 5" become 1 and 2, and
    // returns the count.
    int k = 0;
    for (int i = 0; i < FNodes.size(); ++i) {
        if (!IsCycle(i)) continue;
        ++k;
        FNodes[i].Text = cCyclePrefix + QString::number(k);
        FNodes[i].SortKey = k + cCycleSortBase;
    }
    Sort();
    return k;
}

bool TBusTestProgramme::SetLoopRestart(TBusTestPos p) {
    // p may also point at a field; its cycle is marked, and every other cycle loses the mark, so
    // one cycle at most carries it.
    if (!IsCycle(p.Top) || !At(p)) return false;
    for (int i = 0; i < FNodes.size(); ++i)
        if (IsCycle(i)) FNodes[i].LoopMark = i == p.Top ? stLoop : stNormal;
    return true;
}

TBusTestNode TBusTestProgramme::NewCycle(int k) const {
    // A new cycle has Address 0, receive window 1 and send delay 4; its SortKey places it by
    // number.
    TBusTestNode c{cCyclePrefix + QString::number(k), stNormal, k + cCycleSortBase, -1, {}};
    c.Children.append(TBusTestNode{ValueText(cAddress, 0, 255), stNormal, 0, 255, {}});
    c.Children.append(TBusTestNode{ValueText(cRecvWindow, 1, TKvxBusTestCycle::MaxRecvBytes), stNormal, 0, TKvxBusTestCycle::MaxRecvBytes, {}});
    c.Children.append(TBusTestNode{ValueText(cSendDelay, 4, 65535), stNormal, 0, 65535, {}});
    return c;
}

TBusTestPos TBusTestProgramme::AddItem(TBusTestPos p) {
    // An empty programme gets its first cycle whatever p is.
    if (CycleEntries() == 0) {
        FNodes.append(NewCycle(1));
        Renumber();
        return {CycleIndex(1), -1};
    }
    if (!IsCycle(p.Top) || !At(p)) return {};
    if (!p.IsField()) {
        // The new cycle takes the selected cycle's SortKey and is inserted before it, so the
        // stable Sort keeps it first.
        if (CycleEntries() >= maxCycleCount) return {};
        TBusTestNode c = NewCycle(0);
        c.SortKey = FNodes[p.Top].SortKey;
        FNodes.insert(p.Top, c);
        Renumber(); // the new cycle takes the selected number, the later ones move up
        return {p.Top, -1};
    }
    auto& ch = FNodes[p.Top].Children;
    const int n = int(ch.size());
    int field = -1;
    // The next field follows the child count: 2 children (no Address) give the Address, 3 give
    // Command, 4 give field 2, up to 8 giving field 6; other counts add nothing.
    if (n == 2) field = 0;
    else if (n >= 3 && n <= 8) field = n - 2;
    if (field < 0) return {};
    const QString name = SendFieldName(field);
    // A field that already exists is not added twice.
    if (FindField(p.Top, name) >= 0) return {};
    ch.append(TBusTestNode{ValueText(name, 0, SendFieldRange(field)), stNormal, 0, SendFieldRange(field), {}});
    Sort();
    return {p.Top, FindField(p.Top, name)};
}

TBusTestPos TBusTestProgramme::RemoveItem(TBusTestPos p) {
    if (!IsCycle(p.Top) || !At(p)) return {};
    if (!p.IsField()) {
        // The last cycle cannot be removed.
        if (CycleEntries() <= 1) return {};
        FNodes.removeAt(p.Top);
        Renumber();
        // The selection stays at the same position, or moves to the last cycle when that position
        // now holds no cycle.
        int sel = std::min(p.Top, int(FNodes.size()) - 1);
        if (!IsCycle(sel)) sel = CycleIndex(CycleEntries());
        return {sel, -1};
    }
    auto& ch = FNodes[p.Top].Children;
    const QString& text = ch[p.Child].Text;
    const bool fromAddress = text.startsWith(cAddress);
    if (!fromAddress && !IsSendData(text)) return {};
    int removed = 0;
    int first = -1;
    // Every Command or Data field from the selected child to the end goes, back to front so the
    // indices still to visit stay valid.
    for (int i = int(ch.size()) - 1; i >= p.Child; --i) {
        if (!IsSendData(ch[i].Text)) continue;
        ch.removeAt(i);
        first = i;
        ++removed;
    }
    if (removed == 0) return {};
    // The child before the first removed one is selected; −1 selects the cycle itself.
    const int sel = std::min(first, int(ch.size())) - 1;
    return {p.Top, sel};
}

bool TBusTestProgramme::SetValue(TBusTestPos p, int value) {
    TBusTestNode* n = At(p);
    // The value is clamped to 0..Maximum, so 70000 for the send delay becomes cMaxEditDelay.
    if (!n || !Editable(*n)) return false;
    n->Text = ValueText(NameOf(n->Text), std::clamp(value, 0, Maximum(*n)), n->Range);
    return true;
}

void TBusTestProgramme::SetCommon(const TKvxBusTestCommon& c) {
    const std::pair<const QString*, int> values[] = {
        {&cShortCircuit, c.ShortCircuitLimit}, {&cRefreshPause, c.PowerRefreshPause}, {&cRefreshTime, c.PowerRefreshTime}};
    for (const auto& [name, v] : values) {
        const int max = CommonMaximum(*name);
        // A module value above its maximum is replaced by the default, e.g. a short circuit limit
        // of 2000 becomes 300.
        SetTopValue(*name, v > max ? CommonDefault(*name) : v, max);
    }
    Sort();
}

void TBusTestProgramme::EnsureCommon() {
    // Adds only the missing common entries, with their defaults.
    for (const QString* name : {&cShortCircuit, &cRefreshPause, &cRefreshTime})
        if (FindTop(*name) < 0) SetTopValue(*name, CommonDefault(*name), CommonMaximum(*name));
    Sort();
}

int TBusTestProgramme::SetCycle(int k, const TKvxBusTestCycle& r) {
    int top = CycleIndex(k);
    // A cycle not yet in the tree is appended before its fields are set.
    if (top < 0) {
        FNodes.append(TBusTestNode{cCyclePrefix + QString::number(k), stNormal, k + cCycleSortBase, -1, {}});
        top = int(FNodes.size()) - 1;
    }
    // A delay above cMaxEditDelay marks an unprogrammed cycle: it shows one send field with 1,
    // receive window 1 and delay 4.
    const bool unprogrammed = r.DelayTime > cMaxEditDelay;
    const int sendCount = unprogrammed ? 1 : std::min<int>(r.SendByteCount, TKvxBusTestCycle::MaxSendBytes);
    for (int i = 0; i < sendCount; ++i)
        SetFieldValue(top, SendFieldName(i), unprogrammed ? 1 : r.SendByte(i), SendFieldRange(i));
    // Send fields the record does not hold go, so the tree shows what the module stores.
    auto& ch = FNodes[top].Children;
    // Removal runs back to front so the remaining indices stay valid.
    for (int i = int(ch.size()) - 1; i >= 0; --i) {
        const QString name = NameOf(ch[i].Text);
        for (int f = sendCount; f < TKvxBusTestCycle::MaxSendBytes; ++f)
            if (name == SendFieldName(f)) {
                ch.removeAt(i);
                break;
            }
    }
    SetFieldValue(top, cRecvWindow, unprogrammed ? 1 : r.RecvByteCount, TKvxBusTestCycle::MaxRecvBytes);
    SetFieldValue(top, cSendDelay, unprogrammed ? 4 : r.DelayTime, 65535);
    Sort();
    // Sort may have moved the cycle, so its index is looked up again.
    return CycleIndex(k);
}

bool TBusTestProgramme::BuildCycle(int k, TKvxBusTestCycle* r) const {
    const int top = CycleIndex(k);
    if (top < 0) return false;
    *r = TKvxBusTestCycle();
    for (int i = 0; i < TKvxBusTestCycle::MaxSendBytes; ++i) {
        int v = 0;
        // Bytes are taken in field order until the first missing name, so an Address and a Data
        // field without Command give one byte; a value that does not read is sent as 0.
        if (FindField(top, SendFieldName(i)) < 0) break;
        FieldValue(top, SendFieldName(i), &v);
        r->SetSendByte(i, uint8_t(v));
        ++r->SendByteCount;
    }
    // No Address, no record.
    if (r->SendByteCount == 0) return false;
    int v = 0;
    if (FieldValue(top, cRecvWindow, &v)) r->RecvByteCount = uint8_t(v);
    if (FieldValue(top, cSendDelay, &v)) r->DelayTime = uint16_t(v);
    return true;
}

TKvxBusTestCommon TBusTestProgramme::BuildCommon() const {
    TKvxBusTestCommon c;
    // The count field is one byte, so it is capped at 255.
    c.CycleCount = uint8_t(std::min(CycleEntries(), 255));
    int v = 0;
    if (TopValue(cShortCircuit, &v)) c.ShortCircuitLimit = uint16_t(v);
    if (TopValue(cRefreshPause, &v)) c.PowerRefreshPause = uint16_t(v);
    if (TopValue(cRefreshTime, &v)) c.PowerRefreshTime = uint16_t(v);
    // The 1-based loop cycle becomes 0-based on the wire.
    c.CycleLoop = uint8_t(LoopCycle() - 1);
    return c;
}

bool TBusTestProgramme::CheckComplete(QString* error) const {
    // Only the first problem found is reported.
    auto fail = [error](const QString& text) {
        if (error) *error = text + QStringLiteral("; nothing was written.");
        return false;
    };
    auto checkValue = [](const TBusTestNode& n) {
        int v = 0;
        // A value must read and stay within both the editing maximum and what the wire field
        // carries.
        return ReadValue(n.Text, n.Range, &v) && v <= std::min(Maximum(n), WireMaximum(NameOf(n.Text)));
    };
    for (const QString* name : {&cShortCircuit, &cRefreshPause, &cRefreshTime}) {
        const int i = FindTop(*name);
        if (i < 0) return fail(QStringLiteral("\"%1\" is missing").arg(*name));
        if (!checkValue(FNodes[i])) return fail(QStringLiteral("\"%1\" is not a value up to %2").arg(*name).arg(Maximum(FNodes[i])));
    }
    const int cycles = CycleEntries();
    if (cycles < 1) return fail(QStringLiteral("The programme has no cycle"));
    if (cycles > maxCycleCount) return fail(QStringLiteral("The programme has more than %1 cycles").arg(maxCycleCount));
    for (int i = 0; i < FNodes.size(); ++i) {
        if (!IsCycle(i)) continue;
        const QString& cycle = FNodes[i].Text;
        // Each cycle needs an Address, because BuildCycle refuses a cycle without one.
        if (FindField(i, cAddress) < 0) return fail(QStringLiteral("%1 has no \"Address\"").arg(cycle));
        for (const TBusTestNode& f : FNodes[i].Children)
            if (Editable(f) && !checkValue(f))
                return fail(QStringLiteral("%1: \"%2\" is not a value up to %3").arg(cycle, NameOf(f.Text)).arg(std::min(Maximum(f), WireMaximum(NameOf(f.Text)))));
    }
    return true;
}

void TBusTestProgramme::KeepCycles(const QList<int>& kept) {
    // Removes cycles not listed, back to front, then closes up the numbers.
    const QSet<int> keep(kept.begin(), kept.end());
    for (int i = int(FNodes.size()) - 1; i >= 0; --i)
        if (IsCycle(i) && !keep.contains(CycleNumberAt(i))) FNodes.removeAt(i);
    Renumber();
}

TBusTestProgramme TBusTestProgramme::Defaults() {
    TBusTestProgramme p;
    // The common entries with defaults plus one new cycle.
    p.EnsureCommon();
    p.FNodes.append(p.NewCycle(1));
    p.Sort();
    return p;
}

QByteArray TBusTestProgramme::ToFile(int cycleLoop) const {
    QByteArray out;
    // Latin-1 with CRLF line ends.
    auto line = [&out](const QString& s) { out += s.toLatin1() + "\r\n"; };
    line(QStringLiteral("CycleLoop"));
    line(QStringLiteral("\t") + QString::number(cycleLoop));
    // Each node takes five lines: text, LoopMark, SortKey, Range and a blank line; child texts are
    // indented one tab and their numbers two.
    auto entry = [&line](const TBusTestNode& n, const QString& textIndent, const QString& numIndent) {
        line(textIndent + n.Text);
        line(numIndent + QString::number(n.LoopMark));
        line(numIndent + QString::number(n.SortKey));
        line(numIndent + QString::number(n.Range));
        line(QString());
    };
    for (const TBusTestNode& t : FNodes) {
        entry(t, QString(), QStringLiteral("\t"));
        for (const TBusTestNode& c : t.Children) entry(c, QStringLiteral("\t"), QStringLiteral("\t\t"));
    }
    return out;
}

bool TBusTestProgramme::FromFile(const QByteArray& bytes, int* cycleLoop, TBusTestFileError* error) {
    // LF and CRLF files both read; a trailing empty piece from the final line end is dropped.
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    int at = 0; // lines read so far; the current line's number is at
    auto fail = [error, &at](const QString& text) {
        if (error) *error = TBusTestFileError{at, text};
        return false;
    };
    auto next = [&lines, &at](QString* s) {
        if (at >= lines.size()) return false;
        *s = QString::fromLatin1(lines[at++]);
        return true;
    };
    auto number = [&](int* v) {
        QString s;
        if (!next(&s)) {
            // A missing number is reported on the line after the end.
            ++at;
            return fail(QStringLiteral("a number is missing"));
        }
        qsizetype i = 0;
        while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
        bool ok = false;
        const int n = s.mid(i).trimmed().toInt(&ok);
        if (!ok) return fail(QStringLiteral("\"%1\" is not a number").arg(s.trimmed()));
        *v = n;
        return true;
    };
    QString s;
    if (!next(&s) || s != QStringLiteral("CycleLoop")) {
        at = 1;
        return fail(QStringLiteral("not a bus test file (the first line is not \"CycleLoop\")"));
    }
    int loop = 0;
    if (!number(&loop)) return false;
    // The tree is built into a fresh programme and assigned only when the whole file has read, so
    // any failure leaves the current one unchanged.
    TBusTestProgramme p;
    int cycles = 0;
    while (next(&s)) {
        // Blank separator lines and other lines under 3 characters are skipped.
        if (s.size() < 3) continue;
        TBusTestNode n;
        const bool field = s.startsWith(u'\t');
        if (field) {
            // A field needs a top entry before it to belong to.
            if (p.FNodes.isEmpty()) return fail(QStringLiteral("a field before any top-level entry"));
            n.Text = s.mid(1, cMaxFieldText);
        } else {
            n.Text = s;
            // Cycles are counted by their text prefix.
            if (n.Text.startsWith(cCyclePrefix) && ++cycles > maxCycleCount)
                return fail(QStringLiteral("more than %1 cycles").arg(maxCycleCount));
        }
        // Value errors name the text line, not the line of the last number read.
        const int textLine = at;
        if (!number(&n.LoopMark) || !number(&n.SortKey) || !number(&n.Range)) return false;
        if (Editable(n)) {
            int v = 0;
            if (!ReadValue(n.Text, n.Range, &v)) {
                at = textLine;
                return fail(QStringLiteral("the value of \"%1\" does not read").arg(NameOf(n.Text)));
            }
            if (v > std::min(Maximum(n), WireMaximum(NameOf(n.Text)))) {
                at = textLine;
                return fail(QStringLiteral("the value of \"%1\" exceeds its maximum").arg(NameOf(n.Text)));
            }
        }
        // A field joins the last top entry read.
        if (field) p.FNodes.last().Children.append(n);
        else p.FNodes.append(n);
    }
    p.Sort();
    p.Renumber(); // a file with gaps in its numbers still reads and writes the right cycles
    *this = std::move(p);
    if (cycleLoop) *cycleLoop = loop;
    return true;
}

// Computes the bracket beside the tree from the loop's start to its end row: a line in from the
// right at the start y, down the left side, and back out at the end y; empty when there is no loop
// or the height is not positive. With Width 100 the bracket runs between x 5 and 97.
TLoopStripGeometry LoopStripGeometry(const TLoopStripInput& in) {
    TLoopStripGeometry g;
    if (!in.HasLoop || in.Height <= 0) return g;
    const int xl = 5;
    const int xr = in.Width - 3;
    const int h = in.Height;
    const int sy = in.TreeTop + in.StartTop + in.BorderWidth + 1;
    const int ey = in.TreeTop + in.EndBottom + in.BorderWidth - 6;
    g.Lines = {{QPoint(xr, sy), QPoint(xl, sy)}, {QPoint(xl, sy), QPoint(xl, ey)}, {QPoint(xl, ey), QPoint(xr, ey)}};
    auto inside = [h](int y) { return y >= 0 && y <= h; };
    // The arrowhead at the start row is drawn when either end lies within the height.
    if (inside(sy) || inside(ey)) g.Polygons.append({QPoint(xr - 7, sy - 5), QPoint(xr, sy), QPoint(xr - 7, sy + 5)});
    // An end above the top adds an upward arrow at the top edge.
    if (sy < 0 || ey < 0) g.Polygons.append({QPoint(xl - 4, 9), QPoint(xl + 4, 9), QPoint(xl, 1), QPoint(xl - 4, 9)});
    // An end below the bottom adds an arrow at the bottom edge, pointing up when the start is
    // above the bottom and down otherwise.
    if (ey > h) {
        if (sy < h) g.Polygons.append({QPoint(xl - 4, h - 2), QPoint(xl + 4, h - 2), QPoint(xl, h - 10), QPoint(xl - 4, h - 2)});
        else g.Polygons.append({QPoint(xl - 4, h - 10), QPoint(xl + 4, h - 10), QPoint(xl, h - 2), QPoint(xl - 4, h - 10)});
    }
    return g;
}
