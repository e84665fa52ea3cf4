/*
 * Reads the scenario's "Bus" block from JSON into a TSimBusLayout, parses the one-line fault
 * texts, and turns addressing modes to text and back. ParseSimBusLayout accepts null (an empty
 * layout), a plain list of elements, an older list with fixed addresses, or an object with
 * electrical settings, Line, Stub2 and Faults. TBusReader walks lines recursively through taps and
 * ZelBox branches and gathers every element id in FIds, so faults and AuxSplitAfter can be checked
 * against ids from either line. TFields reads single keys with range checks. All readers share one
 * error string that keeps only the first failure, with its path such as "Bus.Line[2].Type", and
 * the loops stop once it is set.
 */
#include "sim_bus_layout.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace {

// Reads one JSON object's keys with range checks; the first fault is kept with its key path.
class TFields {
public:
    // FError must not be null, because Fail writes through it.
    TFields(const QJsonObject& o, QString path, QString* error) : FObj(o), FPath(std::move(path)), FError(error) {}
    QString Path(const QString& key) const { return FPath + u'.' + key; }
    // Only the first failure is recorded; later calls leave it unchanged, so the message names the
    // earliest bad key in reading order.
    void Fail(const QString& key, const QString& what) {
        if (FError->isEmpty()) *FError = QStringLiteral("\"%1\" %2").arg(Path(key), what);
    }
    // An absent or null key gives def with no error. A wrong type or an out-of-range value records
    // the error and still returns def, so reading can go on. The negated test also rejects NaN.
    double Number(const char* key, double def, double lo, double hi) {
        const QJsonValue v = FObj.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return def;
        if (!v.isDouble()) return Fail(QLatin1String(key), QStringLiteral("is not a number")), def;
        const double d = v.toDouble();
        if (!(d >= lo && d <= hi)) return Fail(QLatin1String(key), QStringLiteral("must lie in %1..%2").arg(lo).arg(hi)), def;
        return d;
    }
    // The range is checked on the double first, then the fraction. For example, ChipCurrent 2.5
    // passes 0..63, then fails as not whole and yields the default 2. An out-of-range value
    // returns the whole default, so only one error is raised.
    int Int(const char* key, int def, int lo, int hi) {
        const double d = Number(key, def, lo, hi);
        if (d != std::floor(d)) return Fail(QLatin1String(key), QStringLiteral("is not a whole number")), def;
        return int(d);
    }
    bool Bool(const char* key, bool def) {
        const QJsonValue v = FObj.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return def;
        if (!v.isBool()) return Fail(QLatin1String(key), QStringLiteral("is not true or false")), def;
        return v.toBool();
    }
    QString Text(const char* key, const QString& def) {
        const QJsonValue v = FObj.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return def;
        if (!v.isString()) return Fail(QLatin1String(key), QStringLiteral("is not a text")), def;
        return v.toString();
    }
    // Has is true for a key set to null, while the readers above treat null as absent.
    bool Has(const char* key) const { return FObj.contains(QLatin1String(key)); }
    QJsonValue Value(const char* key) const { return FObj.value(QLatin1String(key)); }

private:
    QJsonObject FObj;
    QString FPath;
    QString* FError;
};

// A single reader is used for the whole block, so the automatic ids and the id set FIds span Line,
// Stub2 and all their taps and branches.
class TBusReader {
public:
    explicit TBusReader(QString* error) : FError(error) {}
    bool Ok() const { return FError->isEmpty(); }
    void Fail(const QString& path, const QString& what) {
        if (FError->isEmpty()) *FError = QStringLiteral("\"%1\" %2").arg(path, what);
    }

