#pragma once
// The window base of the traffic log searches: the criteria grid with the time field ("xx" for any
// value) at its top, the direction, and the buttons "Search from Top", "Search from Cursor", "Stop",
// "Close" and "Help". A log's search window adds its own criteria rows, starts its search engine and
// shows a found entry; the base runs the controls while a search runs and tells a search's message.

#include "kvx_debug_form.h"
#include "message_box.h"
#include "search_run.h"
#include "um_edit.h"

#include <QList>
#include <QPair>
#include <QPointer>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

class TLogSearchForm : public TKVXDebugForm {
    Q_OBJECT
public:
    TLogSearchForm(TWindowHost* host, const QString& name, const QString& caption, QWidget* parent = nullptr);

    // Starts a search: from the top (forwards) or from the log's cursor in the chosen direction.
    virtual void DoSearch(bool top) = 0;
    // The time field was edited: corrects it and sets the time window.
    void VTimeChange();
    bool Searching() const { return FRun && FRun->IsRunning(); }
    TMessageBox* LastMessageBox() const { return FMessageBox; }

    double TimeMin = 0.0;
    double TimeMax = 1.0;

    QCheckBox* CBTime;
    QLineEdit* VTime;
    QButtonGroup* RGDirection = nullptr;
    QRadioButton* RBForwards = nullptr;
    QRadioButton* RBBackwards = nullptr;
    QPushButton* BtnSearchTop = nullptr;
    QPushButton* BtnSearchCursor = nullptr;
    QPushButton* BtnStop = nullptr;
    QPushButton* BtnClose = nullptr;
    QPushButton* BtnHelp = nullptr;

protected:
    // The search engine the buttons and the window's hiding control.
    void SetSearchRun(TSearchRun* run) { FRun = run; }
    // Adds the direction and the buttons below the criteria rows; the window calls it once, after
    // its own rows.
    void CompleteLayout();
    // A criteria row: its check box, then the value input beside it.
    QCheckBox* AddCheck(const char* name, const QString& caption);
    // A value input in the row of the last check box, spanning the unit column.
    void AddInput(QWidget* input);
    // A number input 0..255 with its unit label ("(d)", "(h)") in the row of the last check box.
    TumNumberEdit* AddNumber(const char* name, TumNumberEditKind kind, const char* unit);
    // The input is enabled only while its check box is checked (and no search runs).
    void Couple(QCheckBox* check, QWidget* input);
    // The controls before a search: locked, "Search from Top" searching forwards; the direction.
    TSearchDirection BeginSearch(bool top);
    // The controls after a search; a found entry is the caller's to show, any message is told here.
    void SearchEnded(const QString& message, const QString& title);
    void SetInputsEnabled(bool on);

    void hideEvent(QHideEvent* event) override;
    void ReadExtraFromIni(TIniFileX& ini, const QString& section) override;

private:
    QVBoxLayout* FLayout;
    QGridLayout* FGrid;
    int FRow = 0;
    QList<QPair<QCheckBox*, QWidget*>> FCouples;
    TSearchRun* FRun = nullptr;
    QPointer<TMessageBox> FMessageBox;
};
