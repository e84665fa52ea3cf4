/*
 * Simulates a two-wire bus as a resistor graph. The constructor builds nodes and segments for the
 * main line, an optional loop, stub 2 and ZelBox branches, then applies the layout's faults and
 * computes the draw. Recompute finds each node's shortest resistance on each wire from the
 * connectors whose KVX switches are closed, marks elements fed on both wires as powered, and sums
 * element and fault currents into FNatural. Telegram addresses elements and runs their commands.
 * Most queries first call Forget, which clears elements that have stayed unpowered too long.
 * Closing a switch that pushes the draw over the short threshold reopens it and latches the trip.
 */
#include "sim_bus.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace {

// With the wire's cross-section this gives each segment's resistance in NewSeg.
constexpr double cCopper = 0.0178;       // Ω·mm²/m
constexpr double cSourceR = 1.0;         // inner resistance of the module's line driver, per wire
// Passed through FScaled in Forget, so the simulation's time scale stretches or shrinks it.
constexpr double cForgetMs = 500.0;      // before the time scale
constexpr double cHardShortOhm = 10.0;   // below this a short counts as hard
// Ground faults below this resistance are reported by GroundFaultDetector.
constexpr double cGroundDetectOhm = 50000.0;
constexpr double cLimitExtra = 0.0005;   // the limiter lets 0.5 mA more through
constexpr double cInf = std::numeric_limits<double>::infinity();

// The code is masked to 0..63 before the lookup.
double ChipCurrentMA(int code) { return KvxChipCurrent(code & 63); }

// Rotary switch code of one decimal digit.
int DigitCode(int d) {
    // Only the last decimal digit of d selects the code.
    static const int codes[] = {0, 14, 1, 12, 2, 9, 4, 3, 8, 7};
    return codes[d % 10];
}

// Signalling types and the command codes of their groups.
QList<int> GroupCodesOf(int type, int subType) {
    // Each type matches at most one branch. The order of the codes in a list does not matter,
    // because callers only test membership.
    if (type >= 1 && type <= 4) return {0x10, 0x11};
    if ((type >= 6 && type <= 13) || type == 249 ||
        (type == 16 && ((subType >= 6 && subType <= 15) || (subType >= 24 && subType <= 27))))
        return {0x24, 0x22, 0x25, 0x26};
    if (type == 18 || type == 19 || type == 20 || type == 44) return {0x28, 0x24};
    if (type == 14 || type == 15) return {0x12, 0x41, 0x22, 0x25, 0x26, 0x24};
    if (type >= 64 && type <= 68) return {0x12, 0x40, 0x41, 0x24, 0x22};
    if (type == 200) return {0x12, 0x24, 0x22};
    // Types not listed have no group codes, so none of their commands is recorded as a signal.
    return {};
}

// Commands an element keeps pending and carries out on a following command 0; ExecuteCommand
// handles each of them, including outputs 64..71.
bool IsGenericExecute(int cmd) {
    return cmd == 0x12 || cmd == 24 || cmd == 32 || cmd == 33 || cmd == 36 || cmd == 40 || cmd == 41 ||
           (cmd >= 64 && cmd <= 71);
}

} // namespace

// Until SetClock replaces them, the clock stays at 0 and scaling is the identity, so Forget never
// finds an element old enough to forget.
TSimBus::TSimBus(const TSimBusLayout& layout) : FLayout(layout) {
    FNow = [] { return qint64(0); };
    FScaled = [](int ms) { return ms; };
    FC1 = NewNode();
    FC2 = NewNode();
    const bool loop = FLayout.LoopM.has_value();
    QString last;
    // Main-line elements are tagged "loop" when a loop exists, else "stub1"; last receives the id
    // of the line's last element.
    const int end = BuildLine(FLayout.Line, FC1, QStringLiteral("stub1"), QString(), loop ? QStringLiteral("loop") : QStringLiteral("stub1"),
                              false, &last);
    if (loop) {
        // The loop segment joins the main line's end node to connector 2, closing the ring.
        const int seg = NewSeg(end, FC2, *FLayout.LoopM);
        // The last element of the loop has stub 2 behind it, on the loop's last segment.
        if (TElem* e = Find(last)) {
            e->Toward2 = QStringLiteral("stub2");
            e->SegAfter = seg;
        }
    }
    QString last2;
    BuildLine(FLayout.Stub2, FC2, QStringLiteral("stub2"), QString(), QStringLiteral("stub2"), true, &last2);
    // Without a split point a loop's two AUX nets count as one, and AuxNet then answers both from
    // either net's supply and faults.
    FJoinedAux = loop && FLayout.AuxSplitAfter.isEmpty();
    // Faults must be applied before Recompute because Distances reads each segment's open flags
    // and series resistance.
    ApplyFaults();
    Recompute();
}

void TSimBus::SetClock(std::function<qint64()> nowMs, std::function<int(int)> scaled) {
    FNow = std::move(nowMs);
    FScaled = std::move(scaled);
}

// P is the end toward the line's start, which Place relies on. R = ρ·L/A: 100 m of 0.8 mm wire has
// A = 0.503 mm², so R = 0.0178 × 100 / 0.503 ≈ 3.54 Ω.
int TSimBus::NewSeg(int p, int q, double lengthM) {
    TSeg s;
    s.P = p;
    s.Q = q;
    const double d = FLayout.WireDiameterMm;
    s.R = cCopper * lengthM / (M_PI * d * d / 4.0);
    FSegs.append(s);
    return int(FSegs.size()) - 1;
}