    // An absent or null value is an empty line. Each entry is either a tap (an object with a "Tap"
    // key holding a list of lines, plus its CableM) or an element. Taps pass inBranch on
    // unchanged, so a tap inside a branch still forbids nested branches.
    TSimBusLine Line(const QJsonValue& v, const QString& path, bool inBranch) {
        TSimBusLine line;
        if (v.isUndefined() || v.isNull()) return line;
        if (!v.isArray()) return Fail(path, QStringLiteral("is not a list")), line;
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size() && Ok(); ++i) {
            const QString p = QStringLiteral("%1[%2]").arg(path).arg(i);
            if (!a.at(i).isObject()) {
                Fail(p, QStringLiteral("is not an object"));
                break;
            }
            const QJsonObject o = a.at(i).toObject();
            TSimBusItem item;
            // A tap is recognised only by its "Tap" key; element keys on a tap object are not
            // read.
            if (o.contains(QLatin1String("Tap"))) {
                item.IsTap = true;
                TFields f(o, p, FError);
                item.TapCableM = f.Number("CableM", 10.0, 0.0, 100000.0);
                const QJsonValue taps = o.value(QLatin1String("Tap"));
                if (!taps.isArray()) {
                    Fail(p + QStringLiteral(".Tap"), QStringLiteral("is not a list of lines"));
                    break;
                }
                const QJsonArray ta = taps.toArray();
                for (qsizetype k = 0; k < ta.size() && Ok(); ++k)
                    item.Taps.append(Line(ta.at(k), QStringLiteral("%1.Tap[%2]").arg(p).arg(k), inBranch));
            } else {
                item.Element = Element(o, p, inBranch);
            }
            line.append(item);
        }
        return line;
    }

    // Type is required and must be 1..255. The other keys fall back to their defaults, as read by
    // TFields.
    TSimElementDesc Element(const QJsonObject& o, const QString& p, bool inBranch) {
        TFields f(o, p, FError);
        TSimElementDesc e;
        e.Id = f.Text("Id", QString());
        if (!f.Has("Type")) f.Fail(QStringLiteral("Type"), QStringLiteral("is missing"));
        e.Type = f.Int("Type", 0, 1, 255);
        e.SubType = f.Int("SubType", -1, 0, 255);
        e.SubType2 = f.Int("SubType2", 0, 0, 15);
        e.ApplVersion = f.Int("ApplVersion", 0, 0, 255);
        e.Serial = quint32(f.Number("Serial", 0, 0, 16777215));
        e.ChipCurrent = f.Int("ChipCurrent", 2, 0, 63);
        e.CurrentMA = f.Number("CurrentMA", -1.0, 0.0, 1000.0);
        // CurrentMA is -1 whenever the key is absent.
        if (!f.Has("CurrentMA")) e.CurrentMA = -1.0;
        e.PowerOnMA = f.Number("PowerOnMA", 2.5, 0.0, 1000.0);
        e.CableM = f.Number("CableM", 10.0, 0.0, 100000.0);
        e.FullCurrent = f.Bool("FullCurrent", false);
        const QString addressing = f.Text("Addressing", QStringLiteral("classic"));
        // Addressing is parsed only while no error is pending. After an earlier failure, the mode
        // and switch setting keep the TSimElementDesc defaults.
        if (Ok() && !ParseSimAddressing(addressing, &e.Addressing, &e.SwitchSetting))
            f.Fail(QStringLiteral("Addressing"),
                   QStringLiteral("must be old-classic, classic, neo, rotary:N (1..299, classic, 000) or binary:N "
                                  "(1..254, classic, 000)"));
        // Only a ZelBox (type 38) at the top level may carry a branch. The branch is read with
        // inBranch true, so branches nest at most one level deep.
        if (f.Has("Branch")) {
            if (e.Type != 38) f.Fail(QStringLiteral("Branch"), QStringLiteral("belongs to a ZelBox (type 38) only"));
            else if (inBranch) f.Fail(QStringLiteral("Branch"), QStringLiteral("is not allowed inside a branch"));
            else e.Branch = Line(f.Value("Branch"), f.Path(QStringLiteral("Branch")), true);
        }
        // A blank id becomes "n1", "n2", … counted across the whole reader. An automatic id that
        // matches a written one, in either order, is reported as repeated.
        if (Ok()) {
            if (e.Id.isEmpty()) e.Id = QStringLiteral("n%1").arg(++FAuto);
            if (e.Id.contains(u' ') || FIds.contains(e.Id)) f.Fail(QStringLiteral("Id"), QStringLiteral("is repeated or holds a blank"));
            FIds.insert(e.Id);
        }
        return e;
    }

    QSet<QString> FIds;

