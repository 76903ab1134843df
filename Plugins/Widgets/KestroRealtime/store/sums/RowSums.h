#pragma once

#include "CanonicalTexts.h"
#include "HistorySums.h"
#include "KeySpan.h"
#include "RowBytes.h"
#include "StoredRow.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

#include <string>
#include <vector>

namespace kestro {

// Sums of stored rows by hour and model, by either alone or as a whole, read
// by the rules of StoredTexts. A row in the store's own forms (a key of plain
// characters, a text or null model, integer or null counts, a text of the
// store's compact form) is added straight from SQLite's bytes; any other row
// is declined untouched, for the caller to read as a StoredRow.
class RowSums {
public:
    enum class Grouping { HourAndModel, Model, Hour, Whole };

    // The least and greatest key as bytes: for keys of plain characters,
    // byte order is the text order of StoreKeys.
    struct ByteSpan {
        qint64 rows = 0;
        std::string first;
        std::string last;
        void Add(const char* key, int size);
    };
    // Rows added as StoredRows keep their keys in span, rows added from
    // their bytes in keys.
    struct Keys {
        KeySpan span;
        ByteSpan keys;
        // Every key added, through either span.
        KeySpan Span() const;
    };
    struct Stats : Keys {
        CountSums counts;
        CamSums cams;
        // Adds a row by the general rules of StoredTexts.
        void Add(const StoredRow& row);
        void Add(const Stats& other);
    };
    // One item name's sum, before it joins the tallies by name.
    struct Tally {
        WideSum sum;
        bool seen = false;
    };
    struct Items : Keys {
        WideSum objectRows;
        ItemSums items;
        // By the RowSums' name number; AllItems() adds them to items.
        std::vector<Tally> tallies;
        // Adds a row by the general rules of StoredTexts.
        void Add(const StoredRow& row);
    };
    // Hour, by its bytes as StoredRow::hourKey names it -> model -> sums; a
    // key that is not grouped on is empty.
    template <class Bucket> using Buckets = QMap<QByteArray, QMap<QString, Bucket>>;

    // Without texts the camData of TBL_STATS rows is not read at all (the
    // hourly trend needs only the counts).
    explicit RowSums(Grouping grouping, bool texts = true);

    bool AddStats(const RowBytes& row);
    bool AddItems(const RowBytes& row);
    bool Add(StoreTable table, const RowBytes& row)
    {
        return table == StoreTable::Stats ? AddStats(row) : AddItems(row);
    }

    Stats& StatsOf(const QByteArray& hour, const QString& model);
    Items& ItemsOf(const QByteArray& hour, const QString& model);
    const Buckets<Stats>& AllStats() const { return stats; }
    const Buckets<Items>& AllItems();

private:
    // The bucket of the last row, so rows of one hour and model find theirs
    // without building a text.
    struct Last {
        QByteArray hour;
        QByteArray model;
        bool modelNull = false;
        void* bucket = nullptr;
    };
    bool KeyIsPlain(const RowBytes& row) const;
    bool ModelText(const RowBytes::Column& model, QString* text);
    template <class Bucket> Bucket* BucketOf(const RowBytes& row, Buckets<Bucket>& buckets);
    // The number of a station's item name, found by its bytes without
    // building a text: a year of rows names the same few items millions of times.
    int NameNumber(const CanonicalTexts::Item& item);

    Grouping grouping;
    bool texts;
    Buckets<Stats> stats;
    Buckets<Items> items;
    Last last;
    QVector<CanonicalTexts::Cam> cams;
    QVector<CanonicalTexts::Item> itemRows;
    struct Name {
        int station;
        QString text;
    };
    std::vector<Name> names;
    // A station's names in byte order, each with its number. A text lists a
    // station's items in name order, so the next name is looked for just
    // after the last one found.
    struct Known {
        std::string bytes;
        int number;
    };
    struct Station {
        int station;
        std::vector<Known> known;
    };
    std::vector<Station> stations;
    size_t lastStation = 0;
    size_t nextKnown = 0;
};

} // namespace kestro