// Builds one line from its start node; returns the end node. Elements of a line from stub 2 have
// their neighbours the other way round.
int TSimBus::BuildLine(const TSimBusLine& line, int start, const QString& towardStart, const QString& zelBox,
                       const QString& where, bool fromStub2, QString* lastId) {
    int node = start;
    QString prev = towardStart;
    int prevIndex = -1;
    int pendingAfter = -1; // element whose "after" segment is the next one made
    for (const TSimBusItem& item : line) {
        // A T-tap is a cable to a new junction node, from which each tap line is built with prev
        // as its neighbour toward the start; the line then continues from the junction.
        if (item.IsTap) {
            const int j = NewNode();
            const int seg = NewSeg(node, j, item.TapCableM);
            // The element before the tap takes the tap cable as its "after" segment.
            if (pendingAfter >= 0) FElems[size_t(pendingAfter)].SegAfter = seg;
            pendingAfter = -1;
            for (const TSimBusLine& tl : item.Taps) {
                QString tapLast;
                const int tend = BuildLine(tl, j, prev, zelBox, where, fromStub2, &tapLast);
                Q_UNUSED(tend);
            }
            node = j;
            continue;
        }
        TElem e;
        e.Desc = item.Element;
        e.Setting = e.Desc.SwitchSetting;
        // Each element has two sides. Distances links S1 and S2 on wire a always, and on wire b
        // only through a closed FET.
        e.S1 = NewNode();
        e.S2 = NewNode();
        e.SegFront = NewSeg(node, e.S1, e.Desc.CableM);
        if (pendingAfter >= 0) FElems[size_t(pendingAfter)].SegAfter = e.SegFront;
        (fromStub2 ? e.Toward2 : e.Toward1) = prev;
        (fromStub2 ? e.Toward1 : e.Toward2) = QStringLiteral("-");
        e.ZelBox = zelBox;
        e.Where = where;
        // The previous element's far neighbour becomes this element.
        if (prevIndex >= 0) (fromStub2 ? FElems[size_t(prevIndex)].Toward1 : FElems[size_t(prevIndex)].Toward2) = e.Desc.Id;
        FElems.push_back(e);
        const int index = int(FElems.size()) - 1;
        // A type 38 element outside any branch is a ZelBox: it gets a hub H and a branch start
        // Zb1, and its branch is built from Zb1 with the ZelBox as neighbour and box name. Type 38
        // elements inside a branch stay plain elements.
        if (e.Desc.Type == 38 && zelBox.isEmpty()) {
            TElem& z = FElems[size_t(index)];
            z.H = NewNode();
            z.Zb1 = NewNode();
            const TSimBusLine branch = z.Desc.Branch;
            const QString zid = z.Desc.Id;
            QString blast;
            // The first segment the branch build creates is the cable to its first item, which
            // becomes SegBranch; an empty branch leaves it unset.
            const int segsBefore = int(FSegs.size());
            const int bend = BuildLine(branch, FElems[size_t(index)].Zb1, zid, zid, where, false, &blast);
            // Taken afresh because the recursive build appended elements, and appending can move
            // FElems' storage.
            TElem& z2 = FElems[size_t(index)];
            z2.Zb2 = bend;
            if (!branch.isEmpty()) z2.SegBranch = segsBefore;
            // The branch's last element names the ZelBox as its far neighbour.
            if (TElem* bl = Find(blast)) bl->Toward2 = zid;
        }
        prevIndex = index;
        prev = FElems[size_t(index)].Desc.Id;
        *lastId = prev;
        node = FElems[size_t(index)].S2;
        pendingAfter = index;
    }
    if (pendingAfter >= 0) {
        // The open end behind the last element: a segment of no length, so that "after" finds a place.
        const int endNode = NewNode();
        FElems[size_t(pendingAfter)].SegAfter = NewSeg(node, endNode, 0.0);
        // A loop goes on from the element itself, not from the open end.
        return node;
    }
    return node;
}

// A linear search by id; the first match wins. The pointer stays valid only until FElems grows.
TSimBus::TElem* TSimBus::Find(const QString& id) {
    for (TElem& e : FElems)
        if (e.Desc.Id == id) return &e;
    return nullptr;
}

const TSimBus::TElem* TSimBus::Find(const QString& id) const {
    for (const TElem& e : FElems)
        if (e.Desc.Id == id) return &e;
    return nullptr;
}

// Resolves a fault to a segment and the node where it acts. Element faults (kinds from sfNoType
// on) only need the element to exist and leave Seg and Node as they are; spNone places nothing.
bool TSimBus::Place(const TSimBusFault& f, TPlaced* placed, QString* error) {
    placed->Fault = f;
    const auto fail = [error](const QString& t) {
        if (error) *error = t;
        return false;
    };
    if (f.Kind >= sfNoType) {
        if (!Find(f.ElementId)) return fail(QStringLiteral("no element \"%1\"").arg(f.ElementId));
        return true;
    }
    int seg = -1;
    switch (f.Place) {
    case spNone: return true; // auxpm
    case spStub1:
        // The first segment created from connector 1, which is the cable to the main line's first
        // item.
        for (int i = 0; i < FSegs.size(); ++i)
            if (FSegs[i].P == FC1) {
                seg = i;
                break;
            }
        break;
    case spStub2:
        for (int i = 0; i < FSegs.size(); ++i)
            if (FSegs[i].P == FC2 || FSegs[i].Q == FC2) {
                seg = i;
                break;
            }
        break;
    case spAfter: {
        const TElem* e = Find(f.ElementId);
        if (!e) return fail(QStringLiteral("no element \"%1\"").arg(f.ElementId));
        seg = e->SegAfter;
        break;
    }
    case spBranch: {
        const TElem* e = Find(f.ElementId);
        if (!e || e->Zb1 < 0) return fail(QStringLiteral("no ZelBox \"%1\"").arg(f.ElementId));
        seg = e->SegBranch;
        break;
    }
    }
    if (seg < 0) return fail(QStringLiteral("no line at %1").arg(f.Text()));
    placed->Seg = seg;
    // Faults across the wires sit at the segment's end toward stub 1 (for the loop segment: stub 2's).
    placed->Node = FSegs[seg].Q == FC2 && f.Place == spStub2 ? FC2 : FSegs[seg].P;
    return true;
}

// Resets every fault mark and rebuilds FPlaced from FLayout.Faults, so it can rerun after any
// change to the list. Faults that cannot be placed are skipped without error.
void TSimBus::ApplyFaults() {
    for (TSeg& s : FSegs) s.SeriesA = s.SeriesB = 0, s.OpenA = s.OpenB = false;
    for (TElem& e : FElems) e.NoType = e.LowBaudFault = e.Silent = e.ZeroCurrent = false, e.RegFail = -1;
    FPlaced.clear();
    for (const TSimBusFault& f : FLayout.Faults) {
        TPlaced p;
        if (!Place(f, &p, nullptr)) continue;
        FPlaced.append(p);
        if (p.Seg >= 0) {
            TSeg& s = FSegs[p.Seg];
            if (f.Kind == sfOpen) {
                // 'a' opens only wire a, 'b' only wire b, any other value both.
                if (f.Wire != 'b') s.OpenA = true;
                if (f.Wire != 'a') s.OpenB = true;
            } else if (f.Kind == sfSeries) {
                (f.Wire == 'a' ? s.SeriesA : s.SeriesB) += f.Ohm;
            }
        }
        if (TElem* e = f.Kind >= sfNoType ? Find(f.ElementId) : nullptr) {
            switch (f.Kind) {
            case sfNoType: e->NoType = true; break;
            case sfLowBaud: e->LowBaudFault = true; break;
            case sfSilent: e->Silent = true; break;
            case sfZeroCurrent: e->ZeroCurrent = true; break;
            case sfRegFail: e->RegFail = f.Register; break;
            default: break;
            }
        }
    }
}