private:
    QString* FError;
    int FAuto = 0;
};

// Flattens depth-first. Each element is followed by its branch's elements, then by the next item,
// and tap lines come in their listed order.
void Collect(const TSimBusLine& line, QList<const TSimElementDesc*>* out) {
    for (const TSimBusItem& it : line) {
        if (it.IsTap) {
            for (const TSimBusLine& l : it.Taps) Collect(l, out);
        } else {
            out->append(&it.Element);
            Collect(it.Element.Branch, out);
        }
    }
}

// Accepts only finite, non-negative numbers. The regular expression in the fault parser already
// keeps signs and exponents out.
bool Number(const QString& s, double* v) {
    bool ok = false;
    *v = s.toDouble(&ok);
    return ok && std::isfinite(*v) && *v >= 0;
}

} // namespace

// Returns stub 1's line first, then Stub2. The pointers point into Line and Stub2, so they stay
// usable only while those lists are left unchanged.
QList<const TSimElementDesc*> TSimBusLayout::Elements() const {
    QList<const TSimElementDesc*> out;
    Collect(Line, &out);
    Collect(Stub2, &out);
    return out;
}

// Rotary and binary modes add their switch position: "classic", "000" for cSimSwitchNeo, or the
// number. For example, samRotary with 17 gives "rotary:17".
QString SimAddressingText(TSimAddrMode mode, int setting) {
    const auto pos = [setting] {
        return setting == cSimSwitchClassic ? QStringLiteral("classic")
               : setting == cSimSwitchNeo   ? QStringLiteral("000")
                                            : QString::number(setting);
    };
    switch (mode) {
    case samOldClassic: return QStringLiteral("old-classic");
    case samClassic: return QStringLiteral("classic");
    case samNeo: return QStringLiteral("neo");
    case samRotary: return QStringLiteral("rotary:") + pos();
    case samBinary: return QStringLiteral("binary:") + pos();
    }
    return {};
}

// Matching ignores case and surrounding blanks. The setting is set to classic first, so the three
// modes without a switch report cSimSwitchClassic.
bool ParseSimAddressing(const QString& text, TSimAddrMode* mode, int* setting) {
    const QString t = text.trimmed().toLower();
    *setting = cSimSwitchClassic;
    if (t == u"old-classic") return *mode = samOldClassic, true;
    if (t == u"classic") return *mode = samClassic, true;
    if (t == u"neo") return *mode = samNeo, true;
    const bool rotary = t.startsWith(u"rotary:"), binary = t.startsWith(u"binary:");
    if (!rotary && !binary) return false;
    *mode = rotary ? samRotary : samBinary;
    // "rotary:" and "binary:" are both seven characters long, so mid(7) is the position text.
    // "rotary:299" is accepted, while "binary:255" and "rotary:0" fail.
    const QString v = t.mid(7);
    if (v == u"classic") return *setting = cSimSwitchClassic, true;
    if (v == u"000") return *setting = cSimSwitchNeo, true;
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok || n < 1 || n > (rotary ? 299 : 254)) return false;
    *setting = n;
    return true;
}

