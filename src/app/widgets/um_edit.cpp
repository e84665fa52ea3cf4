/*
 * Implements the number fields' typing check in two stages. keyPressEvent drops keys whose text
 * falls outside TypableChars. OnTextChanged then hands each new text to the virtual TakeText and
 * restores FPrevText and the caret when the text is refused. FUpdating is raised around every text
 * the code sets itself, so OnTextChanged skips those.
 */
#include "um_edit.h"

#include <QKeyEvent>
#include <cmath>

QString NumberEditKindName(TumNumberEditKind kind) {
    switch (kind) {
    case neHex: return QStringLiteral("neHex");
    case neBin: return QStringLiteral("neBin");
    case neDec: break;
    }
    return QStringLiteral("neDec");
}

bool NumberEditKindFromName(const QString& name, TumNumberEditKind& kind) {
    for (TumNumberEditKind k : {neDec, neHex, neBin}) {
        // The name is matched trimmed and without case, so " nehex " gives neHex; when nothing
        // matches, kind is left untouched.
        if (name.trimmed().compare(NumberEditKindName(k), Qt::CaseInsensitive) == 0) {
            kind = k;
            return true;
        }
    }
    return false;
}

namespace {
// A key that inserts text outside the allowed characters is swallowed; editing keys pass.
bool RefusedKey(const QKeyEvent* e, const QString& valid) {
    const QString t = e->text();
    if (t.isEmpty()) return false;
    for (QChar c : t) {
        // Characters are checked in order: a control character reached first lets the key through,
        // and a refused character reached first swallows it.
        if (c.category() == QChar::Other_Control) return false; // backspace, return, tab ...
        if (!valid.contains(c)) return true;
    }
    return false;
}
} // namespace

TumEdit::TumEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, &TumEdit::OnTextChanged);
}

void TumEdit::keyPressEvent(QKeyEvent* event) {
    if (RefusedKey(event, TypableChars())) {
        event->accept();
        return;
    }
    // A refused edit puts the caret back to its position before this key.
    FPrevCaret = cursorPosition();
    QLineEdit::keyPressEvent(event);
}

void TumEdit::OnTextChanged(const QString& text) {
    if (FUpdating) return;
    bool changed = false;
    if (!TakeText(text, &changed)) {
        FUpdating = true;
        // This setText fires textChanged again; FUpdating makes that nested call return at once.
        setText(FPrevText);
        setCursorPosition(qMin(FPrevCaret, int(FPrevText.size())));
        FUpdating = false;
        return;
    }
    FPrevText = text;
    FPrevCaret = cursorPosition();
    // Change is reported only when the value differs, so typing "05" over "5" changes the text but
    // not the value.
    if (changed) ValueChanged();
}

bool TumEdit::SetCheckedText(const QString& text) {
    bool changed = false;
    if (!TakeText(text, &changed)) return false;
    FUpdating = true;
    setText(text);
    FUpdating = false;
    FPrevText = text;
    FPrevCaret = int(text.size());
    if (changed) ValueChanged();
    return true;
}

TumNumberEdit::TumNumberEdit(QWidget* parent, TumNumberEditKind kind) : TumEdit(parent), FKind(kind) {
    // FUpdating keeps the initial text from reaching TakeText or reporting a change.
    FPrevText = FormatValue(0);
    FUpdating = true;
    setText(FPrevText);
    FUpdating = false;
}

QString TumNumberEdit::ValidChars() const {
    switch (FKind) {
    case neHex: return QStringLiteral("0123456789abcdefABCDEF");
    case neBin: return QStringLiteral("01");
    case neDec: break;
    }
    return QStringLiteral("0123456789");
}

QString TumNumberEdit::FormatValue(quint32 value) const {
    switch (FKind) {
    case neHex: return QString::number(value, 16).toUpper();
    case neBin: return QString::number(value, 2);
    case neDec: break;
    }
    return QString::number(value);
}