// Shortest resistance from a connector along one wire. asSwitched: only through what conducts now
// (line b through closed switches); otherwise every switch counts as closed.
std::vector<double> TSimBus::Distances(char wire, int connector, bool asSwitched) const {
    // Builds the adjacency list of one wire from segments that are not open, plus zero-resistance
    // links inside elements, then runs Dijkstra from the connector's node.
    std::vector<std::vector<std::pair<int, double>>> adj(static_cast<size_t>(FNodes));
    const auto both = [&](int a, int b, double r) {
        adj[size_t(a)].push_back({b, r});
        adj[size_t(b)].push_back({a, r});
    };
    for (const TSeg& s : FSegs) {
        if (wire == 'a' && !s.OpenA) both(s.P, s.Q, s.R + s.SeriesA);
        if (wire == 'b' && !s.OpenB) both(s.P, s.Q, s.R + s.SeriesB);
    }
    for (const TElem& e : FElems) {
        // Wire a passes every element; wire b passes only a closed FET, or every element when
        // asSwitched is false.
        if (wire == 'a' || e.Fet || !asSwitched) both(e.S1, e.S2, 0.0);
        if (e.H >= 0) {
            if (wire == 'a') {
                both(e.S1, e.H, 0.0);
                both(e.S2, e.H, 0.0);
                both(e.H, e.Zb1, 0.0);
                both(e.H, e.Zb2, 0.0);
            } else {
                // The ZelBox feeds its branch from whichever side feeds it, never the other way.
                adj[size_t(e.S1)].push_back({e.H, 0.0});
                adj[size_t(e.S2)].push_back({e.H, 0.0});
                if (e.Bs1 || !asSwitched) both(e.H, e.Zb1, 0.0);
                if (e.Bs2 || !asSwitched) both(e.H, e.Zb2, 0.0);
            }
        }
    }
    std::vector<double> dist(size_t(FNodes), cInf);
    const int src = connector == 1 ? FC1 : FC2;
    using TItem = std::pair<double, int>;
    std::priority_queue<TItem, std::vector<TItem>, std::greater<TItem>> q;
    dist[size_t(src)] = 0;
    q.push({0.0, src});
    while (!q.empty()) {
        const auto [d, n] = q.top();
        q.pop();
        // Skips stale queue entries left behind when a shorter path was found later. Unreachable
        // nodes keep infinity, which Recompute reads as unfed.
        if (d > dist[size_t(n)]) continue;
        for (const auto& [m, r] : adj[size_t(n)])
            if (d + r < dist[size_t(m)]) {
                dist[size_t(m)] = d + r;
                q.push({d + r, m});
            }
    }
    return dist;
}

// Unaddressed elements draw their power-on current. Addressed ones draw the current of a chip code
// set by command 0x12, else their configured current, or, when that is negative, the current of
// their descriptor's chip code.
double TSimBus::ElementDraw(const TElem& e) const {
    if (e.Address < 0) return e.Desc.PowerOnMA;
    if (e.ChipSet >= 0) return ChipCurrentMA(e.ChipSet);
    return e.Desc.CurrentMA >= 0 ? e.Desc.CurrentMA : ChipCurrentMA(e.Desc.ChipCurrent);
}

void TSimBus::Recompute() {
    // A node's resistance on a wire is its smallest distance from the connectors whose KVX bits
    // for that wire are set. With no bit set every node stays at infinity, that is, unfed.
    const auto fed = [&](char wire, uint8_t mask1, uint8_t mask2, std::vector<double>* r) {
        r->assign(size_t(FNodes), cInf);
        if (FKvx & mask1) {
            const auto d = Distances(wire, 1, true);
            for (size_t i = 0; i < d.size(); ++i) (*r)[i] = std::min((*r)[i], d[i]);
        }
        if (FKvx & mask2) {
            const auto d = Distances(wire, 2, true);
            for (size_t i = 0; i < d.size(); ++i) (*r)[i] = std::min((*r)[i], d[i]);
        }
    };
    fed('a', cSimKvxStub1A, cSimKvxStub2A, &FRa);
    fed('b', cSimKvxStub1B, cSimKvxStub2B, &FRb);
    FAFed.assign(size_t(FNodes), 0);
    FBFed.assign(size_t(FNodes), 0);
    for (int i = 0; i < FNodes; ++i) {
        FAFed[size_t(i)] = std::isfinite(FRa[size_t(i)]);
        FBFed[size_t(i)] = std::isfinite(FRb[size_t(i)]);
    }
    const qint64 now = FNow();
    const double u = FLayout.LineVoltage;
    double draw = 0;
    for (TElem& e : FElems) {
        // Powered when either side is fed on both wires.
        const bool powered = (FAFed[size_t(e.S1)] && FBFed[size_t(e.S1)]) || (FAFed[size_t(e.S2)] && FBFed[size_t(e.S2)]);
        if (powered) e.UnpoweredSince = -1;
        else if (e.Powered || e.UnpoweredSince < 0) e.UnpoweredSince = now;
        e.Powered = powered;
        if (powered) draw += ElementDraw(e) / 1000.0;
    }
    for (const TPlaced& p : FPlaced) {
        if (p.Node < 0) continue;
        const size_t n = size_t(p.Node);
        // Faults draw only when their node is fed on both wires.
        if (!FAFed[n] || !FBFed[n]) continue;
        switch (p.Fault.Kind) {
        // Line voltage over the short, both wires' paths and both driver resistances: with 40 V, a
        // 5 Ω short reached through 2 Ω on each wire draws 40 / (5 + 2 + 2 + 2) ≈ 3.64 A.
        case sfShort: draw += u / (p.Fault.Ohm + FRa[n] + FRb[n] + 2 * cSourceR); break;
        // A leak given in mA draws that fixed current; otherwise it follows Ohm's law through the
        // path resistances, without the driver.
        case sfLeak: draw += p.Fault.MilliAmp > 0 ? p.Fault.MilliAmp / 1000.0 : u / (p.Fault.Ohm + FRa[n] + FRb[n]); break;
        case sfLoad: draw += p.Fault.MilliAmp / 1000.0; break;
        default: break;
        }
    }
    FNatural = draw;
}

