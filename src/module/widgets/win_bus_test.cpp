/*
 * Implements the KVX bus test window: a tree showing TBusTestEngine's programme, a strip to its
 * left that draws the loop bracket, a number editor laid over the selected entry's value, a status
 * line, and a window menu for file, module and data commands. The tree is rebuilt from the engine
 * on every ProgrammeChanged. Each item stores only its top and child index, so tree and engine are
 * linked by TBusTestPos, not by item pointers. An edit runs from StartEdit through PlaceEditor to
 * AcceptEdit, which hands the value to the engine; DropEdit cancels it. Writes and resets first
 * raise a non-blocking warning if the module is not in bus test mode. Showing the window reads the
 * module's programme, but asks first when there are unsaved changes.
 */
#include "win_bus_test.h"

#include "driver_packets.h"
#include "form_ini_storage.h"
#include "op_mode.h"
#include "um_edit.h"
#include "window_host.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const char* const cModeWarning =
    "The module is NOT in 'KVX bus test mode'!\r\nYou have to set 'KVX bus test mode' for repeatedly sending KVX data.\r\n\r\n"
    "Do you want to set the module to this mode now ?";
const char* const cModeWarningTitle = "KVX Bus Test - Warning";
const char* const cAskRead =
    "The bus test programme holds changes that were neither written to the module nor saved.\r\n\r\n"
    "Do you want to read the module's programme over them ?";
// These item roles hold the entry's top index and child index (-1 on top-level items), from which
// PosOf rebuilds the position.
constexpr int cRoleTop = Qt::UserRole;
constexpr int cRoleChild = Qt::UserRole + 1;

// The picture of an entry's loop mark.
QIcon MarkIcon(int mark, const QSize& size) {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    if (mark == stLoop) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(Qt::darkGray), 2));
        const QRectF r(2, 2, size.width() - 4, size.height() - 4);
        // Qt measures arcs in sixteenths of a degree: this one starts at 60° and runs 300°,
        // leaving a gap at the upper right. The arrow head is drawn at the arc's end on the right
        // side.
        p.drawArc(r, 60 * 16, 300 * 16);
        p.setBrush(QColor(Qt::darkGray));
        const QPointF tip(r.right(), r.center().y() - 1);
        p.drawPolygon(QPolygonF({tip + QPointF(-4, -4), tip + QPointF(3, -4), tip + QPointF(0, 2)}));
    }
    return QIcon(pm);
}
} // namespace

// The strip left of the tree: the loop bracket from the restart cycle to the last cycle.
class TBusTestLoopStrip : public QWidget {
public:
    // The input function is called at each paint, so the bracket follows the current tree geometry
    // and programme.
    TBusTestLoopStrip(std::function<TLoopStripInput()> input, QWidget* parent) : QWidget(parent), FInput(std::move(input)) {
        setObjectName(QStringLiteral("Loop"));
        setFixedWidth(TKVXBusTestWin::cLoopWidth);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // LoopStripGeometry turns the positions into lines and polylines; the strip only draws
        // them.
        const TLoopStripGeometry g = LoopStripGeometry(FInput());
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.setPen(QPen(QColor(Qt::gray), 3));
        for (const auto& l : g.Lines) p.drawLine(l.first, l.second);
        for (const QList<QPoint>& poly : g.Polygons) p.drawPolyline(poly.constData(), int(poly.size()));
    }

private:
    std::function<TLoopStripInput()> FInput;
};

