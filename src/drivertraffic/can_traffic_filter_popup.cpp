/*
 * Shows a popup frame with "All", "None" and "X" buttons over a list of checkable items, and
 * reports the user's changes as signals instead of keeping a selection of its own. SetItems and
 * SetMarks set the checks from outside; while they run, FFilling keeps itemChanged from being sent
 * on as ItemToggled. Popup places the frame at a screen position and gives the list the focus.
 */
#include "can_traffic_filter_popup.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TCanTrafficFilterPopup::TCanTrafficFilterPopup(const QString& name, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    setObjectName(name);
    setFrameShape(QFrame::Box);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(2);
    auto* buttons = new QHBoxLayout;
    FAll = new QPushButton(QStringLiteral("All"), this);
    FNone = new QPushButton(QStringLiteral("None"), this);
    FClose = new QPushButton(QStringLiteral("X"), this);
    FClose->setMaximumWidth(24);
    buttons->addWidget(FAll);
    buttons->addWidget(FNone);
    buttons->addStretch(1);
    buttons->addWidget(FClose);
    lay->addLayout(buttons);
    FList = new QListWidget(this);
    lay->addWidget(FList, 1);
    resize(230, 300);
    // The buttons only emit AllToggled; the checks in the list change when the owner calls
    // SetMarks.
    connect(FAll, &QPushButton::clicked, this, [this] { emit AllToggled(true); });
    connect(FNone, &QPushButton::clicked, this, [this] { emit AllToggled(false); });
    connect(FClose, &QPushButton::clicked, this, &QWidget::hide);
    connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Changes made by SetItems or SetMarks are not reported back.
        if (FFilling) return;
        emit ItemToggled(FList->row(item), item->checkState() == Qt::Checked);
    });
}

void TCanTrafficFilterPopup::SetItems(const QStringList& texts, const QList<bool>& marks) {
    FFilling = true;
    FList->clear();
    for (const QString& t : texts) {
        auto* item = new QListWidgetItem(t, FList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Each new item starts checked; SetMarks then applies the given marks.
        item->setCheckState(Qt::Checked);
    }
    FFilling = false;
    SetMarks(marks);
}

void TCanTrafficFilterPopup::SetMarks(const QList<bool>& marks) {
    FFilling = true;
    for (int i = 0; i < FList->count(); ++i)
        FList->item(i)->setCheckState(i >= marks.size() || marks[i] ? Qt::Checked : Qt::Unchecked);
    FFilling = false;
}

void TCanTrafficFilterPopup::Popup(const QPoint& globalPos) {
    move(globalPos);
    show();
    raise();
    FList->setFocus();
}