// NoTrip in the layout turns tripping off entirely.
bool TSimBus::TripCondition() { return !FLayout.NoTrip && FNatural > FShortThreshold; }

bool TSimBus::Limiting() {
    Forget();
    return FNatural > FLimit;
}

// Elements unpowered for the forget time lose their address, switches and settings.
void TSimBus::Forget() {
    const qint64 now = FNow();
    const qint64 forget = FScaled(int(cForgetMs));
    // Forgetting opens FETs and branch switches, which can unpower elements further on. So the
    // sweep repeats after each Recompute, at most eight rounds, until nothing changes; Setting and
    // Signals are kept.
    for (int round = 0; round < 8; ++round) {
        bool changed = false;
        for (TElem& e : FElems) {
            // Only elements unpowered for at least the scaled forget time; with identity scaling
            // that is 500 ms after power loss.
            if (e.Powered || e.UnpoweredSince < 0 || now - e.UnpoweredSince < forget) continue;
            const bool had = e.Address >= 0 || e.Fet || e.Bs1 || e.Bs2 || e.ChipSet >= 0 || e.LowBaud || e.TypeUnlocked;
            // Elements with nothing to forget cause no change, which ends the rounds.
            if (!had) continue;
            e.Address = -1;
            e.Fet = e.Bs1 = e.Bs2 = false;
            e.ChipSet = -1;
            e.LowBaud = e.AppReset = e.TypeUnlocked = false;
            e.Out.fill(0);
            e.PendingCmd = -1;
            changed = true;
        }
        if (!changed) break;
        Recompute();
    }
}

// Switch-addressed elements join classic initialisation only while their switch is in the classic
// position.
bool TSimBus::TakesClassic(const TElem& e) const {
    switch (e.Desc.Addressing) {
    case samOldClassic:
    case samClassic: return true;
    case samRotary:
    case samBinary: return e.Setting == cSimSwitchClassic;
    default: return false;
    }
}

bool TSimBus::TakesNeo(const TElem& e) const {
    return e.Desc.Addressing == samNeo ||
           ((e.Desc.Addressing == samRotary || e.Desc.Addressing == samBinary) && e.Setting == cSimSwitchNeo);
}

// The two lower digits form a byte of two four-bit codes, and the hundreds digit, cut to two bits,
// goes into bits 8–9. For setting 123: lo = code(3) + 16·code(2), hi = code(1) & 3.
int TSimBus::RotaryCode(int setting) const {
    const int lo = DigitCode(setting % 10) + 16 * DigitCode((setting / 10) % 10);
    const int hi = DigitCode((setting / 100) % 10) & 3;
    return hi << 8 | lo;
}

// The address switch register: bits 10-11 the kind (0 neo, 1 classic, 2 rotary, 3 binary), below it
// the position (rotary 300h / binary FFh: classic position, 0: "000").
uint16_t TSimBus::SwitchRegister(const TElem& e) const {
    switch (e.Desc.Addressing) {
    case samOldClassic: return 0xFFFF;
    case samClassic: return 0x400;
    case samNeo: return 0;
    case samRotary:
        // A binary setting of 5 gives C05h.
        return uint16_t(0x800 | (e.Setting == cSimSwitchClassic ? 0x300 : e.Setting == cSimSwitchNeo ? 0 : RotaryCode(e.Setting)));
    case samBinary:
        return uint16_t(0xC00 | (e.Setting == cSimSwitchClassic ? 0xFF : e.Setting == cSimSwitchNeo ? 0 : e.Setting));
    }
    return 0;
}

QList<int> TSimBus::GroupCodes(const TElem& e) const { return GroupCodesOf(e.Desc.Type, e.Desc.SubType); }

// Carries out a command on execute; returns whether a switch changed.
bool TSimBus::ExecuteCommand(TElem& e, int cmd, int data) {
    // The element's group commands are only recorded in Signals as upper-case hex, followed by the
    // data when present: command 24h with data 5 gives "24 05". They change no switch.
    if (GroupCodes(e).contains(cmd)) {
        QString rec = QStringLiteral("%1").arg(cmd, 2, 16, QLatin1Char('0')).toUpper();
        if (data >= 0) rec += QStringLiteral(" %1").arg(data, 2, 16, QLatin1Char('0')).toUpper();
        e.Signals.append(rec);
        return false;
    }
    const bool zel = e.Desc.Type == 38 && e.H >= 0;
    switch (cmd) {
    // ElementDraw uses this chip code in place of the configured current.
    case 0x12: e.ChipSet = data & 63; return false;
    case 24:
        if (data == 2) e.LowBaud = true;
        return false;
    case 32: e.Fet = false; return true;
    case 33: e.Fet = true; return true;
    case 36:
        // On a ZelBox, 36, 40 and 41 drive the branch switches; elsewhere 36 and 41 do nothing and
        // 40 marks an application reset.
        if (zel) e.Bs1 = false;
        return zel;
    case 40:
        if (zel) {
            e.Bs1 = true;
            return true;
        }
        e.AppReset = true; // keeps address and settings
        return false;
    case 41:
        if (zel) e.Bs2 = true;
        return zel;
    default:
        // Output commands 64..71 store the data byte in Out[0..7]; missing data (-1) becomes FFh.
        if (cmd >= 64 && cmd <= 71) e.Out[size_t(cmd - 64)] = uint8_t(data);
        return false;
    }
}

