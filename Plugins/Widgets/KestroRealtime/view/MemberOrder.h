#pragma once

#include <QCborValue>
#include <QJsonObject>
#include <QStringList>
#include <QVector>

namespace kestro {

// The order in which the members of a camera output follow the positions on
// the line: a numeric-aware, case-insensitive collation, so "2" comes before
// "10". Names that are all plain decimals ("0".."49", the host's own) are
// ordered without the collator, which costs a third of the product path.
// Both orders are stable: names the collator finds equal ("1", "01") keep
// the order they were given in.
namespace MemberOrder {
QStringList Sorted(QStringList names);
// The collator's order, whatever the names.
QStringList CollatorSorted(QStringList names);
// The object's values in the order of their names. They share the
// object's storage, so comparing one with a text costs no allocation.
QVector<QCborValue> Values(const QJsonObject& obj);
} // namespace MemberOrder

} // namespace kestro
