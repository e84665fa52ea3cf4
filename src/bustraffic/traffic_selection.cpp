/*
 * Holds the four filter check lists and answers, per logged value, whether it passes them. The
 * command and address lists hold 256 items whose index equals their value, so lookups use the
 * value as index; the address-mode and receive-status lists come from the text lists and are
 * searched by value. The Is...Selected methods take active, the filter switch: when it is on, the
 * item's own mark decides, and when it is off, the answer differs per list. Check marks are saved
 * and loaded as bool lists in item order.
 */
#include "traffic_selection.h"

#include "ini_file_x.h"
#include "kvx_texts.h"

bool TSelectionList::Active() const {
    // An empty list is never active.
    for (const auto& it : Items)
        if (!it.Checked) return true;
    return false;
}

void TSelectionList::SetAll(bool checked) {
    for (auto& it : Items) it.Checked = checked;
}

int TSelectionList::IndexOfValue(int value) const {
    for (int i = 0; i < Items.size(); ++i)
        if (Items[i].Value == value) return i;
    return -1;
}

QList<bool> TSelectionList::Checks() const {
    QList<bool> c;
    c.reserve(Items.size());
    for (const auto& it : Items) c.append(it.Checked);
    return c;
}

void TSelectionList::SetChecks(const QList<bool>& checks) {
    // Stops at the shorter of the two, so a saved list of another length changes only the leading
    // items.
    for (int i = 0; i < Items.size() && i < checks.size(); ++i) Items[i].Checked = checks[i];
}

TTrafficSelection::TTrafficSelection() {
    SetUpCommandSelection();
    SetUpAddressSelection();
}

void TTrafficSelection::SetUpCommandSelection() {
    auto& l = FLists[skCommand].Items;
    l.clear();
    for (int i = 0; i < 256; ++i)
        l.append({i, QStringLiteral("%1h").arg(i, 2, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("H"), QLatin1String("h")), true});
}

void TTrafficSelection::SetUpAddressSelection() {
    auto& l = FLists[skAddress].Items;
    l.clear();
    for (int i = 0; i < 256; ++i) l.append({i, QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')), true});
}

void TTrafficSelection::SetUp(const TKVXTexts* texts) {
    SetUpCommandSelection();
    SetUpAddressSelection();
    FLists[skAddrMode].Items.clear();
    FLists[skRecvStatus].Items.clear();
    // Without texts the address-mode and receive-status lists stay empty and so are never active.
    if (!texts) return;
    const auto fill = [texts](TSelectionList& list, const char* path) {
        for (const auto& e : texts->XmlListEntries(QString::fromLatin1(path))) {
            if (!e.bIdValid || e.Text.isEmpty()) continue;
            list.Items.append({e.Id, e.IdText + QStringLiteral("  ") + e.Text, true});
        }
    };
    fill(FLists[skAddrMode], TKVXTexts::cXmlAddressMode);
    fill(FLists[skRecvStatus], TKVXTexts::cXmlRecvStatus);
}

bool TTrafficSelection::CheckSelectionActive() const {
    for (const auto& l : FLists)
        if (l.Active()) return true;
    return false;
}

bool TTrafficSelection::IsCommandSelected(int command, bool active) const {
    // With the filter off every command passes, whatever its marks.
    if (!active) return true;
    return FLists[skCommand].CheckedAt(command);
}

bool TTrafficSelection::IsAddressSelected(int address, bool active) const {
    // With the filter off, the address, address-mode and receive-status checks pass only when
    // their list has no unchecked item, unlike commands.
    if (!active) return !FLists[skAddress].Active();
    return FLists[skAddress].CheckedAt(address);
}

bool TTrafficSelection::IsAddrModeSelected(int mode, bool active) const {
    const auto& l = FLists[skAddrMode];
    if (!active) return !l.Active();
    const int i = l.IndexOfValue(mode);
    // Values missing from the list pass.
    return i < 0 || l.Items[i].Checked;
}

bool TTrafficSelection::IsRecvStatusSelected(int status, bool active) const {
    const auto& l = FLists[skRecvStatus];
    if (!active) return !l.Active();
    // The status is matched as a signed byte: 255 looks up value -1.
    const int i = l.IndexOfValue(int8_t(status));
    return i < 0 || l.Items[i].Checked;
}

QString TTrafficSelection::KeyOf(TSelectionKind kind) {
    switch (kind) {
    case skAddrMode: return QStringLiteral("AddrModeSelection");
    case skAddress: return QStringLiteral("AddressSelection");
    case skCommand: return QStringLiteral("CommandSelection");
    case skRecvStatus: return QStringLiteral("RecvStatusSelection");
    }
    return QString();
}

void TTrafficSelection::SaveSelection(TIniFileX& ini, const QString& section) const {
    for (int k = 0; k < cSelectionKinds; ++k)
        ini.WriteCheckList(section, KeyOf(TSelectionKind(k)), FLists[k].Checks());
}

void TTrafficSelection::LoadSelection(const TIniFileX& ini, const QString& section) {
    for (int k = 0; k < cSelectionKinds; ++k) {
        // The current marks go in as the default, so a missing key leaves them as they are.
        QList<bool> checks = FLists[k].Checks();
        ini.ReadCheckList(section, KeyOf(TSelectionKind(k)), checks);
        FLists[k].SetChecks(checks);
    }
}
