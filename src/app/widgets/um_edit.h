#pragma once
// Number entry fields. Typing accepts only the characters of the field's notation (and editing
// keys); after each change the text is converted, and a text that does not convert or breaks the
// maximum is refused: the previous text and caret position come back. An empty field stands for 0
// so that a number can be cleared and typed anew.

#include <QLineEdit>

enum TumNumberEditKind { neDec = 0, neHex = 1, neBin = 2 };

// "neDec", "neHex", "neBin".
QString NumberEditKindName(TumNumberEditKind kind);
bool NumberEditKindFromName(const QString& name, TumNumberEditKind& kind);

// An edit field with a text alignment and the typing rules shared by the number fields: keys outside
// the field's characters are refused, and a typed text the field does not accept is taken back.
class TumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TumEdit(QWidget* parent = nullptr);

protected:
    // The characters that may be typed.
    virtual QString TypableChars() const { return QString(); }
    // Takes the value of an acceptable text (false: refused); *changed tells whether the value changed.
    virtual bool TakeText(const QString& text, bool* changed) {
        *changed = false;
        return !text.isNull();
    }
    // The value changed by typing or by a program; the field reports it.
    virtual void ValueChanged() {}
    // Sets the text when it is acceptable; returns false (and keeps the old text) otherwise.
    bool SetCheckedText(const QString& text);
    void keyPressEvent(QKeyEvent* event) override;

    QString FPrevText;
    int FPrevCaret = 0;
    bool FUpdating = false;

private:
    void OnTextChanged(const QString& text);
};

class TumNumberEdit : public TumEdit {
    Q_OBJECT
public:
    explicit TumNumberEdit(QWidget* parent = nullptr, TumNumberEditKind kind = neDec);

    TumNumberEditKind Kind() const { return FKind; }
    // Shows the current value in the new notation.
    void SetKind(TumNumberEditKind kind);
    quint32 Value() const { return FValue; }
    // Clamps to 0..MaxValue and shows the value in the kind's notation.
    void SetValue(qint64 value);
    quint32 MaxValue() const { return FMaxValue; }
    // 0 means no limit; lowers the current value when it exceeds the new maximum.
    void SetMaxValue(quint32 maxValue);
    QString ValidChars() const;
    // Sets the text when it is acceptable; returns false (and keeps the old text) otherwise.
    bool SetText(const QString& text);
    // The text of value in this field's notation.
    QString FormatValue(quint32 value) const;
    // Whether text would be accepted, and its value.
    bool Accepts(const QString& text, quint32* value = nullptr) const;

signals:
    void Change(); // OnChange: the value was changed by typing or by SetValue

protected:
    QString TypableChars() const override { return ValidChars(); }
    bool TakeText(const QString& text, bool* changed) override;
    void ValueChanged() override { emit Change(); }

private:
    TumNumberEditKind FKind;
    quint32 FValue = 0;
    quint32 FMaxValue = 0;
};

class TumFloatEdit : public TumEdit {
    Q_OBJECT
public:
    explicit TumFloatEdit(QWidget* parent = nullptr);

    double Value() const { return FValue; }
    void SetValue(double value);
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double maxValue);
    // Digits after the decimal separator shown by SetValue.
    int Digits() const { return FDigits; }
    void SetDigits(int digits);
    QString ValidChars() const { return QStringLiteral("0123456789,."); }
    bool SetText(const QString& text);
    bool Accepts(const QString& text, double* value = nullptr) const;

signals:
    void Change();

protected:
    QString TypableChars() const override { return ValidChars(); }
    bool TakeText(const QString& text, bool* changed) override;
    void ValueChanged() override { emit Change(); }

private:
    double FValue = 0;
    double FMaxValue = 0;
    int FDigits = 2;
};
