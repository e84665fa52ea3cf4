/*
 * Saves and restores the state of a window's named controls in an ini section, and remembers where
 * open and save dialogs start. SaveControlsToIni and RestoreControlsFromIni first handle the
 * checkable actions of the given menu tree. They then walk every descendant of the root, skipping
 * unnamed objects, Qt's internal children and the parts of combo and spin boxes. Each object is
 * handled by the first kind in the else-if chain that it matches, and panels also get their
 * geometry. Combo boxes are restored there but written only by SaveComboBoxToIni.
 */
#include "form_ini_storage.h"

#include "ini_file_x.h"
#include "um_edit.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

TFileDialogState::TFileDialogState(const QString& name, const QString& defaultFolder, QObject* parent)
    : QObject(parent), InitialDir(defaultFolder) {
    setObjectName(name);
}

// An empty name is what a cancelled dialog returns; ignoring it keeps the last file and folder.
void TFileDialogState::Remember(const QString& file) {
    if (file.isEmpty()) return;
    FileName = file;
    InitialDir = QFileInfo(file).absolutePath();
}

QString TFileDialogState::GetOpenFileName(QWidget* parent, const QString& caption, const QString& filter) {
    // The dialog starts at the last file's name inside InitialDir. InitialDir C:/data and FileName
    // D:/old/x.csv give C:/data/x.csv; before any file was chosen, it starts in InitialDir itself.
    const QString start = FileName.isEmpty() ? InitialDir : QDir(InitialDir).filePath(QFileInfo(FileName).fileName());
    const QString f = QFileDialog::getOpenFileName(parent, caption, start, filter);
    Remember(f);
    return f;
}

QString TFileDialogState::GetSaveFileName(QWidget* parent, const QString& caption, const QString& filter) {
    const QString start = FileName.isEmpty() ? InitialDir : QDir(InitialDir).filePath(QFileInfo(FileName).fileName());
    const QString f = QFileDialog::getSaveFileName(parent, caption, start, filter);
    Remember(f);
    return f;
}

namespace {

// The dynamic property set by MarkPortComboBox and tested in RestoreComboBoxFromIni.
const char* const cPortComboProperty = "kvxPortCombo";

// An object with no name has no key, and names starting with qt_ belong to Qt's own internal
// children.
bool Stored(const QObject* o) {
    const QString n = o->objectName();
    return !n.isEmpty() && !n.startsWith(QLatin1String("qt_"));
}

// Line edits and views that belong to a composite control are that control's business.
bool InsideComposite(const QObject* o) {
    // Every ancestor is checked, not only the direct parent.
    for (const QObject* p = o->parent(); p; p = p->parent())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) return true;
    return false;
}

// True when the parent has a layout, which would override any restored geometry.
bool LayoutManaged(const QWidget* w) {
    const QWidget* p = w->parentWidget();
    return p && p->layout();
}

// The class name must be exactly QFrame, so QFrame subclasses such as QLabel are not panels. Tab
// widgets and item views count through inheritance.
bool IsPanel(const QObject* o) {
    return qstrcmp(o->metaObject()->className(), "QFrame") == 0 || qobject_cast<const QTabWidget*>(o) ||
           qobject_cast<const QAbstractItemView*>(o);
}

QString K(const QString& name, const char* suffix) { return name + QLatin1String(suffix); }

} // namespace

QList<QAction*> AllMenuActions(const QList<QAction*>& top) {
    QList<QAction*> r;
    for (QAction* a : top) {
        r << a;
        // Each submenu's actions follow the action that opens it, depth first: File, File>Open,
        // File>Recent, File>Recent>1, Edit.
        if (QMenu* m = a->menu()) r << AllMenuActions(m->actions());
    }
    return r;
}

