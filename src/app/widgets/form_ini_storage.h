#pragma once
// Storing and restoring the state of a window's controls in its ini section, by control name and
// kind:
//   checkable menu item, check box          name = 1/0
//   radio group (QButtonGroup)              name = index of the checked button (not when none)
//   line edit (not password fields)         name = text (when not empty)
//   number edit                             name = text, name.Kind = neDec/neHex/neBin
//   spin box                                name = value
//   file dialog state                       name.InitialDir, name.FileName
//   tab widget, panel (QFrame), item view   name.Top/.Left/.Height/.Width (restored only where
//                                           no layout manages the control)
//   tab widget                              name.ActivePageIndex
//   slider (track bar)                      name.Position
//   combo box                               name, name.ItemCount, name.Item<i>: written only by
//                                           SaveComboBoxToIni, restored when present
// Controls without a name, and Qt's internal children, are skipped.

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QComboBox;
class QListWidget;
class QWidget;
class TIniFileX;

// The state of an open or save dialog: the folder it starts in and the last file chosen. Windows
// keep one per dialog as a named child so that it is stored with the window.
class TFileDialogState : public QObject {
    Q_OBJECT
public:
    TFileDialogState(const QString& name, const QString& defaultFolder, QObject* parent);
    QString InitialDir;
    QString FileName;
    QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& filter);
    QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& filter);

private:
    void Remember(const QString& file);
};

// Writes the keys of every control below root (and of the menu actions given) into section.
void SaveControlsToIni(TIniFileX& ini, const QString& section, QWidget* root, const QList<QAction*>& menuActions);
// Restores them; a control without a key keeps its current state.
void RestoreControlsFromIni(TIniFileX& ini, const QString& section, QWidget* root,
                           const QList<QAction*>& menuActions);

// A combo box with its items: name = text, name.ItemCount, name.Item<i>.
void SaveComboBoxToIni(TIniFileX& ini, const QString& section, QComboBox* combo);
void RestoreComboBoxFromIni(TIniFileX& ini, const QString& section, QComboBox* combo);
// Marks a combo box as a serial port list: it takes the stored text even when not among its items.
void MarkPortComboBox(QComboBox* combo);

// The widget forms of the list helpers of the ini file.
void ReadCombo(TIniFileX& ini, const QString& section, const QString& name, QComboBox* combo);
void WriteCombo(TIniFileX& ini, const QString& section, const QString& name, const QComboBox* combo);
void ReadCheckList(TIniFileX& ini, const QString& section, const QString& name, QListWidget* list);
void WriteCheckList(TIniFileX& ini, const QString& section, const QString& name, const QListWidget* list);

// All actions of the menu and its submenus, depth first.
QList<QAction*> AllMenuActions(const QList<QAction*>& top);
