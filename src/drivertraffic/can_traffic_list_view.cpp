#include "can_traffic_list_view.h"

#include "can_traffic_log.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QWheelEvent>

TCanTrafficListView::TCanTrafficListView(TCanTrafficLog* log, QWidget* parent)
    : QAbstractScrollArea(parent), FLog(log) {
    setObjectName(QStringLiteral("LogList"));
    QFont f = font();
    f.setPointSize(TCanTrafficLog::cListFontSize);
    setFont(f);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    FHeaderModel = new QStandardItemModel(0, cCanTrafficColumnCount, this);
    for (int c = 0; c < cCanTrafficColumnCount; ++c) {
        FHeaderModel->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(cCanTrafficColumns[c].Caption));
        FHeaderModel->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(cCanTrafficColumns[c].Hint), Qt::ToolTipRole);
        FHeaderModel->setHeaderData(c, Qt::Horizontal, int(Qt::AlignLeft | Qt::AlignVCenter), Qt::TextAlignmentRole);
    }
    FHeader = new QHeaderView(Qt::Horizontal, this);
    FHeader->setObjectName(QStringLiteral("LogHeader"));
    FHeader->setModel(FHeaderModel);
    FHeader->setSectionsClickable(true);
    FHeader->setSectionResizeMode(QHeaderView::Interactive);
    FHeader->setStretchLastSection(false);
    FHeader->setHighlightSections(false);
    FHeader->setMinimumSectionSize(8);
    SetDefaultColumnWidths();
    connect(FHeader, &QHeaderView::sectionClicked, this, &TCanTrafficListView::HeaderClicked);
    connect(FHeader, &QHeaderView::sectionResized, this, [this] {
        UpdateScrollBars();
        viewport()->update();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (FSyncing) return;
        FLog->TrafficFile.DisplayStart = v;
        viewport()->update();
    });
    UpdateGeometry();
}

int TCanTrafficListView::ColumnWidth(int column) const { return FHeader->sectionSize(column); }

void TCanTrafficListView::SetColumnWidth(int column, int width) {
    if (column >= 0 && column < cCanTrafficColumnCount) FHeader->resizeSection(column, qBound(8, width, 2000));
}

void TCanTrafficListView::SetDefaultColumnWidths() {
    for (int c = 0; c < cCanTrafficColumnCount; ++c) FHeader->resizeSection(c, cCanTrafficColumns[c].DefaultWidth);
}

void TCanTrafficListView::MarkHeader(int column, bool marked) {
    QFont f = font();
    f.setBold(marked);
    FHeaderModel->setHeaderData(column, Qt::Horizontal, marked ? QVariant(f) : QVariant(), Qt::FontRole);
    FHeaderModel->setHeaderData(column, Qt::Horizontal, marked ? QVariant(QBrush(Qt::red)) : QVariant(),
                                Qt::ForegroundRole);
}

bool TCanTrafficListView::HeaderMarked(int column) const {
    return FHeaderModel->headerData(column, Qt::Horizontal, Qt::ForegroundRole).isValid();
}

int TCanTrafficListView::LogLineHeight() const { return fontMetrics().height() + 2; }

int TCanTrafficListView::PageLines() const { return qMax(1, viewport()->height() / LogLineHeight()); }

int TCanTrafficListView::EntryAt(const QPoint& viewportPos) const {
    const TTrafficFile& f = FLog->TrafficFile;
    if (f.Count <= 0) return -1;
    const int row = qMax(0, viewportPos.y()) / LogLineHeight();
    return qMin(qMax(0, f.DisplayStart) + row, f.Count - 1);
}

void TCanTrafficListView::Redraw() {
    UpdateScrollBars();
    viewport()->update();
}

void TCanTrafficListView::UpdateGeometry() {
    const int h = FHeader->sizeHint().height();
    setViewportMargins(0, h, 0, 0);
    const QRect vg = viewport()->geometry();
    FHeader->setGeometry(vg.left(), vg.top() - h, vg.width(), h);
    FLog->SetLogPageLines(PageLines());
    UpdateScrollBars();
}

void TCanTrafficListView::UpdateScrollBars() {
    FSyncing = true;
    const TTrafficFile& f = FLog->TrafficFile;
    const int lines = FLog->LogPageLines();
    QScrollBar* v = verticalScrollBar();
    const int max = qMax(0, f.Count - lines);
    v->setRange(0, max);
    v->setPageStep(lines);
    v->setSingleStep(1);
    v->setValue(qBound(0, f.DisplayStart, max));
    v->setEnabled(f.Count > lines);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, qMax(0, FHeader->length() - viewport()->width()));
    h->setPageStep(viewport()->width());
    FSyncing = false;
}

void TCanTrafficListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateGeometry();
}

void TCanTrafficListView::scrollContentsBy(int dx, int dy) {
    (void)dy;
    if (dx != 0) FHeader->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

void TCanTrafficListView::paintEvent(QPaintEvent* event) {
    (void)event;
    ++FPaintCount;
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), pal.base());
    TTrafficFile& f = FLog->TrafficFile;
    const int lineH = LogLineHeight();
    const int rows = viewport()->height() / lineH + 1;
    const int first = qMax(0, f.DisplayStart);
    QByteArray block;
    const int n = f.Count > 0 && first < f.Count ? f.ReadBlock(first, rows, block) : 0;
    const bool focused = hasFocus();
    const int offset = FHeader->offset();
    for (int i = 0; i < n; ++i) {
        const int entry = first + i;
        const QRect line(0, i * lineH, viewport()->width(), lineH);
        QColor text = pal.color(QPalette::Text);
        if (entry == f.ItemFocused) {
            const QPalette::ColorGroup g = focused ? QPalette::Active : QPalette::Inactive;
            p.fillRect(line, pal.brush(g, QPalette::Highlight));
            text = pal.color(g, QPalette::HighlightedText);
        } else if (focused && f.ItemSelected(entry)) {
            p.fillRect(line, QColor(QRgb(cSelectionColor)));
        }
        const TCanLogData e = TCanLogData::FromBytes(
            reinterpret_cast<const uint8_t*>(block.constData()) + qsizetype(i) * f.RecordSize, f.RecordSize);
        const QStringList cells = FLog->CellTexts(e);
        p.setPen(text);
        for (int c = 0; c < cCanTrafficColumnCount; ++c) {
            const int x = FHeader->sectionPosition(c) - offset;
            const QRect cell(x + 2, line.top() + 1, FHeader->sectionSize(c) - 4, lineH - 2);
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cells.value(c));
        }
    }
    p.end();
    emit Redrawn();
}

void TCanTrafficListView::FocusMoved(bool shift) {
    TTrafficFile& f = FLog->TrafficFile;
    f.DisplayLines = FLog->LogPageLines();
    f.MakeFocusedItemVisible();
    f.MoveSelection(shift);
    Redraw();
}

void TCanTrafficListView::keyPressEvent(QKeyEvent* event) {
    TTrafficFile& f = FLog->TrafficFile;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int page = qMax(1, FLog->LogPageLines() - 1);
    switch (event->key()) {
    case Qt::Key_Up: f.JumpItemFocused(-1); break;
    case Qt::Key_Down: f.JumpItemFocused(1); break;
    case Qt::Key_PageUp: f.JumpItemFocused(-page); break;
    case Qt::Key_PageDown: f.JumpItemFocused(page); break;
    case Qt::Key_Home: f.JumpItemFocused(-f.Count); break;
    case Qt::Key_End: f.JumpItemFocused(f.Count); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    FocusMoved(shift);
    event->accept();
}

void TCanTrafficListView::mousePressEvent(QMouseEvent* event) {
    emit ListClicked();
    setFocus(Qt::MouseFocusReason);
    const int entry = EntryAt(event->position().toPoint());
    if (entry < 0) return;
    FLog->TrafficFile.ItemFocused = entry;
    FocusMoved(event->modifiers() & Qt::ShiftModifier);
}

void TCanTrafficListView::wheelEvent(QWheelEvent* event) {
    TTrafficFile& f = FLog->TrafficFile;
    const int lines = FLog->LogPageLines();
    event->accept();
    // Shift may turn the wheel into a horizontal one on some platforms.
    int delta = event->angleDelta().y();
    if (delta == 0) delta = event->angleDelta().x();
    FWheelRemainder += delta;
    const int notches = FWheelRemainder / 120;
    FWheelRemainder -= notches * 120;
    if (notches == 0 || f.Count <= lines) return;
    const Qt::KeyboardModifiers m = event->modifiers();
    const bool shift = m & Qt::ShiftModifier, ctrl = m & Qt::ControlModifier;
    const int step = shift && ctrl ? 1000 : ctrl ? 100 : shift ? 10 : 3;
    const qint64 start = qint64(qMax(0, f.DisplayStart)) - qint64(notches) * step;
    f.DisplayStart = int(qBound<qint64>(0, start, qint64(f.Count) - lines));
    Redraw();
}

void TCanTrafficListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TCanTrafficListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
