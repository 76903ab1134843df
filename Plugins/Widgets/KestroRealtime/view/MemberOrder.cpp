#include "MemberOrder.h"

#include <QCborMap>
#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <functional>
#include <utility>

namespace kestro {

namespace {

// The collator compares digit runs of up to 254 digits by value; longer
// runs are cut into pieces, so they go to the collator itself.
constexpr int MaxPlainDigits = 254;
// Objects up to this size are looked up by index names before sorting.
constexpr int MaxIndexNames = 64;

QCollator MakeCollator()
{
    // Qt's collator ignores numeric mode under the C locale (a service or a
    // bare container); any real locale orders digits as numbers.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Built once: every camera image orders two objects on the GUI thread.
const QCollator& Collator()
{
    static const QCollator collator = MakeCollator();
    return collator;
}

bool IsPlainDecimal(const QString& name)
{
    if (name.isEmpty() || name.size() > MaxPlainDigits)
        return false;
    return std::all_of(name.cbegin(), name.cend(),
        [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

bool AllPlainDecimal(const QStringList& names)
{
    return std::all_of(names.cbegin(), names.cend(), IsPlainDecimal);
}

// By value, as the collator compares digits: leading zeros do not count.
bool NumericLess(const QString& a, const QString& b)
{
    const auto significant = [](const QString& digits) {
        int first = 0;
        while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
            ++first;
        return QStringRef(&digits, first, digits.size() - first);
    };
    const QStringRef x = significant(a);
    const QStringRef y = significant(b);
    if (x.size() != y.size())
        return x.size() < y.size();
    return x.compare(y) < 0;
}

// The names "0".."n-1" in the order a JSON object keeps its members (by
// code point), each with its value: "0", "1", "10", "11", ... "2", "20", ...
struct IndexNames {
    QVector<QCborValue> names;
    QVector<int> values;
};

const IndexNames& IndexNamesOf(int count)
{
    static const QVector<IndexNames> all = [] {
        QVector<IndexNames> table(MaxIndexNames + 1);
        for (int n = 0; n <= MaxIndexNames; ++n) {
            QStringList names;
            for (int i = 0; i < n; ++i)
                names.append(QString::number(i));
            names.sort();
            for (const QString& name : qAsConst(names)) {
                table[n].names.append(QCborValue(name));
                table[n].values.append(name.toInt());
            }
        }
        return table;
    }();
    return all.at(count);
}

// When the names are exactly "0".."n-1" the order is the names' own value
// and needs no sorting: one walk over the object. Its CBOR view shares the
// object's storage and compares names in place, where reading a JSON key
// builds a string. Empty otherwise.
QVector<QCborValue> ValuesOfIndexNames(const QJsonObject& obj)
{
    const int count = obj.size();
    if (count > MaxIndexNames)
        return {};
    const IndexNames& expected = IndexNamesOf(count);
    const QCborMap members = QCborMap::fromJsonObject(obj);
    QVector<QCborValue> values(count);
    int i = 0;
    const auto end = members.constEnd();
    for (auto it = members.constBegin(); it != end; ++it, ++i) {
        if (it.key() != expected.names.at(i))
            return {};
        values[expected.values.at(i)] = it.value();
    }
    return values;
}

} // namespace

QStringList MemberOrder::Sorted(QStringList names)
{
    if (!AllPlainDecimal(names))
        return CollatorSorted(std::move(names));
    std::stable_sort(names.begin(), names.end(), NumericLess);
    return names;
}

QStringList MemberOrder::CollatorSorted(QStringList names)
{
    std::stable_sort(names.begin(), names.end(), std::cref(Collator()));
    return names;
}

QVector<QCborValue> MemberOrder::Values(const QJsonObject& obj)
{
    QVector<QCborValue> values = ValuesOfIndexNames(obj);
    if (!values.isEmpty() || obj.isEmpty())
        return values;
    const QStringList names = Sorted(obj.keys());
    for (const QString& name : names)
        values.append(QCborValue::fromJsonValue(obj.value(name)));
    return values;
}

} // namespace kestro