void SaveControlsToIni(TIniFileX& ini, const QString& section, QWidget* root, const QList<QAction*>& menuActions) {
    ini.Open();
    // The menu tree is written first. Checkable actions found among root's children are written
    // below only when they are not in the top-level list passed in.
    for (QAction* a : AllMenuActions(menuActions))
        if (Stored(a) && a->isCheckable()) ini.WriteBool(section, a->objectName(), a->isChecked());
    const QList<QObject*> all = root->findChildren<QObject*>();
    for (QObject* o : all) {
        if (!Stored(o) || InsideComposite(o)) continue;
        const QString n = o->objectName();
        if (auto* a = qobject_cast<QAction*>(o)) {
            if (a->isCheckable() && !menuActions.contains(a)) ini.WriteBool(section, n, a->isChecked());
        } else if (auto* cb = qobject_cast<QCheckBox*>(o)) {
            ini.WriteBool(section, n, cb->isChecked());
        } else if (auto* g = qobject_cast<QButtonGroup*>(o)) {
            // indexOf(nullptr) gives -1 when no button is checked, and then no key is written.
            const int idx = int(g->buttons().indexOf(g->checkedButton()));
            if (idx != -1) ini.WriteInteger(section, n, idx);
        } else if (auto* ne = qobject_cast<TumNumberEdit*>(o)) {
            // The kind is written even when the text is empty.
            ini.WriteString(section, K(n, ".Kind"), NumberEditKindName(ne->Kind()));
            if (!ne->text().isEmpty()) ini.WriteString(section, n, ne->text());
        } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
            // A password field is never written to the file.
            if (e->echoMode() == QLineEdit::Normal && !e->text().isEmpty()) ini.WriteString(section, n, e->text());
        } else if (auto* sb = qobject_cast<QSpinBox*>(o)) {
            ini.WriteInteger(section, n, sb->value());
        } else if (auto* dsb = qobject_cast<QDoubleSpinBox*>(o)) {
            // Doubles are written as text with 15 significant digits.
            ini.WriteString(section, n, QString::number(dsb->value(), 'g', 15));
        } else if (auto* fd = qobject_cast<TFileDialogState*>(o)) {
            ini.WriteString(section, K(n, ".InitialDir"), fd->InitialDir);
            ini.WriteString(section, K(n, ".FileName"), fd->FileName);
        } else if (auto* s = qobject_cast<QSlider*>(o)) {
            ini.WriteInteger(section, K(n, ".Position"), s->value());
        }
        // This test is separate from the chain above, so a tab widget or item view also gets its
        // geometry keys.
        if (IsPanel(o)) {
            auto* w = static_cast<QWidget*>(o);
            ini.WriteInteger(section, K(n, ".Top"), w->y());
            ini.WriteInteger(section, K(n, ".Left"), w->x());
            ini.WriteInteger(section, K(n, ".Height"), w->height());
            ini.WriteInteger(section, K(n, ".Width"), w->width());
            if (auto* t = qobject_cast<QTabWidget*>(o)) ini.WriteInteger(section, K(n, ".ActivePageIndex"), t->currentIndex());
        }
    }
    ini.Close();
}

void RestoreControlsFromIni(TIniFileX& ini, const QString& section, QWidget* root,
                           const QList<QAction*>& menuActions) {
    ini.Open();
    for (QAction* a : AllMenuActions(menuActions))
        if (Stored(a) && a->isCheckable()) a->setChecked(ini.ReadBool(section, a->objectName(), a->isChecked()));
    const QList<QObject*> all = root->findChildren<QObject*>();
    for (QObject* o : all) {
        if (!Stored(o) || InsideComposite(o)) continue;
        const QString n = o->objectName();
        if (auto* a = qobject_cast<QAction*>(o)) {
            if (a->isCheckable() && !menuActions.contains(a)) a->setChecked(ini.ReadBool(section, n, a->isChecked()));
        } else if (auto* cb = qobject_cast<QCheckBox*>(o)) {
            cb->setChecked(ini.ReadBool(section, n, cb->isChecked()));
        } else if (auto* g = qobject_cast<QButtonGroup*>(o)) {
            const QList<QAbstractButton*> buttons = g->buttons();
            const int cur = int(buttons.indexOf(g->checkedButton()));
            // The bounds run from -1 to the last button index; three buttons allow -1..2. A result
            // of -1 means no button was checked and leaves the group unchanged.
            const int idx = ini.ReadInteger(section, n, cur, -1, int(buttons.size()) - 1);
            if (idx >= 0) buttons[idx]->setChecked(true);
        } else if (auto* ne = qobject_cast<TumNumberEdit*>(o)) {
            TumNumberEditKind kind;
            // An unknown or missing kind name leaves the edit's kind unchanged, and the text is
            // set only when its key exists.
            if (NumberEditKindFromName(ini.ReadString(section, K(n, ".Kind"), QString()), kind)) ne->SetKind(kind);
            if (ini.ValueExists(section, n)) ne->SetText(ini.ReadString(section, n, ne->text()));
        } else if (auto* fe = qobject_cast<TumFloatEdit*>(o)) {
            if (ini.ValueExists(section, n)) fe->SetText(ini.ReadString(section, n, fe->text()));
        } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
            // Password fields are neither written nor read back.
            if (e->echoMode() == QLineEdit::Normal) e->setText(ini.ReadString(section, n, e->text()));
        } else if (auto* sb = qobject_cast<QSpinBox*>(o)) {
            // The spin box's own minimum and maximum are passed as the bounds.
            sb->setValue(ini.ReadInteger(section, n, sb->value(), sb->minimum(), sb->maximum()));
        } else if (auto* dsb = qobject_cast<QDoubleSpinBox*>(o)) {
            dsb->setValue(ini.ReadFloat(section, n, dsb->value(), dsb->minimum(), dsb->maximum()));
        } else if (auto* fd = qobject_cast<TFileDialogState*>(o)) {
            fd->InitialDir = ini.ReadString(section, K(n, ".InitialDir"), fd->InitialDir);
            fd->FileName = ini.ReadString(section, K(n, ".FileName"), fd->FileName);
        } else if (auto* s = qobject_cast<QSlider*>(o)) {
            s->setValue(ini.ReadInteger(section, K(n, ".Position"), s->value(), s->minimum(), s->maximum()));
        } else if (auto* c = qobject_cast<QComboBox*>(o)) {
            // Combo boxes are only read here; their keys come from SaveComboBoxToIni, because
            // SaveControlsToIni writes none.
            RestoreComboBoxFromIni(ini, section, c);
        }
        if (IsPanel(o)) {
            auto* w = static_cast<QWidget*>(o);
            // Geometry is applied only where no layout would override it, while the tab page is
            // restored either way.
            if (!LayoutManaged(w)) {
                const int top = ini.ReadInteger(section, K(n, ".Top"), w->y(), -10000, 10000);
                const int left = ini.ReadInteger(section, K(n, ".Left"), w->x(), -10000, 10000);
                const int h = ini.ReadInteger(section, K(n, ".Height"), w->height(), 0, 10000);
                const int wd = ini.ReadInteger(section, K(n, ".Width"), w->width(), 0, 10000);
                w->setGeometry(left, top, wd, h);
            }
            if (auto* t = qobject_cast<QTabWidget*>(o))
                t->setCurrentIndex(ini.ReadInteger(section, K(n, ".ActivePageIndex"), t->currentIndex(), 0,
                                                   qMax(0, t->count() - 1)));
        }
    }
    ini.Close();
}

