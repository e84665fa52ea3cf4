#pragma once
// TWinMemoryAccess, "Memory Access": the EEPROM as a hexadecimal dump, reads and writes from the
// entry fields, dump files saved and written back. The logic lives in TEepromAccess; the window is
// locked while a file transfer runs and shows its progress (Esc cancels).

#include "eeprom_access.h"
#include "kvx_debug_form.h"
#include "message_box.h"

#include <QPointer>
#include <functional>

class QActionGroup;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class TFileDialogState;
class TumNumberEdit;

class TWinMemoryAccess : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "WinMemoryAccess";
    static constexpr const char* cCaption = "Memory Access";
    static constexpr int cMenuTag = 30;

    TWinMemoryAccess(TWindowHost* host, TCOM& hub, QWidget* parent = nullptr);

    TEepromAccess& Engine() { return FEngine; }

    void BtnEepromReadClick();
    void BtnEepromWriteClick();
    void SaveToFile();
    void WriteFileToEeprom();
    void ClearDisplay();
    void CancelTransfer();

    // Chooses the dump file (save: true); empty when cancelled. Tests replace it.
    std::function<QString(bool save)> ChooseFile;
    // The last box the window opened (warning, transfer result), while it is open.
    TMessageBox* LastBox() const { return FBox; }

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    void ShowRows();
    void ShowLock();
    void ShowGroups();
    void Ask(const QString& text, std::function<void()> yes);
    void Tell(const QString& text);
    QString DefaultChooseFile(bool save);

    TEepromAccess FEngine;
    TFileDialogState* FFileDialog;
    QPointer<TMessageBox> FBox;
    int FShownRows = 0;
    QGroupBox* GBRead;
    QGroupBox* GBWrite;
    TumNumberEdit* VReadAddress;
    TumNumberEdit* VReadCount;
    TumNumberEdit* VWriteAddress;
    QLineEdit* VWriteData;
    QPushButton* BtnEepromRead;
    QPushButton* BtnEepromWrite;
    QPushButton* BtnCancelTransfer;
    QProgressBar* PBTransfer;
    QTreeWidget* LVDump;
    QMenu* MFile = nullptr;
    QMenu* MMemory = nullptr;
    QAction* MIEepromRead = nullptr;
    QAction* MIEepromWrite = nullptr;
};