// Builds the text in the KIND PARAMETERS PLACE order. auxpm and the element faults carry no place.
// A ground fault shows Ohm in kΩ, so 20000 Ω reads "20k".
QString TSimBusFault::Text() const {
    QString place;
    switch (Place) {
    case spAfter: place = QStringLiteral(" after ") + ElementId; break;
    case spStub1: place = QStringLiteral(" stub1"); break;
    case spStub2: place = QStringLiteral(" stub2"); break;
    case spBranch: place = QStringLiteral(" branch ") + ElementId; break;
    case spNone: break;
    }
    const auto wire = [this] {
        return Wire == 'x' ? QStringLiteral("both") : Wire == 'u' ? QStringLiteral("aux") : Wire == 'e' ? QStringLiteral("ert")
                                                                   : QString(QLatin1Char(Wire));
    };
    switch (Kind) {
    case sfShort: return QStringLiteral("short %1ohm").arg(Ohm) + place;
    case sfLeak:
        return (MilliAmp > 0 ? QStringLiteral("leak %1mA").arg(MilliAmp) : QStringLiteral("leak %1ohm").arg(Ohm)) + place;
    case sfOpen: return QStringLiteral("open ") + wire() + place;
    case sfSeries: return QStringLiteral("series %1 %2ohm").arg(wire()).arg(Ohm) + place;
    case sfAux: return QStringLiteral("aux %1 %2").arg(wire()).arg(Aux) + place;
    case sfAuxPm: return QStringLiteral("auxpm %1").arg(Aux);
    case sfGround: return QStringLiteral("ground %1 %2k").arg(wire()).arg(Ohm / 1000.0) + place;
    case sfLoad: return QStringLiteral("load %1mA").arg(MilliAmp) + place;
    case sfNoType: return QStringLiteral("notype ") + ElementId;
    case sfLowBaud: return QStringLiteral("lowbaud ") + ElementId;
    case sfSilent: return QStringLiteral("silent ") + ElementId;
    case sfZeroCurrent: return QStringLiteral("zerocurrent ") + ElementId;
    case sfRegFail: return QStringLiteral("regfail %1 ").arg(Register) + ElementId;
    }
    return {};
}

