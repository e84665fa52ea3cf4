/*
 * Stores value-text pairs in insertion order and rejects values outside StrValueMin..StrValueMax
 * by throwing, with the message built by StrValueBoundsMessage.
 */
#include "value_string_list.h"

#include <QStringList>

QString StrValueBoundsMessage(const QString& text, int index, qint64 value) {
    return QStringLiteral("TStringlist value out of bounds: ") + text + QLatin1Char('(') +
           QString::number(index) + QStringLiteral(") = ") +
           QStringLiteral("%1").arg(quint32(value), 8, 16, QLatin1Char('0')).toUpper();
}

void TValueStringList::Add(const QString& text, qint64 value) {
    if (value < StrValueMin || value > StrValueMax)
        throw TStrValueBoundsError(StrValueBoundsMessage(text, Count(), value));
    FItems.append(TValueString{text, int(value)});
}

int TValueStringList::IndexOfValue(qint64 value) const {
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i].Value == value) return i;
    return -1;
}

QStringList TValueStringList::Texts() const {
    QStringList out;
    out.reserve(FItems.size());
    for (const TValueString& s : FItems)
        out.append(s.Text);
    return out;
}
