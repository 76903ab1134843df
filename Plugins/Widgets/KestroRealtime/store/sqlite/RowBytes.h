#pragma once

#include <QtGlobal>

namespace kestro {

// One stored row's columns as SQLite holds them, without a QVariant or a
// QString: the texts point into SQLite's memory until the reader steps on.
struct RowBytes {
    enum class Type { Integer, Float, Text, Blob, Null };
    struct Column {
        Type type = Type::Null;
        qint64 integer = 0;
        const char* bytes = nullptr;
        int size = 0;
    };

    qint64 rowid = 0;
    Column time;
    Column prjName;
    // TBL_STATS only.
    Column total;
    Column ng;
    Column ok;
    // camData of TBL_STATS, detectItem of TBL_ITEM.
    Column text;
};

} // namespace kestro