TKVXBusTestWin::TKVXBusTestWin(TWindowHost* host, TCOM& hub, TModuleOpModeControl& opMode, TDriverPacketService& packets,
                               QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FEngine(hub), FOpMode(opMode),
      FPackets(packets) {
    SetHelpContext(cHelpContext);
    setStatusTip(QString::fromLatin1(cHint));
    setWhatsThis(QString::fromLatin1(cHint));
    // Without a host, the dialog state starts with an empty default folder.
    FFileDialog = new TFileDialogState(QStringLiteral("FileDialog"), host ? host->DefaultDialogFolder() : QString(), this);

    auto* lay = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // The strip pulls its geometry through this lambda instead of holding a pointer to the tree.
    Loop = new TBusTestLoopStrip([this] { return LoopInput(); }, this);
    BusTestTree = new QTreeWidget(this);
    BusTestTree->setObjectName(QStringLiteral("BusTestTree"));
    BusTestTree->setHeaderHidden(true);
    BusTestTree->setColumnCount(1);
    // Item order must equal the engine's node order, because ItemAt indexes top-level items by the
    // engine's position.
    BusTestTree->setSortingEnabled(false); // the engine's order
    BusTestTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses arrive at the tree, while mouse and paint events arrive at its viewport, so the
    // filter is installed on both.
    BusTestTree->installEventFilter(this);
    BusTestTree->viewport()->installEventFilter(this);
    row->addWidget(Loop);
    row->addWidget(BusTestTree, 1);
    lay->addLayout(row, 1);
    LStatus = new QLabel(this);
    LStatus->setObjectName(QStringLiteral("LStatus"));
    LStatus->setFrameShape(QFrame::StyledPanel);
    lay->addWidget(LStatus);

    PTreeEdit = new QFrame(this);
    PTreeEdit->setObjectName(QStringLiteral("PTreeEdit"));
    auto* editLay = new QHBoxLayout(PTreeEdit);
    editLay->setContentsMargins(0, 0, 0, 0);
    TreeEdit = new TumNumberEdit(PTreeEdit, neDec);
    TreeEdit->setObjectName(QStringLiteral("TreeEdit"));
    TreeEdit->installEventFilter(this);
    editLay->addWidget(TreeEdit);
    // The editor stays hidden until StartEdit places it over an editable entry.
    PTreeEdit->hide();

    // Scrolling, expanding and collapsing all move the entries, so the bracket and the editor are
    // redrawn after each.
    connect(BusTestTree->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { RedrawLoop(); });
    connect(BusTestTree, &QTreeWidget::itemExpanded, this, [this] { RedrawLoop(); });
    connect(BusTestTree, &QTreeWidget::itemCollapsed, this, [this] { RedrawLoop(); });
    connect(BusTestTree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu m(this);
        m.setObjectName(QStringLiteral("PMTree"));
        m.addAction(QStringLiteral("Set Loop Restart"), this, &TKVXBusTestWin::SetLoopRestart);
        m.addAction(QStringLiteral("Add Item"), this, &TKVXBusTestWin::AddItem);
        m.addAction(QStringLiteral("Remove"), this, &TKVXBusTestWin::RemoveItem);
        m.exec(BusTestTree->viewport()->mapToGlobal(pos));
    });
    connect(&FEngine, &TBusTestEngine::ProgrammeChanged, this, &TKVXBusTestWin::ShowProgramme);
    connect(&FEngine, &TBusTestEngine::Status, LStatus, &QLabel::setText);
    connect(&FEngine, &TBusTestEngine::BusyChanged, this, &TKVXBusTestWin::ShowBusy);
    // ChooseFile can be replaced; Load and Save call it and treat an empty path as a cancel.
    ChooseFile = [this](bool save) { return DefaultChooseFile(save); };

    BuildMenu();
    ShowProgramme();
    ShowBusy();
    FormCreate();
}

QWidget* TKVXBusTestWin::LoopStrip() const { return Loop; }
QString TKVXBusTestWin::StatusText() const { return LStatus->text(); }

void TKVXBusTestWin::BuildMenu() {
    QMenu* root = CreateWindowMenu(cMenuTag);
    auto add = [this](QMenu* m, const char* name, const QString& text, const QKeySequence& key, auto slot) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut); // only while the focus is in this window
            // Actions with a shortcut are also added to the window itself, so their keys work
            // without the menu being open.
            addAction(a);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = root->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("MIBusTestFile"));
    MILoad = add(file, "MILoadFromFile", QStringLiteral("Load from File"), QKeySequence(Qt::CTRL | Qt::Key_L), [this] { LoadFromFile(); });
    MISave = add(file, "MISaveToFile", QStringLiteral("Save to File"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveToFile(); });
    QMenu* module = root->addMenu(QStringLiteral("&Module"));
    module->setObjectName(QStringLiteral("MIBusTestModule"));
    MIWrite = add(module, "MIWriteToEeprom", QStringLiteral("Write to EEPROM"), QKeySequence(Qt::CTRL | Qt::Key_W), [this] { WriteToEeprom(); });
    MIReset = add(module, "MIResetModule", QStringLiteral("Reset Module"), QKeySequence(Qt::CTRL | Qt::Key_R), [this] { ResetModule(); });
    QMenu* data = root->addMenu(QStringLiteral("&Data"));
    data->setObjectName(QStringLiteral("MIBusTestData"));
    MISetLoop = add(data, "MISetLoopRestart", QStringLiteral("Set Loop Restart"), QKeySequence(Qt::Key_Equal), [this] { SetLoopRestart(); });
    MIAddItem = add(data, "MIAddItem", QStringLiteral("Add Item"), QKeySequence(Qt::Key_Insert), [this] { AddItem(); });
    MIRemoveItem = add(data, "MIRemoveItem", QStringLiteral("Remove Item"), QKeySequence(Qt::Key_Delete), [this] { RemoveItem(); });
    add(root, "MIBusTestHelp", QStringLiteral("&Help"), QKeySequence(Qt::Key_F1), [this] { FormHelp(); });
}

