#pragma once
// A minimal main window for the window tests: an MDI area, a main menu with two entries of its own,
// an ini file, a window manager and an authority level that the test sets.
#include "ini_file_x.h"
#include "window_host.h"
#include "window_manager.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>

class TTestHost : public TWindowHost {
public:
    explicit TTestHost(const QString& iniFile) : FIni(iniFile), FManager(this) {
        FMain.setObjectName("KVXDebugWin");
        FMdi = new QMdiArea(&FMain);
        FMain.setCentralWidget(FMdi);
        FMain.menuBar()->addMenu("&File")->setObjectName("MIFile");
        FMain.menuBar()->addMenu("&Settings")->setObjectName("MISettings");
        FMain.resize(1000, 800);
    }
    QMdiArea* MdiArea() const override { return FMdi; }
    QMenuBar* MainMenuBar() const override { return FMain.menuBar(); }
    QWidget* MainWidget() const override { return const_cast<QMainWindow*>(&FMain); }
    TAuthorityLevel AuthorityLevel() const override { return Level; }
    TIniFileX& Ini() override { return FIni; }
    TWindowManager* WindowManager() const override { return const_cast<TWindowManager*>(&FManager); }
    TComponentCompatibility* ComponentCompatibility() const override { return Compatibility; }
    void ShowHelpTopic(const QString& topic) override { HelpTopics << topic; }
    QString LinkStatusText() const override { return Status; }
    bool UsbSupervisionOn() const override { return UsbSupervision; }

    QMainWindow& Main() { return FMain; }
    TWindowManager& Manager() { return FManager; }
    // The texts of the visible entries of the main menu.
    QStringList VisibleMenuEntries() const {
        QStringList r;
        for (QAction* a : FMain.menuBar()->actions())
            if (a->isVisible()) r << a->text();
        return r;
    }

    TAuthorityLevel Level = alNormal;
    QString Status;
    bool UsbSupervision = false;
    QStringList HelpTopics;
    TComponentCompatibility* Compatibility = nullptr;

private:
    TIniFileX FIni;
    TWindowManager FManager; // outlives the main window, whose tool windows unregister on deletion
    QMainWindow FMain;
    QMdiArea* FMdi;
};
