#pragma once
// The datagram monitor's list: the logs' list view over the monitor's ring, with the columns "Time",
// "<-->", "DType" and one per group of 16 data bytes. Only the rows of the visible page are built.

#include "datagram_monitor.h"
#include "log_list_view.h"

// The list's rows and view state over the monitor's ring: the first row shown and the cursor; the
// selection is the cursor row.
class TMonitorListSource : public TLogListSource {
public:
    explicit TMonitorListSource(const TDatagramMonitor& monitor) : FMonitor(monitor) {}
    qint64 Count() const override { return FMonitor.Count(); }
    qint64 DisplayStart() const override { return FStart; }
    void SetDisplayStart(qint64 row) override { FStart = qMax<qint64>(0, row); }
    qint64 ItemFocused() const override { return FFocus; }
    void SetItemFocused(qint64 row) override { FFocus = row; }
    void JumpItemFocused(qint64 delta) override;
    void MoveSelection(qint64, bool) override {}
    bool ItemSelected(qint64 row) const override { return row == FFocus; }
    // The oldest rows were removed: what is shown moves up with them.
    void RowsRemoved(qint64 removed);
    void Reset() { FStart = 0, FFocus = -1; }

private:
    const TDatagramMonitor& FMonitor;
    qint64 FStart = 0;
    qint64 FFocus = -1;
};

class TMonitorListView : public TLogListView {
    Q_OBJECT
public:
    static constexpr int cDataColumnWidth = 344;

    explicit TMonitorListView(const TDatagramMonitor& monitor, QWidget* parent = nullptr);
    TMonitorListSource& MonitorSource() const { return static_cast<TMonitorListSource&>(Source()); }
    // Adds data columns until the list has as many as the monitor's data groups.
    void SyncDataColumns();
    // The rows painted last (the tests count that only the visible page is built).
    int RowsBuilt() const { return FRowsBuilt; }

protected:
    void PaintRow(QPainter& p, qint64 entry, const TRowPaint& row) override;

private:
    const TDatagramMonitor& FMonitor;
    int FRowsBuilt = 0;
};