void MarkPortComboBox(QComboBox* combo) { combo->setProperty(cPortComboProperty, true); }

void SaveComboBoxToIni(TIniFileX& ini, const QString& section, QComboBox* combo) {
    const QString n = combo->objectName();
    // An unnamed combo box has no key, so nothing is written.
    if (n.isEmpty()) return;
    ini.Open();
    ini.WriteString(section, n, combo->currentText());
    ini.WriteInteger(section, K(n, ".ItemCount"), combo->count());
    // A combo named Port with two items writes Port, Port.ItemCount = 2, Port.Item0 and
    // Port.Item1.
    for (int i = 0; i < combo->count(); ++i) ini.WriteString(section, n + QStringLiteral(".Item") + QString::number(i), combo->itemText(i));
    ini.Close();
}

void RestoreComboBoxFromIni(TIniFileX& ini, const QString& section, QComboBox* combo) {
    const QString n = combo->objectName();
    if (n.isEmpty()) return;
    ini.Open();
    // The count is bounded by TIniFileX::IniFileListMax. Missing item keys are skipped, and items
    // whose text is already in the list (exact, case-sensitive) are not added twice.
    const int count = ini.ReadInteger(section, K(n, ".ItemCount"), 0, 0, TIniFileX::IniFileListMax);
    for (int i = 0; i < count; ++i) {
        const QString key = n + QStringLiteral(".Item") + QString::number(i);
        if (!ini.ValueExists(section, key)) continue;
        const QString item = ini.ReadString(section, key, QString());
        if (combo->findText(item, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) combo->addItem(item);
    }
    // A combo box that was never stored keeps its designed state.
    if (ini.ValueExists(section, n)) {
        const QString text = ini.ReadString(section, n, combo->currentText());
        const int idx = combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        // A port combo selects the stored text and appends it when absent, unless it is empty.
        // Stored COM7 with items COM1 and COM3 gives COM1, COM3, COM7 with COM7 selected.
        if (combo->property(cPortComboProperty).toBool()) {
            if (idx >= 0) {
                combo->setCurrentIndex(idx);
            } else if (!text.isEmpty()) {
                combo->addItem(text);
                combo->setCurrentIndex(combo->count() - 1);
            }
        } else {
            // A text not among the items gives index -1, which clears the selection; an editable
            // combo still shows the stored text.
            combo->setCurrentIndex(idx);
            if (combo->isEditable()) combo->setEditText(text);
        }
    }
    ini.Close();
}

void ReadCombo(TIniFileX& ini, const QString& section, const QString& name, QComboBox* combo) {
    // Items already present with identical text are not added again.
    for (const QString& item : ini.ReadCombo(section, name))
        if (combo->findText(item, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) combo->addItem(item);
}

void WriteCombo(TIniFileX& ini, const QString& section, const QString& name, const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    ini.WriteCombo(section, name, items);
}

void ReadCheckList(TIniFileX& ini, const QString& section, const QString& name, QListWidget* list) {
    // Every mark starts as checked before ReadCheckList updates them from the ini file.
    QList<bool> marks(list->count(), true);
    ini.ReadCheckList(section, name, marks);
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(marks[i] ? Qt::Checked : Qt::Unchecked);
}

void WriteCheckList(TIniFileX& ini, const QString& section, const QString& name, const QListWidget* list) {
    QList<bool> marks;
    for (int i = 0; i < list->count(); ++i) marks << (list->item(i)->checkState() == Qt::Checked);
    ini.WriteCheckList(section, name, marks);
}
