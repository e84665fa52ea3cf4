#pragma once
// Keeps a growing list short: the change lists (module state monitor, single step, datagram monitor)
// drop their oldest half once they hold more than their limit.

class QAbstractItemModel;
class QTreeWidget;

// If the list holds more than aMaxItemCount entries (rows), deletes the oldest aMaxItemCount div 2
// (the first rows). A call made while an earlier call is still deleting (from a signal of the list)
// does nothing. Always returns false, so a caller may use it as "the list is not full".
bool MaxListItemCountReached(QAbstractItemModel* aList, int aMaxItemCount);
bool MaxListItemCountReached(QTreeWidget* aList, int aMaxItemCount);
