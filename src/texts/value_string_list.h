#pragma once
// A list of texts in which every entry also carries a signed integer value (its string value). The
// lists of the ".msg" files are of this kind: the value is the number the text belongs to (a command,
// a channel, a byte offset). The list keeps file order; lookups return the first entry with a value.

#include <QString>
#include <QVector>
#include <stdexcept>

constexpr int StrValueMin = -1073741823;
constexpr int StrValueMax = 1073741823;

// Storing a value outside [StrValueMin, StrValueMax]. The message names the entry's text, its index and
// the value as eight hexadecimal digits.
class TStrValueBoundsError : public std::range_error {
public:
    explicit TStrValueBoundsError(const QString& message)
        : std::range_error(message.toStdString()), FMessage(message) {}
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

struct TValueString {
    QString Text;
    int Value = 0;
};

class TValueStringList {
public:
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.isEmpty(); }

    // Appends an entry; throws TStrValueBoundsError (and adds nothing) when value is out of range.
    void Add(const QString& text, qint64 value);

    const TValueString& At(int index) const { return FItems.at(index); }
    QString Text(int index) const { return FItems.at(index).Text; }
    int Value(int index) const { return FItems.at(index).Value; }

    // Index of the first entry with this value, or -1.
    int IndexOfValue(qint64 value) const;
    // The texts in list order.
    QStringList Texts() const;

    const QVector<TValueString>& Items() const { return FItems; }

private:
    QVector<TValueString> FItems;
};

// The message of the bounds error for an entry: "TStringlist value out of bounds: <text>(<index>) = <hex8>".
QString StrValueBoundsMessage(const QString& text, int index, qint64 value);