bool TumNumberEdit::Accepts(const QString& text, quint32* value) const {
    if (text.isEmpty()) {
        if (value) *value = 0;
        return true;
    }
    const QString valid = ValidChars();
    for (QChar c : text)
        if (!valid.contains(c)) return false;
    // More than 40 characters are refused, and so is any text that overflows toULongLong or
    // exceeds 32 bits.
    if (text.size() > 40) return false;
    bool ok = false;
    const int base = FKind == neHex ? 16 : FKind == neBin ? 2 : 10;
    const qulonglong v = text.toULongLong(&ok, base);
    if (!ok || v > 0xFFFFFFFFull) return false;
    if (FMaxValue != 0) {
        if (v > FMaxValue) return false;
        // The text may not be longer than the maximum's text, nor sort after it at the same length
        // (hex digits compared without regard to case).
        const QString maxText = FormatValue(FMaxValue);
        // Example with a maximum of 255 in decimal: "0255" has the value 255 but four characters
        // against three, so it is refused.
        if (text.size() > maxText.size()) return false;
        if (text.size() == maxText.size() && text.toUpper() > maxText) return false;
    }
    if (value) *value = quint32(v);
    return true;
}

bool TumNumberEdit::TakeText(const QString& text, bool* changed) {
    quint32 v = 0;
    if (!Accepts(text, &v)) return false;
    *changed = v != FValue;
    FValue = v;
    return true;
}

bool TumNumberEdit::SetText(const QString& text) { return SetCheckedText(text); }

void TumNumberEdit::SetValue(qint64 value) {
    // A maximum of 0 means the full 32-bit range: -3 becomes 0, and 300 with a maximum of 255
    // becomes 255, shown as "FF" in hex.
    const qint64 hi = FMaxValue != 0 ? qint64(FMaxValue) : qint64(0xFFFFFFFFll);
    SetText(FormatValue(quint32(qBound<qint64>(0, value, hi))));
}

void TumNumberEdit::SetKind(TumNumberEditKind kind) {
    if (kind == FKind) return;
    FKind = kind;
    // The value stays; only its notation changes (and no change is reported).
    FUpdating = true;
    // TakeText does not run, so FValue stays: 10 in decimal becomes "A" in hex.
    setText(FormatValue(FValue));
    FUpdating = false;
    FPrevText = text();
    FPrevCaret = int(FPrevText.size());
}

void TumNumberEdit::SetMaxValue(quint32 maxValue) {
    FMaxValue = maxValue;
    // Lowering the maximum below the value goes through SetValue, which reports Change; raising it
    // leaves the value alone.
    if (FMaxValue != 0 && FValue > FMaxValue) SetValue(FMaxValue);
}

TumFloatEdit::TumFloatEdit(QWidget* parent) : TumEdit(parent) {
    FPrevText = QStringLiteral("0");
    FUpdating = true;
    setText(FPrevText);
    FUpdating = false;
}

bool TumFloatEdit::Accepts(const QString& text, double* value) const {
    if (text.isEmpty()) {
        if (value) *value = 0;
        return true;
    }
    const QString valid = ValidChars();
    int separators = 0;
    for (QChar c : text) {
        if (!valid.contains(c)) return false;
        if (c == QLatin1Char(',') || c == QLatin1Char('.')) ++separators;
    }
    // At most one separator is allowed: "1,5" and "1.5" both read 1.5, while "1,5.0" is refused.
    if (separators > 1 || text.size() > 40) return false;
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t == QLatin1String(".")) t = QStringLiteral("0"); // a lone separator is the start of "0.x"
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0) return false;
    if (FMaxValue != 0 && v > FMaxValue) return false;
    if (value) *value = v;
    return true;
}

bool TumFloatEdit::TakeText(const QString& text, bool* changed) {
    double v = 0;
    if (!Accepts(text, &v)) return false;
    *changed = v != FValue;
    FValue = v;
    return true;
}

bool TumFloatEdit::SetText(const QString& text) { return SetCheckedText(text); }

void TumFloatEdit::SetValue(double value) {
    // The text always uses '.' with FDigits decimals: 3.14159 gives "3.14" at 2 digits.
    double v = std::isfinite(value) ? qMax(0.0, value) : 0.0;
    if (FMaxValue != 0) v = qMin(v, FMaxValue);
    SetText(QString::number(v, 'f', FDigits));
}

void TumFloatEdit::SetMaxValue(double maxValue) {
    // A zero, negative or non-finite maximum means no limit.
    FMaxValue = std::isfinite(maxValue) && maxValue > 0 ? maxValue : 0;
    if (FMaxValue != 0 && FValue > FMaxValue) SetValue(FMaxValue);
}

// Only later SetValue calls use the digits; the current text stays as it is.
void TumFloatEdit::SetDigits(int digits) { FDigits = qBound(0, digits, 10); }
