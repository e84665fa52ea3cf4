/*
 * Shows a selection list as a check-list popup, writes each toggle straight back into it, and
 * signals every change.
 */
#include "selection_popup.h"

#include "traffic_selection.h"

TSelectionPopup::TSelectionPopup(TSelectionList& list, QWidget* parent)
    : TLogFilterPopup(QString(), parent), FSelection(list) {
    connect(this, &TLogFilterPopup::ItemToggled, this, [this](int row, bool checked) {
        if (row < 0 || row >= FSelection.Items.size()) return;
        FSelection.Items[row].Checked = checked;
        emit SelectionChanged();
    });
    connect(this, &TLogFilterPopup::AllToggled, this, [this](bool checked) {
        FSelection.SetAll(checked);
        // SetAll changed every item without the popup knowing, so the check marks are refilled
        // from the list.
        Reload();
        emit SelectionChanged();
    });
    Reload();
}

void TSelectionPopup::Reload() {
    QStringList texts;
    QList<bool> marks;
    for (const auto& it : FSelection.Items) {
        texts << it.Text;
        marks << it.Checked;
    }
    SetItems(texts, marks);
}