void TKVXBusTestWin::FormShow() {
    // Start runs at every showing, even while a read is still in progress.
    FEngine.Start();
    ShowProgramme();
    if (FEngine.Busy()) return;
    // The user is asked only when there are unsaved changes in the dsChanged state; otherwise the
    // module's programme is read directly.
    if (FEngine.Unsaved() && FEngine.DataState() == dsChanged) {
        if (AskBox()) return;
        // The box is created once and reused, parented to the host's main widget when there is
        // one.
        if (!FAskBox) {
            QWidget* parent = Host() && Host()->MainWidget() ? Host()->MainWidget() : this;
            FAskBox = new TMessageBox(parent);
            FAskBox->setObjectName(QStringLiteral("BusTestAskBox"));
        }
        FAskBox->Show(QString::fromLatin1(cAskRead), QString::fromLatin1(cCaption), mbFlag(mbIconQuestion) | mbFlag(mbYes) | mbFlag(mbNo),
                      [self = QPointer<TKVXBusTestWin>(this)] {
                          // The answer comes later: the QPointer skips the read if the window has
                          // been destroyed meanwhile, and a busy engine is not read again.
                          if (self && !self->FEngine.Busy()) self->FEngine.Read();
                      });
        return;
    }
    FEngine.Read();
}

QTreeWidgetItem* TKVXBusTestWin::ItemAt(TBusTestPos p) const {
    // An out-of-range top or child gives null; Child -1 means the top-level entry itself.
    if (p.Top < 0 || p.Top >= BusTestTree->topLevelItemCount()) return nullptr;
    QTreeWidgetItem* t = BusTestTree->topLevelItem(p.Top);
    if (p.Child < 0) return t;
    return p.Child < t->childCount() ? t->child(p.Child) : nullptr;
}

TBusTestPos TKVXBusTestWin::PosOf(const QTreeWidgetItem* item) const {
    // Null gives a default TBusTestPos, which callers test with Valid().
    if (!item) return {};
    return {item->data(0, cRoleTop).toInt(), item->data(0, cRoleChild).toInt()};
}

TBusTestPos TKVXBusTestWin::Selected() const { return PosOf(BusTestTree->currentItem()); }

void TKVXBusTestWin::Select(TBusTestPos p) {
    if (QTreeWidgetItem* it = ItemAt(p)) BusTestTree->setCurrentItem(it);
}

void TKVXBusTestWin::ShowProgramme() {
    // The selection is kept as a position, because clear() deletes every item.
    const TBusTestPos sel = Selected();
    // The editor's entry does not survive the rebuild, so any edit is dropped first.
    DropEdit();
    const QSize iconSize(14, 14);
    BusTestTree->setIconSize(iconSize);
    const QIcon loop = MarkIcon(stLoop, iconSize), normal = MarkIcon(stNormal, iconSize);
    BusTestTree->clear();
    const QList<TBusTestNode>& nodes = FEngine.Programme().Nodes();
    QList<QTreeWidgetItem*> items;
    for (int t = 0; t < nodes.size(); ++t) {
        auto* top = new QTreeWidgetItem({nodes[t].Text});
        top->setData(0, cRoleTop, t);
        top->setData(0, cRoleChild, -1);
        top->setIcon(0, nodes[t].LoopMark == stLoop ? loop : normal);
        for (int c = 0; c < nodes[t].Children.size(); ++c) {
            auto* ch = new QTreeWidgetItem(top, {nodes[t].Children[c].Text});
            ch->setData(0, cRoleTop, t);
            ch->setData(0, cRoleChild, c);
        }
        items << top;
    }
    BusTestTree->addTopLevelItems(items);
    BusTestTree->expandAll();
    // If the old entry no longer exists, the selection falls back to its top-level entry, and if
    // that is gone too nothing is selected. For example, {3,2} after the removal of child 2
    // selects {3,-1}.
    if (ItemAt(sel)) Select(sel);
    else if (sel.Valid() && ItemAt({sel.Top, -1})) Select({sel.Top, -1});
    RedrawLoop();
}

