#pragma once
// TWinModuleStateMonitor, "KVX Module State Change Monitor": shows the module state keeper's
// overview of the latest values and its change list, the options that select which changes are
// listed and which notify, and answers a notification by showing itself and playing a sound.

#include "kvx_debug_form.h"
#include "module_state.h"

#include <QIcon>
#include <QIdentityProxyModel>

class QAction;
class QLabel;
class QSplitter;
class QTreeView;
class TSoundService;

// The picture of a status type (0 to 19): the even numbers are the types, each odd number is the
// same picture for an unchecked menu entry. Drawn once and kept.
QIcon ModuleStatePicture(int aIndex);

// The change list as shown: icon, font and colour of an entry by its type.
class TStateChangeListView : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override;
};

class TWinModuleStateMonitor : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "WinModuleStateMonitor";
    static constexpr const char* cCaption = "KVX Module State Change Monitor";

    TWinModuleStateMonitor(TWindowHost* host, TModuleStateKeeper& keeper, TSoundService& sounds, QWidget* parent = nullptr);

    TModuleStateKeeper& Keeper() { return FKeeper; }
    // What the keeper knows; other windows hold the keeper itself.
    THardwareType HardwareType() const { return FKeeper.HardwareType(); }
    int ActLoopSide() const { return FKeeper.ActLoopSide(); }
    // Whether the overview is shown above the list (the view menu's "&Overview").
    bool OverviewFirst() const;
    QTreeView* ListView() const { return FListView; }
    QAction* Option(const char* name) const;

protected:
    void SaveExtraToIni(TIniFileX& ini, const QString& section) override;

private:
    void BuildMenu();
    void ShowOverview(int item);
    void ShowOptions();
    void Notify(bool popup, bool sound);
    void SwapViews(bool overviewFirst);

    TModuleStateKeeper& FKeeper;
    TSoundService& FSounds;
    TStateChangeListView FView;
    QSplitter* FSplitter;
    QWidget* FOverviewBox;
    QTreeView* FListView;
    QLabel* FIcons[TModuleStateKeeper::oiCount];
    QLabel* FCaptions[TModuleStateKeeper::oiCount];
    QLabel* FValues[TModuleStateKeeper::oiCount];
    QAction* MIOverview = nullptr;
    QAction* MIList = nullptr;
};
