#pragma once
// TKVXBusTestWin, "KVX Bus Test (send cyclic data)": the module's cyclic bus test programme as a
// tree, edited in place, written to the module, read back at every showing, loaded and saved as a
// ".kbt" file. Left of the tree a narrow strip draws the loop from the restart cycle to the last one.
// The logic lives in TBusTestEngine and TBusTestProgramme; the window shows them and forwards keys,
// clicks and menu commands.

#include "bus_test_engine.h"
#include "kvx_debug_form.h"
#include "message_box.h"

#include <QPointer>
#include <functional>

class QLabel;
class QFrame;
class QTreeWidget;
class QTreeWidgetItem;
class TDriverPacketService;
class TFileDialogState;
class TModuleOpModeControl;
class TumNumberEdit;
class TBusTestLoopStrip;

class TKVXBusTestWin : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "KVXBusTestWin";
    static constexpr const char* cCaption = "KVX Bus Test (send cyclic data)";
    static constexpr const char* cHint = "the module repeatedly sends bus data";
    static constexpr int cHelpContext = 1601;
    static constexpr int cMenuTag = 31;
    static constexpr int cLoopWidth = 22;

    TKVXBusTestWin(TWindowHost* host, TCOM& hub, TModuleOpModeControl& opMode, TDriverPacketService& packets,
                   QWidget* parent = nullptr);

    TBusTestEngine& Engine() { return FEngine; }

    void LoadFromFile();
    void SaveToFile();
    void WriteToEeprom();
    void ResetModule();
    void SetLoopRestart();
    void AddItem();
    void RemoveItem();

    // Chooses a ".kbt" file (save: true); empty when cancelled. Tests replace it.
    std::function<QString(bool save)> ChooseFile;
    // The bus test mode warning while it is open.
    TMessageBox* ModeBox() const { return FModeBox && FModeBox->isVisible() ? FModeBox.data() : nullptr; }
    // The question before a read over unwritten, unsaved changes, while it is open.
    TMessageBox* AskBox() const { return FAskBox && FAskBox->isVisible() ? FAskBox.data() : nullptr; }
    QString StatusText() const;
    QTreeWidget* Tree() const { return BusTestTree; }
    TumNumberEdit* Editor() const { return TreeEdit; }
    QWidget* LoopStrip() const;
    // The entry being edited, invalid when none.
    TBusTestPos EditNode() const { return FEditPos; }
    TBusTestPos Selected() const;
    // The loop strip's input as the tree shows it now.
    TLoopStripInput LoopInput() const;

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildMenu();
    void ShowProgramme();
    void ShowBusy();
    void Select(TBusTestPos p);
    void StartEdit(bool focus);
    void PlaceEditor();
    void AcceptEdit();
    void DropEdit();
    bool BusTestModeCheck();
    QString DefaultChooseFile(bool save);
    QTreeWidgetItem* ItemAt(TBusTestPos p) const;
    TBusTestPos PosOf(const QTreeWidgetItem* item) const;
    void RedrawLoop();

    TBusTestEngine FEngine;
    TModuleOpModeControl& FOpMode;
    TDriverPacketService& FPackets;
    TFileDialogState* FFileDialog;
    QPointer<TMessageBox> FModeBox;
    QPointer<TMessageBox> FAskBox;
    TBusTestPos FEditPos;
    bool FPlacing = false;
    TBusTestLoopStrip* Loop;
    QTreeWidget* BusTestTree;
    QFrame* PTreeEdit;
    TumNumberEdit* TreeEdit;
    QLabel* LStatus;
    QAction* MILoad = nullptr;
    QAction* MISave = nullptr;
    QAction* MIWrite = nullptr;
    QAction* MIReset = nullptr;
    QAction* MISetLoop = nullptr;
    QAction* MIAddItem = nullptr;
    QAction* MIRemoveItem = nullptr;
};
