#pragma once
// A non-modal message box with a call-back per button. The text uses "\r" (or "\r\n", "\n") as line
// break, as the tool's messages do.

#include <QDialog>
#include <array>
#include <functional>

class QLabel;
class QPushButton;

enum TMessageBoxFlag {
    mbIconExclamation = 0,
    mbIconWarning = 1,
    mbIconInformation = 2,
    mbIconAsterix = 3,
    mbIconQuestion = 4,
    mbIconError = 5,
    mbOk = 6,
    mbCancel = 7,
    mbYes = 8,
    mbNo = 9,
    mbDefButton1 = 10,
    mbDefButton2 = 11,
    mbDefButton3 = 12
};
using TMessageBoxFlags = quint32;
constexpr TMessageBoxFlags mbFlag(TMessageBoxFlag f) { return TMessageBoxFlags(1) << unsigned(f); }
inline bool mbHas(TMessageBoxFlags flags, TMessageBoxFlag f) { return (flags & mbFlag(f)) != 0; }

class TMessageBox : public QDialog {
    Q_OBJECT
public:
    using TCallback = std::function<void()>;

    explicit TMessageBox(QWidget* parent = nullptr);

    void Show(const QString& text, const QString& title, TMessageBoxFlags flags, TCallback button1 = {},
              TCallback button2 = {}, TCallback button3 = {});

    // Button 1..3 (hidden ones included).
    QPushButton* Button(int n) const;
    // The captions of the visible buttons in order.
    QStringList ButtonCaptions() const;
    // The flag of the icon shown, or -1 for none.
    int IconFlag() const { return FIconFlag; }
    QString Text() const;
    bool ButtonActive = false;
    // The client height for a text of that many lines.
    static int ClientHeightFor(int lines) { return 18 * lines + 70; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void Clicked(int n);

    QLabel* FIcon;
    QLabel* FText;
    std::array<QPushButton*, 3> FButtons{};
    std::array<TCallback, 3> CallbackMethods;
    int FIconFlag = -1;
    bool FByButton = false;
};
