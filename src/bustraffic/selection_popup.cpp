#include "selection_popup.h"

#include "traffic_selection.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TSelectionPopup::TSelectionPopup(TSelectionList& list, QWidget* parent) : QFrame(parent), FSelection(list) {
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    FList = new QListWidget(this);
    FAll = new QPushButton(QStringLiteral("All"), this);
    FAll->setToolTip(QStringLiteral("select all"));
    FNone = new QPushButton(QStringLiteral("None"), this);
    FNone->setToolTip(QStringLiteral("select none"));
    FClose = new QPushButton(QStringLiteral("X"), this);
    FClose->setToolTip(QStringLiteral("close"));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(FAll);
    buttons->addWidget(FNone);
    buttons->addWidget(FClose);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    v->addWidget(FList);
    v->addLayout(buttons);
    connect(FList, &QListWidget::itemChanged, this, &TSelectionPopup::ItemChanged);
    connect(FAll, &QPushButton::clicked, this, [this] { SetAll(true); });
    connect(FNone, &QPushButton::clicked, this, [this] { SetAll(false); });
    connect(FClose, &QPushButton::clicked, this, &QWidget::hide);
    resize(200, 260);
    Reload();
    hide();
}

void TSelectionPopup::Reload() {
    FLoading = true;
    FList->clear();
    for (const auto& it : FSelection.Items) {
        auto* item = new QListWidgetItem(it.Text, FList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(it.Checked ? Qt::Checked : Qt::Unchecked);
    }
    FLoading = false;
}

void TSelectionPopup::ItemChanged(QListWidgetItem* item) {
    if (FLoading) return;
    const int row = FList->row(item);
    if (row < 0 || row >= FSelection.Items.size()) return;
    FSelection.Items[row].Checked = item->checkState() == Qt::Checked;
    emit SelectionChanged();
}

void TSelectionPopup::SetAll(bool checked) {
    FSelection.SetAll(checked);
    Reload();
    emit SelectionChanged();
}