void TKVXBusTestWin::ShowBusy() {
    const bool busy = FEngine.Busy();
    // Write, Reset and Load are disabled while busy; their handlers also check Busy. Save stays
    // enabled.
    for (QAction* a : {MIWrite, MIReset, MILoad})
        if (a) a->setEnabled(!busy);
}

TLoopStripInput TKVXBusTestWin::LoopInput() const {
    TLoopStripInput in;
    in.Width = cLoopWidth;
    in.Height = Loop->height();
    // TreeTop is the tree's offset below the strip, which lets item rectangles from the tree be
    // turned into strip coordinates.
    in.TreeTop = BusTestTree->geometry().top() - Loop->geometry().top();
    in.BorderWidth = BusTestTree->frameWidth();
    const TBusTestProgramme& p = FEngine.Programme();
    int start = -1, end = -1;
    // The bracket starts at the first cycle entry marked stLoop, or at the first cycle if none is
    // marked, and ends at the last cycle at or after that start. For example, with cycles at 1, 3
    // and 5 and the mark on 3 the bracket spans 3..5; without a mark it spans 1..5.
    for (int i = 0; i < p.Nodes().size(); ++i)
        if (p.IsCycle(i) && p.Nodes()[i].LoopMark == stLoop) {
            start = i;
            break;
        }
    for (int i = 0; i < p.Nodes().size(); ++i)
        if (p.IsCycle(i)) {
            if (start < 0) start = i;
            if (i >= start) end = i;
        }
    QTreeWidgetItem* s = ItemAt({start, -1});
    QTreeWidgetItem* e = ItemAt({end, -1});
    // With no cycle entry both lookups fail and HasLoop stays false, so the strip draws no
    // bracket.
    if (!s || !e) return in;
    in.HasLoop = true;
    // These positions are in viewport coordinates, relative to the tree's visible area.
    in.StartTop = BusTestTree->visualItemRect(s).top();
    in.EndBottom = BusTestTree->visualItemRect(e).bottom();
    return in;
}

void TKVXBusTestWin::RedrawLoop() {
    if (FPlacing) return; // guarded against re-entry from the editor's move
    // The flag is set before and cleared after, so a RedrawLoop reached from inside PlaceEditor
    // returns at once.
    FPlacing = true;
    Loop->update();
    PlaceEditor();
    FPlacing = false;
}

void TKVXBusTestWin::resizeEvent(QResizeEvent* event) {
    TKVXDebugForm::resizeEvent(event);
    RedrawLoop();
}

void TKVXBusTestWin::StartEdit(bool focus) {
    const TBusTestPos p = Selected();
    const TBusTestNode* n = FEngine.Programme().At(p);
    // A missing entry or one that is not editable closes any open editor instead.
    if (!n || !TBusTestProgramme::Editable(*n)) {
        DropEdit();
        return;
    }
    int value = 0;
    // The value starts at 0 before ReadValue parses the entry's text according to its Range.
    TBusTestProgramme::ReadValue(n->Text, n->Range, &value);
    FEditPos = p;
    // A negative Range marks a hex entry; the editor's base follows it, and its limit comes from
    // Maximum.
    TreeEdit->SetKind(n->Range < 0 ? neHex : neDec);
    TreeEdit->SetMaxValue(quint32(TBusTestProgramme::Maximum(*n)));
    TreeEdit->SetValue(value);
    PlaceEditor();
    // PlaceEditor drops the edit if the entry lies outside the viewport, so nothing more is done
    // then.
    if (!PTreeEdit->isVisible()) return; // out of view
    PTreeEdit->raise();
    if (focus) {
        TreeEdit->setFocus();
        TreeEdit->selectAll();
    }
}