// The answer of one addressed element to a command telegram (t[1] the command).
bool TSimBus::ElementAnswer(TElem& e, const QByteArray& t, uint8_t* answer) {
    const uint8_t a = uint8_t(t[0]);
    const int cmd = uint8_t(t[1]);
    const int data = t.size() >= 3 ? uint8_t(t[2]) : -1;
    *answer = a;
    // Command 1 asks for the type. The answer is FFh with a no-type fault, or with a low-baud
    // fault before command 24 data 2 set low baud. A full-current element also answers FFh until a
    // query finds chip code 63, an application reset and Out[7] = 80h; that unlocks it until
    // Forget clears it.
    if (cmd == 1) {
        bool ffh = e.NoType || (e.LowBaudFault && !e.LowBaud);
        if (e.Desc.FullCurrent && !e.TypeUnlocked) {
            if (e.ChipSet == 63 && e.AppReset && e.Out[7] == 0x80) e.TypeUnlocked = true;
            else ffh = true;
        }
        *answer = ffh ? 0xFF : uint8_t(e.Desc.Type);
        return true;
    }
    // Register reads 128..135. A failing register gives no answer, which Telegram reports as a
    // wrong answer.
    if (cmd >= 128 && cmd <= 135) {
        const int r = cmd - 128;
        if (r == e.RegFail) return false;
        switch (r) {
        case 2: *answer = e.ZeroCurrent ? 0 : uint8_t(e.Desc.ChipCurrent); break;
        case 3: *answer = uint8_t(e.Desc.SubType >= 0 ? e.Desc.SubType : e.Desc.ApplVersion); break;
        case 4: *answer = uint8_t(e.Desc.Serial); break;
        case 5: *answer = uint8_t(e.Desc.Serial >> 8); break;
        case 6: *answer = uint8_t(e.Desc.Serial >> 16); break;
        // Subtype 2 × 16 appears only while outputs 1–3 all hold 1.
        case 7: *answer = e.Out[1] == 1 && e.Out[2] == 1 && e.Out[3] == 1 ? uint8_t(e.Desc.SubType2 * 16) : 0; break;
        default: *answer = 0; break;
        }
        return true;
    }
    if (cmd == 209 || cmd == 210) {
        const uint16_t v = SwitchRegister(e);
        *answer = e.Desc.Addressing == samOldClassic ? 0xFF : uint8_t(cmd == 209 ? v >> 8 : v & 0xFF);
        return true;
    }
    // Executable commands wait in PendingCmd for a command 0; every other command is just
    // acknowledged with the address.
    if (IsGenericExecute(cmd) || GroupCodes(e).contains(cmd)) {
        e.PendingCmd = cmd;
        e.PendingData = data;
    }
    return true; // acknowledged with the address
}

// A one-byte telegram is a poll or a classic initialisation; longer ones carry a command in t[1].
// All answers must agree. Disagreement or several candidates for an initialisation give
// rsWrongCmdAnswer, no answer gives rsNoAnswer, and otherwise the single answer byte comes back.
QByteArray TSimBus::Telegram(const QByteArray& t, uint8_t* status) {
    *status = 0;
    Forget();
    if (t.isEmpty()) {
        *status = rsNoAnswer;
        return {};
    }
    const uint8_t a = uint8_t(t[0]);
    QList<uint8_t> answers;
    bool wrong = false;
    bool changed = false;
    QList<std::pair<TElem*, int>> closed; // switches this telegram closed: element, command
    // Silent elements take part in nothing, so they can neither answer nor be addressed.
    const auto live = [](const TElem& e) { return e.Powered && !e.Silent; };

    if (t.size() == 1) {
        if (a == 0) {
            // Poll 0: every powered element without an address answers 0.
            for (TElem& e : FElems)
                if (live(e) && e.Address < 0) answers << 0;
        } else {
            // A poll also drops the polled element's pending command.
            for (TElem& e : FElems)
                if (live(e) && e.Address == a) {
                    e.PendingCmd = -1;
                    answers << a;
                }
            // Classic initialisation (the address with or without bit 7).
            QList<TElem*> cands;
            for (TElem& e : FElems)
                if (live(e) && e.Address < 0 && TakesClassic(e)) cands << &e;
            // A single unaddressed classic candidate takes the address with bit 7 cleared and
            // answers the byte as sent: 85h gives address 5 and answer 85h. Two or more candidates
            // collide.
            if (cands.size() == 1) {
                cands[0]->Address = a & 0x7F;
                answers << a;
                changed = true;
            } else if (cands.size() > 1) {
                wrong = true;
            }
        }
    } else {
        const int cmd = uint8_t(t[1]);
        // Commands 58 and 59 address a single unaddressed neo candidate. Command 58 also closes
        // its FET, recorded so that a resulting trip can open it again.
        if (cmd == 58 || cmd == 59) {
            QList<TElem*> cands;
            for (TElem& e : FElems)
                if (live(e) && e.Address < 0 && TakesNeo(e)) cands << &e;
            if (cands.size() == 1) {
                cands[0]->Address = a;
                if (cmd == 58 && !cands[0]->Fet) {
                    cands[0]->Fet = true;
                    closed << std::make_pair(cands[0], 33);
                }
                answers << a;
                changed = true;
            } else if (cands.size() > 1) {
                wrong = true;
            }
        } else if (cmd >= 184 && cmd <= 188 && t.size() >= 3) {
            const int lo = uint8_t(t[2]);
            for (TElem& e : FElems) {
                if (!live(e) || e.Address >= 0 || e.Setting < 1) continue;
                const bool match = cmd == 188 ? e.Desc.Addressing == samBinary && e.Setting == lo
                                              : e.Desc.Addressing == samRotary && RotaryCode(e.Setting) == ((cmd - 184) << 8 | lo);
                if (!match) continue;
                e.Address = a;
                answers << a;
                changed = true;
            }
        } else {
            for (TElem& e : FElems) {
                if (!live(e) || e.Address != a) continue;
                // Command 0 runs the pending command. Switches that went from open to closed are
                // collected for the trip check.
                if (cmd == 0) {
                    if (e.PendingCmd >= 0) {
                        const bool wasFet = e.Fet, wasB1 = e.Bs1, wasB2 = e.Bs2;
                        ExecuteCommand(e, e.PendingCmd, e.PendingData);
                        changed = true; // switches or the draw may have changed
                        if (e.Fet && !wasFet) closed << std::make_pair(&e, 33);
                        if (e.Bs1 && !wasB1) closed << std::make_pair(&e, 40);
                        if (e.Bs2 && !wasB2) closed << std::make_pair(&e, 41);
                        e.PendingCmd = -1;
                    }
                    answers << a;
                    continue;
                }
                e.PendingCmd = -1; // any other command drops a waiting one
                uint8_t ans = 0;
                // An element that gives no answer makes the whole telegram a wrong answer.
                if (ElementAnswer(e, t, &ans)) answers << ans;
                else wrong = true;
            }
        }
    }
    if (changed) {
        Recompute();
        // Only a telegram that closed a switch can trip. The trip reopens exactly those switches,
        // recomputes, and latches the flag that BusStatusBits reports.
        if (!closed.isEmpty() && TripCondition()) {
            // The isolator trips: the switch that closed onto the short opens again.
            for (const auto& [e, c] : closed) (c == 33 ? e->Fet : c == 40 ? e->Bs1 : e->Bs2) = false;
            Recompute();
            *status |= rsShort;
            FTripLatched = true;
        }
    }
    // Several answers are accepted only when they are identical, as for a duplicate address.
    if (!wrong && answers.size() > 1) {
        for (uint8_t x : answers)
            if (x != answers.first()) wrong = true;
    }
    if (wrong) {
        *status |= rsWrongCmdAnswer;
        return {};
    }
    if (answers.isEmpty()) {
        *status |= rsNoAnswer;
        return {};
    }
    return QByteArray(1, char(answers.first()));
}

