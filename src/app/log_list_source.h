#pragma once
// The rows of a file-backed log list and the view state kept with them: the first row shown, the
// cursor (-1 none) and the selection. The state lives in the log's file record, so that the log's
// auto-scroll and its search move it too; each log says how its selection follows the cursor.

#include <QtGlobal>

class TLogListSource {
public:
    virtual ~TLogListSource() = default;

    virtual qint64 Count() const = 0;
    virtual qint64 DisplayStart() const = 0;
    virtual void SetDisplayStart(qint64 row) = 0;
    virtual qint64 ItemFocused() const = 0;
    virtual void SetItemFocused(qint64 row) = 0;
    // Moves the cursor by delta rows, kept within the log (a key).
    virtual void JumpItemFocused(qint64 delta) = 0;
    // The cursor moved away from previousFocus: the selection collapses onto it, or with shift
    // extends to it.
    virtual void MoveSelection(qint64 previousFocus, bool shift) = 0;
    virtual bool ItemSelected(qint64 row) const = 0;
};