// Over the right end of the entry: its value, and moved along with it.
void TKVXBusTestWin::PlaceEditor() {
    if (!FEditPos.Valid()) return;
    QTreeWidgetItem* it = ItemAt(FEditPos);
    const TBusTestNode* n = FEngine.Programme().At(FEditPos);
    if (!it || !n) {
        DropEdit();
        return;
    }
    const QRect r = BusTestTree->visualItemRect(it);
    // An entry counts as out of view when its rectangle is invalid or lies wholly above or below
    // the viewport.
    if (!r.isValid() || r.bottom() < 0 || r.top() > BusTestTree->viewport()->height()) {
        DropEdit(); // scrolled out of view
        return;
    }
    const QFontMetrics fm(BusTestTree->font());
    const QString value = n->Text.mid(n->Text.indexOf(u':') + 2);
    // textRight is where the entry's text ends: item left plus icon width plus 6 px plus text
    // width. For example, left 20, icon 14 and text 100 give 140; with a value 30 px wide the
    // editor starts at 107 in viewport terms, over the value.
    const int textRight = r.left() + BusTestTree->iconSize().width() + 6 + fm.horizontalAdvance(n->Text);
    const int valueWidth = fm.horizontalAdvance(value);
    // The editor is a child of the window, so the viewport origin is mapped into window
    // coordinates.
    const QPoint origin = BusTestTree->viewport()->mapTo(this, QPoint(0, 0));
    // The editor is at least as wide as five zeros plus 16 px, and at least one text line plus 6
    // px high.
    PTreeEdit->setGeometry(origin.x() + textRight - valueWidth - 3, origin.y() + r.top() + 2 - 2,
                           qMax(valueWidth + 24, fm.horizontalAdvance(QStringLiteral("00000")) + 16), qMax(r.height(), fm.height() + 6));
    PTreeEdit->show();
}

void TKVXBusTestWin::AcceptEdit() {
    if (!FEditPos.Valid()) return;
    // The position is copied and the editor cleared before SetValue, because SetValue can rebuild
    // the tree through ProgrammeChanged.
    const TBusTestPos p = FEditPos;
    const quint32 v = TreeEdit->Value();
    FEditPos = {};
    PTreeEdit->hide();
    FEngine.SetValue(p, int(v)); // rewritten in the entry's notation
    // The entry is reselected by position, since the items may have been replaced.
    Select(p);
}

void TKVXBusTestWin::DropEdit() {
    FEditPos = {};
    if (PTreeEdit->isVisible()) {
        // Focus goes back to the tree only if the editor had it, so focus held elsewhere is left
        // alone.
        const bool hadFocus = TreeEdit->hasFocus();
        PTreeEdit->hide();
        if (hadFocus) BusTestTree->setFocus();
    }
}

bool TKVXBusTestWin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == BusTestTree && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool pad = k->modifiers() & Qt::KeypadModifier;
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        // Enter and Right open the editor with focus. Up and Down close it but stay unhandled, so
        // the tree still moves, and the key release then reopens the editor on the new entry.
        case Qt::Key_Right: StartEdit(true); return true;
        case Qt::Key_Escape: DropEdit(); return true;
        case Qt::Key_Up:
        case Qt::Key_Down: DropEdit(); return false;
        // L and the keypad plus, comma and period all set the loop restart. Keypad minus is
        // consumed, so the tree's own handling of that key does not run.
        case Qt::Key_L: SetLoopRestart(); return true;
        case Qt::Key_Plus:
        case Qt::Key_Comma:
        case Qt::Key_Period:
            if (pad) {
                SetLoopRestart();
                return true;
            }
            break;
        case Qt::Key_Minus:
            if (pad) return true; // swallowed
            break;
        default: break;
        }
    } else if (watched == BusTestTree && event->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Auto-repeats are skipped, so while a key is held the editor opens only after it is
        // released.
        if (!k->isAutoRepeat() &&
            (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down || k->key() == Qt::Key_Insert || k->key() == Qt::Key_Delete))
            StartEdit(false);
    } else if (watched == BusTestTree->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton) {
            // The position is taken before AcceptEdit, which may replace the items.
            const TBusTestPos p = PosOf(BusTestTree->itemAt(m->position().toPoint()));
            AcceptEdit(); // may rebuild the tree: the entry is found again by its place
            if (p.Valid()) {
                Select(p);
                BusTestTree->setFocus();
                StartEdit(false);
            }
            // The press is consumed, so the tree's own click handling is skipped; selection and
            // focus are set here instead.
            return true;
        }
    } else if (watched == BusTestTree->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // Double clicks only expand everything; they are consumed, so the tree does not toggle the
        // entry.
        BusTestTree->expandAll();
        return true;
    } else if (watched == BusTestTree->viewport() && event->type() == QEvent::Paint) {
        // Every draw of the tree redraws the loop and moves the editor with its entry.
        QMetaObject::invokeMethod(this, [this] { RedrawLoop(); }, Qt::QueuedConnection);
    } else if (watched == TreeEdit && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            AcceptEdit();
            BusTestTree->setFocus();
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            DropEdit();
            BusTestTree->setFocus();
            return true;
        }
        // Left at the editor's start hands focus back to the tree without closing the edit.
        if (k->key() == Qt::Key_Left && TreeEdit->cursorPosition() == 0) {
            BusTestTree->setFocus();
            return true;
        }
    }
    return TKVXDebugForm::eventFilter(watched, event);
}

