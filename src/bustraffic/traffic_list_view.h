#pragma once
// The bus traffic list: the logs' list view with the 14 columns of the traffic log, rows read through
// the model (texts built once per shown row), the status icons, the joining line between a send and
// its answer, the brackets of abstracted sequences and their yellow background.

#include "log_list_view.h"

#include <QColor>

class TLogFile;
class TTrafficListModel;

constexpr int ColHeight = 17;

class TTrafficListView : public TLogListView {
    Q_OBJECT
public:
    static inline const QColor clSelection{208, 208, 255};
    static inline const QColor clAbstractionRect{255, 255, 192};
    static inline const QColor clAbstractionFrame{240, 240, 0};

    TTrafficListView(TTrafficListModel* model, TLogFile& file, QWidget* parent = nullptr);

    TTrafficListModel* Model() const { return FModel; }
    // The height of the text "Mg" plus 2.
    int RowHeight() const override;

protected:
    void Refresh() override;
    void PaintRow(QPainter& p, qint64 entry, const TRowPaint& row) override;

private:
    TTrafficListModel* FModel;
};
