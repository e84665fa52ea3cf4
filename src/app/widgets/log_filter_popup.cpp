/*
 * Builds the filter check list and keeps its checks in step with the log without echoing them
 * back. The constructor lays out the list above a row of three buttons and starts hidden. SetItems
 * and SetMarks rewrite the check states under FFilling, so ItemToggled (row, new state) is emitted
 * only when the user toggles an item. "All" and "None" do not change the checks themselves; they
 * only emit AllToggled. ShowBelow and FollowColumn place the frame under a header section, kept
 * inside the parent window.
 */
#include "log_filter_popup.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TLogFilterPopup::TLogFilterPopup(const QString& name, QWidget* parent) : QFrame(parent) {
    setObjectName(name);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("FilterList"));
    FAll = new QPushButton(QStringLiteral("All"), this);
    FAll->setObjectName(QStringLiteral("BtnAll"));
    FAll->setToolTip(QStringLiteral("select all"));
    FNone = new QPushButton(QStringLiteral("None"), this);
    FNone->setObjectName(QStringLiteral("BtnNone"));
    FNone->setToolTip(QStringLiteral("select none"));
    FClose = new QPushButton(QStringLiteral("X"), this);
    FClose->setObjectName(QStringLiteral("BtnClose"));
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
    connect(FAll, &QPushButton::clicked, this, [this] { emit AllToggled(true); });
    connect(FNone, &QPushButton::clicked, this, [this] { emit AllToggled(false); });
    connect(FClose, &QPushButton::clicked, this, &QWidget::hide);
    // itemChanged also fires for the setCheckState calls of SetItems and SetMarks; FFilling drops
    // those.
    connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (FFilling) return;
        emit ItemToggled(FList->row(item), item->checkState() == Qt::Checked);
    });
    resize(220, 280);
    hide();
}

void TLogFilterPopup::SetItems(const QStringList& texts, const QList<bool>& marks) {
    // Creating items and setting their checks emits itemChanged; FFilling keeps the rebuild
    // silent.
    FFilling = true;
    FList->clear();
    for (const QString& t : texts) {
        auto* item = new QListWidgetItem(t, FList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // Every item starts checked; SetMarks then applies the marks.
        item->setCheckState(Qt::Checked);
    }
    FFilling = false;
    SetMarks(marks);
}

void TLogFilterPopup::SetMarks(const QList<bool>& marks) {
    FFilling = true;
    for (int i = 0; i < FList->count(); ++i)
        FList->item(i)->setCheckState(i >= marks.size() || marks[i] ? Qt::Checked : Qt::Unchecked);
    FFilling = false;
}

void TLogFilterPopup::FollowColumn(QHeaderView* header, int column) {
    QWidget* window = parentWidget();
    if (!window || !header) return;
    // sectionViewportPosition includes the header's horizontal offset, so the point is the
    // section's visible left edge at the header's bottom.
    const QPoint below = header->mapTo(window, QPoint(header->sectionViewportPosition(column), header->height()));
    // With a window 500 wide, a frame 220 wide and a section at x 400, x is clamped to 280. A
    // window narrower than the frame gives x 0.
    move(qBound(0, below.x(), qMax(0, window->width() - width())), below.y());
}

void TLogFilterPopup::ShowBelow(QHeaderView* header, int column) {
    FollowColumn(header, column);
    show();
    // raise puts the frame above the window's other child widgets.
    raise();
}
