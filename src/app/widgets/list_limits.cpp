#include "list_limits.h"

#include <QAbstractItemModel>
#include <QTreeWidget>

namespace {
// Set while rows are being deleted: the deletion's own signals must not trim again.
bool GTrimming = false;
} // namespace

bool MaxListItemCountReached(QAbstractItemModel* aList, int aMaxItemCount) {
    if (!aList || GTrimming || aMaxItemCount < 0) return false;
    if (aList->rowCount() <= aMaxItemCount) return false;
    GTrimming = true;
    const int drop = aMaxItemCount / 2;
    if (drop > 0) aList->removeRows(0, drop);
    GTrimming = false;
    return false;
}

bool MaxListItemCountReached(QTreeWidget* aList, int aMaxItemCount) {
    if (!aList) return false;
    return MaxListItemCountReached(aList->model(), aMaxItemCount);
}