// Fault texts: KIND [PARAMETERS] [PLACE]; PLACE is "after ID", "stub1", "stub2" or "branch ID".
// Values take a unit: "3mA", "2000ohm", "20k" (kΩ); a bare number is Ω (mA for load).
std::optional<TSimBusFault> ParseSimBusFault(const QString& text, QString* error) {
    // Tokens are lowercased for matching. The case-kept copy below is used only for element ids.
    QStringList w = text.simplified().toLower().split(u' ', Qt::SkipEmptyParts);
    const auto fail = [error](const QString& what) {
        if (error) *error = what;
        return std::optional<TSimBusFault>();
    };
    if (w.isEmpty()) return fail(QStringLiteral("empty fault"));
    TSimBusFault f;
    const QString kind = w.takeFirst();
    // The usage table further down is indexed by the kind's numeric value, so its entries follow
    // the same order as this table.
    static const struct {
        const char* Name;
        TSimFaultKind Kind;
    } kinds[] = {{"short", sfShort},       {"leak", sfLeak},         {"open", sfOpen},         {"series", sfSeries},
                 {"aux", sfAux},           {"auxpm", sfAuxPm},       {"ground", sfGround},     {"load", sfLoad},
                 {"notype", sfNoType},     {"lowbaud", sfLowBaud},   {"silent", sfSilent},     {"zerocurrent", sfZeroCurrent},
                 {"regfail", sfRegFail}};
    bool known = false;
    for (const auto& k : kinds)
        if (kind == QLatin1String(k.Name)) f.Kind = k.Kind, known = true;
    if (!known) return fail(QStringLiteral("unknown fault kind \"%1\"").arg(kind));

    // The place (line faults) or the element (element faults) comes last; element ids are kept as
    // written apart from the case.
    const QStringList original = text.simplified().split(u' ', Qt::SkipEmptyParts);
    // Treats every kind from sfNoType on as an element fault, so those kinds must stay last in
    // TSimFaultKind.
    const bool elementFault = f.Kind >= sfNoType;
    if (elementFault) {
        if (w.isEmpty()) return fail(QStringLiteral("%1 needs an element id").arg(kind));
        // The id is taken from the unlowered words, so "silent Box7" gives ElementId "Box7".
        f.ElementId = original.last();
        w.removeLast();
    } else if (f.Kind != sfAuxPm) {
        // For example, "series a 5ohm after E3" leaves w = [a, 5ohm, after, e3]. This sets spAfter
        // with id "E3" and leaves w = [a, 5ohm] for the parameters.
        if (w.size() >= 2 && (w[w.size() - 2] == u"after" || w[w.size() - 2] == u"branch")) {
            f.Place = w[w.size() - 2] == u"after" ? spAfter : spBranch;
            f.ElementId = original.last();
            w.remove(w.size() - 2, 2);
        } else if (!w.isEmpty() && (w.last() == u"stub1" || w.last() == u"stub2")) {
            f.Place = w.last() == u"stub1" ? spStub1 : spStub2;
            w.removeLast();
        } else {
            return fail(QStringLiteral("%1 needs a place: after ID, stub1, stub2 or branch ID").arg(kind));
        }
    }
    // A value with its unit: ohm (default), k (kΩ), ma.
    const auto value = [&](const QString& s, double* ohm, double* ma, bool bareIsMa) {
        // Takes digits with an optional fraction and an optional unit, with no sign or exponent. A
        // value in the unit whose pointer is null is rejected.
        static const QRegularExpression re(QStringLiteral("^([0-9]*\\.?[0-9]+)(ohm|k|kohm|ma)?$"));
        const auto m = re.match(s);
        double v = 0;
        if (!m.hasMatch() || !Number(m.captured(1), &v)) return false;
        const QString unit = m.captured(2);
        if (unit == u"ma" || (unit.isEmpty() && bareIsMa)) {
            if (!ma) return false;
            *ma = v;
        } else {
            if (!ohm) return false;
            *ohm = unit.startsWith(u'k') ? v * 1000.0 : v;
        }
        return true;
    };
    const auto wireOf = [&](const QString& s, const QString& allowed) {
        // Maps "both", "aux" and "ert" to x, u and e, and takes a single letter as it stands. Any
        // code outside the allowed set gives '?', which fails the fault.
        const char c = s == u"both" ? 'x' : s == u"aux" ? 'u' : s == u"ert" ? 'e' : s.size() == 1 ? char(s[0].toLatin1()) : '?';
        return allowed.contains(QLatin1Char(c)) ? c : '?';
    };
    bool ok = true;
    switch (f.Kind) {
    case sfShort:
        if (w.size() > 1) ok = false;
        else if (w.size() == 1) ok = value(w[0], &f.Ohm, nullptr, false) && f.Ohm < 10.0;
        break;
    case sfLeak:
        f.Ohm = 0;
        // Ohm is cleared so the check can tell which unit was written. "leak 3ma" sets 3 mA with
        // Ohm 0, "leak 20k" sets 20000 Ω, and zero fails.
        ok = w.size() == 1 && value(w[0], &f.Ohm, &f.MilliAmp, false) && (f.MilliAmp > 0 || f.Ohm > 0);
        break;
    case sfOpen:
        ok = w.size() == 1 && (f.Wire = wireOf(w[0], QStringLiteral("abx"))) != '?';
        break;
    case sfSeries:
        ok = w.size() == 2 && (f.Wire = wireOf(w[0], QStringLiteral("ab"))) != '?' && value(w[1], &f.Ohm, nullptr, false);
        break;
    case sfAux:
        ok = w.size() == 2 && (f.Wire = wireOf(w[0], QStringLiteral("ab"))) != '?' && (w[1] == u"1" || w[1] == u"2");
        if (ok) f.Aux = w[1].toInt();
        break;
    case sfAuxPm:
        ok = w.size() == 1 && (w[0] == u"1" || w[0] == u"2");
        if (ok) f.Aux = w[0].toInt();
        break;
    case sfGround: {
        ok = w.size() == 2 && (f.Wire = wireOf(w[0], QStringLiteral("abue"))) != '?';
        double k = 0;
        // A value ending in "ohm" is in Ω, so "20kohm" gives 20000. Otherwise the value is in kΩ
        // with or without the trailing k: "20k" and "20" both give 20000 Ω.
        if (ok && w[1].endsWith(u"ohm")) ok = value(w[1], &f.Ohm, nullptr, false);
        else if (ok && Number(w[1].endsWith(u'k') ? w[1].chopped(1) : w[1], &k)) f.Ohm = k * 1000.0; // kΩ by default
        else ok = false;
        break;
    }
    case sfLoad:
        ok = w.size() == 1 && value(w[0], nullptr, &f.MilliAmp, true);
        break;
    case sfRegFail:
        // The && operator evaluates toInt(&ok) before ok is read, so a non-number fails. Registers
        // 0..7 are accepted.
        ok = w.size() == 1 && w[0].toInt(&ok) >= 0 && ok && w[0].toInt() <= 7;
        if (ok) f.Register = w[0].toInt();
        break;
    // The element faults take no words apart from their id, so "notype 5 X" fails.
    default: ok = w.isEmpty(); break;
    }
    if (!ok) {
        static const char* usage[] = {"short [OHM<10] PLACE", "leak MA|OHM PLACE (3mA, 2000ohm, 20k)", "open a|b|both PLACE",
                                      "series a|b OHM PLACE", "aux a|b 1|2 PLACE", "auxpm 1|2", "ground a|b|aux|ert KOHM PLACE",
                                      "load MA PLACE", "notype ID", "lowbaud ID", "silent ID", "zerocurrent ID",
                                      "regfail 0..7 ID"};
        // Shows the usage of the parsed kind, since an unknown kind has already returned above.
        return fail(QStringLiteral("bad fault \"%1\": %2").arg(text.simplified(), QLatin1String(usage[f.Kind])));
    }
    return f;
}