// Clears addresses and switches but keeps settings, assigns home addresses and closes every KVX
// switch. If the draw then exceeds the short threshold, every KVX switch opens and the trip
// latches.
void TSimBus::NormalStart() {
    for (TElem& e : FElems) {
        e.Address = -1;
        e.Fet = e.Bs1 = e.Bs2 = false;
        e.PendingCmd = -1;
    }
    HomeAddresses();
    FKvx = 0xFF;
    Recompute();
    if (TripCondition()) {
        FKvx = 0;
        FTripLatched = true;
        Recompute();
    }
}

// Classic and neo-classic elements are numbered along the lines in search order, switch-addressed
// ones take their setting; line switches and branch switch 1 close.
bool TSimBus::HomeAddresses() {
    // Classic and neo elements are numbered 1..254 in FElems order, the depth-first build order:
    // main line with its taps and branches, then stub 2. Any beyond 254, and switch settings
    // outside 1..254, stay unaddressed.
    int next = 1;
    for (TElem& e : FElems) {
        if (TakesClassic(e) || TakesNeo(e)) {
            if (next <= 254) e.Address = next++;
        } else if (e.Setting >= 1 && e.Setting <= 254) {
            e.Address = e.Setting;
        }
        // Every FET and branch switch 1 close; branch switch 2 is left as it is.
        e.Fet = true;
        if (e.H >= 0) e.Bs1 = true;
    }
    return true;
}

// Only addressed, powered and non-silent elements are listed; the stable sort keeps build order
// among equal addresses.
QList<TSimBusElement> TSimBus::Polled() {
    Forget();
    QList<TSimBusElement> out;
    for (const TElem& e : FElems) {
        if (e.Address < 0 || !e.Powered || e.Silent) continue;
        TSimBusElement p;
        p.Address = e.Address;
        p.Type = e.Desc.Type;
        if (e.Desc.SubType >= 0) p.SubTypes = {e.Desc.SubType, e.Desc.SubType2};
        p.SerialNumber = e.Desc.Serial;
        p.CurrentMA = ElementDraw(e);
        out << p;
    }
    std::stable_sort(out.begin(), out.end(), [](const TSimBusElement& x, const TSimBusElement& y) { return x.Address < y.Address; });
    return out;
}

// Only the masked bits change. On a trip, any newly closed bit opens its whole nibble, or all bits
// open when none was newly closed: going from 0Fh to FFh onto a short opens F0h again and returns
// 0Fh.
uint8_t TSimBus::SetKvxSwitches(uint8_t mask, uint8_t states) {
    Forget();
    const uint8_t before = FKvx;
    FKvx = uint8_t((FKvx & ~mask) | (states & mask));
    Recompute();
    if (TripCondition()) {
        // A short in front of the first element: the switches of the stub that closed open again.
        const uint8_t newly = uint8_t(FKvx & ~before);
        uint8_t open = 0;
        if (newly & 0x0F) open |= 0x0F;
        if (newly & 0xF0) open |= 0xF0;
        if (!open) open = 0xFF;
        FKvx = uint8_t(FKvx & ~open);
        FTripLatched = true;
        Recompute();
    }
    return FKvx;
}

// No Recompute, because AuxNet and GroundFaultDetector read these bits when asked.
uint8_t TSimBus::SetErtSwitches(uint8_t mask, uint8_t states) {
    FErt = uint8_t((FErt & ~mask) | (states & mask));
    return FErt;
}

// Stub 0 sets both relays.
void TSimBus::SetStubRelay(int stub, bool on) {
    if (stub == 0 || stub == 1) FRelay[0] = on;
    if (stub == 0 || stub == 2) FRelay[1] = on;
}

// Non-finite or non-positive values are ignored, and the old limit stays.
void TSimBus::SetCurrentLimit(double amperes) {
    if (std::isfinite(amperes) && amperes > 0) FLimit = amperes;
}

void TSimBus::SetShortThreshold(double amperes) {
    if (std::isfinite(amperes) && amperes > 0) FShortThreshold = amperes;
}

// The same channel list as Channel's cases: those answered from the bus model.
bool TSimBus::IsModelChannel(int channel) {
    switch (channel) {
    case 0: case 1: case 2: case 4: case 5: case 9: case 17: case 18: case 38: return true;
    default: return false;
    }
}

double TSimBus::NaturalCurrent() {
    Forget();
    return FNatural;
}

// When limiting, the source sags until the current equals the limit; otherwise it drops across
// both driver resistances, and each wire loses i·r to the node. For 40 V, 0.1 A and r = 3 Ω:
// source 39.8 V, wire b at 19.9 − 0.3 = 19.6 V, wire a −19.6 V. Unfed wires read 0 V.
double TSimBus::NodeVoltage(int node, char wire) {
    const bool fed = wire == 'a' ? FAFed[size_t(node)] : FBFed[size_t(node)];
    if (!fed) return 0.0;
    const double u = FLayout.LineVoltage;
    const bool limiting = FNatural > FLimit;
    const double i = limiting ? FLimit : FNatural;
    const double source = limiting ? u * FLimit / FNatural : u - 2 * cSourceR * i;
    const double r = wire == 'a' ? FRa[size_t(node)] : FRb[size_t(node)];
    const double v = std::max(0.0, source / 2 - i * r);
    return wire == 'b' ? v : -v;
}

