/*
 * Draws the status pictures once and keeps them, styles the state keeper's change list through a
 * proxy model, and builds a window that puts an overview grid (one row per overview item) and the
 * change list into a vertical splitter. The keeper drives the window through three signals:
 * OverviewChanged redraws one grid row, OptionsChanged resets the checked state and picture of
 * each option entry, and NotifyRequested shows the window and plays a sound. Menu entries forward
 * the user's choices to the keeper's setters, and the list's column widths are read from the ini
 * file at construction and written back by SaveExtraToIni.
 */
#include "win_module_state_monitor.h"

#include "ini_file_x.h"
#include "sound_service.h"
#include "window_host.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
constexpr int cMenuTag = 40; // "&4: ..." in the main menu, a key no other window uses
constexpr int cIconSize = 16;
// Column widths used when there is no host or no stored width, one per list column.
const int cColumnDefaults[2] = {300, 70};

// One status picture: a coloured sign with a glyph; the odd variant is the same, faded.
QPixmap DrawPicture(int index) {
    // Clearing the low bit maps each faded odd index onto its even type, so 7 and 6 get the same
    // shape and glyph and differ only in the fading below.
    const int type = index & ~1;
    QPixmap pm(cIconSize, cIconSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    QString glyph;
    bool triangle = false;
    switch (type) {
    case imNotify: fill = QColor(60, 110, 200); glyph = QStringLiteral("!"); break;
    case imSound: fill = QColor(90, 90, 90); glyph = QStringLiteral("\u266A"); break;
    case imInfo: fill = QColor(40, 100, 220); glyph = QStringLiteral("i"); break;
    case imInfoQuestion: fill = QColor(40, 100, 220); glyph = QStringLiteral("?"); break;
    case imInfoOK: fill = QColor(30, 150, 50); glyph = QStringLiteral("\u2713"); break;
    case imInfoNotOK: fill = QColor(200, 60, 40); glyph = QStringLiteral("\u2717"); break;
    case imInfoAttention: fill = QColor(230, 180, 0); glyph = QStringLiteral("i"); break;
    case imAttention: fill = QColor(240, 190, 0); glyph = QStringLiteral("!"); triangle = true; break;
    case imFault: fill = QColor(210, 20, 20); glyph = QStringLiteral("!"); break;
    default: fill = QColor(160, 0, 0); glyph = QStringLiteral("\u2716"); break; // imError
    }
    // Fading keeps the hue, cuts the saturation to a quarter and lightens the value by 80, capped
    // at 255, so a value of 200 becomes 255.
    if (index & 1) fill = QColor::fromHsv(fill.hsvHue(), fill.hsvSaturation() / 4, qMin(255, fill.value() + 80));
    p.setPen(QPen(fill.darker(140), 1));
    p.setBrush(fill);
    if (triangle) {
        QPainterPath path;
        path.moveTo(cIconSize / 2.0, 1);
        path.lineTo(cIconSize - 1, cIconSize - 1);
        path.lineTo(1, cIconSize - 1);
        path.closeSubpath();
        p.drawPath(path);
    } else {
        p.drawEllipse(QRectF(1, 1, cIconSize - 2, cIconSize - 2));
    }
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(11);
    p.setFont(f);
    // Dark glyphs on the two yellow pictures, white on all others.
    p.setPen(type == imAttention || type == imInfoAttention ? Qt::black : Qt::white);
    p.drawText(QRect(0, 1, cIconSize, cIconSize), Qt::AlignCenter, glyph);
    return pm;
}
} // namespace

QIcon ModuleStatePicture(int aIndex) {
    static QList<QIcon> pictures;
    // Out-of-range indexes return an empty icon before the cache is built; the valid range ends
    // one past imError, which is imError's faded variant.
    if (aIndex < 0 || aIndex > imError + 1) return QIcon();
    // The static list is filled on the first valid call with imError + 2 pictures and reused after
    // that.
    if (pictures.isEmpty())
        for (int i = 0; i <= imError + 1; ++i) pictures << QIcon(DrawPicture(i));
    return pictures.at(aIndex);
}