// The layout is reset first. On failure it may hold what was read before the error, and the
// message goes to error only when that pointer is given.
bool ParseSimBusLayout(const QJsonValue& value, TSimBusLayout* layout, QString* error) {
    QString err;
    TBusReader r(&err);
    *layout = TSimBusLayout();
    if (value.isUndefined() || value.isNull()) return true;
    // Only the first entry is checked: an object with "Address" marks the whole list as the older
    // form.
    const bool olderList = value.isArray() && !value.toArray().isEmpty() && value.toArray().at(0).isObject() &&
                           value.toArray().at(0).toObject().contains(QLatin1String("Address"));
    if (value.isArray() && !olderList) {
        // A plain list of elements: the line from stub 1.
        layout->Line = r.Line(value, QStringLiteral("Bus"), false);
    } else if (value.isArray()) {
        // The older form: a classic line of elements with their addresses.
        const QJsonArray a = value.toArray();
        // In the older form, ids are e1, e2, … in list order. Each Address must lie in 1..255 and
        // be unique, and Serial may use the full 32 bits.
        QSet<int> used;
        for (qsizetype k = 0; k < a.size() && err.isEmpty(); ++k) {
            const QString path = QStringLiteral("Bus[%1]").arg(k);
            if (!a.at(k).isObject()) {
                r.Fail(path, QStringLiteral("is not an object"));
                break;
            }
            const QJsonObject o = a.at(k).toObject();
            TFields f(o, path, &err);
            if (!f.Has("Address") || !f.Has("Type")) {
                r.Fail(path, QStringLiteral("needs an Address and a Type"));
                break;
            }
            TSimBusItem item;
            TSimElementDesc& e = item.Element;
            const int address = f.Int("Address", 0, 1, 255);
            e.Id = QStringLiteral("e%1").arg(k + 1);
            e.Type = f.Int("Type", 0, 1, 255);
            e.Serial = quint32(f.Number("SerialNumber", 0, 0, 4294967295.0));
            e.CurrentMA = f.Number("Current", -1.0, 0.0, 1000.0);
            const QJsonValue subs = f.Value("SubTypes");
            if (!subs.isUndefined() && !subs.isArray()) f.Fail(QStringLiteral("SubTypes"), QStringLiteral("must hold numbers 0..255"));
            const QJsonArray sa = subs.toArray();
            // QJsonValue::toInt(-1) returns -1 for a fraction, so 2.5 is rejected. The second
            // subtype keeps its low four bits (18 becomes 2), and entries after the second are
            // only checked.
            for (qsizetype i = 0; i < sa.size() && err.isEmpty(); ++i) {
                const QJsonValue v = sa.at(i);
                if (!v.isDouble() || v.toInt(-1) < 0 || v.toInt(-1) > 255) f.Fail(QStringLiteral("SubTypes"), QStringLiteral("must hold numbers 0..255"));
                else if (i == 0) e.SubType = v.toInt();
                else if (i == 1) e.SubType2 = v.toInt() & 15;
            }
            if (err.isEmpty() && used.contains(address)) r.Fail(path, QStringLiteral("repeats address %1").arg(address));
            used.insert(address);
            layout->Line.append(item);
        }
    } else if (!value.isObject()) {
        r.Fail(QStringLiteral("Bus"), QStringLiteral("is neither an object nor a list"));
    } else {
        const QJsonObject o = value.toObject();
        TFields f(o, QStringLiteral("Bus"), &err);
        layout->LineVoltage = f.Number("LineVoltage", 28.0, 1.0, 60.0);
        layout->WireDiameterMm = f.Number("WireDiameterMm", 0.8, 0.1, 5.0);
        layout->NoTrip = f.Bool("NoTrip", false);
        layout->AuxCouplingOnly = f.Bool("AuxCouplingOnly", false);
        layout->AuxSplitAfter = f.Text("AuxSplitAfter", QString());
        // Loop is read only when present. A non-zero length closes the line to stub 2, so Stub2
        // must then stay empty.
        if (f.Has("Loop")) layout->LoopM = f.Number("Loop", 0.0, 0.0, 100000.0);
        layout->Line = r.Line(f.Value("Line"), QStringLiteral("Bus.Line"), false);
        layout->Stub2 = r.Line(f.Value("Stub2"), QStringLiteral("Bus.Stub2"), false);
        if (err.isEmpty() && layout->LoopM && !layout->Stub2.isEmpty())
            f.Fail(QStringLiteral("Stub2"), QStringLiteral("needs an open line end: a loop already ends at stub 2"));
        // FIds holds the ids from both Line and Stub2, including taps and branches, so the split
        // may follow any element.
        if (err.isEmpty() && !layout->AuxSplitAfter.isEmpty() && !r.FIds.contains(layout->AuxSplitAfter))
            f.Fail(QStringLiteral("AuxSplitAfter"), QStringLiteral("names no element"));
        const QJsonValue faults = f.Value("Faults");
        if (!faults.isUndefined() && !faults.isArray()) f.Fail(QStringLiteral("Faults"), QStringLiteral("is not a list"));
        const QJsonArray fa = faults.toArray();
        for (qsizetype k = 0; k < fa.size() && err.isEmpty(); ++k) {
            const QString path = QStringLiteral("Bus.Faults[%1]").arg(k);
            QString why;
            // A non-string entry is reported as "is not a fault text". Element ids are compared
            // exactly, with case kept, against the ids read above.
            const auto fault = fa.at(k).isString() ? ParseSimBusFault(fa.at(k).toString(), &why) : std::nullopt;
            if (!fault) r.Fail(path, why.isEmpty() ? QStringLiteral("is not a fault text") : why);
            else if (!fault->ElementId.isEmpty() && !r.FIds.contains(fault->ElementId))
                r.Fail(path, QStringLiteral("names no element \"%1\"").arg(fault->ElementId));
            else layout->Faults.append(*fault);
        }
    }
    if (!err.isEmpty()) {
        if (error) *error = err;
        return false;
    }
    return true;
}