// The first AUX fault on a fed wire puts ± half the line voltage on the net. Otherwise the supply
// is 12 V from the stub relay, 28 V through the ERT b switch, or 0, with joined nets taking the
// higher. A plus-minus fault pulls it to 0, and toward earth it reads half, or 0 with coupling
// only.
double TSimBus::AuxNet(int net, bool toEarth) {
    const double half = FLayout.LineVoltage / 2;
    const auto sameNet = [&](int n) { return n == net || FJoinedAux; };
    for (const TPlaced& p : FPlaced) {
        if (p.Fault.Kind != sfAux || !sameNet(p.Fault.Aux) || p.Node < 0) continue;
        if (p.Fault.Wire == 'a' && FAFed[size_t(p.Node)]) return -half;
        if (p.Fault.Wire == 'b' && FBFed[size_t(p.Node)]) return half;
    }
    const auto supply = [&](int n) { return FRelay[size_t(n - 1)] ? 12.0 : (FErt & (n == 1 ? cSimErt1B : cSimErt2B)) ? 28.0 : 0.0; };
    double v = FJoinedAux ? std::max(supply(1), supply(2)) : supply(net);
    for (const TPlaced& p : FPlaced)
        if (p.Fault.Kind == sfAuxPm && sameNet(p.Fault.Aux)) v = 0.0;
    if (toEarth) return FLayout.AuxCouplingOnly ? 0.0 : v / 2;
    return v;
}

double TSimBus::Channel(int channel) {
    Forget();
    switch (channel) {
    case 0: return FNatural > FLimit ? FLimit + cLimitExtra : FNatural;
    case 1: return NodeVoltage(FC1, 'b');
    case 17: return NodeVoltage(FC1, 'a');
    case 2: return NodeVoltage(FC2, 'b');
    case 18: {
        double v = NodeVoltage(FC2, 'a');
        if (FLineMeasure) {
            // The line length measurement: 43 V over the line a resistance of the loop.
            const double r = LoopResistance();
            // The measurement adds 43·(r + 5)/(r + 505) V: r = 20 Ω gives 43 × 25 / 525 ≈ 2.05 V,
            // and no path (r = −1) adds the full 43 V.
            v += r < 0 ? 43.0 : 43.0 * (r + 5.0) / (r + 505.0);
        }
        return v;
    }
    case 4: return AuxNet(1, false);
    case 5: return AuxNet(2, false);
    case 38: return AuxNet(1, true);
    case 9: return AuxNet(2, true);
    default: return 0.0;
    }
}

// Reports 1 only for a short below 10 Ω whose node is fed on both wires.
uint8_t TSimBus::ShortDetector() {
    Forget();
    for (const TPlaced& p : FPlaced)
        if (p.Fault.Kind == sfShort && p.Node >= 0 && FAFed[size_t(p.Node)] && FBFed[size_t(p.Node)] &&
            p.Fault.Ohm < cHardShortOhm)
            return 1;
    return 0;
}

// Index 0 holds every AUX number other than 2; no Forget, since only the fault list is read.
std::array<uint8_t, 2> TSimBus::AuxPlusMinus() {
    std::array<uint8_t, 2> r = {0, 0};
    for (const TPlaced& p : FPlaced)
        if (p.Fault.Kind == sfAuxPm) r[size_t(p.Fault.Aux == 2 ? 1 : 0)] = 1;
    return r;
}

// A ground fault on wire a or b counts when that wire feeds its node. Any other wire value counts
// as an AUX ground fault, seen when any ERT switch or stub relay connects AUX. Faults of 50 kΩ or
// more are not detected.
uint8_t TSimBus::GroundFaultDetector() {
    Forget();
    const bool auxConnected = (FErt & (cSimErt1A | cSimErt2A)) || FRelay[0] || FRelay[1] || (FErt & (cSimErt1B | cSimErt2B));
    for (const TPlaced& p : FPlaced) {
        if (p.Fault.Kind != sfGround || p.Fault.Ohm >= cGroundDetectOhm || p.Node < 0) continue;
        const size_t n = size_t(p.Node);
        const bool connected = p.Fault.Wire == 'a' ? FAFed[n] : p.Fault.Wire == 'b' ? FBFed[n] : auxConnected;
        if (connected) return 2;
    }
    return 0;
}

// A plus-minus fault on that AUX pulls the controller's reading to 0.4 V.
double TSimBus::ControllerAux(int aux, double supply) {
    for (const TPlaced& p : FPlaced)
        if (p.Fault.Kind == sfAuxPm && p.Fault.Aux == aux) return 0.4;
    return supply;
}

uint8_t TSimBus::BusStatusBits() { return (Limiting() || FTripLatched) ? 0x04 : 0x00; }

// Checked with Place before it joins the list, so only placeable faults are stored. Forget runs
// first so that timeouts use the powering from before the change.
bool TSimBus::AddFault(const TSimBusFault& fault, QString* error) {
    TPlaced p;
    if (!Place(fault, &p, error)) return false;
    Forget();
    FLayout.Faults.append(fault);
    ApplyFaults();
    Recompute();
    return true;
}

bool TSimBus::RemoveFault(int index) {
    if (index < 0 || index >= FLayout.Faults.size()) return false;
    Forget();
    FLayout.Faults.removeAt(index);
    ApplyFaults();
    Recompute();
    return true;
}

void TSimBus::ClearFaults() {
    Forget();
    FLayout.Faults.clear();
    ApplyFaults();
    Recompute();
}

// Accepts rotary settings 0..299, binary 0..254, or the classic position. It does not touch an
// address already held, but SwitchRegister and the next initialisation use the new setting at
// once.
bool TSimBus::TurnSwitch(const QString& id, int setting, QString* error) {
    TElem* e = Find(id);
    const auto fail = [error](const QString& t) {
        if (error) *error = t;
        return false;
    };
    if (!e) return fail(QStringLiteral("no element \"%1\"").arg(id));
    if (e->Desc.Addressing != samRotary && e->Desc.Addressing != samBinary)
        return fail(QStringLiteral("%1 has no address switch").arg(id));
    const int max = e->Desc.Addressing == samRotary ? 299 : 254;
    if (setting != cSimSwitchClassic && (setting < 0 || setting > max))
        return fail(QStringLiteral("switch position out of range 1..%1").arg(max));
    e->Setting = setting;
    return true;
}