// ---- List appearance ------------------------------------------------------------------------------

QVariant TStateChangeListView::data(const QModelIndex& index, int role) const {
    // The entry's status type is read from the source model's UserRole of the same index, so each
    // column sees its row's type, but only column 0 is styled by it.
    const int type = QIdentityProxyModel::data(index, Qt::UserRole).toInt();
    const bool caption = index.column() == 0;
    switch (role) {
    case Qt::DecorationRole:
        return caption ? QVariant(ModuleStatePicture(type)) : QVariant();
    case Qt::FontRole: {
        QFont f = QApplication::font();
        f.setPointSize(10);
        // These checks compare the type as a number, so which types become bold, larger or red
        // follows the order of the im constants; each range also covers imError's faded index.
        if (caption && type >= imInfoNotOK && type <= imError + 1) f.setBold(true);
        if (caption && type >= imFault && type <= imError + 1) f.setPointSize(12);
        return f;
    }
    case Qt::ForegroundRole:
        // Columns other than the caption always stay black.
        return QColor(caption && type >= imAttention && type <= imError + 1 ? Qt::red : Qt::black);
    default:
        return QIdentityProxyModel::data(index, role);
    }
}

// ---- Window ---------------------------------------------------------------------------------------

TWinModuleStateMonitor::TWinModuleStateMonitor(TWindowHost* host, TModuleStateKeeper& keeper, TSoundService& sounds,
                                               QWidget* parent)
    : TKVXDebugForm(host, QString::fromLatin1(cName), QString::fromLatin1(cCaption), parent), FKeeper(keeper),
      FSounds(sounds) {
    auto* lay = new QVBoxLayout(this);
    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setObjectName(QStringLiteral("SplitterStates"));
    lay->addWidget(FSplitter, 1);

    FOverviewBox = new QWidget(FSplitter);
    FOverviewBox->setObjectName(QStringLiteral("PanelOverview"));
    auto* grid = new QGridLayout(FOverviewBox);
    // Six names, one per overview row; the loop below indexes this array up to oiCount.
    static const char* const names[] = {"OpMode", "OpStatus", "KvxBus", "ErtBus", "History", "Link"};
    for (int i = 0; i < TModuleStateKeeper::oiCount; ++i) {
        const QString n = QString::fromLatin1(names[i]);
        FIcons[i] = new QLabel(FOverviewBox);
        FIcons[i]->setObjectName(QStringLiteral("Img") + n);
        FCaptions[i] = new QLabel(FOverviewBox);
        FCaptions[i]->setObjectName(QStringLiteral("LCaption") + n);
        FValues[i] = new QLabel(FOverviewBox);
        FValues[i]->setObjectName(QStringLiteral("LValue") + n);
        // The link shows its icon only.
        FValues[i]->setVisible(i != TModuleStateKeeper::oiLink);
        grid->addWidget(FIcons[i], i, 0);
        grid->addWidget(FCaptions[i], i, 1);
        grid->addWidget(FValues[i], i, 2);
    }
    grid->setColumnStretch(2, 1);

    // The tree shows the proxy, not the keeper's list directly, so the styling in
    // TStateChangeListView applies to every entry.
    FView.setSourceModel(&FKeeper.ChangeList());
    FListView = new QTreeView(FSplitter);
    FListView->setObjectName(QStringLiteral("LVStates"));
    FListView->setModel(&FView);
    FListView->setRootIsDecorated(false);
    FListView->setUniformRowHeights(false);
    FListView->setSelectionMode(QAbstractItemView::SingleSelection);
    FListView->setIconSize(QSize(cIconSize, cIconSize));
    for (int c = 0; c < 2; ++c) {
        // Widths come from the ini section named after the window, under the keys ColumnWidth0 and
        // ColumnWidth1, which SaveExtraToIni writes; without a host the defaults are used.
        const int w = host ? host->Ini().ReadInteger(objectName(), QStringLiteral("ColumnWidth%1").arg(c), cColumnDefaults[c], 8, 4000)
                           : cColumnDefaults[c];
        FListView->header()->resizeSection(c, w);
    }
    // Every new entry is scrolled into view.
    connect(&FView, &QAbstractItemModel::rowsInserted, FListView, [this](const QModelIndex&, int, int last) {
        FListView->scrollTo(FView.index(last, 0));
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("BtnClose"));
    // Close only hides the form; the window and its keeper connections stay alive.
    connect(close, &QPushButton::clicked, this, [this] { HideForm(); });
    buttons->addWidget(close);
    lay->addLayout(buttons);

    connect(&FKeeper, &TModuleStateKeeper::OverviewChanged, this, &TWinModuleStateMonitor::ShowOverview);
    connect(&FKeeper, &TModuleStateKeeper::OptionsChanged, this, &TWinModuleStateMonitor::ShowOptions);
    connect(&FKeeper, &TModuleStateKeeper::NotifyRequested, this, &TWinModuleStateMonitor::Notify);
    // Fills every row once, so the grid shows what the keeper already holds before any signal
    // arrives.
    for (int i = 0; i < TModuleStateKeeper::oiCount; ++i) ShowOverview(i);
    BuildMenu();
    // Likewise sets the option entries from the keeper's current values, which needs the menu
    // built just above.
    ShowOptions();
    SetTag(SaveWindowTag); // reopened at the next start when open at exit
    FormCreate();
}

// Builds the window menu: the option entries, the view switch, clearing the list and help.
void TWinModuleStateMonitor::BuildMenu() {
    QMenu* root = CreateWindowMenu(cMenuTag);
    auto add = [this](QMenu* m, const char* name, const QString& text) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QMenu* changes = root->addMenu(QStringLiteral("&Monitored Changes"));
    changes->setObjectName(QStringLiteral("MIMonitoredChanges"));
    // One option entry: its object name (which ShowOptions looks up), its caption, the keeper
    // setter it calls, whether it is visible and its even picture index.
    struct TOpt {
        const char* Name;
        const char* Caption;
        void (TModuleStateKeeper::*Set)(bool);
        bool Visible;
        int Picture;
    };
    const TOpt opts[] = {
        {"MIMonitorAll", "Monitor &All", &TModuleStateKeeper::SetMonitorAll, false, imInfo},
        {"MINotifyFault", "Notify on &Fault", &TModuleStateKeeper::SetNotifyOnFault, true, imFault},
        {"MINotifyAttention", "Notify on A&ttention", &TModuleStateKeeper::SetNotifyOnAttention, true, imAttention},
        {"MINotifyInformation", "Notify on &Information", &TModuleStateKeeper::SetNotifyOnInformation, true, imInfo},
        {"MIPopupWindow", "Popup Window", &TModuleStateKeeper::SetPopupWindow, false, imNotify},
        {"MIPlaySound", "Play Sound", &TModuleStateKeeper::SetPlaySound, true, imSound},
    };
    for (const TOpt& o : opts) {
        QAction* a = add(changes, o.Name, QString::fromLatin1(o.Caption));
        a->setCheckable(true);
        // Hidden entries still exist, so ShowOptions keeps their checked state and picture up to
        // date.
        a->setVisible(o.Visible);
        // The picture is stored on the action so that ShowOptions can choose the plain or faded
        // variant later.
        a->setProperty("picture", o.Picture);
        // The member pointer and the keeper are copied into the lambda because o refers into a
        // local array that ends with this function.
        const auto set = o.Set;
        TModuleStateKeeper* keeper = &FKeeper;
        connect(a, &QAction::triggered, this, [keeper, set](bool on) { (keeper->*set)(on); });
    }
    QMenu* view = root->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("MIView"));
    auto* group = new QActionGroup(this);
    // Exclusive, so exactly one of Overview and List is checked at a time.
    group->setExclusive(true);
    MIOverview = add(view, "MIOverview", QStringLiteral("&Overview"));
    MIList = add(view, "MIList", QStringLiteral("&List"));
    for (QAction* a : {MIOverview, MIList}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    MIOverview->setChecked(true);
    // Choosing the unchecked entry swaps the two views; the checked one does nothing.
    connect(MIOverview, &QAction::triggered, this, [this] { SwapViews(true); });
    connect(MIList, &QAction::triggered, this, [this] { SwapViews(false); });
    view->addSeparator();
    connect(add(view, "MIClearList", QStringLiteral("&Clear List")), &QAction::triggered, this,
            [this] { FKeeper.ChangeList().Clear(); });
    QAction* help = add(root, "MIStateHelp", QStringLiteral("&Help"));
    help->setShortcut(QKeySequence(Qt::Key_F1));
    // Per Qt, the F1 shortcut fires only while this window or one of its children has focus.
    help->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(help, &QAction::triggered, this, [this] { FormHelp(); });
}

// Returns null while no window menu exists, and also when no action has that object name.
QAction* TWinModuleStateMonitor::Option(const char* name) const {
    return WindowMenu() ? WindowMenu()->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
}

// True when the overview box is the splitter's first (upper) widget.
bool TWinModuleStateMonitor::OverviewFirst() const { return FSplitter->widget(0) == FOverviewBox; }

void TWinModuleStateMonitor::SwapViews(bool overviewFirst) {
    // No change when the requested order already holds.
    if (OverviewFirst() == overviewFirst) return;
    // Inserting a widget the splitter already holds moves it to index 0, so the other one slides
    // to second place.
    FSplitter->insertWidget(0, overviewFirst ? static_cast<QWidget*>(FOverviewBox) : FListView);
}

void TWinModuleStateMonitor::ShowOverview(int item) {
    // Indexes outside the overview items are ignored.
    if (item < 0 || item >= TModuleStateKeeper::oiCount) return;
    const TModuleStateKeeper::TOverview& o = FKeeper.Overview(item);
    FIcons[item]->setPixmap(ModuleStatePicture(o.Type).pixmap(cIconSize, cIconSize));
    // Keeps the type on the label as a property, so the shown status can be read back without
    // comparing pixmaps.
    FIcons[item]->setProperty("statusType", o.Type);
    FCaptions[item]->setText(o.Caption);
    FValues[item]->setText(o.Value);
}

void TWinModuleStateMonitor::ShowOptions() {
    const std::pair<const char*, bool> states[] = {
        {"MIMonitorAll", FKeeper.MonitorAll()},         {"MINotifyFault", FKeeper.NotifyOnFault()},
        {"MINotifyAttention", FKeeper.NotifyOnAttention()}, {"MINotifyInformation", FKeeper.NotifyOnInformation()},
        {"MIPopupWindow", FKeeper.PopupWindow()},       {"MIPlaySound", FKeeper.PlaySound()},
    };
    for (const auto& [name, on] : states) {
        QAction* a = Option(name);
        if (!a) continue;
        a->setChecked(on);
        // An unchecked entry shows the odd (faded) variant of its picture.
        a->setIcon(ModuleStatePicture(a->property("picture").toInt() + (on ? 0 : 1)));
    }
}

void TWinModuleStateMonitor::Notify(bool popup, bool sound) {
    // A hidden window is always shown; a visible one is shown again only for a popup, and the
    // popup flag is passed on.
    if (!IsFormVisible() || popup) ShowFormForNotification(popup);
    if (popup) {
        // Inside the main window only: the main window asks for attention, the focus stays where it is.
        if (Host() && Host()->MainWidget()) QApplication::alert(Host()->MainWidget());
    }
    // The sound is independent of the popup and of whether the window was visible.
    if (sound) FSounds.Play(cSoundSystemAsterisk);
}

void TWinModuleStateMonitor::SaveExtraToIni(TIniFileX& ini, const QString& section) {
    // Saves the current widths under the section given here; the constructor reads them back from
    // the window's own section.
    for (int c = 0; c < 2; ++c)
        ini.WriteInteger(section, QStringLiteral("ColumnWidth%1").arg(c), FListView->header()->sectionSize(c));
}
