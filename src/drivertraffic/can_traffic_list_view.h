#pragma once
// The driver traffic list: the logs' list view with the six columns of the driver log. It holds no
// entries: every paint reads the shown page from the log's traffic file in one block.

#include "log_list_view.h"

#include <QByteArray>

class TCanTrafficLog;

class TCanTrafficListView : public TLogListView {
    Q_OBJECT
public:
    // Colour of selected entries while the list has the focus.
    static constexpr unsigned cSelectionColor = 0xB4C8FF;

    TCanTrafficListView(TCanTrafficLog* log, QWidget* parent = nullptr);

    void SetDefaultColumnWidths() { DefaultColumns(); }
    // Height of one line (text height plus 2).
    int LogLineHeight() const { return RowHeight(); }
    // Brings the scroll bar up to date and repaints.
    void Redraw() { ShowLogEntrys(); }

protected:
    qint64 BeginPaint(qint64 first, qint64 count) override;
    void PaintRow(QPainter& p, qint64 entry, const TRowPaint& row) override;

private:
    TCanTrafficLog* FLog;
    QByteArray FPage; // the records of the page being painted
    qint64 FPageFirst = 0;
};