void TKVXBusTestWin::SetLoopRestart() {
    FEngine.SetLoopRestart(Selected());
}

void TKVXBusTestWin::AddItem() {
    DropEdit();
    const TBusTestPos r = FEngine.AddItem(Selected());
    if (r.Valid()) Select(r);
}

void TKVXBusTestWin::RemoveItem() {
    DropEdit();
    const TBusTestPos r = FEngine.RemoveItem(Selected());
    if (r.Valid()) Select(r);
}

bool TKVXBusTestWin::BusTestModeCheck() {
    // No box is shown when the window is hidden, when a mode box is already open, or when the
    // module reports bus test mode. A true result means a warning was shown.
    if (!isVisible() || ModeBox() || FOpMode.ActOperatingMode == OpModeBusTest) return false;
    if (!FModeBox) {
        QWidget* parent = Host() && Host()->MainWidget() ? Host()->MainWidget() : this;
        FModeBox = new TMessageBox(parent);
        FModeBox->setObjectName(QStringLiteral("BusTestModeBox"));
    }
    TModuleOpModeControl* opMode = &FOpMode;
    FModeBox->Show(QString::fromLatin1(cModeWarning), QString::fromLatin1(cModeWarningTitle),
                   mbFlag(mbIconWarning) | mbFlag(mbYes) | mbFlag(mbNo), [opMode] { opMode->OpModeSet(OpModeBusTest, true, true); });
    return true;
}

void TKVXBusTestWin::WriteToEeprom() {
    if (FEngine.Busy()) return;
    AcceptEdit();
    // The mode warning does not hold the write back.
    BusTestModeCheck();
    QString error;
    // On failure the engine's error text goes to the status line.
    if (!FEngine.Write(&error)) LStatus->setText(error);
}

void TKVXBusTestWin::ResetModule() {
    if (FEngine.Busy()) return;
    BusTestModeCheck();
    // The warm-start reset is sent without waiting for the warning's answer.
    FPackets.SendReset(mcWarmStart);
}

void TKVXBusTestWin::LoadFromFile() {
    if (FEngine.Busy()) return;
    // With no ChooseFile set, loading acts like a cancel.
    const QString path = ChooseFile ? ChooseFile(false) : QString();
    if (path.isEmpty()) return;
    // The edit is dropped rather than accepted, since the loaded file replaces the programme.
    DropEdit();
    QString error;
    if (!FEngine.LoadFromFile(path, &error)) LStatus->setText(error);
}

void TKVXBusTestWin::SaveToFile() {
    // A pending edit is accepted first, so the file holds it. Saving is allowed even while the
    // engine is busy.
    AcceptEdit();
    const QString path = ChooseFile ? ChooseFile(true) : QString();
    if (path.isEmpty()) return;
    QString error;
    if (!FEngine.SaveToFile(path, &error)) LStatus->setText(error);
}

QString TKVXBusTestWin::DefaultChooseFile(bool save) {
    // The dialog starts in the folder of the last chosen file, or in the initial folder before any
    // file was chosen.
    const QString start = FFileDialog->FileName.isEmpty() ? FFileDialog->InitialDir : QFileInfo(FFileDialog->FileName).absolutePath();
    QFileDialog dlg(this, save ? QStringLiteral("Save to File") : QStringLiteral("Load from File"), start);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QString kbt = QStringLiteral("KVX bus test files (*.kbt)");
    dlg.setNameFilters({QStringLiteral("all files (*.*)"), kbt});
    // The .kbt filter is preselected, and the kbt suffix is added when the user types a name
    // without one.
    dlg.selectNameFilter(kbt);
    dlg.setDefaultSuffix(QStringLiteral("kbt"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    const QString f = dlg.selectedFiles().first();
    // Both dialogs then start in the folder of this file.
    FFileDialog->InitialDir = QFileInfo(f).absolutePath();
    FFileDialog->FileName = f;
    return f;
}
