#pragma once
// TTestPacketWin, "TestPacketWin": sends a datagram of any type with up to eight typed values
// (test_packet.h builds it).

#include "kvx_debug_form.h"
#include "test_packet.h"

#include <QPointer>
#include <array>

class QComboBox;
class TCOM;
class TumNumberEdit;

class TTestPacketWin : public TKVXDebugForm {
    Q_OBJECT
public:
    static constexpr const char* cName = "TestPacketWin";
    static constexpr const char* cCaption = "TestPacketWin";
    static constexpr int cHelpContext = 1605;
    static constexpr int cValueCount = 8;

    TTestPacketWin(TWindowHost* host, TCOM& hub, QWidget* parent = nullptr);

    // The main menu item that is checked while the window is shown.
    void SetMenuItem(QAction* item);
    // The datagram the controls describe.
    TDebugDatagram Packet() const;
    void SendClick();

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* event) override;
    void SaveExtraToIni(TIniFileX& ini, const QString& section) override;
    void ReadExtraFromIni(TIniFileX& ini, const QString& section) override;

private:
    void TypeChanged(int index);

    TCOM& FHub;
    QPointer<QAction> FMenuItem;
    TumNumberEdit* VPacketNumber;
    std::array<TumNumberEdit*, cValueCount> FValues{};
    std::array<QComboBox*, cValueCount> FTypes{};
};