// One entry per element in build order, unpowered ones included.
QList<TSimTruthEntry> TSimBus::Truth() {
    Forget();
    QList<TSimTruthEntry> out;
    for (const TElem& e : FElems) {
        TSimTruthEntry t;
        t.Id = e.Desc.Id;
        t.Type = e.Desc.Type;
        t.SubType = e.Desc.SubType;
        t.SubType2 = e.Desc.SubType2;
        t.Serial = e.Desc.Serial;
        t.Address = e.Address;
        t.Addressing = SimAddressingText(e.Desc.Addressing, e.Setting);
        t.TowardStub1 = e.Toward1;
        t.TowardStub2 = e.Toward2;
        t.ZelBox = e.ZelBox;
        t.Where = e.Where;
        t.Powered = e.Powered;
        t.FetOn = e.Fet;
        out << t;
    }
    return out;
}

QStringList TSimBus::SignalRecords(const QString& id) const {
    const TElem* e = Find(id);
    return e ? e->Signals : QStringList();
}

// With all switches counted closed, the resistance from the connector to the element's S1 side; −1
// when the element is unknown or unreachable.
double TSimBus::PathResistance(const QString& id, char wire, int connector) {
    const TElem* e = Find(id);
    if (!e) return -1;
    const auto d = Distances(wire, connector, false);
    const double r = d[size_t(e->S1)];
    return std::isfinite(r) ? r : -1.0;
}

// Wire a from connector 1 to connector 2 with all switches closed. It is −1 when no path exists,
// as on a stub bus or with wire a open on the loop.
double TSimBus::LoopResistance() {
    const auto d = Distances('a', 1, false);
    const double r = d[size_t(FC2)];
    return std::isfinite(r) ? r : -1.0;
}

// A header line, then each line with its taps and branches indented two spaces per level, with
// each fault after its place marked "!!". Empty strings left by empty fault lists are removed
// before joining.
QString TSimBus::TruthText() {
    Forget();
    QStringList l;
    l << QStringLiteral("bus: %1, %2 elements, line %3 V, KVX switches %4, AUX switches %5, draw %6 mA%7")
             .arg(FLayout.LoopM ? QStringLiteral("loop") : QStringLiteral("stubs"))
             .arg(FElems.size())
             .arg(FLayout.LineVoltage)
             .arg(FKvx, 2, 16, QLatin1Char('0'))
             .arg(FErt, 2, 16, QLatin1Char('0'))
             .arg(FNatural * 1000.0, 0, 'f', 2)
             .arg(FNatural > FLimit ? QStringLiteral(" (limiting)") : QString());
    const auto faultsAt = [this](TSimPlaceKind kind, const QString& id, const QString& indent) {
        QStringList out;
        for (const TSimBusFault& f : FLayout.Faults)
            if (f.Place == kind && (kind == spStub1 || kind == spStub2 || f.ElementId == id))
                out << indent + QStringLiteral("!! ") + f.Text();
        return out;
    };
    std::function<void(const TSimBusLine&, int)> line = [&](const TSimBusLine& items, int depth) {
        const QString indent(depth * 2, u' ');
        for (const TSimBusItem& it : items) {
            if (it.IsTap) {
                l << indent + QStringLiteral("T-tap");
                for (int k = 0; k < it.Taps.size(); ++k) {
                    l << indent + QStringLiteral("  tap line %1").arg(k + 1);
                    line(it.Taps[k], depth + 2);
                }
                continue;
            }
            const TElem* e = Find(it.Element.Id);
            if (!e) continue;
            QString s = indent + QStringLiteral("%1 type %2").arg(e->Desc.Id).arg(e->Desc.Type);
            if (e->Desc.SubType >= 0) s += QStringLiteral("/%1").arg(e->Desc.SubType);
            s += QStringLiteral(" %1").arg(SimAddressingText(e->Desc.Addressing, e->Setting));
            if (e->Desc.Serial) s += QStringLiteral(" serial %1").arg(e->Desc.Serial);
            s += e->Address >= 0 ? QStringLiteral(" address %1").arg(e->Address) : QStringLiteral(" no address");
            s += e->Powered ? QStringLiteral(" powered") : QStringLiteral(" unpowered");
            if (e->Fet) s += QStringLiteral(" FET on");
            s += QStringLiteral(" [%1 <-> %2]").arg(e->Toward1, e->Toward2);
            for (const TSimBusFault& f : FLayout.Faults)
                if (f.Kind >= sfNoType && f.ElementId == e->Desc.Id) s += QStringLiteral(" !! ") + f.Text();
            l << s;
            if (e->H >= 0) {
                l << indent + QStringLiteral("  branch of %1 (switch 1 %2, switch 2 %3)")
                                  .arg(e->Desc.Id, e->Bs1 ? QStringLiteral("on") : QStringLiteral("off"),
                                       e->Bs2 ? QStringLiteral("on") : QStringLiteral("off"));
                l << faultsAt(spBranch, e->Desc.Id, indent + QStringLiteral("    "));
                line(e->Desc.Branch, depth + 2);
            }
            l << faultsAt(spAfter, e->Desc.Id, indent);
        }
    };
    l << QStringLiteral("stub1");
    l << faultsAt(spStub1, QString(), QStringLiteral("  "));
    line(FLayout.Line, 1);
    if (FLayout.LoopM) l << QStringLiteral("  loop %1 m to stub2").arg(*FLayout.LoopM);
    else l << QStringLiteral("  (open end)");
    l << QStringLiteral("stub2");
    l << faultsAt(spStub2, QString(), QStringLiteral("  "));
    line(FLayout.Stub2, 1);
    for (const TSimBusFault& f : FLayout.Faults)
        if (f.Kind == sfAuxPm) l << QStringLiteral("!! ") + f.Text();
    l.removeAll(QString());
    return l.join(u'\n');
}

// Builds a bus from the layout only for this call, runs the normal start and returns what a poll
// would find.
QList<TSimBusElement> SimBusHomeList(const TSimBusLayout& layout) {
    TSimBus bus(layout);
    bus.NormalStart();
    return bus.Polled();
}
