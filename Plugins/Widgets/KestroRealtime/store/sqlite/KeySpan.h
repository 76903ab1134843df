#pragma once

#include "StoreKeys.h"

#include <QString>

namespace kestro {

// How many keys were seen, and the least and greatest of them in SQLite's
// text order: a model's tmFirst and tmLast.
struct KeySpan {
    qint64 rows = 0;
    QString first;
    QString last;

    void Add(const QString& time) { Add(KeySpan { 1, time, time }); }
    void Add(const KeySpan& other)
    {
        if (other.rows == 0)
            return;
        first = rows == 0 ? other.first : StoreKeys::Min(first, other.first);
        last = rows == 0 ? other.last : StoreKeys::Max(last, other.last);
        rows += other.rows;
    }
};

} // namespace kestro
